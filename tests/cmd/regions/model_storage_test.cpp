// zelk regions model-storage: the size reader, the checks and fields of `set`, and the view.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cmd/regions/regions_fixtures.hpp"
#include "cmd/regions/regions.hpp"

using namespace zelk;
using test::Reply;

namespace {

const char* kModelStoragePath = "/knative-regions/r1/model-storage";

class ModelStorageCmd : public test::RegionAddonTest {};

}  // namespace

TEST(ParseSizeGi, Sizes) {
    const std::pair<const char*, int64_t> good[] = {
        {"200", 200}, {"200Gi", 200}, {"2Ti", 2048}, {" 500Gi ", 500}, {"+3", 3}, {"9007199254740991Ti", 9007199254740991 * 1024}};
    for (const auto& [text, want] : good) EXPECT_EQ(cmd::parseSizeGi(text), want) << text;
    // The last ones hold GiB counts beyond 64 bits.
    for (const char* text : {"0", "-5", "1.5Ti", "200gi", "200 Gi", "512Mi", "", "Gi", "9007199254740992Ti",
                             "99999999999999999999"}) {
        try {
            cmd::parseSizeGi(text);
            ADD_FAILURE() << text;
        } catch (const std::exception& e) {
            EXPECT_EQ(std::string(e.what()), nlohmann::json(text).dump() + " is not a size such as 200, 200Gi or 2Ti");
        }
    }
}

TEST_F(ModelStorageCmd, SetAndView) {
    api.On("PUT", kModelStoragePath, Reply::json(200, R"({"storage_class":"","size_gi":2048,"access_mode":"ReadWriteMany",
        "pvc_name":"zelk-models","status":"Bound","message":null,"capacity":"2Ti"})"));
    struct Case {
        std::vector<std::string> flags;
        std::string bodyOrErr;
    };
    const Case cases[] = {
        {{"--size", "2Ti"}, R"({"size_gi":2048})"},
        {{"--storage-class", "", "--access-mode", "ReadWriteOnce"}, R"({"storage_class":"","access_mode":"ReadWriteOnce"})"},
        {{"--size", "200 Gi"}, R"(--size: "200 Gi" is not a size such as 200, 200Gi or 2Ti)"},
        {{"--size", "99999999999999999Ti"}, R"(--size: "99999999999999999Ti" is not a size such as 200, 200Gi or 2Ti)"},
        {{"--access-mode", "readwritemany"}, "--access-mode must be ReadWriteMany or ReadWriteOnce"},
        {{}, "give --storage-class, --size or --access-mode"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"regions", "model-storage", "set", "eu-1"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        t.clear();
        if (c.bodyOrErr.starts_with("{")) {
            ASSERT_EQ(t.run(args), 0) << t.errText();
            EXPECT_EQ(nlohmann::json::parse(api.Last().Body), nlohmann::json::parse(c.bodyOrErr));
        } else {
            size_t before = api.Requests().size();
            EXPECT_EQ(t.run(args), 2);
            EXPECT_EQ(t.errText(), "Error: " + c.bodyOrErr + "\n");
            EXPECT_EQ(api.Requests().size(), before);  // not even the region lookup
        }
    }
    t.clear();
    EXPECT_EQ(t.run({"regions", "model-storage", "set", "eu-1", "--size", "2Ti"}), 0);
    EXPECT_EQ(t.errText(), "Updated the model storage of eu-1.\n");
    EXPECT_EQ(t.outText(),
              "Region:          eu-1\n"
              "Claim:           zelk-models, Bound\n"
              "Storage class:   -\n"
              "Size:            2048Gi (capacity 2Ti)\n"
              "Access mode:     ReadWriteMany\n");

    api.On("GET", kModelStoragePath, Reply::json(200, R"({"size_gi":200,"pvc_name":"zelk-models","status":"Pending",
        "message":" waiting for\na volume ","capacity":null})"));
    t.clear();
    EXPECT_EQ(t.run({"regions", "model-storage"}), 0);
    EXPECT_EQ(t.outText(),
              "Region:          eu-1\n"
              "Claim:           zelk-models, Pending (waiting for a volume)\n"
              "Storage class:   -\n"
              "Size:            200Gi\n"
              "Access mode:     -\n");
    t.clear();
    EXPECT_EQ(t.run({"regions", "model-storage", "get", "-o", "json"}), 0);
    auto j = nlohmann::json::parse(t.outText());
    EXPECT_TRUE(j["capacity"].is_null());
    EXPECT_EQ(j["storage_class"], "");
}
