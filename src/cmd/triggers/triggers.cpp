// `zelk triggers`: list a project's triggers and add, change, enable, disable and remove them;
// every saved change is brought to the cluster by redeploying the live version.
#include "cmd/triggers/triggers.hpp"

#include <algorithm>
#include <cctype>

#include "api/client.hpp"
#include "api/errors.hpp"
#include "api/projects/projects_types.hpp"
#include "api/triggers/triggers.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/deploy_steps/deploy_finish.hpp"
#include "cmd/errors.hpp"
#include "cmd/helpers.hpp"
#include "cmd/deploy_steps/redeploy.hpp"
#include "cmd/triggers/config_edit.hpp"
#include "cmd/triggers_print.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace zelk::cmd {

namespace {

// Implements the `triggers` command group, whose builders bind flags to option structs that the
// run functions turn into API requests. Add, update, enable and disable finish in triggerChanged,
// which prints the saved trigger and its clean-up notes and then redeploys; remove prints its own
// result and calls redeployForTriggers directly. The server saves a change before any redeploy
// starts, and nothing here takes it back if the redeploy throws. Add and update check their flags
// and read secrets before they look up the project. Server work runs inside withTriggerList, so a
// server without trigger lists yields one clear message.
const char* kTriggersLong =
    "A project has a list of triggers (docs/triggers.md): http (the public URL), schedule (cron, in\n"
    "its time zone or the organization's), queue (a Redis stream), workflow, webhook (a stable public\n"
    "inbox URL that verifies the sender and stores each request), topic (a fan-out topic of the\n"
    "organization), platform_event (deployments, alerts, …) and the broker sources (kafka, nats,\n"
    "rabbitmq, mqtt, cdc, s3, email). The first enabled trigger is the primary one. Every type except\n"
    "http and workflow runs on the project's event gateway, which delivers each event to the\n"
    "function as a CloudEvent with retries.\n"
    "\n"
    "A change reaches the cluster with the next deploy: unless --no-deploy is given, add, update,\n"
    "remove, enable and disable redeploy the live version. Config keys are set with --set KEY=VALUE\n"
    "(dotted keys reach nested settings: hmac.header, delivery.concurrency); secrets (a webhook's\n"
    "signing_secret) with --secret or --secret-stdin, write-only.\n"
    "\n"
    "zelk.yaml can hold the whole list as `triggers:`; zelk deploy applies it.";

const char* kTriggersExample = R"(  zelk triggers ls
  printf %s "$GITHUB_SECRET" | zelk triggers add --type webhook --name github --set verify=github --secret-stdin
  zelk triggers add --type schedule --name nightly --set cron="0 3 * * *"
  zelk triggers add --type schedule --name morning --set cron="0 9 * * MON-FRI" --set timezone=Europe/Berlin
  zelk triggers add --type queue --name orders --set stream=orders --set delivery.concurrency=8
  zelk triggers events github --status failed
  zelk triggers replay github --failed)";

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

const char* kUpdateLong =
    "Change a trigger. --set and --unset change single config keys and keep the others; --secret\n"
    "and --secret-stdin replace a secret (KEY= removes it); --primary moves the trigger to the top\n"
    "of the list. The type of a trigger cannot change: remove it and add another.";

const char* kUpdateExample = R"(  zelk triggers update github --set retention_days=14
  zelk triggers update orders --set delivery.max_retries=10 --unset delivery.concurrency
  printf %s "$NEW_SECRET" | zelk triggers update github --secret-stdin
  zelk triggers update nightly --primary --rename nightly-report)";

// An empty type is refused by runTriggerAdd, while an empty name is simply left out of the
// request.
struct TriggerAddOptions {
    std::string type;
    std::string name;
    triggerChangeFlags change;
};

// An empty rename means that the name stays, so this option cannot blank a name.
struct TriggerUpdateOptions {
    std::string rename;
    triggerChangeFlags change;
};

// Only the deploy flags of change are registered for this command; its config and secret fields
// keep their defaults.
struct TriggerRemoveOptions {
    bool yes = false;
    triggerChangeFlags change;
};

