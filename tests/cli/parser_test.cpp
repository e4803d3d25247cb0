// Command finding, flag parsing and argument rules of the command-line parser.
#include <gtest/gtest.h>

#include <sstream>

#include "cli/command.hpp"
#include "util/errors.hpp"

namespace zelk::cli {
namespace {

// Joins with commas for comparisons and failure labels. The result is not reversible: {"a,b"} and
// {"a", "b"} give the same text, and a leading empty string leaves no trace, as {"", "a"} gives
// "a".
std::string joined(const std::vector<std::string>& v) {
    std::string out;
    for (const auto& s : v) out += (out.empty() ? "" : ",") + s;
    return out;
}

// A small tree shaped like the program's: global flags, groups with aliases, a group that also
// runs, a command that passes everything after its first argument through, shared flags.
struct Tree {
    std::ostringstream out;
    std::string ran;  // "<command path>:<args>" of the command that ran
    // Whether the command saw a stop request through its own context.
    bool ctxStopped = false;

    // global flags
    std::string context, output, project;
    bool debug = false, quiet = false;
    // deploy
    Duration timeout{}, watch{};
    int gpus = 0;
    int64_t size = 0;
    double ratio = 0;
    bool yes = false;
    std::string color;
    std::vector<std::string> tags, env;
    // The target of both --tail and its hidden alias --lines.
    int tail = 0;
    // scale: a local --project shadowing the global one
    std::string scaleProject;
    // sandbox exec
    bool stdinFlag = false, tty = false;
    // mcp config, shared with mcp
    std::string token;
    // Points into the tree owned by root, so it is valid as long as root is.
    Command* mcpConfig = nullptr;
    // tokens create
    std::string ability, expires;

    std::unique_ptr<Command> root = std::make_unique<Command>();

    // The action shared by the commands. It captures this, so a Tree has to stay where it was
    // built.
    RunFunc record() {
        return [this](Command& c, const std::vector<std::string>& args) {
            ran = c.CommandPath() + ":" + joined(args);
            ctxStopped = c.Context().stop_requested();
        };
    }

    // Without args the command has no rule on its arguments, so "deploy a b" is accepted. The
    // Short text is what the help test looks for.
    std::unique_ptr<Command> leaf(const std::string& use, ArgsFunc args = {}) {
        auto c = std::make_unique<Command>();
        c->Use = use;
        c->Short = "The " + use + " command";
        c->Args = std::move(args);
        c->Run = record();
        return c;
    }

    // One constructor mounted under two groups.
    std::unique_ptr<Command> newListCmd() {
        // A new object on each call, because AddCommand takes ownership and one command cannot sit
        // under two parents.
        auto c = leaf("ls", NoArgs());
        c->Aliases = {"list"};
        return c;
    }

