// Every YAML writer of the program over the same hostile texts: each result must read back
// with yaml-cpp as the very text, and no plain scalar may be one that a YAML 1.1 reader takes
// for a boolean, null, number, time, merge or value key.
#include <gtest/gtest.h>

#include <functional>

#include <re2/re2.h>
#include <yaml-cpp/yaml.h>

#include "config/config.hpp"
#include "output/yaml_writer.hpp"
#include "projectfile/file.hpp"
#include "scaffold/scaffold.hpp"
#include "util/errors.hpp"
#include "util/gotext.hpp"
#include "util/json.hpp"

namespace {

using zelk::Json;

// How a YAML 1.1 reader resolves a plain scalar: the implicit types of the 1.1 type repository
// (bool, null, int, float, timestamp, merge, value), read as the 1.1 readers in use read them:
// a float needs a digit ("." alone is a text) and its fraction holds digits and underscores,
// and blanks may stand before a time zone.
bool yaml11ReadsAsText(const std::string& s) {
    static const re2::RE2 other(
        "y|Y|yes|Yes|YES|n|N|no|No|NO|true|True|TRUE|false|False|FALSE|on|On|ON|off|Off|OFF"
        "|~|null|Null|NULL|"
        "|[-+]?0b[0-1_]+|[-+]?0[0-7_]+|[-+]?(?:0|[1-9][0-9_]*)|[-+]?0x[0-9a-fA-F_]+"
        "|[-+]?[1-9][0-9_]*(?::[0-5]?[0-9])+"
        "|[-+]?[0-9][0-9_]*\\.[0-9_]*(?:[eE][-+][0-9]+)?|[-+]?\\.[0-9_]+(?:[eE][-+][0-9]+)?"
        "|[-+]?[0-9][0-9_]*(?::[0-5]?[0-9])+\\.[0-9_]*"
        "|[-+]?\\.(?:inf|Inf|INF)|\\.(?:nan|NaN|NAN)"
        "|[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]"
        "|[0-9][0-9][0-9][0-9]-[0-9][0-9]?-[0-9][0-9]?(?:[Tt]|[ \\t]+)[0-9][0-9]?:[0-9][0-9]:[0-9][0-9]"
        "(?:\\.[0-9]*)?(?:[ \\t]*(?:Z|[-+][0-9][0-9]?(?::[0-9][0-9])?))?"
        "|<<|=");
    return !re2::RE2::FullMatch(s, other);
}

TEST(YAML11Resolver, KnowsTheImplicitTypes) {
    for (const char* s : {"y", "Off", "~", "", "0b1_0", "017", "-0", "+12_3", "0x1F", "190:20:30", "1.5",
                          ".5", "1.", "6.8523015e+5", "190:20:30.15", "-.inf", ".NaN", "2026-10-01",
                          "2001-12-14t21:59:43.10-05:00", "2001-12-14 21:59:43.10 -5", "<<", "="})
        EXPECT_FALSE(yaml11ReadsAsText(s)) << s;
    for (const char* s : {"yep", "0o17", "1e3", "0x", "1.2.3", "-", ".", "v1", "12:30:x", "2026-1-1x", "nan"})
        EXPECT_TRUE(yaml11ReadsAsText(s)) << s;
}

std::string quoted(const std::string& s) { return zelk::util::quote(s); }

const std::vector<std::string>& hostileTexts() {
    static const std::vector<std::string> texts = {
        // Words and forms that read as other types.
        "on", "On", "yes", "YES", "no", "off", "y", "n", "Y", "N", "true", "False", "~", "null", "NULL",
        "12:30", "190:20:30", "-1:30.5", "2026-10-01", "2026-1-2", "2026-13-45",
        "2026-10-01T12:00:00Z", "2001-12-14 21:59:43.10 -5", "2001-12-14t21:59:43.10-05:00",
        "0x1F", "0xFFFFFFFFFFFFFFFFFFFFFF", "0b1010", "017", "0o17", "1_000", "+12", "-7", "0", "1e3",
        "1e400", "1.5", "1.", ".5", "-.5", "._", "6.8523015e+5", ".inf", "-.Inf", ".NaN", "<<", "=",
        // Blanks, indicators and quotes.
        " lead", "trail ", " ", "  ", "#", "#x", "x #y", "x#y", ": ", "a: b", "a:", ":", "- ", "- x", "-",
        "?", "? x", ",", "a,b", "[x]", "{y: 1}", "*ref", "&a", "!tag", "%p", "@at", "`b`", "|", ">",
        "---", "--- doc", "...", "'q", "it's", "\"dq\"", "'single'", "a\\b", "\\", "\\n",
        "key: value # c", "ports: [80]",
        // Control characters and line breaks.
        "tab\there", "\t", std::string("nul\0x", 5), "\x01\x1f\x7f", "\x1b[31m", "a\nb", "a\n", "\n",
        "\nlead", "a\n\n", "end\n\n\n", "a \nb", "a\r\nb", "a\rb", "x\xE2\x80\xA8y", "\xC2\x85",
        "a\xE2\x80\xA9", "\xEF\xBB\xBF" "bom",
        // Unicode and the rest.
        "caf\xC3\xA9 \xE2\x98\x83", "\xF0\x9F\x98\x80", "nb\xC2\xA0sp", "\xC2\xA0", "", "plain text",
        "https://api.example.com:8443/v1", "nginx:1.27-alpine", "1.2.3", std::string(200, 'k'),
    };
    return texts;
}

// Reads one writer's document and collects the scalar nodes that must hold the text (keys
// included).
using Finder = std::function<std::vector<YAML::Node>(const YAML::Node& root)>;

struct Writer {
    const char* name;
    std::function<std::string(const std::string& s)> write;
    Finder find;
};

// The value under a key, comparing keys by their text; the key node is collected too.
YAML::Node member(const YAML::Node& map, const std::string& key, std::vector<YAML::Node>& keys, bool collect) {
    if (!map.IsMap()) throw std::runtime_error("not a mapping");
    for (const auto& kv : map)
        if (kv.first.IsScalar() && kv.first.Scalar() == key) {
            if (collect) keys.push_back(kv.first);
            return kv.second;
        }
    throw std::runtime_error("no key " + quoted(key));
}

std::vector<Writer> writers(const std::string& s) {
    std::vector<Writer> out;
    out.push_back({"-o yaml",
                   [](const std::string& t) {
                       Json v = Json::object({{t, Json::array({t, Json::object({{"k", t}})})}, {"z", t}});
                       return zelk::output::EncodeYAML(v);
                   },
                   [s](const YAML::Node& root) {
                       std::vector<YAML::Node> n;
                       YAML::Node list = member(root, s, n, true);
                       n.push_back(list[0]);
                       n.push_back(member(list[1], "k", n, false));
                       n.push_back(member(root, "z", n, false));
                       return n;
                   }});
    out.push_back({"contexts file",
                   [](const std::string& t) {
                       zelk::config::File f;
                       f.CurrentContext = t;
                       zelk::config::Context c;
                       c.APIURL = t;
                       c.Token = t.empty() ? "x" : t;
                       c.User = t.empty() ? "x" : t;
                       f.Contexts[t] = c;
                       f.Contexts["other"] = c;
                       return zelk::config::Encode(f);
                   },
                   [s](const YAML::Node& root) {
                       std::vector<YAML::Node> n;
                       if (!s.empty()) n.push_back(member(root, "current_context", n, false));
                       YAML::Node c = member(member(root, "contexts", n, false), s, n, true);
                       n.push_back(member(c, "api_url", n, false));
                       if (!s.empty()) n.push_back(member(c, "token", n, false));
                       return n;
                   }});
    out.push_back({"project file",
                   [](const std::string& t) {
                       zelk::projectfile::File f;
                       f.Name = t;
                       f.Type = "faas";
                       f.Description = t.empty() ? "x" : t;
                       f.Command = {t};
                       f.Env = {{t, t}};
                       zelk::projectfile::TriggerEntry e;
                       e.Type = "queue";
                       e.Config = zelk::projectfile::Value::object({{"stream", t}, {"list", {t}}});
                       f.Triggers = std::vector<zelk::projectfile::TriggerEntry>{e};
                       return f.Marshal();
                   },
                   [s](const YAML::Node& root) {
                       std::vector<YAML::Node> n;
                       n.push_back(member(root, "name", n, false));
                       n.push_back(member(root, "command", n, false)[0]);
                       n.push_back(member(member(root, "env", n, false), s, n, true));
                       YAML::Node trigger = member(root, "triggers", n, false)[0];
                       n.push_back(member(trigger, "stream", n, false));
                       n.push_back(member(trigger, "list", n, false)[0]);
                       return n;
                   }});
    out.push_back({"scaffold",
                   [](const std::string& t) {
                       zelk::scaffold::Options o;
                       o.Name = t;
                       o.Type = "faas";
                       o.Runtime = "python";
                       o.Region = t.empty() ? "x" : t;
                       o.RuntimeVersion = t.empty() ? "x" : t;
                       return zelk::scaffold::renderProjectFile(o, t, "main.py");
                   },
                   [s](const YAML::Node& root) {
                       std::vector<YAML::Node> n;
                       n.push_back(member(root, "name", n, false));
                       n.push_back(member(root, "handler", n, false));
                       if (!s.empty()) {
                           n.push_back(member(root, "region", n, false));
                           n.push_back(member(root, "runtime_version", n, false));
                       }
                       return n;
                   }});
    return out;
}

TEST(YAMLWriters, HostileTextsReadBackAsTheSameText) {
    for (const auto& s : hostileTexts()) {
        for (const auto& w : writers(s)) {
            SCOPED_TRACE(std::string(w.name) + " " + quoted(s));
            std::string doc = w.write(s);
            YAML::Node root;
            ASSERT_NO_THROW(root = YAML::Load(doc)) << doc;
            std::vector<YAML::Node> nodes;
            ASSERT_NO_THROW(nodes = w.find(root)) << doc;
            for (const auto& n : nodes) {
                ASSERT_TRUE(n.IsScalar()) << doc;
                EXPECT_EQ(n.Scalar(), s) << doc;
                // yaml-cpp tags a plain scalar "?"; quoted and block scalars are texts anyway.
                if (n.Tag() == "?") {
                    EXPECT_TRUE(yaml11ReadsAsText(n.Scalar())) << doc;
                }
            }
        }
    }
}

// The contexts file and the project file also read back through their own readers.
TEST(YAMLWriters, HostileTextsSurviveTheFileReaders) {
    for (const auto& s : hostileTexts()) {
        SCOPED_TRACE(quoted(s));
        zelk::config::File f;
        f.CurrentContext = s;
        f.Contexts[s] = zelk::config::Context{s, s, s, std::nullopt, s};
        zelk::config::File back;
        zelk::config::Decode(zelk::config::Encode(f), back);
        EXPECT_EQ(back.CurrentContext, s);
        ASSERT_EQ(back.Contexts.count(s), 1u);
        EXPECT_EQ(back.Contexts.at(s).Token, s);
        EXPECT_EQ(back.Contexts.at(s).User, s);

        zelk::projectfile::File p = zelk::projectfile::Parse("name: web\ntype: faas\nruntime: python\n");
        p.Description = s;
        p.Env = {{"A", s}};
        zelk::projectfile::File q = zelk::projectfile::Parse(p.Marshal());
        EXPECT_EQ(q.Description, s);
        EXPECT_EQ(q.Env.at("A"), s);
    }
}

// Every short text made of number and time characters: a systematic look for a plain form
// that some reader takes for something else.
TEST(YAMLWriters, ShortNumberLikeTexts) {
    const std::string alphabet = "0159.:-+_eExob ";
    std::vector<std::string> texts = {""};
    for (size_t len = 0, from = 0; len < 4; len++) {
        size_t to = texts.size();
        for (size_t i = from; i < to; i++)
            for (char c : alphabet) texts.push_back(texts[i] + c);
        from = to;
    }
    for (const auto& s : texts) {
        std::string doc = zelk::output::EncodeYAML(Json::array({s}));
        YAML::Node n = YAML::Load(doc)[0];
        ASSERT_EQ(n.Scalar(), s) << doc;
        if (n.Tag() == "?") {
            ASSERT_TRUE(yaml11ReadsAsText(s)) << doc;
        }
    }
}

TEST(YAMLWriters, TextsThatAreNotUTF8) {
    // The -o yaml form repairs them as the JSON form does; a file refuses them.
    EXPECT_EQ(zelk::output::EncodeYAML(Json("bad\xFF")), "bad\xEF\xBF\xBD\n");
    zelk::projectfile::File p = zelk::projectfile::Parse("name: web\ntype: faas\nruntime: python\n");
    p.Description = "bad\xFF";
    EXPECT_THROW(p.Marshal(), zelk::Error);
    zelk::config::File f;
    f.Contexts["a"].Token = "t\xFF";
    EXPECT_THROW(zelk::config::Encode(f), zelk::Error);
}

}  // namespace
