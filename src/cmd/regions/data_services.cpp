// `zelk regions data-services`: the data services bindings run on: the listing, install with
// its settings and credentials, uninstall, and the wait for one service.
#include <algorithm>

#include "api/client.hpp"
#include "api/value_text.hpp"
#include "api/regions/data_services.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/bindings/bindings.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/helpers/helpers.hpp"
#include "cmd/regions/regions.hpp"
#include "cmd/helpers/tables.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace zelk::cmd {

namespace {

using namespace std::chrono_literals;

// Lists, installs and uninstalls the data services of a region, and follows a change until it
// settles. A constant table drives installs: it says which flag fits which service and which body
// key it fills, so the request holds just what was given on the command line. Install and
// uninstall share one ending that either prints the answer or waits. The functions after the
// anonymous namespace normalize service names, shorten settings for display and parse credential
// files. The command tree at the end binds flags to shared option objects that the run handlers
// read later.
struct radmInstallFlags {
    std::string mode;
    std::string storage;
    std::string provider;
    std::string endpoint;
    std::string s3Region;
    std::string vendor;
    std::string bucketPrefix;
    std::string adminEndpoint;
    std::string credentials;
    int64_t maxMemoryMB = 0;
    int64_t instances = 0;
    bool backups = false;
    bool pathStyle = false;
    bool wait = false;
    Duration timeout = 15min;
};

// Separate from the install flags, so --wait and --timeout of the two subcommands do not share
// storage.
struct RegionDataServiceUninstallOptions {
    bool yes = false;
    bool wait = false;
    Duration timeout = 15min;
};

// A setting flag: the services it applies to and the body key it fills (none: credentials,
// whose file fills keys of its own).
struct SettingFlag {
    const char* flag;
    // Null keeps the flag out of the body loop in radmOptions while the applicability check still
    // covers it.
    const char* key;
    // One column per service, read by appliesTo. The flag mode, for example, is true, true, false:
    // valid for kv and object, refused for postgres.
    bool kv, object, postgres;
};

// In the order the applicability check examines them.
constexpr SettingFlag kSettingFlags[] = {
    {"mode", "mode", true, true, false},
    {"maxmemory-mb", "maxmemory_mb", true, false, false},
    {"storage", "storage", true, true, true},
    {"provider", "provider", false, true, false},
    {"endpoint", "endpoint", false, true, false},
    {"s3-region", "region", false, true, false},
    {"path-style", "path_style", false, true, false},
    {"vendor", "vendor", false, true, false},
    {"bucket-prefix", "bucket_prefix", false, true, false},
    {"admin-endpoint", "admin_endpoint", false, true, false},
    {"credentials", nullptr, false, true, false},
    {"instances", "instances", false, false, true},
    {"backups", "backups", false, false, true},
};

// A name other than kv or object falls through to the postgres column, so callers must pass a name
// that radmService has already accepted.
bool appliesTo(const SettingFlag& f, const std::string& service) {
    return service == "kv" ? f.kv : service == "object" ? f.object : f.postgres;
}

// Keeps each value's type, so numbers and booleans enter the body as such and not as text. The
// last return serves backups and also catches unlisted names: a new table row with a key needs its
// own case here, or it would send the backups value.
Json settingValue(const radmInstallFlags& o, const std::string& flag) {
    if (flag == "mode") return o.mode;
    if (flag == "maxmemory-mb") return o.maxMemoryMB;
    if (flag == "storage") return o.storage;
    if (flag == "provider") return o.provider;
    if (flag == "endpoint") return o.endpoint;
    if (flag == "s3-region") return o.s3Region;
    if (flag == "path-style") return o.pathStyle;
    if (flag == "vendor") return o.vendor;
    if (flag == "bucket-prefix") return o.bucketPrefix;
    if (flag == "admin-endpoint") return o.adminEndpoint;
    if (flag == "instances") return o.instances;
    return o.backups;
}

// The install body: only the settings given on the command line, checked against the service.
Json radmOptions(App& app, const cli::Command& cmd, const std::string& service, const radmInstallFlags& o) {
    // Runs over the whole table before anything is built or read. Installing postgres with --mode
    // region stops here, naming --mode. With several misplaced flags, the first in table order is
    // reported.
    for (const auto& f : kSettingFlags)
        if (cmd.Changed(f.flag) && !appliesTo(f, service))
            throw usageErrorf("--{} does not apply to the {} data service", f.flag, service);
    // Starts as an object, so an install without settings sends {} and not null.
    Json body = Json::object();
    // Changed, not the value, decides what is sent: an explicit --backups=false goes out as false,
    // while an absent flag leaves the key out. This lets a reconfiguration touch just the named
    // settings.
    for (const auto& f : kSettingFlags)
        if (f.key && cmd.Changed(f.flag)) body[f.key] = settingValue(o, f.flag);
    if (!o.storage.empty() && !radmSize(o.storage)) throw usageError("--storage is a size such as 512Mi, 10Gi or 1Ti");
    // Read last, so that a bad flag or size fails before the file or standard input is consumed.
    // The entries go in after the flag settings and would replace a setting under the same key.
    if (!o.credentials.empty())
        for (const auto& [k, v] : radmReadCredentials(app, o.credentials)) body[k] = v;
    return body;
}

// A width of 0 means the message is not shortened: the table passes 60, the single-service view
// leaves it whole. Status failed with message "disk full" gives "failed (disk full)", and an empty
// message adds no brackets.
std::string statusWithMessage(const std::string& status, const std::string& message, size_t width = 0) {
    if (message.empty()) return status;
    return status + " (" + (width ? output::Truncate(message, width) : message) + ")";
}

void radmDataServicesTable(output::TableWriter& t, const api::Region& region, const api::RegionDataServices& d,
                           bool live) {
    // Without a cluster connection there is nothing to tabulate, so a note takes the place of the
    // table.
    if (!d.Connected) {
        t.Note("Region {} has no cluster connection: it runs no data services.", region.Name);
        return;
    }
    std::vector<std::string> header{"SERVICE", "STATUS", "MODE", "BINDINGS"};
    // HEALTH sits between BINDINGS and SETTINGS. The row code below tests the same live flag at
    // the same position; if one changes without the other, cells shift under the wrong headings.
    if (live) header.push_back("HEALTH");
    header.insert(header.end(), {"SETTINGS", "UPDATED"});
    t.Header(header);
    for (const auto& s : d.Services) {
        std::vector<std::string> row{s.Service, statusWithMessage(s.Status, s.StatusMessage, 60),
                                     output::Dash(s.Mode), std::to_string(s.BindingsCount)};
        if (live) {
            // The dash stays when the answer has no health for this service. Otherwise the state
            // is shown, followed by its message if there is one, as in "down: timeout".
            std::string health = "-";
            if (s.Health) {
                health = s.Health->State;
                if (!s.Health->Message.empty()) health += ": " + output::Truncate(s.Health->Message, 40);
            }
            row.push_back(health);
        }
        row.insert(row.end(), {radmSettingsLabel(s.Config), output::Dash(s.UpdatedAt)});
        t.Row(row);
    }
    // The Redis for queues is not one of the rows above, so it gets a line of its own when the
    // answer names a mode for it.
    if (d.RegionRedis && !d.RegionRedis->Mode.empty())
        t.Note("Region Redis (queues): {}, {}.", d.RegionRedis->Mode, output::Dash(d.RegionRedis->Status));
    if (!d.CanManage) t.Note(std::string("Installing and uninstalling needs regions.data_services.manage."));
}

// Follows an install or removal of one service, then shows it as the wait left it.
void radmWaitService(std::stop_token ctx, App& app, const api::Client& c, const api::Region& region,
                     const std::string& key, Duration timeout) {
    api::WaitOptions opts = app.waitOptions(timeout, key + " in " + region.Name);
    // The first function waits and records the latest state through last; the other two show a
    // state, one as a progress line and one as the final output. Keeping last outside the wait
    // lets a state be available even if the wait ends with an exception.
    showWaitResult<api::DataService>(
        [&](std::optional<api::DataService>& last) {
            api::WaitDataService(c, ctx, region.ID, region.Name, key, opts, &last);
        },
        [&](const api::DataService& s) {
            app.Progress("The {} data service of {} is {}.", key, region.Name, s.Status);
        },
        [&](const api::DataService& s) {
            app.Printer().Print(s, [&](output::TableWriter& t) {
                t.KV("Region", region.Name);
                t.KV("Service", s.Service);
                t.KV("Status", statusWithMessage(s.Status, s.StatusMessage));
                t.KV("Mode", output::Dash(s.Mode));
                t.KV("Settings", radmSettingsLabel(s.Config));
            });
        });
}

// The line after an install or uninstall, then the wait or the answer (the install's with its
// mode).
void finishServiceChange(std::stop_token ctx, App& app, const api::Client& c, const api::Region& region,
                         const std::string& service, const api::DataServiceInstall& r, bool wait, Duration timeout,
                         bool withMode) {
    // The request has already been made when this runs, since the callers evaluate it as an
    // argument. The server's message is therefore shown before a possibly long wait.
    if (!r.Message.empty()) app.Progress("{}", r.Message);
    // Waiting takes the place of printing the first answer, whose status would be outdated by the
    // time the wait ends.
    if (wait) return radmWaitService(ctx, app, c, region, service, timeout);
    app.Printer().Print(r, [&](output::TableWriter& t) {
        t.KV("Region", region.Name);
        t.KV("Service", r.Service);
        t.KV("Status", r.Status);
        if (withMode) t.KV("Mode", output::Dash(r.Mode));
    });
}

void runDataServicesLs(std::stop_token ctx, App& app, bool live, const std::vector<std::string>& args) {
    // REGION may be left out here, unlike for install and uninstall; radmRegion then receives
    // whatever radmArg gives for an empty list.
    auto [c, region] = radmRegion(ctx, app, radmArg(args));
    api::RegionDataServices d = api::GetRegionDataServices(*c, ctx, region.ID, live);
    app.Printer().Print(d, [&](output::TableWriter& t) { radmDataServicesTable(t, region, d, live); });
}

void runDataServiceInstall(std::stop_token ctx, App& app, const cli::Command& cmd, const radmInstallFlags& o,
                           const std::vector<std::string>& args) {
    // The service name and flags are checked before radmRegion is called, so a typing mistake is
    // reported without looking up the region.
    std::string service = radmService(args[1]);
    Json settings = radmOptions(app, cmd, service, o);
    auto [c, region] = radmRegion(ctx, app, args[0]);
    // InstallDataService is evaluated first, as an argument. If it throws, no progress line is
    // printed and no wait begins.
    finishServiceChange(ctx, app, *c, region, service, api::InstallDataService(*c, ctx, region.ID, service, settings),
                        o.wait, o.timeout, true);
}

void runDataServiceUninstall(std::stop_token ctx, App& app, const RegionDataServiceUninstallOptions& o,
                             const std::vector<std::string>& args) {
    std::string service = radmService(args[1]);
    auto [c, region] = radmRegion(ctx, app, args[0]);
    // Placed after the lookup so that the question shows the region's name from the API, and
    // before the request because uninstalling deletes data. No result is tested, so a refusal has
    // to end the run inside confirm.
    app.confirm("Uninstall the " + service + " data service of " + region.Name + " (its data is deleted)", o.yes);
    finishServiceChange(ctx, app, *c, region, service, api::UninstallDataService(*c, ctx, region.ID, service), o.wait,
                        o.timeout, false);
}

}  // namespace

