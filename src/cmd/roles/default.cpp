// `zelk roles default`: show or set the role new members get.
#include <memory>
#include <vector>

#include "api/access/access.hpp"
#include "api/client.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/roles/roles.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"

namespace zelk::cmd {

namespace {

// Shows the role new members get, or sets it first when an argument is present. Both paths leave a
// role key in the same variable, and one shared step prints it.
void runRolesDefault(std::stop_token ctx, App& app, const std::vector<std::string>& args) {
    auto c = app.Client();
    std::string key;
    if (!args.empty()) {
        // The argument is resolved through FindRole because the update takes a key. The key
        // reported afterwards is the one SetDefaultRole returns, not the text typed.
        key = api::SetDefaultRole(*c, ctx, api::FindRole(*c, ctx, args[0]).Key);
        app.Progress("New members get the role {}.", key);
    } else {
        key = api::ListRoles(*c, ctx).DefaultRole;
    }
    // Wraps the bare key in an object so that the printer gets a structured value alongside the
    // table callback.
    Json value = Json::object();
    value["default_role"] = key;
    app.Printer().Print(value, [&](output::TableWriter& t) { t.KV("Default role", key); });
}

}  // namespace

std::unique_ptr<cli::Command> newRolesDefaultCmd(App& app) {
    auto def = std::make_unique<cli::Command>();
    def->Use = "default [ROLE]";
    def->Short = "Show or set the role new members get";
    def->Example = "  zelk roles default\n  zelk roles default viewer";
    def->Args = cli::MaximumNArgs(1);
    def->Run = [&app](cli::Command& cmd, const std::vector<std::string>& args) {
        runRolesDefault(cmd.Context(), app, args);
    };
    return def;
}

}  // namespace zelk::cmd
