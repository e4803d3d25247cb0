// `zelk bindings restore`: bringing a deleted binding back before its purge.
#include "api/bindings/bindings.hpp"
#include "api/client.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/bindings/bindings.hpp"
#include "cmd/helpers/helpers.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"
#include "util/visible.hpp"

namespace zelk::cmd {

namespace {

void runBindingsRestore(std::stop_token ctx, App& app, const std::string& ref) {
    auto client = app.Client();
    // Restoring is for deleted bindings: a deleted one wins over a live namesake.
    api::Binding b = api::FindBinding(*client, ctx, ref, /*preferDeleted=*/true);
    api::Binding restored = api::RestoreBinding(*client, ctx, b.ID);
    const std::string name = util::visible(restored.Name);
    app.Progress("Restored {}; attach it to projects again with {}.", name,
                 shellJoinQuoted({"zelk", "bindings", "attach", outside(restored.Name)}));
    app.Printer().Print(restored, [&](output::TableWriter& t) { bindingDetail(t, restored); });
}

}  // namespace

std::unique_ptr<cli::Command> newBindingsRestoreCmd(App& app) {
    auto c = std::make_unique<cli::Command>();
    c->Use = "restore BINDING";
    c->Short = "Restore a deleted binding before its data is purged (attach it again afterwards)";
    c->Args = cli::ExactArgs(1);
    c->Run = [&app](cli::Command& cmd, const std::vector<std::string>& args) {
        runBindingsRestore(cmd.Context(), app, args[0]);
    };
    return c;
}

}  // namespace zelk::cmd
