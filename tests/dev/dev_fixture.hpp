// Shared pieces of the local-run tests: a project directory with its zelk.yaml, a resolver
// that answers with the runtimes a test gives it, and a development cache directory.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "dev/plan.hpp"
#include "projectfile/file.hpp"
#include "runtimes/resolver.hpp"
#include "support/fake_docker.hpp"
#include "support/test_app.hpp"
#include "util/errors.hpp"

namespace zelk::test {

// Looks specs up by id alone: the version argument has no name and no effect. Specs is public so
// that a test can add, change or clear entries, and the next Resolve sees the change.
class StubResolver : public runtimes::Resolver {
public:
    std::map<std::string, runtimes::Spec> Specs;
    std::vector<runtimes::Info> List(std::stop_token) override { return {}; }
    runtimes::Spec Resolve(std::stop_token, const std::string& id, const std::string&) override {
        auto it = Specs.find(id);
        // The plan tests compare this text exactly, as MakePlan lets it through without a prefix.
        if (it == Specs.end()) throw Error("unknown runtime " + id);
        return it->second;
    }
};

inline runtimes::Spec pythonSpec() {
    runtimes::Spec s;
    s.ID = "python";
    s.Version = "3.12";
    s.Image = "reg/exec-python:3.12";
    s.Extension = "py";
    s.DependencyFile = "requirements.txt";
    s.BuilderImage = "reg/build-python:3.12";
    s.InstallScript = "pip install --target=/deps -r /src/requirements.txt";
    s.DepsMount = "/app/vendor";
    s.DepsEnv = {{"PYTHONPATH", "/app/vendor"}};
    s.CodeDir = "/app/code";
    s.Workdir = "/app";
    s.Entrypoint = "python /app/server.py";
    s.Port = 8080;
    return s;
}

// The resolver and the fake docker are shared pointers, so the options handed out refer to the
// same objects as the fixture. A test can therefore edit a spec or read the recorded docker calls
// after options() has returned.
struct DevFixture {
    TempDir project;
    TempDir cache;
    std::shared_ptr<StubResolver> resolver = std::make_shared<StubResolver>();
    std::shared_ptr<FakeDocker> docker = std::make_shared<FakeDocker>();

    DevFixture() { resolver->Specs["python"] = pythonSpec(); }

    // Writes zelk.yaml and loads it.
    std::shared_ptr<const projectfile::File> file(const std::string& yaml) {
        project.write("zelk.yaml", yaml);
        return std::make_shared<projectfile::File>(projectfile::Load(project.file("zelk.yaml")));
    }

    // Writes the YAML into the project directory as a side effect, through file(). Env and Port
    // keep their defaults; tests set them on the returned value.
    dev::RunOptions options(const std::string& yaml) {
        dev::RunOptions o;
        o.File = file(yaml);
        o.Dir = project.path();
        o.Resolver = resolver;
        o.Docker = docker;
        o.CacheDir = cache.path();
        return o;
    }
};

}  // namespace zelk::test
