/*
 * Checks how a runtime id and a version become a full Spec, and what the errors say when they
 * cannot. The registry prefix comes from an environment variable, which is state of the whole
 * process, so a RegistryEnv has to be alive before specFor, ImageFor or Registry is called in a
 * test that names its registry.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/platform.hpp"
#include "runtimes/spec.hpp"
#include "util/errors.hpp"
#include "util/json.hpp"

using namespace zelk::runtimes;

namespace {

struct RegistryEnv {
    RegistryEnv(const char* v) {
        if (v) zelk::platform::setEnv("ZELK_RUNTIME_REGISTRY", v);
        else zelk::platform::unsetEnv("ZELK_RUNTIME_REGISTRY");
    }
    // Unsets the variable whatever it held before, so no test leaves its registry to the next.
    ~RegistryEnv() { zelk::platform::unsetEnv("ZELK_RUNTIME_REGISTRY"); }
};

}  // namespace

TEST(RuntimeSpecs, Python) {
    // Both trailing slashes must go: "reg.example/rt//" has to give
    // "reg.example/rt/exec-python:3.13".
    RegistryEnv env("reg.example/rt//");
    Spec s = specFor("python", "");
    EXPECT_EQ(s.Version, "3.13");
    EXPECT_EQ(s.Image, "reg.example/rt/exec-python:3.13");
    EXPECT_EQ(s.BuilderImage, s.Image);
    EXPECT_EQ(s.CodeDir, "/app/code");
    EXPECT_EQ(s.Workdir, "/app");
    EXPECT_EQ(s.Entrypoint, "./entrypoint.sh");
    EXPECT_EQ(s.Port, 8080);
    EXPECT_EQ(s.DepsEnv.at("PYTHONPATH"), "/app/vendor");
    EXPECT_EQ(zelk::Json(s).dump().find("starter"), std::string::npos);
}

TEST(RuntimeSpecs, Rows) {
    RegistryEnv env("reg.example/rt");
    Spec java = specFor("java", "");
    EXPECT_EQ(java.Entrypoint, "/opt/zelk/bin/zelk-start");
    EXPECT_EQ(java.User, "0:0");
    EXPECT_TRUE(java.Compiled);
    EXPECT_EQ(java.HandlerFile, "Main");

    Spec go = specFor("go", "1.25");
    EXPECT_EQ(go.Image, "reg.example/rt/exec-go:1.25");
    EXPECT_EQ(go.BuilderImage, "");
    EXPECT_EQ(go.Caches.at("/go/pkg/mod"), "gomod");

    Spec php = specFor("php", "8.3");
    EXPECT_EQ(php.BuilderImage, "reg.example/rt/reqs/composer:latest");
    EXPECT_NE(php.InstallScript.find("composer config platform.php 8.3 &&"), std::string::npos);

    Spec tf = specFor("tensorflow", "3.12");
    EXPECT_EQ(tf.ID, "tensorflow");
    EXPECT_EQ(tf.Image, "reg.example/rt/exec-tensorflow:3.12");
    EXPECT_EQ(tf.DependencyFile, "requirements.txt");

    // The table's own rows leave image, version and port unset; specFor fills them in on the Spec
    // it returns.
    for (const auto& [id, row] : Specs()) {
        EXPECT_TRUE(row.Image.empty() && row.Version.empty() && row.Port == 0) << id;
        EXPECT_NE(row.Starter.find("Hello, "), std::string::npos) << id;
    }
}

TEST(RuntimeSpecs, Errors) {
    try {
        specFor("tensorflow", "");
        // FAIL() returns from the test, so a missing throw also skips the checks below.
        FAIL();
    } catch (const zelk::Error& e) {
        EXPECT_STREQ(e.what(), "runtime tensorflow needs a version (runtime_version in zelk.yaml)");
    }
    try {
        specFor("cobol", "");
        FAIL();
    } catch (const zelk::Error& e) {
        EXPECT_STREQ(e.what(),
                     "unknown runtime \"cobol\" (known: bun, dotnet, go, java, nodejs, php, python, pytorch, ruby, tensorflow)");
    }
}

TEST(RuntimeSpecs, Registry) {
    {
        // The braces end this object's life before the next one sets the variable.
        RegistryEnv env("");
        EXPECT_FALSE(Registry().empty());
        EXPECT_NE(Registry().back(), '/');
        EXPECT_EQ(ImageFor("go", "1"), Registry() + "/exec-go:1");
    }
    RegistryEnv env("r.example/x/");
    EXPECT_EQ(ImageFor("nodejs", "22"), "r.example/x/exec-nodejs:22");
}
