// Execute: one command line from arguments to exit code.
#include <ostream>

#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/errors.hpp"
#include "platform/platform.hpp"
#include "util/fileio.hpp"

namespace zelk::cmd {

namespace {

// The end of a command whose output's reader went away, once it has removed or finished what
// it made: as a program in a pipeline ends, by the pipe signal with nothing said where the
// program takes it, otherwise with the output's fault (not the stop it caused).
int closedOutputEnd(App& app, const std::exception& e) {
    if (app.PipeSignalEnds) {
        app.setEndsByPipeSignal();
        return 128 + 13;
    }
    if (find_in_chain<CanceledError>(e) && app.Out) return reportError(app, Error("write output: " + util::writeFault(*app.Out)));
    return reportError(app, e);
}

}  // namespace

int Execute(App& app, const std::vector<std::string>& args) {
    std::stop_source stop, again;
    // The first Ctrl+C cancels the command context; later ones end a wait for an answer that
    // the first left (App::secondStop) and are absorbed until we return.
    platform::InterruptWatcher watcher(stop, again);
    app.setSecondStop(again.get_token());
    // So does a closed output: the command ends as after Ctrl+C.
    app.setCommandStop(&stop);
    int code = 0;
    app.releaseStdin();
    // The reads of standard input, the terminal and named files watch it too.
    app.setCommandContext(stop.get_token());
    try {
        auto root = NewRoot(app);
        root->SetIn(app.In);
        root->SetOut(app.Out);
        root->SetErr(app.Err);
        root->Execute(args, stop.get_token());
        // The output's last buffer goes out here: a command whose output was lost, closed or
        // on a full device, failed.
        if (app.Out) util::checkWritten(*app.Out);
    } catch (const std::exception& e) {
        // Only a reader gone while the command ran: a command's own error comes first.
        const bool closed = app.outputClosed();
        if (app.Out) app.Out->flush();
        if (closed && !find_in_chain<printFailedError>(e)) {
            code = closedOutputEnd(app, e);
        } else if (!find_in_chain<usageError>(e) && isParserUsageError(e.what())) {
            code = reportError(app, usageError(e.what()));
        } else {
            code = reportError(app, e);
        }
    }
    if (app.Out) app.Out->flush();
    app.setCommandStop(nullptr);
    app.setCommandContext({});
    app.setSecondStop({});
    return code;
}

}  // namespace zelk::cmd
