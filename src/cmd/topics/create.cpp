// `zelk topics create`: a topic in a region with Redis.
#include <memory>
#include <vector>

#include "api/client.hpp"
#include "api/lookups/lookups.hpp"
#include "api/regions/regions_types.hpp"
#include "api/triggers/topics.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/helpers/helpers.hpp"
#include "cmd/topics/topics.hpp"
#include "output/cells.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"

namespace zelk::cmd {

namespace {

// Creates a topic in two API steps: the region text is resolved to a region, then the topic is
// created under that region's id. The flags fill a shared options record that the run lambda
// reads, and the server's reply, not the typed input, is what gets printed.
struct TopicCreateOptions {
    std::string region;
    std::string description;
};

void runTopicCreate(std::stop_token ctx, App& app, const TopicCreateOptions& o, const std::string& name) {
    auto c = app.Client();
    // Stands outside withTopics, so a failed region lookup is reported as itself and not as a
    // server without topics.
    auto region = api::FindRegion(*c, ctx, o.region);
    auto t = withTopics([&] { return api::CreateTopic(*c, ctx, name, region.ID, o.description); });
    app.Printer().Print(t, [&](output::TableWriter& w) {
        w.KV("Topic", t.Name);
        w.KV("Region", output::Dash(t.RegionName));
        w.KV("Stream", output::Dash(t.Stream));
        // An empty description drops its line, while a missing region or stream still shows as a
        // dash.
        if (!t.Description.empty()) w.KV("Description", t.Description);
        // The hint is a command to paste into a shell, so the topic name passes through outside()
        // and the words are quoted as they are joined.
        w.Note("Subscribe a project with {}.",
               shellJoinQuoted({"zelk", "triggers", "add", "--type", "topic", "--set", outside("topic=" + t.Name)}));
    });
}

}  // namespace

std::unique_ptr<cli::Command> newTopicsCreateCmd(App& app) {
    auto co = std::make_shared<TopicCreateOptions>();
    auto create = std::make_unique<cli::Command>();
    create->Use = "create NAME";
    create->Short = "Create a topic in a region (the region needs Redis)";
    create->Args = cli::ExactArgs(1);
    create->Flags().StringVar(&co->region, "region", "", "", "region name or id (default: the only active region)");
    create->Flags().StringVar(&co->description, "description", "", "", "what the topic carries");
    // The lambda shares ownership of `co`, since the flags write through pointers into it after
    // this function has returned.
    create->Run = [&app, co](cli::Command& c, const std::vector<std::string>& args) {
        runTopicCreate(c.Context(), app, *co, args[0]);
    };
    return create;
}

}  // namespace zelk::cmd
