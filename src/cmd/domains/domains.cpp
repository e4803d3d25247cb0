// `zelk domains`: custom domains of a project's own workload or of one of its environments,
// the DNS records they need, their verification and HTTPS certificate, and the certificate of
// the region's own authority for the owner's clients.
#include "api/client.hpp"
#include "api/domains/domains.hpp"
#include "api/errors.hpp"
#include "api/projects/projects_types.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/commands.hpp"
#include "cmd/project_scope.hpp"
#include "cmd/errors.hpp"
#include "cmd/helpers.hpp"
#include "output/printer.hpp"
#include "platform/files.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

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

const char* kDomainsTLSExample =
    "  zelk domains tls shop.example.com --mode cert-manager\n"
    "  zelk domains tls shop.example.com --mode custom --cert fullchain.pem --key privkey.pem";

const char* kDomainsCALong =
    "Serves when the project's region issues custom-domain certificates from its own certificate\n"
    "authority (TLS mode cert-manager, issuer zelk-ca): prints that authority's certificate, or\n"
    "writes it to a file (-f). With --env it is the authority of the region the environment runs in.";

// Certificate files and keys are small; anything bigger is not one.
constexpr int64_t kPEMFileLimit = 1 << 20;

struct DomainsOptions {
    std::string env;
};

struct DomainsRmOptions {
    bool yes = false;
};

struct DomainsTLSOptions {
    std::string mode, cert, key;
};

struct DomainsCAOptions {
    std::string file;
};

void domainSummary(output::TableWriter& t, const api::Domain& d) {
    t.KV("Domain", d.Host);
    t.KV("Status", d.Status);
    if (!d.StatusMessage.empty()) t.KV("Message", d.StatusMessage);
    t.KV("URL", d.URL);
}

// The domain and the records its owner creates: the verification record first, then the
// targets (an empty name stands for the host name itself).
void domainRecords(output::TableWriter& t, const api::Domain& d) {
    t.KV("Domain", d.Host);
    t.KV("Status", d.Status);
    t.Header("TYPE", "NAME", "VALUE");
    t.Row(d.Verification.Type, d.Verification.Name, d.Verification.Value);
    for (const auto& r : d.DNSTargets) t.Row(r.Type, r.Name.empty() ? d.Host : r.Name, r.Value);
    t.Note("");
    t.Note("Create these DNS records, then run `zelk domains verify {}`.", d.Host);
}

