// Editing a trigger's configuration with dotted --set and --unset items.
#include <gtest/gtest.h>

#include "cmd/root/errors.hpp"
#include "cmd/triggers/triggers_config_edit.hpp"
#include "support/error_text.hpp"
#include "util/json.hpp"

using namespace zelk;
using cmd::applySets;
using cmd::parseConfigValue;

namespace {

// The edited configuration as compact JSON, or the usage error's text.
std::string edit(const std::string& start, const std::vector<std::string>& sets,
                 const std::vector<std::string>& unsets = {}) {
    Json config = Json::parse(start);
    // A usage error becomes part of the returned text. Other exceptions pass through and fail the
    // test, so a wrong exception type cannot look like an expected result.
    try {
        // Edits the configuration in place; both lists go in together because their order relative
        // to each other is under test.
        applySets(config, sets, unsets);
    } catch (const cmd::usageError& e) {
        return std::string("usage: ") + e.what();
    }
    // Members stay in the order they were added, so the expected texts depend on it: an existing
    // key keeps its place and a new one goes to the end.
    return config.dump();
}

}  // namespace

TEST(TriggerConfigEdit, ApplySets) {
    struct Case {
        std::string start;
        std::vector<std::string> sets, unsets;
        std::string want;
    };
    // The first "=" ends the key, so "sha256=" keeps its own. The key is trimmed as a whole but
    // not per segment, which turns "a. b" into a member named " b". A parent that is not an object
    // is replaced by one, and setting an object replaces the old value without merging. The big
    // number is 2^53 + 1, which a double would round.
    const Case cases[] = {
        {"{}", {"delivery.concurrency=8"}, {}, R"({"delivery":{"concurrency":8}})"},
        {R"({"hmac":"x","a":1})", {"hmac.header=X-Sig"}, {}, R"({"hmac":{"header":"X-Sig"},"a":1})"},
        {R"({"a":[1]})", {"a.b=1"}, {}, R"({"a":{"b":1}})"},  // a list gives way too
        {R"({"a":{"b":1}})", {"a={\"c\":2}"}, {}, R"({"a":{"c":2}})"},
        {"{}", {"hmac.prefix=sha256="}, {}, R"({"hmac":{"prefix":"sha256="}})"},
        {"{}", {"  verify =github"}, {}, R"({"verify":"github"})"},
        {"{}", {"a. b=1"}, {}, R"({"a":{" b":1}})"},
        // Unsets reach only through objects; an emptied parent stays.
        {R"({"delivery":5})", {}, {"delivery.concurrency"}, R"({"delivery":5})"},
        {"{}", {}, {"delivery.concurrency"}, "{}"},
        {R"({"delivery":{"concurrency":8}})", {}, {"delivery.concurrency"}, R"({"delivery":{}})"},
        // Sets run before unsets, whatever the order on the command line.
        {"{}", {"stream=a"}, {"stream"}, "{}"},
        {R"({"big":9007199254740993,"f":0.1})", {"x=1"}, {},
         R"({"big":9007199254740993,"f":0.1,"x":1})"},
        // Bad items name the whole item.
        {"{}", {"a..b=1"}, {}, R"(usage: --set "a..b=1" is not KEY=VALUE)"},
        {"{}", {".a=1"}, {}, R"(usage: --set ".a=1" is not KEY=VALUE)"},
        {"{}", {"a.=1"}, {}, R"(usage: --set "a.=1" is not KEY=VALUE)"},
        {"{}", {"=1"}, {}, R"(usage: --set "=1" is not KEY=VALUE)"},
        {"{}", {"stream"}, {}, R"(usage: --set "stream" is not KEY=VALUE)"},
        {"{}", {}, {"delivery."}, R"(usage: --unset "delivery." is not a config key)"},
    };
    for (const auto& c : cases) EXPECT_EQ(edit(c.start, c.sets, c.unsets), c.want) << c.start;
}

