// `zelk regions global-dns`: the region's DNS server of the global zone: its view, enabling and
// removal with their wait, and the source of its GeoIP database.
#include <algorithm>
#include <array>

#include <fmt/ranges.h>

#include "api/client.hpp"
#include "api/global/global_dns.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/global_dns_views/global_dns_views.hpp"
#include "cmd/regions/regions.hpp"
#include "cmd/helpers/helpers.hpp"
#include "output/cells.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"
#include "util/text.hpp"
#include "util/timefmt.hpp"

namespace zelk::cmd {

namespace {

using namespace std::chrono_literals;

// The GeoIP sources a server accepts, in the order the messages list them.
constexpr std::array<std::string_view, 4> geoipSources = {"default", "url", "file", "none"};

// Shared by enable and disable, each of which creates its own instance. The wait fields mean the
// same for both, but only disable registers and reads yes. timeout matters only together with
// wait, and its default is repeated in both flag registrations.
struct RegionGlobalDNSChangeOptions {
    bool wait = false;
    Duration timeout = 15min;
    bool yes = false;
};

// The combination of fields picks the action: a source or URL changes the setting, reload alone
// makes the server read its source again, and all of them unset only shows the state. An empty
// source means the flag was not given.
struct RegionGeoIPOptions {
    std::string source;
    std::string url;
    bool reload = false;
};


// Pads the parts so that dates keep one width: year 2025, month 3, day 7 gives "2025-03-07". The
// day is that of the local time zone and may differ from the UTC day.
std::string localDate(const api::Time& t) {
    auto c = util::localTime(t.At);
    return fmt::format("{:04}-{:02}-{:02}", c.Year, c.Month, c.Day);
}

// Follows an enabling or removal, then shows the server as the wait left it.
void regionGlobalDNSWait(std::stop_token ctx, App& app, const api::Client& c, const api::Region& region,
                         Duration timeout) {
    api::WaitOptions opts = app.waitOptions(timeout, "global DNS of " + region.Name);
    withGlobalDNS([&] {
        showWaitResult<api::RegionGlobalDNS>(
            [&](std::optional<api::RegionGlobalDNS>& last) {
                // The wait writes the state it reads into last, which is where the progress line
                // and the final view get their data.
                api::WaitRegionGlobalDNS(c, ctx, region.ID, region.Name, opts, &last);
            },
            [&](const api::RegionGlobalDNS& r) { app.Progress("Global DNS of {}: {}.", region.Name, r.Server.Status); },
            [&](const api::RegionGlobalDNS& r) { printRegionGlobalDNS(app, region, r); });
    });
}

// Goes through radmArg because the region may be left out here, unlike in the commands that change
// something.
void runGlobalDNSStatus(std::stop_token ctx, App& app, const std::vector<std::string>& args) {
    auto [c, region] = radmRegion(ctx, app, radmArg(args));
    auto r = withGlobalDNS([&] { return api::GetRegionGlobalDNS(*c, ctx, region.ID); });
    printRegionGlobalDNS(app, region, r);
}

// Queues the installation and returns at once unless a wait was asked for. The progress line comes
// before the wait, so the user knows the request was accepted while it runs.
void runGlobalDNSEnable(std::stop_token ctx, App& app, const RegionGlobalDNSChangeOptions& o,
                        const std::vector<std::string>& args) {
    auto [c, region] = radmRegion(ctx, app, args[0]);
    auto r = withGlobalDNS([&] { return api::EnableRegionGlobalDNS(*c, ctx, region.ID); });
    app.Progress("Global DNS of {}: installation queued.", region.Name);
    // The wait prints the server as it ends up, so the answer r, taken when the job was only
    // queued, is dropped on this path.
    if (o.wait) return regionGlobalDNSWait(ctx, app, *c, region, o.timeout);
    printRegionGlobalDNS(app, region, r);
}

// Mirrors enabling, with a confirmation between resolving the region and sending the removal. The
// question needs the resolved name, and the request must not go out before the answer.
void runGlobalDNSDisable(std::stop_token ctx, App& app, const RegionGlobalDNSChangeOptions& o,
                         const std::vector<std::string>& args) {
    auto [c, region] = radmRegion(ctx, app, args[0]);
    app.confirm("Remove the global DNS server of " + region.Name, o.yes);
    auto r = withGlobalDNS([&] { return api::DisableRegionGlobalDNS(*c, ctx, region.ID); });
    app.Progress("Global DNS of {}: removal queued.", region.Name);
    if (o.wait) return regionGlobalDNSWait(ctx, app, *c, region, o.timeout);
    printRegionGlobalDNS(app, region, r);
}

// Takes the options by value because it normalizes and fills in the source; the object bound to
// the flags stays as parsed. The flag checks all come before the region is resolved.
void runGlobalDNSGeoIP(std::stop_token ctx, App& app, RegionGeoIPOptions o, const std::vector<std::string>& args) {
    // Makes the comparison below tolerant of case and outer spaces: " URL " becomes "url". This
    // normalized text is also what is sent.
    o.source = util::asciiLower(util::trimmed(o.source));
    if (!o.source.empty() &&
        std::find(geoipSources.begin(), geoipSources.end(), o.source) == geoipSources.end())
        throw usageErrorf("unknown GeoIP source {} ({})", util::quote(o.source), fmt::join(geoipSources, ", "));
    // A URL alone implies its source. With --url set and no --source, the source becomes "url"
    // here and passes both checks below, so this line has to stay ahead of them.
    if (!o.url.empty() && o.source.empty()) o.source = "url";
    if (o.source == "url" && o.url.empty()) throw usageError("--source url needs --url");
    // Catches a contradiction such as --source file --url X. The source cannot be empty here when
    // a URL is given, because the line above filled it in.
    if (!o.url.empty() && o.source != "url") throw usageError("--url goes with --source url");

    auto [c, region] = radmRegion(ctx, app, args[0]);
    withGlobalDNS([&] {
        api::RegionGlobalDNS r;
        // A new source takes precedence, then a plain reload, then a plain read. Each branch
        // assigns r, so the view at the end always has a server answer to show.
        if (!o.source.empty()) {
            r = api::SetRegionGeoIP(*c, ctx, region.ID, o.source, o.url);
            app.Progress("GeoIP source of {}: {}; the DNS server restarts with it.", region.Name, o.source);
            // With both flags the reload follows the change, and its answer replaces the earlier
            // one, so the view shows the later state.
            if (o.reload) r = api::ReloadRegionGeoIP(*c, ctx, region.ID);
        } else if (o.reload) {
            r = api::ReloadRegionGeoIP(*c, ctx, region.ID);
            app.Progress("The DNS server of {} reads its GeoIP source again.", region.Name);
        } else {
            r = api::GetRegionGlobalDNS(*c, ctx, region.ID);
        }
        printRegionGeoIP(app, region, r);
    });
}

}  // namespace

// The GeoIP view of a region's server: its source, addresses and state.
void printRegionGeoIP(App& app, const api::Region& region, const api::RegionGlobalDNS& r) {
    // Only this part of the answer is printed, so the JSON output is the GeoIP record alone,
    // without the region or the rest of the server.
    const auto& g = r.Server.GeoIP;
    app.Printer().Print(g, [&](output::TableWriter& t) {
        t.KV("Region", region.Name);
        // The return is needed because the rows below dereference g.
        if (!g) {
            t.KV("GeoIP", "- (the region runs no global DNS server, or this Zelk API has no GeoIP source)");
            return;
        }
        t.KV("Source", output::Dash(g->Source));
        if (!g->URL.empty()) t.KV("URL", g->URL);
        // Shown only when it adds something. If the configured URL is empty and the effective one
        // is set, this row appears; if both are the same, the URL row is enough.
        if (!g->EffectiveURL.empty() && g->EffectiveURL != g->URL) t.KV("Downloads", g->EffectiveURL);
        t.KV("Status", output::Dash(g->Status));
        if (!g->Message.empty()) t.KV("Message", output::Truncate(g->Message, 200));
        if (g->CheckedAt) t.KV("Checked", output::Age(g->CheckedAt->At) + " ago");
        // The operator's own file has to be copied by hand, so the instructions stay visible until
        // the status is "loaded".
        if (g->Source == "file" && g->Status != "loaded")
            t.Note("Copy the file: kubectl -n zelk-global-dns cp geoip.mmdb <pod>:/var/lib/powerdns/geoip.mmdb -c "
                   "pdns, then {}.",
                   shellJoin({"zelk", "regions", "global-dns", "geoip", outside(region.Name), "--reload"}));
    });
}

// Writes the server's rows into a table that the caller has already started. Status, address, name
// server and reachability get a row even without a value, while zone, certificate and GeoIP are
// left out when there is nothing to report.
void printGlobalDNSServer(output::TableWriter& t, const api::GlobalDNSServer& s) {
    std::string status = output::Dash(s.Status);
    // The message is added only while it explains something: a status of "failed" with a long log
    // reads "failed (last line of the log)", cut to 100 characters, while "ready" and "disabled"
    // stand alone.
    if (!s.StatusMessage.empty() && s.Status != "ready" && s.Status != "disabled")
        status += " (" + output::Truncate(lastLogLine(s.StatusMessage), 100) + ")";
    t.KV("Status", status);
    t.KV("Address", output::Dash(s.Address));
    t.KV("Name server", output::Dash(s.NSName));
    // Three outcomes: no value means reachability is not known and gives a dash, otherwise the
    // contained bool picks yes or no. The emptiness test must come first because the second test
    // dereferences the value.
    t.KV("Reachable", !s.Reachable ? "-" : *s.Reachable ? "yes (answers the zone on :53)"
                                                        : "no (no authoritative answer on :53)");
    // Assembled from optional parts in a fixed order. Status "synced" with a time and a message
    // gives "synced, <age> ago: <message>", and a missing part drops out together with its
    // separator.
    if (!s.SyncStatus.empty()) {
        std::string zone = s.SyncStatus;
        if (s.SyncedAt) zone += ", " + output::Age(s.SyncedAt->At) + " ago";
        if (!s.SyncMessage.empty()) zone += ": " + output::Truncate(s.SyncMessage, 100);
        t.KV("Zone", zone);
    }
    if (!s.TLSStatus.empty()) {
        std::string cert = s.TLSStatus;
        // An expiry is given as a date, not an age, since it normally lies ahead.
        if (s.TLSExpiresAt) cert += ", expires " + localDate(*s.TLSExpiresAt);
        if (!s.TLSMessage.empty()) cert += ": " + output::Truncate(s.TLSMessage, 100);
        t.KV("Certificate", cert);
    }
    if (s.GeoIP) {
        std::string geoip = geoipShort(s.GeoIP);
        if (!s.GeoIP->Message.empty()) geoip += ": " + output::Truncate(s.GeoIP->Message, 100);
        t.KV("GeoIP", geoip);
    }
}

// JSON output gets the whole answer, while the table adds the region's name and the hints. Status,
// enable and disable all end here, as does the view after a wait.
void printRegionGlobalDNS(App& app, const api::Region& region, const api::RegionGlobalDNS& r) {
    app.Printer().Print(r, [&](output::TableWriter& t) {
        t.KV("Region", region.Name);
        printGlobalDNSServer(t, r.Server);
        if (!r.Eligible) t.KV("Eligible", "no: " + output::Dash(r.Reason));
        // Suggested only when enabling is both open and possible. An ineligible region gets the
        // reason from the row above instead of a command.
        if (r.Server.Status == "disabled" && r.Eligible)
            t.Note("{} installs the server.", shellJoin({"zelk", "regions", "global-dns", "enable", outside(region.Name)}));
    });
}

// The options object is owned by the handler's capture, because the flags point into it after this
// function has returned. Its yes field has no flag here, since installing asks no question.
std::unique_ptr<cli::Command> newRegionGlobalDNSEnableCmd(App& app) {
    auto o = std::make_shared<RegionGlobalDNSChangeOptions>();
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = "enable REGION";
    cmd->Aliases = {"install"};
    cmd->Short = "Install the region's DNS server of the global zone (regions.manage)";
    cmd->Long =
        "Installs PowerDNS in the region with a LoadBalancer Service on UDP and TCP port 53 and\n"
        "writes the global zone to it. The region needs Knative Serving and an address on a public\n"
        "port 53; the zone has to be delegated to the servers once (zelk global-dns).";
    cmd->Args = cli::ExactArgs(1);
    cmd->Run = [&app, o](cli::Command& c, const std::vector<std::string>& args) {
        runGlobalDNSEnable(c.Context(), app, *o, args);
    };
    cmd->Flags().BoolVar(&o->wait, "wait", "", false, "wait until the install ended (exit code 6 when it fails)");
    cmd->Flags().DurationVar(&o->timeout, "timeout", "", 15min, "how long --wait waits");
    return cmd;
}

// Unlike enable, this registers --yes, which the handler passes to confirm to answer the question
// in advance.
std::unique_ptr<cli::Command> newRegionGlobalDNSDisableCmd(App& app) {
    auto o = std::make_shared<RegionGlobalDNSChangeOptions>();
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = "disable REGION";
    cmd->Aliases = {"uninstall", "rm"};
    cmd->Short = "Remove the region's DNS server of the global zone (regions.manage)";
    cmd->Long =
        "Removes the region's PowerDNS server; refused while global projects run in the region.\n"
        "Remove its NS and glue records from the parent zone as well (zelk global-dns).";
    cmd->Args = cli::ExactArgs(1);
    cmd->Run = [&app, o](cli::Command& c, const std::vector<std::string>& args) {
        runGlobalDNSDisable(c.Context(), app, *o, args);
    };
    cmd->Flags().BoolVar(&o->wait, "wait", "", false, "wait until the removal ended");
    cmd->Flags().DurationVar(&o->timeout, "timeout", "", 15min, "how long --wait waits");
    cmd->Flags().BoolVar(&o->yes, "yes", "y", false, "do not ask for confirmation");
    return cmd;
}

// One command both reads and changes, so no subcommand is needed: the handler decides from which
// flags were set.
std::unique_ptr<cli::Command> newRegionGlobalDNSGeoIPCmd(App& app) {
    auto o = std::make_shared<RegionGeoIPOptions>();
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = "geoip REGION";
    cmd->Short = "The GeoIP database of the region's DNS server: show it, set its source, reload it";
    cmd->Long =
        "Proximity mode answers the healthy region closest to the client with a GeoIP database in\n"
        "each DNS server. --source default downloads the platform's (globalDns.geoipUrl, DB-IP by\n"
        "default); url downloads --url instead — an internal mirror or a file in the region's object\n"
        "store, for a cluster without internet access; file uses the operator's own file on the\n"
        "server's volume (kubectl -n zelk-global-dns cp geoip.mmdb <pod>:/var/lib/powerdns/geoip.mmdb\n"
        "-c pdns, then --reload); none answers without a preferred region. The server restarts\n"
        "with a new source; --reload makes it read the source again. Without flags it shows the\n"
        "state. Reading needs regions.view, changes regions.manage.";
    cmd->Args = cli::ExactArgs(1);
    cmd->Run = [&app, o](cli::Command& c, const std::vector<std::string>& args) {
        // Passing *o copies the options into the handler's own parameter, so the source it fills
        // in does not leak back into the flag storage.
        runGlobalDNSGeoIP(c.Context(), app, *o, args);
    };
    cmd->Flags().StringVar(&o->source, "source", "", "", "default, url, file or none");
    cmd->Flags().StringVar(&o->url, "url", "", "",
                           "the URL the server downloads (source url; {yyyy} and {mm}: the current month)");
    cmd->Flags().BoolVar(&o->reload, "reload", "", false,
                         "make the server read its source again (after copying a new file)");
    return cmd;
}

// The group itself and its status subcommand do the same thing, so "global-dns eu-1" and
// "global-dns status eu-1" give one result. The other subcommands come from their own factories
// and each requires a region.
std::unique_ptr<cli::Command> newRegionGlobalDNSCmd(App& app) {
    // Captures app by reference and nothing else, so the copies stored in both commands stay valid
    // after this function returns, as long as app lives.
    auto status = [&app](cli::Command& c, const std::vector<std::string>& args) {
        runGlobalDNSStatus(c.Context(), app, args);
    };
    auto group = std::make_unique<cli::Command>();
    group->Use = "global-dns [REGION]";
    group->Short = "The region's DNS server of the global zone, which global projects need";
    group->Long =
        "Global projects need a PowerDNS server in each of their regions: Zelk installs it with a\n"
        "LoadBalancer Service on UDP and TCP port 53 (the region must be reachable on a public :53)\n"
        "and writes the global zone to every server. The operator delegates the zone to the\n"
        "servers once (zelk global-dns lists the records). Platform regions only; enabling runs in\n"
        "the background (--wait waits, exit code 6 when it fails). Reading needs regions.view,\n"
        "changes regions.manage.";
    group->Example =
        "  zelk regions global-dns eu-1\n"
        "  zelk regions global-dns enable eu-1 --wait\n"
        "  zelk regions global-dns geoip eu-1 --source url --url https://mirror.example/geoip-{yyyy}-{mm}.mmdb\n"
        "  zelk regions global-dns disable eu-1 --yes";
    // Zero or one argument, matching the handler's use of radmArg; the handlers that index args[0]
    // belong to commands with ExactArgs(1).
    group->Args = cli::MaximumNArgs(1);
    group->Run = status;

    auto show = std::make_unique<cli::Command>();
    show->Use = "status [REGION]";
    show->Aliases = {"get"};
    show->Short = "Show the region's global DNS server";
    show->Args = cli::MaximumNArgs(1);
    show->Run = status;
    group->AddCommand(std::move(show));
    group->AddCommand(newRegionGlobalDNSEnableCmd(app));
    group->AddCommand(newRegionGlobalDNSDisableCmd(app));
    group->AddCommand(newRegionGlobalDNSGeoIPCmd(app));
    return group;
}

}  // namespace zelk::cmd
