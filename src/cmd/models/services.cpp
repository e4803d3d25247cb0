// Model services: `models deploy`, the `models services` group and `models invoke`, with the
// settings flags that deploy and update share, the wait after a change and the service view.
#include <fmt/format.h>

#include "api/client.hpp"
#include "api/errors.hpp"
#include "api/lookups.hpp"
#include "api/models/models.hpp"
#include "api/models/services.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/commands.hpp"
#include "cmd/errors.hpp"
#include "cmd/helpers.hpp"
#include "cmd/models/models.hpp"
#include "cmd/security/security.hpp"
#include "output/cells.hpp"
#include "output/printer.hpp"
#include "projectfile/env_names.hpp"
#include "projectfile/text.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace zelk::cmd {

using output::Dash;

namespace {

// Carries the commands that create, change, query and delete model services. A constructor makes a
// command, ties its flags to values held by a shared pointer and sets a Run that calls one run
// function. Run functions given a SERVICE reference turn it into a client and a service with
// findModelService, then make their request by id. Deploy, start and update end in
// finishModelService, which may wait before it prints the view; stop prints it at once. Deploy and
// update work out their settings before they ask for a client, so wrong flags are reported first.
const char* const kDeployLong =
    "MODEL is a model of the library (name or id) or a Hugging Face Hub id, which is added to\n"
    "the library pinned to the commit --revision points to. Zelk picks the engine, device, size\n"
    "and scaling unless flags set them. The command waits until the service is ready: exit\n"
    "code 6 when it fails, 7 on --timeout.";

// The doubled backslash before a newline prints one backslash at the line's end, which a shell
// reads as a continuation. Each --arg carries one word, so `--max-model-len 8192` takes two of
// them.
const char* const kDeployExample =
    "  zelk models deploy sentence-transformers/all-MiniLM-L6-v2 --region eu-1\n"
    "  zelk models deploy Qwen/Qwen2.5-7B-Instruct --gpu 1 --engine vllm --min-scale 1 \\\n"
    "      --arg --max-model-len --arg 8192\n"
    "  zelk models deploy minilm --mode offline --name minilm-offline";

const char* const kInvokeLong =
    "The request goes through the Zelk API. --path is one of the engine's paths (default: the\n"
    "service's playground path, such as /v1/chat/completions, /v1/embeddings or /predict).\n"
    "--data is the JSON body: inline, @file.json, or - for standard input.";

const char* const kInvokeExample =
    "  zelk models invoke minilm --path /v1/embeddings --data '{\"input\":\"hello\"}'\n"
    "  zelk models invoke qwen --path /v1/chat/completions --data @chat.json\n"
    "  zelk models invoke qwen -X GET --path /v1/models";

// The second example becomes a single GPU request with a count of 2 and a minimum of 40000 MiB,
// and sets the device to gpu without --device.
const char* const kUpdateExample =
    "  zelk models services update qwen --min-scale 1\n"
    "  zelk models services update qwen --gpu 2 --gpu-memory 40000";

constexpr auto kModelWaitTimeout = std::chrono::minutes(30);

// The values of the settings flags; only flags given on the command line become settings.
struct modelSettingsFlags {
    std::string mode, device, engine, cpu, image, healthPath, servedName, gpuType;
    // The zeros only stand for flags not given. settings() goes by Changed(), not by the value, so
    // a typed `--min-scale 0` still becomes a setting.
    int64_t gpu = 0, gpuMemory = 0, memoryMB = 0, minScale = 0, maxScale = 0, requestTimeout = 0, port = 0;
    bool scaleToZero = true;
    std::vector<std::string> args, env;

