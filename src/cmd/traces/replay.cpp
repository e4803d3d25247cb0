// zelk traces replay: listing and showing captured failed requests, sending one again to the
// current revision with the comparison of the answers, deleting captures, and switching the
// capture on and off.
#include <fmt/format.h>

#include "api/client.hpp"
#include "api/observability/replays.hpp"
#include "api/observability/settings.hpp"
#include "api/projects/projects_types.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/helpers/helpers.hpp"
#include "cmd/observability_views/obs_text.hpp"
#include "cmd/traces/traces.hpp"
#include "cmd/traces/traces_settings.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace zelk::cmd {

namespace {

// Help text of the whole group; the group's own Run lists captures, so this text is what
// introduces the subcommands.
const char* kTracesReplayLong =
    "With request replay on, failed requests of the project (HTTP 5xx or timeouts) are captured\n"
    "with their headers (secrets redacted) and bodies, and can be sent again to the current\n"
    "revision with a diff of the answers. Captures can hold personal data: keep the retention\n"
    "short and delete them when they are no longer needed. Needs replay.manage.";

const char* kTracesReplayRunLong =
    "Redacted headers are not sent; give the ones the request needs with --header (used for this\n"
    "replay only, never stored). --query replaces the captured query string.";

// The defaults matter twice: ls registers its flags with the same values, and the bare group
// passes a default-constructed object to runReplayList. Change a default here and in
// newTracesReplayCmd together, or `replay` and `replay ls` list different things.
struct ReplayListOptions {
    int64_t status = 0;
    std::string path;
    int64_t page = 1;
};

// Joins method, path and query as in GET /orders?id=7. The question mark is added here, and an
// empty query leaves it out, giving GET /orders.
std::string requestLine(const api::ReplayCapture& c) {
    std::string out = c.Method + " " + c.Path;
    if (!c.Query.empty()) out += "?" + c.Query;
    return out;
}

// Fetches one page of captures and prints it as one value with two keys, captures and page. The
// table lambda refers to the local captures and page, so it must not be kept beyond this call.
void runReplayList(std::stop_token ctx, App& app, const ReplayListOptions& o) {
    auto [c, p] = app.Project(ctx);
    api::Page page;
    // ListReplays fills page through the reference, so page holds its numbers only after this
    // call; both the value and the closing note read it.
    auto captures = api::ListReplays(*c, ctx, p.ID, o.status, o.path, o.page, page);
    Json value = Json::object();
    value["captures"] = captures;
    value["page"] = page;
    app.Printer().Print(value, [&](output::TableWriter& t) {
        t.Header("ID", "CAPTURED", "REQUEST", "STATUS", "DURATION", "REPLAYS", "TRACE");
        for (const auto& r : captures) {
            std::string replays = std::to_string(r.ReplayCount);
            // With three replays of which the last got a 200, the cell reads 3 (last 200); with no
            // recorded last status it is just the count.
            if (r.LastReplayStatus) replays += fmt::format(" (last {})", *r.LastReplayStatus);
            // The request line is cut to 50 for the table only; the printed value keeps it whole.
            // A timed-out capture shows the word timeout in place of its status number.
            t.Row(r.ID, output::Dash(r.CapturedAt), output::Truncate(requestLine(r), 50),
                  r.TimedOut ? "timeout" : std::to_string(r.Status), r.DurationMs ? obsMs(*r.DurationMs) : "-",
                  replays, output::Dash(r.TraceID));
        }
        // With a single page there is nothing to turn to, so the hint is left out.
        if (page.LastPage > 1)
            t.Note("Page {} of {} ({} captures); --page shows another.", page.CurrentPage, page.LastPage, page.Total);
    });
}

// Lays out one capture in the order of the exchange: key facts first, then the request's headers
// and body, then those of the response. Used by `replay get`.
void captureDetail(output::TableWriter& t, const api::ReplayCapture& r) {
    t.KV("Capture", r.ID);
    t.KV("Captured", output::Dash(r.CapturedAt));
    t.KV("Request", requestLine(r));
    // Prints the stored number as it is, while the list puts timeout here for a timed-out capture.
    t.KV("Status", std::to_string(r.Status));
    t.KV("Trace", output::Dash(r.TraceID));
    t.KV("Redacted headers", joinOrDash(r.RedactedHeaders));
    t.Note("");
    t.Note("Request headers:");
    obsHeaderNotes(t, r.Headers);
    // The cut and base64 flags of the body become the text between the label and the colon, so the
    // reader knows how to take the body below.
    t.Note("Request body{}:", obsCut(r.BodyTruncated, r.BodyBase64));
    t.Note(output::Dash(r.Body));
    t.Note("");
    t.Note("Response headers:");
    obsHeaderNotes(t, r.ResponseHeaders);
    t.Note("Response body{}:", obsCut(r.ResponseTruncated, r.ResponseBodyBase64));
    t.Note(output::Dash(r.ResponseBody));
}

// Writes one line per header with the mark in front, such as + X-Id: 5. An empty set writes
// nothing, so the caller can pass all three sets without checking them.
void headerDiffNotes(output::TableWriter& t, const char* mark, const api::ObsAttrs& headers) {
    for (const auto& name : headers.Keys()) t.Note("{} {}: {}", mark, name, headers.String(name));
}

// Shows a replay as before against after: where it was sent, the two statuses, then the header and
// body differences. Parts without a difference are left out.
void obsReplayTable(output::TableWriter& t, const api::ReplayResult& r) {
    t.KV("Capture", r.Capture.ID);
    t.KV("Sent to", output::Dash(r.Replay.URL));
    if (r.Replay.Version) t.KV("Version", fmt::format("v{}", *r.Replay.Version));
    // Before is the captured status and After the one of the replay, so a request that failed and
    // now works reads 502 → 200.
    t.KV("Status", fmt::format("{} → {}", r.Diff.Status.Before, r.Diff.Status.After));
    t.KV("Duration", obsMs(r.Replay.DurationMs));
    if (!r.Replay.Error.empty()) t.KV("Error", r.Replay.Error);
    t.KV("Answer changed", yesOrBlank(r.Diff.Changed));
    const auto& h = r.Diff.Headers;
    // The heading needs at least one difference in any of the three sets; otherwise it would stand
    // above nothing.
    if (!h.Added.empty() || !h.Removed.empty() || !h.Changed.empty()) {
        t.Note("");
        t.Note("Headers:");
        headerDiffNotes(t, "+", h.Added);
        headerDiffNotes(t, "-", h.Removed);
        headerDiffNotes(t, "~", h.Changed);
    }
    if (r.Diff.Body.Changed) {
        t.Note("");
        t.Note("Body:");
        // Each diff line carries its own operation mark, which is printed in front of its text.
        for (const auto& l : r.Diff.Body.Lines) t.Note("{} {}", l.Op, l.Text);
        if (r.Diff.Body.Truncated) t.Note("(diff cut)");
    }
}

// An empty query here can mean a flag not given or one given as empty; runReplayRun tells the two
// apart through the command.
struct ReplayRunOptions {
    std::vector<std::string> headers;
    std::string query;
};

// Sends one capture again and prints the comparison. It takes the whole command, not just its stop
// token, because it must ask which flags were given.
void runReplayRun(cli::Command& cmd, App& app, const ReplayRunOptions& o, const std::string& id) {
    // Done before the project lookup, so a header that is rejected stops the command before
    // anything is sent.
    auto headers = obsHeaders(o.headers);
    std::optional<std::string> query;
    // Only a flag that was given sets the optional. Without --query it stays empty and the
    // captured query stands; --query "" sets it to an empty string, which asks for a replay with
    // no query.
    if (cmd.Changed("query")) query = o.query;
    auto ctx = cmd.Context();
    auto [c, p] = app.Project(ctx);
    auto result = api::Replay(*c, ctx, p.ID, id, headers, query);
    app.Printer().Print(result, [&](output::TableWriter& t) { obsReplayTable(t, result); });
}

struct ReplayRemoveOptions {
    bool all = false;
    bool yes = false;
};

// Deletes either the given captures or all of them, and prints the number. The arguments are
// checked first, then the project is looked up because the question names it, and only after the
// confirmation is anything deleted.
void runReplayRemove(std::stop_token ctx, App& app, const ReplayRemoveOptions& o, const std::vector<std::string>& ids) {
    // Exactly one of the two must be given. With --all and ids both sides are true, with neither
    // both are false, and each of these equal pairs is refused.
    if (o.all == !ids.empty()) throw usageError("give capture ids or --all");
    auto [c, p] = app.Project(ctx);
    int64_t deleted = 0;
    if (o.all) {
        // No result is checked here, so a refusal can hold back the deletion only by throwing. The
        // same goes for the confirmation of single ids below.
        app.confirm("Delete every captured request of " + p.Name, o.yes);
        deleted = api::DeleteAllReplays(*c, ctx, p.ID);
        app.Progress("Deleted {}.", countLabel(deleted, "capture"));
    } else {
        app.confirm(fmt::format("Delete {} of {}", countLabel(static_cast<int64_t>(ids.size()), "capture"), p.Name),
                    o.yes);
        // One request per id, in the order given. If a call throws, the ids before it stay deleted
        // and have been reported, the rest are not tried, and no total is printed.
        for (const auto& id : ids) {
            api::DeleteReplay(*c, ctx, p.ID, id);
            app.Progress("Deleted {}.", id);
        }
        // Reached only when no call threw, so the number of ids given is the number of deletions
        // made.
        deleted = static_cast<int64_t>(ids.size());
    }
    app.Printer().Print(Json{{"deleted", deleted}});
}

// The numbers repeat the flag defaults shown in the help. They are not sent by themselves;
// runReplayEnable copies a field only when its flag was given.
struct ReplayEnableOptions {
    SwitchOptions sw;
    int64_t maxBodyBytes = 65536;
    int64_t retentionDays = 7;
    std::vector<std::string> redactHeaders, redactQuery;
};

// Builds a change that holds Enabled and just the settings named on the command line, then leaves
// storing and redeploying to obsSetReplay.
void runReplayEnable(cli::Command& cmd, App& app, const ReplayEnableOptions& o) {
    api::ReplaySettings body{.Enabled = true};
    // The range is checked only for a given flag, both ends allowed: 0 and 1048576 pass, 1048577
    // is refused before any request.
    if (cmd.Changed("max-body-bytes")) {
        if (o.maxBodyBytes < 0 || o.maxBodyBytes > 1048576)
            throw usageError("--max-body-bytes must be between 0 and 1048576");
        body.MaxBodyBytes = o.maxBodyBytes;
    }
    if (cmd.Changed("retention-days")) {
        if (o.retentionDays < 1 || o.retentionDays > 30) throw usageError("--retention-days must be between 1 and 30");
        body.RetentionDays = o.retentionDays;
    }
    // Asking Changed rather than testing for an empty list keeps a project's list untouched when
    // the flag is absent; a given flag replaces it.
    if (cmd.Changed("redact-header")) body.RedactHeaders = o.redactHeaders;
    if (cmd.Changed("redact-query")) body.RedactQuery = o.redactQuery;
    obsSetReplay(cmd.Context(), app, body, o.sw);
}

// The flags write into the options through raw pointers, and Run reads them long after this
// function has returned. The shared pointer copied into Run keeps them alive as long as the
// command.
std::unique_ptr<cli::Command> newReplayEnableCmd(App& app) {
    auto o = std::make_shared<ReplayEnableOptions>();
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = "enable";
    cmd->Short = "Capture failed requests from the next deployment on (redeploys the live version)";
    cmd->Args = cli::NoArgs();
    auto& f = cmd->Flags();
    f.Int64Var(&o->maxBodyBytes, "max-body-bytes", "", 65536, "request and response bodies are cut at this size");
    f.Int64Var(&o->retentionDays, "retention-days", "", 7, "days a capture is kept (1-30)");
    f.StringArrayVar(&o->redactHeaders, "redact-header", "", {},
                     "header never captured, on top of the built-in list (repeatable; replaces the project's list)");
    f.StringArrayVar(&o->redactQuery, "redact-query", "", {},
                     "query parameter whose value is replaced (repeatable; replaces the project's list)");
    addSwitchFlags(*cmd, o->sw);
    cmd->Run = [&app, o](cli::Command& c, const std::vector<std::string>&) { runReplayEnable(c, app, *o); };
    return cmd;
}

std::unique_ptr<cli::Command> newReplayDisableCmd(App& app) {
    auto o = std::make_shared<SwitchOptions>();
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = "disable";
    cmd->Short = "Stop capturing failed requests (redeploys the live version)";
    cmd->Args = cli::NoArgs();
    addSwitchFlags(*cmd, *o);
    cmd->Run = [&app, o](cli::Command& c, const std::vector<std::string>&) {
        // Only Enabled is set, so limits and redaction lists stay at their defaults in the body.
        obsSetReplay(c.Context(), app, api::ReplaySettings{.Enabled = false}, *o);
    };
    return cmd;
}

}  // namespace

