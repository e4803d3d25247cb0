// The settings flags that `models deploy` and `models services update` share: only flags given
// on the command line become settings.
#include "api/models/services.hpp"
#include "cli/command.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/helpers/helpers.hpp"
#include "cmd/models/models.hpp"
#include "projectfile/env_names.hpp"
#include "util/text.hpp"

namespace zelk::cmd {

// Turns command-line flags into the settings of a model service. registerFlags ties the fields to
// flags with their defaults; after parsing, settings() asks the command which flags were changed,
// so a default is never mistaken for a choice of the user. Both methods need the same command, and
// the flag names are plain strings that must match between them. The flags point into this object,
// so it must stay at its address until parsing is done.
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

// Checks values and combinations on the way and throws a usage error at the first bad one, so the
// caller gets either a complete set or nothing.
api::ModelServiceSettings modelSettingsFlags::settings(const cli::Command& cmd) const {
    auto given = [&](const char* name) { return cmd.Changed(name); };
    api::ModelServiceSettings s;
    if (given("mode") && mode != "online" && mode != "offline") throw usageError("--mode must be online or offline");
    if (given("device") && device != "cpu" && device != "gpu") throw usageError("--device must be cpu or gpu");
    if (given("mode")) s.Mode = mode;
    if (given("device")) s.Device = device;
    if (given("engine")) s.Engine = engine;
    // One of the three GPU flags is enough for a request: `--gpu-memory 40000` alone gives a count
    // of 1, no type and a minimum of 40000 MiB.
    if (given("gpu") || given("gpu-type") || given("gpu-memory")) {
        api::GPURequest g{.Count = 1, .Type = gpuType, .MemoryMin = gpuMemory};
        if (given("gpu")) {
            if (gpu < 1) throw usageError("--gpu must be at least 1");
            g.Count = gpu;
        }
        // A GPU request chooses the device itself when --device is missing; an explicit `--device
        // cpu` contradicts it and is refused.
        if (!given("device")) s.Device = "gpu";
        else if (device != "gpu") throw usageError("--gpu needs --device gpu");
        s.GPU = g;
    }
    if (given("cpu")) s.CPU = cpu;
    if (given("memory-mb")) s.MemoryMB = memoryMB;
    if (given("min-scale")) s.MinScale = minScale;
    if (given("max-scale")) s.MaxScale = maxScale;
    // Compared only when both are given, because an unset 0 says nothing about the service:
    // `--max-scale 2` alone passes, `--min-scale 3 --max-scale 2` does not.
    if (given("min-scale") && given("max-scale") && maxScale < minScale)
        throw usageError("--min-scale must not be greater than --max-scale");
    if (given("scale-to-zero")) s.ScaleToZero = scaleToZero;
    if (given("request-timeout")) s.TimeoutSeconds = requestTimeout;
    if (given("image")) s.Image = image;
    if (given("arg")) s.Args = args;
    if (given("env")) {
        auto vars = parseKeyValues("--env", env);
        // Names are checked in the order given, so the first bad one is the one reported.
        for (const auto& item : env) {
            try {
                // The name is the text before the first `=`, so `A=b=c` checks `A`; with no `=` at
                // all, find gives npos and substr takes the whole item.
                projectfile::ValidateEnvName(std::string(util::trimSpace(item.substr(0, item.find('=')))));
            } catch (const Error& e) {
                // Turned into a usage error so that a bad name is reported like the other wrong
                // flag values.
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

}  // namespace zelk::cmd
