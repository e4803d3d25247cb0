// `zelk previews redeploy`: a ready or failed preview deployed again, optionally followed until
// it is ready.
#include <fmt/format.h>

#include "api/client.hpp"
#include "api/git/previews.hpp"
#include "api/projects/projects_types.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/previews/previews.hpp"
#include "output/printer.hpp"
#include "util/gotext.hpp"

namespace zelk::cmd {

namespace {

struct PreviewsRedeployOptions {
    bool wait = false;
    Duration timeout = std::chrono::minutes(10);
};

void runPreviewsRedeploy(std::stop_token ctx, App& app, const PreviewsRedeployOptions& o, const std::string& ref) {
    auto [c, p] = app.Project(ctx);
    api::GitPreview found = api::FindPreview(*c, ctx, p.ID, ref);
    api::GitPreview answer = api::RedeployPreview(*c, ctx, p.ID, found.ID);
    const bool answered = !answer.ID.empty();
    // An answer without the preview: the one we asked about is reported and followed.
    api::GitPreview pv = answered ? answer : found;
    app.Progress("Redeploying preview #{} of {}", pv.Number, p.Name);
    std::exception_ptr waitErr;
    if (o.wait) {
        if (!answered) {
            // Its status from before the redeploy says nothing: the wait polls before judging.
            pv.Status.clear();
            pv.StatusMessage.clear();
        }
        try {
            api::WaitPreview(*c, ctx, p.ID, pv, app.waitOptions(o.timeout, fmt::format("Preview #{}", pv.Number)));
        } catch (const std::exception&) {
            waitErr = std::current_exception();  // the preview is shown first, then why it ended
        }
    }
    if (!waitErr) return printPreview(app, pv);
    try {
        printPreview(app, pv);
    } catch (const std::exception&) {
    }
    std::rethrow_exception(waitErr);
}

}  // namespace

std::unique_ptr<cli::Command> newPreviewsRedeployCmd(App& app) {
    auto ro = std::make_shared<PreviewsRedeployOptions>();
    auto redeploy = std::make_unique<cli::Command>();
    redeploy->Use = "redeploy PREVIEW";
    redeploy->Short = "Deploy a ready or failed preview again";
    redeploy->Args = cli::ExactArgs(1);
    redeploy->Run = [&app, ro](cli::Command& c, const std::vector<std::string>& args) {
        runPreviewsRedeploy(c.Context(), app, *ro, args[0]);
    };
    redeploy->Flags().BoolVar(&ro->wait, "wait", "", false,
                              "wait until the preview is ready (exit code 6 when it failed)");
    redeploy->Flags().DurationVar(&ro->timeout, "timeout", "", std::chrono::minutes(10), "how long --wait waits");
    return redeploy;
}

}  // namespace zelk::cmd
