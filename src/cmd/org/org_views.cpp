// Views of organisation transfers: the status text, the key/value view of one transfer, the
// export estimate, the import plan with its notes, and the import report.
#include <algorithm>
#include <map>

#include "cmd/helpers/helpers.hpp"
#include "cmd/org/org.hpp"
#include "output/cells.hpp"
#include "output/printer.hpp"
#include "util/json_text.hpp"
#include "util/numtext.hpp"
#include "util/text.hpp"
#include "util/words.hpp"
#include "util/decimal_text.hpp"

namespace zelk::cmd {

namespace {

// Turns transfers, export estimates, import plans and reports into text for the terminal.
// Functions that take a TableWriter add rows and notes to the caller's table, the others return
// strings, and none of them contacts the server. The table of a plan carries only issue counts per
// row and leaves the messages to the notes that follow it. The lines of a report are built apart
// from its table, so that other commands can add them to their own view. Fields that are empty are
// either left out or passed through Dash.
std::string upper(std::string s) {
    for (char& ch : s)
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    return s;
}

// "s3://bucket/key (endpoint)" or "binding NAME (KEY)".
std::string placeText(const std::string& type, const std::string& bucket, const std::string& key,
                      const std::string& endpoint, const std::string& bindingName) {
    // The endpoint is part of the text because the same bucket and key can exist on different
    // S3-compatible servers.
    if (type == "s3") return "s3://" + bucket + "/" + key + " (" + endpoint + ")";
    if (type == "binding") return "binding " + output::Dash(bindingName) + " (" + output::Dash(key) + ")";
    // Any other type is shown by its bare name, without bucket, key or endpoint.
    return type;
}

std::string manualStepLine(const api::OrgManualStep& s) {
    std::string line = "TO DO: " + s.Message;
    if (!s.Items.empty()) line += " (" + util::join(s.Items, ", ") + ")";
    return line;
}

// The plain text of a value of the plan's contents.
std::string plainValue(const Json& v) {
    // A number held as text goes through this function a second time as a plain number when it
    // fits a double, and keeps its own digits otherwise. The recursion ends only because
    // plainNumber's result no longer counts as number text.
    if (util::isNumberText(v))  // past the doubles: as sent
        return util::numberTextDouble(v) ? plainValue(util::plainNumber(v)) : std::string(util::numberTextOf(v));
    // Strings are returned without JSON quotes; booleans, null, arrays and objects fall through to
    // the JSON encoding at the end.
    if (v.is_string()) return v.get<std::string>();
    if (v.is_number_integer()) return v.dump();
    if (v.is_number_float()) return util::shortestGeneral(v.get<double>());
    return util::encodeJSON(v, {.repair = true});
}

}  // namespace

std::string statusText(const api::OrgTransfer& t) {
    // The phase is shown only while work is under way: "running" with phase "data" gives "running
    // (data)", while any other status hides a phase that is still set.
    if (!t.Phase.empty() && (t.Status == "running" || t.Status == "applying"))
        return t.Status + " (" + t.Phase + ")";
    return t.Status;
}

// Rows appear in a fixed order, and optional parts add a row only when they hold something, so the
// number of rows differs between transfers.
void transferTable(output::TableWriter& t, const api::OrgTransfer& tr) {
    t.KV("ID", tr.ID);
    t.KV("Kind", tr.Kind);
    t.KV("Status", statusText(tr));
    t.KV("Progress", std::to_string(tr.Progress) + "%");
    if (!tr.Message.empty()) t.KV("Message", tr.Message);
    if (const auto& d = tr.Destination)
        t.KV("Destination", placeText(d->Type, d->Bucket, d->Key, d->Endpoint, d->BindingName));
    // The file name decides whether the package is shown at all: without it, size, digest, format
    // and source organization are left out too.
    if (tr.Package && !tr.Package->Filename.empty()) {
        const auto& p = *tr.Package;
        t.KV("Package", p.Filename);
        if (p.SizeBytes > 0) t.KV("Size", bytesText(p.SizeBytes));
        if (!p.SHA256.empty()) t.KV("SHA-256", p.SHA256);
        if (p.SchemaVersion > 0)
            t.KV("Format", "schema " + std::to_string(p.SchemaVersion) + ", Zelk " + output::Dash(p.ZelkVersion));
        if (!p.Source.Organization.empty())
            t.KV("Source", p.Source.Organization + " (" + output::Dash(p.Source.ExportedAt) + ")");
    }
    // This row names the place the package is read from, while the "Source" row above names the
    // organization it came from; an import can show both. Other source types get no row here.
    if (const auto& s = tr.Source; s && (s->Type == "s3" || s->Type == "binding"))
        t.KV("Source", placeText(s->Type, s->Bucket, s->Key, s->Endpoint, s->BindingName));
    // The byte counts matter only while the package is moving, and the status picks the label:
    // "uploading" gives "Uploaded", "fetching" gives "Read".
    if (tr.Upload && (tr.Status == "uploading" || tr.Status == "fetching"))
        t.KV(tr.Status == "uploading" ? "Uploaded" : "Read",
             bytesText(tr.Upload->UploadedBytes) + " / " + bytesText(tr.Upload->SizeBytes));
    if (tr.CreatedBy) t.KV("Started by", tr.CreatedBy->Name);
    t.KV("Created", output::Dash(tr.CreatedAt));
    if (!tr.ExpiresAt.empty()) t.KV("Expires", tr.ExpiresAt);
}

// Builds the lines in a fixed order: the counts, the items that failed or need manual work, the
// manual steps, then the warnings. An empty report gives no lines.
std::vector<std::string> reportLines(const api::OrgTransferReport& r) {
    std::vector<std::string> lines;
    if (!r.Counts.empty()) {
        std::vector<std::string> parts;
        // The list sets the order of the counts, whatever order the map has, and leaves out other
        // keys. Counts of failed 1 and created 4 give "Result: 4 created, 1 failed"; a zero that
        // is present is still printed.
        for (const char* name : {"created", "exists", "skipped", "failed", "manual"})
            if (auto it = r.Counts.find(name); it != r.Counts.end())
                parts.push_back(std::to_string(it->second) + " " + name);
        lines.push_back("Result: " + util::join(parts, ", "));
    }
    for (const auto& item : r.Items) {
        // Items with other statuses are not listed one by one, which keeps the output of a large
        // import short.
        if (item.Status != "failed" && item.Status != "manual") continue;
        std::string line = upper(item.Status) + " " + item.Section + " " + output::Dash(item.Name);
        if (!item.Message.empty()) line += ": " + item.Message;
        lines.push_back(line);
    }
    for (const auto& s : r.ManualSteps) lines.push_back(manualStepLine(s));
    for (const auto& w : r.Warnings) lines.push_back("Warning: " + w);
    return lines;
}

// Starts from a copy of the report's warnings and adds one line for each skipped entry, so the
// report itself stays unchanged. Without a report the result is empty.
std::vector<std::string> reportWarnings(const api::OrgTransfer& t) {
    std::vector<std::string> out;
    if (!t.Report) return out;
    out = t.Report->Warnings;
    for (const auto& s : t.Report->Skipped) out.push_back("left out " + s.Section + " " + s.Name + ": " + s.Message);
    return out;
}

void estimateTable(output::TableWriter& t, const api::OrgExportEstimate& e) {
    t.KV("Projects", std::to_string(e.Projects));
    t.KV("Versions", std::to_string(e.Versions));
    t.KV("Code", bytesText(e.CodeBytes));
    t.KV("Binding data", bytesText(e.BindingDataBytes));
    std::string images = std::to_string(e.Images.Count);
    // A known size is printed even when it is 0. An unknown size is explained only if there is at
    // least one image, so zero images without a size read as a plain "0".
    if (e.Images.Bytes) images += " (" + bytesText(*e.Images.Bytes) + ")";
    else if (e.Images.Count >= 1) images += " (size known when pulled)";
    t.KV("Images", images);
    t.KV("Total (at least)", bytesText(e.TotalBytes));
    if (!e.Bindings.empty()) {
        t.Header("BINDING", "TYPE", "REGION", "DATA", "SIZE");
        for (const auto& b : e.Bindings)
            t.Row(b.Name, b.Type, output::Dash(b.Region), b.DataSupported ? "yes" : "no", bytesText(b.UsageBytes));
    }
    for (const auto& w : e.Warnings) t.Note("Note: " + w);
}

// Gives the counts by level, errors first: two warnings and one error become "1 error, 2 warning".
// A list without issues gives "-", so the table cell is not blank.
std::string issueSummary(const std::vector<api::OrgPlanIssue>& issues) {
    if (issues.empty()) return "-";
    std::map<std::string, int> counts;
    for (const auto& i : issues) counts[i.Level]++;
    std::vector<std::string> parts;
    // Looking up a level that did not occur inserts it with 0, which the test then drops; this is
    // why the map cannot be const.
    for (const char* level : {"error", "warning", "manual"})
        if (int n = counts[level]; n > 0) parts.push_back(std::to_string(n) + " " + level);
    return util::join(parts, ", ");
}

// Writes the notes from the specific to the general: project issues, binding issues, issues of the
// whole plan, the history summary, and last the manual steps.
void planNotes(output::TableWriter& t, const api::OrgImportPlan& p) {
    // Issues of level "manual" are counted in the table's ISSUES column but not written out as
    // notes.
    auto shown = [](const api::OrgPlanIssue& i) { return i.Level == "error" || i.Level == "warning"; };
    for (const auto& pr : p.Projects)
        for (const auto& i : pr.Issues)
            if (shown(i)) t.Note(upper(i.Level) + " " + pr.Name + ": " + i.Message);
    for (const auto& b : p.Bindings)
        for (const auto& i : b.Issues)
            if (shown(i)) t.Note(upper(i.Level) + " binding " + b.Name + ": " + i.Message);
    for (const auto& i : p.Issues)
        if (shown(i)) t.Note(upper(i.Level) + " " + i.Message);
    if (const auto& h = p.History) {
        // Deployments, runs, events and dropped entries are kept per project and summed here;
        // usage records and bills are read from the history as a whole. The dropped total adds the
        // values of each project's map and ignores its keys.
        int64_t deployments = 0, runs = 0, events = 0, dropped = 0;
        for (const auto& pr : h->Projects) {
            deployments += pr.Deployments;
            runs += pr.WorkflowRuns;
            events += pr.TriggerEvents;
            for (const auto& [_, n] : pr.DroppedByRetention) dropped += n;
        }
        t.Note(fmt::format("History ({}): {} deployment(s), {} workflow run(s), {} trigger event(s), {} usage "
                           "record(s), {} bill(s); {} past the retention here",
                           h->Import ? "imported" : "not imported", deployments, runs, events, h->UsageRecords,
                           h->Bills, dropped));
    }
    for (const auto& s : p.ManualSteps) t.Note(manualStepLine(s));
}

void planTable(output::TableWriter& t, const api::OrgTransfer& tr) {
    // An empty plan stands in when the transfer has none, so the code below can read p without
    // testing for it each time. Being static, it outlives the reference.
    static const api::OrgImportPlan none;
    const api::OrgImportPlan& p = tr.Plan ? *tr.Plan : none;
    t.KV("Import", tr.ID);
    t.KV("Source", fmt::format("{} (Zelk {}, schema {}, exported {})", output::Dash(p.Source.Organization),
                               output::Dash(p.Source.ZelkVersion), p.Source.SchemaVersion,
                               output::Dash(p.Source.ExportedAt)));
    if (p.Contents.is_object() && !p.Contents.empty()) {
        std::vector<std::pair<std::string, std::string>> entries;
        // Values become text first and the pairs are then sorted by key, so the order does not
        // depend on the JSON: projects 3 and bindings 2 print as "bindings 2, projects 3".
        for (const auto& [k, v] : p.Contents.items()) entries.emplace_back(k, plainValue(v));
        std::sort(entries.begin(), entries.end());
        std::vector<std::string> parts;
        for (const auto& [k, v] : entries) parts.push_back(k + " " + v);
        t.KV("Contents", util::join(parts, ", "));
    }
    for (const auto& r : p.Regions) t.KV("Region " + r.SourceName, "→ " + output::Dash(r.TargetName));
    // Both totals are the plan's own figures and are not recounted from the issues listed below.
    t.KV("Blocking issues", std::to_string(p.Blocking));
    t.KV("Warnings", std::to_string(p.Warnings));
    t.Header("PROJECT", "TARGET NAME", "TYPE", "RUNTIME", "REGION", "VERSIONS", "STATUS", "ISSUES");
    for (const auto& pr : p.Projects) {
        // Runtime and version share one column, so "node" with version "22" is shown as "node 22".
        std::string runtime = pr.Runtime;
        if (!pr.RuntimeVersion.empty()) runtime += " " + pr.RuntimeVersion;
        t.Row(pr.Name, pr.TargetName, pr.ServiceType, output::Dash(runtime),
              pr.TargetRegion.empty() ? "-" : pr.TargetRegion, std::to_string(pr.Versions),
              pr.Status.empty() ? "-" : pr.Status, issueSummary(pr.Issues));
    }
    // Bindings go into the same table as the projects. The prefix tells them apart, and the dashes
    // fill runtime, region and versions so that each row keeps the eight columns of the header.
    for (const auto& b : p.Bindings)
        t.Row("binding " + b.Name, b.TargetName, b.Type, "-", "-", "-", b.Status.empty() ? "-" : b.Status,
              issueSummary(b.Issues));
    planNotes(t, p);
}

// Shows the bare status without the phase, unlike transferTable, and adds the result lines only
// once the transfer carries a report.
void reportTable(output::TableWriter& t, const api::OrgTransfer& tr) {
    t.KV("Import", tr.ID);
    t.KV("Status", tr.Status);
    if (tr.Report)
        for (const auto& line : reportLines(*tr.Report)) t.Note(line);
}

}  // namespace zelk::cmd