    Tree() {
        root->Use = "zelk";
        root->Short = "Test program";
        root->SetOut(&out);
        auto& pf = root->PersistentFlags();
        pf.StringVar(&context, "context", "", "", "context to use");
        pf.StringVar(&output, "output", "o", "table", "output format");
        pf.BoolVar(&debug, "debug", "", false, "trace");
        pf.BoolVar(&quiet, "quiet", "q", false, "quiet");
        pf.StringVar(&project, "project", "p", "", "project");
        // Runs after the line has been parsed and before the command's action, so a wrong format
        // stops the command from running at all. The comparison is case-sensitive: "JSON" is
        // refused.
        root->PersistentPreRun = [this](Command&, const std::vector<std::string>&) {
            if (output != "table" && output != "json" && output != "yaml")
                throw Error("unknown output format " + util::quote(output));
        };
        // Receives the command whose flags failed to parse, so the hint names that command and not
        // the root.
        root->OnFlagError = [](Command& c, const std::string& msg) {
            throw Error(msg + "\nSee '" + c.CommandPath() + " --help'.");
        };

        auto ctx = std::make_unique<Command>();
        ctx->Use = "context";
        ctx->Aliases = {"ctx", "contexts"};
        ctx->AddCommand(leaf("use NAME", ExactArgs(1)));
        ctx->AddCommand(newListCmd());
        root->AddCommand(std::move(ctx));

        auto deploy = leaf("deploy [DIR]");
        auto& f = deploy->Flags();
        f.DurationVar(&timeout, "timeout", "", std::chrono::minutes(10), "time limit");
        f.DurationVar(&watch, "watch", "", Duration{}, "interval");
        f.IntVar(&gpus, "gpus", "", 0, "GPUs");
        f.Int64Var(&size, "size", "", 0, "size");
        f.Float64Var(&ratio, "ratio", "", 0, "ratio");
        f.BoolVar(&yes, "yes", "y", false, "skip confirmation");
        // A bare --color means "always" and does not take the next word. "--color never" therefore
        // leaves "never" as an argument, and a value has to be given as "--color=never".
        f.StringVar(&color, "color", "", "auto", "colour").noOptDefVal = "always";
        f.StringSliceVar(&tags, "tag", "", {"x"}, "tags");
        // Unlike the slice flag above, an array flag takes each value whole: "A=1,2" stays one
        // entry.
        f.StringArrayVar(&env, "env", "e", {}, "variables");
        f.IntVar(&tail, "tail", "", 0, "lines");
        // Writes to the same variable as --tail, so the one given last on the line decides.
        f.IntVar(&tail, "lines", "", 0, "lines").hidden = true;
        root->AddCommand(std::move(deploy));

        auto scale = leaf("scale");
        scale->Flags().StringVar(&scaleProject, "project", "p", "", "the project to scale");
        root->AddCommand(std::move(scale));

        auto sandbox = std::make_unique<Command>();
        sandbox->Use = "sandbox";
        auto exec = leaf("exec ID -- COMMAND...", MinimumNArgs(1));
        // Flag parsing ends at the first argument, so what follows the ID, including "-i", is
        // passed on untouched.
        exec->Interspersed = false;
        exec->Flags().BoolVar(&stdinFlag, "stdin", "i", false, "attach stdin");
        exec->Flags().BoolVar(&tty, "tty", "t", false, "terminal");
        sandbox->AddCommand(std::move(exec));
        sandbox->AddCommand(newListCmd());
        root->AddCommand(std::move(sandbox));

        auto rollout = leaf("rollout [NAME]", MaximumNArgs(1));
        // Both runnable and a parent: a first word that names no subcommand becomes the argument.
        rollout->AddCommand(leaf("status"));
        root->AddCommand(std::move(rollout));

        auto mcp = leaf("mcp");
        auto config = leaf("config");
        config->Flags().StringVar(&token, "token", "", "", "token to embed");
        // Taken before the move below, which transfers ownership but leaves the object at the same
        // address.
        mcpConfig = config.get();
        // Adds the very same flags to the parent instead of copies, so giving --token to mcp also
        // marks it as changed on config. This has to happen before config is moved away.
        for (const auto& fl : config->Flags().All()) mcp->Flags().AddFlag(fl);
        mcp->AddCommand(std::move(config));
        root->AddCommand(std::move(mcp));

        auto tokens = std::make_unique<Command>();
        tokens->Use = "tokens";
        auto create = leaf("create NAME", ExactArgs(1));
        create->Flags().StringVar(&ability, "ability", "", "", "ability");
        create->Flags().StringVar(&expires, "expires", "", "", "expiry");
        // Marked in the reverse order of their definition; the error text still names "ability"
        // first.
        create->Flags().MarkRequired("expires");
        create->Flags().MarkRequired("ability");
        tokens->AddCommand(std::move(create));
        root->AddCommand(std::move(tokens));
    }

