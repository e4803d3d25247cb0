// `zelk dev invoke`: one event to the running `zelk dev` session, the way its trigger sends it.
#include <map>
#include <memory>
#include <optional>

#include <fmt/format.h>

#include "api/client.hpp"
#include "api/errors.hpp"
#include "api/json_parse.hpp"
#include "api/trace.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/dev/dev.hpp"
#include "cmd/root/errors.hpp"
#include "dev/docker.hpp"
#include "dev/invoke.hpp"
#include "dev/run.hpp"
#include "output/printer.hpp"
#include "projectfile/file.hpp"
#include "projectfile/mapping.hpp"
#include "util/fileio.hpp"
#include "util/text.hpp"
#include "util/user_text.hpp"

namespace zelk::cmd {

namespace {

// Fields left empty mean "not given"; runDevInvoke fills the URL and the trigger from the session
// or the project file.
struct DevInvokeOptions {
    std::string event;
    std::string trigger;
    std::string method;
    std::string path = "/";
    std::string url;
    std::vector<std::string> headers;
};

// Splits at the first colon, so "X-Target: a:b" keeps "a:b" as its value. Names go through
// canonicalHeaderKey, and when two items end up with the same key the later value replaces the
// earlier one.
std::map<std::string, std::string> parseHeaders(const std::vector<std::string>& items) {
    std::map<std::string, std::string> out;
    for (const auto& item : items) {
        auto colon = item.find(':');
        if (colon == std::string::npos) throw usageErrorf("--header {} is not Name: value", util::quote(item));
        std::string name(util::trimSpace(std::string_view(item).substr(0, colon)));
        out[api::canonicalHeaderKey(name)] = std::string(util::trimSpace(std::string_view(item).substr(colon + 1)));
    }
    return out;
}

// In the machine formats the whole answer becomes one record, where a failing function shows only
// in its status field. Otherwise the status goes out as progress and the body alone to the output,
// and a status of 500 or more ends in an error.
void printResult(App& app, const dev::InvokeResult& r) {
    // The shift by 20 turns bytes into MiB: 10485760 >> 20 is 10.
    if (r.Cut)
        app.Warn("the answer is longer than {} MiB; only its first {} MiB are shown", dev::maxInvokeBody >> 20,
                 dev::maxInvokeBody >> 20);
    if (app.Printer().Machine()) {
        Json v = Json::object();
        v["status"] = r.Status;
        v["headers"] = r.Headers;
        v["duration_ms"] = std::chrono::duration_cast<std::chrono::milliseconds>(r.Elapsed).count();
        if (!r.Logs.empty()) v["logs"] = r.Logs;
        // A body that parses as JSON is nested as a value, so {"ok":true} becomes an object and 42
        // a number. Anything else, such as plain text, is kept as a string.
        try {
            v["body"] = api::parseJSON<Json>(r.Body);
        } catch (const std::exception&) {
            v["body"] = r.Body;
        }
        app.Printer().Print(v);
        return;
    }
    // Adding half a millisecond before the truncating cast rounds to the nearest one: 1.6 ms
    // becomes 2.1 and shows as 2, while 1.4 becomes 1.9 and shows as 1. The record's duration_ms
    // is cut off without rounding.
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(r.Elapsed + std::chrono::microseconds(500));
    app.Progress("{} {} ({})", r.Status, api::statusText(r.Status), util::formatDuration(ms));
    util::writeAll(*app.Out, r.Body + "\n");
    // Checked after the body is written, so the function's own error text is still seen. Answers
    // in the 400 range do not fail the command.
    if (r.Status >= 500) throw Error(fmt::format("the function answered {}", r.Status));
}

// Gathers the target from the flags, the running session and the project file, sends one event and
// prints the answer. The trigger is taken from the flag, then the session, then the project file,
// and is "http" when none of them names one.
void runDevInvoke(std::stop_token ctx, App& app, const DevInvokeOptions& o) {
    std::shared_ptr<projectfile::File> f;
    try {
        f = app.ProjectFile();
    } catch (const std::exception&) {
        // Without a project file, --url and --trigger say everything.
    }
    // For the queue the project file comes before the session, the reverse of the order used for
    // the trigger.
    std::string queue = f ? projectfile::QueueStream(*f) : "";
    std::string url = o.url;
    std::string trigger = o.trigger;
    std::optional<dev::State> st;
    // With --url the session's state is not read and st stays empty. That also rules out the run
    // inside the container below, which needs the container's name from it.
    if (url.empty()) {
        st = dev::ReadState(app.DevCacheDir, app.projectDir(f.get()));
        url = st->URL;
        if (trigger.empty()) trigger = st->Trigger;
        if (queue.empty()) queue = st->Queue;
    }
    if (trigger.empty()) trigger = f ? f->TriggerType() : "http";

    std::string event = o.event;
    if (event.starts_with("@")) event = util::readUserTextFile(event.substr(1), ctx);
    // Parsed before anything is sent, so a malformed --header ends the command without the
    // function being called.
    std::map<std::string, std::string> headers = parseHeaders(o.headers);

    dev::InvokeResult r;
    try {
        // The tick runs in the container only when the session asks for it and no event was given;
        // an event of blanks counts as none. With an event, the same session gets an HTTP request
        // instead. Method, path and headers play no part in this branch.
        if (trigger == "schedule" && st && st->ScheduleExec && util::trimSpace(event).empty()) {
            std::shared_ptr<dev::Docker> docker = app.Docker ? app.Docker : std::make_shared<dev::ExecDocker>();
            r = dev::InvokeSchedule(ctx, *docker, st->Container);
            // The logs go to the error stream, which leaves the standard output to the answer
            // itself.
            if (!r.Logs.empty() && !app.Quiet) util::writeAll(*app.Err, r.Logs);
        } else {
            dev::InvokeOptions io;
            io.URL = url;
            io.Trigger = trigger;
            io.Event = event;
            io.Method = o.method;
            io.Path = o.path;
            io.Stream = queue;
            io.Headers = headers;
            // For a schedule trigger, ScheduleExec can be true here only when an event was given,
            // since the branch above takes the case without one.
            io.CloudEventSchedule = st && (st->CloudEventSchedule || st->ScheduleExec);
            r = dev::Invoke(ctx, io);
        }
    } catch (const std::exception& e) {
        std::string text = e.what();
        // The match is on the message text, so rewording that message where it is raised would
        // turn this usage error into an ordinary one. Other exceptions are rethrown with their
        // type intact.
        if (text.find("not valid JSON") != std::string::npos) throw usageError(text);
        throw;
    }
    // Stands outside the try, so an error raised while printing is not searched for that text.
    printResult(app, r);
}

}  // namespace

std::unique_ptr<cli::Command> newDevInvokeCmd(App& app) {
    auto o = std::make_shared<DevInvokeOptions>();
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = "invoke";
    cmd->Short = "Send an event to the running `zelk dev` session";
    cmd->Long =
        "Send an event the way the trigger does:\n"
        "  http      the event as request body (--method, --path)\n"
        "  queue     POST with CloudEvent headers, like the queue consumer delivers a stream message\n"
        "  schedule  POST {\"trigger\":\"schedule\"} (or --event), like the scheduler starts the function;\n"
        "            for exec and persistent runtime plugins the wrapper runs one tick in the container\n"
        "            (ZELK_TRIGGER=schedule), for http plugins the tick is the wrapper's schedule CloudEvent\n"
        "The trigger defaults to the one in zelk.yaml. --event @file.json reads the event from a file.";
    cmd->Args = cli::NoArgs();
    // The TextOrFile form belongs with the "@" handling in runDevInvoke, which reads the file when
    // the value starts with that sign.
    cmd->Flags().StringVar(&o->event, "event", "", "", "event JSON, or @file.json").form = cli::ValueForm::TextOrFile;
    // The default stays empty because runDevInvoke tests for that; a default of "http" here would
    // hide the trigger of the session and of the project file. The same holds for --url.
    cmd->Flags().StringVar(&o->trigger, "trigger", "", "", "http, schedule or queue (default: the project's trigger)");
    cmd->Flags().StringVar(&o->method, "method", "X", "",
                           "HTTP method of an http invocation (default: POST with an event, GET without)");
    cmd->Flags().StringVar(&o->path, "path", "", "/", "request path of an http invocation");
    cmd->Flags().StringVar(&o->url, "url", "", "", "dev server URL (default: the running session's)");
    cmd->Flags().StringArrayVar(&o->headers, "header", "H", {}, "extra header \"Name: value\" (repeatable)");
    cmd->Run = [&app, o](cli::Command& c, const std::vector<std::string>&) { runDevInvoke(c.Context(), app, *o); };
    return cmd;
}

}  // namespace zelk::cmd