void runDomainsLs(std::stop_token ctx, App& app, const DomainsOptions& o) {
    auto s = projectScope(ctx, app, o.env);
    api::DomainList list = api::ListEnvironmentDomains(*s.client, ctx, s.project.ID, s.env);
    Json doc = Json::object();
    doc["domains"] = Json(list.Domains);
    doc["meta"] = list.Meta;
    if (!s.env.empty()) doc["environment"] = s.env;
    app.Printer().Print(doc, [&](output::TableWriter& t) {
        t.Header("DOMAIN", "STATUS", "HTTPS", "URL");
        for (const auto& d : list.Domains) t.Row(d.Host, d.Status, d.HTTPSCertificate, d.URL);
        const auto& m = list.Meta;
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

void runDomainsAdd(std::stop_token ctx, App& app, const DomainsOptions& o, const std::string& host) {
    auto s = projectScope(ctx, app, o.env);
    api::Domain d = api::AddEnvironmentDomain(*s.client, ctx, s.project.ID, s.env, host);
    app.Printer().Print(d, [&](output::TableWriter& t) { domainRecords(t, d); });
}

void runDomainsVerify(std::stop_token ctx, App& app, const DomainsOptions& o, const std::string& ref) {
    auto s = projectScope(ctx, app, o.env);
    api::Domain d = api::FindEnvironmentDomain(*s.client, ctx, s.project.ID, s.env, ref);
    try {
        d = api::VerifyEnvironmentDomain(*s.client, ctx, s.project.ID, s.env, d.ID);
    } catch (const api::DomainVerifyError& e) {
        // The domain's current state goes out first; the refusal then ends the command.
        api::Domain again = e.Domain ? e.Domain->get<api::Domain>() : api::Domain{};
        app.Printer().Print(again, [&](output::TableWriter& t) { domainSummary(t, again); });
        throw;
    }
    app.Printer().Print(d, [&](output::TableWriter& t) { domainSummary(t, d); });
}

void runDomainsRm(std::stop_token ctx, App& app, const DomainsOptions& o, const DomainsRmOptions& rm,
                  const std::string& ref) {
    auto s = projectScope(ctx, app, o.env);
    api::Domain d = api::FindEnvironmentDomain(*s.client, ctx, s.project.ID, s.env, ref);
    app.confirm("Remove " + d.Host + " from " + s.label(), rm.yes);
    api::DeleteDomain(*s.client, ctx, s.project.ID, d.ID);
    app.Progress("Removed {}.", d.Host);
}

void runDomainsTLS(std::stop_token ctx, App& app, const DomainsOptions& o, const DomainsTLSOptions& tls,
                   const std::string& ref) {
    if (tls.mode != "none" && tls.mode != "cert-manager" && tls.mode != "custom")
        throw usageError("--mode must be none, cert-manager or custom");
    std::string cert, key;
    if (tls.mode == "custom") {
        if (tls.cert.empty() || tls.key.empty()) throw usageError("--mode custom needs --cert and --key");
        // Sent as they are: the server parses the PEM blocks.
        cert = platform::readNamedFile(tls.cert, kPEMFileLimit);
        key = platform::readNamedFile(tls.key, kPEMFileLimit);
    }
    auto s = projectScope(ctx, app, o.env);
    api::Domain d = api::FindEnvironmentDomain(*s.client, ctx, s.project.ID, s.env, ref);
    d = api::SetDomainTLS(*s.client, ctx, s.project.ID, d.ID, tls.mode, cert, key);
    app.Printer().Print(d, [&](output::TableWriter& t) {
        t.KV("Domain", d.Host);
        t.KV("HTTPS", d.HTTPSCertificate);
        if (!d.TLSNote.empty()) t.KV("Note", d.TLSNote);
        t.KV("URL", d.URL);
    });
}

void runDomainsCA(std::stop_token ctx, App& app, const DomainsOptions& o, const DomainsCAOptions& ca) {
    const bool toStdout = ca.file.empty() || ca.file == "-";
    if (app.Printer().Machine() && toStdout)
        throw usageError("ca prints the certificate itself: leave out -o, or write it with -f FILE");
    auto s = projectScope(ctx, app, o.env);
    std::string pem = api::EnvironmentDomainsCACertificate(*s.client, ctx, s.project.ID, s.env);
    if (util::trimSpace(pem).empty()) pem.clear();
    writeOut(app, ca.file, pem);
}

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
    group->Run = [&app, o](cli::Command& c, const std::vector<std::string>&) { runDomainsLs(c.Context(), app, *o); };

    auto ls = std::make_unique<cli::Command>();
    ls->Use = "ls";
    ls->Aliases = {"list"};
    ls->Short = "List custom domains and the DNS records they need";
    ls->Args = cli::NoArgs();
    ls->Run = [&app, o](cli::Command& c, const std::vector<std::string>&) { runDomainsLs(c.Context(), app, *o); };
    group->AddCommand(std::move(ls));

    auto add = std::make_unique<cli::Command>();
    add->Use = "add DOMAIN";
    add->Short = "Add a custom domain and print the DNS records to create";
    add->Args = cli::ExactArgs(1);
    add->Run = [&app, o](cli::Command& c, const std::vector<std::string>& args) {
        runDomainsAdd(c.Context(), app, *o, args[0]);
    };
    group->AddCommand(std::move(add));

    auto verify = std::make_unique<cli::Command>();
    verify->Use = "verify DOMAIN";
    verify->Short = "Check the DNS records and activate the domain";
    verify->Args = cli::ExactArgs(1);
    verify->Run = [&app, o](cli::Command& c, const std::vector<std::string>& args) {
        runDomainsVerify(c.Context(), app, *o, args[0]);
    };
    group->AddCommand(std::move(verify));

    auto rmo = std::make_shared<DomainsRmOptions>();
    auto rm = std::make_unique<cli::Command>();
    rm->Use = "rm DOMAIN";
    rm->Aliases = {"remove", "delete"};
    rm->Short = "Remove a custom domain";
    rm->Args = cli::ExactArgs(1);
    rm->Flags().BoolVar(&rmo->yes, "yes", "y", false, "do not ask for confirmation");
    rm->Run = [&app, o, rmo](cli::Command& c, const std::vector<std::string>& args) {
        runDomainsRm(c.Context(), app, *o, *rmo, args[0]);
    };
    group->AddCommand(std::move(rm));

    auto tlso = std::make_shared<DomainsTLSOptions>();
    auto tls = std::make_unique<cli::Command>();
    tls->Use = "tls DOMAIN";
    tls->Short = "Set the HTTPS certificate: none, cert-manager or custom";
    tls->Example = kDomainsTLSExample;
    tls->Args = cli::ExactArgs(1);
    tls->Flags().StringVar(&tlso->mode, "mode", "", "", "none, cert-manager or custom");
    tls->Flags().StringVar(&tlso->cert, "cert", "", "", "PEM certificate chain (--mode custom)");
    tls->Flags().StringVar(&tlso->key, "key", "", "", "PEM private key (--mode custom)");
    tls->Flags().MarkRequired("mode");
    tls->Run = [&app, o, tlso](cli::Command& c, const std::vector<std::string>& args) {
        runDomainsTLS(c.Context(), app, *o, *tlso, args[0]);
    };
    group->AddCommand(std::move(tls));

    auto cao = std::make_shared<DomainsCAOptions>();
    auto ca = std::make_unique<cli::Command>();
    ca->Use = "ca";
    ca->Short = "The region CA of the project's custom-domain certificates (PEM), for your clients";
    ca->Long = kDomainsCALong;
    ca->Example = "  zelk domains ca -f region-ca.crt";
    ca->Args = cli::NoArgs();
    ca->Flags().StringVar(&cao->file, "file", "f", "", "file to write (default: stdout)");
    ca->Run = [&app, o, cao](cli::Command& c, const std::vector<std::string>&) {
        runDomainsCA(c.Context(), app, *o, *cao);
    };
    group->AddCommand(std::move(ca));
    return group;
}

}  // namespace zelk::cmd