// Runs one command's work; an older server's missing trigger list reads as such.
template <class F>
void withTriggerList(F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        // Only ErrNotSupported is translated. The bare throw below passes on the original
        // exception with its full type, which `throw e` would slice down to std::exception.
        if (is(e, api::ErrNotSupported)) throw Error(kNoTriggerList);
        throw;
    }
}

// --secret-stdin=NAME with nothing after "=" names no secret.
void checkSecretIn(cli::Command& cmd, const triggerChangeFlags& f) {
    // Changed tells a flag given with an empty name from one not given at all, as both leave
    // secretIn empty. Without this check secretValues would take the empty name for an absent flag
    // and silently send no secret.
    if (cmd.Changed("secret-stdin") && util::trimSpace(f.secretIn).empty())
        throw usageError("--secret-stdin=NAME needs the secret's name (or no value for signing_secret)");
}

void runTriggersLs(std::stop_token ctx, App& app) {
    withTriggerList([&] {
        auto [c, p] = app.Project(ctx);
        printTriggerList(app, p, api::ListTriggers(*c, ctx, p.ID));
    });
}

// Builds the request in two stages: flags are checked, config parsed and secrets read first, then
// the project is looked up and the trigger created. A typing mistake therefore fails before
// anything is saved.
void runTriggerAdd(cli::Command& cmd, App& app, const TriggerAddOptions& o) {
    std::string type(util::trimSpace(o.type));
    if (type.empty())
        throw usageError(
            "--type is required (http, schedule, queue, workflow, webhook, topic, platform_event, kafka, nats, "
            "rabbitmq, mqtt, cdc, s3 or email)");
    checkSecretIn(cmd, o.change);
    Json config = Json::object();
    // Starts from an empty object and has nothing to unset. For example, `--set
    // delivery.concurrency=8` gives {"delivery":{"concurrency":8}}.
    applySets(config, o.change.set, {});
    auto secrets = o.change.secretValues(app);

    auto ctx = cmd.Context();
    withTriggerList([&] {
        auto [c, p] = app.Project(ctx);
        api::TriggerInput in;
        // Lower-cases the type, so `--type Webhook` is sent as webhook. The unsigned char
        // parameter matters because std::tolower is undefined for negative char values.
        std::transform(type.begin(), type.end(), type.begin(),
                       [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
        in.Type = type;
        // Each field below is set only when its flag supplied something; the others stay as
        // TriggerInput leaves them.
        if (!o.name.empty()) in.Name = o.name;
        if (o.change.primary) in.Position = 0;
        if (!config.empty()) in.Config = config;
        if (secrets) in.Secrets = *secrets;
        auto t = api::CreateTrigger(*c, ctx, p.ID, in);
        // The name is taken from the server's reply, since o.name may be empty.
        triggerChanged(ctx, app, *c, p, t, "Trigger " + t.Name + " added.", o.change);
    });
}

// Changes only what the flags name. Config is the one part that must be fetched first, because
// single keys are edited inside the whole object that is sent back.
void runTriggerUpdate(cli::Command& cmd, App& app, const TriggerUpdateOptions& o, const std::string& ref) {
    const auto& f = o.change;
    // Asks Changed about secret-stdin instead of testing secretIn, so that `--secret-stdin=` gets
    // past this test and receives the more precise message from checkSecretIn.
    if (f.set.empty() && f.unset.empty() && f.secrets.empty() && !cmd.Changed("secret-stdin") && !f.primary &&
        o.rename.empty())
        throw usageError("nothing to change: give --set, --unset, --secret, --secret-stdin, --primary or --rename");
    checkSecretIn(cmd, f);
    auto secrets = f.secretValues(app);

    auto ctx = cmd.Context();
    withTriggerList([&] {
        auto [c, p] = app.Project(ctx);
        api::TriggerInput in;
        // A rename, a move or a new secret alone skips the fetch and leaves Config out of the
        // request.
        if (!f.set.empty() || !f.unset.empty()) {
            // Edit a copy of what the server holds; keys no flag names go back unchanged. An
            // emptied configuration is sent as {} so the server really empties it.
            Json config = api::FindTrigger(*c, ctx, p.ID, ref).Config.Value;
            // Sets are applied before unsets, so a key named by both ends up removed. With
            // {"delivery":{"concurrency":8}} on the server, `--set delivery.max_retries=10 --unset
            // delivery.concurrency` sends {"delivery":{"max_retries":10}}.
            in.Config = applySets(config, f.set, f.unset);
        }
        if (!o.rename.empty()) in.Name = o.rename;
        // Position 0 is the top of the list; without --primary no position is set.
        if (f.primary) in.Position = 0;
        if (secrets) in.Secrets = *secrets;
        auto t = api::UpdateTrigger(*c, ctx, p.ID, ref, in);
        triggerChanged(ctx, app, *c, p, t, "Trigger " + t.Name + " updated.", f);
    });
}

// Serves both enable and disable. The request sets nothing but Enabled, and the result takes the
// same path through triggerChanged as an add or update.
void runTriggerEnable(std::stop_token ctx, App& app, const triggerChangeFlags& f, const std::string& ref,
                      bool enable) {
    withTriggerList([&] {
        auto [c, p] = app.Project(ctx);
        api::TriggerInput in;
        in.Enabled = enable;
        auto t = api::UpdateTrigger(*c, ctx, p.ID, ref, in);
        triggerChanged(ctx, app, *c, p, t, "Trigger " + t.Name + (enable ? " enabled." : " disabled."), f);
    });
}

// Looks up the project first because the question names it, then deletes, prints and redeploys.
// There is no trigger record left to show afterwards, so this does not go through triggerChanged.
void runTriggerRemove(std::stop_token ctx, App& app, const TriggerRemoveOptions& o, const std::string& ref) {
    withTriggerList([&] {
        auto [c, p] = app.Project(ctx);
        // Nothing tests a return value here: a refusal has to arrive as an exception, or the
        // delete goes ahead.
        app.confirm(fmt::format("Remove trigger {} of {}?", ref, p.Name), o.yes);
        auto cleanup = api::DeleteTrigger(*c, ctx, p.ID, ref);
        Json value = Json::object();
        value["project"] = p.Name;
        value["removed"] = ref;
        // Scripts reading the output must expect this key to be absent when there is nothing to
        // clean up.
        if (!cleanup.empty()) value["cleanup"] = cleanup;
        app.Printer().Print(value, [&](output::TableWriter& w) {
            w.Note("Trigger {} removed from {}.", ref, p.Name);
        });
        printTriggerCleanup(app, cleanup);
        redeployForTriggers(ctx, app, *c, p, o.change.noDeploy, o.change.timeout);
    });
}

std::unique_ptr<cli::Command> newTriggersLsCmd(App& app) {
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = "ls";
    cmd->Aliases = {"list"};
    cmd->Short = "List the project's triggers";
    cmd->Args = cli::NoArgs();
    cmd->Run = [&app](cli::Command& c, const std::vector<std::string>&) { runTriggersLs(c.Context(), app); };
    return cmd;
}

std::unique_ptr<cli::Command> newTriggerAddCmd(App& app) {
    // The flags write into this object when the command line is parsed, after the builder has
    // returned. The copy of the pointer held by Run keeps it alive until then.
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
    // False leaves out --unset, as a new trigger has no stored config to remove keys from.
    o->change.registerFlags(*cmd, false);
    cmd->Run = [&app, o](cli::Command& c, const std::vector<std::string>&) { runTriggerAdd(c, app, *o); };
    return cmd;
}

std::unique_ptr<cli::Command> newTriggerUpdateCmd(App& app) {
    auto o = std::make_shared<TriggerUpdateOptions>();
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = "update TRIGGER";
    cmd->Short = "Change a trigger's config, secrets, name or position (name or id)";
    cmd->Long = kUpdateLong;
    cmd->Example = kUpdateExample;
    // Exactly one argument is what makes args[0] valid in the run function.
    cmd->Args = cli::ExactArgs(1);
    cmd->Flags().StringVar(&o->rename, "rename", "", "", "new name of the trigger");
    // True adds --unset, which runTriggerUpdate applies to the config fetched from the server.
    o->change.registerFlags(*cmd, true);
    cmd->Run = [&app, o](cli::Command& c, const std::vector<std::string>& args) {
        runTriggerUpdate(c, app, *o, args[0]);
    };
    return cmd;
}

std::unique_ptr<cli::Command> newTriggerRemoveCmd(App& app) {
    auto o = std::make_shared<TriggerRemoveOptions>();
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = "remove TRIGGER";
    cmd->Aliases = {"rm", "delete"};
    cmd->Short = "Remove a trigger and its stored events (name or id); the last one cannot go";
    cmd->Args = cli::ExactArgs(1);
    cmd->Flags().BoolVar(&o->yes, "yes", "y", false, "do not ask for confirmation");
    // Registers just --no-deploy and --timeout, the two values runTriggerRemove reads from change.
    o->change.registerDeployFlags(*cmd);
    cmd->Run = [&app, o](cli::Command& c, const std::vector<std::string>& args) {
        runTriggerRemove(c.Context(), app, *o, args[0]);
    };
    return cmd;
}

// One builder makes both commands. enable picks the texts here and is captured by value, so each
// command keeps its own direction for the later run.
std::unique_ptr<cli::Command> newTriggerEnableCmd(App& app, bool enable) {
    auto f = std::make_shared<triggerChangeFlags>();
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = enable ? "enable TRIGGER" : "disable TRIGGER";
    cmd->Short = enable ? "Enable a trigger (name or id)" : "Disable a trigger; it stays in the list (name or id)";
    cmd->Args = cli::ExactArgs(1);
    f->registerDeployFlags(*cmd);
    cmd->Run = [&app, f, enable](cli::Command& c, const std::vector<std::string>& args) {
        runTriggerEnable(c.Context(), app, *f, args[0], enable);
    };
    return cmd;
}

}  // namespace

void redeployForTriggers(std::stop_token ctx, App& app, const api::Client& c, const api::Project& p,
                         bool noDeploy, Duration timeout) {
    // Tested first, so --no-deploy also skips the lookup of the live version.
    if (noDeploy) {
        app.Progress("Saved; the next deployment applies it.");
        return;
    }
    auto live = liveVersion(ctx, c, p);
    // Without a live version there is nothing to deploy again. This is a normal end, not an error,
    // as the change is already saved.
    if (!live) {
        app.Progress("No live deployment; the next `zelk deploy` applies it.");
        return;
    }
    // No new version is built: the result is filled in with the project and the version already
    // live, and that same version is passed on as the one to deploy.
    DeployResult res;
    res.Project = p;
    res.Version = *live;
    DeployWait wait;
    // Carries the --timeout value, ten minutes unless the user gives another.
    wait.Timeout = timeout;
    finishDeployWith(ctx, app, c, res, *live, DeployTarget{}, wait);
}

// Prints before it redeploys, so the user sees what was saved even when the redeploy takes long or
// throws.
void triggerChanged(std::stop_token ctx, App& app, const api::Client& c, const api::Project& p,
                    const api::Trigger& t, const std::string& message, const triggerChangeFlags& f) {
    printTrigger(app, t, p, message);
    printTriggerCleanup(app, t.Cleanup);
    redeployForTriggers(ctx, app, c, p, f.noDeploy, f.timeout);
}

std::unique_ptr<cli::Command> newTriggersCmd(App& app) {
    auto group = std::make_unique<cli::Command>();
    group->Use = "triggers";
    group->Aliases = {"trigger"};
    group->Short = "List and change what invokes the function: HTTP, schedule, queue, webhook, topic, …";
    group->Long = kTriggersLong;
    group->Example = kTriggersExample;
    // The group runs a command of its own, so NoArgs is needed to refuse a stray word instead of
    // listing the triggers.
    group->Args = cli::NoArgs();
    // The bare group does the same as `ls`.
    group->Run = [&app](cli::Command& c, const std::vector<std::string>&) { runTriggersLs(c.Context(), app); };
    group->AddCommand(newTriggersLsCmd(app));
    group->AddCommand(newTriggerAddCmd(app));
    group->AddCommand(newTriggerUpdateCmd(app));
    group->AddCommand(newTriggerRemoveCmd(app));
    // Two separate commands come from the same builder, each with its own flags object.
    group->AddCommand(newTriggerEnableCmd(app, true));
    group->AddCommand(newTriggerEnableCmd(app, false));
    group->AddCommand(newTriggerEventsCmd(app));
    group->AddCommand(newTriggerReplayCmd(app));
    return group;
}

}  // namespace zelk::cmd
