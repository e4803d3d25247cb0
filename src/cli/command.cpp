// The command tree and running one command line: finding the command, parsing its flags,
// checking its arguments and calling its action.
#include <algorithm>
#include <exception>
#include <iostream>

#include "cli/parser.hpp"
#include "util/errors.hpp"
#include "util/text.hpp"
#include "util/user_text.hpp"

namespace zelk::cli {

// ---- tree -----------------------------------------------------------------------------------

Command& Command::AddCommand(std::unique_ptr<Command> child) {
    child->parent_ = this;
    children_.push_back(std::move(child));
    return *children_.back();
}

Command* Command::Root() {
    Command* c = this;
    while (c->parent_) c = c->parent_;
    return c;
}

void Command::AddLazyCommand(std::unique_ptr<Command> placeholder, Builder build) {
    placeholder->build_ = std::move(build);
    AddCommand(std::move(placeholder));
}

Command* Command::built(size_t i) {
    if (children_[i]->build_) {
        auto real = children_[i]->build_();
        real->parent_ = this;
        children_[i] = std::move(real);
    }
    return children_[i].get();
}

Command* Command::Find(const std::string& name) {
    for (size_t i = 0; i < children_.size(); i++)
        if (children_[i]->Name() == name) return built(i);
    for (size_t i = 0; i < children_.size(); i++) {
        const auto& aliases = children_[i]->Aliases;
        if (std::find(aliases.begin(), aliases.end(), name) != aliases.end()) return built(i);
    }
    return nullptr;
}

void Parser::buildAll(Command& c) {
    for (size_t i = 0; i < c.children_.size(); i++) buildAll(*c.built(i));
}

std::string Command::use_name() const {
    return Use.substr(0, Use.find(' '));
}

std::string Command::Name() const {
    return use_name();
}

std::string Command::CommandPath() const {
    return parent_ ? parent_->CommandPath() + " " + Name() : Name();
}

// ---- flags ----------------------------------------------------------------------------------

std::vector<FlagPtr> Parser::parentFlags(const Command& c) {
    std::vector<FlagPtr> out;
    for (const Command* p = c.parent_; p; p = p->parent_)
        for (const auto& f : p->persistent_.All()) {
            bool seen = std::any_of(out.begin(), out.end(),
                                    [&](const FlagPtr& o) { return o->name == f->name; });
            if (!seen) out.push_back(f);
        }
    return out;
}

std::vector<FlagPtr> Command::LocalFlags() const {
    auto parents = Parser::parentFlags(*this);
    std::vector<FlagPtr> out;
    auto add = [&](const FlagPtr& f) {
        for (const auto& o : out)
            if (o->name == f->name) return;
        // A flag object shared with an ancestor's persistent set counts as inherited.
        for (const auto& p : parents)
            if (p == f) return;
        out.push_back(f);
    };
    for (const auto& f : flags_.All()) add(f);
    for (const auto& f : persistent_.All()) add(f);
    return out;
}

std::vector<FlagPtr> Command::InheritedFlags() const {
    auto local = LocalFlags();
    std::vector<FlagPtr> out;
    for (const auto& f : Parser::parentFlags(*this)) {
        bool shadowed = std::any_of(local.begin(), local.end(),
                                    [&](const FlagPtr& l) { return l->name == f->name; });
        if (!shadowed) out.push_back(f);
    }
    return out;
}

std::vector<FlagPtr> Parser::allFlags(const Command& c) {
    auto out = c.LocalFlags();
    auto inherited = c.InheritedFlags();
    out.insert(out.end(), inherited.begin(), inherited.end());
    return out;
}

FlagPtr Command::LookupFlag(const std::string& name) const {
    if (auto f = flags_.Lookup(name)) return f;
    if (auto f = persistent_.Lookup(name)) return f;
    for (const Command* p = parent_; p; p = p->parent_)
        if (auto f = p->persistent_.Lookup(name)) return f;
    return nullptr;
}

FlagPtr Parser::lookupShorthand(const Command& c, char shorthand) {
    std::string sh(1, shorthand);
    if (auto f = c.flags_.LookupShorthand(sh)) return f;
    if (auto f = c.persistent_.LookupShorthand(sh)) return f;
    for (const Command* p = c.parent_; p; p = p->parent_)
        if (auto f = p->persistent_.LookupShorthand(sh)) {
            // An inherited flag whose name a local flag took is not reachable at all.
            auto byName = c.LookupFlag(f->name);
            if (byName == f) return f;
        }
    return nullptr;
}

bool Command::Changed(const std::string& name) const {
    auto f = LookupFlag(name);
    return f && f->changed;
}

GivenFlags Command::Given() const {
    GivenFlags g;
    for (const auto& f : Parser::allFlags(*this))
        if (f->changed) g.names.insert(f->name);
    return g;
}

void Parser::ensureHelpFlag(Command& c) {
    if (c.helpAdded_) return;
    c.helpAdded_ = true;
    if (c.LookupFlag("help")) return;
    std::string sh = lookupShorthand(c, 'h') ? "" : "h";
    c.flags_.BoolVar(&c.helpValue_, "help", sh, false, "help for " + c.Name());
}

// ---- streams and context --------------------------------------------------------------------

std::istream& Command::InOrStdin() {
    for (Command* c = this; c; c = c->parent_)
        if (c->in_) return *c->in_;
    return std::cin;
}

std::ostream& Command::OutOrStdout() {
    for (Command* c = this; c; c = c->parent_)
        if (c->out_) return *c->out_;
    return std::cout;
}

std::ostream& Command::ErrOrStderr() {
    for (Command* c = this; c; c = c->parent_)
        if (c->err_) return *c->err_;
    return std::cerr;
}

std::stop_token Command::Context() const {
    const Command* c = this;
    while (c->parent_) c = c->parent_;
    return c->ctx_;
}

// ---- argument rules -------------------------------------------------------------------------

namespace {

// Case-insensitive edit distance, for "Did you mean this?".
size_t distance(const std::string& a, const std::string& b) {
    auto low = [](char c) { return util::asciiLower(c); };
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); j++) row[j] = j;
    for (size_t i = 1; i <= a.size(); i++) {
        size_t diag = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); j++) {
            size_t up = row[j];
            size_t cost = low(a[i - 1]) == low(b[j - 1]) ? 0 : 1;
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + cost});
            diag = up;
        }
    }
    return row[b.size()];
}

