// The rules that turn typed paths into sandbox paths.
#include <gtest/gtest.h>

#include "cmd/sandbox/sandbox.hpp"
#include "support/command_test.hpp"
#include "util/json.hpp"

namespace zelk {
namespace {

using test::Reply;

// Feeds fixed tables of typed arguments to cmd::sandboxPath and cmd::sandboxAbs and compares the
// results, with no app or server involved. The first splits at the first colon, so sb1:a:b gives
// the id sb1 and the path /workspace/a:b; the second anchors a bare path under /workspace/ unless
// it starts with a slash.
TEST(SandboxPathRules, TypedPathsBecomeSandboxPaths) {
    struct Case {
        std::string arg;
        bool ok;
        std::string id, path;
    } cases[] = {
        {"C:\\x", false, "", ""},           {"C:/x", false, "", ""},
        {"ab:", true, "ab", "/workspace/"}, {"ab:/tmp/x", true, "ab", "/tmp/x"},
        {"ab:x/y", true, "ab", "/workspace/x/y"}, {"a.b:x", false, "", ""},
        {"a/b:x", false, "", ""},           {"ab:./x", true, "ab", "/workspace/./x"},
        {"./a:b", false, "", ""},           {"local.txt", false, "", ""},
        {"sb1:a:b", true, "sb1", "/workspace/a:b"},
    };
    for (const auto& c : cases) {
        auto got = cmd::sandboxPath(c.arg);
        EXPECT_EQ(got.ok, c.ok) << c.arg;
        EXPECT_EQ(got.id, c.id) << c.arg;
        EXPECT_EQ(got.path, c.path) << c.arg;
    }
    // A leading ./ is dropped here, while ab:./x above keeps it; ../x is anchored but not
    // resolved.
    std::pair<std::string, std::string> abs[] = {
        {"", "/workspace/"},       {"./", "/workspace/"}, {"data/raw", "/workspace/data/raw"},
        {"./data/raw", "/workspace/data/raw"}, {"/tmp", "/tmp"}, {"../x", "/workspace/../x"},
    };
    for (const auto& [in, want] : abs) EXPECT_EQ(cmd::sandboxAbs(in), want) << in;
}

}  // namespace
}  // namespace zelk
