// `zelk models`: the group, the library and Hub commands (ls, get, search, info, add, rm,
// engines, hub-token) and the model views the other model commands share.
#include "cmd/models/models.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "api/client.hpp"
#include "api/lookups.hpp"
#include "api/models/models.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/errors.hpp"
#include "cmd/helpers.hpp"
#include "output/cells.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"
#include "util/numtext.hpp"
#include "util/text.hpp"

namespace zelk::cmd {

using output::Dash;
using output::Truncate;

std::string modelSize(int64_t n) {
    if (n <= 0) return "-";
    if (n < 1024) return fmt::format("{} B", n);
    int exp = 0;
    double unit = 1024;
    for (int64_t q = n / 1024; q >= 1024; q /= 1024) {
        unit *= 1024;
        exp++;
    }
    return fmt::format("{:.1f} {}iB", static_cast<double>(n) / unit, "KMGTPE"[exp]);
}

std::string modelOrigin(const api::AIModel& m) { return m.HubID.empty() ? m.SourceRef : m.HubID; }

std::string modelSnapshotsLabel(const std::vector<api::ModelSnapshot>& snapshots) {
    if (snapshots.empty()) return "-";
    std::vector<std::string> parts;
    for (const auto& s : snapshots) parts.push_back((s.RegionName.empty() ? s.RegionID : s.RegionName) + ":" + s.Status);
    return fmt::format("{}", fmt::join(parts, ", "));
}

void modelDetail(output::TableWriter& t, const api::AIModel& m) {
    t.KV("Name", m.Name);
    t.KV("ID", m.ID);
    t.KV("Source", m.Source);
    if (!m.HubID.empty()) {
        t.KV("Hub model", m.HubID);
        t.KV("Revision", m.RevisionSHA.empty() ? m.Revision : m.Revision + " (" + m.RevisionSHA + ")");
    }
    if (!m.SourceRef.empty()) t.KV("Import", m.SourceRef);
    t.KV("Task", Dash(m.Task));
    t.KV("Library", Dash(m.Library));
    if (!m.License.empty()) t.KV("License", m.License);
    if (m.Gated) t.KV("Gated", "yes (the organization's Hugging Face token must have access)");
    t.KV("Size", modelSize(m.SizeBytes));
    if (m.Parameters > 0) t.KV("Parameters", std::to_string(m.Parameters.value));
    t.KV("Services", std::to_string(m.ServicesCount));
    if (m.Snapshots.empty()) return;
    t.Header("REGION", "STATUS", "REVISION", "SIZE", "MESSAGE");
    for (const auto& s : m.Snapshots)
        t.Row(Dash(s.RegionName), s.Status, Truncate(s.Revision, 12), modelSize(s.SizeBytes),
              Dash(Truncate(s.Message, 60)));
}

void modelWaitFlags::registerFlags(cli::Command& cmd, const std::string& what, Duration defaultTimeout) {
    cmd.Flags().BoolVar(&wait, "wait", "", true, "wait until " + what + " (--wait=false or --no-wait returns at once)");
    cmd.Flags().BoolVar(&noWait, "no-wait", "", false, "return at once");
    cmd.Flags().DurationVar(&timeout, "timeout", "", defaultTimeout, "how long to wait");
}

namespace {

const char* const kModelsLong =
    "Models are searched on the Hugging Face Hub and kept in the organization's library, pinned\n"
    "to a commit. A library model is served as a model service on CPU or GPU: online from the\n"
    "Hub, or offline from a copy of the model in the region. Regions without internet access\n"
    "get a model by uploading its folder. A project bound to a model service gets\n"
    "ZELK_MODEL_<ALIAS>_URL and related variables on its next deploy.";

const char* const kModelsExample =
    "  zelk models search embedding --task feature-extraction\n"
    "  zelk models deploy sentence-transformers/all-MiniLM-L6-v2 --region eu-1\n"
    "  zelk models invoke minilm --data '{\"input\":\"hello\"}'\n"
    "  zelk models bind minilm --alias embed -p shop";

const char* const kAddLong =
    "Without --source the model comes from the Hugging Face Hub, pinned to the commit that\n"
    "--revision (default main) points to. --source upload creates an empty model to fill with\n"
    "`zelk models upload`. --source pvc imports a folder of the region's model volume (--path)\n"
    "and --source oci an OCI artifact (--reference), both in --region; imports need the\n"
    "permission models.manage.";

const char* const kAddExample =
    "  zelk models add sentence-transformers/all-MiniLM-L6-v2\n"
    "  zelk models add Qwen/Qwen2.5-0.5B-Instruct --revision v1.0 --name qwen-small\n"
    "  zelk models add --source upload --name my-embedder --task feature-extraction\n"
    "  zelk models add --source pvc --path bge-small --task feature-extraction --region eu-1";

void runModelsList(std::stop_token ctx, App& app) {
    auto c = app.Client();
    auto models = api::ListModels(*c, ctx);
    app.Printer().Print(models, [&](output::TableWriter& t) {
        t.Header("NAME", "SOURCE", "MODEL", "TASK", "SIZE", "OFFLINE COPIES", "SERVICES");
        for (const auto& m : models)
            t.Row(m.Name, m.Source, Dash(modelOrigin(m)), Dash(m.Task), modelSize(m.SizeBytes),
                  modelSnapshotsLabel(m.Snapshots), std::to_string(m.ServicesCount));
    });
}

struct ModelsSearchOptions {
    std::string task, library, sort, cursor;
    int limit = 0;
};

void runModelsSearch(std::stop_token ctx, App& app, const ModelsSearchOptions& o, const std::string& query) {
    if (!o.sort.empty() && o.sort != "downloads" && o.sort != "likes" && o.sort != "trending" && o.sort != "updated")
        throw usageError("--sort must be downloads, likes, trending or updated");
    if (o.limit < 0 || o.limit > 50) throw usageError("--limit must be between 1 and 50");
    auto c = app.Client();
    auto [hits, next] = api::SearchHub(
        *c, ctx,
        {.Search = query, .Task = o.task, .Library = o.library, .Sort = o.sort, .Limit = o.limit, .Cursor = o.cursor});
    Json value = {{"data", hits}, {"next_cursor", next}};
    app.Printer().Print(value, [&](output::TableWriter& t) {
        t.Header("MODEL", "TASK", "LIBRARY", "DOWNLOADS", "LIKES", "GATED");
        for (const auto& h : hits)
            t.Row(h.ID, Dash(h.Task), Dash(h.Library), std::to_string(h.Downloads), std::to_string(h.Likes),
                  h.Gated ? "yes" : "");
        if (!next.empty()) t.Note("More results: --cursor " + next);
    });
}

// A suggested setting in its plain text form.
std::string plainValue(const api::RawObject& o, const std::string& key) {
    auto it = o.find(key);
    if (it == o.end() || it->second.is_null()) return "-";
    const Json& v = it->second;
    if (v.is_string()) return v.get<std::string>();
    if (v.is_number_float()) return util::shortestGeneral(v.get<double>());
    return v.dump();
}

std::string warningText(const std::string& w) {
    if (w == "gated") return "gated: the organization's token is used to download it";
    if (w == "gated_needs_token") return "gated: accept the terms on the Hub and set a token (zelk models hub-token set)";
    return w;
}

struct ModelsInfoOptions {
    std::string revision, region;
};

void runModelsInfo(std::stop_token ctx, App& app, const ModelsInfoOptions& o, const std::string& hubID) {
    auto c = app.Client();
    std::string regionID;
    if (!o.region.empty()) regionID = api::FindRegion(*c, ctx, o.region).ID;
    auto info = api::HubInfo(*c, ctx, hubID, o.revision, regionID);
    app.Printer().Print(info, [&](output::TableWriter& t) {
        t.KV("Model", info.ID);
        if (!info.SHA.empty()) t.KV("Commit", info.SHA);
        t.KV("Task", Dash(info.Task));
        t.KV("Library", Dash(info.Library));
        t.KV("License", Dash(info.License));
        t.KV("Gated", info.Gated ? "yes" : "");
        t.KV("Size", modelSize(info.SizeBytes));
        if (!info.Suggested.empty())
            t.KV("Suggested", fmt::format("engine {} on {}, cpu {}, memory {} MiB", plainValue(info.Suggested, "engine"),
                                          plainValue(info.Suggested, "device"), plainValue(info.Suggested, "cpu"),
                                          plainValue(info.Suggested, "memory_mb")));
        for (const auto& w : info.Warnings) t.KV("Warning", warningText(w));
        t.Header("ENGINE", "DEVICES", "API", "RECOMMENDED");
        for (const auto& e : info.Engines)
            t.Row(e.Engine, fmt::format("{}", fmt::join(e.Devices, ", ")), e.API, e.Recommended ? "yes" : "");
    });
}

struct ModelsAddOptions {
    std::string source, revision, name, task, library, path, reference, region;
};

void runModelsAdd(std::stop_token ctx, App& app, const ModelsAddOptions& o, const std::vector<std::string>& args) {
    const std::string source = o.source.empty() ? "hub" : o.source;
    if (source == "hub") {
        if (args.size() != 1) throw usageError("give the Hub id of the model (organization/name)");
    } else if (source == "upload" || source == "pvc" || source == "oci") {
        if (!args.empty()) throw usageError("a Hub id applies to --source hub only");
        if (o.task.empty())
            throw usageErrorf("--source {} needs --task (the pipeline tag, e.g. feature-extraction)", source);
    } else {
        throw usageError("--source must be hub, upload, pvc or oci");
    }
    auto c = app.Client();
    api::AddModelInput in{.Source = o.source,
                          .HubID = args.empty() ? "" : args[0],
                          .Revision = o.revision,
                          .Name = o.name,
                          .Task = o.task,
                          .Library = o.library,
                          .Path = o.path,
                          .Reference = o.reference};
    if (source == "pvc" || source == "oci") in.RegionID = api::FindRegion(*c, ctx, o.region).ID;
    auto m = api::AddModel(*c, ctx, in);
    app.Progress("Added {} to the library.", m.Name);
    app.Printer().Print(m, [&](output::TableWriter& t) { modelDetail(t, m); });
}

void runModelsRemove(std::stop_token ctx, App& app, bool yes, const std::string& ref) {
    auto c = app.Client();
    auto m = api::FindModel(*c, ctx, ref);
    app.confirm("Remove the model " + m.Name + " and its offline copies", yes);
    api::DeleteModel(*c, ctx, m.ID);
    app.Progress("Removed {}.", m.Name);
}

void runModelsEngines(std::stop_token ctx, App& app) {
    auto c = app.Client();
    auto catalog = api::ModelEngines(*c, ctx);
    app.Printer().Print(catalog, [&](output::TableWriter& t) {
        t.Header("ENGINE", "LABEL", "DEVICES", "API", "TASKS");
        for (const auto& [name, e] : catalog.Engines)  // a std::map: sorted by name
            t.Row(name, e.Label, fmt::format("{}", fmt::join(e.Devices, ", ")), e.API,
                  Truncate(fmt::format("{}", fmt::join(e.Tasks, ", ")), 60));
    });
}

void printHubToken(App& app, const api::HubTokenStatus& s) {
    app.Printer().Print(s, [&](output::TableWriter& t) {
        t.KV("Configured", s.Configured ? "yes" : "no");
        if (!s.Hint.empty()) t.KV("Token", s.Hint);
        if (!s.UpdatedAt.empty()) t.KV("Updated", s.UpdatedAt);
    });
}

void runHubTokenStatus(std::stop_token ctx, App& app) {
    auto c = app.Client();
    printHubToken(app, api::HubToken(*c, ctx));
}

struct HubTokenSetOptions {
    bool tokenStdin = false;
    bool validate = false;
};

void runHubTokenSet(std::stop_token ctx, App& app, const HubTokenSetOptions& o) {
    std::string token;
    if (o.tokenStdin) {
        token = readTokenLine(app);
    } else {
        if (!app.interactive() || !app.ReadSecret) throw usageError("pipe the token with --token-stdin");
        token = std::string(util::trimSpace(app.ReadSecret("Hugging Face token: ")));
    }
    if (token.empty()) throw usageError("no token given");
    auto c = app.Client();
    auto status = api::SetHubToken(*c, ctx, token, o.validate);
    app.Progress("Stored the Hugging Face token; the regions get it in the background.");
    printHubToken(app, status);
}

void runHubTokenRemove(std::stop_token ctx, App& app, bool yes) {
    app.confirm("Remove the organization's Hugging Face token", yes);
    auto c = app.Client();
    api::DeleteHubToken(*c, ctx);
    app.Progress("Removed the Hugging Face token.");
}

std::unique_ptr<cli::Command> newHubTokenCmd(App& app) {
    auto group = std::make_unique<cli::Command>();
    group->Use = "hub-token";
    group->Short = "Show, set or remove the organization's Hugging Face token (gated and private models)";
    group->Args = cli::NoArgs();
    group->Run = [&app](cli::Command& cmd, const std::vector<std::string>&) { runHubTokenStatus(cmd.Context(), app); };

    auto status = std::make_unique<cli::Command>();
    status->Use = "status";
    status->Short = "Show whether a token is set (never its value)";
    status->Args = cli::NoArgs();
    status->Run = [&app](cli::Command& cmd, const std::vector<std::string>&) { runHubTokenStatus(cmd.Context(), app); };
    group->AddCommand(std::move(status));

    auto so = std::make_shared<HubTokenSetOptions>();
    auto set = std::make_unique<cli::Command>();
    set->Use = "set";
    set->Short = "Store the token (read from a prompt or --token-stdin, never from an argument)";
    set->Example =
        "  zelk models hub-token set\n"
        "  printf '%s\\n' \"$HF_TOKEN\" | zelk models hub-token set --token-stdin --validate";
    set->Args = cli::NoArgs();
    set->Flags().BoolVar(&so->tokenStdin, "token-stdin", "", false, "read the token from stdin");
    set->Flags().BoolVar(&so->validate, "validate", "", false, "check the token with the Hub first");
    set->Run = [&app, so](cli::Command& cmd, const std::vector<std::string>&) { runHubTokenSet(cmd.Context(), app, *so); };
    group->AddCommand(std::move(set));

    auto yes = std::make_shared<bool>(false);
    auto rm = std::make_unique<cli::Command>();
    rm->Use = "rm";
    rm->Aliases = {"remove", "delete"};
    rm->Short = "Remove the token";
    rm->Args = cli::NoArgs();
    rm->Flags().BoolVar(yes.get(), "yes", "y", false, "do not ask for confirmation");
    rm->Run = [&app, yes](cli::Command& cmd, const std::vector<std::string>&) {
        runHubTokenRemove(cmd.Context(), app, *yes);
    };
    group->AddCommand(std::move(rm));
    return group;
}

}  // namespace

void addModelAdminCommands(App& app, cli::Command& group) {
    for (const auto& sub : group.Commands()) {
        if (sub->Name() != "snapshots") continue;
        sub->AddCommand(newModelSnapshotRmCmd(app));
        auto logs = std::make_unique<cli::Command>();
        logs->Use = "logs MODEL SNAPSHOT";
        logs->Short = "Logs of the mirror or import Job of an offline copy";
        logs->Example = "  zelk models snapshots logs minilm eu-1";
        logs->Args = cli::ExactArgs(2);
        logs->Run = [&app](cli::Command& cmd, const std::vector<std::string>& args) {
            runModelSnapshotLogs(cmd.Context(), app, args[0], args[1]);
        };
        sub->AddCommand(std::move(logs));
        break;
    }
    group.AddCommand(newGPUQuotaCmd(app));
}

std::unique_ptr<cli::Command> newModelsCmd(App& app) {
    auto group = std::make_unique<cli::Command>();
    group->Use = "models";
    group->Aliases = {"model"};
    group->Short = "Hugging Face models, model services and the models a project uses";
    group->Long = kModelsLong;
    group->Example = kModelsExample;
    group->Args = cli::NoArgs();
    group->Run = [&app](cli::Command& cmd, const std::vector<std::string>&) { runModelsList(cmd.Context(), app); };

    auto ls = std::make_unique<cli::Command>();
    ls->Use = "ls";
    ls->Aliases = {"list"};
    ls->Short = "List the models of the library";
    ls->Args = cli::NoArgs();
    ls->Run = [&app](cli::Command& cmd, const std::vector<std::string>&) { runModelsList(cmd.Context(), app); };
    group->AddCommand(std::move(ls));

    auto get = std::make_unique<cli::Command>();
    get->Use = "get MODEL";
    get->Short = "Show a model of the library (name, id or Hub id)";
    get->Args = cli::ExactArgs(1);
    get->Run = [&app](cli::Command& cmd, const std::vector<std::string>& args) {
        auto ctx = cmd.Context();
        auto c = app.Client();
        auto m = api::FindModel(*c, ctx, args[0]);
        app.Printer().Print(m, [&](output::TableWriter& t) { modelDetail(t, m); });
    };
    group->AddCommand(std::move(get));

    auto so = std::make_shared<ModelsSearchOptions>();
    auto search = std::make_unique<cli::Command>();
    search->Use = "search [QUERY]";
    search->Short = "Search the Hugging Face Hub";
    search->Args = cli::MaximumNArgs(1);
    search->Flags().StringVar(&so->task, "task", "", "",
                              "pipeline tag (text-generation, feature-extraction, text-classification, …)");
    search->Flags().StringVar(&so->library, "library", "", "",
                              "library (transformers, sentence-transformers, diffusers, …)");
    search->Flags().StringVar(&so->sort, "sort", "", "", "downloads (default), likes, trending or updated");
    search->Flags().IntVar(&so->limit, "limit", "", 0, "results per page (1-50, default 20)");
    search->Flags().StringVar(&so->cursor, "cursor", "", "", "cursor of the next page (printed after the results)");
    search->Run = [&app, so](cli::Command& cmd, const std::vector<std::string>& args) {
        runModelsSearch(cmd.Context(), app, *so, args.empty() ? "" : args[0]);
    };
    group->AddCommand(std::move(search));

    auto io = std::make_shared<ModelsInfoOptions>();
    auto info = std::make_unique<cli::Command>();
    info->Use = "info HF_ID";
    info->Short = "Show a Hub model with the engines that serve it and Zelk's suggested settings";
    info->Args = cli::ExactArgs(1);
    info->Flags().StringVar(&io->revision, "revision", "", "", "branch, tag or commit (default main)");
    info->Flags().StringVar(&io->region, "region", "", "", "size the suggestion for this region's GPUs");
    info->Run = [&app, io](cli::Command& cmd, const std::vector<std::string>& args) {
        runModelsInfo(cmd.Context(), app, *io, args[0]);
    };
    group->AddCommand(std::move(info));

    auto ao = std::make_shared<ModelsAddOptions>();
    auto add = std::make_unique<cli::Command>();
    add->Use = "add [HF_ID]";
    add->Short = "Add a model to the library: a Hub model, an empty model to upload into, or an import";
    add->Long = kAddLong;
    add->Example = kAddExample;
    add->Args = cli::MaximumNArgs(1);
    auto& af = add->Flags();
    af.StringVar(&ao->source, "source", "", "", "hub (default), upload, pvc or oci");
    af.StringVar(&ao->revision, "revision", "", "", "Hub branch, tag or commit (default main)");
    af.StringVar(&ao->name, "name", "", "", "name in the library (default: from the Hub id)");
    af.StringVar(&ao->task, "task", "", "", "pipeline tag (upload, pvc, oci)");
    af.StringVar(&ao->library, "library", "", "", "library (transformers, sentence-transformers, …)");
    af.StringVar(&ao->path, "path", "", "", "folder under imports/ of the region's model volume (--source pvc)");
    af.StringVar(&ao->reference, "reference", "", "", "OCI artifact reference (--source oci)");
    af.StringVar(&ao->region, "region", "", "", "region of an import (pvc, oci)");
    add->Run = [&app, ao](cli::Command& cmd, const std::vector<std::string>& args) {
        runModelsAdd(cmd.Context(), app, *ao, args);
    };
    group->AddCommand(std::move(add));

    auto yes = std::make_shared<bool>(false);
    auto rm = std::make_unique<cli::Command>();
    rm->Use = "rm MODEL";
    rm->Aliases = {"remove", "delete"};
    rm->Short = "Remove a model and its offline copies from the library";
    rm->Args = cli::ExactArgs(1);
    rm->Flags().BoolVar(yes.get(), "yes", "y", false, "do not ask for confirmation");
    rm->Run = [&app, yes](cli::Command& cmd, const std::vector<std::string>& args) {
        runModelsRemove(cmd.Context(), app, *yes, args[0]);
    };
    group->AddCommand(std::move(rm));

    auto engines = std::make_unique<cli::Command>();
    engines->Use = "engines";
    engines->Short = "List the serving engines and the tasks they serve";
    engines->Args = cli::NoArgs();
    engines->Run = [&app](cli::Command& cmd, const std::vector<std::string>&) { runModelsEngines(cmd.Context(), app); };
    group->AddCommand(std::move(engines));

    group->AddCommand(newHubTokenCmd(app));
    group->AddCommand(newModelsSnapshotCmd(app));

    auto snapshots = std::make_unique<cli::Command>();
    snapshots->Use = "snapshots MODEL";
    snapshots->Short = "List the offline copies of a model";
    snapshots->Args = cli::ExactArgs(1);
    snapshots->Run = [&app](cli::Command& cmd, const std::vector<std::string>& args) {
        runModelsSnapshots(cmd.Context(), app, args[0]);
    };
    group->AddCommand(std::move(snapshots));

    group->AddCommand(newModelsUploadCmd(app));
    group->AddCommand(newModelsDeployCmd(app));
    group->AddCommand(newModelServicesCmd(app));
    group->AddCommand(newModelsInvokeCmd(app));
    addModelBindingCommands(app, *group);

    addModelAdminCommands(app, *group);
    return group;
}

}  // namespace zelk::cmd