// Turns the argument into a service name through bindingType, then accepts it if it is among
// DataServiceNames. A usageError from bindingType is swallowed on purpose: kind stays empty, fails
// the search below and yields the message that lists the data services. Other exceptions pass
// through.
std::string radmService(const std::string& arg) {
    std::string kind;
    try {
        kind = bindingType(arg);
    } catch (const usageError&) {
    }
    if (std::find(api::DataServiceNames.begin(), api::DataServiceNames.end(), kind) == api::DataServiceNames.end())
        throw usageErrorf("unknown data service {} (kv, object or postgres)", util::quote(arg));
    return kind;
}

// Builds the one-line settings text for the tables. A config with mode managed, storage 10Gi and a
// null vendor becomes "mode=managed storage=10Gi"; an empty map gives a dash, and long text is cut
// to 70.
std::string radmSettingsLabel(const std::map<std::string, Json>& config) {
    std::string out;
    for (const auto& [key, value] : config) {  // std::map: byte order
        if (value.is_null()) continue;
        out += (out.empty() ? "" : " ") + key + "=" + api::plainText(value);
    }
    return out.empty() && config.empty() ? "-" : output::Truncate(out, 70);
}

// Parses KEY=VALUE lines into a map keyed by body key, ready for radmOptions to merge. Blank lines
// and lines starting with # are skipped; a line without = or with an unknown key ends the parse
// with an error, so no partial result is returned.
std::map<std::string, std::string> radmReadCredentials(App& app, const std::string& path) {
    constexpr size_t kMaxLine = 64 * 1024;
    std::string text = readFileArg(app, path, "--credentials");
    std::map<std::string, std::string> out;
    std::string_view rest(text);
    // The number also counts skipped lines, so errors match the line numbers an editor shows.
    for (int number = 1; !rest.empty(); ++number) {
        size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        // On the last line without a newline, find returns npos; rest must then become empty,
        // because npos + 1 wraps to 0 and the same line would be read forever.
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        // Lets files with Windows line endings through, and keeps the carriage return out of the
        // length check.
        if (line.ends_with('\r')) line.remove_suffix(1);
        // Measured before trimming, so surrounding blanks count. Exactly 65536 bytes pass; one
        // more is refused. The message gives the line number and not the content, which may be a
        // secret.
        if (line.size() > kMaxLine) throw Error(fmt::format("--credentials line {} is longer than 64 KiB", number));
        line = util::trimSpace(line);
        if (line.empty() || line.starts_with('#')) continue;
        // Accepts lines copied from a shell script; 7 is the length of "export " with its space.
        if (line.starts_with("export ")) line.remove_prefix(7);
        // Splits at the first =, so a value may contain more of them: ACCESS_KEY_ID=ab=c gives the
        // value ab=c.
        size_t eq = line.find('=');
        if (eq == std::string_view::npos) throw usageErrorf("--credentials line {} is not KEY=VALUE", number);
        std::string key = util::trimmed(line.substr(0, eq));
        // Lowercased for the lookup, so admin_token and ADMIN_TOKEN are the same key. The original
        // spelling is kept for the error below.
        auto bodyKey = lookup(radmCredentialKeys, util::asciiLower(key));
        if (!bodyKey)
            throw usageErrorf("--credentials: unknown key {} (ADMIN_TOKEN, ACCESS_KEY_ID, SECRET_ACCESS_KEY)", key);
        // One pair of matching quotes is removed after trimming: "abc" becomes abc, while "abc'
        // stays as it is. The size test keeps a lone quote character from being taken for a pair.
        std::string value = util::trimmed(line.substr(eq + 1));
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        // A key that appears twice keeps its last value.
        out[std::string(*bodyKey)] = value;
    }
    return out;
}

