/*
 * Checks how a dev session turns a runtime plugin's manifest and a project file into docker work,
 * from rendered placeholder text up to complete docker argument lists. The first tests call single
 * functions and compare their results with exact texts; the later ones share a fixture with a
 * project folder, a cache folder, a resolver and a fake docker that records its calls. Those tests
 * put a Spec into the resolver, adjust its plugin, make a plan and then hand that plan to the
 * preparation or to a whole run. The order matters, because a plan is built from what the resolver
 * holds when it is made. Assertions on files therefore look under the folders the plan names, and
 * assertions on behaviour look at the recorded docker calls and the collected messages.
 */
#include "dev/plugin.hpp"

#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "api/runtimes/runtimes_catalog.hpp"
#include "dev/run.hpp"
#include "dev_fixture.hpp"
#include "platform/files.hpp"
#include "runtimes/platform_resolvers.hpp"
#include "util/fileio.hpp"

namespace zelk::test {
namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;
using Values = std::map<std::string, std::string>;

TEST(PlaceholdersTest, Rendering) {
    struct Case {
        std::string text;
        Values values;
        std::string want;
    } cases[] = {
        {"{handler}/{Handler}/{file}", {{"handler", "run"}, {"file", "a.lua"}}, "run/Run/a.lua"},
        {"{image}|{other}|{if:other}x{end}", {{"version", "1"}}, "|{other}|{if:other}x{end}"},
        {"a{if:semver}b", {{"version", "3.12"}}, "a{if:semver}b"},
        {"v{semver}", {{"version", "3.12"}}, "v3.12"},
        {"v{semver}", {{"version", "3.12.1"}}, "v3.12.1"},
        {"[{if:semver}\n{semver}\n{end}]", {{"version", "latest"}}, "[]"},
        {"[{if:semver}{semver}{end}]", {{"version", "3"}}, "[]"},
        {"[{if:semver}{semver}{end}]", {{"version", "3.12.1.4"}}, "[]"},
        {"{if:mode}{{mode}}{end}{if:file}x{end}", {{"mode", "http"}}, "{http}"},
        {"{handler}", {{"handler", "{version}"}, {"version", "9"}}, "{version}"},
        {"{Handler}", {{"handler", "x"}, {"Handler", "Y"}}, "Y"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(dev::renderPlaceholders(c.text, c.values), c.want);
    }
}

// A value stays bare while it holds only characters such as letters, digits and = , / : @ and the
// dot. A space or an empty value brings quotes, and inside them backslash, quote and dollar are
// escaped, so $HOME reaches the container as text instead of being expanded by the Dockerfile.
TEST(PlaceholdersTest, DockerfileEnvValues) {
    std::pair<std::string, std::string> cases[] = {
        {"x=1,y=2", "x=1,y=2"},
        {"reg.io/a/b:1.2@sha256", "reg.io/a/b:1.2@sha256"},
        {"a b", "\"a b\""},
        {"", "\"\""},
        {"C:\\x \"$HOME\"", "\"C:\\\\x \\\"\\$HOME\\\"\""},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(dev::dockerfileEnvValue(in), want) << in;
}

// For faas the handler is split at its dots: "app.start.extra" gives app.lua and start, and the
// rest is dropped. Without a dot the whole text is the function, and an empty part falls back to
// its default, so ".start" gives main.lua and handler. For xaas the file name and handler are
// taken as given, with the same defaults. The extension is the manifest's first one, lua and not
// luau.
TEST(PluginEntrypointTest, FilesAndHandlers) {
    api::RuntimeManifest m;
    m.Extensions = {"lua", "luau"};
    struct Case {
        std::string type, file, handler, wantFile, wantHandler;
    } cases[] = {
        {"xaas", "", "", "main.lua", "handler"},
        {"xaas", "job.lua", "go", "job.lua", "go"},
        {"faas", "", "app.start.extra", "app.lua", "start"},
        {"faas", "", "process", "main.lua", "process"},
        {"faas", "", ".start", "main.lua", "handler"},
        {"faas", "", "app.", "app.lua", "handler"},
        {"faas", "", "", "main.lua", "handler"},
    };
    for (const auto& c : cases) {
        projectfile::File f;
        f.Type = c.type;
        f.FileName = c.file;
        f.Handler = c.handler;
        auto [file, handler] = dev::pluginEntrypoint(f, m);
        EXPECT_EQ(file, c.wantFile) << c.handler;
        EXPECT_EQ(handler, c.wantHandler) << c.handler;
    }
    // The manifest's own defaults replace main and handler when the project names neither. The
    // file is given without an extension, so "index" becomes index.lua.
    m.Handler.File = "index";
    m.Handler.Function = "main";
    projectfile::File f;
    f.Type = "faas";
    EXPECT_EQ(dev::pluginEntrypoint(f, m), (std::pair<std::string, std::string>{"index.lua", "main"}));
}

// Values for the Dockerfile texts below. The version 5.4 has two numeric parts, so it also fills
// {semver}, and "make {semver}" becomes "make 5.4".
const Values kSetB = {{"mode", "http"}, {"version", "5.4"},     {"file", "main.lua"},
                      {"handler", "handler"}, {"trigger", "http"}, {"image", "reg/lua:5.4"}};

TEST(FunctionDockerfileTest, WholeTexts) {
    api::RuntimeManifest deps;
    deps.Run.Mode = "http";
    // The "<&>" argument must come out unchanged in the JSON form of ENTRYPOINT, which rules out
    // an encoder that escapes those characters for HTML.
    deps.Run.Command = {"lua", "{file}", "<&>"};
    deps.Dependencies = api::ManifestDeps{};
    deps.Dependencies->File = "deps.txt";
    deps.Dependencies->Install = "install {version}";
    deps.Dependencies->Copy = {{"/build/code/lib", "/app/lib"}};
    deps.Dependencies->Env["LIB"] = "/app/{version}";
    // Both "no" values must lose: LIB to the value from the dependencies, and ZELK_HANDLER to the
    // one set from the handler. The expected ENV line holds neither of them.
    deps.Run.Env["LIB"] = "no";
    deps.Run.Env["ZELK_HANDLER"] = "no";

    api::RuntimeManifest build;
    build.Run.Mode = "http";
    build.Run.Command = {"/app/fn"};
    build.Run.Env["GREETING"] = "a b";
    build.Build = api::ManifestBuild{};
    build.Build->Command = "make {semver}";
    // Build and dependencies together let one manifest serve two cases. The case's deps flag alone
    // decides whether the install command, the copied lib folder and the LIB variable appear.
    build.Dependencies = deps.Dependencies;

    api::RuntimeManifest noSource = build;
    noSource.Build->Image = "builder:1";
    // The run image is a template over the base image, here reg/lua:5.4-slim, while Image replaces
    // the base of the build stage only.
    noSource.Build->RunImage = "{image}-slim";
    // Without source the final stage has no copy of code/, yet the build stage still gets it,
    // since the build command works on it.
    noSource.Build->Source = false;

    api::RuntimeManifest exec;
    exec.Run.Mode = "exec";
    exec.Run.Command = {"lua", "{file}", "{image}"};
    // An empty build still creates /build/out. The final stage copies from that folder, and a COPY
    // whose source does not exist would fail the docker build.
    exec.Build = api::ManifestBuild{};

    api::RuntimeManifest scheduled;
    scheduled.Run.Mode = "http";
    // A schedule run of "invoke" brings the wrapper binary into the image although the entrypoint
    // stays the plugin's own command. With neither a build nor dependencies, the build stage is
    // left with "RUN true".
    scheduled.Run.Schedule = "invoke";
    scheduled.Run.Command = {"node", "{image}"};

    struct Case {
        std::string name;
        const api::RuntimeManifest* m;
        // Says whether the project has the dependencies file. If false, the manifest's
        // dependencies section has no effect on the text, even when it is filled in.
        bool deps;
        std::string want;
    } cases[] = {
        {"dependencies only", &deps, true,
         "FROM reg/lua:5.4 AS build\nWORKDIR /build/code\nCOPY code/ /build/code/\nRUN install 5.4\n\n"
         "FROM reg/lua:5.4\nWORKDIR /app\nCOPY code/ /app/code/\nCOPY --from=build /build/code/lib /app/lib\n"
         "ENV ZELK_MODE=http ZELK_HANDLER=handler ZELK_FILENAME=main.lua LIB=/app/5.4\nEXPOSE 8080\n"
         "ENTRYPOINT [\"lua\",\"main.lua\",\"<&>\"]\n"},
        {"build, dependency file missing", &build, false,
         "FROM reg/lua:5.4 AS build\nWORKDIR /build/code\nCOPY code/ /build/code/\nRUN mkdir -p /build/out && make 5.4\n\n"
         "FROM reg/lua:5.4\nWORKDIR /app\nCOPY code/ /app/code/\nCOPY --from=build /build/out/ /app/\n"
         "ENV ZELK_MODE=http ZELK_HANDLER=handler ZELK_FILENAME=main.lua GREETING=\"a b\"\nEXPOSE 8080\n"
         "ENTRYPOINT [\"/app/fn\"]\n"},
        {"build with dependencies", &build, true,
         "FROM reg/lua:5.4 AS build\nWORKDIR /build/code\nCOPY code/ /build/code/\n"
         "RUN mkdir -p /build/out && install 5.4 && make 5.4\n\n"
         "FROM reg/lua:5.4\nWORKDIR /app\nCOPY code/ /app/code/\nCOPY --from=build /build/code/lib /app/lib\n"
         "COPY --from=build /build/out/ /app/\n"
         "ENV ZELK_MODE=http ZELK_HANDLER=handler ZELK_FILENAME=main.lua LIB=/app/5.4 GREETING=\"a b\"\n"
         "EXPOSE 8080\nENTRYPOINT [\"/app/fn\"]\n"},
        {"build without source", &noSource, false,
         "FROM builder:1 AS build\nWORKDIR /build/code\nCOPY code/ /build/code/\nRUN mkdir -p /build/out && make 5.4\n\n"
         "FROM reg/lua:5.4-slim\nWORKDIR /app\nCOPY --from=build /build/out/ /app/\n"
         "ENV ZELK_MODE=http ZELK_HANDLER=handler ZELK_FILENAME=main.lua GREETING=\"a b\"\nEXPOSE 8080\n"
         "ENTRYPOINT [\"/app/fn\"]\n"},
        {"exec", &exec, false,
         "FROM reg/lua:5.4 AS build\nWORKDIR /build/code\nCOPY code/ /build/code/\nRUN mkdir -p /build/out\n\n"
         "FROM reg/lua:5.4\nWORKDIR /app\nCOPY code/ /app/code/\nCOPY --from=build /build/out/ /app/\n"
         "COPY .zelk/zelk-wrapper /zelk/zelk-wrapper\n"
         "ENV ZELK_MODE=http ZELK_HANDLER=handler ZELK_FILENAME=main.lua "
         "ZELK_COMMAND=\"[\\\"lua\\\",\\\"main.lua\\\",\\\"reg/lua:5.4\\\"]\" ZELK_INPUT=json ZELK_WRAPPER_MODE=exec\n"
         "EXPOSE 8080\nENTRYPOINT [\"/zelk/zelk-wrapper\"]\n"},
        {"http with a schedule run of invoke", &scheduled, false,
         "FROM reg/lua:5.4 AS build\nWORKDIR /build/code\nCOPY code/ /build/code/\nRUN true\n\n"
         "FROM reg/lua:5.4\nWORKDIR /app\nCOPY code/ /app/code/\nCOPY .zelk/zelk-wrapper /zelk/zelk-wrapper\n"
         "ENV ZELK_MODE=http ZELK_HANDLER=handler ZELK_FILENAME=main.lua\nEXPOSE 8080\n"
         "ENTRYPOINT [\"node\",\"reg/lua:5.4\"]\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dev::functionDockerfile(*c.m, kSetB, c.deps), c.want);
    }
}

// The tag carries a hash over the version record and the runtime's files. The cache folder is not
// part of it, so the same runtime gets the same tag from any cache location.
TEST(RuntimeImageBuildTest, TagsAndContexts) {
    api::ManifestVersion v;
    v.Version = "5.4";
    v.Dockerfile = "Dockerfile";
    v.BuildArgs["LUA"] = "5.4";
    std::map<std::string, std::string> files = {{"Dockerfile", "FROM x\n"}, {"entry.sh", "echo\n"}};
    dev::ImageBuild b = dev::runtimeImageBuild("/c", "lua", v, files);
    EXPECT_EQ(b.What, "runtime image lua 5.4");
    EXPECT_TRUE(b.Tag.starts_with("zelk-dev-runtime-lua:5.4-")) << b.Tag;
    // The last 12 characters of the tag are the hash, and the context folder ends in the same
    // ones. Two variants of one version therefore never share a folder unless their hashes are
    // equal.
    std::string hash = b.Tag.substr(b.Tag.size() - 12);
    EXPECT_EQ(b.Context, (fs::path("/c") / "runtimes" / ("lua-5.4-" + hash)).string());
    EXPECT_EQ(b.Dockerfile, (fsPath(b.Context) / "Dockerfile").string());
    EXPECT_EQ(b.Files, files);
    EXPECT_TRUE(b.Cached);
    EXPECT_EQ(b.Args(), (Args{"build", "-t", b.Tag, "--label", "zelk.dev=1", "--force-rm", "-f", b.Dockerfile, "--build-arg",
                              "LUA=5.4", b.Context}));
    // Equal inputs, equal tag; any change of a file or the record, another one.
    EXPECT_EQ(dev::runtimeImageBuild("/other", "lua", v, files).Tag, b.Tag);
    auto changed = files;
    changed["entry.sh"] = "echo 2\n";
    EXPECT_NE(dev::runtimeImageBuild("/c", "lua", v, changed).Tag, b.Tag);
    auto v2 = v;
    v2.BuildArgs["LUA"] = "5.4.6";
    EXPECT_NE(dev::runtimeImageBuild("/c", "lua", v2, files).Tag, b.Tag);

    // The record names a Dockerfile that the files do not contain. This is reported when the build
    // is described, before docker is involved.
    v2.Dockerfile = "Missing";
    try {
        dev::runtimeImageBuild("/c", "lua", v2, files);
        FAIL() << "no error";
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()),
                  "version 5.4 of the runtime lua builds from Missing, which is not among the runtime's files");
    }

    // Docker reads a git context as url#ref:folder. Slashes around the path are trimmed, so
    // "/images/node/" gives "#R:images/node" and "/" counts as no path at all. A path without a
    // ref keeps the colon, as in "#:images/node", and with neither there is no fragment.
    struct GitCase {
        std::string ref, path, dockerfile, context, wantDockerfile;
    } gits[] = {
        {"R", "/images/node/", "", "https://g/r.git#R:images/node", "Dockerfile"},
        {"", "images/node", "D2", "https://g/r.git#:images/node", "D2"},
        {"v1", "/", "", "https://g/r.git#v1", "Dockerfile"},
        {"", "", "", "https://g/r.git", "Dockerfile"},
    };
    for (const auto& g : gits) {
        api::ManifestVersion gv = v;  // a git source wins over the Dockerfile
        gv.Git = api::ManifestGit{"https://g/r.git", g.ref, g.path, g.dockerfile};
        dev::ImageBuild gb = dev::runtimeImageBuild("/c", "lua", gv, {});
        EXPECT_EQ(gb.Context, g.context);
        EXPECT_EQ(gb.Dockerfile, g.wantDockerfile);
        // Files is unset rather than empty for a git source: docker fetches the context itself, so
        // there is nothing to write out beforehand.
        EXPECT_FALSE(gb.Files);
    }
}

// A runtime plugin from the catalog, as the resolver attaches it to a Spec.
runtimes::Spec pluginSpec(const std::string& mode, const std::string& image = "reg/lua:5.4") {
    auto p = std::make_shared<runtimes::Plugin>();
    p->Manifest.ID = "lua";
    p->Manifest.Extensions = {"lua"};
    p->Manifest.Run.Mode = mode;
    p->Manifest.Run.Command = {"lua", "{file}", "{image}"};
    // Collides on purpose with a variable the plan sets or the user may give, so a test can show
    // that this value does not win.
    p->Manifest.Run.Env["ZELK_MODE"] = "nope";
    // Shows that environment values are rendered as well: with the default handler it becomes
    // "Handler".
    p->Manifest.Run.Env["GREETING"] = "{Handler}";
    p->Version.Version = "5.4";
    runtimes::Spec s;
    s.ID = "lua";
    s.Version = "5.4";
    // An empty image describes a runtime without a published one. A plan then needs the version to
    // say how the image is built, and is refused otherwise.
    s.Image = image;
    s.Port = 8080;
    s.CodeDir = "/app/code";
    s.Plugin = p;
    return s;
}

// Base for the tests that make plans. Each test must set resolver->Specs["lua"] before it calls
// plugin(), plan() or err().
class PluginPlanTest : public ::testing::Test, public DevFixture {
protected:
    // Pins the wrapper image, because its name appears in messages and docker arguments and its
    // hash names the wrapper's folder. It is a member so that a test can set another value.
    EnvGuard wrapper{"ZELK_WRAPPER_IMAGE", "wrap:1"};
    // main.lua is the default handler file for this runtime, and a plan is refused when the
    // handler file is missing.
    PluginPlanTest() { project.write("main.lua", "return 1\n"); }
    // Casting const away is well defined here because pluginSpec creates the Plugin as a non-const
    // object. The pointer must already be set, since it is dereferenced without a check.
    runtimes::Plugin& plugin() { return const_cast<runtimes::Plugin&>(*resolver->Specs["lua"].Plugin); }
    // The extra text is appended to the three base lines, so it has to be complete top-level YAML
    // lines, each ending in a line feed.
    dev::Plan plan(const std::string& extra = "") {
        return dev::MakePlan({}, options("name: shop\ntype: faas\nruntime: lua\n" + extra));
    }
    // Gives the message of a refused plan, or an empty string when planning succeeds, so comparing
    // with "" asserts success.
    std::string err(const std::string& extra = "") {
        try {
            plan(extra);
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }
};

TEST_F(PluginPlanTest, HTTPPluginWithAPublishedImage) {
    resolver->Specs["lua"] = pluginSpec("http");
    dev::RunOptions o = options("name: shop\ntype: faas\nruntime: lua\n");
    o.Env = {{"ZELK_MODE", "mine"}};
    dev::Plan p = dev::MakePlan({}, o);
    ASSERT_TRUE(p.Plugin);
    EXPECT_FALSE(p.Plugin->Wrapper);
    EXPECT_FALSE(p.Plugin->ScheduleExec);
    // CloudEventSchedule and ScheduleExec swap their values between modes; the exec test below
    // checks the opposite pair.
    EXPECT_TRUE(p.Plugin->CloudEventSchedule);
    // {image} renders as nothing here, in contrast to the Dockerfile texts above, whose values
    // include an image. The empty argument is kept so that later ones hold their position.
    EXPECT_EQ(p.Plugin->Command, (Args{"lua", "main.lua", ""}));
    EXPECT_EQ(p.Image, "reg/lua:5.4");
    // The image is published and the code is mounted, so no docker command has to run before the
    // container itself.
    EXPECT_TRUE(p.PrepareArgs().empty());
    // Docker's --entrypoint takes a single program, so the first word of the command goes there
    // and the rest follows the image. Variables are in name order, and ZELK_MODE shows the user's
    // "mine" instead of the manifest's "nope". The code is mounted read-only.
    EXPECT_EQ(p.RunArgs(),
              (Args{"run", "--rm", "--name", p.Container, "-p", "127.0.0.1:8080:8080", "--label", "zelk.dev=1",
                    "--label", "zelk.project=shop", "--label", "zelk.runtime=lua", "--mount",
                    "type=bind,source=" + p.codeDir() + ",target=/app/code,readonly", "-e", "GREETING=Handler", "-e",
                    "PORT=8080", "-e", "ZELK_CODE_DIR=/app/code", "-e", "ZELK_FILENAME=main.lua", "-e",
                    "ZELK_HANDLER=handler", "-e", "ZELK_MODE=mine", "-e", "ZELK_RUNTIME=lua", "-e",
                    "ZELK_RUNTIME_VERSION=5.4", "-e", "ZELK_TIMEOUT=30", "-e", "ZELK_TRIGGER=http", "--entrypoint",
                    "lua", "reg/lua:5.4", "main.lua", ""}));
}

TEST_F(PluginPlanTest, ExecPluginRunsBehindTheWrapper) {
    resolver->Specs["lua"] = pluginSpec("exec");
    // The second item is the expected ZELK_TRIGGER: a schedule is passed on as http, while a queue
    // keeps its own name.
    for (auto [trigger, want] : {std::pair{"schedule", "http"}, {"queue", "queue"}}) {
        std::string section = std::string("trigger:\n  type: ") + trigger +
                              (std::string(trigger) == "queue" ? "\n  queue: jobs\n" : "\n  schedule: '* * * * *'\n");
        dev::Plan p = plan(section + "resources:\n  timeout_seconds: 9\n");
        EXPECT_TRUE(p.Plugin->Wrapper);
        EXPECT_TRUE(p.Plugin->ScheduleExec);
        EXPECT_FALSE(p.Plugin->CloudEventSchedule);
        EXPECT_EQ(p.Plugin->Env.at("ZELK_TRIGGER"), want);
        EXPECT_EQ(p.Plugin->Env.at("ZELK_TIMEOUT"), "9");
        // The container's entrypoint is the wrapper, so the plugin's command travels in a variable
        // as a JSON array, which keeps the argument boundaries and the empty last argument.
        EXPECT_EQ(p.Plugin->Env.at("ZELK_COMMAND"), R"(["lua","main.lua",""])");
        EXPECT_EQ(p.Plugin->Env.at("ZELK_INPUT"), "json");
        // The folder is named by a hash of the wrapper image, so changing the image leads to a
        // fresh install instead of reusing the binary of the former one.
        EXPECT_EQ(p.Plugin->WrapperDir,
                  (fsPath(cache.path()) / "wrapper" / dev::shortHash("wrap:1")).string());
        Args a = p.RunArgs();
        // Nothing follows the image, because the wrapper gets its command from ZELK_COMMAND and
        // not from arguments.
        EXPECT_EQ(Args(a.end() - 3, a.end()), (Args{"--entrypoint", "/zelk/zelk-wrapper", "reg/lua:5.4"}));
        EXPECT_NE(std::find(a.begin(), a.end(), "type=bind,source=" + p.Plugin->WrapperDir + ",target=/zelk,readonly"),
                  a.end());
        // The install mounts the same folder without readonly, since it has to write the binary
        // there; the function's container above only reads it.
        EXPECT_EQ(p.PrepareArgs(), (std::vector<Args>{{"run", "--rm", "--name", p.Container + "-wrapper", "--mount",
                                                       "type=bind,source=" + p.Plugin->WrapperDir + ",target=/zelk",
                                                       "wrap:1", "install", "/zelk/zelk-wrapper"}}));
    }
}

TEST_F(PluginPlanTest, Refusals) {
    // The image is left empty through the first three checks, so they also fix which problem is
    // reported first: an unsupported trigger and a missing handler file both come before the
    // missing image.
    resolver->Specs["lua"] = pluginSpec("http", "");
    plugin().Manifest.Triggers = {"http", "queue"};
    EXPECT_EQ(err("trigger:\n  type: schedule\n  schedule: '* * * * *'\n"), "the runtime lua does not support the schedule trigger (it supports http, queue)");
    EXPECT_EQ(err(), "version 5.4 of the runtime lua names no image");
    fs::remove(fsPath(project.file("main.lua")));
    EXPECT_EQ(err(), "the handler file main.lua does not exist in " + project.path());
    // Put back so that the following plans get past the handler file check; an empty file is
    // enough.
    project.write("main.lua", "");
    // The ID and the version become part of folder names and image tags, as in
    // runtimes/lua-5.4-<hash>, so separators and ".." are refused.
    for (std::string id : {"../up", "a\\b", ".."}) {
        resolver->Specs["lua"] = pluginSpec("http");
        plugin().Manifest.ID = id;
        EXPECT_NE(err().find("is not a plain name"), std::string::npos) << id << ": " << err();
    }
    resolver->Specs["lua"] = pluginSpec("http");
    plugin().Version.Version = "..";
    EXPECT_NE(err().find("version \"..\""), std::string::npos) << err();
}

// The handler and dependencies files a runtime's manifest names are looked for inside the
// project and through no link, and an error says that the manifest named them. "../<project>/x"
// leads back to a file of the project, but by way of the folder above it.
TEST_F(PluginPlanTest, ManifestNamesStayInsideTheProject) {
    resolver->Specs["lua"] = pluginSpec("http");
    // For a project in /tmp/p this is "../p/". The path ends up inside the project again, so a
    // check of the resolved location alone would accept it.
    const std::string back = "../" + fsPath(project.path()).filename().string() + "/";
    project.write("requirements.txt", "x\n");
    plugin().Manifest.Handler.File = back + "main";
    EXPECT_EQ(err(), "the handler file " + back + "main.lua that the runtime's manifest names is outside " + project.path());
    EXPECT_EQ(err("handler: main.handler\n"), "");  // the project's own choice
    plugin().Manifest.Handler.File = "CON";
    // CON is a device name on Windows and an ordinary file name elsewhere, where the only
    // complaint is that the file does not exist.
    const std::string device = err();
#ifdef _WIN32
    EXPECT_EQ(device, "the handler file CON.lua that the runtime's manifest names cannot be used here: a reserved device name");
#else
    EXPECT_EQ(device, "the handler file CON.lua does not exist in " + project.path());
#endif
    // Back to the default handler file, which exists, so that planning gets as far as the
    // dependencies file.
    plugin().Manifest.Handler.File = "";
    plugin().Manifest.Dependencies = api::ManifestDeps{};
    plugin().Manifest.Dependencies->File = back + "requirements.txt";
    EXPECT_EQ(err(), "the dependencies file " + back + "requirements.txt that the runtime's manifest names is outside " +
                         project.path());

    plugin().Manifest.Dependencies->File = "requirements.txt";
    // With its dependencies file present the function needs an image of its own, because the
    // install step runs while that image is built.
    EXPECT_TRUE(plan().Plugin->FunctionBuild);
    TempDir outside;
    outside.write("secret.lua", "stolen");
    std::error_code linked;
    fs::remove(fsPath(project.file("main.lua")));
    // The error_code overload is used because creating links can be forbidden, for instance to
    // ordinary Windows users. The test is then skipped and not failed.
    fs::create_symlink(fsPath(outside.file("secret.lua")), fsPath(project.file("main.lua")), linked);
    if (linked) GTEST_SKIP() << "no links here: " << linked.message();
    EXPECT_EQ(err(), "the handler file main.lua that the runtime's manifest names cannot be read: open " +
                         project.file("main.lua") + ": main.lua is a link, which is not followed");
}

// A Dockerfile instruction is one line: a value with a line end would end it and make the rest
// an instruction of its own, so such a plan is refused.
TEST_F(PluginPlanTest, ALineEndInTheFunctionsDockerfileIsRefused) {
    struct Case {
        // For the first case the handler splits at its dot into main and "go\nRUN touch /pwned".
        // The file main.lua exists, so planning reaches the check of the handler's value.
        std::string yaml;
        std::function<void(runtimes::Plugin&)> change;
        std::string want;
    } cases[] = {
        {"handler: \"main.go\\nRUN touch /pwned\"\n", [](runtimes::Plugin&) {},
         "the value of ZELK_HANDLER \"go\\nRUN touch /pwned\" holds a line end"},
        {"", [](runtimes::Plugin& p) { p.Manifest.Run.Env["GREETING"] = "hi\r\nRUN x"; },
         "the value of GREETING \"hi\\r\\nRUN x\" holds a line end"},
        {"", [](runtimes::Plugin& p) { p.Manifest.Run.Env["A\nRUN x"] = "1"; },
         "the variable name \"A\\nRUN x\" holds a line end"},
        {"", [](runtimes::Plugin& p) { p.Manifest.Build->Command = "make\nRUN x"; },
         "the build command \"make\\nRUN x\" holds a line end"},
        {"", [](runtimes::Plugin& p) { p.Manifest.Build->RunImage = "img\nRUN x"; },
         "the run image \"img\\nRUN x\" holds a line end"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.want);
        // A fresh plugin for each case keeps the changes from adding up.
        resolver->Specs["lua"] = pluginSpec("exec");
        // Must come before the case's change, as two of the changes reach through Manifest.Build.
        // It also gives the function a Dockerfile of its own, where these values would be written.
        plugin().Manifest.Build = api::ManifestBuild{};
        // The plan is accepted before the change, so the error that follows comes from the changed
        // value alone.
        EXPECT_EQ(err(), "");
        c.change(plugin());
        EXPECT_EQ(err(c.yaml), c.want + ", which the function's Dockerfile cannot hold");
    }
}

TEST_F(PluginPlanTest, WrapperImageDefaultsToTheRuntimeRegistry) {
    // A value of blanks only counts as not set.
    wrapper.set("   ");
    EXPECT_EQ(dev::WrapperImage(), runtimes::Registry() + "/wrapper:1.1.0");
}

// Adds the preparation step to the plan fixture. Both streams collect across calls, so a test that
// looks at the messages of a second preparation has to clear errs first.
class PrepareTest : public PluginPlanTest {
protected:
    std::ostringstream out, errs;
    void prepare(const dev::Plan& p) { dev::Prepare({}, *docker, p, &out, &errs); }
};

// The install's container writes into a folder of this install's own beside the wrapper's,
// which takes its name once the install ended well.
TEST_F(PrepareTest, MountedCodeAndTheWrapperInstalledOnce) {
    resolver->Specs["lua"] = pluginSpec("exec");
    project.write("util.lua", "x");
    dev::Plan p = plan();
    prepare(p);
    EXPECT_EQ(errs.str(), "Installing the universal wrapper from wrap:1\n");
    ASSERT_EQ(docker->Calls().size(), 1u);
    Args install = docker->Calls()[0];
    // Argument 5 is the value of --mount, after run, --rm, --name, the container's name and
    // --mount itself.
    const std::string mount = install.at(5);
    const std::string staged = "type=bind,source=" + p.Plugin->WrapperDir + ".partial-";
    // Between ".partial-" and ",target=/zelk" there must be exactly 8 characters, the part of the
    // name that belongs to this one install.
    EXPECT_TRUE(mount.starts_with(staged) && mount.ends_with(",target=/zelk") &&
                mount.size() == staged.size() + 8 + std::string(",target=/zelk").size())
        << mount;
    // PrepareArgs names the final folder, so the staging folder is swapped for it before the two
    // are compared.
    install[5] = "type=bind,source=" + p.Plugin->WrapperDir + ",target=/zelk";
    EXPECT_EQ(std::vector<Args>{install}, p.PrepareArgs());
    EXPECT_EQ(util::readFile(p.Plugin->WrapperDir + "/zelk-wrapper"), docker->WrapperContent);
    // "type=bind,source=" is 17 characters long and ",target=/zelk" is 13, so this cuts out the
    // staging folder's path. It must be gone after the install.
    EXPECT_FALSE(fs::exists(fsPath(mount.substr(17, mount.size() - 17 - 13))));
    EXPECT_EQ(util::readFile(p.codeDir() + "/util.lua"), "x");
    errs.str("");
    // The second preparation finds the wrapper in place and calls docker no more, but it still
    // brings the code folder in line with the project, including files that were removed.
    fs::remove(fsPath(project.file("util.lua")));
    prepare(p);
    EXPECT_EQ(errs.str(), "");
    EXPECT_EQ(docker->Calls().size(), 1u);
    EXPECT_FALSE(fs::exists(fsPath(p.codeDir() + "/util.lua")));
    EXPECT_TRUE(fs::exists(fsPath(p.codeDir() + "/main.lua")));
}

TEST_F(PrepareTest, RuntimeImageBuiltOnlyWhenMissing) {
    resolver->Specs["lua"] = pluginSpec("http", "");
    plugin().Version.Dockerfile = "Dockerfile";
    plugin().Files = {{"Dockerfile", "FROM lua\n"}};
    dev::Plan p = plan();
    const dev::ImageBuild& b = *p.Plugin->RuntimeBuild;
    prepare(p);
    // The image is looked up first and built only because the lookup finds nothing.
    EXPECT_EQ(docker->Calls(), (std::vector<Args>{{"image", "inspect", b.Tag}, b.Args()}));
    EXPECT_EQ(util::readFile(b.Context + "/Dockerfile"), "FROM lua\n");
    EXPECT_EQ(errs.str(), "Building " + b.What + " (" + b.Tag + ")\n");
    // The removed Dockerfile serves as a marker: if the next preparation wrote the context again,
    // the file would be back. Only one more inspect is expected, so 2 calls become 3.
    fs::remove(fsPath(b.Context + "/Dockerfile"));
    errs.str("");
    prepare(p);
    EXPECT_EQ(docker->Calls().size(), 3u);
    EXPECT_EQ(errs.str(), "");
    EXPECT_FALSE(fs::exists(fsPath(b.Context + "/Dockerfile")));
    // With the image gone the lookup fails again, and a second build follows.
    docker->RemoveImage(b.Tag);
    prepare(p);
    EXPECT_EQ(docker->CallsOf("build").size(), 2u);
}

TEST_F(PrepareTest, FunctionBuildContext) {
    resolver->Specs["lua"] = pluginSpec("persistent");
    plugin().Manifest.Build = api::ManifestBuild{};
    // The project has a main.lua too, and its content must win over the manifest's file of the
    // same name.
    plugin().Manifest.Build->Files["main.lua"].Content = "from the manifest";
    // With PerMode the content depends on the trigger. This project names none, which means http,
    // so the HTTP text is written.
    plugin().Manifest.Build->Files["build.sh"].PerMode = true;
    plugin().Manifest.Build->Files["build.sh"].HTTP = "make http";
    plugin().Manifest.Build->Files["build.sh"].Schedule = "make schedule";
    dev::Plan p = plan();
    ASSERT_TRUE(p.Plugin->FunctionBuild);
    EXPECT_EQ(p.Image, p.Container + ":dev");
    prepare(p);
    std::string ctx = nativePath(p.CacheRoot + "/build");
    EXPECT_EQ(util::readFile(ctx + "/code/main.lua"), "return 1\n");
    EXPECT_EQ(util::readFile(ctx + "/code/build.sh"), "make http");
    EXPECT_EQ(util::readFile(ctx + "/.zelk/zelk-wrapper"), docker->WrapperContent);
    // No mode is returned on platforms without POSIX permissions, so the check applies only where
    // there is one. All three execute bits must be set for the wrapper to start as the entrypoint.
    if (auto mode = platform::posixMode(ctx + "/.zelk/zelk-wrapper")) {
        EXPECT_EQ(*mode & 0111, 0111u);
    }
    EXPECT_EQ(util::readFile(ctx + "/Dockerfile"), p.Plugin->Dockerfile);
    EXPECT_EQ(docker->CallsOf("build"),
              (std::vector<Args>{{"build", "-t", p.Image, "--label", "zelk.dev=1", "--force-rm", "-f", nativePath(ctx + "/Dockerfile"), ctx}}));
    prepare(p);
    EXPECT_EQ(docker->CallsOf("build").size(), 2u);  // built on every start

    // Manifest files go straight into the code folder, so a name with a folder in it is refused.
    // The plan is made inside the try, so the test accepts the error from either planning or
    // preparation.
    plugin().Manifest.Build->Files["sub/x"].Content = "x";
    try {
        prepare(plan());
        FAIL() << "no error";
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()), "file name sub/x is not a plain file name");
    }
}

// The plugin's code is collected as deploy collects it: an ignore file in UTF-16 (as Windows
// PowerShell 5.1 writes it) ends the preparation, and no file it names reaches the container.
TEST_F(PrepareTest, AnIgnoreFileThatIsNotUTF8EndsThePreparation) {
    resolver->Specs["lua"] = pluginSpec("exec");
    project.write("secret.lua", "TOP-SECRET");
    // The length is given because the text holds NUL bytes, at the first of which a plain literal
    // would end. It is 2 bytes of byte order mark plus 10 characters of 2 bytes each, 22 in all.
    project.write(".zelkignore", std::string("\xff\xfes\0e\0c\0r\0e\0t\0.\0l\0u\0a\0", 22));
    dev::Plan p = plan();
    try {
        prepare(p);
        FAIL() << "no error";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find(".zelkignore is not UTF-8 text: byte 0xff at offset 0 (it is UTF-16"),
                  std::string::npos)
            << e.what();
    }
    EXPECT_FALSE(fs::exists(fsPath(p.codeDir() + "/secret.lua")));
}

