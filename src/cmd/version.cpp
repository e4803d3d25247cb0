// `zelk version`: the program's version and build, the API server's version, and, only when
// asked for (flag or `update_check` in the contexts file), the latest release on the feed.
#include <charconv>
#include <sstream>

#include "api/auth/auth.hpp"
#include "api/client.hpp"
#include "api/errors.hpp"
#include "api/wait.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/commands.hpp"
#include "cmd/helpers/tables.hpp"
#include "config/config.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"
#include "util/text.hpp"
#include "version/version.hpp"

namespace zelk::cmd {

namespace {

using namespace std::chrono_literals;

constexpr Duration kVersionLimit = 5s;
constexpr int64_t kFeedMaxBytes = 256;

struct VersionInfo {
    std::string Client;
    std::string Commit;
    std::string BuildDate;
    std::string Platform;
    std::string Server;
    std::string ServerErr;
    std::string Latest;
};
ZELK_RECORD_DEFINE(VersionInfo, F("client", &VersionInfo::Client),
                   F("commit", &VersionInfo::Commit, OmitEmpty),
                   F("build_date", &VersionInfo::BuildDate, OmitEmpty),
                   F("platform", &VersionInfo::Platform),
                   F("server", &VersionInfo::Server, OmitEmpty),
                   F("server_error", &VersionInfo::ServerErr, OmitEmpty),
                   F("latest_release", &VersionInfo::Latest, OmitEmpty))

struct VersionOptions {
    bool clientOnly = false;
    bool checkUpdate = false;
};

// A release version: three numbers and an optional pre-release part.
struct SemVer {
    uint64_t num[3] = {0, 0, 0};
    std::vector<std::string> pre;  // dot-separated identifiers; empty for a release
};

std::optional<SemVer> parseSemVer(std::string_view s) {
    if (!s.empty() && s[0] == 'v') s.remove_prefix(1);
    SemVer v;
    auto dash = s.find('-');
    std::string_view core = s.substr(0, dash);
    for (int i = 0; i < 3; i++) {
        auto dot = core.find('.');
        std::string_view part = i < 2 ? core.substr(0, dot) : core;
        if (part.empty() || (i < 2 && dot == std::string_view::npos)) return std::nullopt;
        auto r = std::from_chars(part.data(), part.data() + part.size(), v.num[i]);
        if (r.ec != std::errc() || r.ptr != part.data() + part.size()) return std::nullopt;
        if (i < 2) core.remove_prefix(dot + 1);
    }
    if (dash != std::string_view::npos) {
        std::string_view pre = s.substr(dash + 1);
        if (pre.empty()) return std::nullopt;
        size_t i = 0;
        while (i <= pre.size()) {
            size_t j = pre.find('.', i);
            if (j == std::string_view::npos) j = pre.size();
            if (j == i) return std::nullopt;
            v.pre.emplace_back(pre.substr(i, j - i));
            i = j + 1;
        }
    }
    return v;
}

bool allDigits(const std::string& s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

// Version precedence: numbers first; a pre-release ranks below its release; pre-release
// identifiers compare numerically when both are numbers, otherwise as text, numbers first.
int compareSemVer(const SemVer& a, const SemVer& b) {
    for (int i = 0; i < 3; i++)
        if (a.num[i] != b.num[i]) return a.num[i] < b.num[i] ? -1 : 1;
    if (a.pre.empty() || b.pre.empty()) return a.pre.empty() == b.pre.empty() ? 0 : (a.pre.empty() ? 1 : -1);
    for (size_t i = 0; i < a.pre.size() && i < b.pre.size(); i++) {
        const auto &x = a.pre[i], &y = b.pre[i];
        if (x == y) continue;
        bool nx = allDigits(x), ny = allDigits(y);
        if (nx && ny) {
            if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
            return x < y ? -1 : 1;
        }
        if (nx != ny) return nx ? -1 : 1;
        return x < y ? -1 : 1;
    }
    if (a.pre.size() == b.pre.size()) return 0;
    return a.pre.size() < b.pre.size() ? -1 : 1;
}

// True when the release tag names a later version than the running program. A version that
// cannot be compared never claims an update.
bool newerRelease(const std::string& tag, const std::string& current) {
    auto t = parseSemVer(tag), c = parseSemVer(current);
    return t && c && compareSemVer(*t, *c) > 0;
}

// The latest release tag on the feed, or the empty text when it cannot be had. Nothing of a
// failure is reported: the check is a courtesy.
std::string latestRelease(std::stop_token ctx, App& app) {
    if (app.ReleaseURL.empty()) return "";
    try {
        api::Client feed = api::NewDocumentClient(
            app.ReleaseURL,
            {.HTTPClient = app.HTTPClient, .UserAgent = userAgent(), .MaxBodyBytes = kFeedMaxBytes});
        api::WaitClock clock(ctx, kVersionLimit);
        std::ostringstream body;
        api::Download doc{.W = &body};
        feed.do_(clock.token(), {.Method = "GET", .Accept = "text/plain"}, &doc);
        if (doc.StatusCode != 200) return "";
        std::string tag(util::trimSpace(body.str()));
        return isReleaseTag(tag) ? tag : "";
    } catch (const std::exception&) {
        return "";
    }
}

void runVersion(std::stop_token ctx, App& app, const VersionOptions& o) {
    VersionInfo info;
    info.Client = version::Version();
    info.Commit = version::Commit();
    info.Platform = version::OS() + "/" + version::Arch();

    if (!o.clientOnly) {
        std::shared_ptr<api::Client> c;
        try {
            c = app.Client();
        } catch (const std::exception&) {
            // Not logged in or a broken context: the server's version is simply not shown.
        }
        if (c) {
            api::WaitClock clock(ctx, kVersionLimit);
            try {
                info.Server = api::ServerVersion(*c, clock.token());
            } catch (const std::exception& e) {
                info.ServerErr = e.what();
                auto* n = find_in_chain<api::NetworkError>(e);
                if (n && clock.ended() && !ctx.stop_requested())
                    info.ServerErr = n->Method + " " + n->URL + ": context deadline exceeded";
            }
        }
    }

    bool check = o.checkUpdate;
    if (!check) {
        try {
            check = app.Config().UpdateCheck;
        } catch (const std::exception&) {
            // An unreadable contexts file only turns the configured check off.
        }
    }
    if (check) info.Latest = latestRelease(ctx, app);

    app.Printer().Print(info, [&](output::TableWriter& t) {
        std::string client = info.Client;
        if (!info.Commit.empty()) client += " (" + info.Commit + ")";
        t.KV("Client", client + " " + info.Platform);
        if (!info.Server.empty()) t.KV("Server", info.Server);
        else if (!info.ServerErr.empty()) t.KV("Server", "unreachable: " + info.ServerErr);
        if (!info.Latest.empty()) {
            t.KV("Latest release", info.Latest);
            if (newerRelease(info.Latest, info.Client)) t.Note("A newer zelk is available: {}", info.Latest);
        }
    });
}

}  // namespace

std::unique_ptr<cli::Command> newVersionCmd(App& app) {
    auto o = std::make_shared<VersionOptions>();
    auto c = std::make_unique<cli::Command>();
    c->Use = "version";
    c->Short = "Print the CLI and API versions";
    c->Long =
        "Print the version of this CLI and, when logged in, the version of the Zelk API.\n"
        "\n"
        "--check-update looks up the latest release on the Zelk download site; so does every\n"
        "run when update_check: true is set in the config file. The CLI contacts that site in\n"
        "no other case.";
    c->Args = cli::NoArgs();
    c->Flags().BoolVar(&o->clientOnly, "client", "", false, "print only the CLI version");
    c->Flags().BoolVar(&o->checkUpdate, "check-update", "", false,
                       "look up the latest release on the Zelk download site");
    c->Run = [&app, o](cli::Command& cmd, const std::vector<std::string>&) { runVersion(cmd.Context(), app, *o); };
    return c;
}

}  // namespace zelk::cmd