std::unique_ptr<cli::Command> newRegionDataServicesCmd(App& app) {
    // One flag value for both the group and its ls subcommand, since both run the same handler.
    // The handler's copy of the pointer keeps it alive.
    auto live = std::make_shared<bool>(false);
    auto group = std::make_unique<cli::Command>();
    group->Use = "data-services [REGION]";
    group->Aliases = {"data"};
    group->Short = "The data services bindings run on: kv, object storage, Postgres";
    group->Long =
        "A region runs the data services that bindings live on:\n"
        "\n"
        "  kv        managed KV on Redis, or the region's own Redis\n"
        "  object    object storage: Garage, or an external S3 or Garage endpoint\n"
        "  postgres  CloudNativePG with a shared cluster\n"
        "\n"
        "Reading needs regions.view or bindings.view; install and uninstall need\n"
        "regions.data_services.manage.";
    group->Example =
        "  zelk regions data-services eu-1 --live\n"
        "  zelk regions data-services install eu-1 postgres --instances 3 --storage 50Gi --wait\n"
        "  zelk regions data-services install eu-1 object --mode external --provider s3 \\\n"
        "      --endpoint https://s3.example.com --credentials s3.env\n"
        "  zelk regions data-services uninstall eu-1 kv --yes";
    group->Args = cli::MaximumNArgs(1);
    auto ls = [&app, live](cli::Command& c, const std::vector<std::string>& args) {
        runDataServicesLs(c.Context(), app, *live, args);
    };
    group->Run = ls;

    auto list = std::make_unique<cli::Command>();
    list->Use = "ls [REGION]";
    list->Aliases = {"list", "status"};
    list->Short = "Status of a region's data services";
    list->Args = cli::MaximumNArgs(1);
    list->Run = ls;
    list->Flags().BoolVar(live.get(), "live", "", false, "check the health of the ready services");
    // Gives the group the flags of ls, so that data-services eu-1 --live works without naming the
    // subcommand. It has to come before the move below, which leaves list empty.
    copyFlags(*group, *list);
    group->AddCommand(std::move(list));

    auto io = std::make_shared<radmInstallFlags>();
    auto install = std::make_unique<cli::Command>();
    install->Use = "install REGION SERVICE";
    install->Short = "Install or reconfigure a data service of a region (regions.data_services.manage)";
    install->Long =
        "Installs a data service, or changes the settings of an installed one. The install runs in\n"
        "the background; --wait waits (exit code 6 when it fails). Only the settings given are sent:\n"
        "\n"
        "  kv        --mode managed (default) or region (the region's Redis), --storage, --maxmemory-mb\n"
        "  object    --mode managed (default) or external, --storage, --bucket-prefix; external:\n"
        "            --provider garage or s3, --endpoint, --s3-region, --path-style, --vendor,\n"
        "            --admin-endpoint (garage), --credentials\n"
        "  postgres  --storage, --instances, --backups\n"
        "\n"
        "An external store's credentials (ADMIN_TOKEN for Garage, ACCESS_KEY_ID and\n"
        "SECRET_ACCESS_KEY for S3) come from --credentials FILE or - (standard input) as KEY=VALUE\n"
        "lines. The API stores them encrypted and never returns them.";
    install->Args = cli::ExactArgs(2);
    // The command itself is passed as well, because radmOptions asks it which flags were given.
    install->Run = [&app, io](cli::Command& c, const std::vector<std::string>& args) {
        runDataServiceInstall(c.Context(), app, c, *io, args);
    };
    auto& f = install->Flags();
    f.StringVar(&io->mode, "mode", "", "",
                "kv: managed (default) or region (the region's Redis); object: managed (default) or external");
    f.StringVar(&io->storage, "storage", "", "", "volume size (512Mi, 10Gi, 1Ti)");
    // The default 0 is a placeholder and not a setting: radmOptions sends a number when the flag
    // was given and leaves the key out otherwise.
    f.Int64Var(&io->maxMemoryMB, "maxmemory-mb", "", 0, "kv: Redis maxmemory (64-65536)");
    f.Int64Var(&io->instances, "instances", "", 0, "postgres: instances of the shared cluster (1-5)");
    f.BoolVar(&io->backups, "backups", "", false, "postgres: back the shared cluster up to the region's object storage");
    f.StringVar(&io->provider, "provider", "", "", "object, external: garage or s3");
    f.StringVar(&io->endpoint, "endpoint", "", "", "object, external: S3 endpoint URL");
    f.StringVar(&io->s3Region, "s3-region", "", "", "object, external: S3 region name");
    f.BoolVar(&io->pathStyle, "path-style", "", false, "object, external: path-style bucket addressing");
    f.StringVar(&io->vendor, "vendor", "", "", "object, external: S3 vendor label (minio, ceph, …)");
    f.StringVar(&io->bucketPrefix, "bucket-prefix", "", "", "object: prefix of the bucket names");
    f.StringVar(&io->adminEndpoint, "admin-endpoint", "", "", "object, external garage: admin API URL");
    f.StringVar(&io->credentials, "credentials", "", "",
                "object, external: file (or - for stdin) with ADMIN_TOKEN / ACCESS_KEY_ID / SECRET_ACCESS_KEY")
        .form = cli::ValueForm::Bytes;
    f.BoolVar(&io->wait, "wait", "", false, "wait until the install finished (exit code 6 when it fails)");
    f.DurationVar(&io->timeout, "timeout", "", 15min, "how long --wait waits");
    group->AddCommand(std::move(install));

    auto uo = std::make_shared<RegionDataServiceUninstallOptions>();
    auto uninstall = std::make_unique<cli::Command>();
    uninstall->Use = "uninstall REGION SERVICE";
    uninstall->Aliases = {"rm"};
    uninstall->Short = "Uninstall a data service of a region (refused while bindings use it)";
    uninstall->Args = cli::ExactArgs(2);
    // ExactArgs(2) guarantees the region in args[0] and the service in args[1], which the handler
    // reads without a size check.
    uninstall->Run = [&app, uo](cli::Command& c, const std::vector<std::string>& args) {
        runDataServiceUninstall(c.Context(), app, *uo, args);
    };
    uninstall->Flags().BoolVar(&uo->yes, "yes", "y", false, "do not ask for confirmation");
    uninstall->Flags().BoolVar(&uo->wait, "wait", "", false, "wait until the service is removed");
    uninstall->Flags().DurationVar(&uo->timeout, "timeout", "", 15min, "how long --wait waits");
    group->AddCommand(std::move(uninstall));

    return group;
}

}  // namespace zelk::cmd
