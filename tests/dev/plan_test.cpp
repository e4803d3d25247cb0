/*
 * Checks the step from a project file to docker command lines, and what is then done with them.
 * MakePlan turns RunOptions into a Plan, whose RunArgs and InstallArgs are compared word for word,
 * order included, with lists built by the helpers here. EnsureDeps takes such a plan and decides
 * through a stamp file in the session directory whether to run the installation. Container names
 * and session directories both come from a hash of the project path, so the helpers repeat that
 * calculation. The last test starts real child processes through ExecDocker instead of using the
 * fake.
 */
#include "dev/plan.hpp"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "dev/docker.hpp"
#include "dev/run.hpp"
#include "dev_fixture.hpp"
#include "platform/platform.hpp"
#include "util/fileio.hpp"
#include "util/sha256.hpp"
namespace zelk::test {
namespace {

using Args = std::vector<std::string>;

// The handler main.handler is split at the dot: with the extension py it gives
// ZELK_FILENAME=main.py and ZELK_HANDLER=handler.
const char* kPython = "name: shop\ntype: faas\nruntime: python\nhandler: main.handler\n";

// Builds the expected shell script, which copies the read-only /src into the code directory and
// then starts the entry point. The three patterns cover plain names, dot names and names that
// begin with two dots, but leave out . and .. themselves. A pattern without a match stays as
// literal text, which the -e test skips. With set -e a failed copy ends the script before the
// server starts, and exec lets the server replace the shell and receive its signals.
std::string copyScriptFor(const std::string& code, const std::string& workdir, const std::string& prepare,
                          const std::string& entry) {
    return "set -e; mkdir -p " + code + "; cd /src; for f in * .[!.]* ..?*; do [ -e \"$f\" ] || continue; " +
           "case \"$f\" in .git|.zelk|node_modules|vendor|__pycache__|.venv) continue;; esac; cp -R \"$f\" " + code +
           "/; done; cd " + workdir + "; " + (prepare.empty() ? "" : prepare + "; ") + "exec " + entry;
}

// GoogleTest builds a new object for each test, so directories, resolver and recorded docker calls
// start fresh every time.
class PlanTest : public ::testing::Test, public DevFixture {
protected:
    // The project's folder as sessions key it: one spelling where paths ignore letter case.
    std::string key() {
        std::string k = project.path();
        if (platform::pathsIgnoreCase())
            for (auto& c : k) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return k;
    }
    // The session directory uses the first 16 hex digits of the hash and the container name the
    // first 6 of the same hash, so both stay the same for one project path.
    std::string session() { return cache.file(util::sha256Hex(key()).substr(0, 16)); }
    std::string container(const std::string& slug) {
        return "zelk-dev-" + slug + "-" + util::sha256Hex(key()).substr(0, 6);
    }
    // The port pair is host:container, and the host side is bound to loopback only. The list has
    // ten entries, so whatever cat() appends starts at index 10.
    Args head(const std::string& port = "8080:8080") {
        return {"run", "--rm", "--name", container("shop"), "-p", "127.0.0.1:" + port,
                "--label", "zelk.dev=1", "--label", "zelk.project=shop"};
    }
    static Args cat(Args a, const Args& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }
};

TEST_F(PlanTest, RunArgumentsOfRuntimesAndContainerProjects) {
    // Both handler files must exist, because MakePlan rejects a runtime project whose handler file
    // is missing.
    project.write("main.py", "def handler(e): pass\n");
    project.write("main.go", "package main\n");
    runtimes::Spec goSpec = pythonSpec();
    goSpec.ID = "go";
    goSpec.Image = "reg/exec-go:1.26";
    // Without a dependency file there is no dependency mount, even though DepsMount is still set
    // from the copied Python spec.
    goSpec.DependencyFile = "";
    goSpec.DepsEnv = {};
    goSpec.User = "1000:1000";
    goSpec.PrepareScript = "go mod tidy";
    goSpec.Entrypoint = "/app/run";
    // The expected arguments mount /go/pkg/mod first: the order follows the container paths, not
    // the names, where gobuild would precede gomod.
    goSpec.Caches = {{"/root/.cache/go-build", "gobuild"}, {"/go/pkg/mod", "gomod"}};
    resolver->Specs["go"] = goSpec;
    std::string src = "type=bind,source=" + project.path() + ",target=/src,readonly";
    std::string pyScript = copyScriptFor("/app/code", "/app", "", "python /app/server.py");

    // In the variables row A=1 comes from the top level, B=2 from dev and C=3 from Env, while the
    // PORT and ZELK_MODE given there lose to the run's own values. A caas project has no such
    // reserved names, so its PORT=1 passes. Its container port is the first of ports, 8081 in the
    // row that lists two, and 80 when none are listed.
    struct Case {
        std::string name;
        std::string yaml;
        bool requirements;
        Args want;
        std::map<std::string, std::string> env = {};
    } cases[] = {
        {"python without requirements.txt", kPython, false,
         cat(head(), {"--mount", src, "-e", "PORT=8080", "-e", "ZELK_FILENAME=main.py", "-e", "ZELK_HANDLER=handler",
                      "-e", "ZELK_MODE=http", "--entrypoint", "sh", "reg/exec-python:3.12", "-c", pyScript})},
        {"python with requirements.txt", kPython, true,
         cat(head(), {"--mount", src, "--mount", "type=bind,source=" + nativePath(session() + "/deps") + ",target=/app/vendor,readonly",
                      "-e", "PORT=8080", "-e", "PYTHONPATH=/app/vendor", "-e", "ZELK_FILENAME=main.py", "-e",
                      "ZELK_HANDLER=handler", "-e", "ZELK_MODE=http", "--entrypoint", "sh", "reg/exec-python:3.12",
                      "-c", pyScript})},
        {"go with two caches, a user and a prepare script",
         "name: shop\ntype: faas\nruntime: go\nhandler: main.Handle\n", false,
         cat(head(), {"--mount", src, "--mount", "type=bind,source=" + nativePath(session() + "/cache/gomod") + ",target=/go/pkg/mod",
                      "--mount", "type=bind,source=" + nativePath(session() + "/cache/gobuild") + ",target=/root/.cache/go-build",
                      "-e", "PORT=8080", "-e", "ZELK_FILENAME=main.go", "-e", "ZELK_HANDLER=Handle", "-e",
                      "ZELK_MODE=http", "--user", "1000:1000", "--entrypoint", "sh", "reg/exec-go:1.26", "-c",
                      copyScriptFor("/app/code", "/app", "go mod tidy", "/app/run")})},
        {"variables: top level, then dev, then --env; PORT and ZELK_MODE belong to the run",
         std::string(kPython) + "env:\n  A: '1'\n  B: '1'\n  C: '1'\n"
                                "dev:\n  port: 9000\n  env:\n    B: '2'\n    C: '2'\n",
         false,
         cat(head("9000:8080"), {"--mount", src, "-e", "A=1", "-e", "B=2", "-e", "C=3", "-e", "PORT=8080", "-e",
                                 "ZELK_FILENAME=main.py", "-e", "ZELK_HANDLER=handler", "-e", "ZELK_MODE=http",
                                 "--entrypoint", "sh", "reg/exec-python:3.12", "-c", pyScript}),
         {{"C", "3"}, {"PORT", "1"}, {"ZELK_MODE", "x"}}},
        {"caas: command, args and ports; project variables pass unchanged",
         "name: shop\ntype: caas\nimage: nginx:1\ncommand: [nginx, -g]\nargs: ['daemon off;']\nports: [8081, 9090]\n",
         false,
         cat(head("8080:8081"), {"-e", "PORT=1", "--entrypoint", "nginx", "nginx:1", "-g", "daemon off;"}),
         {{"PORT", "1"}}},
        {"caas without command or ports", "name: shop\ntype: caas\nimage: nginx:1\n", false,
         cat(head("8080:80"), {"nginx:1"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one project directory, so a requirements.txt left by an earlier row would
        // add a dependency mount to the next. Removing a file that is not there is no error.
        std::filesystem::remove(fsPath(project.file("requirements.txt")));
        if (c.requirements) project.write("requirements.txt", "flask\n");
        dev::RunOptions o = options(c.yaml);
        o.Env = c.env;
        dev::Plan p = dev::MakePlan({}, o);
        EXPECT_EQ(p.RunArgs(), c.want);
        // The session directory is set for caas projects too, although they mount nothing from it.
        EXPECT_EQ(p.CacheRoot, session());
        EXPECT_EQ(p.DepsFile, c.requirements ? "requirements.txt" : "");
    }
}

TEST_F(PlanTest, InstallArgumentsAndPortChoice) {
    project.write("main.py", "");
    project.write("requirements.txt", "flask\n");
    resolver->Specs["python"].User = "1000";
    dev::RunOptions o = options(std::string(kPython) + "dev:\n  port: 9000\n");
    // The port in the options beats dev.port from the YAML, so 7000 is chosen over 9000.
    o.Port = 7000;
    dev::Plan p = dev::MakePlan({}, o);
    EXPECT_EQ(p.Port, 7000);
    // The dependency directory is mounted writable at /deps here, whereas the run mounts the same
    // directory read-only at DepsMount. The project itself is read-only in both. The -deps suffix
    // keeps this container's name apart from the one of the run.
    EXPECT_EQ(p.InstallArgs(),
              (Args{"run", "--rm", "--name", container("shop") + "-deps", "--mount",
                    "type=bind,source=" + project.path() + ",target=/src,readonly", "--mount",
                    "type=bind,source=" + nativePath(session() + "/deps") + ",target=/deps", "--user", "1000", "--entrypoint", "sh",
                    "reg/build-python:3.12", "-c", "pip install --target=/deps -r /src/requirements.txt"}));
    EXPECT_EQ(p.PrepareArgs(), (std::vector<Args>{p.InstallArgs()}));
}

TEST_F(PlanTest, PlanErrors) {
    // The inner catch checks the text and rethrows, so that the outer macro can check the type. If
    // nothing is thrown, the outer macro fails.
    EXPECT_THROW(
        {
            try {
                dev::MakePlan({}, options(kPython));
            } catch (const std::exception& e) {
                EXPECT_EQ(std::string(e.what()), "the handler file main.py does not exist in " + project.path());
                throw;
            }
        },
        Error);
    // Now the handler file exists and the runtime is unknown. Each half has just one thing wrong,
    // so the test does not depend on which check MakePlan makes first.
    resolver->Specs.clear();
    project.write("main.py", "");
    try {
        dev::MakePlan({}, options(kPython));
        FAIL() << "no error";
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()), "unknown runtime python");
    }
}

TEST_F(PlanTest, MountSourcesWithCommasAndQuotesStayOneField) {
    // Fields are joined with commas, and a field without commas or quotes stays bare. This check
    // comes before the skip, so it runs on Windows too.
    EXPECT_EQ(dev::mountValue({"type=bind", "source=/plain", "target=/src"}), "type=bind,source=/plain,target=/src");
#ifdef _WIN32
    GTEST_SKIP() << "a Windows file name cannot hold a double quote";
#endif
    std::string odd = project.file("a,b\"c");
    std::filesystem::create_directory(fsPath(odd));
    // The temporary stream closes at the end of its statement, so the file is complete on disk
    // before Load reads it on a later line.
    std::ofstream(fsPath(odd + "/main.py")) << "";
    std::ofstream(fsPath(odd + "/zelk.yaml")) << kPython;
    dev::RunOptions o = options(kPython);
    // options() has pointed File and Dir at the plain project directory; both must move to the odd
    // one together.
    o.File = std::make_shared<projectfile::File>(projectfile::Load(odd + "/zelk.yaml"));
    o.Dir = odd;
    dev::Plan p = dev::MakePlan({}, o);
    Args a = p.RunArgs();
    // Index 11 is the value after the first --mount, behind the ten entries of head(). The field
    // is quoted as in CSV: the whole source=... is wrapped in quotes and the quote inside the name
    // is doubled, so a,b"c becomes a,b""c.
    EXPECT_EQ(a[11], "type=bind,\"source=" + project.path() + "/a,b\"\"c\",target=/src,readonly");
}

TEST_F(PlanTest, SessionOfPathsThatDifferInLetterCase) {
    std::string a = dev::SessionDir(cache.path(), "/work/Shop");
    std::string b = dev::SessionDir(cache.path(), "/work/shop");
    if (platform::pathsIgnoreCase()) EXPECT_EQ(a, b);
    else EXPECT_NE(a, b);
    // A trailing slash does not make another session.
    EXPECT_EQ(dev::SessionDir(cache.path(), "/work/shop/"), b);
}

TEST_F(PlanTest, DependenciesInstallOnlyWhenTheirHashChanges) {
    project.write("main.py", "");
    project.write("requirements.txt", "flask\n");
    dev::Plan p = dev::MakePlan({}, options(kPython));
    // Stands for a leftover of an earlier installation; it must be gone afterwards, so that
    // removed packages do not linger.
    std::filesystem::create_directories(fsPath(p.DepsDir + "/old"));
    std::ostringstream out, err;
    std::string stamp = p.CacheRoot + "/deps.sha256";
    // The hash covers the file's content and the builder image, with a NUL between them so that
    // the two cannot run together. It is added as a char because a "\0" literal would append
    // nothing.
    std::string want = util::sha256Hex(std::string("flask\n") + '\0' + "reg/build-python:3.12");

    dev::EnsureDeps({}, *docker, p, &out, &err);
    EXPECT_EQ(docker->Calls(), (std::vector<Args>{p.InstallArgs()}));
    EXPECT_EQ(err.str(), "Installing dependencies from requirements.txt in reg/build-python:3.12\n");
    EXPECT_EQ(util::readFile(stamp), want + "\n");
    EXPECT_FALSE(std::filesystem::exists(fsPath(p.DepsDir + "/old")));

    // Empties the buffer, so the check below sees only what the second call writes. With the stamp
    // matching, that call must neither run docker nor print anything.
    err.str("");
    dev::EnsureDeps({}, *docker, p, &out, &err);
    EXPECT_EQ(docker->Calls().size(), 1u);
    EXPECT_EQ(err.str(), "");

    // A new builder image installs again; a failed installation keeps the old stamp.
    p.Spec->BuilderImage = "reg/build-python:3.13";
    docker->Script = [](const Args&) { return 1; };
    try {
        dev::EnsureDeps({}, *docker, p, &out, &err);
        FAIL() << "no error";
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()), "dependency install failed: exit status 1");
    }
    // The second recorded call shows that the changed image did lead to an attempt, and that the
    // error came from docker's status.
    EXPECT_EQ(docker->Calls().size(), 2u);
    EXPECT_EQ(util::readFile(stamp), want + "\n");
}

TEST(ExecDockerTest, ProgramComesFromTheFieldThenZelkDockerThenDocker) {
    // An empty ZELK_DOCKER counts as unset, so the program falls back to docker.
    EnvGuard env("ZELK_DOCKER", "");
    EXPECT_EQ(dev::ExecDocker().program(), "docker");
    env.set("/opt/docker");
    EXPECT_EQ(dev::ExecDocker().program(), "/opt/docker");
    EXPECT_EQ(dev::ExecDocker("podman").program(), "podman");
}

TEST(ExecDockerTest, RunsTheProgramWithTheArgumentListAndReportsItsStatus) {
    EnvGuard env("ZELK_DOCKER", helperProgram("zelk_echo_args").c_str());
    dev::ExecDocker d;
    std::ostringstream out, err;
    d.Run({}, {"run", "a b", "$HOME;x"}, &out, &err);
    // No shell is involved: the space, the semicolon and $HOME arrive unchanged. The helper ends
    // each argument with a NUL, giving 4 + 4 + 8 = 16 bytes; the length is passed because a string
    // built from the bare literal would stop at the first NUL.
    EXPECT_EQ(out.str(), std::string("run\0a b\0$HOME;x\0", 16));
    try {
        d.Run({}, {"--err", "boom"}, &out, &err);
        FAIL() << "no error";
    } catch (const dev::ExitError& e) {
        EXPECT_EQ(std::string(e.what()), "exit status 3");
        // The streams are kept apart, and the error output is still delivered when the command
        // fails.
        EXPECT_EQ(err.str(), "boom");
    }
    // A started command ends with the context.
    std::stop_source stop;
    auto proc = d.Start(stop.get_token(), {"--sleep"}, nullptr, nullptr);
    // The stop comes after Start has returned, so it must end a process that is already running;
    // Wait then reports this as an ExitError.
    stop.request_stop();
    EXPECT_THROW(proc->Wait(), dev::ExitError);
}

}  // namespace
}  // namespace zelk::test
