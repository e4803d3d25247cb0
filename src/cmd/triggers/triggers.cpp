// `zelk triggers`: list a project's triggers and add, change, enable, disable and remove them;
// every saved change is brought to the cluster by redeploying the live version.
#include "cmd/triggers/triggers.hpp"

#include <memory>
#include <vector>

#include "cli/command.hpp"

namespace zelk::cmd {

namespace {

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

}  // namespace

std::unique_ptr<cli::Command> newTriggersCmd(App& app) {
    auto group = std::make_unique<cli::Command>();
    group->Use = "triggers";
    group->Aliases = {"trigger"};
    group->Short = "List and change what invokes the function: HTTP, schedule, queue, webhook, topic, …";
    group->Long = kTriggersLong;
    group->Example = kTriggersExample;
    group->Args = cli::NoArgs();
    group->Run = [&app](cli::Command& c, const std::vector<std::string>&) { runTriggersLs(c.Context(), app); };
    group->AddCommand(newTriggersLsCmd(app));
    group->AddCommand(newTriggersAddCmd(app));
    group->AddCommand(newTriggersUpdateCmd(app));
    group->AddCommand(newTriggersRemoveCmd(app));
    group->AddCommand(newTriggersEnableCmd(app));
    group->AddCommand(newTriggersDisableCmd(app));
    group->AddCommand(newTriggersEventsCmd(app));
    group->AddCommand(newTriggersReplayCmd(app));
    return group;
}

}  // namespace zelk::cmd
