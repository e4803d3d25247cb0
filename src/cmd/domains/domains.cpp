// `zelk domains`: custom domains of a project's own workload or of one of its environments,
// the DNS records they need, their verification and HTTPS certificate, and the certificate of
// the region's own authority for the owner's clients. Without a subcommand it lists them.
#include "cli/command.hpp"
#include "cmd/commands.hpp"
#include "cmd/domains/domains.hpp"

namespace zelk::cmd {

namespace {

const char* kDomainsLong =
    "Custom domains route a host name to the project's own workload or, with --env, to one of\n"
    "its environments. Each environment has domains of its own, verified and served in the\n"
    "region it runs in.";

const char* kDomainsExample =
    "  zelk domains add shop.example.com\n"
    "  zelk domains add staging.shop.example.com --env staging\n"
    "  zelk domains ls --env staging";

}  // namespace

std::unique_ptr<cli::Command> newDomainsCmd(App& app) {
    auto o = std::make_shared<DomainsOptions>();
    auto group = std::make_unique<cli::Command>();
    group->Use = "domains";
    group->Aliases = {"domain"};
    group->Short = "Manage custom domains of a project or of one of its environments";
    group->Long = kDomainsLong;
    group->Example = kDomainsExample;
    group->Args = cli::NoArgs();
    group->PersistentFlags().StringVar(&o->env, "env", "", "",
                                       "an environment of the project (zelk environments) instead of its own workload");

    auto ls = newDomainsLsCmd(app, o);
    group->Run = ls->Run;
    group->AddCommand(std::move(ls));
    group->AddCommand(newDomainsAddCmd(app, o));
    group->AddCommand(newDomainsVerifyCmd(app, o));
    group->AddCommand(newDomainsRmCmd(app, o));
    group->AddCommand(newDomainsTLSCmd(app, o));
    group->AddCommand(newDomainsCACmd(app, o));
    return group;
}

}  // namespace zelk::cmd
