// zelk audit settings and its set: how long audit events are kept, and whether they are forwarded.
#include <fmt/format.h>

#include "api/audit/audit.hpp"
#include "api/client.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/audit/audit.hpp"
#include "cmd/root/errors.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"

namespace zelk::cmd {

namespace {

// Shows the audit settings and, through the set subcommand, changes the retention. Both paths end
// in printAuditSettings, which takes its day counts through retentionText, so 0 reads "forever"
// and 730 reads "730 days".
std::string retentionText(int64_t days) { return days == 0 ? "forever" : fmt::format("{} days", days); }

// Takes settings already fetched, so set can print the answer to its change without a second read.
void printAuditSettings(App& app, const api::AuditSettings& s) {
    app.Printer().Print(s, [&](output::TableWriter& t) {
        t.KV("Retention", retentionText(s.RetentionDays));
        t.KV("Longest retention", retentionText(s.MaxDays));
        t.KV("Forwarded to an external sink", s.ForwardEnabled ? "yes" : "no");
        t.KV("You can change it", s.CanUpdate ? "yes" : "no");
    });
}

}  // namespace

std::unique_ptr<cli::Command> newAuditSettingsCmd(App& app) {
    auto settings = std::make_unique<cli::Command>();
    settings->Use = "settings";
    settings->Short = "How long audit events are kept, and whether they are forwarded";
    settings->Long =
        "Show how long audit events are kept. The retention applies to the whole installation: a daily\n"
        "job deletes events older than it (0 keeps them forever). Reading needs audit.view; changing\n"
        "it needs settings.manage on a single-tenant installation, and a platform administrator\n"
        "outside any organization on one with several organizations.";
    settings->Example = "  zelk audit settings\n  zelk audit settings set --retention-days 730";
    settings->Args = cli::NoArgs();
    settings->Run = [&app](cli::Command& cmd, const std::vector<std::string>&) {
        auto c = app.Client();
        printAuditSettings(app, api::GetAuditSettings(*c, cmd.Context()));
    };

    auto set = std::make_unique<cli::Command>();
    set->Use = "set";
    set->Short = "Change how many days audit events are kept (0 = forever)";
    set->Args = cli::NoArgs();
    // The flag writes into this number after the function has returned, so it lives on the heap
    // and the handler shares its ownership.
    auto days = std::make_shared<int64_t>(0);
    set->Flags().Int64Var(days.get(), "retention-days", "", 0, "days events are kept (0 = forever)");
    set->Run = [&app, days](cli::Command& cmd, const std::vector<std::string>&) {
        // The flag's default of 0 also means forever, so the value alone can't tell a missing flag
        // from a deliberate 0. Without this test, a bare `set` would ask to keep events for good.
        if (!cmd.Flags().Changed("retention-days"))
            throw usageErrorf("give --retention-days (0 keeps events forever)");
        if (*days < 0) throw usageErrorf("--retention-days must be 0 (forever) or more");
        auto c = app.Client();
        api::AuditSettings s = api::SetAuditRetention(*c, cmd.Context(), *days);
        // The text is built from the returned settings, not from *days, so it reports the
        // retention that the API answered with.
        app.Progress("Audit events are kept {}.", retentionText(s.RetentionDays));
        printAuditSettings(app, s);
    };
    // The move leaves `set` empty, so its flags and handler have to be in place before this line.
    settings->AddCommand(std::move(set));
    return settings;
}

}  // namespace zelk::cmd
