// `zelk triggers add`: add a trigger of a type, with its config and secrets, and redeploy.
#include <algorithm>
#include <memory>
#include <vector>

#include "api/client.hpp"
#include "api/projects/projects_types.hpp"
#include "api/triggers/triggers.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/triggers/triggers.hpp"
#include "cmd/triggers/triggers_config_edit.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace zelk::cmd {

namespace {

const char* kAddLong =
    "Add a trigger to the project. --set sets its config: cron and timezone of a schedule (an IANA\n"
    "zone such as Europe/Berlin; without one it runs in the organization's time zone), stream and start_from\n"
    "of a queue, verify (none, stripe, github, slack, hmac), hmac.* and retention_days of a webhook,\n"
    "topic and start_from of a topic, events and projects of a platform_event, delivery.* of every\n"
    "type the event gateway runs. A value that reads as JSON (8, true, [\"a\",\"b\"]) is sent as such;\n"
    "quote it to keep a string (--set 'stream=\"123\"'). events and projects also take a comma list.";

const char* kAddExample = R"(  printf %s "$SECRET" | zelk triggers add --type webhook --name github --set verify=github --secret-stdin
  zelk triggers add --type webhook --name billing --set verify=hmac --set hmac.header=X-Hub-Signature \
      --set hmac.prefix=sha256= --secret signing_secret=…
  zelk triggers add --type schedule --name nightly --set cron="0 3 * * *" --set timezone=UTC
  zelk triggers add --type topic --set topic=orders --set delivery.concurrency=8
  zelk triggers add --type platform_event --set events=deployment.failed,alert.fired)";

struct TriggerAddOptions {
    std::string type;
    std::string name;
    triggerChangeFlags change;
};

// Checks and collects everything local first, then creates the trigger and hands over to
// triggerChanged. An unusable option therefore ends the command before the server is asked for
// anything.
void runTriggerAdd(cli::Command& cmd, App& app, const TriggerAddOptions& o) {
    std::string type(util::trimSpace(o.type));
    // Trimmed first, so a type of blanks counts as missing.
    if (type.empty())
        throw usageError(
            "--type is required (http, schedule, queue, workflow, webhook, topic, platform_event, kafka, nats, "
            "rabbitmq, mqtt, cdc, s3 or email)");
    // Comes before secretValues, so a wrong mix of secret flags is found before any secret is
    // read.
    checkSecretIn(cmd, o.change);
    Json config = Json::object();
    applySets(config, o.change.set, {});
    auto secrets = o.change.secretValues(app);

    auto ctx = cmd.Context();
    // The project lookup, the creation and the follow-up all run inside the wrapper, so an error
    // from any of them passes through it; the option errors above do not.
    withTriggerList([&] {
        auto [c, p] = app.Project(ctx);
        api::TriggerInput in;
        // Type names are sent in lower case, so --type Webhook works as webhook.
        in.Type = util::asciiLower(type);
        // Name, position, config and secrets are set only when given. An absent name is left to
        // the server, which then uses the type.
        if (!o.name.empty()) in.Name = o.name;
        // The primary trigger is the first in the list, so --primary asks for position 0.
        if (o.change.primary) in.Position = 0;
        if (!config.empty()) in.Config = config;
        if (secrets) in.Secrets = *secrets;
        auto t = api::CreateTrigger(*c, ctx, p.ID, in);
        // The message uses the name in the answer, since the one on the command line may be empty.
        triggerChanged(ctx, app, *c, p, t, "Trigger " + t.Name + " added.", o.change);
    });
}

}  // namespace

// Options are shared between the flag pointers and Run, so they outlive this function. --type is
// not enforced by the parser; runTriggerAdd does that with a message listing the types.
std::unique_ptr<cli::Command> newTriggersAddCmd(App& app) {
    auto o = std::make_shared<TriggerAddOptions>();
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = "add --type TYPE";
    cmd->Short = "Add a trigger (http, schedule, queue, workflow, webhook, topic, platform_event)";
    cmd->Long = kAddLong;
    cmd->Example = kAddExample;
    cmd->Args = cli::NoArgs();
    auto& f = cmd->Flags();
    f.StringVar(&o->type, "type", "", "",
                "trigger type: http, schedule, queue, workflow, webhook, topic, platform_event or a broker source "
                "(kafka, nats, rabbitmq, mqtt, cdc, s3, email)");
    f.StringVar(&o->name, "name", "", "", "trigger name (lower-case letters, digits, dashes; default: the type)");
    // Registered on the same options object, so one struct carries the type, the name and the
    // change flags to runTriggerAdd.
    o->change.registerFlags(*cmd, false);
    cmd->Run = [&app, o](cli::Command& c, const std::vector<std::string>&) { runTriggerAdd(c, app, *o); };
    return cmd;
}

}  // namespace zelk::cmd