TEST(TriggerConfigEdit, ParseConfigValue) {
    // last is the final segment of the key. It matters because "events" and "projects" take lists,
    // so the same text can give a string under one key and an array under another.
    struct Case {
        std::string last, text, want;
        Json::value_t type;
    };
    // Text that is valid JSON becomes that value, and the rest becomes a string with its spaces
    // kept, so " 5 " is a number but " word " stays as it is. "0123" is no JSON number because of
    // its leading zero. Integers are signed up to 9223372036854775807 and unsigned up to
    // 18446744073709551615. For the list keys, commas split plain text, the parts are trimmed and
    // an empty last part is dropped.
    const Case cases[] = {
        {"n", "8", "8", Json::value_t::number_integer},
        {"n", " 5 ", "5", Json::value_t::number_integer},
        {"n", "9223372036854775807", "9223372036854775807", Json::value_t::number_integer},
        {"n", "9223372036854775808", "9223372036854775808", Json::value_t::number_unsigned},
        {"n", "18446744073709551615", "18446744073709551615", Json::value_t::number_unsigned},
        // Numbers no integer or double holds exactly are kept as written, and sent so.
        {"n", "18446744073709551616", "18446744073709551616", Json::value_t::binary},
        {"n", "123456789012345678901", "123456789012345678901", Json::value_t::binary},
        {"n", "9223372036854775807.5", "9223372036854775807.5", Json::value_t::binary},
        {"n", "1e-400", "1e-400", Json::value_t::binary},
        {"n", "-0.30000000000000000001", "-0.30000000000000000001", Json::value_t::binary},
        {"n", "1e400", "1e400", Json::value_t::binary},  // past the doubles too
        {"n", "0.1", "0.1", Json::value_t::number_float},
        {"n", "1e3", "1000.0", Json::value_t::number_float},
        {"n", "2.5", "2.5", Json::value_t::number_float},
        {"n", "true", "true", Json::value_t::boolean},
        {"n", "null", "null", Json::value_t::null},
        {"n", R"("123")", R"("123")", Json::value_t::string},
        {"n", "0123", R"("0123")", Json::value_t::string},
        {"cron", "0 3 * * *", R"("0 3 * * *")", Json::value_t::string},
        {"n", " word ", R"(" word ")", Json::value_t::string},
        {"n", "a,b", R"("a,b")", Json::value_t::string},
        {"events", "deployment.failed, alert.fired,", R"(["deployment.failed","alert.fired"])",
         Json::value_t::array},
        {"projects", "", "[]", Json::value_t::array},
        {"events", R"(["x"])", R"(["x"])", Json::value_t::array},
    };
    for (const auto& c : cases) {
        Json v = parseConfigValue(c.last, c.text);
        // A number kept as written is stored as a binary value. dump() would print that as an
        // object of bytes, so encodeJSON is needed to get the digits back.
        EXPECT_EQ(v.is_binary() ? util::encodeJSON(v) : v.dump(), c.want) << c.text;
        // The text alone cannot tell a signed integer from an unsigned one, or a kept number from
        // a converted one.
        EXPECT_EQ(v.type(), c.type) << c.text;
    }
    // Numbers inside lists and objects follow the same rule.
    EXPECT_TRUE(parseConfigValue("n", "[18446744073709551615]")[0].is_number_unsigned());
    // The small number in a list stays signed, so the unsigned type above comes from the size of
    // the value and not from the list.
    EXPECT_TRUE(parseConfigValue("n", "[8]")[0].is_number_integer());
    // Two numbers that have to be kept as written stand next to an ordinary double, inside a list
    // within an object.
    EXPECT_EQ(util::encodeJSON(parseConfigValue("n", R"({"a":[1e-400,123456789012345678901,2.5]})")),
              R"({"a":[1e-400,123456789012345678901,2.5]})");
}

TEST(TriggerConfigEdit, ConfigPath) {
    // The key is trimmed as a whole and then split at the dots.
    EXPECT_EQ(cmd::configPath(" a.b "), (std::vector<std::string>{"a", "b"}));
    // The two errors differ here, but applySets reports an empty segment with its own text that
    // quotes the whole item.
    EXPECT_EQ(test::errorText([] { cmd::configPath("  "); }), "empty key");
    EXPECT_EQ(test::errorText([] { cmd::configPath("a..b"); }), "empty segment");
}
