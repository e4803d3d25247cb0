// The list and detail views of workflows that several workflows commands print.
#include "api/projects/projects_types.hpp"
#include "cmd/app/app.hpp"
#include "cmd/helpers/helpers.hpp"
#include "cmd/workflows/workflows.hpp"
#include "output/printer.hpp"
#include "util/words.hpp"

namespace zelk::cmd {

namespace {


}  // namespace

// Renders workflows as a list or as the details of one. Both forms hand the printer a value for
// machine output and a callback that draws the text form, so the choice between them stays in the
// printer. The list's notes are written inside the callback and therefore belong to the table form
// alone. Cell texts come from the shared formatters, which keeps triggers, counts and ages worded
// alike in both views.
void printWorkflowList(App& app, const api::Project& project, const std::vector<api::Workflow>& workflows,
                       const api::WorkflowApp& wfApp, const std::string& note) {
    Json doc = Json::object();
    doc["app"] = wfApp;
    doc["workflows"] = Json::array();
    for (const auto& wf : workflows) doc["workflows"].push_back(Json(wf));
    app.Printer().Print(doc, [&](output::TableWriter& w) {
        w.Header("NAME", "STATE", "TRIGGERS", "RUNS", "LAST RUN", "SOURCE");
        for (const auto& wf : workflows)
            w.Row(wf.Name, wf.State(), output::Truncate(wfTriggers(wf.Triggers), 60), wfCounts(wf.RunCounts),
                  wfAge(wf.LastRunAt), output::Dash(wf.Source));
        if (!note.empty()) w.Note(note);
        if (workflows.empty())
            w.Note("{} has no workflows. Deploy it with the workflow trigger, or run `zelk workflows sync`.",
                   project.Name);
        // Needs both the error status and a text; an error without a message adds no note.
        if (wfApp.SyncStatus == "error" && !wfApp.SyncError.empty())
            w.Note("The last sync failed: {}", wfApp.SyncError);
    });
}

// Source and timeout show a dash when empty, while description, concurrency, idempotency, cancel
// rules and sync time are left out.
void workflowDetail(output::TableWriter& w, const api::Workflow& wf) {
    w.KV("Workflow", wf.Name);
    w.KV("State", wf.State());
    if (!wf.Description.empty()) w.KV("Description", wf.Description);
    w.KV("Source", output::Dash(wf.Source));
    if (wf.Triggers.empty()) w.KV("Triggers", "none (API and step.invoke only)");
    // Only the first line carries the label: two triggers give one line keyed "Triggers" and a
    // second with an empty key. The cancel rules below follow the same pattern.
    for (size_t i = 0; i < wf.Triggers.size(); i++) w.KV(i ? "" : "Triggers", wf.Triggers[i].String());
    w.KV("Retries", fmt::format("{} per step", wf.Retries));
    w.KV("Timeout", output::Dash(wf.Timeout));
    if (!wf.Concurrency.empty()) {
        std::vector<std::string> limits;
        for (const auto& c : wf.Concurrency)
            limits.push_back(c.Key.empty() ? std::to_string(c.Limit) : fmt::format("{} per {}", c.Limit, c.Key));
        w.KV("Concurrency", util::join(limits, ", "));
    }
    if (!wf.Idempotency.empty()) w.KV("Idempotency", wf.Idempotency);
    for (size_t i = 0; i < wf.CancelOn.size(); i++) {
        const auto& c = wf.CancelOn[i];
        w.KV(i ? "" : "Cancel on", c.Event + (c.Expression.empty() ? "" : " if " + c.Expression));
    }
    w.KV("Runs", wfCounts(wf.RunCounts));
    w.KV("Last run", wfAge(wf.LastRunAt));
    if (!wf.SyncedAt.empty()) {
        const std::string age = wfAge(wf.SyncedAt);
        // `wfAge` can answer "-", and adding the suffix to that would read "- ago".
        w.KV("Synced", age == "-" ? age : age + " ago");
    }
}

void printWorkflow(App& app, const api::Workflow& wf) {
    app.Printer().Print(wf, [&](output::TableWriter& w) { workflowDetail(w, wf); });
}

}  // namespace zelk::cmd