    void registerFlags(cli::Command& cmd);
    api::ModelServiceSettings settings(const cli::Command& cmd) const;
};

// Ties the fields to their flags and defaults. The flags keep the fields' addresses, so the object
// must not move or be destroyed before parsing ends; deploy and update both hold it inside a
// shared options struct.
void modelSettingsFlags::registerFlags(cli::Command& cmd) {
    auto& f = cmd.Flags();
    f.StringVar(&mode, "mode", "", "", "online (from the Hub, cached in the region) or offline (the region's copy, no egress)");
    f.StringVar(&device, "device", "", "", "cpu or gpu (default: Zelk's pick)");
    f.StringVar(&engine, "engine", "", "", "vllm, tgi, tei, transformers, diffusers, custom or auto (default)");
    f.Int64Var(&gpu, "gpu", "", 0, "number of GPUs (implies --device gpu)");
    f.StringVar(&gpuType, "gpu-type", "", "", "GPU product as the nodes label it (e.g. \"NVIDIA A100-SXM4-80GB\")");
    f.Int64Var(&gpuMemory, "gpu-memory", "", 0, "least GPU memory per GPU in MiB");
    f.StringVar(&cpu, "cpu", "", "", "CPU (Kubernetes quantity, default: from the model size)");
    f.Int64Var(&memoryMB, "memory-mb", "", 0, "memory in MiB (default: from the model size)");
    f.Int64Var(&minScale, "min-scale", "", 0, "minimum instances (1 keeps one warm)");
    f.Int64Var(&maxScale, "max-scale", "", 0, "maximum instances");
    f.BoolVar(&scaleToZero, "scale-to-zero", "", true, "scale to zero instances when idle");
    f.Int64Var(&requestTimeout, "request-timeout", "", 0, "request timeout in seconds");
    f.StringVar(&image, "image", "", "", "engine image instead of the engine's default (a mirror, a custom image)");
    f.StringArrayVar(&args, "arg", "", {}, "argument appended to the engine's (repeatable)");
    f.StringArrayVar(&env, "env", "e", {}, "environment variable KEY=VALUE (repeatable; replaces the service's set)");
    f.Int64Var(&port, "port", "", 0, "port a custom image listens on");
    f.StringVar(&healthPath, "health-path", "", "", "readiness path of a custom image");
    f.StringVar(&servedName, "served-name", "", "", "model name of the OpenAI API (default: the model's name)");
}

// Builds the settings from the flags the user gave and throws a usage error at the first bad
// value. cmd must be the command that registerFlags was called on, because Changed() looks flags
// up by name.
api::ModelServiceSettings modelSettingsFlags::settings(const cli::Command& cmd) const {
    auto given = [&](const char* name) { return cmd.Changed(name); };
    api::ModelServiceSettings s;
    // The value is checked only when the flag is given: the default is empty, matches neither word
    // and would otherwise fail each command without --mode.
    if (given("mode") && mode != "online" && mode != "offline") throw usageError("--mode must be online or offline");
    if (given("device") && device != "cpu" && device != "gpu") throw usageError("--device must be cpu or gpu");
    if (given("mode")) s.Mode = mode;
    if (given("device")) s.Device = device;
    if (given("engine")) s.Engine = engine;
    if (given("gpu") || given("gpu-type") || given("gpu-memory")) {
        // The count starts at 1 so that --gpu-type or --gpu-memory alone still asks for one GPU;
        // --gpu replaces it below.
        api::GPURequest g{.Count = 1, .Type = gpuType, .MemoryMin = gpuMemory};
        if (given("gpu")) {
            if (gpu < 1) throw usageError("--gpu must be at least 1");
            g.Count = gpu;
        }
        // Without --device the GPU flags decide it. With `--device cpu --gpu 1` the two disagree,
        // and the command stops rather than choose one.
        if (!given("device")) s.Device = "gpu";
        else if (device != "gpu") throw usageError("--gpu needs --device gpu");
        s.GPU = g;
    }
    if (given("cpu")) s.CPU = cpu;
    if (given("memory-mb")) s.MemoryMB = memoryMB;
    if (given("min-scale")) s.MinScale = minScale;
    if (given("max-scale")) s.MaxScale = maxScale;
    // Needs both flags: with only one given, the other bound is not known here and nothing is
    // compared. Equal bounds such as 2 and 2 pass.
    if (given("min-scale") && given("max-scale") && maxScale < minScale)
        throw usageError("--min-scale must not be greater than --max-scale");
    if (given("scale-to-zero")) s.ScaleToZero = scaleToZero;
    if (given("request-timeout")) s.TimeoutSeconds = requestTimeout;
    if (given("image")) s.Image = image;
    if (given("arg")) s.Args = args;
    if (given("env")) {
        // Parsed before the names are checked and stored only after the loop, so EnvVars is set
        // only once both steps have passed.
        auto vars = parseKeyValues("--env", env);
        // Names are checked in the order given, so the first bad one is the one reported.
        for (const auto& item : env) {
            try {
                // Only the part before the first `=` is the name, trimmed of spaces: ` KEY =a=b`
                // checks `KEY`, and the value is not looked at.
                projectfile::ValidateEnvName(std::string(util::trimSpace(item.substr(0, item.find('=')))));
            } catch (const Error& e) {
                throw usageError(e.what());
            }
        }
        s.EnvVars = std::move(vars);
    }
    if (given("port")) s.Port = port;
    if (given("health-path")) s.HealthPath = healthPath;
    if (given("served-name")) s.ServedName = servedName;
    return s;
}

// Starts from the count and adds the type and the memory minimum only when set: a count of 1 with
// a minimum of 24000 gives "1 (≥ 24000 MiB)".
std::string gpuText(const api::GPURequest& g) {
    std::string out = std::to_string(g.Count);
    if (!g.Type.empty()) out += " × " + g.Type;
    if (g.MemoryMin > 0) out += fmt::format(" (≥ {} MiB)", g.MemoryMin);
    return out;
}

// The wait after deploy, start and update, then the view. Only a final status ends the wait:
// an answer such as pending is followed until the service is ready, failed or stopped.
void finishModelService(std::stop_token ctx, App& app, const api::Client& c, api::ModelService s,
                        const modelWaitFlags& w) {
    // Stopped counts as final, so a service created with --no-start that answers stopped is
    // printed without a wait, even though waiting is the default.
    const bool settled = s.Status == "ready" || s.Status == "failed" || s.Status == "stopped";
    if (!w.waits() || settled) {
        printModelService(app, s);
        return;
    }
    // WaitModelService gets its address and can leave the latest state here even when it ends by
    // throwing and returns nothing.
    std::optional<api::ModelService> last;
    try {
        // When this throws, the assignment does not take place and s still holds the answer the
        // command came with.
        s = api::WaitModelService(c, ctx, s.ID, app.waitOptions(w.timeout, "Model service " + s.Name), &last);
    } catch (...) {
        // However the wait ends (a failure, the limit, a request error, Ctrl+C), the last state
        // seen comes first; the wait's error is what the command ends with, not a print error.
        try {
            // Prints the state the wait left in last, or s when it left none, so the user sees the
            // service either way.
            printModelService(app, last.value_or(s));
        } catch (const std::exception&) {
        }
        // The inner handler is finished by now, so this rethrows the exception of the wait and
        // keeps its type for the caller.
        throw;
    }
    printModelService(app, s);
}

// Two of the members bring their own flags: settings and wait are registered on the deploy command
// next to the ones bound by its constructor.
struct ModelsDeployOptions {
    std::string name, region, revision;
    bool noStart = false;
    modelSettingsFlags settings;
    modelWaitFlags wait;
};

// Creates a service from a library model or a Hub id and follows it until it settles. cmd is
// needed besides the options because only the command knows which settings flags were given.
void runModelsDeploy(std::stop_token ctx, App& app, const cli::Command& cmd, const ModelsDeployOptions& o,
                     const std::string& model) {
    // Comes first so that a wrong flag ends the command before the region is looked up or anything
    // is created.
    auto settings = o.settings.settings(cmd);
    auto c = app.Client();
    auto region = api::FindRegion(*c, ctx, o.region);
    api::CreateModelServiceInput in{.Name = o.name, .RegionID = region.ID, .Settings = std::move(settings)};
    // Set only for --no-start; otherwise Deploy keeps the default of the input struct.
    if (o.noStart) in.Deploy = false;
    // A slash marks a possible Hub id, as in Qwen/Qwen2.5-7B-Instruct; a plain word such as minilm
    // is looked for only in the library.
    const bool hubLike = model.find('/') != std::string::npos;
    // With a revision the library is not searched: a match there would send only the model's id,
    // and the requested revision would be lost.
    if (hubLike && !o.revision.empty()) {
        in.HubID = model;
        in.Revision = o.revision;
    } else {
        try {
            in.AIModelID = api::FindModel(*c, ctx, model).ID;
        } catch (const api::NotFoundError&) {
            // A reference with a slash that the library does not have becomes a Hub id, while a
            // plain name keeps its not-found error. Other errors are not caught, so a failed
            // request is not taken for a missing model.
            if (!hubLike) throw;
            in.HubID = model;
        }
    }
    auto s = api::CreateModelService(*c, ctx, in);
    app.Progress("Model service {} ({} on {}, {}) in {}: {}", s.Name, s.Engine, s.Device, s.Mode, region.Name,
                 s.Status);
    // s is moved away here, so the progress line that reads it has to come before.
    finishModelService(ctx, app, *c, std::move(s), o.wait);
}

void runModelServicesList(std::stop_token ctx, App& app, const std::string& regionRef) {
    auto c = app.Client();
    std::string regionID;
    // Looked up only when a region is given; otherwise regionID stays empty and the list request
    // goes out without a region to filter by.
    if (!regionRef.empty()) regionID = api::FindRegion(*c, ctx, regionRef).ID;
    auto list = api::ListModelServices(*c, ctx, regionID);
    app.Printer().Print(list, [&](output::TableWriter& t) {
        t.Header("NAME", "MODEL", "REGION", "ENGINE", "DEVICE", "MODE", "STATUS", "URL");
        for (const auto& s : list)
            t.Row(s.Name, Dash(s.ModelName()), Dash(s.RegionName), s.Engine, s.Device, s.Mode, s.Status, Dash(s.URL));
    });
}

// Shows one service, with a second request only when the found one has no model summary. That
// request is a bonus: its failure does not stop the view.
void runModelServiceGet(std::stop_token ctx, App& app, const std::string& ref) {
    auto [c, s] = findModelService(ctx, app, ref);
    if (!s.Model) {
        // List answers may leave the model summary out; the service itself carries it.
        try {
            // If this throws, s keeps the service already found, and the view is printed from
            // that.
            s = api::GetModelService(*c, ctx, s.ID);
        } catch (const std::exception&) {
            // A stop request is the exception to ignoring errors: the command must then end
            // instead of printing as if nothing had happened.
            if (ctx.stop_requested()) throw;
        }
    }
    printModelService(app, s);
}

// Deploys the service again and uses the service in that answer from then on, since the one found
// before still has the status from before the start.
void runModelServiceStart(std::stop_token ctx, App& app, const modelWaitFlags& w, const std::string& ref) {
    auto [c, s] = findModelService(ctx, app, ref);
    auto started = api::DeployModelService(*c, ctx, s.ID);
    app.Progress("Model service {}: {}", started.Name, started.Status);
    finishModelService(ctx, app, *c, std::move(started), w);
}

// Prints the status the stop request answered with and does not wait, so the view may show a
// service that is still on its way to being stopped.
void runModelServiceStop(std::stop_token ctx, App& app, const std::string& ref) {
    auto [c, s] = findModelService(ctx, app, ref);
    auto stopped = api::StopModelService(*c, ctx, s.ID);
    app.Progress("Model service {}: {}", stopped.Name, stopped.Status);
    printModelService(app, stopped);
}

struct ModelServiceUpdateOptions {
    modelSettingsFlags settings;
    modelWaitFlags wait;
};

// Sends only the changed settings and then waits like deploy does. An answer that is already
// ready, failed or stopped is printed without waiting.
void runModelServiceUpdate(std::stop_token ctx, App& app, const cli::Command& cmd, const ModelServiceUpdateOptions& o,
                           const std::string& ref) {
    auto settings = o.settings.settings(cmd);
    // Without this check a bare `update SERVICE` would send a request that changes nothing.
    if (settings.Empty()) throw usageError("give at least one setting to change (see --help)");
    auto [c, s] = findModelService(ctx, app, ref);
    auto updated = api::UpdateModelService(*c, ctx, s.ID, {}, settings);
    app.Progress("Updated {}: {}", updated.Name, updated.Status);
    finishModelService(ctx, app, *c, std::move(updated), o.wait);
}

// Prints the logs of the service's pods: as one value for machine output, otherwise as text, pod
// after pod.
void runModelServiceLogs(std::stop_token ctx, App& app, int64_t tail, const std::string& ref) {
    auto [c, s] = findModelService(ctx, app, ref);
    auto pods = api::ModelServiceLogs(*c, ctx, s.ID, tail);
    auto printer = app.Printer();
    // Tested before the empty case, so a script gets a value with the key `pods` even when there
    // are none.
    if (printer.Machine()) {
        printer.Print(Json{{"pods", pods}});
        return;
    }
    if (pods.empty()) {
        app.Progress("{} has no pods (status {}).", s.Name, s.Status);
        return;
    }
    for (const auto& p : pods) {
        // A heading is needed only to tell several pods apart; a single pod prints its log alone,
        // so the text can be piped on unchanged.
        if (pods.size() > 1)
            writeLogs(app, fmt::format("==> {} ({}, ready: {}) <==", p.Name, p.Phase, p.Ready ? "true" : "false"));
        writeLogs(app, p.Logs);
    }
}

void runModelServiceBindings(std::stop_token ctx, App& app, const std::string& ref) {
    auto [c, s] = findModelService(ctx, app, ref);
    auto list = api::ModelServiceBindings(*c, ctx, s.ID);
    app.Printer().Print(list, [&](output::TableWriter& t) {
        t.Header("PROJECT", "ALIAS", "MOUNT WEIGHTS");
        // The project summary may be missing or have no name; its id then fills the column, so the
        // row still names the project.
        for (const auto& b : list)
            t.Row(b.Project && !b.Project->Name.empty() ? b.Project->Name : b.ProjectID, b.Alias,
                  yesNo(b.MountWeights));
    });
}

// Looks the service up before asking, so the question shows its own name even when an id was
// typed.
void runModelServiceRemove(std::stop_token ctx, App& app, bool yes, const std::string& ref) {
    auto [c, s] = findModelService(ctx, app, ref);
    // The deletion follows without a test of any result, so a refusal has to leave this function
    // as an exception.
    app.confirm("Delete the model service " + s.Name, yes);
    api::DeleteModelService(*c, ctx, s.ID);
    app.Progress("Deleted {}.", s.Name);
}

struct ModelsInvokeOptions {
    std::string path, method, data;
};

// Checks the method and reads the body first, then finds the service and sends the request. The
// answer is printed whatever its status, and the status decides afterwards whether the command
// fails.
void runModelsInvoke(std::stop_token ctx, App& app, const ModelsInvokeOptions& o, const std::string& ref) {
    std::string method = projectfile::toUpperASCII(o.method);
    // Runs on the upper-case text, so `post` is accepted; an empty method also passes and is
    // handed on as empty.
    if (!method.empty() && method != "GET" && method != "POST") throw usageError("--method must be GET or POST");
    std::string body = readJSONArg(app, "--data", o.data);
    auto [c, s] = findModelService(ctx, app, ref);
    std::string path = o.path;
    // An explicit --path wins, then the playground path, then /predict. The && binds tighter than
    // the ?:, so the whole test, including the one for a missing Playground, guards the read of
    // its Path.
    if (path.empty()) path = s.Playground && !s.Playground->Path.empty() ? s.Playground->Path : "/predict";
    auto res = api::InvokeModelService(*c, ctx, s.ID, path, method, body);
    auto printer = app.Printer();
    if (printer.Machine()) {
        printer.Print(res);
    } else {
        app.Progress("{} {} ({} ms)", res.Status, Dash(res.ContentType), res.DurationMS);
        *app.Out << res.BodyText() << "\n";
    }
    // Thrown after the output, so a 500 shows its body and then fails the command; 399 and below
    // end normally.
    if (res.Status >= 400) throw Error(fmt::format("the model service answered {}", res.Status));
}

// Shared frame of the service subcommands with a single SERVICE argument. Callers add aliases,
// examples and flags to the returned command before they move it into the group.
std::unique_ptr<cli::Command> newServiceCmd(const std::string& use, const std::string& shortText,
                                            std::function<void(cli::Command&, const std::string&)> run) {
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = use;
    cmd->Short = shortText;
    cmd->Args = cli::ExactArgs(1);
    // Reading args[0] relies on the ExactArgs(1) set above. The function is moved into the lambda,
    // which then owns whatever the caller captured in it.
    cmd->Run = [run = std::move(run)](cli::Command& c, const std::vector<std::string>& args) { run(c, args[0]); };
    return cmd;
}

}  // namespace