// An install stopped while its container wrote leaves no wrapper: the next session installs
// again rather than run a partial one.
TEST_F(PrepareTest, AStoppedWrapperInstallLeavesNoWrapper) {
    resolver->Specs["lua"] = pluginSpec("exec");
    dev::Plan p = plan();
    std::stop_source stop;
    docker->Script = [&](const Args& a) {
        // Picks out the wrapper install: argument 6 is the image and argument 7 its command. The
        // size test keeps shorter docker calls from being read past their end.
        if (a.size() > 7 && a[7] == "install") {
            const std::string& m = a[5];
            // Takes the staging folder out of the mount value, from after the 17 characters of
            // "type=bind,source=" up to ",target=".
            const std::string into = m.substr(17, m.find(",target=") - 17);
            util::writeFile(into + "/zelk-wrapper", "#!/bin/sh\necho wra", 0755);
            stop.request_stop();
            return -1;
        }
        return 0;
    };
    EXPECT_ANY_THROW(dev::Prepare(stop.get_token(), *docker, p, &out, &errs));
    EXPECT_FALSE(fs::exists(fsPath(p.Plugin->WrapperDir + "/zelk-wrapper")));
    // Without a script the fake installs its complete WrapperContent again.
    docker->Script = nullptr;
    prepare(p);
    EXPECT_EQ(docker->CallsOf("run").size(), 2u);
    EXPECT_EQ(util::readFile(p.Plugin->WrapperDir + "/zelk-wrapper"), docker->WrapperContent);
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(fsPath(p.Plugin->WrapperDir).parent_path()))
        left.push_back(e.path().filename().string());
    // Only the final folder may remain beside its neighbours, so neither the stopped install nor
    // the finished one leaves a .partial- folder behind.
    EXPECT_EQ(left, std::vector<std::string>{fsPath(p.Plugin->WrapperDir).filename().string()});
}

