/*
 * Checks how a runtime and version are turned into a spec by asking several sources in turn: the
 * platform's catalog, its executor images under /settings, then the built-in table. A fake HTTP
 * API supplies the answers, and the collected warnings and request counts show which sources were
 * used. The central distinction is between a failure that lets the chain move on with a warning
 * and an answer that ends it, even when that answer is an error. The last tests cover the
 * conversion of catalog entries for listing and the resolver that the App assembles itself.
 */
#include <gtest/gtest.h>

#include "api/client.hpp"
#include "api/errors.hpp"
#include "runtimes/platform_resolvers.hpp"
#include "runtimes/resolver.hpp"
#include "support/fake_api.hpp"
#include "support/test_app.hpp"

using namespace zelk;
using test::Reply;

namespace {

// One entry per path through the catalog: python has images of its own, spin is WebAssembly, and
// deno is a custom runtime without an image, so its details have to be fetched separately. The
// default of python is the second version, which shows that the flag decides and not the position.
const char* const kPythonCatalog = R"({"data":[
  {"id":"python","name":"Python","source":"builtin","versions":[
    {"version":"3.12","image":"cat.example/py:3.12"},
    {"version":"3.13","is_default":true,"image":"cat.example/py:3.13"}]},
  {"id":"spin","name":"Spin","source":"platform","wasm":"spin","versions":[{"version":"2","is_default":true}]},
  {"id":"deno","name":"Deno","source":"custom","handler":{"file":"mod","function":"serve","filename":"mod.ts"},
   "versions":[{"version":"2.1","is_default":true}]}
]})";

// The python default here is 3.12, while the catalog and the built-in table say 3.13. The resolved
// version therefore tells whether the settings answered. The nodejs entry has no default on
// purpose.
const char* const kImages = R"({"executor_images":[
  {"id":1,"runtime":"python","version":"3.11"},
  {"id":2,"runtime":"python","version":"3.12","is_default":true},
  {"id":3,"runtime":"nodejs","version":"20","eol_at":"2026-04-30"}]})";

// A chain over the fake API as the App builds it, with the warnings collected.
struct Fixture {
    // Declared first so that it is destroyed last and the server outlives the client and chain
    // that talk to it.
    test::FakeAPI api;
    std::shared_ptr<api::Client> client;
    std::vector<std::string> warnings;
    runtimes::Chain chain;

    // A given URL replaces the address of the fake API, which lets a test aim the client at a port
    // where nothing listens.
    explicit Fixture(const std::string& url = "") {
        client = std::make_shared<api::Client>(
            api::New({.APIURL = url.empty() ? api.APIURL() : url, .Token = "t", .Retries = -1}));
        auto source = std::make_shared<runtimes::ClientSource>(client);
        // The order is the order of preference. Both platform resolvers share one source and thus
        // one client.
        chain.Resolvers = {std::make_shared<runtimes::Catalog>(source), std::make_shared<runtimes::API>(source),
                           std::make_shared<runtimes::Builtin>()};
        // The callback captures this, so a Fixture must stay where it was built; a copy or move
        // would leave it writing to the old object.
        chain.Warn = [this](const std::exception& e) { warnings.push_back(e.what()); };
    }
};

// Returns the message of the exception, or an empty string if none was thrown, so comparing with
// an expected message also fails when the call succeeds.
std::string errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

}  // namespace

