// `zelk bindings rotate`: new credentials for a binding, rolled onto the attached projects.
#include <fmt/format.h>

#include "api/bindings/bindings.hpp"
#include "api/client.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/bindings/bindings.hpp"
#include "cmd/helpers/helpers.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"
#include "util/visible.hpp"

namespace zelk::cmd {

namespace {

// Requests new credentials for one binding and, with --wait, follows the rotation to its end
// before printing. The flag parser fills a shared options object, which the run closure passes on
// by reference. The binding is looked up before the confirmation, because the question names it
// and counts its attached projects, and the rotation is requested only after that.
struct BindingsRotateOptions {
    bool yes = false;
    bool wait = false;
    Duration timeout = std::chrono::minutes(10);
};

void runBindingsRotate(std::stop_token ctx, App& app, const BindingsRotateOptions& o, const std::string& ref) {
    auto client = app.Client();
    // A live binding wins over a deleted namesake: rotating must never hit the deleted one.
    api::Binding b = api::FindBinding(*client, ctx, ref);
    std::string question = "Rotate the credentials of " + util::visible(b.Name);
    if (!b.Attachments.empty())
        question += " and restart " + countLabel(static_cast<int64_t>(b.Attachments.size()), "attached project");
    app.confirm(question, o.yes);
    // Uses the ID of the binding found above rather than the reference, so the rotation hits the
    // same binding the question named.
    api::Binding rotated = api::RotateBinding(*client, ctx, b.ID);
    app.Progress("Rotating the credentials of {}.", util::visible(rotated.Name));
    if (o.wait) {
        // Replaces the first answer with the waited one, so the final print shows the binding as
        // it is after the wait; without --wait it shows the state returned by the request. A wait
        // that throws skips the print.
        rotated = api::WaitBinding(*client, ctx, rotated,
                                   app.waitOptions(o.timeout, "binding " + util::visible(rotated.Name)));
        app.Progress("New credentials of {} are in place.", util::visible(rotated.Name));
    }
    app.Printer().Print(rotated, [&](output::TableWriter& t) { bindingDetail(t, rotated); });
}

}  // namespace

std::unique_ptr<cli::Command> newBindingsRotateCmd(App& app) {
    auto c = std::make_unique<cli::Command>();
    auto o = std::make_shared<BindingsRotateOptions>();
    c->Use = "rotate BINDING";
    c->Short = "Issue new credentials; every attached project rolls onto them";
    c->Args = cli::ExactArgs(1);
    auto& f = c->Flags();
    f.BoolVar(&o->yes, "yes", "y", false, "do not ask for confirmation");
    f.BoolVar(&o->wait, "wait", "", false, "wait until the rotation is done");
    // Repeats the default of the struct, so the two have to be changed together. The value matters
    // only when --wait is given.
    f.DurationVar(&o->timeout, "timeout", "", std::chrono::minutes(10), "how long --wait waits");
    c->Run = [&app, o](cli::Command& cmd, const std::vector<std::string>& args) {
        runBindingsRotate(cmd.Context(), app, *o, args[0]);
    };
    return c;
}

}  // namespace zelk::cmd
