// `zelk runtimes validate`: a manifest checked the way registration does.
#include <fmt/format.h>

#include "api/client.hpp"
#include "api/errors.hpp"
#include "api/runtimes/runtimes_catalog.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/helpers/helpers.hpp"
#include "cmd/runtimes/runtimes.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"

namespace zelk::cmd {

namespace {

// Sends a manifest and its files to the API for checking and reports the verdict without
// registering anything. The source is read first, then one call either returns a validation, which
// is printed as valid, or throws. A thrown error that carries manifest problems is listed for the
// user and then replaced by a 422 error, so the command prints the details and still fails.
struct ValidateOptions {
    std::string File;
    std::string Files;
};

void runValidate(std::stop_token ctx, App& app, const ValidateOptions& o) {
    RuntimeSourceFiles src = runtimeSource(app, "runtimes validate", o.File, o.Files);
    auto c = app.Client();
    // Label for the messages: a bare - would tell the reader little, so stdin input is called
    // manifest.
    std::string name = o.File == "-" ? "manifest" : o.File;
    api::RuntimeValidation v;
    try {
        v = api::ValidateRuntime(*c, ctx, src.Manifest, src.Files);
    } catch (const std::exception& e) {
        std::vector<api::ManifestProblem> problems = api::ManifestProblems(e);
        // Without manifest problems the failure is of another kind, and the bare throw passes the
        // original exception on unchanged.
        if (problems.empty()) throw;
        Json value = {{"valid", false}, {"problems", problems}};
        app.Printer().Print(value, [&](output::TableWriter& t) {
            t.Header("PATH", "PROBLEM");
            for (const auto& p : problems) t.Row(p.Path, p.Message);
            t.Note("{}: invalid", name);
        });
        // Thrown after printing, so the full list is already out when the command fails; the
        // message itself carries only the count.
        throw api::APIError(422, "POST", "/runtimes/validate",
                            fmt::format("{} is not a valid runtime manifest ({})", name,
                                        countLabel(static_cast<int64_t>(problems.size()), "problem")));
    }
    app.Printer().Print(v, [&](output::TableWriter& t) {
        // The manifest summary is optional in the answer and is dereferenced only when present.
        if (v.Manifest)
            t.Note("{}: valid ({}, {} mode, {} version(s))", name, v.Manifest->ID, v.Manifest->Run.Mode,
                   v.Manifest->Versions.size());
        else
            t.Note("{}: valid", name);
    });
}

}  // namespace

std::unique_ptr<cli::Command> runtimesValidateCmd(App& app) {
    auto o = std::make_shared<ValidateOptions>();
    auto c = std::make_unique<cli::Command>();
    c->Use = "validate -f runtime.yaml";
    c->Short = "Check a manifest the way registration does";
    c->Long =
        "Check a manifest the way registration does.\n"
        "\n"
        "Validates a manifest against the platform's schema and rules (POST /runtimes/validate)\n"
        "without registering it. Every problem is listed with its path; an invalid manifest exits\n"
        "with code 5.";
    c->Args = cli::NoArgs();
    c->Flags().StringVar(&o->File, "file", "f", "", "the manifest (- reads stdin)").form = cli::ValueForm::Bytes;
    c->Flags().StringVar(&o->Files, "files", "", "", "directory whose files count as uploaded with the runtime")
        .form = cli::ValueForm::Bytes;
    c->Run = [&app, o](cli::Command& cmd, const std::vector<std::string>&) { runValidate(cmd.Context(), app, *o); };
    return c;
}

}  // namespace zelk::cmd
