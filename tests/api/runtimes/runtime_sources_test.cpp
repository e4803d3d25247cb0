// Runtime sources in the client: the body rules of the input, the lookup by reference, what
// each operation makes of a 404, the read that fails with the source, and the catalog setting's
// null kept apart from an empty list.
#include <gtest/gtest.h>

#include <functional>

#include "api/client.hpp"
#include "api/errors.hpp"
#include "api/runtimes/runtime_sources.hpp"
#include "support/error_text.hpp"
#include "support/fake_api.hpp"

using namespace zelk::api;
using zelk::Json;
using zelk::test::errorText;
using zelk::test::FakeAPI;
using zelk::test::Reply;

namespace {

RuntimeSource src(std::string id, std::string name) {
    RuntimeSource s;
    s.ID = std::move(id);
    s.Name = std::move(name);
    return s;
}

}  // namespace

// Three outcomes are kept apart for a field: never set, it is missing from the body; set to a
// value, it is sent; set to an empty text, it is sent as null where the server should remove the
// value. Name, kind and url are the exception and go out as empty texts.
TEST(RuntimeSourceInput, Body) {
    struct Case {
        const char* name;
        // Changes a fresh input in place, so a case lists just the fields it is about and the
        // others stay unset.
        std::function<void(RuntimeSourceInput&)> set;
        std::string body;
    };
    const Case cases[] = {
        {"nothing", [](RuntimeSourceInput&) {}, "{}"},
        {"empty name, kind and url stay texts",
         [](RuntimeSourceInput& in) { in.Name = in.Kind = in.URL = ""; },
         R"({"name":"","kind":"","url":""})"},
        {"empty ref alone removes it", [](RuntimeSourceInput& in) { in.Ref = ""; }, R"({"ref":null})"},
        {"empty optional texts remove their values",
         [](RuntimeSourceInput& in) { in.Path = in.PublicKey = in.PatchFeed = in.RegistryHost = ""; },
         R"({"path":null,"public_key":null,"patch_feed":null,"registry_host":null})"},
        {"values as given",
         [](RuntimeSourceInput& in) {
             in.Ref = "v2";
             in.IntervalMinutes = 30;
             in.IsEnabled = false;
             in.GitToken = "t0k";
             in.SSHKnownHosts = "h key\n";
         },
         R"({"ref":"v2","interval_minutes":30,"is_enabled":false,"git_token":"t0k","ssh_known_hosts":"h key\n"})"},
        {"clear git credentials", [](RuntimeSourceInput& in) { in.ClearGitCredentials(); },
         R"({"git_token":null,"git_username":null,"ssh_private_key":null,"ssh_known_hosts":null})"},
        {"clear registry credentials, new user kept",
         [](RuntimeSourceInput& in) {
             // Clearing marks both the user name and the password for removal. The assignment
             // after it replaces the null of the user name, and the password keeps its null. In
             // the opposite order the new name would be lost.
             in.ClearRegistryCredentials();
             in.RegistryUsername = "ci";
         },
         R"({"registry_username":"ci","registry_password":null})"},
    };
    for (const auto& c : cases) {
        RuntimeSourceInput in;
        c.set(in);
        EXPECT_EQ(in.body(), Json::parse(c.body)) << c.name;
        // Empty() has to agree with the body: an input that merely removes a value, such as
        // {"ref":null}, still counts as a change.
        EXPECT_EQ(in.Empty(), c.body == "{}") << c.name;
    }
}

