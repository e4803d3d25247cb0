// Help texts and shell completion scripts generated from a small command tree.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>


#include "cli/command.hpp"
#include "platform/pasted_command.hpp"
#include "platform/process.hpp"
#include "support/test_app.hpp"

namespace zelk::cli {
namespace {

// A root with one group, one command below it and one hidden command, which is enough to show
// every section of the help layout. The flags hold pointers to the members declared before root,
// so these outlive the commands, and the struct must not be moved once it is built.
struct SmallTree {
    std::string output, name;
    bool debug = false;
    Duration timeout{};
    std::vector<std::string> tags;
    std::string secret;
    // Collects the output of all runs on this tree; a test that runs it more than once clears it
    // in between.
    std::ostringstream out;
    std::unique_ptr<Command> root = std::make_unique<Command>();

    explicit SmallTree(const std::string& rootName = "app") {
        root->Use = rootName;
        root->Short = "Run apps";
        root->Long = "App runs apps.\n\nLog in first.\n";
        root->SetOut(&out);
        // Persistent flags are listed under "Flags" at the root and under "Global Flags" in the
        // commands below it.
        root->PersistentFlags().StringVar(&output, "output", "o", "table", "output format");
        root->PersistentFlags().BoolVar(&debug, "debug", "", false, "print the trace");

        // Has no Run, so calling it by itself prints its help, which GroupLayout relies on.
        auto context = std::make_unique<Command>();
        context->Use = "context";
        context->Aliases = {"ctx"};
        context->Short = "Manage contexts";
        auto use = std::make_unique<Command>();
        use->Use = "use NAME";
        use->Aliases = {"u"};
        use->Short = "Use a context";
        use->Example = "  app context use prod";
        use->Run = [](Command&, const std::vector<std::string>&) {};
        use->Flags().DurationVar(&timeout, "timeout", "", std::chrono::minutes(10), "how long");
        use->Flags().StringSliceVar(&tags, "tag", "", {"a", "b"}, "tags");
        // The word in backquotes replaces the type name in the help: "-n, --name NAME" instead of
        // "string".
        use->Flags().StringVar(&name, "name", "n", "", "the `NAME` to set");
        // Must appear neither in the help nor among the completions.
        use->Flags().StringVar(&secret, "secret", "", "", "hidden").hidden = true;
        context->AddCommand(std::move(use));
        root->AddCommand(std::move(context));

        auto hidden = std::make_unique<Command>();
        hidden->Use = "internal";
        hidden->Hidden = true;
        // The command can be run like any other, so Hidden alone is what keeps it out of the
        // lists.
        hidden->Run = [](Command&, const std::vector<std::string>&) {};
        root->AddCommand(std::move(hidden));
    }

