// The `zelk runtimes` subcommands that change the catalog or drive the platform's work:
// register, update, rm, validate, template, build and test-deploy.

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>

#include <fmt/format.h>

#include "api/client.hpp"
#include "api/errors.hpp"
#include "api/lookups.hpp"
#include "api/runtimes/runtimes_catalog.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/errors.hpp"
#include "cmd/helpers.hpp"
#include "cmd/runtimes/runtimes.hpp"
#include "output/printer.hpp"
#include "scaffold/scaffold.hpp"
#include "util/errors.hpp"
#include "util/fileio.hpp"
#include "util/gotext.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace zelk::cmd {

namespace fs = std::filesystem;

namespace {

constexpr Duration kBuildTimeout = std::chrono::minutes(15);

// A manifest and, with --files, the regular files at the top level of that directory.
struct RuntimeSource {
    std::string Manifest;
    std::optional<std::map<std::string, std::string>> Files;
};

RuntimeSource runtimeSource(App& app, const std::string& file, const std::string& filesDir) {
    if (file.empty()) throw usageError("give the manifest with -f runtime.yaml (or -f - for stdin)");
    RuntimeSource s;
    s.Manifest = readFileArg(app, file, "-f");
    if (util::trimSpace(s.Manifest).empty()) throw usageErrorf("{} is empty", file);
    if (!filesDir.empty()) {
        std::map<std::string, std::string> files;
        std::error_code ec;
        fs::directory_iterator it(filesDir, ec);
        if (ec) throw util::PathError("open", filesDir, ec.value());
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            std::string path = it->path().string();
            // Links, devices, pipes and sockets are not uploaded; only plain files are.
            std::error_code sec;
            if (!fs::is_regular_file(fs::symlink_status(path, sec))) continue;
            files[it->path().filename().string()] = util::readFile(path);
        }
        if (ec) throw util::PathError("readdir", filesDir, ec.value());
        s.Files = std::move(files);
    }
    return s;
}

void runtimeBuildWait(std::stop_token ctx, App& app, const api::Client& c, const api::RuntimeDetail& d,
                      bool wait, Duration timeout) {
    const auto& versions = d.Runtime.Versions;
    if (std::none_of(versions.begin(), versions.end(), [](const auto& v) { return v.Built; })) return;
    const std::string& id = d.Runtime.ID;
    if (wait) {
        api::WaitRuntimeBuilds(c, ctx, id, "", "", app.waitOptions(timeout, "runtime image build"));
        return;
    }
    app.Progress("Zelk builds the runtime image of {} in each region; `zelk runtimes builds {}` shows the status.",
                 id, id);
}

void printDetail(App& app, const api::RuntimeDetail& d) {
    app.Printer().Print(d, [&](output::TableWriter& t) { runtimeDetail(t, d); });
}

// ---- register ----

struct RegisterOptions {
    std::string File;
    std::string Files;
    std::vector<std::string> Regions;
    bool Wait = false;
    Duration Timeout = kBuildTimeout;
    cli::GivenFlags Given;
};

void runRegister(std::stop_token ctx, App& app, const RegisterOptions& o) {
    RuntimeSource src = runtimeSource(app, o.File, o.Files);
    auto c = app.Client();
    api::RuntimeInput in;
    in.Manifest = src.Manifest;
    in.Files = src.Files;
    if (o.Given.Has("region")) in.Regions = regionIDs(ctx, *c, o.Regions);
    api::RuntimeDetail d = api::RegisterRuntime(*c, ctx, in);
    app.Progress("Registered runtime {} ({}).", d.Runtime.ID, d.Runtime.Source);
    runtimeBuildWait(ctx, app, *c, d, o.Wait, o.Timeout);
    printDetail(app, d);
}

// ---- update ----

struct UpdateOptions {
    std::string File;
    std::string Files;
    std::vector<std::string> Regions;
    bool AllRegions = false;
    bool Enable = false;
    bool Disable = false;
    bool Wait = false;
    Duration Timeout = kBuildTimeout;
    cli::GivenFlags Given;
};

