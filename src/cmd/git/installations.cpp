// `zelk git installations`: the GitHub App installations linked to the organization.
#include "api/client.hpp"
#include "api/git/git.hpp"
#include "api/projects/projects_types.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/git/git.hpp"
#include "output/printer.hpp"

namespace zelk::cmd {

namespace {

// Lists the GitHub App installations a project's provider is linked to. The project's git info
// supplies the providers, one of them is picked by the flag or by the word "github", and its id is
// used to fetch the installations. The same list goes to the printer for both the machine form and
// the table.
void runGitInstallations(std::stop_token ctx, App& app, const std::string& providerRef) {
    auto [c, p] = app.Project(ctx);
    auto info = api::GetGit(*c, ctx, p.ID);
    // A reference, so info has to live until the provider's id has been used.
    const auto& provider = api::PickGitProvider(info.Providers, providerRef.empty() ? "github" : providerRef);
    auto installs = api::GitInstallations(*c, ctx, p.ID, provider.ID);
    app.Printer().Print(installs, [&](output::TableWriter& t) {
        t.Header("ACCOUNT", "TYPE", "INSTALLATION");
        for (const auto& i : installs) t.Row(i.AccountLogin, output::Dash(i.AccountType), i.InstallationID.String());
        // An empty list still prints the header, then a hint that leads to the first installation.
        if (installs.empty())
            t.Note("No installation yet: `zelk git connect --provider github --repo OWNER/NAME` opens the "
                   "installation page.");
    });
}

}  // namespace

std::unique_ptr<cli::Command> newGitInstallationsCmd(App& app) {
    // Shared by the flag and the closure, both of which outlive this function.
    auto provider = std::make_shared<std::string>();
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = "installations";
    cmd->Short = "List the GitHub App installations linked to your organization";
    cmd->Args = cli::NoArgs();
    cmd->Run = [&app, provider](cli::Command& c, const std::vector<std::string>&) {
        runGitInstallations(c.Context(), app, *provider);
    };
    cmd->Flags().StringVar(provider.get(), "provider", "", "",
                           "GitHub provider: its id or name (default: the only GitHub provider)");
    return cmd;
}

}  // namespace zelk::cmd