std::string unknownCommand(const Command& c, const std::string& arg) {
    std::string msg = fmt::format("unknown command {} for {}", util::quote(arg),
                                  util::quote(c.CommandPath()));
    std::string lowArg = util::asciiLower(arg);
    std::string hints;
    for (Command* sub : sortedChildren(c)) {
        if (!isAvailable(*sub)) continue;
        std::string name = sub->Name();
        std::string lowName = util::asciiLower(name);
        if (distance(arg, name) <= 2 || (!arg.empty() && lowName.rfind(lowArg, 0) == 0))
            hints += "\t" + name + "\n";
    }
    if (!hints.empty()) msg += "\n\nDid you mean this?\n" + hints;
    return msg;
}

}  // namespace

ArgsFunc ArbitraryArgs() {
    return [](Command&, const std::vector<std::string>&) {};
}

ArgsFunc NoArgs() {
    return [](Command& c, const std::vector<std::string>& args) {
        if (!args.empty())
            throw Error(fmt::format("unknown command {} for {}", util::quote(args[0]),
                                    util::quote(c.CommandPath())));
    };
}

ArgsFunc ExactArgs(int n) {
    return [n](Command&, const std::vector<std::string>& args) {
        if (static_cast<int>(args.size()) != n)
            throw Error(fmt::format("accepts {} arg(s), received {}", n, args.size()));
    };
}

ArgsFunc MaximumNArgs(int n) {
    return [n](Command&, const std::vector<std::string>& args) {
        if (static_cast<int>(args.size()) > n)
            throw Error(fmt::format("accepts at most {} arg(s), received {}", n, args.size()));
    };
}

ArgsFunc MinimumNArgs(int n) {
    return [n](Command&, const std::vector<std::string>& args) {
        if (static_cast<int>(args.size()) < n)
            throw Error(fmt::format("requires at least {} arg(s), only received {}", n,
                                    args.size()));
    };
}

std::function<ValueForm(size_t)> BytesArgs(size_t first) {
    return [first](size_t i) { return i >= first ? ValueForm::Bytes : ValueForm::Text; };
}

ArgsFunc RangeArgs(int min, int max) {
    return [min, max](Command&, const std::vector<std::string>& args) {
        int n = static_cast<int>(args.size());
        if (n < min || n > max)
            throw Error(
                fmt::format("accepts between {} and {} arg(s), received {}", min, max, n));
    };
}