// Gives back the client together with the service, so a command makes its lookup and the request
// that follows with the same client.
std::pair<std::shared_ptr<api::Client>, api::ModelService> findModelService(std::stop_token ctx, App& app,
                                                                           const std::string& ref) {
    auto c = app.Client();
    auto s = api::FindModelService(*c, ctx, ref);
    return {c, std::move(s)};
}

// The one detail view of a service, used by get and stop and after deploy, start and update. The
// printer gets the service itself along with the table builder, so a new table row does not change
// the value it is handed.
void printModelService(App& app, const api::ModelService& s) {
    app.Printer().Print(s, [&](output::TableWriter& t) {
        t.KV("Name", s.Name);
        t.KV("ID", s.ID);
        t.KV("Model", Dash(s.ModelName()));
        t.KV("Region", Dash(s.RegionName));
        // The message is added only when there is one, so a bare status is not followed by empty
        // brackets.
        t.KV("Status", s.StatusMessage.empty() ? s.Status : s.Status + " (" + s.StatusMessage + ")");
        t.KV("Engine", fmt::format("{} on {}, {} mode, {} API", s.Engine, s.Device, s.Mode, Dash(s.API)));
        if (s.GPU) t.KV("GPU", gpuText(*s.GPU));
        t.KV("Resources", fmt::format("cpu {}, memory {} MiB, timeout {}s", Dash(s.CPU), s.MemoryMB, s.TimeoutSeconds));
        // A service with bounds 1 and 4 that does not scale to zero prints "1-4".
        t.KV("Scale", fmt::format("{}-{}{}", s.MinScale, s.MaxScale, s.ScaleToZero ? ", scales to zero" : ""));
        if (!s.Image.empty()) t.KV("Image", s.Image);
        t.KV("URL", Dash(s.URL));
        if (!s.OpenAIBase.empty()) t.KV("OpenAI base", s.OpenAIBase);
        if (!s.ServedName.empty()) t.KV("Served name", s.ServedName);
        if (s.Playground) t.KV("Invoke", "zelk models invoke " + s.Name + " --path " + s.Playground->Path + " --data '…'");
        t.KV("Bindings", std::to_string(s.BindingsCount));
    });
}