TEST(ResolverChain, FallsBackOnlyWhenThePlatformCannotBeAsked) {
    // One row per pair of HTTP statuses. With 403 and 500 both platform sources are passed over,
    // giving two warnings and the built-in 3.13. With 404 twice only the catalog is passed over: a
    // 404 from the settings ends the resolution, hence one warning and an error. A 400 or 422 from
    // the catalog stops at once, without a warning and without asking for the settings.
    struct Case {
        int catalogStatus;
        int settingsStatus;
        int warnings;
        std::string version;  // resolved python version; empty when the chain stops
        bool settingsAsked;
        std::string err;  // part of the error that ends the resolution
    };
    const Case cases[] = {
        {500, 200, 1, "3.12", true, ""},   // catalog fails on the server: executor images answer
        {404, 200, 1, "3.12", true, ""},   // older API without a catalog
        {401, 200, 1, "3.12", true, ""},
        {403, 500, 2, "3.13", true, ""},   // both refuse: the built-in table answers
        {503, 401, 2, "3.13", true, ""},
        {404, 404, 1, "", true, "GET /settings: 404"},  // the settings answered: that stands
        {422, 200, 0, "", false, "catalog says no"},    // the platform answered: its answer stands
        {400, 200, 0, "", false, "catalog says no"},
        {200, 200, 0, "3.13", false, ""},  // the catalog itself answers
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.catalogStatus) + "/" + std::to_string(c.settingsStatus));
        Fixture f;
        f.api.On("GET", "/runtimes",
                 c.catalogStatus == 200 ? Reply::json(200, kPythonCatalog)
                                        : Reply::json(c.catalogStatus, R"({"message":"catalog says no"})"));
        f.api.On("GET", "/settings",
                 c.settingsStatus == 200 ? Reply::json(200, kImages) : Reply::json(c.settingsStatus, "{}"));
        std::string err;
        runtimes::Spec s;
        try {
            // If this throws, s keeps its empty version, which is what the rows that stop the
            // chain expect.
            s = f.chain.Resolve({}, "python", "");
        } catch (const std::exception& e) {
            err = e.what();
        }
        EXPECT_EQ(s.Version, c.version) << err;
        // Exactly one of the two must be present: a version or an error.
        EXPECT_EQ(err.empty(), !c.version.empty()) << err;
        if (!c.err.empty()) {
            EXPECT_NE(err.find(c.err), std::string::npos) << err;
        }
        EXPECT_EQ(f.warnings.size(), static_cast<size_t>(c.warnings));
        EXPECT_EQ(f.api.Count("GET", "/settings") > 0, c.settingsAsked);
    }
}

TEST(ResolverChain, NetworkFailuresFallThroughToTheBuiltinTable) {
    // No server listens on this port, so the catalog and the settings both fail at the connection.
    // That accounts for the two warnings below.
    Fixture f("http://127.0.0.1:" + std::to_string(test::closedPort()));
    runtimes::Spec s = f.chain.Resolve({}, "go", "1.25");
    EXPECT_EQ(s.Image, runtimes::ImageFor("go", "1.25"));
    ASSERT_EQ(f.warnings.size(), 2u);
    EXPECT_NE(f.warnings[0].find("GET http://127.0.0.1:"), std::string::npos) << f.warnings[0];

    // Listing takes the first list that succeeds, without warnings.
    f.warnings.clear();
    // The first entry, bun, is not in any platform reply of this test: with the connection down
    // the list comes from the built-in table.
    auto infos = f.chain.List({});
    ASSERT_FALSE(infos.empty());
    EXPECT_EQ(infos.front().ID, "bun");
    EXPECT_TRUE(f.warnings.empty());
}

TEST(ResolverChain, CatalogAnswersAreFinal) {
    Fixture f;
    f.api.On("GET", "/runtimes", Reply::json(200, kPythonCatalog));
    // The details of deno arrive without a manifest, which leads to the last error checked below.
    f.api.On("GET", "/runtimes/deno", Reply::json(200, R"({"data":{"id":"deno","name":"Deno"}})"));

    runtimes::Spec py = f.chain.Resolve({}, "python", "");
    EXPECT_EQ(py.Version, "3.13");
    EXPECT_EQ(py.Image, "cat.example/py:3.13");
    // The catalog gives no separate builder image, so the runtime image is expected in both
    // places.
    EXPECT_EQ(py.BuilderImage, "cat.example/py:3.13");
    {
        // The registry from the environment takes precedence over the image in the catalog. Its
        // trailing slash must not be doubled in the result. The block ends the override before the
        // next checks.
        test::EnvGuard reg("ZELK_RUNTIME_REGISTRY", "mine.example/rt/");
        EXPECT_EQ(f.chain.Resolve({}, "python", "3.12").Image, "mine.example/rt/exec-python:3.12");
    }

    EXPECT_EQ(errorOf([&] { f.chain.Resolve({}, "python", "3.11"); }),
              "python 3.11 is not available (available: 3.12, 3.13)");
    EXPECT_EQ(errorOf([&] { f.chain.Resolve({}, "ruby", ""); }),
              "the platform offers no runtime \"ruby\" (available: deno, python, spin)");
    EXPECT_EQ(errorOf([&] { f.chain.Resolve({}, "spin", ""); }),
              "spin is a WebAssembly runtime: its functions run as components on the spin shim of the region; "
              "run them on the platform with `zelk deploy` (zelk dev runs container runtimes)");
    EXPECT_EQ(errorOf([&] { f.chain.Resolve({}, "deno", ""); }),
              "the platform sent no manifest for the runtime plugin deno");
    EXPECT_TRUE(f.warnings.empty());
    // None of the errors above may send the chain on to the settings, since the catalog did
    // answer.
    EXPECT_EQ(f.api.Count("GET", "/settings"), 0);
    EXPECT_EQ(f.api.Count("GET", "/runtimes"), 1);  // the list is fetched once and kept
}

