// The command-line parser: a tree of commands with flags, argument rules, help texts and
// shell completion. Small and general; it knows nothing of zelk's own commands.
//
// Errors of parsing (unknown command or flag, bad flag value, missing value, required flag)
// are thrown as zelk::Error with the conventional texts ("unknown command ...",
// "unknown flag: --x", "unknown shorthand flag: 'x' in -x", "invalid argument ...",
// "flag needs an argument: --x", "required flag(s) \"x\" not set"). Flag errors pass through
// the nearest FlagErrorFunc first (set on the root, inherited by every command).
#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "util/gotext.hpp"

namespace zelk::cli {

class Command;

enum class FlagKind { Bool, String, Int, Int64, Float64, Duration, StringSlice, StringArray };

// What a value given on the command line as words is to the program. A text (the default) must
// be UTF-8: the parser refuses one that is not, naming the flag or the argument, before the
// command runs ("flag --secret is not UTF-8 text: byte 0xe9 at offset 3"). A file name is
// bytes on Linux and goes on as given.
enum class ValueForm {
    Text,
    TextOrFile,  // a text, or "@path" / "-" naming a file or standard input whose text is read
    Bytes,       // a file name, or another value used as its bytes
};

// One flag. A flag object may be shared by several commands (AddFlag); its `changed` mark is
// then shared as well, which is what a "was this flag given" test across a group and its
// default subcommand needs.
struct Flag {
    std::string name;
    std::string shorthand;   // one character or empty
    std::string usage;
    FlagKind kind = FlagKind::String;
    void* target = nullptr;  // bool*, std::string*, int*, int64_t*, double*, Duration*,
                             // std::vector<std::string>* (both list kinds)
    std::string defValue;    // default as text, shown in help (Go's form: "10m0s", "[]")
    std::string noOptDefVal; // value used when the flag is given bare (`--x`); for Bool "true"
    bool hidden = false;
    bool required = false;
    bool changed = false;    // given on the command line (also with its default or "=false")
    ValueForm form = ValueForm::Text;  // of a string or list flag's values

    // Parses `value` into target (list kinds append; the first Set of a list replaces the
    // default). Throws zelk::Error with the parser's message on a bad value.
    void Set(const std::string& value);
    // The current value as text (Go's form).
    std::string ValueString() const;
    std::string TypeName() const;  // "string", "int", "duration", "strings", "stringArray"...
};

using FlagPtr = std::shared_ptr<Flag>;

class FlagSet {
public:
    // Each binds a variable, stores the default in it, and returns the flag for further
    // settings (flag.noOptDefVal, flag.hidden).
    Flag& BoolVar(bool* p, const std::string& name, const std::string& shorthand, bool def,
                  const std::string& usage);
    Flag& StringVar(std::string* p, const std::string& name, const std::string& shorthand,
                    const std::string& def, const std::string& usage);
    Flag& IntVar(int* p, const std::string& name, const std::string& shorthand, int def,
                 const std::string& usage);
    Flag& Int64Var(int64_t* p, const std::string& name, const std::string& shorthand, int64_t def,
                   const std::string& usage);
    Flag& Float64Var(double* p, const std::string& name, const std::string& shorthand, double def,
                     const std::string& usage);
    Flag& DurationVar(Duration* p, const std::string& name, const std::string& shorthand,
                      Duration def, const std::string& usage);
    // Every value is split at commas with CSV quoting ("a,b" -> a, b; "\"a,b\"" -> a,b).
    Flag& StringSliceVar(std::vector<std::string>* p, const std::string& name,
                         const std::string& shorthand, const std::vector<std::string>& def,
                         const std::string& usage);
    // Every value is kept whole; repeat the flag for several.
    Flag& StringArrayVar(std::vector<std::string>* p, const std::string& name,
                         const std::string& shorthand, const std::vector<std::string>& def,
                         const std::string& usage);

    // Adds an existing flag object (shared, not copied). A name already present is skipped.
    void AddFlag(const FlagPtr& f);
    FlagPtr Lookup(const std::string& name) const;
    FlagPtr LookupShorthand(const std::string& shorthand) const;
    bool Has(const std::string& name) const { return Lookup(name) != nullptr; }
    // True when the flag was given on the command line.
    bool Changed(const std::string& name) const;
    void MarkRequired(const std::string& name);
    void MarkHidden(const std::string& name);
    // Flags in insertion order.
    const std::vector<FlagPtr>& All() const { return flags_; }

private:
    std::vector<FlagPtr> flags_;
};

// Argument rules; each throws zelk::Error with the parser's message, e.g.
// "accepts 1 arg(s), received 2", "accepts at most 1 arg(s), received 2",
// "requires at least 1 arg(s), only received 0", "accepts between 1 and 2 arg(s), received 3",
// "unknown command \"x\" for \"zelk y\"" (NoArgs).
using ArgsFunc = std::function<void(Command&, const std::vector<std::string>&)>;
ArgsFunc ArbitraryArgs();
ArgsFunc NoArgs();
ArgsFunc ExactArgs(int n);
ArgsFunc MaximumNArgs(int n);
ArgsFunc MinimumNArgs(int n);
ArgsFunc RangeArgs(int min, int max);

// ArgForm rules: every argument is a file name; the arguments from `first` on are.
std::function<ValueForm(size_t)> BytesArgs(size_t first = 0);

// The flags given on the command line, kept in an options record by run functions that act
// only on what was given.
struct GivenFlags {
    std::set<std::string> names;
    bool Has(const std::string& name) const { return names.count(name) > 0; }
};

using RunFunc = std::function<void(Command&, const std::vector<std::string>&)>;
// Called with the parser's message; must throw (usually a usage error).
using FlagErrorFunc = std::function<void(Command&, const std::string&)>;

class Command {
public:
    Command() = default;
    Command(const Command&) = delete;
    Command& operator=(const Command&) = delete;

