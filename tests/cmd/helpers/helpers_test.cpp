/*
 * Calls the command helpers directly and checks both what they return and the exact text of the
 * errors they throw. A TestApp joins an App to in-memory streams, TempDir supplies real files
 * where a path is read or written, and usageMessage turns a thrown error into text that can be
 * compared. Many tests depend on whether an error is a usageError or some other type, so the two
 * are kept apart. Standard input can be claimed once per App, so a test that needs it again builds
 * another TestApp.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/helpers/helpers.hpp"
#include "cmd/helpers/version_message.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"
#include "support/test_app.hpp"
#include "util/fileio.hpp"
#include "util/text.hpp"
#include "util/timefmt.hpp"

namespace zelk::cmd {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// An App over string streams, not a terminal.
struct TestApp {
    std::istringstream in;
    std::ostringstream out, err;
    App app;
    explicit TestApp(const std::string& input = "") : in(input) {
        // The App holds pointers to this object's own streams, so a TestApp has to stay where it
        // was built and outlive the calls made through its app.
        app.In = &in;
        app.Out = &out;
        app.Err = &err;
        // This sends readSecretValue to the input stream. The prompt test replaces it to reach the
        // other path.
        app.IsTerminal = [] { return false; };
    }
};

struct TempDir {
    test::TempDir dir;
    // Built from dir, so it must stay declared after it: members are initialised in the order of
    // declaration.
    fs::path path = test::fsPath(dir.path());
    // Binary mode keeps line ends as given on each platform. The stream is a temporary that closes
    // at the end of its statement, so the content is on disk before the path is returned.
    std::string file(const std::string& name, const std::string& content) const {
        std::ofstream(test::fsPath(path / name), std::ios::binary) << content;
        return (path / name).string();
    }
};

// Any other exception comes back with a prefix and a missing one as "no error". A wrong error type
// therefore fails the comparison and shows its text, instead of ending the test.
template <class F>
std::string usageMessage(F&& f) {
    try {
        f();
    } catch (const usageError& e) {
        return e.what();
    } catch (const std::exception& e) {
        return std::string("not a usage error: ") + e.what();
    }
    return "no error";
}

// A plain word is the value itself, "@" in front names a file, and "@-" means standard input.
// readFileArg expects a path and needs no "@". The final line break of a file or of piped input is
// kept.
TEST(ReadArg, TextFileAndStdin) {
    TempDir dir;
    std::string path = dir.file("v.txt", "from file\n");
    TestApp t("piped\n");
    EXPECT_EQ(readArg(t.app, "plain"), "plain");
    EXPECT_EQ(readArg(t.app, ""), "");
    EXPECT_EQ(readArg(t.app, "@" + path), "from file\n");
    EXPECT_EQ(readArg(t.app, "@-"), "piped\n");
    EXPECT_EQ(readFileArg(t.app, path), "from file\n");

    // The first app's input was used up by "@-", so reading "-" needs a new one.
    TestApp t2("x");
    EXPECT_EQ(readFileArg(t2.app, "-"), "x");
}

TEST(ReadArg, FileErrorsPassUnchanged) {
    TestApp t;
    try {
        readArg(t.app, "@");
        FAIL() << "no error";
    } catch (const util::PathError& e) {
        // A lone "@" is a file with an empty name, which is why there is nothing between "open"
        // and the colon. The original PathError with its code must arrive, not a usage error
        // wrapped around it.
        EXPECT_STREQ(e.what(), "open : no such file or directory");
        EXPECT_EQ(e.err, ENOENT);
    }
    EXPECT_THROW(readFileArg(t.app, "/nonexistent/x"), util::PathError);
}

TEST(ReadArg, SecondStdinReaderIsUsageError) {
    TestApp t("data");
    // The App remembers that its input was taken, whichever helper took it. The two calls below go
    // through other helpers and must still be refused, since they would find the stream already at
    // its end.
    EXPECT_EQ(readArg(t.app, "-", "--file"), "data");
    EXPECT_THROW(readJSONArg(t.app, "--data", "@-"), usageError);
    EXPECT_THROW(readSecretValue(t.app, "TOKEN"), usageError);
}

// The text is checked but returned byte for byte, blanks and final line break included, because it
// is sent on as the user wrote it. The refused strings below are a single Latin-1 byte, a
// surrogate encoded as three bytes, and an escape for half a surrogate pair, which is plain ASCII
// and still not valid text.
TEST(ReadJSONArg, ValidatesWithoutReencoding) {
    TempDir dir;
    std::string path = dir.file("o.json", "{}\n");
    TestApp t("[1, 2]");
    // An empty argument means that no JSON was given. It is returned as it is, although an empty
    // text would not pass as JSON.
    EXPECT_EQ(readJSONArg(t.app, "--data", ""), "");
    EXPECT_EQ(readJSONArg(t.app, "--data", "@" + path), "{}\n");
    EXPECT_EQ(readJSONArg(t.app, "--data", R"( {"a" : 1} )"), R"( {"a" : 1} )");
    EXPECT_EQ(readJSONArg(t.app, "--data", "-"), "[1, 2]");
    EXPECT_EQ(usageMessage([&] { readJSONArg(t.app, "--data", "{"); }), "--data is not valid JSON");
    // Two values one after the other are refused: the whole text has to be one document.
    EXPECT_EQ(usageMessage([&] { readJSONArg(t.app, "--config", "{} {}"); }),
              "--config is not valid JSON");
    // The user's text goes out as given: bytes that are not UTF-8 are refused, not repaired; a
    // number past the doubles is JSON and goes as written.
    for (const char* bad : {"\"caf\xe9\"", "{\"a\":\"\xed\xa0\x80\"}", "[\"\\ud800\"]"})
        EXPECT_EQ(usageMessage([&] { readJSONArg(t.app, "--data", bad); }), "--data is not valid JSON") << bad;
    EXPECT_EQ(readJSONArg(t.app, "--data", "[\"caf\xc3\xa9\", 1e300, 1e400]"), "[\"caf\xc3\xa9\", 1e300, 1e400]");
}

TEST(ParseKeyValues, SplitsAtFirstEquals) {
    // " A =x=y " is cut at its first equals sign. The name is trimmed to "A", while the value "x=y
    // " keeps its second sign and its blank. A name given twice keeps the later value, as A2 does.
    auto m = parseKeyValues("--env", {" A =x=y ", "B=", "A2=1", "A2=2"});
    EXPECT_EQ(m, (std::map<std::string, std::string>{{"A", "x=y "}, {"B", ""}, {"A2", "2"}}));
    EXPECT_TRUE(parseKeyValues("--env", {}).empty());
    EXPECT_EQ(usageMessage([] { parseKeyValues("--env", {"=x"}); }), "--env \"=x\" is not KEY=VALUE");
    EXPECT_EQ(usageMessage([] { parseKeyValues("--label", {"noeq"}); }),
              "--label \"noeq\" is not KEY=VALUE");
    // The name is empty only after trimming. The message still quotes the argument with its
    // blanks.
    EXPECT_EQ(usageMessage([] { parseKeyValues("--env", {"  =x"}); }),
              "--env \"  =x\" is not KEY=VALUE");
}

TEST(ReadSecretValue, PipedInput) {
    struct Case {
        std::string in;
        std::string want;
    };
    // Exactly one line end, "\n" or "\r\n", is taken off, as echo would add it. Inner line breaks
    // and outer blanks belong to the secret, so " spaced \n\n" keeps one of its two breaks.
    const Case cases[] = {
        {"s3cret\r\n", "s3cret"},
        {"s3cret\n", "s3cret"},
        {"s3cret", "s3cret"},
        {"two\nlines\n", "two\nlines"},
        {" spaced \n\n", " spaced \n"},
    };
    for (const auto& c : cases) {
        TestApp t(c.in);
        EXPECT_EQ(readSecretValue(t.app, "API_KEY"), c.want);
    }
    // Nothing is left of these inputs once the line end is gone, and an empty secret is refused,
    // not stored.
    for (const std::string in : {"", "\n", "\r\n"}) {
        TestApp t(in);
        EXPECT_EQ(usageMessage([&] { readSecretValue(t.app, "API_KEY"); }),
                  "no value for API_KEY: pass API_KEY=VALUE or pipe the value to stdin");
    }
}

TEST(ReadSecretValue, PromptsOnTerminal) {
    // The piped text must not turn up in any result below: on a terminal the prompt is used and
    // the input stream is left alone.
    TestApp t("unused");
    std::string prompt;
    std::string answer = " typed ";
    t.app.IsTerminal = [] { return true; };
    // Captures by reference, so changing answer later in the test changes what the next prompt
    // returns.
    t.app.ReadSecret = [&](const std::string& p) {
        prompt = p;
        return answer;
    };
    // What is typed is not trimmed. Blanks may be part of a password.
    EXPECT_EQ(readSecretValue(t.app, "DB_PASS"), " typed ");
    EXPECT_EQ(prompt, "Value of DB_PASS: ");
    answer = "";
    EXPECT_EQ(usageMessage([&] { readSecretValue(t.app, "DB_PASS"); }), "empty value for DB_PASS");
    // A failure of the prompt itself has to reach the caller.
    t.app.ReadSecret = [](const std::string&) -> std::string { throw Error("read failed"); };
    EXPECT_THROW(readSecretValue(t.app, "DB_PASS"), Error);
}

TEST(Texts, CellAndMessageTexts) {
    EXPECT_EQ(yesOrBlank(true), "yes");
    EXPECT_EQ(yesOrBlank(false), "");
    EXPECT_EQ(joinOrDash({}), "-");
    EXPECT_EQ(joinOrDash({"a", "b"}), "a, b");
    EXPECT_EQ(countLabel(1, "region"), "1 region");
    EXPECT_EQ(countLabel(3, "region"), "3 regions");
    // Only exactly 1 takes the singular, so 0 and -1 are plural.
    EXPECT_EQ(countLabel(0, "project"), "0 projects");
    EXPECT_EQ(countLabel(-1, "project"), "-1 projects");

    struct Case {
        int64_t n;
        const char* want;
    };
    const int64_t KiB = 1024, MiB = KiB * 1024, GiB = MiB * 1024, PiB = GiB * 1024 * 1024;
    // The unit is chosen before rounding: one byte less than a MiB is 1023.999 KiB, which stays in
    // KiB and prints as 1024.0. Above PiB no larger unit is used, so 2048 PiB keeps its number.
    // Bytes are printed without a decimal.
    const Case cases[] = {
        {0, "0 B"},          {-5, "-5 B"},          {1023, "1023 B"},
        {1024, "1.0 KiB"},   {1536, "1.5 KiB"},     {MiB - 1, "1024.0 KiB"},
        {MiB, "1.0 MiB"},    {5 * GiB, "5.0 GiB"},  {PiB, "1.0 PiB"},
        {2048 * PiB, "2048.0 PiB"},
    };
    for (const auto& c : cases) EXPECT_EQ(bytesText(c.n), c.want) << c.n;
}

TEST(Texts, GitAge) {
    // Text that is not a time is returned unchanged, while an empty text and the zero time of year
    // 1 both mean that there is no time to show.
    EXPECT_EQ(gitAge(""), "-");
    EXPECT_EQ(gitAge("yesterday"), "yesterday");
    EXPECT_EQ(gitAge("0001-01-01T00:00:00Z"), "-");
    // Three hours and five minutes are cut to "3h". The five minutes keep the age well away from
    // an hour boundary while the test runs. The UTC form and the form with a local offset must
    // give the same age.
    auto t = std::chrono::system_clock::now() - 3h - 5min;
    EXPECT_EQ(gitAge(util::formatRFC3339(t)), "3h");
    EXPECT_EQ(gitAge(util::formatRFC3339Local(t)), "3h");
}

TEST(ShellJoin, TheCommandOrWhyNot) {
    EXPECT_EQ(shellJoin({"zelk", "sandbox", "rm", outside("sb1"), "--yes"}), "zelk sandbox rm sb1 --yes");
    EXPECT_EQ(shellJoinQuoted({"zelk", "deploy", "-p", outside("shop")}), "`zelk deploy -p shop`");
    // A word from outside where options are read, or one a paste would not give back, prints no
    // command: the phrase names the word as text, and no program.
    EXPECT_EQ(shellJoin({"zelk", "sandbox", "rm", outside("--all"), "--yes"}),
              R"(the command with "--all" (not printed: it begins with "-"))");
    EXPECT_EQ(shellJoinQuoted({"zelk", "projects", "global", outside("a\nb")}),
              R"(the command with "a\nb" (not printed: it holds a control character))");
    // The same word where the program reads no option, and a stand-in written as it stands.
    EXPECT_EQ(shellJoin({"docker", "run", outsideValue("img"), outsideValue("--verbose"), placeholder("'…'")}),
              "docker run img --verbose '…'");
    // cmd.exe reads 8,191 characters of a line and runs the rest as a line of its own: on Windows
    // a longer command is not printed, and the phrase names its longest word.
    const std::string name = std::string(8200, 'x') + " & echo PWNED>pwn.txt & b";
    // The run of x alone is longer than the 8,191 characters, so the limit is passed whatever the
    // other words add. The blanks and "&" make the word one that needs quoting elsewhere.
    const PastedCommand promote{"zelk", "rollout", "promote", "-p", outside(name), "--env", "staging"};
#ifdef _WIN32
    EXPECT_EQ(shellJoin(promote),
              "the command with \"" + name + "\" (not printed: it is longer than a command line cmd.exe reads)");
#else
    // Single quotes make the "&" and ">" plain text for the shell, so a long name can be printed
    // here.
    EXPECT_EQ(shellJoin(promote), "zelk rollout promote -p '" + name + "' --env staging");
#endif
}

TEST(TimeArgs, ParseDays) {
    // A whole number followed by d counts days of 24 hours, so 7d is 168h. Other units, also in
    // combination as in 1h30m, are accepted as well.
    EXPECT_EQ(parseDays("7d"), 168h);
    EXPECT_EQ(parseDays(" 1d "), 24h);
    EXPECT_EQ(parseDays("+2d"), 48h);
    EXPECT_EQ(parseDays("90s"), 90s);
    EXPECT_EQ(parseDays("1h30m"), 90min);
    EXPECT_EQ(parseDays("250ms"), 250ms);
    // Durations must be above zero, and days must be whole with no blank before the d. The last
    // value has the right form but is too large.
    for (const char* bad : {"0d", "-1d", "-1h", "1.5d", "", "d", "0", "0s", "x", "5 d",
                            "999999999d"}) {
        try {
            parseDays(bad);
            ADD_FAILURE() << bad;
        } catch (const usageError&) {
            ADD_FAILURE() << "usage error for " << bad;
        } catch (const Error& e) {
            EXPECT_EQ(e.what(), "invalid duration \"" + std::string(util::trimSpace(bad)) + "\"");
        }
    }
}

TEST(TimeArgs, AuditTime) {
    EXPECT_EQ(auditTime("--since", ""), "");
    EXPECT_EQ(auditTime("--since", "  "), "");
    // A bare date means midnight UTC. Times with an offset are converted, so 12:00 at +02:00
    // becomes 10:00Z, and a fraction of a second is cut off, not rounded. 23:30 at -01:00 on 29
    // February 2024 moves on to 1 March.
    EXPECT_EQ(auditTime("--since", "2026-10-01"), "2026-10-01T00:00:00Z");
    EXPECT_EQ(auditTime("--since", "2026-10-01T12:00:00+02:00"), "2026-10-01T10:00:00Z");
    EXPECT_EQ(auditTime("--since", " 2026-10-01T12:00:00.987Z "), "2026-10-01T12:00:00Z");
    EXPECT_EQ(auditTime("--until", "2024-02-29T23:30:00-01:00"), "2024-03-01T00:30:00Z");

    auto parsed = util::parseRFC3339(auditTime("--since", "24h"));
    ASSERT_TRUE(parsed);
    // The result has whole seconds, so it can lie up to a second before the exact moment, and the
    // clock is read again here. The difference is therefore never below zero and stays small.
    auto diff = std::chrono::system_clock::now() - 24h - *parsed;
    EXPECT_GE(diff, 0s);
    EXPECT_LT(diff, 5s);

    // Dates are checked against the calendar, so 30 February fails. The duration "0d" is a usage
    // error here, unlike in parseDays, because the message has to name the flag.
    for (const char* bad : {"2026-13-01", "2026-02-30", "yesterday", "0d", "2026-10-01T25:00:00Z"}) {
        EXPECT_EQ(usageMessage([&] { auditTime("--since", bad); }),
                  "--since \"" + std::string(bad) +
                      "\" is neither a time (2026-10-01T12:00:00Z, 2026-10-01) nor a duration (24h, 7d)");
    }
}

TEST(Lists, UniqSorted) {
    EXPECT_EQ(uniqSorted({" b", "a", "b", ""}), (std::vector<std::string>{"a", "b"}));
    // Sorting compares characters by their codes: capitals come before small letters and "a10"
    // before "a2".
    EXPECT_EQ(uniqSorted({"b", "B", "a10", "a2"}), (std::vector<std::string>{"B", "a10", "a2", "b"}));
    // When nothing remains the result is nullopt, not an empty list, so a caller can tell the two
    // apart.
    EXPECT_EQ(uniqSorted({}), std::nullopt);
    EXPECT_EQ(uniqSorted({" ", ""}), std::nullopt);
}

TEST(WriteOut, StdoutAndFile) {
    TestApp t;
    t.app.Quiet = true;
    // Both "-" and an empty path mean stdout, and the second write follows the first.
    writeOut({}, t.app, "-", "doc\n");
    writeOut({}, t.app, "", "more\n");
    EXPECT_EQ(t.out.str(), "doc\nmore\n");
    EXPECT_EQ(t.err.str(), "");

    TempDir dir;
    std::string path = (dir.path / "out.yaml").string();
    TestApp t2;
    writeOut({}, t2.app, path, "abc");
    EXPECT_EQ(util::readFile(path), "abc");
    // The report goes to stderr, so stdout stays empty when the text went into a file.
    EXPECT_EQ(t2.err.str(), "Wrote " + path + " (3 bytes).\n");
    EXPECT_EQ(t2.out.str(), "");
    // Where there are no POSIX permission bits the check is skipped. Elsewhere a new file gets
    // 0644 less the bits of the process's creation mask, so a mask of 027 gives 0640.
    if (auto mode = platform::posixMode(path)) {
        EXPECT_EQ(*mode & 0777, 0644u & ~platform::creationMask());
    }

    // Replacing keeps nothing of the old content; quiet suppresses the report.
    t2.app.Quiet = true;
    writeOut({}, t2.app, path, "x");
    EXPECT_EQ(util::readFile(path), "x");
    // The stream still holds the report of the first write, and the quiet one must add nothing to
    // it.
    EXPECT_EQ(t2.err.str(), "Wrote " + path + " (3 bytes).\n");

    // Missing parent directories are not created, and the PathError reaches the caller.
    EXPECT_THROW(writeOut({}, t2.app, (dir.path / "no/such/dir").string(), "x"), util::PathError);
}

TEST(CopyFlags, SharesTheSubcommandsFlags) {
    cli::Command group, sub;
    auto own = std::make_shared<cli::Flag>();
    own->name = "all";
    group.Flags().AddFlag(own);
    auto subAll = std::make_shared<cli::Flag>();
    subAll->name = "all";
    auto subOut = std::make_shared<cli::Flag>();
    subOut->name = "out";
    sub.Flags().AddFlag(subAll);
    sub.Flags().AddFlag(subOut);

    // The subcommand's "all" is skipped because the group already has that name, which leaves two
    // flags and not three. Sharing the "out" object means that a value set through the group is
    // the one the subcommand reads.
    copyFlags(group, sub);
    EXPECT_EQ(group.Flags().Lookup("all"), own);     // the group's own flag stays
    EXPECT_EQ(group.Flags().Lookup("out"), subOut);  // the same flag object, not a copy
    EXPECT_EQ(group.Flags().All().size(), 2u);
}

TEST(VersionMessage, NamesTheSettingsAsGiven) {
    // The message holds the names of the settings and has no place for their values.
    EXPECT_EQ(versionMessage("env set", {"LOG_LEVEL", "REGION"}), "zelk env set: LOG_LEVEL, REGION");
    EXPECT_EQ(versionMessage("deploy", {"memory_mb"}), "zelk deploy: memory_mb");
    // The names to remove go as the user gave them.
    EXPECT_EQ(versionMessage("env unset", {"my-var"}), "zelk env unset: my-var");
}

}  // namespace
}  // namespace zelk::cmd