    // Runs and returns the error text, or "" on success.
    std::string run(const std::vector<std::string>& args, std::stop_token st = {}) {
        try {
            root->Execute(args, st);
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }
};

TEST(Parser, FindsCommandAndArguments) {
    struct Case {
        std::vector<std::string> args;
        std::string ran;
    };
    // Pairs of rows show the rules. "rollout status" finds the subcommand, but after "--" the same
    // word is an argument. In "deploy -e status" the word is the flag's value and no argument
    // remains. For exec a leading "--" is dropped, while one after the ID is passed on, since flag
    // parsing has already ended there. Global flags work before and after the command name.
    const Case cases[] = {
        {{"-o", "json", "context", "ls"}, "zelk context ls:"},
        {{"context", "ls", "-o", "json"}, "zelk context ls:"},
        {{"context", "--output=json", "list"}, "zelk context ls:"},
        {{"ctx", "use", "prod"}, "zelk context use:prod"},
        {{"sandbox", "ls"}, "zelk sandbox ls:"},
        {{"rollout"}, "zelk rollout:"},
        {{"rollout", "status"}, "zelk rollout status:"},
        {{"rollout", "v3"}, "zelk rollout:v3"},
        {{"rollout", "--", "status"}, "zelk rollout:status"},
        {{"deploy", "a", "--yes", "b"}, "zelk deploy:a,b"},
        {{"deploy", "--yes", "x"}, "zelk deploy:x"},
        {{"deploy", "--color", "never"}, "zelk deploy:never"},
        {{"deploy", "--", "--yes", "-"}, "zelk deploy:--yes,-"},
        {{"deploy", "-e", "status"}, "zelk deploy:"},
        {{"sandbox", "exec", "-t", "ID", "-i", "cat", "--", "-x"},
         "zelk sandbox exec:ID,-i,cat,--,-x"},
        {{"sandbox", "exec", "--", "ID", "-i"}, "zelk sandbox exec:ID,-i"},
        {{"-q", "mcp", "--token", "t"}, "zelk mcp:"},
    };
    for (const auto& c : cases) {
        // A new tree for each case, because flag values and their changed state stay in the tree
        // after a run.
        Tree t;
        EXPECT_EQ(t.run(c.args), "") << joined(c.args);
        EXPECT_EQ(t.ran, c.ran) << joined(c.args);
    }
}

TEST(Parser, ReportsErrorsWithConventionalTexts) {
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const std::string seeDeploy = "\nSee 'zelk deploy --help'.";
    // "contxt" is close enough to a command to get a suggestion, "bogus" is not. In a group such
    // as "-yx" the letters are read in turn, so y is accepted and the message names x alone.
    // 99999999999 is a valid number but too large for a 32-bit int, which gives a range error
    // instead of a syntax error. In a"b the quote is the second character, hence column 2.
    const Case cases[] = {
        {{"bogus"}, "unknown command \"bogus\" for \"zelk\""},
        {{"contxt"}, "unknown command \"contxt\" for \"zelk\"\n\nDid you mean this?\n\tcontext\n"},
        {{"context", "bogus"}, "unknown command \"bogus\" for \"zelk context\""},
        {{"context", "ls", "x"}, "unknown command \"x\" for \"zelk context ls\""},
        {{"context", "use"}, "accepts 1 arg(s), received 0"},
        {{"rollout", "a", "b"}, "accepts at most 1 arg(s), received 2"},
        {{"sandbox", "exec"}, "requires at least 1 arg(s), only received 0"},
        {{"tokens", "create", "n"}, "required flag(s) \"ability\", \"expires\" not set"},
        {{"tokens", "create", "n", "--expires", "1d"}, "required flag(s) \"ability\" not set"},
        {{"deploy", "--bogus"}, "unknown flag: --bogus" + seeDeploy},
        {{"deploy", "--bogus=1"}, "unknown flag: --bogus" + seeDeploy},
        {{"context", "--all", "ls"}, "unknown flag: --all\nSee 'zelk context --help'."},
        {{"deploy", "-x"}, "unknown shorthand flag: 'x' in -x" + seeDeploy},
        {{"deploy", "-yx"}, "unknown shorthand flag: 'x' in -x" + seeDeploy},
        {{"deploy", "-o"}, "flag needs an argument: 'o' in -o" + seeDeploy},
        {{"deploy", "-yo"}, "flag needs an argument: 'o' in -o" + seeDeploy},
        {{"deploy", "--timeout"}, "flag needs an argument: --timeout" + seeDeploy},
        {{"deploy", "--timeout", "abc"},
         "invalid argument \"abc\" for \"--timeout\" flag: time: invalid duration \"abc\"" +
             seeDeploy},
        {{"deploy", "--gpus", "x"},
         "invalid argument \"x\" for \"--gpus\" flag: strconv.ParseInt: parsing \"x\": invalid "
         "syntax" + seeDeploy},
        {{"deploy", "--gpus", "99999999999"},
         "invalid argument \"99999999999\" for \"--gpus\" flag: strconv.ParseInt: parsing "
         "\"99999999999\": value out of range" + seeDeploy},
        {{"deploy", "--yes=maybe"},
         "invalid argument \"maybe\" for \"-y, --yes\" flag: strconv.ParseBool: parsing "
         "\"maybe\": invalid syntax" + seeDeploy},
        {{"deploy", "--tag", "a\"b"},
         "invalid argument \"a\\\"b\" for \"--tag\" flag: parse error on line 1, column 2: bare "
         "\" in non-quoted-field" + seeDeploy},
        {{"-o", "JSON", "deploy"}, "unknown output format \"JSON\""},
    };
    for (const auto& c : cases) {
        Tree t;
        EXPECT_EQ(t.run(c.args), c.err) << joined(c.args);
        // Whatever the mistake, the command's action must not have run.
        EXPECT_EQ(t.ran, "") << joined(c.args);
    }
}

TEST(Parser, FlagErrorWithoutHandlerIsPlainError) {
    Tree t;
    // Without a handler the parser's own message comes out, with no hint about --help.
    t.root->OnFlagError = nullptr;
    EXPECT_EQ(t.run({"deploy", "--bogus"}), "unknown flag: --bogus");
}

TEST(Parser, FlagValuesOfEveryKind) {
    Tree t;
    // "-qyojson" is -q, then -y, then -o with the rest of the word as its value. "-1" and "-1s"
    // are taken as values although they begin with a dash, and "0x10" is read as hexadecimal,
    // giving 16.
    ASSERT_EQ(t.run({"deploy", "--gpus", "-1", "--watch", "-1s", "-qyojson", "--size", "0x10",
                     "--ratio=1.5", "--tag", "a,b", "--tag", "\"c,d\",e", "-e", "A=1,2", "-eB",
                     "--color", "--tail", "5", "--lines", "7", "-p", "web"}),
              "");
    EXPECT_EQ(t.gpus, -1);
    EXPECT_EQ(t.watch, -std::chrono::seconds(1));
    EXPECT_TRUE(t.quiet);
    EXPECT_TRUE(t.yes);
    EXPECT_EQ(t.output, "json");
    EXPECT_EQ(t.size, 16);
    EXPECT_DOUBLE_EQ(t.ratio, 1.5);
    // The first --tag replaces the default "x" with a and b, and the second appends. Values are
    // split like a CSV line, so the quoted "c,d" stays one entry.
    EXPECT_EQ(t.tags, (std::vector<std::string>{"a", "b", "c,d", "e"}));
    // Both the separate and the attached form of -e append, and the comma in "A=1,2" does not
    // split.
    EXPECT_EQ(t.env, (std::vector<std::string>{"A=1,2", "B"}));
    EXPECT_EQ(t.color, "always");
    EXPECT_EQ(t.tail, 7);  // the later of a flag and its hidden alias wins
    EXPECT_EQ(t.project, "web");
    EXPECT_EQ(t.timeout, std::chrono::minutes(10));

    Tree u;
    // The "=" after a short flag is a separator and not part of the value, so -o gets "yaml".
    ASSERT_EQ(u.run({"deploy", "--color=never", "-o=yaml", "--yes=false", "--tag="}), "");
    EXPECT_EQ(u.color, "never");
    EXPECT_EQ(u.output, "yaml");
    EXPECT_FALSE(u.yes);
    EXPECT_TRUE(u.tags.empty());  // an empty value replaces the default
}

TEST(Parser, ChangedMeansGiven) {
    Tree t;
    // Looked up before the run; the pointer stays valid because root owns the command.
    Command* deploy = t.root->Find("deploy");
    // Changed records that a flag was given, not that its value differs. Both --timeout=10m and
    // --yes=false repeat their defaults and must still count.
    ASSERT_EQ(t.run({"deploy", "--timeout=10m", "--yes=false", "--context="}), "");
    EXPECT_TRUE(deploy->Changed("timeout"));  // given with its default
    EXPECT_TRUE(deploy->Changed("yes"));
    EXPECT_TRUE(deploy->Changed("context"));  // inherited, given empty
    EXPECT_FALSE(deploy->Changed("gpus"));
    EXPECT_FALSE(deploy->Changed("output"));
    // An unknown name answers false instead of throwing.
    EXPECT_FALSE(deploy->Changed("nonexistent"));
    // Given after deploy, yet the root's own flag set sees it as well.
    EXPECT_TRUE(t.root->PersistentFlags().Changed("context"));
}

TEST(Parser, SharedFlagSetsTheSubcommandsVariable) {
    Tree t;
    ASSERT_EQ(t.run({"mcp", "--token", "abc"}), "");
    EXPECT_EQ(t.ran, "zelk mcp:");
    EXPECT_EQ(t.token, "abc");
    // The flag was given to mcp, but it is the same flag object that config holds, so config
    // reports it too.
    EXPECT_TRUE(t.mcpConfig->Changed("token"));
}

TEST(Parser, LocalFlagShadowsInheritedOne) {
    Tree t;
    // scale has its own -p, so the value must land there and leave the global project empty.
    ASSERT_EQ(t.run({"scale", "-p", "web"}), "");
    EXPECT_EQ(t.scaleProject, "web");
    EXPECT_EQ(t.project, "");
    Tree u;
    ASSERT_EQ(u.run({"--project", "api", "scale"}), "");  // read by scale's own flag set
    EXPECT_EQ(u.scaleProject, "api");
    EXPECT_EQ(u.project, "");
    Tree v;
    // The counterpart: deploy defines no --project, so -p reaches the global flag.
    ASSERT_EQ(v.run({"deploy", "-p", "web"}), "");
    EXPECT_EQ(v.project, "web");
}

TEST(Parser, ContextReachesTheCommand) {
    Tree t;
    std::stop_source src;
    // The stop is requested before the run, yet the command still runs and sees it through
    // Context(). Execute itself does not refuse a stopped token; reacting to it is up to the
    // command.
    src.request_stop();
    ASSERT_EQ(t.run({"deploy"}, src.get_token()), "");
    EXPECT_TRUE(t.ctxStopped);
}

TEST(Parser, GroupWithoutActionPrintsHelp) {
    Tree t;
    ASSERT_EQ(t.run({"context"}), "");
    EXPECT_EQ(t.ran, "");
    EXPECT_NE(t.out.str().find("Usage:\n  zelk context [command]\n"), std::string::npos)
        << t.out.str();
}

TEST(Parser, HelpFlagAndHelpCommand) {
    // Four ways to the same help text. The second has two arguments where the command accepts
    // exactly one, so help must win over the argument check. In the last, -h stands before the
    // command and still shows that command's help.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"context", "use", "--help"}, {"ctx", "use", "-h", "x", "y"},
          {"help", "context", "use"}, {"-h", "context", "use"}}) {
        Tree t;
        ASSERT_EQ(t.run(args), "") << joined(args);
        EXPECT_EQ(t.ran, "");
        // rfind from position 0 tests for a prefix, so the flag sections after it are not compared
        // here.
        EXPECT_EQ(t.out.str().rfind("The use NAME command\n\nUsage:\n  zelk context use NAME [flags]\n", 0),
                  0u)
            << t.out.str();
    }
    Tree t;
    // An unknown topic is no error: the run succeeds and prints the notice followed by the root's
    // usage.
    ASSERT_EQ(t.run({"help", "nothing"}), "");
    EXPECT_EQ(t.out.str().rfind("Unknown help topic [`nothing`]\nUsage:\n  zelk [command]\n", 0),
              0u)
        << t.out.str();
}

TEST(Parser, FlagLevelParsing) {
    // Direct Set on list flags: the first value replaces the default, later ones append.
    std::vector<std::string> list;
    FlagSet fs;
    Flag& f = fs.StringSliceVar(&list, "tag", "", {"d"}, "");
    EXPECT_EQ(f.ValueString(), "[d]");
    // The quotes keep the leading blank as part of the entry. ValueString quotes that entry again,
    // so its text can be read back as the same list.
    f.Set("a,\" b\"");
    f.Set("c");
    EXPECT_EQ(list, (std::vector<std::string>{"a", " b", "c"}));
    EXPECT_EQ(f.ValueString(), "[a,\" b\",c]");
    // The recorded default stays "[d]" after the value has been replaced, so help can still show
    // it.
    EXPECT_EQ(f.defValue, "[d]");

    double d = 0;
    Flag& g = fs.Float64Var(&d, "ratio", "", 0, "");
    // Values print in their shortest form: a million switches to an exponent of at least two
    // digits, "1e+06", while 123456 and 100 are written out. Small values switch as well, 0.00001
    // to "1e-05".
    for (auto [in, out] : std::vector<std::pair<std::string, std::string>>{
             {"1e6", "1e+06"}, {"0.5", "0.5"}, {"123456", "123456"}, {"0.00001", "1e-05"},
             {"-2.25", "-2.25"}, {"100", "100"}}) {
        g.Set(in);
        EXPECT_EQ(g.ValueString(), out) << in;
    }
    bool b = false;
    // The name alone decides; a different type does not make it a different flag.
    EXPECT_THROW(fs.BoolVar(&b, "tag", "", false, ""), Error);  // redefined
}

}  // namespace
}  // namespace zelk::cli