TEST(ResolverChain, PluginSpecFromItsManifest) {
    Fixture f;
    f.api.On("GET", "/runtimes", Reply::json(200, kPythonCatalog));
    f.api.On("GET", "/runtimes/deno", Reply::json(200, R"({"data":{"id":"deno","name":"Deno","source":"custom",
      "versions":[{"version":"2.1","is_default":true}],
      "manifest":{"id":"deno","extensions":["ts","js"],"versions":[{"version":"2.0","image":"d:2.0"},{"version":"2.1","image":"d:2.1"}],
        "dependencies":{"file":"deno.json","install":"deno cache"},"build":{"command":"deno compile"},"run":{"mode":"http"}},
      "files":{"Dockerfile":"FROM x"}}})"));
    // The version is chosen first, here the default 2.1, and then looked up in the manifest. That
    // is why the image is d:2.1 although 2.0 comes first in the manifest.
    runtimes::Spec s = f.chain.Resolve({}, "deno", "");
    EXPECT_EQ(s.ID, "deno");
    EXPECT_EQ(s.Version, "2.1");
    EXPECT_EQ(s.Image, "d:2.1");
    // The manifest lists ts and js; the first extension is the one used.
    EXPECT_EQ(s.Extension, "ts");
    EXPECT_EQ(s.DependencyFile, "deno.json");
    EXPECT_TRUE(s.Compiled);
    // The manifest names neither a port nor an entrypoint, so these are the values a plugin gets
    // without them.
    EXPECT_EQ(s.Port, 8080);
    EXPECT_EQ(s.Entrypoint, "");
    ASSERT_TRUE(s.Plugin);
    EXPECT_EQ(s.Plugin->Version.Version, "2.1");
    EXPECT_EQ(s.Plugin->Files.at("Dockerfile"), "FROM x");
}

TEST(ResolverChain, ExecutorImages) {
    Fixture f;
    // The missing catalog pushes each call on to the executor images, which also have their own
    // wording for an unknown runtime.
    f.api.On("GET", "/runtimes", Reply::json(404, "{}"));
    f.api.On("GET", "/settings", Reply::json(200, kImages));
    EXPECT_EQ(f.chain.Resolve({}, "python", "3.11").Version, "3.11");
    EXPECT_EQ(f.chain.Resolve({}, "nodejs", "").Version, "20");  // no default: the last one
    EXPECT_EQ(errorOf([&] { f.chain.Resolve({}, "python", "3.9"); }),
              "python 3.9 is not available (available: 3.11, 3.12)");
    EXPECT_EQ(errorOf([&] { f.chain.Resolve({}, "ruby", ""); }), "the platform offers no ruby runtime");

    auto infos = f.chain.List({});
    ASSERT_EQ(infos.size(), 3u);
    // Entries are ordered by id and then version, so nodejs moves ahead of python although it
    // comes last in the reply.
    EXPECT_EQ(infos[0].ID, "nodejs");
    EXPECT_EQ(infos[0].EOL, "2026-04-30");
    EXPECT_EQ(infos[1].Version, "3.11");
    EXPECT_TRUE(infos[2].Default);
    // The settings carry no image names, so the image is derived from runtime and version.
    EXPECT_EQ(infos[2].Image, runtimes::ImageFor("python", "3.12"));
    EXPECT_EQ(infos[2].Kind, "built-in");
}

TEST(ResolverChain, BuiltinAlone) {
    runtimes::Chain chain;
    chain.Resolvers = {std::make_shared<runtimes::Builtin>()};
    int warned = 0;
    chain.Warn = [&](const std::exception&) { warned++; };
    // With no resolver left to ask, the error of the built-in table is final: it is thrown to the
    // caller and not reported as a warning, as the counter below confirms.
    EXPECT_EQ(errorOf([&] { chain.Resolve({}, "cobol", ""); }),
              "unknown runtime \"cobol\" (built-in: bun, dotnet, go, java, nodejs, php, python, pytorch, ruby, "
              "tensorflow); runtime plugins are read from the platform's catalog, log in with `zelk login`");
    // This runtime has no default version, so an empty version is an error instead of a silent
    // choice.
    EXPECT_EQ(errorOf([&] { chain.Resolve({}, "pytorch", ""); }),
              "runtime pytorch needs a version (runtime_version in zelk.yaml)");
    EXPECT_EQ(warned, 0);
    auto infos = chain.List({});
    ASSERT_EQ(infos.size(), 8u);  // aliases are not listed
    EXPECT_EQ(infos[6].ID, "python");
    EXPECT_EQ(infos[6].Version, "3.13");
    EXPECT_EQ(infos[6].Source, "builtin");
    EXPECT_EQ(infos[6].RunMode, "http");
}

