// `zelk domains ls`: the custom domains, their status, certificate and URL, with a note on what
// the project still needs for them.
#include "api/client.hpp"
#include "api/domains/domains.hpp"
#include "api/projects/projects_types.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/domains/domains.hpp"
#include "cmd/project_scope.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"

namespace zelk::cmd {

namespace {

// Fetches the domains of the chosen scope once and gives the printer two views of them: a JSON
// document and a callback that draws the table. The callback adds at most one note, picked from
// the list's metadata. The command's run function holds no pointer to the command itself, which
// lets the group copy it as its own default action.
void runDomainsLs(std::stop_token ctx, App& app, const DomainsOptions& o) {
    auto s = projectScope(ctx, app, o.env);
    api::DomainList list = api::ListEnvironmentDomains(*s.client, ctx, s.project.ID, s.env);
    Json doc = Json::object();
    doc["domains"] = Json(list.Domains);
    doc["meta"] = list.Meta;
    // The key is left out for the project's own workload, so its presence tells a script that the
    // list belongs to an environment.
    if (!s.env.empty()) doc["environment"] = s.env;
    app.Printer().Print(doc, [&](output::TableWriter& t) {
        t.Header("DOMAIN", "STATUS", "HTTPS", "URL");
        for (const auto& d : list.Domains) t.Row(d.Host, d.Status, d.HTTPSCertificate, d.URL);
        const auto& m = list.Meta;
        // Eligibility is tested first: while the project does not qualify, cert-manager remarks
        // are withheld, even if there is no reason to print.
        if (!m.Eligible) {
            if (!m.Reason.empty()) t.Note("Custom domains need: {}", m.Reason);
        } else if (m.CertManager) {
            if (!m.CertManager->Available && !m.CertManager->Reason.empty())
                t.Note("TLS mode cert-manager: {}", m.CertManager->Reason);
            else if (m.CertManager->Kind == "ca")
                t.Note("Certificates come from the region CA: zelk domains ca saves it for your clients.");
        }
    });
}

}  // namespace

std::unique_ptr<cli::Command> newDomainsLsCmd(App& app, const std::shared_ptr<DomainsOptions>& o) {
    auto ls = std::make_unique<cli::Command>();
    ls->Use = "ls";
    ls->Aliases = {"list"};
    ls->Short = "List custom domains and the DNS records they need";
    ls->Args = cli::NoArgs();
    ls->Run = [&app, o](cli::Command& c, const std::vector<std::string>&) { runDomainsLs(c.Context(), app, *o); };
    return ls;
}

}  // namespace zelk::cmd