// Builds the group and its six subcommands. The app is held by reference in each Run, so it must
// outlive the returned command.
std::unique_ptr<cli::Command> newTracesReplayCmd(App& app) {
    auto group = std::make_unique<cli::Command>();
    group->Use = "replay";
    group->Aliases = {"replays"};
    group->Short = "Captured failed requests: list, show, send again, delete; switch capture on or off";
    group->Long = kTracesReplayLong;
    group->Args = cli::NoArgs();
    // Without a subcommand the group lists the first page unfiltered, since no list flags are
    // registered on it.
    group->Run = [&app](cli::Command& cmd, const std::vector<std::string>&) {
        runReplayList(cmd.Context(), app, ReplayListOptions{});
    };

    auto lo = std::make_shared<ReplayListOptions>();
    auto ls = std::make_unique<cli::Command>();
    ls->Use = "ls";
    ls->Aliases = {"list"};
    ls->Short = "List captured requests (newest first, 50 per page)";
    ls->Args = cli::NoArgs();
    ls->Flags().Int64Var(&lo->status, "status", "", 0, "only captures with this HTTP status");
    ls->Flags().StringVar(&lo->path, "path", "", "", "part of the request path");
    ls->Flags().Int64Var(&lo->page, "page", "", 1, "page of the list");
    ls->Run = [&app, lo](cli::Command& cmd, const std::vector<std::string>&) {
        runReplayList(cmd.Context(), app, *lo);
    };
    // Ownership passes to the group here, so flags and Run must be set before; the same holds for
    // the commands below.
    group->AddCommand(std::move(ls));

    auto get = std::make_unique<cli::Command>();
    get->Use = "get CAPTURE";
    get->Short = "Show a captured request and the answer it got";
    // The exact count is what makes reading args[0] in Run valid.
    get->Args = cli::ExactArgs(1);
    get->Run = [&app](cli::Command& cmd, const std::vector<std::string>& args) {
        auto ctx = cmd.Context();
        auto [c, p] = app.Project(ctx);
        auto capture = api::GetReplay(*c, ctx, p.ID, args[0]);
        app.Printer().Print(capture, [&](output::TableWriter& t) { captureDetail(t, capture); });
    };
    group->AddCommand(std::move(get));

    auto ro = std::make_shared<ReplayRunOptions>();
    auto run = std::make_unique<cli::Command>();
    run->Use = "run CAPTURE";
    run->Aliases = {"send"};
    run->Short = "Send a captured request again to the current revision and compare the answers";
    run->Long = kTracesReplayRunLong;
    run->Args = cli::ExactArgs(1);
    run->Flags().StringArrayVar(&ro->headers, "header", "H", {}, "header \"Name: value\" for this replay (repeatable)");
    run->Flags().StringVar(&ro->query, "query", "", "", "query string instead of the captured one");
    run->Run = [&app, ro](cli::Command& cmd, const std::vector<std::string>& args) {
        runReplayRun(cmd, app, *ro, args[0]);
    };
    group->AddCommand(std::move(run));

    auto rmo = std::make_shared<ReplayRemoveOptions>();
    auto rm = std::make_unique<cli::Command>();
    rm->Use = "rm [CAPTURE...]";
    rm->Aliases = {"delete"};
    rm->Short = "Delete captured requests (--all: every capture of the project)";
    // The right number of ids depends on --all, so any number is let through here and
    // runReplayRemove checks the combination.
    rm->Args = cli::ArbitraryArgs();
    rm->Flags().BoolVar(&rmo->all, "all", "", false, "delete every capture of the project");
    rm->Flags().BoolVar(&rmo->yes, "yes", "y", false, "do not ask for confirmation");
    rm->Run = [&app, rmo](cli::Command& cmd, const std::vector<std::string>& args) {
        runReplayRemove(cmd.Context(), app, *rmo, args);
    };
    group->AddCommand(std::move(rm));

    group->AddCommand(newReplayEnableCmd(app));
    group->AddCommand(newReplayDisableCmd(app));
    return group;
}

}  // namespace zelk::cmd