TEST_F(PrepareTest, WrapperThatInstalledNothing) {
    resolver->Specs["lua"] = pluginSpec("exec");
    plugin().Manifest.Build = api::ManifestBuild{};
    // The install container ends well but delivers no binary, so success has to be judged by the
    // file and not by the exit status alone.
    docker->WrapperContent = "";
    dev::Plan p = plan();
    try {
        prepare(p);
        FAIL() << "no error";
    } catch (const std::exception& e) {
        EXPECT_TRUE(std::string(e.what()).starts_with("the wrapper binary is not in " + p.Plugin->WrapperDir + ": "))
            << e.what();
    }
    docker->Script = [](const Args& a) { return a.size() > 7 && a[7] == "install" ? 1 : 0; };
    // Clears whatever the first attempt left, so that the second preparation has to install again
    // and meets the failing exit status.
    fs::remove_all(fsPath(p.Plugin->WrapperDir));
    try {
        prepare(p);
        FAIL() << "no error";
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()), "installing the wrapper from wrap:1 failed: exit status 1");
    }
}

// Without watching, a failed preparation ends the run with its error, which the command prints:
// the run itself does not print it first.
TEST_F(PrepareTest, FailedPreparationWithoutWatchingIsPrintedOnce) {
    resolver->Specs["lua"] = pluginSpec("exec");
    docker->Script = [&](const Args& a) { return a.size() > 7 && a[7] == "install" ? 1 : 0; };
    dev::RunOptions o = options("name: shop\ntype: faas\nruntime: lua\n");
    o.Watch = false;
    std::ostringstream sink;
    o.Err = &sink;
    try {
        dev::Run({}, o);
        FAIL() << "no error";
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()), "installing the wrapper from wrap:1 failed: exit status 1");
    }
    // The error reaches the caller as an exception, so its text must not be in the run's own error
    // stream as well.
    EXPECT_EQ(sink.str().find("failed"), std::string::npos) << sink.str();
}