namespace zelk::cli {
namespace {

// A value given as text is refused, once the line has parsed and before the command runs, when it
// is not UTF-8: by its flag (the offset in the value as given, a list's too) or its argument's
// place. A file name is bytes, and so is the name after "@" of a value that may name a file.
TEST(Parser, TextValuesThatAreNotUTF8) {
    std::string text, file, either;
    std::vector<std::string> list;
    std::string ran;
    // Builds a new tree for each line so that no flag state carries over. The flags write to the
    // variables above, which therefore have to outlive each tree.
    auto build = [&] {
        auto root = std::make_unique<Command>();
        root->Use = "zelk";
        auto c = std::make_unique<Command>();
        c->Use = "put NAME [FILE]";
        // The index counts from 0: NAME has to be text, and FILE, at index 1, may be any bytes.
        // The error message counts from 1, so a bad NAME is "argument 1".
        c->ArgForm = BytesArgs(1);
        c->Run = [&](Command&, const std::vector<std::string>& args) { ran = joined(args); };
        c->Flags().StringVar(&text, "text", "", "", "");
        c->Flags().StringSliceVar(&list, "list", "", {}, "");
        c->Flags().StringVar(&file, "file", "f", "", "").form = ValueForm::Bytes;
        // Text, unless the value begins with "@"; the rest then names a file and may be any bytes.
        c->Flags().StringVar(&either, "either", "", "", "").form = ValueForm::TextOrFile;
        root->AddCommand(std::move(c));
        return root;
    };
    auto error = [&](std::vector<std::string> args) {
        // Reset for each line, so a run that ended without calling the command would read "ran
        // (not run)" and fail the comparison.
        ran = "(not run)";
        try {
            build()->Execute(args);
        } catch (const std::exception& e) {
            return std::string(e.what());
        }
        return "ran " + ran;
    };
    // The literal is split because "\xE9b" would be read as one longer hex escape. In UTF-8 the
    // byte 0xE9 opens a three-byte sequence and "b" cannot continue it, so the fault is at offset
    // 1.
    const std::string bad = "a\xE9" "b";
    EXPECT_EQ(error({"put", "--text", bad, "n"}), "flag --text is not UTF-8 text: byte 0xe9 at offset 1");
    // The offset counts in the whole value before it is split: "x," takes two bytes and "a" one,
    // so the byte is at 3.
    EXPECT_EQ(error({"put", "--list=x," + bad, "n"}), "flag --list is not UTF-8 text: byte 0xe9 at offset 3");
    EXPECT_EQ(error({"put", "--either=" + bad, "n"}), "flag --either is not UTF-8 text: byte 0xe9 at offset 1");
    EXPECT_EQ(error({"put", bad}), "argument 1 is not UTF-8 text: byte 0xe9 at offset 1");
    // The same bytes pass in all three places that may name a file: the second argument, a Bytes
    // flag, and after "@".
    EXPECT_EQ(error({"put", "n", bad, "-f", bad, "--either=@" + bad}), "ran n," + bad);
    // C3 A9 is a valid two-byte sequence, so text outside ASCII is accepted and arrives unchanged.
    EXPECT_EQ(error({"put", "--text=caf\xC3\xA9", "caf\xC3\xA9"}), "ran caf\xC3\xA9");
    // A mistake of the line's form is reported first, and the first bad value is the one named.
    EXPECT_EQ(error({"put", "--text", bad, "--nope"}), "unknown flag: --nope");
    // --text was defined first but --list is given first, so the order on the command line decides
    // which one is named.
    EXPECT_EQ(error({"put", "--list=" + bad, "--text", bad}), "flag --list is not UTF-8 text: byte 0xe9 at offset 1");
}

}  // namespace
}  // namespace zelk::cli
