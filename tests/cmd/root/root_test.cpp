/*
 * Checks the command line's root from the outside: global flags, argument errors, confirmation,
 * help, bash completion and the building of top-level commands on demand. The fixture puts a probe
 * command into the shared registry before a test and takes it out afterwards; its tests run that
 * command through a TestApp and compare exit code and captured text. The probe prints the app's
 * state after parsing, which shows how the global flags arrived. The last test does without the
 * fixture and inspects the root's tree directly, to tell listed commands from built ones.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "cli/command.hpp"
#include "cli/parser.hpp"
#include "cmd/root/errors.hpp"
#include "support/test_app.hpp"

using namespace zelk;

namespace {

// Registers a small probe command for the duration of a test, so the root's wiring (global
// flags, output check, argument and flag errors) can be seen through Execute.
class RootTest : public ::testing::Test {
protected:
    void SetUp() override {
        cmd::registeredCommands().push_back([](cmd::App& app) {
            auto c = std::make_unique<cli::Command>();
            c->Use = "probe NAME";
            c->Short = "Probe the root";
            c->Args = cli::ExactArgs(1);
            // The flag is bound through a raw pointer, so the copy of this shared pointer captured
            // by Run keeps the bool alive after the factory returns.
            auto yes = std::make_shared<bool>(false);
            c->Flags().BoolVar(yes.get(), "yes", "y", false, "skip the question");
            c->Run = [&app, yes](cli::Command& cmd, const std::vector<std::string>& args) {
                // Asks before anything is printed, so a refused confirmation leaves standard
                // output empty.
                if (args[0] == "ask") app.confirm("Delete x?", *yes);
                *app.Out << "name=" << args[0] << " output=" << app.OutputFmt << " quiet=" << app.Quiet
                         << " project=" << app.ProjectRef << " context=" << app.ContextName
                         << " changed=" << cmd.Changed("output") << "\n";
            };
            return c;
        });
    }
    // Removes the last entry, which is the probe only as long as a test registers nothing after
    // it.
    void TearDown() override { cmd::registeredCommands().pop_back(); }
};

}  // namespace

TEST_F(RootTest, ArgumentListsToOutputAndExitCode) {
    struct Case {
        std::vector<std::string> args;
        int code;
        const char* out;
        const char* err;
    };
    // Short flags may be bundled: in "-qp web" the q is a switch and p takes the next argument,
    // giving quiet=1 project=web. An empty "--output=" falls back to table but still counts as
    // changed, while "JSON" is refused because format names are case-sensitive.
    const Case cases[] = {
        {{"probe", "a"}, 0, "name=a output=table quiet=0 project= context= changed=0\n", ""},
        {{"-o", "json", "probe", "a"}, 0, "name=a output=json quiet=0 project= context= changed=1\n", ""},
        {{"probe", "a", "-ojson", "-q"}, 0, "name=a output=json quiet=1 project= context= changed=1\n", ""},
        {{"--output=yaml", "-qp", "web", "probe", "a", "--context", "prod"}, 0,
         "name=a output=yaml quiet=1 project=web context=prod changed=1\n", ""},
        {{"probe", "a", "--output="}, 0, "name=a output=table quiet=0 project= context= changed=1\n", ""},
        {{"probe", "a", "-o", "JSON"}, 2, "", "Error: unknown output format \"JSON\" (table, json or yaml)\n"},
        {{"probe"}, 2, "", "Error: accepts 1 arg(s), received 0\nSee 'zelk probe --help'.\n"},
        {{"probe", "a", "b"}, 2, "", "Error: accepts 1 arg(s), received 2\nSee 'zelk probe --help'.\n"},
        {{"probe", "a", "--nope"}, 2, "", "Error: unknown flag: --nope\nSee 'zelk probe --help'.\n"},
        {{"probe", "a", "-x"}, 2, "", "Error: unknown shorthand flag: 'x' in -x\nSee 'zelk probe --help'.\n"},
        {{"probe", "a", "--yes=maybe"}, 2, "",
         "Error: invalid argument \"maybe\" for \"-y, --yes\" flag: strconv.ParseBool: parsing \"maybe\": "
         "invalid syntax\nSee 'zelk probe --help'.\n"},
        {{"probe", "a", "-o"}, 2, "", "Error: flag needs an argument: 'o' in -o\nSee 'zelk probe --help'.\n"},
        {{"probe", "a", "--context"}, 2, "", "Error: flag needs an argument: --context\nSee 'zelk probe --help'.\n"},
        {{"zzzz"}, 2, "", "Error: unknown command \"zzzz\" for \"zelk\"\n"},
        {{"probe", "ask"}, 2, "",
         "Error: Delete x?: pass --yes to confirm in a non-interactive session\n"},
        {{"probe", "ask", "-y"}, 0, "name=ask output=table quiet=0 project= context= changed=0\n", ""},
    };
    for (const auto& c : cases) {
        std::string joined;
        for (const auto& a : c.args) joined += a + " ";
        SCOPED_TRACE(joined);
        // A new app for each row keeps flag values and captured text from leaking into the next
        // one.
        test::TestApp t;
        EXPECT_EQ(t.run(c.args), c.code);
        EXPECT_EQ(t.outText(), c.out);
        EXPECT_EQ(t.errText(), c.err);
    }
}

TEST_F(RootTest, ConfirmThroughExecute) {
    test::TestApp t("n\n");
    // Makes the session count as interactive, so the probe reads the "n" instead of failing with
    // exit code 2 as in the table above.
    t.terminal = true;
    EXPECT_EQ(t.run({"probe", "ask"}), 1);
    // The answer's newline is input and is not echoed, so "Aborted." follows the prompt on the
    // same line.
    EXPECT_EQ(t.errText(), "Delete x? [y/N] Aborted.\n");
    EXPECT_EQ(t.outText(), "");
}

TEST_F(RootTest, HelpListsGlobalFlags) {
    test::TestApp t;
    EXPECT_EQ(t.run({"--help"}), 0);
    const std::string out = t.outText();
    for (const char* want :
         {"Usage:\n  zelk [command]", "Available Commands:", "  probe ", "Flags:",
          "      --context string   context to use (default: the current context, or $ZELK_CONTEXT)",
          "  -o, --output string    output format: table, json or yaml (default \"table\")",
          "  -q, --quiet            print no progress messages",
          "Use \"zelk [command] --help\" for more information about a command."}) {
        EXPECT_NE(out.find(want), std::string::npos) << want << "\n" << out;
    }
    // Drops the first help text, so the checks below can match only what "help probe" prints.
    t.clear();
    EXPECT_EQ(t.run({"help", "probe"}), 0);
    EXPECT_NE(t.outText().find("Usage:\n  zelk probe NAME [flags]"), std::string::npos) << t.outText();
    EXPECT_NE(t.outText().find("Global Flags:"), std::string::npos);
    EXPECT_EQ(t.errText(), "");
}

TEST_F(RootTest, BashCompletionCompletesTopLevelCommands) {
    ZELK_NEEDS_TOOL("bash");
    test::TestApp t;
    ASSERT_EQ(t.run({"completion", "bash"}), 0);
    test::TempDir d;
    d.write("zelk.bash", t.outText());
    // Plays the shell's part in completion: word 1 is being completed and the cursor stands at 9,
    // the length of "zelk prob". The function name is cut out of what "complete -p" reports and
    // called in the same shell, so COMPREPLY is still set for printf, which prints one candidate a
    // line.
    std::string cmd = "bash -c 'source " + d.file("zelk.bash") +
                      " && COMP_WORDS=(zelk prob) && COMP_CWORD=1 && COMP_LINE=\"zelk prob\" && COMP_POINT=9 && "
                      "$(complete -p zelk | sed -E \"s/.*-F ([^ ]+).*/\\1/\") && printf \"%s\\n\" \"${COMPREPLY[@]}\"'";
    FILE* p = ::popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char buf[256];
    std::string got;
    while (fgets(buf, sizeof buf, p)) got += buf;
    // Zero needs each step of the && chain to succeed, so a script that cannot be sourced fails
    // here too.
    EXPECT_EQ(::pclose(p), 0);
    EXPECT_EQ(got, "probe\n");
}