    // Returns everything written so far, not just this run's part. An error from Execute is not
    // caught and fails the test.
    std::string run(const std::vector<std::string>& args) {
        root->Execute(args);
        return out.str();
    }
};

// "completion" and "help" are not part of SmallTree; the command library adds them. Commands and
// flags are sorted by name, Long takes the place of Short, and a default of false is not shown.
TEST(Help, RootLayout) {
    SmallTree t;
    EXPECT_EQ(t.run({"--help"}),
              "App runs apps.\n"
              "\n"
              "Log in first.\n"
              "\n"
              "Usage:\n"
              "  app [command]\n"
              "\n"
              "Available Commands:\n"
              "  completion  Generate the autocompletion script for the specified shell\n"
              "  context     Manage contexts\n"
              "  help        Help about any command\n"
              "\n"
              "Flags:\n"
              "      --debug           print the trace\n"
              "  -h, --help            help for app\n"
              "  -o, --output string   output format (default \"table\")\n"
              "\n"
              "Use \"app [command] --help\" for more information about a command.\n");
}

// The command is reached through the alias "ctx", but the usage line shows its full path. Each
// flag section has its own column width. An empty default, as for --name, is not printed, and ten
// minutes reads "10m0s".
TEST(Help, LeafLayout) {
    SmallTree t;
    EXPECT_EQ(t.run({"help", "ctx", "use"}),
              "Use a context\n"
              "\n"
              "Usage:\n"
              "  app context use NAME [flags]\n"
              "\n"
              "Aliases:\n"
              "  use, u\n"
              "\n"
              "Examples:\n"
              "  app context use prod\n"
              "\n"
              "Flags:\n"
              "  -h, --help               help for use\n"
              "  -n, --name NAME          the NAME to set\n"
              "      --tag strings        tags (default [a,b])\n"
              "      --timeout duration   how long (default 10m0s)\n"
              "\n"
              "Global Flags:\n"
              "      --debug           print the trace\n"
              "  -o, --output string   output format (default \"table\")\n");
}

// The name column keeps the same width as in the root's list although "use" is the longest name
// here, so it has a minimum and does not shrink to fit.
TEST(Help, GroupLayout) {
    SmallTree t;
    EXPECT_EQ(t.run({"context"}),
              "Manage contexts\n"
              "\n"
              "Usage:\n"
              "  app context [command]\n"
              "\n"
              "Aliases:\n"
              "  context, ctx\n"
              "\n"
              "Available Commands:\n"
              "  use         Use a context\n"
              "\n"
              "Flags:\n"
              "  -h, --help   help for context\n"
              "\n"
              "Global Flags:\n"
              "      --debug           print the trace\n"
              "  -o, --output string   output format (default \"table\")\n"
              "\n"
              "Use \"app context [command] --help\" for more information about a command.\n");
}

// Sources the generated bash script in a real bash and runs its completion function.
std::string complete(const std::string& script, const std::string& words, int cword) {
    // The words are pasted into a bash array as they are, so the caller does the quoting and ''
    // stands for an empty word. cword counts from 0 with the program name as word 0. With no
    // candidates printf still prints one line break, hence the "\n" expected for an empty result.
    zelk::test::TempDir dir;
    dir.write("completion.bash", script);
    std::string cmd = "source " + dir.file("completion.bash") + "; COMP_WORDS=(" + words +
                      "); COMP_CWORD=" + std::to_string(cword) +
                      "; _zelk; printf \"%s\\n\" \"${COMPREPLY[@]}\" 2>&1";
    auto res = zelk::platform::RunProcess({{"bash", "-c", cmd}});
    // Anything the shell complains about is appended, so a broken script shows up in the
    // comparison.
    return res.Out + res.Err;
}

TEST(Completion, BashScriptCompletesCommandsAndFlags) {
    ZELK_NEEDS_TOOL("bash");
    // The root must be called "zelk", because the helper calls the function _zelk.
    SmallTree t("zelk");
    std::string script = t.run({"completion", "bash"});
    // "-o default" lets bash fall back to file names when the function offers nothing.
    ASSERT_NE(script.find("complete -o default -F _zelk zelk\n"), std::string::npos);
    EXPECT_EQ(complete(script, "zelk con", 1), "context\n");
    EXPECT_EQ(complete(script, "zelk ''", 1), "completion\ncontext\nhelp\n");  // hidden left out
    // The script has to skip "json" as the value of -o and follow the alias "ctx" before it can
    // complete "u" at index 4.
    EXPECT_EQ(complete(script, "zelk -o json ctx u", 4), "use\n");
    EXPECT_EQ(complete(script, "zelk context use --t", 3), "--tag\n--timeout\n");
    EXPECT_EQ(complete(script, "zelk context use --se", 3), "\n");  // hidden flag
    EXPECT_EQ(complete(script, "zelk context use --name con", 4), "\n");  // a flag's value
    EXPECT_EQ(complete(script, "zelk help co", 2), "completion\ncontext\n");
    EXPECT_EQ(complete(script, "zelk completion ''", 2), "bash\nfish\npowershell\nzsh\n");
}

// Each shell reads the script it is given through the same quoting as the program's printed
// commands: a description holding quotes and backslashes comes back as written.
TEST(Completion, ZshAndFishScriptsComplete) {
    SmallTree t("zelk");
    auto odd = std::make_unique<Command>();
    odd->Use = "odd";
    // A raw string, so the backslashes, quotes and $HOME are literal. A script that quoted it
    // wrongly would end a string early or expand the variable.
    odd->Short = R"(It's a \' test, "quoted" \\ $HOME)";
    odd->Run = [](Command&, const std::vector<std::string>&) {};
    t.root->AddCommand(std::move(odd));
    zelk::test::TempDir dir;
    for (const char* shell : {"zsh", "fish"}) {
        SCOPED_TRACE(shell);
        if (zelk::platform::findProgram(shell).empty()) continue;  // not installed here
        // run returns all the output collected, so without this the fish file would begin with the
        // zsh script.
        t.out.str("");
        dir.write("completion", t.run({"completion", shell}));
        const std::string script = zelk::platform::shellQuote(dir.file("completion"));
        // zsh: the completion function with its completion-system commands stood in by printing.
        auto zsh = [&](const std::string& words) {
            // compadd is replaced by a function that drops its first argument and prints the rest
            // one per line. CURRENT is the number of words, which places the cursor on the last
            // one since zsh counts from 1.
            const std::string cmd = "compdef() { :; }; _files() { :; }; compadd() { shift; print -l -- \"$@\"; }; "
                                    "source " + script + "; words=(" + words + "); CURRENT=${#words}; _zelk";
            auto res = zelk::platform::RunProcess({{"zsh", "-f", "-c", cmd}, dir.path()});
            return res.Out + res.Err;
        };
        auto fish = [&](const std::string& line) {
            // "complete -C" makes fish print its candidates for a line, each followed by a tab and
            // its description.
            const std::string cmd = "source " + script + "; complete -C " + zelk::platform::shellQuote(line);
            auto res = zelk::platform::RunProcess({{"fish", "--no-config", "-c", cmd}, dir.path()});
            return res.Out + res.Err;
        };
        if (std::string(shell) == "zsh") {
            // The replaced compadd does not filter by prefix as the real one does, so "con" lists
            // all the visible commands.
            EXPECT_EQ(zsh("zelk con"), "completion\ncontext\nhelp\nodd\n");
            EXPECT_EQ(zsh("zelk ctx use --t"), "--debug\n--help\n-h\n--name\n-n\n--output\n-o\n--tag\n--timeout\n");
        } else {
            // The C++ escapes stand for exactly the raw text given as Short above.
            EXPECT_EQ(fish("zelk od"), "odd\tIt's a \\' test, \"quoted\" \\\\ $HOME\n");
            EXPECT_EQ(fish("zelk ctx use --ti"), "--timeout\thow long\n");
        }
    }
}

// Looks at the script text alone and needs none of the shells installed. Both the name and the
// alias path must be present, so that completion also works after "ctx".
TEST(Completion, OtherShellsCarryTheTree) {
    SmallTree t("zelk");
    for (const char* shell : {"zsh", "fish", "powershell"}) {
        t.out.str("");
        std::string script = t.run({"completion", shell});
        EXPECT_NE(script.find("zelk context"), std::string::npos) << shell;
        EXPECT_NE(script.find("zelk ctx"), std::string::npos) << shell;
        EXPECT_NE(script.find("timeout"), std::string::npos) << shell;
    }
}

}  // namespace
}  // namespace zelk::cli