// ---- parsing --------------------------------------------------------------------------------

namespace {

// Go's %q of a single byte: 'x'.
std::string quoteChar(char c) {
    if (c == '\'' || c == '\\') return std::string("'\\") + c + "'";
    if (c >= 0x20 && c < 0x7f) return std::string("'") + c + "'";
    return fmt::format("'\\x{:02x}'", static_cast<unsigned char>(c));
}

bool isFlagWord(const std::string& s) {
    return s.size() > 1 && s[0] == '-';
}

bool holdsText(FlagKind k) {
    return k == FlagKind::String || k == FlagKind::StringSlice || k == FlagKind::StringArray;
}

// Whether a value of this form is held to be text: a file name is not, nor the name after "@".
bool isText(ValueForm form, const std::string& value) {
    if (form == ValueForm::Bytes) return false;
    if (form == ValueForm::TextOrFile) return value != "-" && value.rfind('@', 0) != 0;
    return true;
}

// Parses the flags of one command; what is not a flag is collected as an argument.
class FlagParser {
public:
    FlagParser(Command& cmd, const std::vector<std::string>& words) : cmd_(cmd), words_(words) {}

    std::vector<std::string> Parse() {
        std::vector<std::string> args;
        while (i_ < words_.size()) {
            const std::string& s = words_[i_++];
            if (!isFlagWord(s)) {
                args.push_back(s);
                if (!cmd_.Interspersed) {
                    args.insert(args.end(), words_.begin() + i_, words_.end());
                    break;
                }
                continue;
            }
            if (s == "--") {
                args.insert(args.end(), words_.begin() + i_, words_.end());
                break;
            }
            if (s[1] == '-')
                parseLong(s);
            else
                parseShort(s);
        }
        return args;
    }

    [[noreturn]] void fail(const std::string& msg) {
        for (Command* c = &cmd_; c; c = c->Parent())
            if (c->OnFlagError) {
                c->OnFlagError(cmd_, msg);
                break;
            }
        throw Error(msg);
    }

    // The error of the first value given that should be a text and is not; thrown once the
    // whole line has parsed, so a mistake of the line's form is reported first.
    std::exception_ptr notText;

private:
    void set(Flag& f, const std::string& value) {
        if (!notText && holdsText(f.kind) && isText(f.form, value)) {
            try {
                util::checkUserText(value, "flag --" + f.name);
            } catch (const std::exception&) {
                notText = std::current_exception();
            }
        }
        try {
            f.Set(value);
        } catch (const std::exception& e) {
            std::string name = f.shorthand.empty() ? "--" + f.name
                                                   : "-" + f.shorthand + ", --" + f.name;
            fail(fmt::format("invalid argument {} for {} flag: {}", util::quote(value),
                             util::quote(name), e.what()));
        }
    }

    void parseLong(const std::string& s) {
        std::string name = s.substr(2);
        if (name[0] == '-' || name[0] == '=') fail("bad flag syntax: " + s);
        size_t eq = name.find('=');
        std::string value;
        bool hasValue = eq != std::string::npos;
        if (hasValue) {
            value = name.substr(eq + 1);
            name.resize(eq);
        }
        FlagPtr f = cmd_.LookupFlag(name);
        if (!f) fail("unknown flag: --" + name);
        if (!hasValue) {
            if (!f->noOptDefVal.empty())
                value = f->noOptDefVal;
            else if (i_ < words_.size())
                value = words_[i_++];
            else
                fail("flag needs an argument: " + s);
        }
        set(*f, value);
    }

    void parseShort(const std::string& s) {
        std::string shorts = s.substr(1);
        while (!shorts.empty()) {
            char c = shorts[0];
            FlagPtr f = Parser::lookupShorthand(cmd_, c);
            if (!f) fail("unknown shorthand flag: " + quoteChar(c) + " in -" + shorts);
            std::string value, rest = shorts.substr(1);
            if (shorts.size() > 2 && shorts[1] == '=') {
                value = shorts.substr(2);
                rest.clear();
            } else if (!f->noOptDefVal.empty()) {
                value = f->noOptDefVal;
            } else if (shorts.size() > 1) {
                value = shorts.substr(1);
                rest.clear();
            } else if (i_ < words_.size()) {
                value = words_[i_++];
            } else {
                fail("flag needs an argument: " + quoteChar(c) + " in -" + shorts);
            }
            set(*f, value);
            shorts = rest;
        }
    }

