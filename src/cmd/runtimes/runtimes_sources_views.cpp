#include "cmd/runtimes/runtimes_sources_views.hpp"

#include <fmt/format.h>

#include "api/runtimes/runtime_sources.hpp"
#include "cmd/app/app.hpp"
#include "cmd/helpers/helpers.hpp"
#include "cmd/scopes/project_view.hpp"
#include "output/printer.hpp"
#include "output/subtable.hpp"
#include "util/text.hpp"

namespace zelk::cmd {

namespace {

std::string spaced(std::string status) {
    for (auto& ch : status)
        if (ch == '_') ch = ' ';
    return status;
}

std::string dashed(const std::string& s) { return util::isBlank(s) ? "-" : s; }
std::string timeOrDash(const std::string& s) { return util::isBlank(s) ? "-" : patchTime(s); }

// The lifecycle word of one version, by the runtime's state and the version's own.
std::string versionWord(const std::string& state, const std::string& own) {
    if (state == "orphaned") return "orphaned";
    if (own == "eol" || own == "sunset") return own;
    if (state == "sunset") return "sunset";
    if (own == "deprecated" || state == "deprecated") return "deprecated";
    if (own.empty()) return state;
    return own;
}

}  // namespace

std::string sourceCredentialsLabel(const api::RuntimeSourceCredentials& c) {
    std::vector<std::string> parts;
    if (c.Git == "ssh")
        parts.push_back(std::string("deploy key (") +
                        (c.KnownHostsSet ? "known_hosts set" : "host key accepted on first use") + ")");
    if (c.Git == "token")
        parts.push_back("git token " + dashed(c.GitTokenHint) + " as " +
                        (c.GitUsername.empty() ? "x-access-token" : c.GitUsername));
    if (!c.RegistryUsername.empty() || c.RegistryPasswordSet)
        parts.push_back("registry user " + dashed(c.RegistryUsername) +
                        (c.RegistryPasswordSet ? " with a password" : ""));
    if (parts.empty()) return "none";
    std::string out;
    for (const auto& p : parts) out += (out.empty() ? "" : "; ") + p;
    return out;
}

std::string sourceStatusLabel(const api::RuntimeSource& s) {
    return spaced(s.Status) + (s.IsEnabled || s.Status == "disabled" ? "" : " (off)");
}

std::string sourceLocation(const api::RuntimeSource& s) {
    std::string out = s.URL;
    if (!s.Ref.empty()) out += "@" + s.Ref;
    if (!s.Path.empty()) out += " (" + s.Path + ")";
    return out;
}

void sourceProblems(output::TableWriter& t, const std::vector<api::RuntimeSourceProblem>& problems) {
    if (problems.empty()) return;
    std::vector<std::vector<std::string>> rows;
    for (const auto& p : problems) rows.push_back({dashed(p.File), dashed(p.Runtime), dashed(p.Path), p.Message});
    output::subTable(t, countLabel(static_cast<int64_t>(problems.size()), "problem") + ":",
               {"FILE", "RUNTIME", "PATH", "PROBLEM"}, rows);
}

void runtimeSourceKV(output::TableWriter& t, const api::RuntimeSource& s) {
    t.KV("Source", s.Name + (s.IsDefault ? " (Zelk's catalog: the built-in runtimes)" : ""));
    t.KV("ID", s.ID);
    t.KV("Kind", s.Kind + ", " + s.Scope + (s.TenantID.empty() ? "" : " " + s.TenantID));
    t.KV("URL", s.URL);
    if (s.Kind == "git") {
        t.KV("Ref", s.Ref.empty() ? "(the default branch)" : s.Ref);
        t.KV("Path", s.Path.empty() ? "runtimes (the default)" : s.Path);
    }
    t.KV("Public key",
         s.PublicKey.empty() ? "none" : std::string("set") + (s.SignatureVerified ? ", the last read verified" : ""));
    if (!s.PatchFeed.empty()) t.KV("Patch feed", s.PatchFeed);
    if (!s.RegistryHost.empty()) t.KV("Registry host", s.RegistryHost);
    if (!s.IsDefault) t.KV("Credentials", sourceCredentialsLabel(s.Credentials));
    if (s.IsEnabled)
        t.KV("Reads", fmt::format("every {} minutes", s.IntervalMinutes) +
                          (s.NextCheckAt.empty() ? "" : ", next " + patchTime(s.NextCheckAt)));
    else
        t.KV("Reads", "off (only with sync)");
    t.KV("Status", spaced(s.Status) + (s.Error.empty() ? "" : ": " + s.Error));
    t.KV("Revision", dashed(s.Revision));
    t.KV("Runtimes", std::to_string(s.RuntimesCount));
    t.KV("Last read", timeOrDash(s.CheckedAt));
    t.KV("Last good read", timeOrDash(s.SyncedAt));
    sourceProblems(t, s.Problems);
}

std::string runtimeVersionsCell(const api::CatalogRuntime& r) {
    const std::string state = r.Lifecycle ? r.Lifecycle->State : "";
    std::string out;
    for (const auto& v : r.Versions) {
        std::string label = v.Version + (v.IsDefault ? "*" : "");
        const std::string word = versionWord(state, v.Lifecycle);
        std::string date;
        if (!v.EndsAt.empty()) date = "ends " + v.EndsAt;
        else if (!v.EOLAt.empty()) date = "eol " + v.EOLAt;
        if (word.empty() || word == "active") {
            if (!date.empty()) label += " (" + date + ")";
        } else {
            label += " (" + word + (date.empty() ? "" : ", " + date) + ")";
        }
        out += (out.empty() ? "" : ", ") + label;
    }
    return out;
}

void runtimeSourceDetail(output::TableWriter& t, const api::RuntimeSourceDetail& d) {
    runtimeSourceKV(t, d.Source);
    if (!d.Runtimes.empty()) {
        t.Header("RUNTIME", "PATH", "STATE", "VERSIONS", "PROJECTS");
        for (const auto& r : d.Runtimes) {
            std::string versions = runtimeVersionsCell(r);
            t.Row(r.ID, dashed(r.SourcePath), dashed(lifecycleLabel(r.Lifecycle ? &*r.Lifecycle : nullptr)),
                  versions.empty() ? "-" : versions, std::to_string(r.ProjectsCount));
        }
    }
    t.Note(d.Runtimes.empty() ? "No runtimes from this source yet." : "* the default version.");
    if (!d.Patches.empty()) {
        std::vector<std::vector<std::string>> rows;
        for (const auto& p : d.Patches) {
            std::string cves;
            for (const auto& c : p.CVEs) cves += (cves.empty() ? "" : ", ") + c;
            rows.push_back({p.Runtime, p.Version, p.Tag, p.Level, gitAge(p.PublishedAt),
                            util::isBlank(p.DeadlineAt) ? "-" : patchTime(p.DeadlineAt), cves.empty() ? "-" : cves});
        }
        output::subTable(t, "Patches:", {"RUNTIME", "VERSION", "TAG", "LEVEL", "PUBLISHED", "DEADLINE", "CVES"}, rows);
    }
    if (d.PatchFeed)
        t.Note("Patch feed {}: {}{}.", d.PatchFeed->Reference, d.PatchFeed->Status,
               d.PatchFeed->Error.empty() ? "" : ": " + d.PatchFeed->Error);
}

void runtimeSourceTestDetail(output::TableWriter& t, const api::RuntimeSourceTest& r) {
    t.KV("Status", spaced(r.Status) + (r.Error.empty() ? "" : ": " + r.Error));
    t.KV("Revision", dashed(r.Revision));
    t.KV("Signature", r.SignatureVerified ? "verified" : "not verified (no public key, or a git source)");
    t.Header("RUNTIME", "PATH", "VALID");
    for (const auto& e : r.Runtimes) t.Row(dashed(e.ID), e.Path, e.Valid ? "yes" : "no");
    if (r.OK && r.Runtimes.empty())
        t.Note("The source defines no runtimes (a git source: <path>/<id>/runtime.yaml).");
    sourceProblems(t, r.Problems);
}

void sourceReadOutcome(App& app, const api::RuntimeSource& s) {
    static const std::vector<std::string> unread = {"not_found", "auth_failed", "unreachable", "invalid_catalog",
                                                    "invalid_signature"};
    if (std::find(unread.begin(), unread.end(), s.Status) != unread.end()) {
        app.Warn("Zelk could not read {} ({}): {}. Fix it with {}; {} checks a change first.", s.Name, s.Status,
                 dashed(s.Error), shellJoinQuoted({"zelk", "runtimes", "sources", "update", outside(s.Name)}),
                 shellJoinQuoted({"zelk", "runtimes", "sources", "test", outside(s.Name)}));
    } else if (s.Status == "partial") {
        app.Warn("{} was read with {}: the runtimes concerned were refused, its other runtimes read.", s.Name,
                 countLabel(static_cast<int64_t>(s.Problems.size()), "problem"));
    }
}

}  // namespace zelk::cmd