    std::string Use;      // "use [ID]": the first word is the name
    std::vector<std::string> Aliases;
    std::string Short;
    std::string Long;
    std::string Example;
    bool Hidden = false;
    ArgsFunc Args;        // empty: any arguments for a runnable command; for a group without
                          // its own action an argument is "unknown command"
    // The form of the positional argument at an index (from 0); empty: every one is a text.
    std::function<ValueForm(size_t)> ArgForm;
    RunFunc Run;          // empty: the command only prints its help
    RunFunc PersistentPreRun;  // runs before Run of this command and all below it (nearest wins)
    // When false, flag parsing stops at the first positional argument and everything after it
    // (flags and "--" included) is passed to Run verbatim.
    bool Interspersed = true;
    FlagErrorFunc OnFlagError;  // inherited by descendants that set none

    // Tree.
    Command& AddCommand(std::unique_ptr<Command> child);
    // Adds a child that stands as `placeholder` (its Use, Aliases, Short and Hidden) until it
    // is needed: `build` makes the whole command when a command line, a help topic or a
    // completion script reaches it, and it takes the placeholder's place. A large tree costs
    // a run only the path it takes. Help lists a placeholder that is not hidden, so `build`
    // must make a command that has something to run.
    using Builder = std::function<std::unique_ptr<Command>()>;
    void AddLazyCommand(std::unique_ptr<Command> placeholder, Builder build);
    // Children as added; a lazy child is still its placeholder here.
    const std::vector<std::unique_ptr<Command>>& Commands() const { return children_; }
    bool Placeholder() const { return static_cast<bool>(build_); }
    Command* Parent() const { return parent_; }
    Command* Root();
    Command* Find(const std::string& name);  // child by name or alias, built when lazy
    std::string Name() const;
    std::string CommandPath() const;  // "zelk context use"
    bool Runnable() const { return static_cast<bool>(Run); }

    // Flags: Flags() are this command's own; PersistentFlags() are its own and inherited by all
    // descendants. InheritedFlags() are the persistent flags of the ancestors.
    FlagSet& Flags() { return flags_; }
    FlagSet& PersistentFlags() { return persistent_; }
    std::vector<FlagPtr> InheritedFlags() const;
    // This command's own flags (local and persistent) as help lists them under "Flags:".
    std::vector<FlagPtr> LocalFlags() const;
    // Looks a flag up among own, persistent and inherited flags (own first: a local flag
    // shadows an inherited one of the same name).
    FlagPtr LookupFlag(const std::string& name) const;
    bool Changed(const std::string& name) const;
    GivenFlags Given() const;

    // Streams (inherited from the root when not set).
    void SetIn(std::istream* in) { in_ = in; }
    void SetOut(std::ostream* out) { out_ = out; }
    void SetErr(std::ostream* err) { err_ = err; }
    std::istream& InOrStdin();
    std::ostream& OutOrStdout();
    std::ostream& ErrOrStderr();

    // The command context of the running command line.
    std::stop_token Context() const;

    // Help text of this command in the conventional layout.
    std::string HelpText();
    std::string UsageLine();

    // Root only: parses `args`, finds the command, runs it (help, validation, pre-run, run) and
    // throws the first error. Adds the `help` and `completion` commands and `-h/--help` flags
    // on first use.
    void Execute(const std::vector<std::string>& args, std::stop_token ctx = {});

    // Completion scripts generated from the tree.
    std::string BashCompletion();
    std::string ZshCompletion();
    std::string FishCompletion();
    std::string PowerShellCompletion();

private:
    friend class Parser;
    std::string use_name() const;
    Command* built(size_t i);
    std::vector<std::unique_ptr<Command>> children_;
    Builder build_;  // set on a placeholder
    Command* parent_ = nullptr;
    FlagSet flags_;
    FlagSet persistent_;
    std::istream* in_ = nullptr;
    std::ostream* out_ = nullptr;
    std::ostream* err_ = nullptr;
    std::stop_token ctx_;
    bool helpAdded_ = false;
    bool helpValue_ = false;  // bound to the automatic -h/--help flag
};

}  // namespace zelk::cli