    Command& cmd_;
    const std::vector<std::string>& words_;
    size_t i_ = 0;
};

// Moves past the flag at words[i] (and its value) as `c` would read it. False when the flag is
// unknown there: the search for the command stops and parsing reports it.
bool skipFlag(const Command& c, const std::vector<std::string>& words, size_t& i) {
    const std::string& s = words[i];
    if (s[1] == '-') {
        size_t eq = s.find('=');
        FlagPtr f = c.LookupFlag(s.substr(2, eq == std::string::npos ? eq : eq - 2));
        if (!f) return false;
        i += (eq == std::string::npos && f->noOptDefVal.empty()) ? 2 : 1;
        return true;
    }
    for (size_t k = 1; k < s.size(); k++) {
        FlagPtr f = Parser::lookupShorthand(c, s[k]);
        if (!f) return false;
        if (k + 1 < s.size() && s[k + 1] == '=') break;
        if (!f->noOptDefVal.empty()) continue;
        i += k + 1 < s.size() ? 1 : 2;  // the rest of the word, or the next word, is the value
        return true;
    }
    i += 1;
    return true;
}

void checkRequired(const Command& c) {
    auto flags = Parser::allFlags(c);
    std::sort(flags.begin(), flags.end(),
              [](const FlagPtr& a, const FlagPtr& b) { return a->name < b->name; });
    std::string missing;
    for (const auto& f : flags)
        if (f->required && !f->changed) missing += (missing.empty() ? "" : ", ") + util::quote(f->name);
    if (!missing.empty()) throw Error("required flag(s) " + missing + " not set");
}

bool helpRequested(const Command& c) {
    FlagPtr f = c.LookupFlag("help");
    return f && f->kind == FlagKind::Bool && *static_cast<bool*>(f->target);
}

}  // namespace

void Parser::execute(Command& root, const std::vector<std::string>& words, std::stop_token ctx) {
    root.ctx_ = std::move(ctx);
    addDefaultCommands(root);

    // Find the command: the first argument at each level may name a subcommand; flags before
    // it are skipped as that level reads them.
    Command* cmd = &root;
    ensureHelpFlag(*cmd);
    std::vector<bool> isName(words.size());
    for (size_t i = 0; i < words.size();) {
        const std::string& w = words[i];
        if (w == "--") break;
        if (isFlagWord(w)) {
            if (!skipFlag(*cmd, words, i)) break;
            continue;
        }
        Command* next = cmd->Find(w);
        if (!next) break;
        isName[i++] = true;
        cmd = next;
        ensureHelpFlag(*cmd);
    }
    std::vector<std::string> rest;
    for (size_t i = 0; i < words.size(); i++)
        if (!isName[i]) rest.push_back(words[i]);

    FlagParser flags(*cmd, rest);
    auto args = flags.Parse();
    if (helpRequested(*cmd)) {
        cmd->OutOrStdout() << cmd->HelpText();
        return;
    }
    if (!cmd->Runnable()) {
        if (!args.empty()) throw Error(unknownCommand(*cmd, args[0]));
        cmd->OutOrStdout() << cmd->HelpText();
        return;
    }
    if (flags.notText) std::rethrow_exception(flags.notText);
    for (size_t i = 0; i < args.size(); i++)
        if (isText(cmd->ArgForm ? cmd->ArgForm(i) : ValueForm::Text, args[i]))
            util::checkUserText(args[i], "argument " + std::to_string(i + 1));
    if (cmd->Args)
        cmd->Args(*cmd, args);
    else if (!cmd->Parent() && !cmd->Commands().empty() && !args.empty())
        throw Error(unknownCommand(*cmd, args[0]));
    for (Command* p = cmd; p; p = p->Parent())
        if (p->PersistentPreRun) {
            p->PersistentPreRun(*cmd, args);
            break;
        }
    checkRequired(*cmd);
    cmd->Run(*cmd, args);
}

void Parser::addDefaultCommands(Command& root) {
    if (root.Commands().empty()) return;
    if (!root.Find("help")) root.AddCommand(newHelpCmd(root.Name()));
    if (!root.Find("completion")) root.AddCommand(newCompletionCmd(root.Name()));
}

void Command::Execute(const std::vector<std::string>& args, std::stop_token ctx) {
    Parser::execute(*this, args, std::move(ctx));
}

}  // namespace zelk::cli
