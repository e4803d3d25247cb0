/*
 * Runs the ignore matcher and the folder walk against small cases and compares what comes back.
 * Ignored is tested on plain strings, while CollectFiles is given a real tree written into a
 * test::TempDir. A walk either returns files, whose names are compared in order, or throws an
 * Error, whose exact text is compared. Where the outcome depends on letter case, the expectation
 * is taken from platform::pathsIgnoreCase(), so the same test serves each kind of file system.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "platform/platform.hpp"
#include "projectfile/collect.hpp"
#include "support/test_app.hpp"
#include "util/errors.hpp"

using namespace zelk;
using projectfile::CollectFiles;
using projectfile::Ignored;

TEST(Ignore, Patterns) {
    struct Case {
        const char* path;
        std::vector<std::string> patterns;
        bool ignored;
    };
    const Case cases[] = {
        {"build", {"/build/"}, true},
        {"a/build/x", {"/build/"}, true},
        {"build/out", {"build/out"}, true},
        {"build/out/deep/x.o", {"build/out"}, true},
        {"build/output", {"build/out"}, false},
        {"docs/a.md", {"docs/*.md"}, true},
        {"docs/sub/a.md", {"docs/*.md"}, false},
        {"README.md", {"*.md"}, true},
        {"x/y/guide.md", {"*.md"}, true},
        {".env.production", projectfile::defaultIgnorePatterns(), true},
        {"environment.py", projectfile::defaultIgnorePatterns(), false},
        {"a\\b.pyc", projectfile::defaultIgnorePatterns(), true},  // backslash separators
        {"file1.txt", {"file[0-9].txt"}, true},
        {"filex.txt", {"file[0-9].txt"}, false},
        {"filex.txt", {"file[^0-9].txt"}, true},
        {"a?c", {"a\\?c"}, true},
        {"abc", {"a\\?c"}, false},
        {"abc", {"a?c"}, true},
        {"abc", {"[a"}, false},  // malformed matches nothing
        {"abc", {"  # comment", "", "  abc  "}, true},
        {"ABC", {"abc"}, zelk::platform::pathsIgnoreCase()},  // as the file system compares names
    };
    for (const auto& c : cases) {
        // front() needs at least one pattern, so a case with an empty list cannot be added without
        // changing this trace.
        SCOPED_TRACE(std::string(c.path) + " ~ " + c.patterns.front());
        EXPECT_EQ(Ignored(c.path, c.patterns), c.ignored);
    }
}

namespace {
// Keeps the order of the result, so comparing with a literal list also checks how CollectFiles
// sorts.
std::vector<std::string> names(const std::vector<api::File>& files) {
    std::vector<std::string> out;
    for (const auto& f : files) out.push_back(f.name);
    return out;
}

// An empty string means the folder was accepted. Only Error is turned into text; another exception
// type escapes and fails the test.
std::string collectError(const std::string& dir, const std::vector<std::string>& extra = {}) {
    try {
        CollectFiles(dir, extra);
    } catch (const Error& e) {
        return e.what();
    }
    return "";
}
}  // namespace

TEST(CollectFiles, FlatSetWithDefaults) {
    test::TempDir d;
    d.write("main.py", "print(1)\n");
    d.write("requirements.txt", "flask\n");
    d.write(".env", "A=1\n");
    d.write(".git/HEAD", "ref\n");
    d.write("__pycache__/m.pyc", "\x01\x02");
    d.write("zelk.yaml", "name: x\n");
    std::error_code ec;
    // Passing ec keeps a system that refuses links from throwing here; the expected names are the
    // same with or without the link.
    std::filesystem::create_symlink("main.py", test::fsPath(d.file("link.py")), ec);  // passed over where it can be made
    auto files = CollectFiles(d.path(), {});
    EXPECT_EQ(names(files), (std::vector<std::string>{"main.py", "requirements.txt"}));
    EXPECT_EQ(files[0].content, "print(1)\n");
}

// A link to a folder outside the project is passed over on every system, as the walk sees the
// link itself (on Windows a reparse point) and never what it names.
TEST(CollectFiles, ALinkedFolderIsPassedOver) {
    test::TempDir d;
    d.write("project/main.py", "print(1)\n");
    d.write("elsewhere/inner.txt", "not code\n");
    std::error_code ec;
    // A relative target is resolved from the folder holding the link, so ../elsewhere seen from
    // project/ is the sibling folder.
    std::filesystem::create_directory_symlink(std::filesystem::path("..") / "elsewhere", test::fsPath(d.file("project/shared")), ec);
    if (ec) GTEST_SKIP() << "no links to folders here: " << ec.message();
    // Following the link would add a nested file, which CollectFiles refuses with an Error, so the
    // test would fail by exception rather than by an extra name.
    EXPECT_EQ(names(CollectFiles(d.file("project"), {})), (std::vector<std::string>{"main.py"}));
}

TEST(CollectFiles, Refusals) {
    {
        test::TempDir d;
        d.write("main.py", "x");
        d.write("src/b.py", "b");
        d.write("src/a.py", "a");
        // The nested files are reported together and sorted: a.py comes first though b.py was
        // written first.
        EXPECT_EQ(collectError(d.path()),
                  "faas projects hold a flat set of files; move these to the project root or add them to ignore: "
                  "src/a.py, src/b.py");
        EXPECT_EQ(collectError(d.path(), {"src"}), "");
        // With no extra patterns passed below, the ignore file alone must drop src. That needs the
        // comment and the blank line skipped and the spaces around the name trimmed.
        d.write(".zelkignore", "# mine\n\n  src  \n");
        EXPECT_EQ(collectError(d.path()), "");
    }
    {
        test::TempDir d;
        d.write("__init__.py", "");
        EXPECT_EQ(collectError(d.path()),
                  "__init__.py is empty; the API does not store empty files (remove it or add it to ignore)");
    }
    {
        test::TempDir d;
        // The first byte, 0x89, is a continuation byte that cannot start a UTF-8 sequence, and
        // 0xff never occurs in UTF-8 at all.
        d.write("logo.png", std::string("\x89PNG\r\n\x1a\n\xff", 9));
        EXPECT_EQ(collectError(d.path()),
                  "logo.png is not UTF-8 text; Zelk stores code as text (add it to ignore in zelk.yaml)");
        // Ignoring comes before the text check, so a binary file that is ignored does no harm.
        EXPECT_EQ(collectError(d.path(), {"*.png"}), "");
    }
}

TEST(CollectFiles, SizeLimitIsInclusive) {
    test::TempDir d;
    // name "a" (1 byte) + content 999,999 bytes = exactly the limit
    d.write("a", std::string(999999, 'x'));
    EXPECT_EQ(CollectFiles(d.path(), {}).size(), 1u);
    d.write("b", "y");  // +2 bytes
    // 1,000,000 bytes already there, plus 1 for the name b and 1 for its content, give 1,000,002.
    // The message states the total, not the excess.
    EXPECT_EQ(collectError(d.path()), "the code is 1000002 bytes; the limit is 1000000 bytes (names + contents)");
}

TEST(CollectFiles, EmptyDirectoryAndUnreadableSubdirectory) {
    test::TempDir d;
    // A folder with nothing in it gives an empty list, not an Error.
    EXPECT_TRUE(CollectFiles(d.path(), {}).empty());
    namespace fs = std::filesystem;
    fs::create_directory(test::fsPath(d.file("locked")));
    fs::permissions(test::fsPath(d.file("locked")), fs::perms::none);
    std::error_code ec;
    // Tries the folder directly, because removing permissions does not stop every user or system
    // from reading it. The refusal is expected only where this attempt fails too.
    fs::directory_iterator probe(test::fsPath(d.file("locked")), ec);
    if (ec) {  // root and Windows still read it
        EXPECT_NE(collectError(d.path()), "");
    }
    // Gives the permissions back before d goes out of scope, so the folder can be listed again
    // when the tree is removed.
    fs::permissions(test::fsPath(d.file("locked")), fs::perms::owner_all);
}

TEST(CollectFiles, IgnoreFileWithCarriageReturns) {
    test::TempDir d;
    d.write("main.py", "print(1)\r\n");
    d.write("notes.txt", "n\n");
    d.write("draft.py", "x\n");
    // If the \r stayed on a line, notes.txt\r would name no existing file and both ignored files
    // would turn up in the result.
    d.write(".zelkignore", "# written on Windows\r\nnotes.txt\r\n\r\ndraft.*\r\n");
    auto files = CollectFiles(d.path(), {});
    EXPECT_EQ(names(files), (std::vector<std::string>{"main.py"}));
    EXPECT_EQ(files[0].content, "print(1)\r\n");  // contents are sent as they are
}

// Windows editors begin a file with a UTF-8 byte-order mark: it is not part of the first pattern.
TEST(CollectFiles, IgnoreFileWithAByteOrderMark) {
    test::TempDir d;
    d.write("main.py", "print(1)\n");
    d.write("notes.txt", "n\n");
    // A \x escape swallows all hex digits that follow it. It ends here because n is not one; a
    // pattern starting with a to f would need a split literal.
    d.write(".zelkignore", "\xEF\xBB\xBFnotes.txt\r\n");
    EXPECT_EQ(names(CollectFiles(d.path(), {})), (std::vector<std::string>{"main.py"}));
}

// Names match as the file system takes them: on Windows .ENV is the file .env and Zelk.yaml the
// project file, and a .zelkignore line names every spelling of its file; on Linux those are
// other files, collected as code.
TEST(CollectFiles, NamesMatchAsTheFileSystemMatchesThem) {
    test::TempDir d;
    d.write("main.py", "print(1)\n");
    d.write(".ENV", "API_KEY=secret\n");
    d.write("Zelk.yaml", "name: shop\n");
    d.write("Geheim.TXT", "secret\n");
    d.write(".zelkignore", "geheim.txt\n");
    // The extra pattern needs a C or O after .PY, so main.py stays in the result even where case
    // is ignored.
    const auto got = names(CollectFiles(d.path(), {"*.PY[CO]"}));
    if (zelk::platform::pathsIgnoreCase()) {
        EXPECT_EQ(got, (std::vector<std::string>{"main.py"}));
    } else {
        // The order is by byte value: the dot first, then capitals G and Z, then lower-case m.
        EXPECT_EQ(got, (std::vector<std::string>{".ENV", "Geheim.TXT", "Zelk.yaml", "main.py"}));
    }
    EXPECT_EQ(Ignored("cache/a.pyc", {"*.PYC"}), zelk::platform::pathsIgnoreCase());
    EXPECT_EQ(Ignored("Build/out/x.o", {"build/out"}), zelk::platform::pathsIgnoreCase());
    // These are the UTF-8 forms of a capital and a small a-umlaut, so case folding has to reach
    // beyond ASCII.
    EXPECT_EQ(Ignored("\xc3\x84rger.txt", {"\xc3\xa4rger.txt"}), zelk::platform::pathsIgnoreCase());
    EXPECT_TRUE(Ignored("main.py", {"main.py"}));
}

#ifdef _WIN32
TEST(CollectFiles, WindowsPathForms) {
    test::TempDir d;
    d.write("main.py", "print(1)\n");
    d.write("lib/util.py", "x\n");
    std::string back = d.path();
    // Makes sure the path starts as a drive letter with a backslash; otherwise the forward-slash
    // copy below might not differ from it.
    ASSERT_EQ(back.substr(1, 2), ":\\") << back;
    std::string fwd = back;
    std::replace(fwd.begin(), fwd.end(), '\\', '/');
    EXPECT_EQ(names(CollectFiles(back, {"lib"})), (std::vector<std::string>{"main.py"}));
    // Forward slashes and a trailing separator must leave the relative names unchanged, or the lib
    // pattern would miss and the nested file would be refused.
    EXPECT_EQ(names(CollectFiles(fwd + "/", {"lib"})), (std::vector<std::string>{"main.py"}));
    EXPECT_TRUE(Ignored("lib\\util.py", {"lib/*.py"}));
}
#endif
