// zelk git remote: the printed remote and notes, and --add against the real git in a
// temporary repository, a stand-in program named by ZELK_GIT, and addresses git must not see.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "cmd/git/git_fixture.hpp"
#include "platform/process.hpp"
#include "util/gotext.hpp"
#include "util/json.hpp"

using namespace zelk;
using test::Reply;

namespace {

const std::string kURL = "https://console.example.com/git/acme/shop.git";

class GitRemoteTest : public test::GitTest {
protected:
    test::EnvGuard zelkGit{"ZELK_GIT", nullptr};
    std::string repo = dir.file("my repo");

    GitRemoteTest() { remoteInfo(kURL); }

    void remoteInfo(const std::string& url, const std::string& more = "") {
        gitInfo(R"({"remote_url":")" + url + R"(","settings":{"deploy_branch":"main"})" + more + "}");
    }

    std::string git(const std::vector<std::string>& args) {
        platform::ProcessSpec spec;
        spec.Args = {"git"};
        spec.Args.insert(spec.Args.end(), args.begin(), args.end());
        spec.Dir = repo;
        auto r = platform::RunProcess(std::move(spec));
        EXPECT_EQ(r.ExitCode, 0) << r.Err;
        return r.Out;
    }
    void initRepo() {
        std::filesystem::create_directories(test::fsPath(repo));
        git({"init", "-q"});
    }
    // A stand-in for git that logs its arguments, one run per line, and fails on `fail`.
    std::string fakeGit(const std::string& fail) {
        dir.write("fakegit",
                  "#!/bin/sh\n"
                  "echo \"$*\" >> '" + dir.file("git.log") + "'\n"
                  "case \"$*\" in \"" + fail + "\"*) echo ' no luck ' >&2; exit 3;; esac\n");
        std::filesystem::permissions(test::fsPath(dir.file("fakegit")), std::filesystem::perms::owner_all);
        return dir.file("fakegit");
    }
    std::string gitLog() {
        std::ifstream in(test::fsPath(dir.file("git.log")));
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

}  // namespace

TEST_F(GitRemoteTest, PrintsWithoutRunningGit) {
    zelkGit.set("/nonexistent/git");  // any run would fail
    auto t = app();
    ASSERT_EQ(t->run({"git", "remote"}), 0) << t->errText();
    EXPECT_EQ(t->outText(),
              "Remote:          " + kURL + "\n"
              "Deploy branch:   main\n"
              "\n"
              "Add it:  git remote add zelk " + kURL + "\n"
              "Deploy:  git push zelk main\n"
              "Sign in: user name any, password an API token with git.push (zelk tokens create git --ability git.push).\n"
              "Keep it: git config --global credential.https://console.example.com.helper store\n");

    reset();
    remoteInfo("not a url", R"(,"read_only":false,"username_hint":"deployer")");
    auto odd = app();
    ASSERT_EQ(odd->run({"git", "remote", "up"}), 0);
    EXPECT_NE(odd->outText().find("Sign in: user name deployer,"), std::string::npos);
    EXPECT_NE(odd->outText().find("credential.not a url.helper"), std::string::npos);

    reset();
    remoteInfo(kURL, R"(,"read_only":true,"connection":{"repo_full_name":"acme/shop"})");
    auto ro = app();
    ASSERT_EQ(ro->run({"git", "remote"}), 0);
    EXPECT_EQ(ro->outText().substr(ro->outText().find("\n\n") + 2),
              "Read-only: shop deploys from acme/shop; push there (clone and fetch work here).\n");

    for (auto args : {std::vector<std::string>{"--print"}, {"--force"}}) {
        auto bad = app();
        args.insert(args.begin(), {"git", "remote"});
        EXPECT_EQ(bad->run(args), 2);
        EXPECT_EQ(bad->errText(), "Error: --force and --print go with --add\n");
    }
}

TEST_F(GitRemoteTest, AddsWithRealGit) {
    ZELK_NEEDS_TOOL("git");
    initRepo();
    auto t = app();
    ASSERT_EQ(t->run({"--dir", repo, "git", "remote", "--add"}), 0) << t->errText();
    EXPECT_EQ(t->errText(), "git remote add zelk " + kURL + "\n");
    EXPECT_EQ(git({"remote", "get-url", "zelk"}), kURL + "\n");
    EXPECT_EQ(t->outText().find("Add it:"), std::string::npos);
    EXPECT_NE(t->outText().find("Deploy:  git push zelk main\n"), std::string::npos);

    auto again = app();
    ASSERT_EQ(again->run({"--dir", repo, "git", "remote", "--add", "-o", "json"}), 0);
    EXPECT_EQ(again->errText(), "The git remote zelk already points to " + kURL + ".\n");
    EXPECT_EQ(J(again->outText())["added"], false);

    git({"remote", "set-url", "zelk", "https://elsewhere/x.git"});
    auto refused = app();
    EXPECT_EQ(refused->run({"--dir", repo, "git", "remote", "--add"}), 2);
    EXPECT_EQ(refused->errText(), "Error: the git remote zelk already points to https://elsewhere/x.git; --force "
                                  "points it to " + kURL + "\n");
    EXPECT_EQ(git({"remote", "get-url", "zelk"}), "https://elsewhere/x.git\n");

    auto forced = app();
    ASSERT_EQ(forced->run({"--dir", repo, "git", "remote", "--add", "--force", "-o", "json"}), 0);
    EXPECT_EQ(forced->errText(), "git remote set-url zelk " + kURL + "\n");
    EXPECT_EQ(git({"remote", "get-url", "zelk"}), kURL + "\n");
    auto j = J(forced->outText());
    EXPECT_EQ(j["added"], true);
    EXPECT_EQ(j["remote"], "zelk");
    EXPECT_EQ(j["project"], "shop");
    EXPECT_FALSE(j.contains("command"));
    // Printed as a map: keys in byte order.
    EXPECT_LT(forced->outText().find("\"added\""), forced->outText().find("\"deploy_branch\""));
    EXPECT_LT(forced->outText().find("\"remote_url\""), forced->outText().find("\"username_hint\""));
}

TEST_F(GitRemoteTest, PrintedCommandRunsInTheShell) {
    ZELK_NEEDS_TOOL("git");
    ZELK_NEEDS_TOOL("sh");
    initRepo();
    zelkGit.set("/nonexistent/git");  // --print runs nothing
    auto t = app();
    ASSERT_EQ(t->run({"--dir", repo, "git", "remote", "deploy", "--add", "--print"}), 0) << t->errText();
    const std::string line = t->outText();
    EXPECT_EQ(line, "git -C '" + repo + "' remote add deploy " + kURL + "\n");
    auto r = platform::RunProcess({.Args = {"sh", "-c", line}});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(git({"remote", "get-url", "deploy"}), kURL + "\n");

    auto j = app();
    ASSERT_EQ(j->run({"--dir", repo, "git", "remote", "--add", "--print", "-o", "json"}), 0);
    EXPECT_EQ(J(j->outText())["command"], J(R"(["git","-C",")" + repo + R"(","remote","add","zelk",")" + kURL + "\"]"));
    EXPECT_EQ(J(j->outText())["added"], false);
}

TEST_F(GitRemoteTest, ProgramFromZelkGit) {
    ZELK_NEEDS_TOOL("sh");
    // The probe fails (no such remote), so the remote is added.
    zelkGit.set(fakeGit("remote get-url").c_str());
    auto t = app();
    ASSERT_EQ(t->run({"--dir", dir.path(), "git", "remote", "--add"}), 0) << t->errText();
    EXPECT_EQ(gitLog(), "remote get-url zelk\nremote add zelk " + kURL + "\n");

    // A failing add is the runner's error with git's own message.
    std::filesystem::remove(test::fsPath(dir.file("git.log")));
    zelkGit.set(fakeGit("remote").c_str());
    auto fails = app();
    EXPECT_EQ(fails->run({"--dir", dir.path(), "git", "remote", "--add", "-o", "json"}), 1);
    EXPECT_EQ(fails->errText(), "Error: git remote add zelk " + kURL + ": no luck\n");
    EXPECT_EQ(fails->outText(), "");
}

TEST_F(GitRemoteTest, RefusesWhatGitWouldReadAsACommand) {
    ZELK_NEEDS_TOOL("sh");
    zelkGit.set(fakeGit("never").c_str());
    auto name = app();
    EXPECT_EQ(name->run({"--dir", dir.path(), "git", "remote", "--add", "--", "--upload-pack=touch x"}), 2);
    EXPECT_EQ(name->errText(), "Error: the remote name \"--upload-pack=touch x\" must not begin with \"-\"\n");

    reset();
    remoteInfo("ext::sh -c touch% /tmp/pwned");
    auto ext = app();
    EXPECT_EQ(ext->run({"--dir", dir.path(), "git", "remote", "--add"}), 1);
    EXPECT_EQ(ext->errText(),
              "Error: the project's git remote \"ext::sh -c touch% /tmp/pwned\" is not an http or https address; git "
              "was not run\n");
    EXPECT_EQ(gitLog(), "");

    // The command printed for pasting holds the same check.
    for (auto format : {"table", "json"}) {
        auto printed = app();
        EXPECT_EQ(printed->run({"--dir", dir.path(), "git", "remote", "--add", "--print", "-o", format}), 1);
        EXPECT_EQ(printed->errText(), ext->errText());
        EXPECT_EQ(printed->outText(), "");
    }
    // So do the plain instructions: no "Add it:" line to paste, and a warning that says why; as
    // data the address is shown as the server sent it.
    auto plain = app();
    ASSERT_EQ(plain->run({"--dir", dir.path(), "git", "remote"}), 0) << plain->errText();
    EXPECT_EQ(plain->outText().find("Add it:"), std::string::npos) << plain->outText();
    EXPECT_NE(plain->outText().find("Deploy:  git push zelk main\n"), std::string::npos) << plain->outText();
    EXPECT_EQ(plain->errText(), "Warning: the project's git remote \"ext::sh -c touch% /tmp/pwned\" is not an http or "
                                "https address; no command to add it is printed\n");
    auto data = app();
    ASSERT_EQ(data->run({"--dir", dir.path(), "git", "remote", "-o", "json"}), 0) << data->errText();
    EXPECT_EQ(J(data->outText())["remote_url"], "ext::sh -c touch% /tmp/pwned");
    EXPECT_EQ(gitLog(), "");
}

// The instructions are commands to paste: a deploy branch git would not take (read as an option,
// or with characters no ref holds) is refused, and every word is quoted as a shell reads it.
TEST_F(GitRemoteTest, PrintedInstructionsHoldGitsChecksAndQuoteWhatTheyPrint) {
    for (const std::string branch : {"--upload-pack=touch /tmp/x;x", "-f", "a b", "a..b", "x:y", "x~1", "a^", "w*",
                                     "q?", "[x", "a\\b", "a\nb", "tab\tx", "/lead", "trail/", "a//b", "end.",
                                     "x.lock", "a/.hidden", "@", "a@{1}"}) {
        SCOPED_TRACE(branch);
        reset();
        gitInfo(Json::object({{"remote_url", kURL}, {"settings", {{"deploy_branch", branch}}}}).dump());
        auto t = app();
        EXPECT_EQ(t->run({"git", "remote"}), 1);
        EXPECT_EQ(t->errText(), "Error: the project's deploy branch " + util::quote(branch) +
                                    " is not a name git takes for a branch\n");
        EXPECT_EQ(t->outText(), "");
        // As data it is shown as the server sent it.
        auto j = app();
        ASSERT_EQ(j->run({"git", "remote", "-o", "json"}), 0) << j->errText();
        EXPECT_EQ(J(j->outText())["deploy_branch"], branch);
    }

    reset();
    const std::string url = "https://console.example.com/git/acme/shop $(id).git";
    gitInfo(Json::object({{"remote_url", url}, {"settings", {{"deploy_branch", "release#1"}}}}).dump());
    auto t = app();
    ASSERT_EQ(t->run({"git", "remote", "my;remote"}), 0) << t->errText();
    const std::string out = t->outText();
#ifdef _WIN32
    // "$" is PowerShell's: no command is printed with it.
    EXPECT_NE(out.find("Add it:  the command with \"" + url + "\" (not printed: cmd.exe or PowerShell would read part of it)\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Deploy:  git push \"my;remote\" \"release#1\"\n"), std::string::npos) << out;
#else
    EXPECT_NE(out.find("Add it:  git remote add 'my;remote' '" + url + "'\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Deploy:  git push 'my;remote' 'release#1'\n"), std::string::npos) << out;
#endif
    EXPECT_NE(out.find("Keep it: git config --global credential.https://console.example.com.helper store\n"),
              std::string::npos)
        << out;
}
