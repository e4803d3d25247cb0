// `zelk domains add`: add a custom domain and print the DNS records its owner creates.
#include "api/client.hpp"
#include "api/domains/domains.hpp"
#include "api/projects/projects_types.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/domains/domains.hpp"
#include "cmd/helpers/helpers.hpp"
#include "cmd/scopes/project_scope.hpp"
#include "output/printer.hpp"

namespace zelk::cmd {

namespace {

// The domain and the records its owner creates: the verification record first, then the
// targets (an empty name stands for the host name itself).
void domainRecords(output::TableWriter& t, const api::Domain& d) {
    t.KV("Domain", d.Host);
    t.KV("Status", d.Status);
    t.Header("TYPE", "NAME", "VALUE");
    t.Row(d.Verification.Type, d.Verification.Name, d.Verification.Value);
    for (const auto& r : d.DNSTargets) t.Row(r.Type, r.Name.empty() ? d.Host : r.Name, r.Value);
    t.Note("");
    t.Note("Create these DNS records, then run {}.", shellJoinQuoted({"zelk", "domains", "verify", outside(d.Host)}));
}

void runDomainsAdd(std::stop_token ctx, App& app, const DomainsOptions& o, const std::string& host) {
    auto s = projectScope(ctx, app, o.env);
    api::Domain d = api::AddEnvironmentDomain(*s.client, ctx, s.project.ID, s.env, host);
    app.Printer().Print(d, [&](output::TableWriter& t) { domainRecords(t, d); });
}

}  // namespace

std::unique_ptr<cli::Command> newDomainsAddCmd(App& app, const std::shared_ptr<DomainsOptions>& o) {
    auto add = std::make_unique<cli::Command>();
    add->Use = "add DOMAIN";
    add->Short = "Add a custom domain and print the DNS records to create";
    add->Args = cli::ExactArgs(1);
    add->Run = [&app, o](cli::Command& c, const std::vector<std::string>& args) {
        runDomainsAdd(c.Context(), app, *o, args[0]);
    };
    return add;
}

}  // namespace zelk::cmd
