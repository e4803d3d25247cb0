// `zelk sandbox get`: the detail view of one sandbox.
#include "api/client.hpp"
#include "api/sandbox/sandbox.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/sandbox/sandbox.hpp"
#include "output/cells.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"
#include "util/decimal_text.hpp"

namespace zelk::cmd {

namespace {

// Fetches one sandbox and shows it as key and value rows. newSandboxGetCmd makes the request and
// passes the sandbox to the printer, with sandboxDetail as the callback that fills the table. Rows
// that apply to some sandboxes only, such as the end, the error or the labels, are left out when
// their field is empty, while most of the others show a dash.
void sandboxDetail(output::TableWriter& t, const api::Sandbox& s) {
    t.KV("ID", s.ID);
    t.KV("Status", s.Status);
    if (!s.EndReason.empty()) t.KV("Ended", s.EndReason + " " + s.EndedAt);
    if (!s.Error.empty()) t.KV("Error", s.Error);
    // Name and version are joined before the dash is applied: python and 3.12 give "python 3.12",
    // and the dash appears when both are empty.
    std::string runtime = s.Runtime;
    if (!s.RuntimeVersion.empty()) runtime += " " + s.RuntimeVersion;
    t.KV("Runtime", output::Dash(runtime));
    t.KV("Image", output::Dash(s.Image));
    t.KV("Class", fmt::format("{} ({})", output::Dash(s.SandboxClass), output::Dash(s.Isolation)));
    t.KV("Region", output::Dash(s.RegionName()));
    t.KV("Resources", fmt::format("cpu {}, memory {} MiB, disk {} MiB, {} processes",
                                  output::Dash(s.Resources.CPU), s.Resources.MemoryMB,
                                  s.Resources.DiskMB, s.Resources.PidsLimit));
    std::string net = output::Dash(s.Network.Mode);
    // The allowed targets follow the mode after a colon: for a:443 and b:443 the row ends in ":
    // a:443, b:443". An empty list leaves the mode alone.
    if (!s.Network.EgressAllow.empty()) net += ": " + fmt::format("{}", fmt::join(s.Network.EgressAllow, ", "));
    t.KV("Network", net);
    t.KV("Root file system", s.ReadOnlyRoot ? "read-only" : "writable");
    if (!s.EnvKeys.empty()) t.KV("Environment", fmt::format("{}", fmt::join(s.EnvKeys, ", ")));
    if (!s.Metadata.empty()) {
        std::vector<std::string> labels;
        for (const auto& [k, v] : s.Metadata) labels.push_back(k + "=" + util::plainForm(v));
        t.KV("Labels", fmt::format("{}", fmt::join(labels, ", ")));
    }
    t.KV("Created", output::Dash(s.CreatedAt));
    if (!s.ExpiresAt.empty()) t.KV("Expires", s.ExpiresAt);
    if (!s.IdleExpiresAt.empty()) t.KV("Idle until", s.IdleExpiresAt);
    // This tests whether a start time is present, not its value, so a start of 0 ms still gets its
    // row.
    if (s.StartMS) t.KV("Start", fmt::format("{} ms{}", *s.StartMS, s.FromPool ? " (warm pool)" : ""));
}

}  // namespace

std::unique_ptr<cli::Command> newSandboxGetCmd(App& app) {
    auto c = std::make_unique<cli::Command>();
    c->Use = "get ID";
    c->Short = "Show a sandbox";
    c->Args = cli::ExactArgs(1);
    c->Run = [&app](cli::Command& cmd, const std::vector<std::string>& args) {
        auto client = app.Client();
        api::Sandbox s = api::GetSandbox(*client, cmd.Context(), args[0]);
        app.Printer().Print(s, [&](output::TableWriter& t) { sandboxDetail(t, s); });
    };
    return c;
}

}  // namespace zelk::cmd
