// zelk projects rightsizing: the organisation's open size recommendations, one project's
// recommendation with its evidence, and applying or dismissing it.
#include <fmt/format.h>

#include "api/client.hpp"
#include "api/errors.hpp"
#include "api/observability/rightsizing.hpp"
#include "api/projects/projects_types.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/commands.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/observability_views/obs_text.hpp"
#include "cmd/helpers/helpers.hpp"
#include "output/cells.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace zelk::cmd {

namespace {

// Shows, applies and dismisses size recommendations for projects. newRightsizingCmd builds the
// parent command, which itself shows the list or one project, and adds apply and dismiss under it.
// Each handler first lets an argument replace app.ProjectRef, then resolves the project, and wraps
// its rightsizing requests in mapped, which turns client errors into the command's own. The answer
// goes to the printer together with a table view built from the small text helpers. This wording
// is shared by the translated client error and by apply's own check, so both read alike.
const char* const kNoOpen = "open rightsizing recommendation of project";

// The command's view of the client's errors: no open recommendation is a NotFoundError of the
// project, a server without rightsizing says so plainly.
[[noreturn]] void rightsizingError(const std::string& project) {
    // A bare throw raises again the exception being handled, so this function may be called only
    // from inside a catch block; anywhere else it would end the program through std::terminate.
    try {
        throw;
    } catch (const std::exception& e) {
        if (is(e, api::ErrNoRecommendation)) throw api::NotFoundError(kNoOpen, project);
        if (is(e, api::ErrNotSupported)) throw Error("this Zelk API has no rightsizing recommendations (upgrade Zelk)");
        // Errors that are neither case leave unchanged, with their original type, for the callers
        // above.
        throw;
    }
}

// Runs one client call and returns its result as is. No return is needed after the catch because
// rightsizingError never returns.
template <class F>
auto mapped(const std::string& project, F&& f) -> decltype(f()) {
    try {
        return f();
    } catch (const std::exception&) {
        rightsizingError(project);
    }
}

std::string sizeText(const api::RightsizingSize& s) { return fmt::format("{} MiB / {}m", s.MemoryMB, s.CPUM); }

// Joins the reason codes as readable words. A code missing from the map is printed as it came, so
// {"cpu_throttled", "new_code"} gives "CPU throttled, new_code" and a newer server's reasons are
// not lost.
std::string reasonsText(const std::vector<std::string>& codes) {
    static const std::map<std::string, std::string> labels = {
        {"memory_over_provisioned", "memory unused"}, {"cpu_over_provisioned", "CPU unused"},
        {"memory_oom_killed", "OOM killed"},          {"memory_near_limit", "memory near limit"},
        {"cpu_throttled", "CPU throttled"},
    };
    std::string out;
    for (const auto& c : codes) {
        if (!out.empty()) out += ", ";
        auto it = labels.find(c);
        out += it == labels.end() ? c : it->second;
    }
    return output::Dash(out);
}

// Writes the change with an explicit sign and leaves out a part that is zero: 512 and -250 give
// "+512 MiB -250m", 0 and 250 give "+250m", and two zeros give "-".
std::string freedText(const api::RightsizingFreed& f) {
    std::string out;
    if (f.MemoryMB != 0) out = fmt::format("{:+d} MiB", f.MemoryMB);
    if (f.CPUM != 0) out += (out.empty() ? "" : " ") + fmt::format("{:+d}m", f.CPUM);
    return out.empty() ? "-" : out;
}

std::string savingsText(const std::optional<api::RightsizingSavings>& s) {
    // The amount is tested before the basis, so a usage-based project without a monthly figure
    // shows "-" as well.
    if (!s || !s->Monthly) return "-";
    if (s->Basis == "usage") return "billed by use";
    // Trimming removes the space left at the end when the currency is empty. The result is copied
    // into a string while the joined temporary still exists.
    return std::string(util::trimSpace(decimalFixed(s->Monthly->value, 0, 2) + " " + s->Currency));
}

void rightsizingTable(output::TableWriter& t, const api::RightsizingList& l) {
    t.Header("PROJECT", "NOW", "RECOMMENDED", "WHY", "FREES", "MONTHLY");
    for (const auto& r : l.Data)
        t.Row(r.ProjectName(), sizeText(r.Current), sizeText(r.Recommended), reasonsText(r.Reasons),
              freedText(r.Freed), savingsText(r.Savings));
    // The total is printed only for a list that has entries and a monthly sum; a list without that
    // sum gets no closing note.
    if (l.Data.empty())
        t.Note("No open recommendation: the running projects are right-sized, or Zelk is still collecting their usage.");
    else if (l.Summary.MonthlySavings)
        t.Note("{} recommendation(s), about {} {} a month in all.", l.Summary.Count,
               decimalFixed(l.Summary.MonthlySavings->value, 0, 2), l.Summary.Currency);
}

// An absent reading shows as "-", which keeps it apart from a measured 0, shown as "0 MiB".
std::string mibOrDash(const std::optional<api::FlexFloat>& v) {
    return v ? decimalFixed(v->value, 0, 0) + " MiB" : "-";
}

std::string milliOrDash(const std::optional<int64_t>& v) { return v ? std::to_string(*v) + "m" : "-"; }

// The presence of Data, not the status text, decides between the full recommendation with its
// evidence and the explanation of why there is none.
void rightsizingDetail(output::TableWriter& t, const std::string& project, const api::ProjectRightsizing& s) {
    t.KV("Project", project);
    t.KV("Status", s.Status);
    if (s.Data) {
        const auto& r = *s.Data;
        const auto& e = r.Evidence;
        t.KV("Now", sizeText(r.Current));
        t.KV("Recommended", sizeText(r.Recommended));
        t.KV("Why", reasonsText(r.Reasons));
        t.KV("Window", fmt::format("{} … {} ({} days with readings, {} sessions)", output::Dash(e.From),
                                   output::Dash(e.To), e.Days, e.Sessions));
        t.KV("Memory used",
             fmt::format("{} at most, {} 95th percentile", mibOrDash(e.MemoryMaxMB), mibOrDash(e.MemoryP95MB)));
        t.KV("CPU used", fmt::format("{} at most, {} 95th percentile", milliOrDash(e.CPUMaxM), milliOrDash(e.CPUP95M)));
        // Kills and throttling get a row only when they happened; zero values are left out.
        if (e.OOMKills > 0) t.KV("OOM kills", std::to_string(e.OOMKills));
        if (e.ThrottledRatio.value > 0)
            t.KV("CPU throttled", decimalFixed(e.ThrottledRatio.value, 2, 1) + " % of periods");
        t.KV("Frees", freedText(r.Freed));
        t.KV("Monthly", savingsText(r.Savings));
        if (r.Blocked) t.KV("Blocked", r.Blocked->Message);
        if (s.PendingDeploy) t.Note("Applied: deploy the project to run the new size.");
        return;
    }
    // Without a recommendation the status picks the explanation. Any status other than these two,
    // including one this client does not know, falls through to the server's reason, or to a dash.
    if (s.Status == "collecting") {
        if (s.Collecting) {
            t.KV("Data", fmt::format("{} of {} days", s.Collecting->Days, s.Collecting->RequiredDays));
            // Sessions are counted only where the server requires some, so a requirement of 0
            // prints no "0 of 0" row.
            if (s.Collecting->RequiredSessions > 0)
                t.KV("Sessions", fmt::format("{} of {}", s.Collecting->Sessions, s.Collecting->RequiredSessions));
        }
        t.Note("Not enough usage yet for a recommendation.");
    } else if (s.Status == "right_sized") {
        t.Note("The project's size fits what its pods used.");
    } else {
        t.KV("Reason", output::Dash(s.Reason));
    }
}

// Has to run before app.Project or any look at ProjectRef. An argument overrides the reference;
// without one, the value already there stays in force.
void useName(App& app, const std::vector<std::string>& args) {
    if (!args.empty()) app.ProjectRef = args[0];
}

void runRightsizingShow(std::stop_token ctx, App& app, const std::vector<std::string>& args) {
    useName(app, args);
    // A project reference from either the argument or earlier settings selects the detail view; an
    // empty one selects the organisation's list.
    if (!app.ProjectRef.empty()) {
        auto [client, p] = app.Project(ctx);
        auto s = mapped(p.Name, [&] { return api::GetProjectRightsizing(*client, ctx, p.ID); });
        app.Printer().Print(s, [&](output::TableWriter& t) { rightsizingDetail(t, p.Name, s); });
        return;
    }
    auto client = app.Client();
    // No single project is involved here, so the name given for error messages is empty.
    auto l = mapped("", [&] { return api::Rightsizing(*client, ctx); });
    app.Printer().Print(l, [&](output::TableWriter& t) { rightsizingTable(t, l); });
}

// Reads the recommendation first so that the question can show both sizes, and sends the change
// only after confirm has returned.
void runRightsizingApply(std::stop_token ctx, App& app, bool yes, const std::vector<std::string>& args) {
    useName(app, args);
    auto [client, p] = app.Project(ctx);
    auto s = mapped(p.Name, [&] { return api::GetProjectRightsizing(*client, ctx, p.ID); });
    // Covers an answer that arrives normally but has nothing to apply, such as "collecting". It
    // must come before the lines below, which read s.Data without testing it again.
    if (s.Status != "open" || !s.Data) throw api::NotFoundError(kNoOpen, p.Name);
    app.confirm(fmt::format("Change {} from {} to {}", p.Name, sizeText(s.Data->Current), sizeText(s.Data->Recommended)),
                yes);
    auto a = mapped(p.Name, [&] { return api::ApplyRightsizing(*client, ctx, p.ID); });
    // The sizes come from the apply answer, not from the earlier read, so the message reports what
    // was saved.
    app.Progress("Saved {} as {}. Deploy the project to run it: {}", sizeText(a.Data.Recommended),
                 a.Version.Label, shellJoin({"zelk", "deploy", "-p", outside(p.Name)}));
    app.Printer().Print(a, [&](output::TableWriter& t) {
        t.KV("Project", p.Name);
        t.KV("Size", sizeText(a.Data.Current) + " → " + sizeText(a.Data.Recommended));
        t.KV("Version", a.Version.Label);
        t.Note("The running deployment keeps its size until the next deploy.");
    });
}

// Takes the whole command rather than just its stop token, because it must ask whether --snooze
// was given.
void runRightsizingDismiss(cli::Command& c, App& app, int64_t snooze, const std::vector<std::string>& args) {
    int64_t days = 0;
    // A value of 0 in days means no snooze and is sent only when the flag is absent. An explicit
    // --snooze 0 is therefore refused instead of hiding the recommendation for good; 1 and 365
    // pass, 366 does not. The check runs before any request.
    if (c.Changed("snooze")) {
        if (snooze < 1 || snooze > 365) throw usageError("--snooze must be between 1 and 365 days");
        days = snooze;
    }
    useName(app, args);
    auto ctx = c.Context();
    auto [client, p] = app.Project(ctx);
    auto r = mapped(p.Name, [&] { return api::DismissRightsizing(*client, ctx, p.ID, days); });
    // The status in the answer, not the flag, decides which message is shown.
    if (r.Status == "snoozed") app.Progress("The recommendation of {} is hidden for {} days.", p.Name, days);
    else app.Progress("The recommendation of {} is dismissed.", p.Name);
    // The table view is empty because the progress line already says it all; the printer still
    // receives the answer for machine formats.
    app.Printer().Print(r, [](output::TableWriter&) {});
}

}  // namespace

