// `zelk domains ca`: the certificate of the region's own authority that issues the project's
// custom-domain certificates, printed or written to a file.
#include "api/client.hpp"
#include "api/domains/domains.hpp"
#include "api/projects/projects_types.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/domains/domains.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/helpers/helpers.hpp"
#include "cmd/scopes/project_scope.hpp"
#include "output/printer.hpp"
#include "util/text.hpp"

namespace zelk::cmd {

namespace {

// Asks the API for the certificate as PEM text and passes it to writeOut with the -f value. The
// builder at the end binds -f to a shared options object, which the run function reads together
// with the group's environment.
const char* kDomainsCALong =
    "Serves when the project's region issues custom-domain certificates from its own certificate\n"
    "authority (TLS mode cert-manager, issuer zelk-ca): prints that authority's certificate, or\n"
    "writes it to a file (-f). With --env it is the authority of the region the environment runs in.";

struct DomainsCAOptions {
    std::string file;
};

void runDomainsCA(std::stop_token ctx, App& app, const DomainsOptions& o, const DomainsCAOptions& ca) {
    const bool toStdout = ca.file.empty() || ca.file == "-";
    // An empty name and "-" both mean stdout, where raw PEM cannot double as a machine format. The
    // test comes first so that a wrong flag combination ends the command before the certificate is
    // requested.
    if (app.Printer().Machine() && toStdout)
        throw usageError("ca prints the certificate itself: leave out -o, or write it with -f FILE");
    auto s = projectScope(ctx, app, o.env);
    std::string pem = api::EnvironmentDomainsCACertificate(*s.client, ctx, s.project.ID, s.env);
    // The trimmed copy serves only this test: a blank answer becomes an empty string, any other
    // goes out with its own whitespace.
    if (util::trimSpace(pem).empty()) pem.clear();
    writeOut(ctx, app, ca.file, pem);
}

}  // namespace

std::unique_ptr<cli::Command> newDomainsCACmd(App& app, const std::shared_ptr<DomainsOptions>& o) {
    // The flag writes through a pointer into this object after the function has returned, so the
    // lambda keeps it alive by sharing ownership.
    auto cao = std::make_shared<DomainsCAOptions>();
    auto ca = std::make_unique<cli::Command>();
    ca->Use = "ca";
    ca->Short = "The region CA of the project's custom-domain certificates (PEM), for your clients";
    ca->Long = kDomainsCALong;
    ca->Example = "  zelk domains ca -f region-ca.crt";
    ca->Args = cli::NoArgs();
    ca->Flags().StringVar(&cao->file, "file", "f", "", "file to write (default: stdout)").form = cli::ValueForm::Bytes;
    ca->Run = [&app, o, cao](cli::Command& c, const std::vector<std::string>&) {
        runDomainsCA(c.Context(), app, *o, *cao);
    };
    return ca;
}

}  // namespace zelk::cmd