void runUpdate(std::stop_token ctx, App& app, const UpdateOptions& o, const std::string& ref) {
    bool region = o.Given.Has("region");
    if (o.Enable && o.Disable) throw usageError("--enable and --disable exclude each other");
    if (o.AllRegions && region) throw usageError("--region and --all-regions exclude each other");
    if (o.File.empty() && o.Files.empty() && !region && !o.AllRegions && !o.Enable && !o.Disable)
        throw usageError("nothing to change: give -f, --files, --region, --all-regions, --enable or --disable");
    auto c = app.Client();
    api::RuntimeInput in;
    if (!o.File.empty()) {
        RuntimeSource src = runtimeSource(app, o.File, o.Files);
        in.Manifest = src.Manifest;
        in.Files = src.Files;
    } else if (!o.Files.empty()) {
        throw usageError("--files goes with -f (the manifest that uses them)");
    }
    if (region) in.Regions = regionIDs(ctx, *c, o.Regions);
    in.AllRegions = o.AllRegions;
    if (o.Enable) in.IsEnabled = true;
    if (o.Disable) in.IsEnabled = false;
    api::RuntimeDetail d = api::UpdateRuntime(*c, ctx, ref, in);
    app.Progress("Updated runtime {}.", d.Runtime.ID);
    if (!o.File.empty()) runtimeBuildWait(ctx, app, *c, d, o.Wait, o.Timeout);
    printDetail(app, d);
}

// ---- validate ----

struct ValidateOptions {
    std::string File;
    std::string Files;
};

void runValidate(std::stop_token ctx, App& app, const ValidateOptions& o) {
    RuntimeSource src = runtimeSource(app, o.File, o.Files);
    auto c = app.Client();
    std::string name = o.File == "-" ? "manifest" : o.File;
    api::RuntimeValidation v;
    try {
        v = api::ValidateRuntime(*c, ctx, src.Manifest, src.Files);
    } catch (const std::exception& e) {
        std::vector<api::ManifestProblem> problems = api::ManifestProblems(e);
        if (problems.empty()) throw;
        Json value = {{"valid", false}, {"problems", problems}};
        app.Printer().Print(value, [&](output::TableWriter& t) {
            t.Header("PATH", "PROBLEM");
            for (const auto& p : problems) t.Row(p.Path, p.Message);
            t.Note("{}: invalid", name);
        });
        throw api::APIError(422, "POST", "/runtimes/validate",
                            fmt::format("{} is not a valid runtime manifest ({})", name,
                                        countLabel(static_cast<int64_t>(problems.size()), "problem")));
    }
    app.Printer().Print(v, [&](output::TableWriter& t) {
        if (v.Manifest)
            t.Note("{}: valid ({}, {} mode, {} version(s))", name, v.Manifest->ID, v.Manifest->Run.Mode,
                   v.Manifest->Versions.size());
        else
            t.Note("{}: valid", name);
    });
}

// ---- template ----

struct TemplateOptions {
    std::string Type = "xaas";
    std::string Handler;
    std::string RuntimeVersion;
    std::string Out;
    bool Force = false;
};

