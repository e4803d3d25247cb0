/*
 * Follows a project file from disk to its use: finding it by climbing from a start directory,
 * loading and parsing it, choosing the project name in the app, and writing the model back as
 * YAML. The tests build small trees in a temporary directory and compare paths as strings, which
 * is why the directory's path is made canonical first. The search can climb out of that directory,
 * so the tests that expect no project file first look for one in places above it. The ZELK_PROJECT
 * variable is state shared by the whole process, and the test that uses it clears it before and
 * after.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cmd/app/app.hpp"
#include "cmd/root/errors.hpp"
#include "projectfile/file.hpp"
#include "platform/platform.hpp"
#include "support/test_app.hpp"

namespace fs = std::filesystem;
using zelk::test::fsPath;
using namespace zelk::projectfile;
using ::testing::HasSubstr;

namespace {

// Wraps the shared helper so that path() is free of symbolic links and can be compared with what
// Find and Dir return.
class TempDir {
public:
    const fs::path& path() const { return path_; }

private:
    // Members are initialised in declaration order, and path_ reads dir_.path(), so dir_ has to
    // stay first.
    zelk::test::TempDir dir_;
    fs::path path_ = fs::canonical(fsPath(dir_.path()));
};

// Creates missing parent directories and replaces an existing file, which lets a test rewrite the
// same path between loads. Binary mode matters on Windows, where text mode would turn each "\n"
// into "\r\n" and spoil the line-end tests.
void write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

void write(const std::string& p, const std::string& text) { write(fsPath(p), text); }

// Three keys are enough for a faas project; with the name alone the file is found but fails
// validation, as the ProjectName test shows.
const char* kValid = "name: shop\ntype: faas\nruntime: python\n";

}  // namespace

TEST(ProjectFileFind, Search) {
    TempDir t;
    auto child = t.path() / "a" / "b" / "c";
    fs::create_directories(fsPath(child));
    write(t.path() / "a" / "zelk.yaml", kValid);
    write(t.path() / "a" / "b" / "zelk.yml", kValid);
    // The nearest directory wins before the file name does: a/b/zelk.yml is chosen although
    // a/zelk.yaml has the preferred name, and the search passes through c, which has neither.
    EXPECT_EQ(Find(child.string()), (t.path() / "a" / "b" / "zelk.yml").string());
    // The start path a/b/c/../ is normalised first, so the result holds no ".." and no doubled
    // slash.
    EXPECT_EQ(Find((child / "..").string() + "/"), (t.path() / "a" / "b" / "zelk.yml").string());

    // A directory named zelk.yaml does not count; zelk.yml beside it does.
    fs::create_directories(fsPath(t.path() / "d" / "zelk.yaml"));
    write(t.path() / "d" / "zelk.yml", kValid);
    EXPECT_EQ(Find((t.path() / "d").string()), (t.path() / "d" / "zelk.yml").string());

    // zelk.yaml wins over zelk.yml; a link to a file counts (where this system lets us make one).
    write(t.path() / "e" / "real.yaml", kValid);
    std::error_code linked;
    // The overload with an error code does not throw where links may not be created; the check
    // below is then skipped. When the link exists, Find returns the link's own path rather than
    // that of real.yaml.
    fs::create_symlink(fsPath(t.path() / "e" / "real.yaml"), fsPath(t.path() / "e" / "zelk.yaml"), linked);
    write(t.path() / "e" / "zelk.yml", kValid);
    if (!linked) {
        EXPECT_EQ(Find((t.path() / "e").string()), (t.path() / "e" / "zelk.yaml").string());
    }
}

TEST(ProjectFileFind, NoneUpToTheRoot) {
    TempDir t;
    // Find climbs past the temporary directory to the root, so a project file on the way would be
    // a correct result and the expected error would not come.
    if (fs::exists("/zelk.yaml") || fs::exists("/zelk.yml") || fs::exists(fsPath(fs::temp_directory_path() / "zelk.yaml")))
        GTEST_SKIP() << "a project file above the temp directory";
    try {
        Find(t.path().string());
        FAIL();
    } catch (const zelk::SentinelError& e) {
        // The error is checked by identity as well as by text, so code that tells this case apart
        // with zelk::is keeps working if the wording changes.
        EXPECT_TRUE(zelk::is(e, ErrNoProjectFile));
        EXPECT_STREQ(e.what(), "no zelk.yaml found (run `zelk init` or pass --project)");
    }
    // The root has no parent to move to, so the climb has to end there with the same kind of
    // error.
    EXPECT_THROW(Find("/"), zelk::SentinelError);
}

TEST(ProjectFileLoad, PathAndErrors) {
    TempDir t;
    auto path = (t.path() / "zelk.yaml").string();
    write(path, kValid);
    File f = Load(path);
    // Path() gives back the path that was passed to Load, and Dir() is the directory that holds
    // the file.
    EXPECT_EQ(f.Path(), path);
    EXPECT_EQ(f.Dir(), t.path().string());
    EXPECT_EQ(f.Name, "shop");

    try {
        Load((t.path() / "missing.yaml").string());
        FAIL();
    } catch (const zelk::Error& e) {
        EXPECT_EQ(std::string(e.what()), "open " + (t.path() / "missing.yaml").string() + ": no such file or directory");
    }

    write(path, "name: shop\ntype: faas\nruntime: python\nnames: x\n");
    try {
        Load(path);
        FAIL();
    } catch (const zelk::Error& e) {
        EXPECT_THAT(e.what(), HasSubstr(path + ": invalid zelk.yaml: line 4: field names not found in zelk.yaml"));
        auto* ve = zelk::find_in_chain<ValidationError>(e);
        // ASSERT rather than EXPECT, because the next line dereferences the pointer.
        ASSERT_NE(ve, nullptr);
        EXPECT_EQ(ve->Problems.size(), 1u);
    }
}

namespace {

struct TestApp {
    zelk::cmd::App app;
    std::ostringstream err;
    // App writes its warnings through a stream pointer, so pointing it at err lets a test compare
    // the full text.
    TestApp() { app.Err = &err; }
};

}  // namespace

TEST(AppProjectFile, WarningsOncePerPath) {
    TempDir t;
    auto path = (t.path() / "zelk.yaml").string();
    // One file that earns two warnings: it sets both trigger and triggers, and its first list
    // entry carries secrets.
    write(path, std::string(kValid) + "trigger: {type: http}\ntriggers: [{type: http, secrets: {A: b}}]\n");
    TestApp a;
    a.app.Quiet = true;  // warnings print all the same
    a.app.Dir = t.path().string();
    auto f = a.app.ProjectFile();
    EXPECT_EQ(f->Name, "shop");
    // The first load finds the file through Dir and this one names it directly. Both reach the
    // same path, so the expected text holds each warning once.
    a.app.LoadProjectFile(path);
    EXPECT_EQ(a.err.str(),
              "Warning: zelk.yaml: trigger and triggers are both set: triggers (the whole list) is used, trigger is "
              "ignored\n"
              "Warning: zelk.yaml: triggers[0]: secrets are ignored in zelk.yaml; set them in Zelk with `zelk triggers "
              "add` or `zelk triggers update NAME --secret KEY=VALUE`\n");
}

TEST(AppProjectFile, ProjectName) {
    TempDir t;
    // A value left in the environment would win over the file and hide the cases below.
    zelk::platform::unsetEnv("ZELK_PROJECT");
    TestApp a;
    a.app.Dir = t.path().string();
    // The usage error needs a search that finds nothing, so this part runs only when neither place
    // checked here holds a zelk.yaml.
    if (!fs::exists("/zelk.yaml") && !fs::exists(fsPath(fs::temp_directory_path() / "zelk.yaml"))) {
        try {
            a.app.ProjectName();
            FAIL();
        } catch (const zelk::cmd::usageError& e) {
            EXPECT_STREQ(e.what(), "no project given: pass --project, set ZELK_PROJECT or run in a directory with zelk.yaml");
        }
    }
    // This file is found but incomplete. The caller must get its validation problem, not the usage
    // error that says no project was given.
    write(t.path() / "zelk.yaml", "name: shop\n");
    try {
        a.app.ProjectName();
        FAIL();
    } catch (const zelk::Error& e) {
        EXPECT_NE(zelk::find_in_chain<ValidationError>(e), nullptr);
        EXPECT_EQ(zelk::find_in_chain<zelk::cmd::usageError>(e), nullptr);
    }
    write(t.path() / "zelk.yaml", kValid);
    EXPECT_EQ(a.app.ProjectName(), "shop");
    // From here each step adds a stronger source while the weaker ones stay in place: ZELK_PROJECT
    // beats the file, then ProjectRef beats the variable. ProjectRef comes back as given, blanks
    // included.
    zelk::platform::setEnv("ZELK_PROJECT", "from-env");
    EXPECT_EQ(a.app.ProjectName(), "from-env");
    a.app.ProjectRef = " flag ";
    EXPECT_EQ(a.app.ProjectName(), " flag ");
    // The variable belongs to the process, so leaving it set would change what later tests see.
    zelk::platform::unsetEnv("ZELK_PROJECT");
}

TEST(ProjectFileNames, Slug) {
    struct Case { const char* name; const char* slug; };
    // Runs of other characters become one dash and dashes at the ends are dropped, while "@" is
    // spelled out: "My Shop@EU 2" gives "my-shop-at-eu-2". The Kelvin sign (E2 84 AA) lower-cases
    // to a plain k. Some literals are split in two because a hex escape takes in as many hex
    // digits as follow, and the "c" of "code" or the "e" of "elvin" would join it.
    const Case cases[] = {{"Fast 2", "fast-2"},      {"My Shop@EU 2", "my-shop-at-eu-2"}, {"\xC3\x9Cn\xC3\xAF" "code", "n-code"},
                          {"  --Hello__World--  ", "hello-world"}, {"@home", "at-home"}, {"\xE2\x84\xAA" "elvin", "kelvin"},
                          {"", ""}, {"!!!", ""},
                          // Full lower case: capital I with dot above is i and a combining dot.
                          {"\xC4\xB0stanbul", "i-stanbul"}, {"D\xC4\xB0", "di"}, {"\xC4\xB0", "i"}};
    for (const auto& c : cases) EXPECT_EQ(Slug(c.name), c.slug) << c.name;
}

TEST(ProjectFileMarshal, RoundTrip) {
    const std::string yaml =
        "name: 'true'\ntype: faas\nruntime: python\nregion: eu-1\ndescription: \"a: b # c\"\nhandler: app.run\n"
        "resources: {cpu: 250m, memory_mb: 128}\n"
        "scale: {min: 0, max: 5, to_zero: true, schedule: [{cron: '0 9 * * 1-5', min: 2}]}\n"
        "deploy:\n  strategy: canary\n  canary: {steps: [10, 50], error_rate_threshold: ~, p95_threshold_ms: 900}\n"
        "  blue_green: {health_path: ~}\n"
        "triggers:\n  - {type: http, name: web, enabled: true}\n  - {type: schedule, cron: '@daily', enabled: false}\n"
        "  - {type: queue, stream: jobs, delivery: {concurrency: 2}, extra: [1, 2.0, '3', {a: null}]}\n"
        "env: {A: '1', B: \"multi\\nline\"}\nnetwork: {access: internal, callers: [billing]}\nignore: [docs]\n"
        "dev: {port: 8081, env: {DEBUG: '1'}}\n";
    File f = Parse(yaml);
    std::string out = f.Marshal();
    // rfind with position 0 can match only at the start, so this is a prefix test. The name 'true'
    // must stay quoted, or it would read back as a boolean.
    EXPECT_EQ(out.rfind("name: \"true\"\ntype: faas\nruntime: python\n", 0), 0u) << out;
    File g = Parse(out);
    // The output is compared with a second pass and not with the input, since the flow mappings
    // above need not keep their layout. Equal texts show that writing a parsed file again changes
    // nothing.
    EXPECT_EQ(g.Marshal(), out);
    EXPECT_EQ(g.Name, "true");
    EXPECT_EQ(g.Description, "a: b # c");
    EXPECT_EQ(g.Env.at("B"), "multi\nline");
    EXPECT_EQ((*g.Triggers)[2].Config, (*f.Triggers)[2].Config);
    EXPECT_EQ((*g.Triggers)[1].Enabled, false);
    // A key given as null is remembered in nulls, so that it stays distinct from a key that was
    // left out when the file is written again.
    EXPECT_TRUE(g.Deploy->Canary->nulls.count("error_rate_threshold"));
    EXPECT_TRUE(g.Deploy->BlueGreen->nulls.count("health_path"));
    EXPECT_EQ(g.Scale->Schedule->at(0).Cron, "0 9 * * 1-5");

    // Sections that were not given do not appear in the output, not even as empty keys.
    EXPECT_EQ(Parse("name: web\ntype: caas\n").Marshal(), "name: web\ntype: caas\n");
}

// Texts that a YAML 1.1 reader would take for a boolean, a number or a date stay texts; floats
// keep a float form; the file's own key order, two blanks per level.
TEST(ProjectFileMarshal, WrittenForm) {
    File f = Parse(
        "name: web\ntype: faas\nruntime: python\nruntime_version: '3.10'\ndescription: \"on\"\n"
        "scale: {min: 0, schedule: [{cron: '30 9 * * 1-5', min: 2}]}\n"
        "triggers:\n  - {type: schedule, cron: '@daily', enabled: false, at: '12:30', day: '2026-10-01',"
        " ratio: 2.0, big: 1e6, list: ['yes', ~]}\n"
        "env: {A: '1', B: \"multi\\nline\", C: 'a: b'}\nnetwork: {callers: []}\n");
    // Within a trigger, type and enabled come first and the free keys follow in alphabetical
    // order, whatever their order in the input. Quotes appear where a plain text would be misread:
    // "@" cannot start a plain YAML scalar, and "a: b" would look like a mapping, while the
    // five-field cron needs none. Values that are set but zero or empty, such as min 0 and callers
    // [], are still written.
    EXPECT_EQ(f.Marshal(),
              "name: web\n"
              "type: faas\n"
              "runtime: python\n"
              "runtime_version: \"3.10\"\n"
              "description: \"on\"\n"
              "scale:\n"
              "  min: 0\n"
              "  schedule:\n"
              "    - cron: 30 9 * * 1-5\n"
              "      min: 2\n"
              "triggers:\n"
              "  - type: schedule\n"
              "    enabled: false\n"
              "    at: \"12:30\"\n"
              "    big: 1e+06\n"
              "    cron: '@daily'\n"
              "    day: \"2026-10-01\"\n"
              "    list:\n"
              "      - \"yes\"\n"
              "      - null\n"
              "    ratio: 2.0\n"
              "env:\n"
              "  A: \"1\"\n"
              "  B: |-\n"
              "    multi\n"
              "    line\n"
              "  C: 'a: b'\n"
              "network:\n"
              "  callers: []\n");
}

// Files written on Windows end their lines with CR LF; they read as the LF form does.
TEST(ProjectFileLoad, CarriageReturnLineEnds) {
    TempDir t;
    auto path = (t.path() / "zelk.yaml").string();
    write(path, "name: shop\r\ntype: faas\r\nruntime: python\r\nignore:\r\n  - \"*.log\"\r\n  - build\r\n");
    File f = Load(path);
    EXPECT_EQ(f.Name, "shop");
    EXPECT_EQ(f.Runtime, "python");
    // The unquoted entry "build" is the telling one: a carriage return that was not taken as part
    // of the line end would remain in it.
    EXPECT_EQ(f.Ignore, (std::vector<std::string>{"*.log", "build"}));

    // As Windows editors write it, after a UTF-8 byte-order mark.
    write(path, "\xEF\xBB\xBFname: shop\r\ntype: faas\r\nruntime: python\r\n");
    EXPECT_EQ(Load(path).Name, "shop");

    write(path, "name: shop\r\ntype: faas\r\nruntime: python\r\nnames: x\r\n");
    try {
        Load(path);
        FAIL();
    } catch (const zelk::Error& e) {
        // CR LF counts as one line break, so the reported line is 4, the same as in the LF form.
        EXPECT_THAT(e.what(), HasSubstr("line 4: field names not found in zelk.yaml"));
    }
}

#ifdef _WIN32
// Drive letters, backslashes and forward slashes name the same folders.
TEST(ProjectFileFind, WindowsPathForms) {
    TempDir t;
    auto sub = t.path() / "app" / "src";
    fs::create_directories(fsPath(sub));
    write(t.path() / "app" / "zelk.yaml", kValid);
    const std::string want = (t.path() / "app" / "zelk.yaml").string();
    std::string back = sub.string();
    // Makes sure the path has a drive letter and backslashes before the variants are built from
    // it; otherwise they would all be the same text.
    ASSERT_EQ(back.substr(1, 2), ":\\") << back;
    std::string fwd = back;
    std::replace(fwd.begin(), fwd.end(), '\\', '/');
    EXPECT_EQ(Find(back), want);
    EXPECT_EQ(Find(back + "\\"), want);
    // The start uses forward slashes, yet the result is expected with backslashes, so Find returns
    // the system's own form.
    EXPECT_EQ(Find(fwd), want);
    EXPECT_EQ(Find(fwd + "/.."), want);

    std::string wantDir = (t.path() / "app").string();
    EXPECT_EQ(Load(want).Dir(), wantDir);
    std::string fwdFile = want;
    std::replace(fwdFile.begin(), fwdFile.end(), '\\', '/');
    EXPECT_EQ(Load(fwdFile).Dir(), wantDir);
}
#endif
