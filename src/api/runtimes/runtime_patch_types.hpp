// A project's runtime patch state: which patch of its runtime version it runs, the newest one,
// the pending ones and its pin. Times are kept as the server's texts.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "util/json_fwd.hpp"

namespace zelk::api {

// A reference to one patch.
struct PatchRef {
    std::string ID{};
    std::string Tag{};  // image tag
    std::string Level{};
    std::string Digest{};  // image digest
    std::string PublishedAt{};

    // The tag, else the digest.
    std::string Label() const { return Tag.empty() ? Digest : Tag; }
};
ZELK_RECORD_DECLARE(PatchRef)

inline std::string Label(const std::optional<PatchRef>& r) { return r ? r->Label() : ""; }

// The pin of a project.
struct PatchPin {
    std::string ID{};
    std::string Tag{};
    std::string Digest{};
    bool Available = false;  // the pinned patch is still offered
    std::string By{};          // "zelk": the platform pinned it after a failed migration

    // The tag, else the id, else the digest.
    std::string Label() const { return !Tag.empty() ? Tag : !ID.empty() ? ID : Digest; }
};
ZELK_RECORD_DECLARE(PatchPin)

inline std::string Label(const std::optional<PatchPin>& p) { return p ? p->Label() : ""; }

// A project's runtime patch state.
struct RuntimePatchState {
    std::string State{};  // words joined by "_"
    std::string Level{};
    std::string DeadlineAt{};
    bool Deployed = false;
    std::optional<PatchRef> Current{};
    std::optional<PatchRef> Latest{};
    std::vector<std::string> Pending{};  // newer patches than the one running
    std::optional<PatchPin> Pin{};
};
ZELK_RECORD_DECLARE(RuntimePatchState)

}  // namespace zelk::api
