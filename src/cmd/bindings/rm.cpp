// `zelk bindings rm`: deleting a binding, which is kept for a retention period.
#include "api/bindings/bindings.hpp"
#include "api/client.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/bindings/bindings.hpp"
#include "cmd/helpers/helpers.hpp"
#include "output/cells.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"
#include "util/visible.hpp"

namespace zelk::cmd {

namespace {

// Looks up one binding, asks for confirmation, deletes it and prints the record that comes back
// from the delete call. The command built at the end of the file parses the flags and hands over
// to this function when it runs. The lookup has to come first, because both the question and the
// delete call work from the binding it found.
void runBindingsRm(std::stop_token ctx, App& app, bool yes, const std::string& ref) {
    auto client = app.Client();
    api::Binding b = api::FindBinding(*client, ctx, ref);
    std::string question = "Delete binding " + util::visible(b.Name);
    // An unattached binding gets the plain question; the detach clause with its count is added
    // only when there is something to detach.
    if (!b.Attachments.empty())
        question += " and detach it from " + countLabel(static_cast<int64_t>(b.Attachments.size()), "project");
    // The return value is not used, so only an exception thrown from here keeps the delete below
    // from running.
    app.confirm(question, yes);
    auto [deleted, message] = api::DeleteBinding(*client, ctx, b);
    if (!message.empty()) app.Progress("{}", message);
    app.Printer().Print(deleted, [&](output::TableWriter& t) {
        t.KV("Name", deleted.Name);
        t.KV("Status", deleted.Status);
        t.KV("Purged at", output::Dash(deleted.PurgeAt));
    });
}

}  // namespace

std::unique_ptr<cli::Command> newBindingsRmCmd(App& app) {
    auto c = std::make_unique<cli::Command>();
    // Shared with the closure below: the flag parser writes through a raw pointer, and the
    // closure's copy keeps the bool alive after this function returns.
    auto yes = std::make_shared<bool>(false);
    c->Use = "rm BINDING";
    c->Aliases = {"delete", "remove"};
    c->Short = "Delete a binding: detached at once, data kept for the retention period";
    c->Long =
        "Delete a binding. It is detached from every project at once and its access is revoked; the\n"
        "data is kept for the retention period (zelk bindings types shows it) and `zelk bindings restore`\n"
        "brings it back until then. Afterwards the data and resources are purged.";
    c->Args = cli::ExactArgs(1);
    c->Flags().BoolVar(yes.get(), "yes", "y", false, "do not ask for confirmation");
    c->Run = [&app, yes](cli::Command& cmd, const std::vector<std::string>& args) {
        runBindingsRm(cmd.Context(), app, *yes, args[0]);
    };
    return c;
}

}  // namespace zelk::cmd
