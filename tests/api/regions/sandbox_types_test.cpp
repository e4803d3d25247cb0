// The Kata shims answer: its object maps read null and [] as empty, refuse other non-objects,
// and write a member the answer left out as null.
#include <gtest/gtest.h>

#include "api/regions/sandbox.hpp"
#include "util/json.hpp"

using namespace zelk;
using namespace zelk::api;

TEST(SandboxShims, ObjectMapMembers) {
    struct Case {
        const char* shims;  // the value of "shims"; nullptr: the key is absent
        bool ok;
        const char* written;  // "shims" as written back
    };
    const Case cases[] = {
        {nullptr, true, "null"},
        {"null", true, "{}"},
        {"[]", true, "{}"},
        {"{}", true, "{}"},
        {"[ ]", true, "{}"},
        {R"({"fc":{"runtime":"kata-fc","available":true,"zz":1},"clh":{}})", true,
         R"({"clh":{"label":"","runtime":"","available":false,"recommended":false},)"
         R"("fc":{"label":"","runtime":"kata-fc","available":true,"recommended":false}})"},
        {R"([{"runtime":"kata-clh"}])", false, ""},
        {R"("clh")", false, ""},
        {"0", false, ""},
        {R"({"clh":"kata-clh"})", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shims ? c.shims : "(absent)");
        std::string body = c.shims ? std::string(R"({"shims":)") + c.shims + "}" : "{}";
        if (!c.ok) {
            EXPECT_THROW(Json::parse(body).get<RegionKataShims>(), std::exception);
            continue;
        }
        Json written = Json::parse(body).get<RegionKataShims>();
        EXPECT_EQ(written["shims"].dump(), c.written);
    }
}

TEST(SandboxShims, ProbeMapsByValueType) {
    auto s = Json::parse(R"({"kvm":{"state":"partial","nodes":{"b":false,"a":true,"c":null},
                            "checked":{"a":"ok","b":null},"probing":true}})")
                 .get<RegionKataShims>();
    ASSERT_TRUE(s.KVM.Nodes);
    EXPECT_EQ(s.KVM.Nodes->at("a"), true);
    EXPECT_EQ(s.KVM.Nodes->at("b"), false);
    EXPECT_FALSE(s.KVM.Nodes->at("c").has_value());
    EXPECT_EQ(Json(s.KVM)["nodes"].dump(), R"({"a":true,"b":false,"c":null})");
    EXPECT_EQ(Json(s.KVM)["checked"].dump(), R"({"a":"ok","b":""})");
    EXPECT_EQ(Json(s.KVM)["probing"], true);

    // Each map refuses values of another type.
    EXPECT_THROW(Json::parse(R"({"kvm":{"nodes":{"a":"yes"}}})").get<RegionKataShims>(), std::exception);
    EXPECT_THROW(Json::parse(R"({"kvm":{"checked":{"a":1}}})").get<RegionKataShims>(), std::exception);
    EXPECT_THROW(Json::parse(R"({"kvm":{"nodes":[true]}})").get<RegionKataShims>(), std::exception);
    // An absent probe writes its maps as null.
    Json absent = Json::parse("{}").get<RegionKataShims>();
    EXPECT_TRUE(absent["kvm"]["nodes"].is_null());
    EXPECT_TRUE(absent["kvm"]["checked"].is_null());
}