// The wrapper install runs in a container of its own, named so that a stop of the session
// removes it along with the killed docker client.
TEST_F(PrepareTest, AStopDuringTheWrapperInstallRemovesItsContainer) {
    resolver->Specs["lua"] = pluginSpec("exec");
    // Keeps the install container running, so that the stop reliably arrives while the install is
    // under way.
    docker->HoldNamedRuns = true;
    dev::RunOptions o = options("name: shop\ntype: faas\nruntime: lua\n");
    std::ostringstream sink;
    o.Err = &sink;
    std::stop_source stop;
    std::thread run([&] { dev::Run(stop.get_token(), o); });
    // Planning the same project text again gives the same container name, so the test can tell
    // which container to wait for.
    const std::string install = plan().Container + "-wrapper";
    EXPECT_TRUE(docker->WaitFor([&](const FakeDocker& d) { return d.Running().count(install) == 1; }));
    stop.request_stop();
    // The checks come after the join, when the run can no longer add docker calls.
    run.join();
    EXPECT_TRUE(docker->Running().empty());
    EXPECT_EQ(docker->Calls().back(), (Args{"rm", "-f", install}));
    EXPECT_TRUE(docker->Started().empty());
}

TEST_F(PrepareTest, FailedPreparationWaitsForAChangeAndPlansAgain) {
    resolver->Specs["lua"] = pluginSpec("exec");
    // Atomic because the run's thread reads it through the script while the test's thread changes
    // it.
    std::atomic<bool> broken{true};
    docker->Script = [&](const Args& a) { return broken && a.size() > 7 && a[7] == "install" ? 1 : 0; };
    dev::RunOptions o = options("name: shop\ntype: faas\nruntime: lua\n");
    o.Watch = true;
    o.Interval = std::chrono::milliseconds(5);
    std::ostringstream sink;
    o.Err = &sink;
    std::stop_source stop;
    std::thread run([&] { dev::Run(stop.get_token(), o); });
    ASSERT_TRUE(docker->WaitFor([](const FakeDocker& d) { return d.CallsOf("run").size() >= 1; }));
    // Several polling intervals of 5 ms pass without a change to the project, and no function
    // container may start in that time.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_TRUE(docker->Started().empty());
    // Cleared before the project file changes, so that the attempt set off by the change finds a
    // working install.
    broken = false;
    // Replaced in one step: a file written in place can be read half-written, and its first
    // half is the old file.
    fs::path next = fsPath(project.path() + ".next");
    {
        std::ofstream f(next, std::ios::binary);
        f << "name: shop\ntype: faas\nruntime: lua\ndev:\n  port: 9100\n";
    }
    fs::rename(next, fsPath(project.file("zelk.yaml")));
    ASSERT_TRUE(docker->WaitFor([](const FakeDocker& d) { return d.Started().size() == 1; }));
    // Argument 5 is the value of -p. Port 9100 comes from the replaced zelk.yaml, which proves
    // that the retry made a new plan and did not repeat the old one.
    EXPECT_EQ(docker->Started()[0][5], "127.0.0.1:9100:8080");
    stop.request_stop();
    run.join();
    std::string text = sink.str();
    EXPECT_NE(text.find("installing the wrapper from wrap:1 failed: exit status 1\nWaiting for a file change to try again\n"),
              std::string::npos)
        << text;
}

}  // namespace
}  // namespace zelk::test