std::unique_ptr<cli::Command> newRightsizingCmd(App& app) {
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = "rightsizing [NAME]";
    cmd->Aliases = {"rightsize"};
    cmd->Short = "Size recommendations from what the projects' pods used in the last days";
    cmd->Long =
        "Size recommendations. Every night the platform compares what a running project's pods used at most in the\n"
        "last 14 days with the project's size and recommends a smaller size (memory: the highest working set × 1.3;\n"
        "CPU: the 95th percentile × 1.3; each rounded up to the next size), or a larger one after out-of-memory\n"
        "kills, CPU throttling or memory close to its limit.\n\n"
        "Without NAME or --project the organisation's open recommendations are listed, largest monthly saving\n"
        "first; with one, that project's recommendation is shown with its evidence, or why it has none yet.\n"
        "Savings need the platform's Billing module.\n\n"
        "Needs metrics.view.";
    cmd->Args = cli::MaximumNArgs(1);
    cmd->Run = [&app](cli::Command& c, const std::vector<std::string>& args) {
        runRightsizingShow(c.Context(), app, args);
    };

    // Each subcommand's flag lives in a shared value: the flag set holds the raw pointer and the
    // Run lambda a share, so it outlives this function.
    auto yes = std::make_shared<bool>(false);
    auto apply = std::make_unique<cli::Command>();
    apply->Use = "apply [NAME]";
    apply->Short = "Save a project's recommended size as a new version (deploy to run it)";
    apply->Long =
        "Saves the recommended CPU and memory into the project's config, with the checks of a manual edit (region\n"
        "capacity, a fixed allocation), as a new version. The new size runs after the next deploy (zelk deploy).\n\n"
        "Needs projects.update.";
    apply->Args = cli::MaximumNArgs(1);
    apply->Flags().BoolVar(yes.get(), "yes", "y", false, "do not ask for confirmation");
    apply->Run = [&app, yes](cli::Command& c, const std::vector<std::string>& args) {
        runRightsizingApply(c.Context(), app, *yes, args);
    };
    cmd->AddCommand(std::move(apply));

    // The initial 0 is not how a missing flag is recognised; runRightsizingDismiss asks Changed
    // for that.
    auto snooze = std::make_shared<int64_t>(0);
    auto dismiss = std::make_unique<cli::Command>();
    dismiss->Use = "dismiss [NAME]";
    dismiss->Short = "Hide a project's recommendation (for good, or --snooze DAYS)";
    dismiss->Long =
        "Hides the project's recommendation. A dismissed recommendation stays hidden while the recommended size\n"
        "stays the same; with --snooze it comes back after that many days (1-365).\n\n"
        "Needs projects.update.";
    dismiss->Args = cli::MaximumNArgs(1);
    dismiss->Flags().Int64Var(snooze.get(), "snooze", "", 0, "hide it for this many days instead of for good");
    // The value is passed on unchecked here, since the range check belongs to
    // runRightsizingDismiss.
    dismiss->Run = [&app, snooze](cli::Command& c, const std::vector<std::string>& args) {
        runRightsizingDismiss(c, app, *snooze, args);
    };
    cmd->AddCommand(std::move(dismiss));
    return cmd;
}

}  // namespace zelk::cmd
