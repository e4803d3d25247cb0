// `zelk projects patch`: the newest runtime patch applied to a project, or one pinned or
// unpinned (apply, pin and unpin kept together).
#include <chrono>

#include <fmt/format.h>

#include "api/answer_id.hpp"
#include "api/client.hpp"
#include "api/runtimes/runtime_patches.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/helpers/helpers.hpp"
#include "cmd/scopes/project_view.hpp"
#include "cmd/projects/projects.hpp"
#include "output/printer.hpp"
#include "util/gotext.hpp"
#include "util/text.hpp"

namespace zelk::cmd {

namespace {

// What apply, pin and unpin print under -o json and -o yaml.
struct patchActionResult {
    // Set by pin and unpin; apply leaves it empty, and OmitEmpty then drops the key.
    std::optional<api::RuntimePatchState> State{};
    // Set by apply always, by pin only when the server's answer carries a migration, and never by
    // unpin.
    std::optional<api::RuntimePatchMigration> Migration{};
    // Filled only by apply with --wait, from the deployment the wait returns.
    std::optional<api::Deployment> Deployment{};
};
ZELK_RECORD(patchActionResult, F("state", &patchActionResult::State, OmitEmpty),
            F("migration", &patchActionResult::Migration, OmitEmpty),
            F("deployment", &patchActionResult::Deployment, OmitEmpty))

struct ApplyOptions {
    bool Wait = false;
    // The same 15 minutes are given again as the flag's default in patchApplyCmd, so a change has
    // to be made in both places. Used only when Wait is set.
    Duration Timeout = std::chrono::minutes(15);
};

struct PinOptions {
    bool NoDeploy = false;
};

// Shared table view of the three actions: it prints whatever parts of the result are set, so each
// caller controls the output by what it fills in.
void patchActionDetail(output::TableWriter& t, const patchActionResult& r) {
    if (r.State) t.KV("Runtime patch", patchStateLabel(*r.State));
    // An unpin, or a pin that starts no redeploy, ends here with just the state row.
    if (!r.Migration) return;
    const api::RuntimePatchMigration& m = *r.Migration;
    t.KV("Migration", m.ID + " (" + m.Trigger + ", " + m.Status + ")");
    if (!m.PatchID.empty()) t.KV("Patch", m.PatchID);
    // The most definite information wins: a deployment that was waited for, then the id of one
    // that has started, then the queued build that comes before a deployment. With none of the
    // three, the migration row stands alone.
    if (r.Deployment)
        t.KV("Deployment", r.Deployment->ID + " " + r.Deployment->Status);
    else if (!m.DeploymentID.empty())
        t.Note("Deployment {} started. Follow it with `zelk status`.", m.DeploymentID);
    else if (!m.QueuedDeployID.empty())
        t.Note("The version is built again on the patch first (queued deploy {}); `zelk projects patches` "
               "follows the migration.",
               m.QueuedDeployID);
}

// Resolves the project, asks for the newest patch and optionally waits. Without --wait the result
// holds only the migration from the first answer, and the table points to the command that follows
// it.
void runPatchApply(std::stop_token ctx, App& app, const ApplyOptions& o, const std::vector<std::string>& args) {
    auto [c, p] = patchProject(ctx, app, args);
    api::PatchApplied a = api::ApplyRuntimePatch(*c, ctx, p.ID);
    if (!a.Message.empty()) app.Progress("{}", a.Message);
    patchActionResult out{.Migration = a.Migration};
    if (o.Wait) {
        // Blocks under the --timeout limit. The success line below is reached only if this
        // returns, so a wait that throws never reports the patch as running.
        out.Deployment = api::WaitRuntimePatchMigration(*c, ctx, p.ID, a.Migration,
                                                        app.waitOptions(o.Timeout, "Patch migration"));
        app.Progress("{} runs the newest runtime patch.", p.Name);
    }
    app.Printer().Print(out, [&](output::TableWriter& t) { patchActionDetail(t, out); });
}

// Turns the PATCH argument into a patch id by looking it up among the project's own patches, then
// pins that id. Progress messages name the tag, while the request carries the id.
void runPatchPin(std::stop_token ctx, App& app, const PinOptions& o, const std::vector<std::string>& args) {
    // PATCH is the last argument whether or not PROJECT is given. RangeArgs(1, 2) on the command
    // keeps args from being empty, which back() and end() - 1 rely on.
    const std::string& ref = args.back();
    // Everything before PATCH goes on as the optional project: `pin web T1` passes {"web"}, while
    // `pin T1` passes an empty list and leaves the project reference as it was.
    auto [c, p] = patchProject(ctx, app, std::vector<std::string>(args.begin(), args.end() - 1));
    api::ProjectRuntimePatches r = api::GetProjectRuntimePatches(*c, ctx, p.ID);
    // The pointer comes out of r and is used down to the progress messages, so r has to stay in
    // scope and unchanged until then.
    const api::RuntimePatch* patch = r.Find(ref);
    if (!patch) {
        // A reference that matches nothing stops before any pin request, and the error lists the
        // tags that would have matched.
        std::vector<std::string> tags;
        for (const auto& x : r.Patches) tags.push_back(x.Tag);
        throw usageErrorf("{} is not one of the patches {} can be pinned to: {}", util::quote(ref), p.Name,
                          joinOrDash(tags));
    }
    api::requireID(*patch, "runtime patch");  // pinned by its id
    // The last parameter is the positive form of the flag: true asks for a redeploy, so
    // --no-deploy sends false.
    api::PatchPinned pin = api::PinRuntimePatch(*c, ctx, p.ID, patch->ID, !o.NoDeploy);
    // The answer, not the flag, says whether the server redeploys.
    if (pin.Migration)
        app.Progress("Pinned {} to {}; redeploying the live version onto it.", p.Name, patch->Tag);
    else
        app.Progress("Pinned {} to {}; the next deploy uses it.", p.Name, patch->Tag);
    patchActionResult out{.State = pin.State, .Migration = pin.Migration};
    app.Printer().Print(out, [&](output::TableWriter& t) { patchActionDetail(t, out); });
}

// Only the state comes back from an unpin, so the table shows a single row and no migration.
void runPatchUnpin(std::stop_token ctx, App& app, const std::vector<std::string>& args) {
    auto [c, p] = patchProject(ctx, app, args);
    patchActionResult out{.State = api::UnpinRuntimePatch(*c, ctx, p.ID)};
    app.Progress("Unpinned {}: the next deploy uses the newest runtime patch.", p.Name);
    app.Printer().Print(out, [&](output::TableWriter& t) { patchActionDetail(t, out); });
}

std::unique_ptr<cli::Command> patchApplyCmd(App& app) {
    // The flags write through raw pointers into this object after the function has returned. The
    // Run lambda holds a share of it, which keeps it alive as long as the command can run; a local
    // variable would dangle.
    auto o = std::make_shared<ApplyOptions>();
    auto c = std::make_unique<cli::Command>();
    c->Use = "apply [PROJECT]";
    c->Short = "Redeploy the live version onto the newest runtime patch (a pin is removed)";
    c->Long =
        "Redeploy the live version onto the newest patch of its runtime version (a pin is removed).\n"
        "\n"
        "A version built into an image (dependencies, compiled runtimes) is built again on the patch\n"
        "first. Without --wait the command returns once the redeploy started.";
    c->Args = cli::MaximumNArgs(1);
    c->Flags().BoolVar(&o->Wait, "wait", "", false, "wait until the redeploy is live (or failed)");
    c->Flags().DurationVar(&o->Timeout, "timeout", "", std::chrono::minutes(15),
                           "how long to wait (a prebuilt version is built again first)");
    // Options are read when the command runs, not when it is built, so the handler sees the parsed
    // flag values.
    c->Run = [&app, o](cli::Command& cmd, const std::vector<std::string>& args) {
        runPatchApply(cmd.Context(), app, *o, args);
    };
    return c;
}

std::unique_ptr<cli::Command> patchPinCmd(App& app) {
    // Shared with the Run lambda for the same reason as in patchApplyCmd.
    auto o = std::make_shared<PinOptions>();
    auto c = std::make_unique<cli::Command>();
    c->Use = "pin [PROJECT] PATCH";
    c->Short = "Pin a project to one of the newest patches of its runtime version (id or tag)";
    c->Long =
        "Pin a project to one of the newest patches of its runtime version (id or tag).\n"
        "\n"
        "A pin redeploys the live version onto the pinned patch; with --no-deploy the next deploy\n"
        "uses it. A pin holds only until the deadline of a critical or zero-day patch: then the\n"
        "platform moves the project to the newest patch.";
    // One argument is the patch alone, two are project and patch; runPatchPin depends on there
    // being at least one.
    c->Args = cli::RangeArgs(1, 2);
    c->Flags().BoolVar(&o->NoDeploy, "no-deploy", "", false, "only pin; the next deploy uses the patch");
    c->Run = [&app, o](cli::Command& cmd, const std::vector<std::string>& args) {
        runPatchPin(cmd.Context(), app, *o, args);
    };
    return c;
}

std::unique_ptr<cli::Command> patchUnpinCmd(App& app) {
    auto c = std::make_unique<cli::Command>();
    c->Use = "unpin [PROJECT]";
    c->Short = "Remove a project's pin: its next deploy uses the newest runtime patch";
    c->Args = cli::MaximumNArgs(1);
    c->Run = [&app](cli::Command& cmd, const std::vector<std::string>& args) {
        runPatchUnpin(cmd.Context(), app, args);
    };
    return c;
}

}  // namespace

// The group sets no Run of its own; the work is in the three subcommands, which all keep a
// reference to app, so app must outlive the command tree.
std::unique_ptr<cli::Command> newProjectsPatchCmd(App& app) {
    auto patch = std::make_unique<cli::Command>();
    patch->Use = "patch";
    patch->Short = "Apply the newest runtime patch to a project, or pin / unpin one";
    patch->AddCommand(patchApplyCmd(app));
    patch->AddCommand(patchPinCmd(app));
    patch->AddCommand(patchUnpinCmd(app));
    return patch;
}

}  // namespace zelk::cmd
