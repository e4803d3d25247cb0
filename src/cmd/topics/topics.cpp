// `zelk topics`: the organisation's fan-out topics, listed, created, deleted and published to.
#include "cmd/topics/topics.hpp"

#include <memory>
#include <vector>

#include "api/client.hpp"
#include "api/triggers/topics.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "output/cells.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"

namespace zelk::cmd {

namespace {

// Holds the `topics` command group and the listing it shares with its `ls` subcommand. Run alone,
// the group lists the topics; otherwise one of the four subcommands added to it takes over, each
// built by its own constructor with the same app. The listing makes one API call and prints the
// result as data or as a table.
const char* kTopicsLong =
    "A topic delivers each event published to it to every project that has a topic trigger on it\n"
    "(zelk triggers add --type topic --set topic=NAME). Topics live in a region with Redis.\n"
    "Creating and deleting a topic needs topics.manage, publishing needs events.send. Functions\n"
    "publish through the publish call of the platform's SDKs.";

const char* kTopicsExample = R"(  zelk topics create orders --region eu-1 --description "new and changed orders"
  zelk topics publish orders --data '{"id":42}' --type order.created
  zelk topics ls)";

}  // namespace

// Outside the unnamed namespace because the `ls` subcommand calls it from another source file.
void runTopicsLs(std::stop_token ctx, App& app) {
    auto c = app.Client();
    // The wrapper rewords just the "not supported" error; other failures pass through unchanged.
    auto topics = withTopics([&] { return api::ListTopics(*c, ctx); });
    app.Printer().Print(topics, [&](output::TableWriter& w) {
        w.Header("NAME", "REGION", "SUBSCRIPTIONS", "STREAM", "DESCRIPTION");
        // Dash is applied before Truncate, so an empty description shows as a dash and a long one
        // is cut to 50.
        for (const auto& t : topics)
            w.Row(t.Name, output::Dash(t.RegionName), std::to_string(t.Subscriptions), output::Dash(t.Stream),
                  output::Truncate(output::Dash(t.Description), 50));
        // The hint belongs to the table alone: with no topics, the data form is simply the empty
        // list.
        if (topics.empty()) w.Note("No topics. Create one with `zelk topics create NAME --region REGION`.");
    });
}

std::unique_ptr<cli::Command> newTopicsCmd(App& app) {
    auto group = std::make_unique<cli::Command>();
    group->Use = "topics";
    group->Aliases = {"topic"};
    group->Short = "Fan-out topics of the organization: list, create, delete, publish";
    group->Long = kTopicsLong;
    group->Example = kTopicsExample;
    group->Args = cli::NoArgs();
    // Gives the group an action of its own, so `zelk topics` without a subcommand prints the list.
    group->Run = [&app](cli::Command& c, const std::vector<std::string>&) { runTopicsLs(c.Context(), app); };
    group->AddCommand(newTopicsLsCmd(app));
    group->AddCommand(newTopicsCreateCmd(app));
    group->AddCommand(newTopicsDeleteCmd(app));
    group->AddCommand(newTopicsPublishCmd(app));
    return group;
}

}  // namespace zelk::cmd