// The reference is trimmed, then compared with the ids exactly, and after that with the names
// ignoring case. An id found first settles the matter, so "ACME" gives the third source although
// two others carry that name in some case.
TEST(PickRuntimeSource, References) {
    // The ids of the two sources named acme stand here as rs2, rs1, while the error for "acme"
    // lists them as (rs1, rs2): the message sorts them.
    const std::vector<RuntimeSource> list = {src("rs2", "Acme"), src("rs1", "acme"), src("ACME", "other"),
                                             src("rs4", "rs2-name"), src("rs5", "rs2")};
    struct Case {
        std::string ref;
        std::string want;  // the id, or the error
    };
    const Case cases[] = {
        {" rs2 ", "rs2"},            // id first, trimmed; also a name of another source
        {"ACME", "ACME"},            // exact id
        {"acme", "error: 2 runtime sources are named \"acme\": use the id (rs1, rs2)"},
        {"OTHER", "ACME"},           // name ignoring case
        {"Rs4", "error: runtime source \"Rs4\" not found"},  // an id in another case is no id
        {"  none ", "error: runtime source \"none\" not found"},
    };
    for (const auto& c : cases) {
        std::string got;
        try {
            // Id and error text go into one string, so a case needs a single expected value for
            // both outcomes.
            got = PickRuntimeSource(list, c.ref).ID;
        } catch (const std::exception& e) {
            got = std::string("error: ") + e.what();
        }
        EXPECT_EQ(got, c.want) << c.ref;
    }
    // An empty list is reported as not found with a type of its own, which callers can catch apart
    // from other errors.
    EXPECT_THROW(PickRuntimeSource({}, "x"), NotFoundError);
}

// A 404 has two meanings. Where the call names a source, that source is missing; where it names
// none, the server does not know the endpoint. The test call shows both, as its id may be "rs1" or
// empty.
TEST(RuntimeSourceOperations, NotFoundPerOperation) {
    FakeAPI api;
    auto c = New({.APIURL = api.APIURL()});
    // The first element spells out std::pair so that the element type of the list can be deduced;
    // the bare braces after it are converted to that type.
    for (auto [method, path] : {std::pair{"GET", "/runtime-sources"}, {"GET", "/runtime-sources/rs1"},
                                {"POST", "/runtime-sources"}, {"PUT", "/runtime-sources/rs1"},
                                {"DELETE", "/runtime-sources/rs1"}, {"POST", "/runtime-sources/rs1/sync"},
                                {"POST", "/runtime-sources/test"}, {"GET", "/runtime-catalog"},
                                {"PUT", "/runtime-catalog"}})
        api.On(method, path, Reply::json(404, R"({"message":"no route"})"));
    const std::string unsupported = "not supported by this Zelk API";
    const std::string missing = "runtime source \"rs1\" not found";
    struct Case {
        const char* name;
        std::function<void()> call;
        std::string err;
    };
    const Case cases[] = {
        {"list", [&] { ListRuntimeSources(c, {}); }, unsupported},
        {"find", [&] { FindRuntimeSource(c, {}, "x"); }, unsupported},
        {"get", [&] { GetRuntimeSource(c, {}, "rs1"); }, missing},
        {"create", [&] { CreateRuntimeSource(c, {}, {}); }, unsupported},
        {"update", [&] { UpdateRuntimeSource(c, {}, "rs1", {}); }, missing},
        {"delete", [&] { DeleteRuntimeSource(c, {}, "rs1"); }, missing},
        {"sync", [&] { SyncRuntimeSource(c, {}, "rs1"); }, missing},
        {"test a source", [&] { TestRuntimeSource(c, {}, "rs1", {}); }, missing},
        {"test a new source", [&] { TestRuntimeSource(c, {}, "", {}); }, unsupported},
        {"catalog", [&] { GetBuiltinCatalog(c, {}); }, unsupported},
        {"catalog set", [&] { SetBuiltinRuntimes(c, {}, std::nullopt); }, unsupported},
    };
    // The calls run here, one after the other, and not when the table is built.
    for (const auto& k : cases) EXPECT_EQ(errorText(k.call), k.err) << k.name;

    // Only a 404 counts: a 405 stays the server's answer.
    api.On("GET", "/runtime-sources", Reply::json(405, R"({"message":"nope"})"));
    EXPECT_EQ(errorText([&] { ListRuntimeSources(c, {}); }), "GET /runtime-sources: 405 nope");
}