void runTemplate(std::stop_token ctx, App& app, const TemplateOptions& o, const std::string& ref) {
    if (o.Type != "faas" && o.Type != "xaas") throw usageError("--type must be faas or xaas");
    auto c = app.Client();
    std::map<std::string, std::string> files =
        api::RuntimeVersionTemplate(*c, ctx, ref, o.RuntimeVersion, o.Type, o.Handler);
    if (o.Out.empty()) {
        Json value = {{"files", files}};
        if (app.Printer().Machine()) return app.Printer().Print(value);
        // The files' text as it is: content the user asked for, not a table to escape.
        std::string text;
        for (const auto& [name, content] : files) {  // std::map: sorted
            if (!text.empty()) text += "\n";
            std::string body = content;
            while (!body.empty() && (body.back() == '\n' || body.back() == '\r')) body.pop_back();
            text += "==> " + name + " <==\n" + body + "\n";
        }
        util::writeAll(*app.Out, text);
        return;
    }
    // The names come from the server: each must name one file inside the directory, and
    // nothing is written before every name passed.
    for (const auto& [name, _] : files) {
        if (!scaffold::plainFileName(name))
            throw Error(fmt::format("the template file name {} is not a plain file name", util::quote(name)));
        std::string path = scaffold::joinPath(o.Out, name);
        if (scaffold::pathExists(path) && !o.Force) throw usageErrorf("{} exists; pass --force to overwrite", path);
    }
    scaffold::makeDirs(o.Out);
    std::vector<std::string> written;
    for (const auto& [name, content] : files) {
        std::string path = scaffold::joinPath(o.Out, name);
        util::writeFile(path, content, 0644);
        written.push_back(path);
    }
    Json value = {{"files", written}};
    app.Printer().Print(value, [&](output::TableWriter& t) {
        for (const auto& p : written) t.Note("created {}", p);
    });
}

// ---- build and test-deploy ----

struct BuildOptions {
    std::string Region;
    std::string Version;
    bool Wait = false;
    Duration Timeout = kBuildTimeout;
};

void runBuild(std::stop_token ctx, App& app, const BuildOptions& o, const std::string& ref) {
    auto c = app.Client();
    api::Region region = api::FindRegion(*c, ctx, o.Region);
    std::vector<api::RuntimeBuild> started = api::BuildRuntime(*c, ctx, ref, region.ID, o.Version);
    app.Progress("Building {} in {}.", ref, region.Name);
    auto print = [&](const std::vector<api::RuntimeBuild>& builds) {
        app.Printer().Print(builds, [&](output::TableWriter& t) { runtimeBuildsTable(t, builds); });
    };
    if (!o.Wait) {
        print(started);
        return;
    }
    std::optional<std::vector<api::RuntimeBuild>> last;
    std::vector<api::RuntimeBuild> builds;
    try {
        builds = api::WaitRuntimeBuilds(*c, ctx, ref, region.ID, o.Version,
                                        app.waitOptions(o.Timeout, "runtime image build"), &last);
    } catch (const std::exception&) {
        // The builds of the last poll show which one failed or still runs.
        if (last) {
            try {
                print(*last);
            } catch (const std::exception&) {
                // The wait's failure is what the user needs to see.
            }
        }
        throw;
    }
    print(builds);
}

struct TestDeployOptions {
    std::string Region;
    std::string Version;
};

void runTestDeploy(std::stop_token ctx, App& app, const TestDeployOptions& o, const std::string& ref) {
    auto c = app.Client();
    api::Region region = api::FindRegion(*c, ctx, o.Region);
    api::Project p = api::TestDeployRuntime(*c, ctx, ref, region.ID, o.Version);
    app.Printer().Print(p, [&](output::TableWriter& t) {
        t.KV("Project", p.Name);
        t.KV("Region", region.Name);
        if (!p.EndpointURL.empty()) t.KV("URL", p.EndpointURL);
        t.Note("");
        t.Note("Follow it with `zelk status -p {}`; remove it with `zelk projects delete {}`.", p.Name, p.Name);
    });
}

}  // namespace

