// zelk previews (also zelk git previews): the preview environments of pull and merge
// requests listed, shown, deployed again (optionally followed until ready) and deleted.
#include <algorithm>

#include <fmt/format.h>

#include "api/client.hpp"
#include "api/git/previews.hpp"
#include "api/projects/projects_types.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/commands.hpp"
#include "cmd/errors.hpp"
#include "cmd/helpers.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"

namespace zelk::cmd {

namespace {

void previewTable(output::TableWriter& t, const std::vector<api::GitPreview>& previews) {
    t.Header("PR", "BRANCH", "STATUS", "COMMIT", "AUTHOR", "DEPLOYED", "URL");
    for (const auto& p : previews)
        t.Row(fmt::format("#{}{}", p.Number, p.IsFork ? " (fork)" : ""), output::Dash(p.Branch), p.Status,
              output::Dash(p.ShortSHA), output::Dash(p.Author), gitAge(p.LastDeployedAt), output::Dash(p.URL));
    for (const auto& p : previews)
        if (!p.StatusMessage.empty() && p.Status != "ready")
            t.Note("#{} {}: {}", p.Number, p.Status, p.StatusMessage);
}

void previewDetail(output::TableWriter& t, const api::GitPreview& p) {
    t.KV("Request", fmt::format("#{} {}", p.Number, p.Title));
    t.KV("Branch", output::Dash(p.Branch) + " → " + output::Dash(p.BaseBranch));
    t.KV("Commit", output::Dash(p.ShortSHA));
    t.KV("Status", p.Status);
    if (!p.StatusMessage.empty()) t.KV("Message", p.StatusMessage);
    t.KV("Service", output::Dash(p.ServiceName));
    t.KV("URL", output::Dash(p.URL));
    if (!p.PRURL.empty()) t.KV("Request URL", p.PRURL);
    if (!p.ExpiresAt.empty() && p.Status != "deleted") t.KV("Expires", p.ExpiresAt);
}

void printPreview(App& app, const api::GitPreview& p) {
    app.Printer().Print(p, [&](output::TableWriter& t) { previewDetail(t, p); });
}

struct PreviewsListOptions {
    bool all = false;
};

void runPreviewsList(std::stop_token ctx, App& app, const PreviewsListOptions& o) {
    auto [c, p] = app.Project(ctx);
    auto previews = api::ListPreviews(*c, ctx, p.ID, o.all);
    std::stable_sort(previews.begin(), previews.end(),
                     [](const api::GitPreview& a, const api::GitPreview& b) { return a.Number > b.Number; });
    app.Printer().Print(previews, [&](output::TableWriter& t) {
        previewTable(t, previews);
        if (previews.empty()) t.Note("No previews. Previews need a connected repository and zelk git set --previews.");
    });
}

void runPreviewsGet(std::stop_token ctx, App& app, const std::string& ref) {
    auto [c, p] = app.Project(ctx);
    printPreview(app, api::FindPreview(*c, ctx, p.ID, ref));
}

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

struct PreviewsRemoveOptions {
    bool yes = false;
};

void runPreviewsRemove(std::stop_token ctx, App& app, const PreviewsRemoveOptions& o, const std::string& ref) {
    auto [c, p] = app.Project(ctx);
    api::GitPreview found = api::FindPreview(*c, ctx, p.ID, ref);
    if (found.Status == "deleted") {
        app.Progress("Preview #{} is already deleted.", found.Number);
        return printPreview(app, found);
    }
    app.confirm(fmt::format("Delete preview #{} ({}) of {}", found.Number, output::Dash(found.URL), p.Name), o.yes);
    api::GitPreview gone = api::DeletePreview(*c, ctx, p.ID, found.ID);
    if (gone.ID.empty()) gone = found;  // an answer without the preview: report the one deleted
    app.Progress("Deleted preview #{}.", gone.Number);
    printPreview(app, gone);
}

const char* kPreviewsLong =
    "When previews are on (zelk git set --previews), every open pull or merge request of the\n"
    "connected repository gets a preview environment with its own URL.\n"
    "\n"
    "PREVIEW is the request number (12, #12 or pr-12), the preview's id or its branch.";

}  // namespace

std::unique_ptr<cli::Command> newPreviewsCmd(App& app) {
    auto group = std::make_unique<cli::Command>();
    group->Use = "previews";
    group->Aliases = {"preview"};
    group->Short = "Preview environments of pull and merge requests";
    group->Long = kPreviewsLong;
    group->Args = cli::NoArgs();
    group->Run = [&app](cli::Command& c, const std::vector<std::string>&) {
        runPreviewsList(c.Context(), app, PreviewsListOptions{});
    };

    auto lo = std::make_shared<PreviewsListOptions>();
    auto ls = std::make_unique<cli::Command>();
    ls->Use = "ls";
    ls->Aliases = {"list"};
    ls->Short = "List the project's previews";
    ls->Args = cli::NoArgs();
    ls->Run = [&app, lo](cli::Command& c, const std::vector<std::string>&) { runPreviewsList(c.Context(), app, *lo); };
    ls->Flags().BoolVar(&lo->all, "all", "", false, "deleted previews too");
    group->AddCommand(std::move(ls));

    auto get = std::make_unique<cli::Command>();
    get->Use = "get PREVIEW";
    get->Short = "Show a preview";
    get->Args = cli::ExactArgs(1);
    get->Run = [&app](cli::Command& c, const std::vector<std::string>& args) {
        runPreviewsGet(c.Context(), app, args[0]);
    };
    group->AddCommand(std::move(get));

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
    group->AddCommand(std::move(redeploy));

    auto mo = std::make_shared<PreviewsRemoveOptions>();
    auto rm = std::make_unique<cli::Command>();
    rm->Use = "rm PREVIEW";
    rm->Aliases = {"remove", "delete"};
    rm->Short = "Delete a preview now (a new commit of the request creates it again)";
    rm->Args = cli::ExactArgs(1);
    rm->Run = [&app, mo](cli::Command& c, const std::vector<std::string>& args) {
        runPreviewsRemove(c.Context(), app, *mo, args[0]);
    };
    rm->Flags().BoolVar(&mo->yes, "yes", "y", false, "do not ask for confirmation");
    group->AddCommand(std::move(rm));
    return group;
}

}  // namespace zelk::cmd