// Sets up deploy with three groups of flags: its own, the settings and the wait. They live in one
// options struct that the Run lambda keeps alive.
std::unique_ptr<cli::Command> newModelsDeployCmd(App& app) {
    auto o = std::make_shared<ModelsDeployOptions>();
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = "deploy MODEL";
    cmd->Short = "Serve a model: create a model service and deploy it";
    cmd->Long = kDeployLong;
    cmd->Example = kDeployExample;
    cmd->Args = cli::ExactArgs(1);
    auto& f = cmd->Flags();
    f.StringVar(&o->name, "name", "", "", "service name (default: from the model's name)");
    f.StringVar(&o->region, "region", "", "", "region (name or id; default: the only active region)");
    f.StringVar(&o->revision, "revision", "", "", "Hub branch, tag or commit of a Hub model (default main)");
    f.BoolVar(&o->noStart, "no-start", "", false, "create the service stopped (start it with zelk models services start)");
    o->settings.registerFlags(*cmd);
    o->wait.registerFlags(*cmd, "the service is ready", kModelWaitTimeout);
    // The command itself is passed on with the options, because settings() has to ask it which
    // flags were given. app is captured by reference and must outlive the command.
    cmd->Run = [&app, o](cli::Command& c, const std::vector<std::string>& args) {
        runModelsDeploy(c.Context(), app, c, *o, args[0]);
    };
    return cmd;
}