std::unique_ptr<cli::Command> runtimesRegisterCmd(App& app) {
    auto o = std::make_shared<RegisterOptions>();
    auto c = std::make_unique<cli::Command>();
    c->Use = "register -f runtime.yaml";
    c->Aliases = {"create"};
    c->Short = "Register a runtime plugin from a runtime.yaml manifest";
    c->Long =
        "Register a runtime plugin from a runtime.yaml manifest.\n"
        "\n"
        "A platform runtime needs runtimes.manage, a custom runtime of the organization\n"
        "runtimes.use_custom. --files uploads the contents of a directory with it (the Dockerfile\n"
        "and build context of dockerfile versions). The platform builds the image of dockerfile and\n"
        "git versions in every region; --wait waits for those builds.";
    c->Example =
        "  zelk runtimes register -f runtime.yaml\n"
        "  zelk runtimes register -f runtime.yaml --files ./image --wait\n"
        "  zelk runtimes register -f runtime.yaml --region eu-1";
    c->Args = cli::NoArgs();
    auto& f = c->Flags();
    f.StringVar(&o->File, "file", "f", "", "the manifest (runtime.yaml, YAML or JSON; - reads stdin)");
    f.StringVar(&o->Files, "files", "", "",
                "directory whose files are uploaded with the runtime (Dockerfile, build context)");
    f.StringArrayVar(&o->Regions, "region", "", {},
                     "offer the runtime in these regions only (name or id, repeatable; default all)");
    f.BoolVar(&o->Wait, "wait", "", false, "wait until the runtime images of dockerfile and git versions are built");
    f.DurationVar(&o->Timeout, "timeout", "", kBuildTimeout, "how long --wait waits");
    c->Run = [&app, o](cli::Command& cmd, const std::vector<std::string>&) { 
        RegisterOptions opts = *o;
        opts.Given = cmd.Given();
        runRegister(cmd.Context(), app, opts);
    };
    return c;
}

std::unique_ptr<cli::Command> runtimesUpdateCmd(App& app) {
    auto o = std::make_shared<UpdateOptions>();
    auto c = std::make_unique<cli::Command>();
    c->Use = "update RUNTIME";
    c->Short = "Change a runtime: manifest, files, regions, enabled";
    c->Long =
        "Change a runtime: manifest, files, regions, enabled.\n"
        "\n"
        "Replaces the manifest and the uploaded files of a registered runtime, sets the regions it\n"
        "is offered in, or enables or disables it. The id in the manifest cannot change. Built-in\n"
        "runtimes accept --region, --all-regions, --enable and --disable only (the API refuses the\n"
        "rest).";
    c->Args = cli::ExactArgs(1);
    auto& f = c->Flags();
    f.StringVar(&o->File, "file", "f", "", "the new manifest (- reads stdin)");
    f.StringVar(&o->Files, "files", "", "", "directory whose files replace the uploaded files (with -f)");
    f.StringArrayVar(&o->Regions, "region", "", {}, "offer the runtime in these regions only (name or id, repeatable)");
    f.BoolVar(&o->AllRegions, "all-regions", "", false, "offer the runtime in every region");
    f.BoolVar(&o->Enable, "enable", "", false, "enable the runtime");
    f.BoolVar(&o->Disable, "disable", "", false,
              "disable the runtime: new projects cannot pick it, deploys of its projects are refused");
    f.BoolVar(&o->Wait, "wait", "", false, "wait until the runtime images of dockerfile and git versions are built");
    f.DurationVar(&o->Timeout, "timeout", "", kBuildTimeout, "how long --wait waits");
    c->Run = [&app, o](cli::Command& cmd, const std::vector<std::string>& args) {
        UpdateOptions opts = *o;
        opts.Given = cmd.Given();
        runUpdate(cmd.Context(), app, opts, args[0]);
    };
    return c;
}

std::unique_ptr<cli::Command> runtimesRmCmd(App& app) {
    auto yes = std::make_shared<bool>(false);
    auto c = std::make_unique<cli::Command>();
    c->Use = "rm RUNTIME";
    c->Aliases = {"remove", "delete"};
    c->Short = "Delete a registered runtime (refused while projects use it)";
    c->Args = cli::ExactArgs(1);
    c->Flags().BoolVar(yes.get(), "yes", "y", false, "do not ask for confirmation");
    c->Run = [&app, yes](cli::Command& cmd, const std::vector<std::string>& args) {
        auto client = app.Client();
        app.confirm("Delete the runtime " + args[0], *yes);
        api::DeleteRuntime(*client, cmd.Context(), args[0]);
        app.Progress("Deleted runtime {}.", args[0]);
        app.Printer().Print(Json{{"deleted", args[0]}}, [](output::TableWriter&) {});
    };
    return c;
}

