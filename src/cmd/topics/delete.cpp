// `zelk topics delete`: remove a topic with the events in its stream.
#include <memory>
#include <vector>

#include "api/client.hpp"
#include "api/triggers/topics.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/topics/topics.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"

namespace zelk::cmd {

namespace {

// Deletes one topic by name, after a confirmation that --yes answers in advance. Both output forms
// are built from the name as typed, since nothing is taken from the delete call.
void runTopicDelete(std::stop_token ctx, App& app, bool yes, const std::string& name) {
    auto c = app.Client();
    // Must come before the delete call. No result is tested here, so a refusal can stop the
    // deletion only by throwing.
    app.confirm("Delete topic " + name + " and the events in its stream?", yes);
    api::DeleteTopic(*c, ctx, name);
    Json value = Json::object();
    value["deleted"] = name;
    app.Printer().Print(value, [&](output::TableWriter& w) { w.Note("Topic {} deleted.", name); });
}

}  // namespace

std::unique_ptr<cli::Command> newTopicsDeleteCmd(App& app) {
    // Lives on the heap because BoolVar keeps writing through a raw pointer when the command line
    // is parsed; the run lambda's copy of the shared pointer keeps it valid until then.
    auto yes = std::make_shared<bool>(false);
    auto del = std::make_unique<cli::Command>();
    del->Use = "delete NAME";
    del->Aliases = {"rm", "remove"};
    del->Short = "Delete a topic (refused while triggers subscribe to it)";
    del->Args = cli::ExactArgs(1);
    del->Flags().BoolVar(yes.get(), "yes", "y", false, "do not ask for confirmation");
    del->Run = [&app, yes](cli::Command& c, const std::vector<std::string>& args) {
        runTopicDelete(c.Context(), app, *yes, args[0]);
    };
    return del;
}

}  // namespace zelk::cmd