// A 502 to a sync can still carry the source with the reason of the failure. The call then returns
// normally and puts the error into Failed, so a caller that looks just for exceptions would take
// the sync for a success.
TEST(RuntimeSourceOperations, SyncThatFailsCarriesTheSource) {
    FakeAPI api;
    auto c = New({.APIURL = api.APIURL()});
    api.On("POST", "/runtime-sources/rs1/sync",
           Reply::json(502, R"({"message":"read failed","data":{"id":"rs1","name":"acme","status":"auth_failed","error":"bad token"}})"));
    RuntimeSourceSync r = SyncRuntimeSource(c, {}, "rs1");
    EXPECT_EQ(r.Source.Status, "auth_failed");
    ASSERT_TRUE(r.Failed);
    // Failed holds an exception pointer, so it must be rethrown to get at the text. The message
    // takes the name and the error from the source in the answer.
    EXPECT_EQ(errorText([&] { std::rethrow_exception(r.Failed); }), "the read of runtime source acme failed: bad token");

    // Without a usable source in the answer the sync throws the plain API error. The three bodies
    // cover data without an id, data that is a list, and no data at all.
    for (const char* body : {R"({"message":"bad gateway","data":{"name":"acme"}})", R"({"message":"bad gateway","data":[1]})",
                             R"({"message":"bad gateway"})"}) {
        api.On("POST", "/runtime-sources/rs1/sync", Reply::json(502, body));
        EXPECT_EQ(errorText([&] { SyncRuntimeSource(c, {}, "rs1"); }),
                  "POST /runtime-sources/rs1/sync: 502 bad gateway")
            << body;
    }

    // A null list of problems must decode like an empty one and not make a good sync fail.
    api.On("POST", "/runtime-sources/rs1/sync", Reply::json(200, R"({"data":{"id":"rs1","status":"ok","problems":null}})"));
    RuntimeSourceSync ok = SyncRuntimeSource(c, {}, "rs1");
    EXPECT_FALSE(ok.Failed);
    EXPECT_EQ(ok.Source.Status, "ok");
}

// Null and [] are different settings, so the difference has to survive decoding, encoding and the
// request. An optional list carries it: no value is null, and a value without elements is [].
TEST(BuiltinCatalog, NullAndEmptyListStayApart) {
    FakeAPI api;
    auto c = New({.APIURL = api.APIURL()});
    api.On("GET", "/runtime-catalog", Reply::json(200, R"({"data":{"mode":"source","builtin_runtimes":null}})"));
    BuiltinCatalog all = GetBuiltinCatalog(c, {});
    EXPECT_FALSE(all.BuiltinRuntimes);
    // Encoding must write the null out. Dropping the key, or writing [], would change the setting
    // for whoever reads the output.
    EXPECT_TRUE(Json(all)["builtin_runtimes"].is_null());
    api.On("GET", "/runtime-catalog", Reply::json(200, R"({"data":{"builtin_runtimes":[]}})"));
    BuiltinCatalog none = GetBuiltinCatalog(c, {});
    // ASSERT stops the test here if the optional is empty, and the encoding below is checked only
    // for a list that is there.
    ASSERT_TRUE(none.BuiltinRuntimes);
    EXPECT_EQ(Json(none)["builtin_runtimes"], Json::array());

    api.On("PUT", "/runtime-catalog", Reply::json(200, R"({"data":{}})"));
    // No value must still send the key with null, since an empty body would not tell the server
    // what to set.
    SetBuiltinRuntimes(c, {}, std::nullopt);
    EXPECT_EQ(Json::parse(api.Last().Body), Json::parse(R"({"builtin_runtimes":null})"));
    SetBuiltinRuntimes(c, {}, std::vector<std::string>{});
    EXPECT_EQ(Json::parse(api.Last().Body), Json::parse(R"({"builtin_runtimes":[]})"));
}
