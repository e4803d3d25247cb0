// `zelk logs`: print and follow the logs of a deployment.
#include <algorithm>

#include "api/answer_id.hpp"
#include "api/client.hpp"
#include "api/deployments/deployments.hpp"
#include "api/errors.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/commands.hpp"
#include "output/printer.hpp"
#include "util/fileio.hpp"
#include "util/json.hpp"

namespace zelk::cmd {

namespace {

struct LogsOptions {
    bool follow = false;
    // Empty means the live deployment, looked up when the command runs.
    std::string deployment;
};

// The text's lines without its trailing line ends.
std::vector<std::string> splitLines(std::string_view s) {
    while (!s.empty() && s.back() == '\n') s.remove_suffix(1);
    // Gets at least one element, even for empty text, which gives a single empty line. newTail
    // relies on that when it takes the last one.
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        size_t nl = s.find('\n', start);
        if (nl == std::string_view::npos) {
            out.emplace_back(s.substr(start));
            return out;
        }
        out.emplace_back(s.substr(start, nl - start));
        start = nl + 1;
    }
}

// Polls for new log lines until the poll limit is reached or the command is interrupted.
// The server either sends time stamps (each answer then holds only lines after the cursor)
// or a moving window of the latest lines, which is compared with the previous answer.
void followLogs(std::stop_token ctx, App& app, const api::Client& c, const std::string& project,
                const std::string& deployment, const api::Logs& first) {
    int64_t cursor = first.LastTsMs;
    std::string previous = first.Text;
    // A limit of zero polls means no limit.
    for (int pass = 0; app.MaxFollowPolls == 0 || pass < app.MaxFollowPolls; pass++) {
        if (!api::sleepFor(ctx, app.PollInterval)) return;
        api::Logs next;
        try {
            next = api::DeploymentLogs(c, ctx, project, deployment, cursor);
        } catch (const std::exception&) {
            // An error caused by the interrupt is the normal end of following, not a failure.
            if (ctx.stop_requested()) return;
            throw;
        }
        // One time stamp from either side is enough to use the cursor: the text is then all new
        // and is written whole. The maximum keeps an answer without a stamp, or with an older one,
        // from moving the cursor back and repeating lines.
        if (cursor > 0 || next.LastTsMs > 0) {
            writeLogs(app, next.Text);
            cursor = std::max(cursor, next.LastTsMs);
            continue;
        }
        if (next.Text == previous) continue;
        // A window that only grew is cut at the old length: after "a\nb\n", the answer "a\nb\nc\n"
        // writes "c\n". Once lines have dropped off the front, newTail finds the overlap instead.
        if (next.Text.starts_with(previous)) writeLogs(app, next.Text.substr(previous.size()));
        else writeLogs(app, newTail(previous, next.Text));
        previous = next.Text;
    }
}

void runLogs(std::stop_token ctx, App& app, const LogsOptions& o) {
    auto [c, p] = app.Project(ctx);
    std::string deployment = o.deployment;
    if (deployment.empty()) {
        auto current = api::CurrentDeployment(*c, ctx, p.ID);
        // A project without a live deployment has no logs to show, so this ends in a not-found
        // error naming the project.
        if (!current) throw api::NotFoundError("deployment of project", p.Name);
        api::requireID(*current, "deployment");
        deployment = current->ID;
    }
    api::Logs first = api::DeploymentLogs(*c, ctx, p.ID, deployment, 0);
    auto printer = app.Printer();
    // Machine output is one document, which cannot be continued. With --follow the logs are
    // therefore written as plain text in that mode too.
    if (printer.Machine() && !o.follow) {
        printer.Print(first);
        return;
    }
    if (!first.Error.empty()) app.Warn("{}", first.Error);
    writeLogs(app, first.Text);
    if (o.follow) followLogs(ctx, app, *c, p.ID, deployment, first);
}

}  // namespace

void writeLogs(App& app, const std::string& text) {
    if (text.empty()) return;
    std::string out = text;
    // Ends the text with a line break so that the next piece starts on its own line.
    if (out.back() != '\n') out += '\n';
    util::writeAll(*app.Out, out);
}

// Finds what is new in a moving window by looking for the last old line, searching from the end.
// With old "a\nb\nc" and new "b\nc\nd\ne" it matches "c" and returns "d\ne". A match on the final
// line gives an empty result, and no match means the window has moved past everything seen, so the
// whole new text is returned.
std::string newTail(const std::string& oldText, const std::string& newText) {
    auto oldLines = splitLines(oldText);
    auto newLines = splitLines(newText);
    const std::string& last = oldLines.back();
    for (size_t i = newLines.size(); i-- > 0;) {
        if (newLines[i] != last) continue;
        std::string tail;
        for (size_t j = i + 1; j < newLines.size(); j++) tail += (j > i + 1 ? "\n" : "") + newLines[j];
        return tail;
    }
    return newText;
}

std::unique_ptr<cli::Command> newLogsCmd(App& app) {
    // Bound to the flags by pointer and kept alive by Run's copy.
    auto o = std::make_shared<LogsOptions>();
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = "logs";
    cmd->Short = "Print the logs of the live deployment (-f to follow)";
    cmd->Args = cli::NoArgs();
    cmd->Run = [&app, o](cli::Command& c, const std::vector<std::string>&) { runLogs(c.Context(), app, *o); };
    cmd->Flags().BoolVar(&o->follow, "follow", "f", false, "keep printing new lines");
    cmd->Flags().StringVar(&o->deployment, "deployment", "", "", "deployment id (default: the live deployment)");
    return cmd;
}

}  // namespace zelk::cmd