// The root lists each top-level command before building it: what it lists must be what the
// command says of itself, and a run builds only the command it runs.
TEST(RootTree, PlaceholdersAreTheirCommands) {
    test::TestApp t;
    auto root = cmd::NewRoot(*t.app);
    // Taken while the commands are still placeholders, to be compared once each of them has been
    // built.
    const std::string help = root->HelpText();
    struct Listed {
        std::string name, summary;
        std::vector<std::string> aliases;
        bool hidden;
    };
    // Holds copies, because Find below replaces placeholders with built commands and the old
    // values are needed for comparison.
    std::vector<Listed> listed;
    for (const auto& c : root->Commands()) {
        ASSERT_TRUE(c->Placeholder()) << c->Name();
        listed.push_back({c->Name(), c->Short, c->Aliases, c->Hidden});
    }
    for (const auto& l : listed) {
        SCOPED_TRACE(l.name);
        cli::Command* c = root->Find(l.name);
        ASSERT_NE(c, nullptr);
        EXPECT_FALSE(c->Placeholder());
        EXPECT_EQ(c->Name(), l.name);
        EXPECT_EQ(c->Short, l.summary);
        EXPECT_EQ(c->Aliases, l.aliases);
        EXPECT_EQ(c->Hidden, l.hidden);
        EXPECT_TRUE(cli::isAvailable(*c));
    }
    EXPECT_EQ(root->HelpText(), help);

    struct Run {
        std::vector<std::string> args;
        std::vector<std::string> built;
    };
    // Aliases are expected under the command's own name: "ctx" builds "context" and "sbx" builds
    // "sandbox". "every" is a marker for all listed commands, not a name.
    const Run runs[] = {
        {{"--help"}, {}},
        {{"nosuch"}, {}},
        {{"help", "nosuch"}, {}},
        {{"deploy", "--nosuchflag"}, {"deploy"}},
        {{"-o", "json", "ctx", "--help"}, {"context"}},
        {{"help", "sbx", "cp"}, {"sandbox"}},
        {{"completion", "bash"}, {"every"}},
    };
    for (const auto& r : runs) {
        SCOPED_TRACE(r.args[0] + " " + r.args.back());
        std::ostringstream out;
        // Built commands stay built within a root, so each run starts from a new one.
        auto fresh = cmd::NewRoot(*t.app);
        fresh->SetOut(&out);
        fresh->SetErr(&out);
        try {
            // Some of these command lines are wrong on purpose; the outcome is ignored, since only
            // what was built counts.
            fresh->Execute(r.args);
        } catch (const std::exception&) {
        }
        std::vector<std::string> built;
        for (const auto& c : fresh->Commands())
            if (!c->Placeholder() && c->Name() != "help" && c->Name() != "completion") built.push_back(c->Name());
        // For the marker only the number is compared, with help and completion already left out of
        // the built names.
        if (r.built == std::vector<std::string>{"every"})
            EXPECT_EQ(built.size(), listed.size());
        else
            EXPECT_EQ(built, r.built);
    }
}
