// `zelk domains tls`: a domain's HTTPS certificate, none, from cert-manager or a custom one
// read from PEM files.
#include "api/client.hpp"
#include "api/domains/domains.hpp"
#include "api/projects/projects_types.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/domains/domains.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/scopes/project_scope.hpp"
#include "output/printer.hpp"
#include "platform/files.hpp"
#include "util/text.hpp"
#include "util/user_text.hpp"

namespace zelk::cmd {

namespace {

const char* kDomainsTLSExample =
    "  zelk domains tls shop.example.com --mode cert-manager\n"
    "  zelk domains tls shop.example.com --mode custom --cert fullchain.pem --key privkey.pem";

// Certificate files and keys are small; anything bigger is not one.
constexpr int64_t kPEMFileLimit = 1 << 20;

struct DomainsTLSOptions {
    std::string mode, cert, key;
};

void runDomainsTLS(std::stop_token ctx, App& app, const DomainsOptions& o, const DomainsTLSOptions& tls,
                   const std::string& ref) {
    if (tls.mode != "none" && tls.mode != "cert-manager" && tls.mode != "custom")
        throw usageError("--mode must be none, cert-manager or custom");
    std::string cert, key;
    if (tls.mode == "custom") {
        if (tls.cert.empty() || tls.key.empty()) throw usageError("--mode custom needs --cert and --key");
        // Sent as they are (but for the byte-order mark a Windows editor may put first, as in
        // every text file the user gives): the server parses the PEM blocks.
        cert = util::readUserTextFile(tls.cert, ctx, kPEMFileLimit);
        key = util::readUserTextFile(tls.key, ctx, kPEMFileLimit);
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

}  // namespace

std::unique_ptr<cli::Command> newDomainsTLSCmd(App& app, const std::shared_ptr<DomainsOptions>& o) {
    auto tlso = std::make_shared<DomainsTLSOptions>();
    auto tls = std::make_unique<cli::Command>();
    tls->Use = "tls DOMAIN";
    tls->Short = "Set the HTTPS certificate: none, cert-manager or custom";
    tls->Example = kDomainsTLSExample;
    tls->Args = cli::ExactArgs(1);
    tls->Flags().StringVar(&tlso->mode, "mode", "", "", "none, cert-manager or custom");
    // File names: bytes on Linux, not text.
    tls->Flags().StringVar(&tlso->cert, "cert", "", "", "PEM certificate chain (--mode custom)").form =
        cli::ValueForm::Bytes;
    tls->Flags().StringVar(&tlso->key, "key", "", "", "PEM private key (--mode custom)").form = cli::ValueForm::Bytes;
    tls->Flags().MarkRequired("mode");
    tls->Run = [&app, o, tlso](cli::Command& c, const std::vector<std::string>& args) {
        runDomainsTLS(c.Context(), app, *o, *tlso, args[0]);
    };
    return tls;
}

}  // namespace zelk::cmd
