// zelk bindings ls: the organisation's bindings and the projects they are attached to.
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/bindings/bindings.hpp"

namespace zelk::cmd {

// Only declares the flags; the work is done by runBindingsLs, which gets the options after parsing
// has filled them.
std::unique_ptr<cli::Command> newBindingsLsCmd(App& app) {
    auto c = std::make_unique<cli::Command>();
    auto o = std::make_shared<BindingsLsOptions>();
    c->Use = "ls";
    c->Aliases = {"list"};
    c->Short = "List the organization's bindings and the projects they are attached to";
    c->Example =
        "  zelk bindings ls\n"
        "  zelk bindings ls --type postgres --region eu-1\n"
        "  zelk bindings ls --deleted        # deleted bindings that can still be restored";
    c->Args = cli::NoArgs();
    auto& f = c->Flags();
    // Kept as typed and resolved in runBindingsLs, so s3, objects and object give the same list,
    // and a wrong type fails only when the command runs.
    f.StringVar(&o->type, "type", "", "", "only bindings of this type: kv, s3 (object), postgres or external");
    // Left empty, it sets no region filter and causes no lookup.
    f.StringVar(&o->region, "region", "", "", "only bindings of this region (and external ones)");
    f.BoolVar(&o->deleted, "deleted", "", false, "list the deleted bindings that can still be restored");
    c->Run = [&app, o](cli::Command& cmd, const std::vector<std::string>&) {
        runBindingsLs(cmd.Context(), app, *o);
    };
    return c;
}

}  // namespace zelk::cmd
