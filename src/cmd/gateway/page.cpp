// zelk gateway page: the gateway's public developer page, published or withdrawn.
#include <optional>

#include "api/client.hpp"
#include "api/gateways/gateways.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/gateway/gateway.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"

namespace zelk::cmd {

namespace {

// Publishes or withdraws the developer page of one gateway with a single update request. The
// command binds its flags to a shared PageOptions, and runPage resolves the gateway from its
// reference, sends the update and reports from the answer. The description and the metrics switch
// are sent only when their flags were given, while the published state goes out on every run.
const char* kPageLong =
    "Publishes the gateway's public developer page, or withdraws it with --off.\n"
    "\n"
    "--metrics shows each key or JWT route's success rate and latency (p50, p95, p99) of the last\n"
    "7 days on the page, never call counts or consumers; --metrics=false hides them again.";

struct PageOptions {
    std::string description;
    bool off = false;
    bool metrics = false;
};

void runPage(cli::Command& cmd, App& app, const PageOptions& o, const std::string& ref) {
    auto ctx = cmd.Context();
    auto client = app.Client();
    auto g = resolveGateway(ctx, *client, ref);
    std::optional<std::string> description;
    // Changed tells a flag left out from one set to its default: --description "" sends an empty
    // text, and no flag sends no value.
    if (cmd.Changed("description")) description = o.description;
    std::optional<bool> metrics;
    // In the same way --metrics=false sends false, while leaving the flag out sends nothing.
    if (cmd.Changed("metrics")) metrics = o.metrics;
    // Without --off this argument is true, so a run that only changes the description also
    // publishes the page.
    auto answered = api::UpdateGatewayPage(*client, ctx, g.ID, !o.off, description, metrics);
    app.Printer().Print(answered, [&](output::TableWriter& t) {
        // The message follows the state in the answer, not the flags that were sent.
        if (!answered.DeveloperPage) {
            t.Note("Developer page withdrawn.");
            return;
        }
        t.Note("Developer page: {}", developerPageURL(*client, answered));
        if (answered.DeveloperPageMetrics) t.Note("It shows the routes' success rate and latency of the last 7 days.");
    });
}

}  // namespace

std::unique_ptr<cli::Command> newGatewayPageCmd(App& app) {
    auto o = std::make_shared<PageOptions>();
    auto page = std::make_unique<cli::Command>();
    page->Use = "page GATEWAY";
    page->Short = "Publish (or with --off withdraw) the gateway's public developer page";
    page->Long = kPageLong;
    page->Args = cli::ExactArgs(1);
    auto& f = page->Flags();
    f.StringVar(&o->description, "description", "", "", "what the API does (shown on the page)");
    f.BoolVar(&o->off, "off", "", false, "withdraw the page");
    f.BoolVar(&o->metrics, "metrics", "", false,
              "show the routes' success rate and latency on the page (--metrics=false: hide them)");
    page->Run = [&app, o](cli::Command& cmd, const std::vector<std::string>& args) {
        runPage(cmd, app, *o, args[0]);
    };
    return page;
}

}  // namespace zelk::cmd