// Builds the `services` group and its subcommands. The values the flags write to are held by
// shared pointers that the lambdas copy, since this function has returned by the time a command is
// parsed and run.
std::unique_ptr<cli::Command> newModelServicesCmd(App& app) {
    // One string serves both the group and its `ls`, so --region has the same effect whichever of
    // the two it is given to.
    auto region = std::make_shared<std::string>();
    auto group = std::make_unique<cli::Command>();
    group->Use = "services";
    group->Aliases = {"service", "svc"};
    group->Short = "List and manage model services";
    group->Args = cli::NoArgs();
    // Copied into the Run of both commands; the copies share the region string, so they read what
    // the parser wrote.
    auto list = [&app, region](cli::Command& c, const std::vector<std::string>&) {
        runModelServicesList(c.Context(), app, *region);
    };
    group->Run = list;

    auto ls = std::make_unique<cli::Command>();
    ls->Use = "ls";
    ls->Aliases = {"list"};
    ls->Short = "List model services";
    ls->Args = cli::NoArgs();
    ls->Flags().StringVar(region.get(), "region", "", "", "only the services of this region");
    ls->Run = list;
    // Has to come after --region is defined on ls and before ls is moved into the group, since the
    // pointer is empty after the move.
    copyFlags(*group, *ls);
    group->AddCommand(std::move(ls));

    group->AddCommand(newServiceCmd("get SERVICE", "Show a model service", [&app](cli::Command& c, const std::string& ref) {
        runModelServiceGet(c.Context(), app, ref);
    }));

    auto startWait = std::make_shared<modelWaitFlags>();
    auto start = newServiceCmd("start SERVICE", "Deploy a stopped (or failed) model service",
                               [&app, startWait](cli::Command& c, const std::string& ref) {
                                   runModelServiceStart(c.Context(), app, *startWait, ref);
                               });
    start->Aliases = {"deploy"};
    // The flags need an existing command, so they are added after it is made; the lambda above
    // already holds the same object and reads it only when the command runs.
    startWait->registerFlags(*start, "the service is ready", kModelWaitTimeout);
    group->AddCommand(std::move(start));

    group->AddCommand(newServiceCmd("stop SERVICE",
                                    "Stop a model service (its settings stay; start it again with `start`)",
                                    [&app](cli::Command& c, const std::string& ref) {
                                        runModelServiceStop(c.Context(), app, ref);
                                    }));

    auto uo = std::make_shared<ModelServiceUpdateOptions>();
    auto update = newServiceCmd("update SERVICE",
                                "Change settings of a model service; a running service is redeployed with them",
                                [&app, uo](cli::Command& c, const std::string& ref) {
                                    runModelServiceUpdate(c.Context(), app, c, *uo, ref);
                                });
    update->Example = kUpdateExample;
    uo->settings.registerFlags(*update);
    // The text goes into the help of --wait, which then reads "wait until a redeployed service is
    // ready".
    uo->wait.registerFlags(*update, "a redeployed service is ready", kModelWaitTimeout);
    group->AddCommand(std::move(update));

    // The flag writes the line count here, and the lambda hands it on to the log request as given.
    auto tail = std::make_shared<int64_t>(200);
    auto logs = newServiceCmd("logs SERVICE", "Print the last log lines of the engine container of up to five pods",
                              [&app, tail](cli::Command& c, const std::string& ref) {
                                  runModelServiceLogs(c.Context(), app, *tail, ref);
                              });
    logs->Flags().Int64Var(tail.get(), "tail", "", 200, "lines per pod (10-2000)");
    group->AddCommand(std::move(logs));

    group->AddCommand(newServiceCmd("bindings SERVICE", "List the projects that use a model service",
                                    [&app](cli::Command& c, const std::string& ref) {
                                        runModelServiceBindings(c.Context(), app, ref);
                                    }));

    // Starts as false, so the deletion asks for consent unless --yes is given.
    auto yes = std::make_shared<bool>(false);
    auto rm = newServiceCmd("rm SERVICE", "Tear a model service down and delete it",
                            [&app, yes](cli::Command& c, const std::string& ref) {
                                runModelServiceRemove(c.Context(), app, *yes, ref);
                            });
    rm->Aliases = {"remove", "delete"};
    rm->Flags().BoolVar(yes.get(), "yes", "y", false, "do not ask for confirmation");
    group->AddCommand(std::move(rm));
    group->AddCommand(newModelServiceSecurityCmd(app));
    return group;
}

// Ties the three request flags to shared options and sends them with the service reference to
// runModelsInvoke.
std::unique_ptr<cli::Command> newModelsInvokeCmd(App& app) {
    auto o = std::make_shared<ModelsInvokeOptions>();
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = "invoke SERVICE";
    cmd->Short = "Send one request to a model service (it wakes a service scaled to zero)";
    cmd->Long = kInvokeLong;
    cmd->Example = kInvokeExample;
    cmd->Args = cli::ExactArgs(1);
    cmd->Flags().StringVar(&o->path, "path", "", "", "request path (default: the service's playground path)");
    cmd->Flags().StringVar(&o->method, "method", "X", "", "POST (default) or GET");
    cmd->Flags().StringVar(&o->data, "data", "d", "", "JSON body, @file.json or - (stdin)");
    // ExactArgs(1) above is what makes args[0] valid; o is captured by value so the options
    // outlive this function.
    cmd->Run = [&app, o](cli::Command& c, const std::vector<std::string>& args) {
        runModelsInvoke(c.Context(), app, *o, args[0]);
    };
    return cmd;
}

}  // namespace zelk::cmd
