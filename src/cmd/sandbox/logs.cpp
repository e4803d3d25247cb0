// `zelk sandbox logs`: the activity log of a sandbox, its pod, or the output of one of its
// background processes.
#include "api/client.hpp"
#include "api/sandbox/sandbox_ops.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/sandbox/sandbox.hpp"
#include "output/cells.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace zelk::cmd {

namespace {

// The events, last first.
void eventRows(output::TableWriter& t, const std::vector<api::SandboxEvent>& events) {
    t.Header("TIME", "TYPE", "MESSAGE");
    // Reverse iteration puts the last event on top without reordering the vector, which machine
    // output prints in the order the API gave. Messages are cut at 100 for the table only.
    for (auto it = events.rbegin(); it != events.rend(); ++it)
        t.Row(output::Dash(it->CreatedAt), it->Type, output::Truncate(output::Dash(it->Message), 100));
}

// Joins the conditions into one cell: Ready False with reason ContainersNotReady, then
// PodScheduled True without a reason, give "Ready=False (ContainersNotReady), PodScheduled=True".
// An empty list gives a dash.
std::string conditionsText(const std::vector<api::SandboxPodCondition>& cs) {
    std::vector<std::string> parts;
    for (const auto& c : cs) {
        std::string s = c.Type + "=" + c.Status;
        if (!c.Reason.empty()) s += " (" + c.Reason + ")";
        parts.push_back(std::move(s));
    }
    return parts.empty() ? "-" : fmt::format("{}", fmt::join(parts, ", "));
}

// Gets events and pod in one call and shows them together. The pod is optional: without it the
// events are still printed and the command does not fail.
void sandboxPodLogs(std::stop_token ctx, App& app, const api::Client& client, const std::string& id) {
    auto [events, pod] = api::SandboxLogsWithPod(client, ctx, id);
    Json value = Json::object();
    // The JSON value is filled for machine output only. The table callback reads events and pod
    // directly and ignores it.
    if (app.Printer().Machine()) {
        value["events"] = events;
        // The pod key is present even without a pod, as null, so a script can test the value and
        // need not handle a missing key.
        value["pod"] = pod ? Json(*pod) : Json(nullptr);
    }
    app.Printer().Print(value, [&](output::TableWriter& t) {
        if (!pod) {
            t.KV("Pod", "- (the sandbox has ended, or its region did not answer)");
        } else {
            t.KV("Pod", pod->Namespace + "/" + pod->Name);
            t.KV("Node", output::Dash(pod->Node));
            t.KV("Phase", output::Dash(pod->Phase));
            t.KV("Conditions", conditionsText(pod->Conditions));
            // A missing time becomes a dash. Trimming matters when the message is empty: "-
            // Warning Failed: " loses the space left after the colon.
            for (const auto& e : pod->Events)
                t.KV("Pod event", std::string(util::trimSpace(
                                      fmt::format("{} {} {}: {}", output::Dash(e.At), e.Type, e.Reason, e.Message))));
        }
        if (!events.empty()) eventRows(t, events);
        if (pod && !util::trimSpace(pod->Log).empty()) {
            // The newlines are stripped from a copy, so pod->Log stays as received: "ready\n\n" is
            // shown as "ready". The check above has already ruled out a log of nothing but white
            // space.
            std::string log = pod->Log;
            while (!log.empty() && log.back() == '\n') log.pop_back();
            t.Text("\nLog of the pod (last lines):\n" + log);
        }
    });
}

struct SandboxLogsOptions {
    bool follow = false;
    int64_t tail = 0;
    bool pod = false;
};

// The number of arguments picks the mode: two mean a process's output, one means the sandbox's own
// log, with the pod if --pod is set. Flags that do not fit the mode are refused before a client is
// asked for here.
void runSandboxLogs(cli::Command& cmd, App& app, const SandboxLogsOptions& o, const std::vector<std::string>& args) {
    std::stop_token ctx = cmd.Context();
    if (args.size() == 2) {
        if (o.pod) throw usageError("--pod shows the sandbox's pod; leave out the process id");
        return processLogs(ctx, app, args[0], args[1], o.follow, o.tail);
    }
    // Changed is used because the value cannot tell: --tail 0 equals the default, yet it is still
    // refused when no process id is given.
    if (o.follow || cmd.Changed("tail"))
        throw usageError("-f and --tail need a process id (zelk sandbox logs ID PROCESS -f)");
    auto client = app.Client();
    if (o.pod) return sandboxPodLogs(ctx, app, *client, args[0]);
    auto events = api::SandboxLogs(*client, ctx, args[0]);
    app.Printer().Print(events, [&](output::TableWriter& t) { eventRows(t, events); });
}

}  // namespace

std::unique_ptr<cli::Command> newSandboxLogsCmd(App& app) {
    auto c = std::make_unique<cli::Command>();
    auto o = std::make_shared<SandboxLogsOptions>();
    c->Use = "logs ID [PROCESS]";
    c->Short = "Show the activity log of a sandbox, or the output of a background process";
    c->Long =
        "With a sandbox id: the sandbox's activity log (created, commands, files, terminal, \u2026);\n"
        "--pod adds the Kubernetes pod of a running sandbox: its node, phase and conditions, the\n"
        "cluster's events about it and the last lines of its log (why a sandbox does not start).\n"
        "With a process id as well: that background process's stdout and stderr (the last --tail\n"
        "bytes); -f streams the output until the process ends and exits with its exit code (137 when\n"
        "it was killed).";
    c->Example =
        "  zelk sandbox logs $SBX\n"
        "  zelk sandbox logs $SBX --pod\n"
        "  zelk sandbox logs $SBX $PROC -f";
    // runSandboxLogs depends on these bounds: it reads args[0] unchecked and treats any count
    // other than two as a sandbox id alone.
    c->Args = cli::RangeArgs(1, 2);
    auto& f = c->Flags();
    f.BoolVar(&o->follow, "follow", "f", false, "stream a process's output until it ends");
    f.Int64Var(&o->tail, "tail", "", 0, "bytes of a process's output to show (default 65536, up to 4 MiB)");
    f.BoolVar(&o->pod, "pod", "", false, "also show the sandbox's Kubernetes pod: node, phase, conditions, events, log");
    c->Run = [&app, o](cli::Command& cmd, const std::vector<std::string>& args) { runSandboxLogs(cmd, app, *o, args); };
    return c;
}

}  // namespace zelk::cmd
