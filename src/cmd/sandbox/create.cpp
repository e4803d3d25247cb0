// `zelk sandbox create`: a new sandbox, waited for until it runs; its id on standard output.
#include "api/client.hpp"
#include "api/sandbox/sandbox.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/helpers/helpers.hpp"
#include "cmd/sandbox/sandbox.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"

namespace zelk::cmd {

std::unique_ptr<cli::Command> newSandboxCreateCmd(App& app) {
    auto c = std::make_unique<cli::Command>();
    auto f = std::make_shared<sandboxCreateFlags>();
    c->Use = "create";
    c->Short = "Create a sandbox and print its id";
    c->Long =
        "Create a sandbox and wait until it runs. stdout is the sandbox id (-o json: the sandbox),\n"
        "so SBX=$(zelk sandbox create) works in scripts. Without --allow the sandbox has no network.";
    c->Example =
        "  zelk sandbox create --runtime python --ttl 30m --allow pypi.org:443,files.pythonhosted.org:443\n"
        "  zelk sandbox create --image node:22-alpine --class gvisor --memory 1Gi -e API_KEY=\"$API_KEY\"";
    c->Args = cli::NoArgs();
    f->register_(*c, true);
    c->Flags().BoolVar(&f->noWait, "no-wait", "", false,
                       "return at once, while the sandbox is still starting");
    c->Run = [&app, f](cli::Command& cmd, const std::vector<std::string>&) {
        api::CreateSandboxInput in = f->input(cmd);
        auto client = app.Client();
        // The sandbox is the command's product: a way out before its id is printed names it.
        api::Owned<api::Sandbox> made = createSandbox(cmd.Context(), app, *client, *f, in, {});
        const api::Sandbox& s = made.value;
        sandboxStarted(app, s);
        made.owner.release();  // printed below, or named by printDone when printing fails
        printDone(app, "sandbox " + s.ID + " was created",
                  [&] { app.Printer().Print(s, [&](output::TableWriter& t) { t.Note(s.ID); }); });
    };
    return c;
}

}  // namespace zelk::cmd