TEST(CatalogInfos, KindsStatesAndImages) {
    std::vector<api::CatalogRuntime> list(3);
    list[0].ID = "python";
    list[0].Source = "builtin";
    list[0].Versions = {api::RuntimeVersion{.Version = "3.13", .IsDefault = true, .Lifecycle = "deprecated", .Image = "i"}};
    list[1].ID = "nodejs";
    list[1].Source = "custom";
    list[1].Lifecycle = api::RuntimeLifecycle{.State = "orphaned"};
    list[1].Versions = {api::RuntimeVersion{.Version = "22", .SunsetAt = "2027-01-01", .Lifecycle = "eol"}};
    list[2].ID = "deno";
    list[2].Source = "platform";
    list[2].Versions = {api::RuntimeVersion{.Version = "2"}, api::RuntimeVersion{.Version = "1"}};
    // The input is deliberately not sorted by id. Sorting must keep the versions of one runtime in
    // their given order: deno stays 2 before 1.
    auto infos = runtimes::CatalogInfos(list);
    ASSERT_EQ(infos.size(), 4u);
    EXPECT_EQ(infos[0].ID + infos[0].Version + infos[1].Version, "deno21");  // stable by id
    EXPECT_TRUE(infos[0].Plugin);
    EXPECT_EQ(infos[0].Kind, "plugin");
    EXPECT_EQ(infos[0].Image, "(built in the region)");
    EXPECT_EQ(infos[2].ID, "nodejs");
    // The source decides, not the id: nodejs from a custom source is a plugin, even though a
    // built-in runtime has the same name.
    EXPECT_TRUE(infos[2].Plugin);
    EXPECT_EQ(infos[2].Kind, "plugin");
    // The state of the runtime wins over that of its version, which says eol. For python, which
    // has no state of its own, the version's "deprecated" is shown.
    EXPECT_EQ(infos[2].State, "orphaned");
    EXPECT_EQ(infos[2].Sunset, "2027-01-01");
    EXPECT_FALSE(infos[3].Plugin);
    EXPECT_EQ(infos[3].Kind, "built-in");
    EXPECT_EQ(infos[3].State, "deprecated");
    EXPECT_TRUE(infos[3].Default);
}

TEST(AppResolver, BuiltinAloneWithoutLoginAndWarningOnFallback) {
    test::TempDir d;
    // Points the configuration at a file in a fresh directory, so a login on the developer's
    // machine cannot affect the result.
    test::EnvGuard cfg("ZELK_CONFIG", d.file("config.yaml").c_str());
    test::EnvGuard ctx("ZELK_CONTEXT", nullptr);
    {
        test::EnvGuard url("ZELK_API_URL", nullptr);
        test::EnvGuard tok("ZELK_TOKEN", nullptr);
        // The guards are declared before the app and therefore stay in force for its whole life.
        // They end with this block, before the second half sets its own URL and token.
        test::TestApp t;
        EXPECT_EQ(t.app->Resolver()->Resolve({}, "python", "").Version, "3.13");
        EXPECT_EQ(t.errText(), "");
    }
    test::FakeAPI api;
    api.On("GET", "/runtimes", Reply::json(500, R"({"message":"boom"})"));
    api.On("GET", "/settings", Reply::json(200, kImages));
    test::EnvGuard url("ZELK_API_URL", api.APIURL().c_str());
    test::EnvGuard tok("ZELK_TOKEN", "t");
    test::TestApp t;
    t.app->Quiet = true;  // the warning shows also under --quiet
    // Version 3.12 can only come from the executor images here, since the built-in default is
    // 3.13.
    EXPECT_EQ(t.app->Resolver()->Resolve({}, "python", "").Version, "3.12");
    std::string err = t.errText();
    // Start and end are checked separately because the text in between is the error of the failed
    // request, including the server's message.
    EXPECT_EQ(err.rfind("Warning: runtime list of the platform unavailable (", 0), 0u) << err;
    EXPECT_NE(err.find("boom"), std::string::npos) << err;
    EXPECT_TRUE(err.ends_with("); using built-in defaults\n")) << err;
}
