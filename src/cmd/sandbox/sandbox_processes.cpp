// The output of background processes of a sandbox, shared by ps, start and logs: followed until
// the process ends, or as stored.
#include <sstream>

#include <fmt/format.h>

#include "api/client.hpp"
#include "api/sandbox/sandbox_processes.hpp"
#include "api/sandbox/sandbox_types.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/helpers/helpers.hpp"
#include "cmd/sandbox/sandbox.hpp"
#include "output/cells.hpp"
#include "output/printer.hpp"
#include "util/fileio.hpp"
#include "util/json.hpp"

namespace zelk::cmd {

// Shows what a background process wrote and turns its end into the result of the command.
// processLogs either prints the stored output once, without looking at how the process ended, or
// hands over to followProcess, which passes the output on live or collects it into one document.
// After following, processEnd decides: an exit code counts before the status, zero returns
// normally, and any other becomes an error carrying it.
void processEnd(App& app, const std::string& process, const api::SandboxProcessEnd& end) {
    if (end.ExitCode) {
        if (*end.ExitCode != 0) throw remoteStatusError(*end.ExitCode);
        return;
    }
    if (end.Status == "killed") {
        app.Warn("process {} was killed", process);
        // With no exit code to pass on, this is the shell's number for a process ended by SIGKILL:
        // 128 + 9.
        throw remoteExitError(137);
    }
}

void followProcess(std::stop_token ctx, App& app, const api::Client& client, const std::string& id,
                   const std::string& process) {
    api::SandboxProcessEnd end;
    if (app.Printer().Machine()) {
        std::ostringstream out, err;
        // Both streams are held in memory until the process ends, since the document is printed as
        // a whole; an exception on the way leaves before anything is printed.
        api::FollowSandboxProcess(client, ctx, id, process, &out, &err, end);
        Json j = Json::object();
        j["process_id"] = process;
        j["status"] = end.Status;
        // The key is present even without a code, as null, so that a reader can tell that from an
        // exit with 0.
        j["exit_code"] = end.ExitCode ? Json(*end.ExitCode) : Json(nullptr);
        // Output that is not UTF-8 text goes out as Base64 in a field of its own.
        auto put = [&](const std::string& key, const std::string& bytes) {
            auto [text, b64] = api::TextOrBase64Fields(bytes);
            j[key] = text;
            if (!b64.empty()) j[key + "_base64"] = b64;
        };
        put("stdout", out.str());
        put("stderr", err.str());
        app.Printer().Print(j);
        // Comes after the print because it throws for a nonzero exit, and the document has to be
        // out by then.
        processEnd(app, process, end);
        return;
    }
    try {
        api::FollowSandboxProcess(client, ctx, id, process, app.Out, app.Err, end);
    } catch (const std::exception&) {
        // Without a stop request the exception is a real failure and goes on unchanged; only a
        // stop becomes the message and 130, the shell's 128 + 2 for SIGINT.
        if (!ctx.stop_requested()) throw;
        // Nothing is sent to the process: it is named with what stops it, since under --quiet
        // nothing else named it.
        app.writeErr(fmt::format("Stopped following; the process {} keeps running ({} stops it).\n", process,
                                 shellJoinQuoted({"zelk", "sandbox", "kill", outside(id), outside(process)})));
        throw remoteExitError(130);
    }
    processEnd(app, process, end);
}

void processLogs(std::stop_token ctx, App& app, const std::string& id, const std::string& process, bool follow,
                 int64_t tail) {
    auto client = app.Client();
    // The tail applies to stored output only and is ignored when following.
    if (follow) return followProcess(ctx, app, *client, id, process);
    api::SandboxProcessLogs logs = api::SandboxProcessOutput(*client, ctx, id, process, tail);
    if (app.Printer().Machine()) return app.Printer().Print(logs);
    util::writeAll(*app.Out, logs.StdoutBytes());
    util::writeAll(*app.Err, logs.StderrBytes(), "standard error");
    // A tail of 1000 is named as 1000; zero or less is named as 65536.
    if (logs.Truncated) app.Warn("only the last {} bytes are shown; --tail shows more", tail > 0 ? tail : 65536);
}

// PID and exit code are tested for presence, not value, so an exit with 0 shows as 0 and only a
// missing one as a dash.
void processRows(output::TableWriter& t, const std::vector<api::SandboxProcess>& list) {
    t.Header("ID", "PID", "STATUS", "EXIT", "STARTED", "COMMAND");
    for (const auto& p : list)
        t.Row(p.ID, p.PID ? std::to_string(*p.PID) : "-", p.Status, p.ExitCode ? std::to_string(*p.ExitCode) : "-",
              sbxAge(p.StartedAt), output::Truncate(p.Command, 60));
}

}  // namespace zelk::cmd
