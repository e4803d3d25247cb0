// `zelk regions tracing`: a region's tracing backend: the view, the configuration change with
// its checks, install with its wait, removal, and the export header reader.
#include <algorithm>

#include "api/client.hpp"
#include "api/json_parse.hpp"
#include "api/regions/tracing.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/helpers/helpers.hpp"
#include "cmd/regions/regions.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"
#include "util/numtext.hpp"
#include "util/text.hpp"

namespace zelk::cmd {

namespace {

using namespace std::chrono_literals;

// Shows, changes, installs and removes a region's tracing backend. A change starts from the
// region's current configuration, lays the flags that were really given over it, checks the result
// against the chosen mode and sends it in one request. Install and set can then follow the work
// through a common wait, and their paths end in the same detail view. Export headers come from a
// file or standard input through radmParseHeaders, and the view shows their names but not their
// values. The zero defaults of the numeric flags do not mean "not given"; cmd.Changed tells that.
struct radmTracingFlags {
    std::string mode;
    std::string tempoURL;
    std::string tempoOTLP;
    std::string tempoOrg;
    std::string exportEndpoint;
    std::string exportHeaders;
    bool clearHeaders = false;
    double sampleRate = 0;
    int64_t retentionHours = 0;
    bool install = false;
    bool wait = false;
    Duration timeout = 15min;
};

// The install command's own wait options, separate from those of set. The 15 minutes are repeated
// at each --timeout flag, so change them together.
struct RegionTracingInstallOptions {
    bool wait = false;
    Duration timeout = 15min;
};

// The error text for --mode spells these names out again and has to follow a change here.
constexpr std::string_view kModes[] = {"managed", "reuse", "external", "off"};

// Fills the table for people. Fields that belong to one mode are shown only in that mode, so
// values left over from another do not look active.
void radmTracingDetail(output::TableWriter& t, const api::Region& region, const api::RegionTracing& r) {
    t.KV("Region", region.Name);
    t.KV("Mode", r.Mode);
    std::string status = output::Dash(r.Status);
    if (!r.StatusMessage.empty()) status += " (" + r.StatusMessage + ")";
    t.KV("Status", status);
    if (r.Mode == "reuse") {
        t.KV("Tempo", output::Dash(r.TempoURL));
        t.KV("Tempo OTLP endpoint", output::Dash(r.TempoOTLPEndpoint));
        // Optional in mode reuse, so it gets no row when empty, while the two addresses the mode
        // needs show a dash.
        if (!r.TempoOrgID.empty()) t.KV("Tempo organization", r.TempoOrgID);
    }
    if (r.Mode == "external") {
        t.KV("Export endpoint", output::Dash(r.ExportEndpoint));
        std::string names;
        // The record carries names alone, so this row cannot show values. No names gives "-
        // (values write-only)".
        for (const auto& n : r.ExportHeaderNames) names += (names.empty() ? "" : ", ") + n;
        t.KV("Export headers", (names.empty() ? "-" : names) + " (values write-only)");
    }
    // Tests for presence, not for zero: a stored rate of 0 still gets its row.
    if (r.KnativeSampleRate) t.KV("Knative sample rate", util::plainDecimal(*r.KnativeSampleRate));
    if (r.RetentionHours) t.KV("Retention", std::to_string(*r.RetentionHours) + "h");
    t.KV("Installed", output::Dash(r.InstalledAt));
    t.KV("Queryable", r.Queryable ? "yes" : "");
    t.KV("Accepts spans", r.AcceptsSpans ? "yes" : "");
}

void printTracing(App& app, const api::Region& region, const api::RegionTracing& r) {
    app.Printer().Print(r, [&](output::TableWriter& t) { radmTracingDetail(t, region, r); });
}

// Follows an install, then prints the backend as the wait left it.
void radmWaitTracing(std::stop_token ctx, App& app, const api::Client& c, const api::Region& region,
                     Duration timeout) {
    api::WaitOptions opts = app.waitOptions(timeout, "Tracing of " + region.Name);
    // The first callback runs the wait and fills last, the second writes the closing progress line
    // and the third prints the record.
    showWaitResult<api::RegionTracing>(
        [&](std::optional<api::RegionTracing>& last) {
            api::WaitRegionTracing(c, ctx, region.ID, region.Name, opts, &last);
        },
        [&](const api::RegionTracing& r) {
            app.Progress("The tracing backend of {} is {}.", region.Name, output::Dash(r.Status));
        },
        [&](const api::RegionTracing& r) { printTracing(app, region, r); });
}

// Gives a JSON scalar the text it has as a header value: true becomes "true" and 5 becomes "5".
// Null, arrays and objects throw, and the message names the header without showing its value.
std::string headerValueText(const std::string& name, const Json& v) {
    if (util::isNumberText(v)) return std::string(util::numberTextOf(v));  // as written
    if (v.is_string()) return v.get<std::string>();
    if (v.is_boolean()) return v.get<bool>() ? "true" : "false";
    if (v.is_number_integer() || v.is_number_unsigned()) return v.dump();
    if (v.is_number_float()) return util::plainDecimal(v.get<double>());
    throw Error("header " + util::quote(name) + ": the value must be a text, a number, true or false");
}

// Accepts ASCII letters, digits and "-" and nothing else, so "x_key" and "x.key" are refused, as
// is an empty name.
bool validHeaderName(const std::string& name) {
    if (name.empty()) return false;
    return std::all_of(name.begin(), name.end(), [](unsigned char ch) {
        return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '-';
    });
}

// A value the collector would send on as another header line, or cut short: line ends, NUL
// and the other control characters except the tab that header values may hold.
bool hasControl(const std::string& value) {
    // The unsigned parameter matters: where char is signed, UTF-8 bytes from 0x80 up would be
    // negative, fall below 0x20 and be taken for control characters.
    return std::any_of(value.begin(), value.end(),
                       [](unsigned char ch) { return (ch < 0x20 && ch != '\t') || ch == 0x7f; });
}

void runTracingGet(std::stop_token ctx, App& app, const std::vector<std::string>& args) {
    auto [c, region] = radmRegion(ctx, app, radmArg(args));
    printTracing(app, region, api::GetRegionTracing(*c, ctx, region.ID));
}

// Builds the complete input before sending anything, so a failed check leaves the region
// unchanged. The steps depend on order: the mode is settled first, because it decides which of the
// other flags are allowed and which are required.
void runTracingSet(std::stop_token ctx, App& app, const cli::Command& cmd, const radmTracingFlags& f,
                   const std::vector<std::string>& args) {
    // Needs no region data and is therefore checked before the first request.
    if (f.clearHeaders && !f.exportHeaders.empty())
        throw usageError("--export-headers and --clear-export-headers exclude each other");
    auto [c, region] = radmRegion(ctx, app, radmArg(args));
    // Supplies the mode and the addresses for flags that were left out.
    api::RegionTracing current = api::GetRegionTracing(*c, ctx, region.ID);

    api::RegionTracingInput in;
    // The mode is part of the request even when --mode is absent. On a region in mode reuse, a
    // plain --sample-rate 0.1 therefore also passes the reuse checks and sends the stored
    // addresses again.
    in.Mode = current.Mode;
    if (cmd.Changed("mode")) {
        if (std::find(std::begin(kModes), std::end(kModes), f.mode) == std::end(kModes))
            throw usageError("--mode must be managed, reuse, external or off");
        in.Mode = f.mode;
    }
    // Goes by whether the flag was given, not by its text: --tempo-url "" selects the empty value,
    // and the reuse check then refuses it.
    auto pick = [&](const std::string& flag, const std::string& value, const std::string& now) {
        return cmd.Changed(flag) ? value : now;
    };
    // Leaves the optional member unset for an empty text, so no empty string enters the request.
    auto setIfAny = [](std::optional<std::string>& member, const std::string& v) {
        if (!v.empty()) member = v;
    };
    if (in.Mode == "reuse") {
        std::string url = pick("tempo-url", f.tempoURL, current.TempoURL);
        std::string otlp = pick("tempo-otlp-endpoint", f.tempoOTLP, current.TempoOTLPEndpoint);
        setIfAny(in.TempoURL, url);
        setIfAny(in.TempoOTLPEndpoint, otlp);
        setIfAny(in.TempoOrgID, pick("tempo-org-id", f.tempoOrg, current.TempoOrgID));
        // Judges the merged values, so switching to reuse works without these flags when the
        // region still has both addresses stored.
        if (url.empty() || otlp.empty()) throw usageError("--mode reuse needs --tempo-url and --tempo-otlp-endpoint");
    } else if (in.Mode == "external") {
        std::string endpoint = pick("export-endpoint", f.exportEndpoint, current.ExportEndpoint);
        if (endpoint.empty()) throw usageError("--mode external needs --export-endpoint");
        in.ExportEndpoint = endpoint;
    } else {
        // Modes managed and off have no use for these flags. Raising an error keeps a user from
        // believing that an address was saved; the first one given, in this order, is named.
        for (const char* flag : {"tempo-url", "tempo-otlp-endpoint", "tempo-org-id", "export-endpoint", "export-headers"})
            if (cmd.Changed(flag)) throw usageErrorf("--{} does not apply to mode {}", flag, in.Mode);
    }
    if (!f.exportHeaders.empty()) {
        // Still needed after the branches above, because the reuse branch does not look at this
        // flag.
        if (in.Mode != "external") throw usageError("--export-headers applies to mode external");
        // Read outside the try block, so a failure to read the file keeps its own message.
        std::string text = readFileArg(app, f.exportHeaders, "--export-headers");
        try {
            // A file holding no headers gives an empty map, which sends the same thing as
            // --clear-export-headers.
            in.ExportHeaders = radmParseHeaders(text);
        } catch (const std::exception& e) {
            throw usageErrorf("--export-headers: {}", e.what());
        }
    }
    // An empty map is a value of its own and asks for removal; an unset member leaves the stored
    // headers alone.
    if (f.clearHeaders) in.ExportHeaders = std::map<std::string, std::string>{};
    if (cmd.Changed("sample-rate")) {
        // Written as a negated range so that NaN, which fails both comparisons, is refused as
        // well.
        if (!(f.sampleRate >= 0 && f.sampleRate <= 1)) throw usageError("--sample-rate must be between 0 and 1");
        in.KnativeSampleRate = f.sampleRate;
    }
    // The default 0 lies outside the valid range, so without the Changed test a command that
    // leaves out the flag would fail here.
    if (cmd.Changed("retention-hours")) {
        if (f.retentionHours < 1 || f.retentionHours > 720)
            throw usageError("--retention-hours must be between 1 and 720");
        in.RetentionHours = f.retentionHours;
    }
    in.Install = f.install;

    api::RegionTracingChange ch = api::SetRegionTracing(*c, ctx, region.ID, in);
    if (ch.Message.empty()) app.Progress("Saved the tracing configuration of {}.", region.Name);
    else app.Progress("{}", ch.Message);
    // --wait has an effect only together with --install, as otherwise there is no install to
    // follow. The wait prints the final record, so the answer in ch is not printed as well.
    if (f.install && f.wait) return radmWaitTracing(ctx, app, *c, region, f.timeout);
    printTracing(app, region, ch.Data);
}

// Applies the stored configuration without changing it. With --wait the record printed is the one
// the wait ended with, otherwise the one in the answer.
void runTracingInstall(std::stop_token ctx, App& app, const RegionTracingInstallOptions& o,
                       const std::vector<std::string>& args) {
    auto [c, region] = radmRegion(ctx, app, radmArg(args));
    api::RegionTracingChange ch = api::InstallRegionTracing(*c, ctx, region.ID);
    if (!ch.Message.empty()) app.Progress("{}", ch.Message);
    if (o.wait) return radmWaitTracing(ctx, app, *c, region, o.timeout);
    printTracing(app, region, ch.Data);
}

// Asks, requests the removal and prints a small object with the message and the region. It does
// not wait: the default text speaks of a removal that has started.
void runTracingRm(std::stop_token ctx, App& app, bool yes, const std::vector<std::string>& args) {
    auto [c, region] = radmRegion(ctx, app, args[0]);
    // Asked after the lookup, so the question can show the region's own name, and before the
    // request that deletes.
    app.confirm("Remove the tracing backend of " + region.Name + " (stored traces are deleted with Zelk's Tempo)",
                yes);
    std::string message = api::RemoveRegionTracing(*c, ctx, region.ID);
    // Filled in here because both the progress line and the printed object use it.
    if (message.empty()) message = "Tracing removal started.";
    app.Progress("{}", message);
    Json value = Json::object();  // keys in byte order, as every printed map
    value["message"] = message;
    value["region"] = region.Name;
    app.Printer().Print(value);
}

}  // namespace

// Accepts a JSON object or "Name: value" lines and returns the headers by name. Both forms fill
// the same map first and then pass the same checks, so names, values and the limit are judged
// alike. Names are compared with their case, so "X-A" and "x-a" are two entries.
std::map<std::string, std::string> radmParseHeaders(const std::string& text) {
    std::string_view in = util::trimSpace(text);
    std::map<std::string, std::string> out;
    // A valid header name cannot start with a brace, so this test cannot mistake a line list for
    // JSON.
    if (in.starts_with("{")) {
        Json doc = api::parseJSON<Json>(in);
        if (!doc.is_object()) throw Error("the headers are not a JSON object");
        // Numbers and booleans are turned into text here; a nested value throws and ends the
        // parse.
        for (auto& [k, v] : doc.items()) out[k] = headerValueText(k, v);
    } else {
        int number = 0;
        size_t start = 0;
        // With "A: 1\nB: 2", of size 9, the lines start at 0 and 5, and the next start, 10, ends
        // the loop. An empty text makes one pass over an empty line and adds nothing.
        while (start <= in.size()) {
            size_t end = in.find('\n', start);
            if (end == std::string_view::npos) end = in.size();
            std::string_view line = in.substr(start, end - start);
            start = end + 1;
            // Counted before the skip below, so blank and comment lines between entries have
            // numbers too.
            ++number;
            if (line.ends_with('\r')) line.remove_suffix(1);
            line = util::trimSpace(line);
            if (line.empty() || line.starts_with('#')) continue;
            // Splits at the first colon, so "Authorization: Basic a:b" keeps "Basic a:b" as its
            // value.
            size_t colon = line.find(':');
            if (colon == std::string_view::npos) throw Error(fmt::format("line {} is not \"Name: value\"", number));
            // A repeated name replaces the earlier value. An empty value is kept, but an empty
            // name fails the name check below.
            out[util::trimmed(line.substr(0, colon))] = util::trimmed(line.substr(colon + 1));
        }
    }
    // Runs over the whole map before the values are looked at, so from here on a name holds
    // nothing but letters, digits and "-".
    for (const auto& [name, value] : out)
        if (!validHeaderName(name)) throw Error("header name " + util::quote(name) + ": use letters, digits and -");
    // Chiefly matters for JSON, where an escaped line end in a string decodes to a real one. The
    // message can show the name without quoting, thanks to the loop above, and leaves the value
    // out.
    for (const auto& [name, value] : out)
        if (hasControl(value)) throw Error("header " + name + ": the value holds a control character");
    // Counts distinct names: eleven lines of which two share a name pass as ten headers.
    if (out.size() > 10) throw Error("at most 10 headers");
    return out;
}

std::unique_ptr<cli::Command> newRegionTracingCmd(App& app) {
    auto group = std::make_unique<cli::Command>();
    group->Use = "tracing [REGION]";
    group->Short = "The tracing backend of a region: mode, Tempo, OTLP export, sampling, retention";
    group->Long =
        "The functions of a region send their spans to the region's tracing backend\n"
        "(docs/observability.md). It runs in one of four modes:\n"
        "\n"
        "  managed   Zelk installs Tempo and the collector\n"
        "  reuse     the collector sends to a Tempo already running in the cluster\n"
        "  external  the collector exports OTLP to an external endpoint\n"
        "  off       no collector\n"
        "\n"
        "Reading needs regions.view, changes regions.observability.manage.";
    group->Example =
        "  zelk regions tracing eu-1\n"
        "  zelk regions tracing set eu-1 --mode managed --retention-hours 168 --install --wait\n"
        "  zelk regions tracing set eu-1 --mode external --export-endpoint https://otlp.example.com \\\n"
        "      --export-headers headers.txt\n"
        "  zelk regions tracing rm eu-1 --yes";
    group->Args = cli::MaximumNArgs(1);
    // One handler for the bare group and for get, copied into both so that they cannot drift
    // apart.
    auto get = [&app](cli::Command& c, const std::vector<std::string>& args) { runTracingGet(c.Context(), app, args); };
    group->Run = get;

    auto show = std::make_unique<cli::Command>();
    show->Use = "get [REGION]";
    show->Short = "Show the tracing backend of a region";
    show->Args = cli::MaximumNArgs(1);
    show->Run = get;
    group->AddCommand(std::move(show));

    // Outlives this function through the handler's copy, while the flags below hold raw pointers
    // to its members. The object must not be replaced after they are registered.
    auto f = std::make_shared<radmTracingFlags>();
    auto set = std::make_unique<cli::Command>();
    set->Use = "set [REGION]";
    set->Short = "Change the tracing backend of a region (regions.observability.manage)";
    set->Long =
        "Flags left out keep their values. --install applies the configuration to the cluster at\n"
        "once, and --wait waits for that install.\n"
        "\n"
        "Export headers (for an external endpoint) are write-only: --export-headers reads them from\n"
        "a file or from standard input (-), one \"Name: value\" per line or a JSON object, never\n"
        "from an argument; --clear-export-headers removes them.";
    set->Args = cli::MaximumNArgs(1);
    // The command itself is passed along as well, since runTracingSet asks it which flags were
    // given.
    set->Run = [&app, f](cli::Command& c, const std::vector<std::string>& args) {
        runTracingSet(c.Context(), app, c, *f, args);
    };
    auto& sf = set->Flags();
    sf.StringVar(&f->mode, "mode", "", "", "managed, reuse, external or off (default: the current mode)");
    sf.StringVar(&f->tempoURL, "tempo-url", "", "",
                 "reuse: query URL of the cluster's Tempo (http://tempo.<namespace>.svc:3200)");
    sf.StringVar(&f->tempoOTLP, "tempo-otlp-endpoint", "", "",
                 "reuse: OTLP endpoint of that Tempo (tempo.<namespace>.svc:4317)");
    sf.StringVar(&f->tempoOrg, "tempo-org-id", "", "", "reuse: X-Scope-OrgID of a multi-tenant Tempo");
    sf.StringVar(&f->exportEndpoint, "export-endpoint", "", "", "external: https URL the collector exports OTLP to");
    sf.StringVar(&f->exportHeaders, "export-headers", "", "",
                 "external: file (or - for stdin) with the export headers, \"Name: value\" lines or a JSON object")
        .form = cli::ValueForm::Bytes;
    sf.BoolVar(&f->clearHeaders, "clear-export-headers", "", false, "external: remove the stored export headers");
    sf.Float64Var(&f->sampleRate, "sample-rate", "", 0, "share of requests Knative traces (0-1)");
    sf.Int64Var(&f->retentionHours, "retention-hours", "", 0, "how long Zelk's Tempo keeps traces (1-720)");
    sf.BoolVar(&f->install, "install", "", false, "apply the configuration to the cluster now");
    sf.BoolVar(&f->wait, "wait", "", false, "with --install: wait until the install finished");
    sf.DurationVar(&f->timeout, "timeout", "", 15min, "how long --wait waits");
    group->AddCommand(std::move(set));

    auto io = std::make_shared<RegionTracingInstallOptions>();
    auto install = std::make_unique<cli::Command>();
    install->Use = "install [REGION]";
    install->Short = "Install (or apply again) the tracing backend of a region";
    install->Args = cli::MaximumNArgs(1);
    install->Run = [&app, io](cli::Command& c, const std::vector<std::string>& args) {
        runTracingInstall(c.Context(), app, *io, args);
    };
    install->Flags().BoolVar(&io->wait, "wait", "", false, "wait until the install finished (exit code 6 when it fails)");
    install->Flags().DurationVar(&io->timeout, "timeout", "", 15min, "how long --wait waits");
    group->AddCommand(std::move(install));

    // Allocated for the same reason as the option objects: the flag is parsed long after this
    // function has returned.
    auto yes = std::make_shared<bool>(false);
    auto rm = std::make_unique<cli::Command>();
    rm->Use = "rm REGION";
    rm->Aliases = {"remove", "uninstall"};
    rm->Short = "Remove the collector (and Zelk's Tempo) from a region";
    // Removal insists on a named region, whereas the other tracing commands let it be left out;
    // runTracingRm indexes args[0] accordingly.
    rm->Args = cli::ExactArgs(1);
    rm->Run = [&app, yes](cli::Command& c, const std::vector<std::string>& args) {
        runTracingRm(c.Context(), app, *yes, args);
    };
    rm->Flags().BoolVar(yes.get(), "yes", "y", false, "do not ask for confirmation");
    group->AddCommand(std::move(rm));

    return group;
}

}  // namespace zelk::cmd