std::unique_ptr<cli::Command> runtimesValidateCmd(App& app) {
    auto o = std::make_shared<ValidateOptions>();
    auto c = std::make_unique<cli::Command>();
    c->Use = "validate -f runtime.yaml";
    c->Short = "Check a manifest the way registration does";
    c->Long =
        "Check a manifest the way registration does.\n"
        "\n"
        "Validates a manifest against the platform's schema and rules (POST /runtimes/validate)\n"
        "without registering it. Every problem is listed with its path; an invalid manifest exits\n"
        "with code 5.";
    c->Args = cli::NoArgs();
    c->Flags().StringVar(&o->File, "file", "f", "", "the manifest (- reads stdin)");
    c->Flags().StringVar(&o->Files, "files", "", "", "directory whose files count as uploaded with the runtime");
    c->Run = [&app, o](cli::Command& cmd, const std::vector<std::string>&) { runValidate(cmd.Context(), app, *o); };
    return c;
}

std::unique_ptr<cli::Command> runtimesTemplateCmd(App& app) {
    auto o = std::make_shared<TemplateOptions>();
    auto c = std::make_unique<cli::Command>();
    c->Use = "template RUNTIME";
    c->Short = "Print or write the starter files of a runtime";
    c->Args = cli::ExactArgs(1);
    auto& f = c->Flags();
    f.StringVar(&o->Type, "type", "", "xaas", "project type: xaas (one script) or faas (a set of files)");
    f.StringVar(&o->Handler, "handler", "", "",
                "handler: the function (xaas) or file.function (faas); default the runtime's");
    f.StringVar(&o->RuntimeVersion, "runtime-version", "", "",
                "the starter of this runtime version (default: the runtime's default version)");
    f.StringVar(&o->Out, "out", "", "", "write the files into this directory instead of printing them");
    f.BoolVar(&o->Force, "force", "", false, "overwrite existing files with --out");
    c->Run = [&app, o](cli::Command& cmd, const std::vector<std::string>& args) {
        runTemplate(cmd.Context(), app, *o, args[0]);
    };
    return c;
}

std::unique_ptr<cli::Command> runtimesBuildCmd(App& app) {
    auto o = std::make_shared<BuildOptions>();
    auto c = std::make_unique<cli::Command>();
    c->Use = "build RUNTIME";
    c->Short = "Rebuild the image of a runtime's dockerfile and git versions in a region";
    c->Args = cli::ExactArgs(1);
    auto& f = c->Flags();
    f.StringVar(&o->Region, "region", "", "", "region name or id (default: the only active region)");
    f.StringVar(&o->Version, "version", "", "", "only this version (default: every dockerfile and git version)");
    f.BoolVar(&o->Wait, "wait", "", false, "wait until the builds are ready (a failed build exits with code 6)");
    f.DurationVar(&o->Timeout, "timeout", "", kBuildTimeout, "how long --wait waits");
    c->Run = [&app, o](cli::Command& cmd, const std::vector<std::string>& args) {
        runBuild(cmd.Context(), app, *o, args[0]);
    };
    return c;
}

std::unique_ptr<cli::Command> runtimesTestDeployCmd(App& app) {
    auto o = std::make_shared<TestDeployOptions>();
    auto c = std::make_unique<cli::Command>();
    c->Use = "test-deploy RUNTIME";
    c->Short = "Deploy the runtime's starter template as a test project in a region";
    c->Long =
        "Deploy the runtime's starter template as a test project in a region.\n"
        "\n"
        "The platform creates an xaas project named rt-<runtime>-<random> with the HTTP trigger and\n"
        "the runtime's starter template in the region, builds it when needed and deploys it as soon\n"
        "as its version is ready.";
    c->Args = cli::ExactArgs(1);
    c->Flags().StringVar(&o->Region, "region", "", "", "region name or id (default: the only active region)");
    c->Flags().StringVar(&o->Version, "version", "", "", "runtime version (default: the runtime's default)");
    c->Run = [&app, o](cli::Command& cmd, const std::vector<std::string>& args) {
        runTestDeploy(cmd.Context(), app, *o, args[0]);
    };
    return c;
}

}  // namespace zelk::cmd
