// One patch of the platform's runtime patch feed: a newer image of one runtime version with its
// level, reason, the CVEs it fixes and, for urgent levels, a deadline. Times stay the server's texts.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "util/json.hpp"

namespace zelk::api {

struct RuntimePatch {
    std::string ID{};
    std::string Runtime{};  // php, python, ...
    std::string Version{};  // 8.3, 3.14, ...
    std::string Tag{};      // image tag
    std::string Image{};
    std::string Digest{};
    std::string Level{};
    std::string Reason{};
    std::map<std::string, std::string> Reasons{};  // carried to machine output only
    std::vector<std::string> CVEs{};
    std::string URL{};
    std::string Upstream{};
    std::string PublishedAt{};
    std::string DeadlineAt{};
    bool DeadlineExtended = false;
    bool InFeed = false;
};
ZELK_RECORD(RuntimePatch, F("id", &RuntimePatch::ID), F("runtime", &RuntimePatch::Runtime),
            F("version", &RuntimePatch::Version), F("tag", &RuntimePatch::Tag),
            F("image", &RuntimePatch::Image, OmitEmpty),
            F("digest", &RuntimePatch::Digest, OmitEmpty), F("level", &RuntimePatch::Level),
            F("reason", &RuntimePatch::Reason, OmitEmpty),
            F("reasons", &RuntimePatch::Reasons, OmitEmpty),
            F("cves", &RuntimePatch::CVEs, OmitEmpty), F("url", &RuntimePatch::URL, OmitEmpty),
            F("upstream", &RuntimePatch::Upstream, OmitEmpty),
            F("published_at", &RuntimePatch::PublishedAt, OmitEmpty),
            F("deadline_at", &RuntimePatch::DeadlineAt, OmitEmpty),
            F("deadline_extended", &RuntimePatch::DeadlineExtended, OmitEmpty),
            F("in_feed", &RuntimePatch::InFeed))

}  // namespace zelk::api
