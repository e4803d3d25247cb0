// Help texts in the conventional layout, and the `help` command.
#include <algorithm>
#include <ostream>

#include "cli/parser.hpp"

namespace zelk::cli {

namespace {

// Builds the help output as plain strings and defines the help command. Command::HelpText puts the
// description above usageString, which lays out the usage lines, aliases, examples, subcommands
// and flag blocks, with flagUsages formatting the flags. HelpText and UsageLine call
// Parser::ensureHelpFlag before they collect flags, so the automatic flag is among them. The help
// command walks down the tree by its arguments and prints the HelpText of the command it reaches.
std::string trimRight(std::string s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
    return s;
}

bool hasVisibleFlags(const std::vector<FlagPtr>& flags) {
    return std::any_of(flags.begin(), flags.end(), [](const FlagPtr& f) { return !f->hidden; });
}

bool hasAvailableSubCommands(const Command& c) {
    const auto& kids = c.Commands();
    return std::any_of(kids.begin(), kids.end(), [](const auto& k) { return isAvailable(*k); });
}

// The value name shown after the flag: a `word` in back quotes in the usage, else the type.
std::string valueName(const Flag& f, std::string& usage) {
    // The usage parameter is an output: flagUsages prints it as the description, with the back
    // quotes taken out.
    usage = f.usage;
    size_t open = usage.find('`');
    if (open != std::string::npos) {
        size_t close = usage.find('`', open + 1);
        if (close != std::string::npos) {
            // "write to `file` now" returns "file" and leaves "write to file now". A single
            // unpaired back quote changes nothing, and the name then comes from the kind.
            std::string name = usage.substr(open + 1, close - open - 1);
            usage = usage.substr(0, open) + name + usage.substr(close + 1);
            return name;
        }
    }
    switch (f.kind) {
    case FlagKind::Bool: return "";
    case FlagKind::Int64: return "int";
    case FlagKind::Float64: return "float";
    default: return f.TypeName();
    }
}

// Compares the default's text, not a parsed value, so the spelling counts. flagUsages omits
// "(default ...)" when this returns true.
bool defaultIsZero(const Flag& f) {
    switch (f.kind) {
    case FlagKind::Bool: return f.defValue == "false";
    case FlagKind::String: return f.defValue.empty();
    case FlagKind::Duration: return f.defValue == "0" || f.defValue == "0s";
    case FlagKind::StringSlice:
    case FlagKind::StringArray: return f.defValue == "[]";
    default: return f.defValue == "0";
    }
}

// Each optional section brings its own leading blank line, so a section left out leaves no gap.
// The command isn't const because UsageLine may add the help flag to it.
std::string usageString(Command& c) {
    std::string s = "Usage:";
    if (c.Runnable()) s += "\n  " + c.UsageLine();
    bool subs = hasAvailableSubCommands(c);
    if (subs) s += "\n  " + c.CommandPath() + " [command]";
    if (!c.Aliases.empty()) {
        s += "\n\nAliases:\n  " + c.Name();
        for (const auto& a : c.Aliases) s += ", " + a;
    }
    if (!c.Example.empty()) s += "\n\nExamples:\n" + c.Example;
    if (subs) {
        s += "\n\nAvailable Commands:";
        // The width covers all children, hidden ones too, so pad - name.size() can't wrap below
        // zero. At the minimum of 11, "ls" gets 9 spaces and then the separating one.
        size_t pad = 11;
        for (const auto& k : c.Commands()) pad = std::max(pad, k->Name().size());
        for (Command* k : sortedChildren(c)) {
            if (!isAvailable(*k)) continue;
            std::string name = k->Name();
            s += "\n  " + name + std::string(pad - name.size(), ' ') + " " + k->Short;
        }
    }
    auto local = c.LocalFlags();
    // flagUsages ends in a newline; without the trim, the next section would start after two blank
    // lines.
    if (hasVisibleFlags(local)) s += "\n\nFlags:\n" + trimRight(flagUsages(local));
    auto inherited = c.InheritedFlags();
    if (hasVisibleFlags(inherited)) s += "\n\nGlobal Flags:\n" + trimRight(flagUsages(inherited));
    if (subs)
        s += "\n\nUse \"" + c.CommandPath() + " [command] --help\" for more information about a "
             "command.";
    return s + "\n";
}

}  // namespace

// Recurses down the tree through hasAvailableSubCommands. Hidden wins over everything else, and a
// group that can't run and has only hidden children isn't listed either.
bool isAvailable(const Command& c) {
    return !c.Hidden && (c.Runnable() || c.Placeholder() || hasAvailableSubCommands(c));
}

// The pointers are borrowed from the command's own children, so they are good only while it keeps
// them. Children of equal name stay in the order they were added.
std::vector<Command*> sortedChildren(const Command& c) {
    std::vector<Command*> out;
    out.reserve(c.Commands().size());
    for (const auto& k : c.Commands()) out.push_back(k.get());
    std::stable_sort(out.begin(), out.end(),
                     [](Command* a, Command* b) { return a->Name() < b->Name(); });
    return out;
}

// Takes the list by value, so sorting leaves the caller's order alone. Two passes are needed: the
// description column depends on the longest head among the visible flags.
std::string flagUsages(std::vector<FlagPtr> flags) {
    std::sort(flags.begin(), flags.end(),
              [](const FlagPtr& a, const FlagPtr& b) { return a->name < b->name; });
    struct Line {
        std::string head, usage;
    };
    std::vector<Line> lines;
    size_t width = 0;
    for (const auto& f : flags) {
        if (f->hidden) continue;
        Line l;
        // The six spaces match the width of "  -x, ", so long names line up with or without a
        // shorthand.
        l.head = f->shorthand.empty() ? "      --" + f->name : "  -" + f->shorthand + ", --" + f->name;
        std::string name = valueName(*f, l.usage);
        if (!name.empty()) l.head += " " + name;
        // A string's value is quoted, as in [="auto"], and other kinds are bare; a bool's "true"
        // is left out.
        if (!f->noOptDefVal.empty()) {
            if (f->kind == FlagKind::String)
                l.head += "[=\"" + f->noOptDefVal + "\"]";
            else if (f->kind != FlagKind::Bool || f->noOptDefVal != "true")
                l.head += "[=" + f->noOptDefVal + "]";
        }
        if (!defaultIsZero(*f))
            l.usage += f->kind == FlagKind::String ? " (default " + util::quote(f->defValue) + ")"
                                                   : " (default " + f->defValue + ")";
        width = std::max(width, l.head.size());
        lines.push_back(std::move(l));
    }
    // The longest head is followed by three spaces. With a width of 20, the 12 characters of "
    // -h, --help" are followed by 11.
    std::string out;
    for (const auto& l : lines)
        out += l.head + std::string(width - l.head.size() + 3, ' ') + l.usage + "\n";
    return out;
}

// Uses the parent's path, not its Use, so the parent's argument placeholders stay out. With a
// visible flag, "ls" under "zelk access" gives "zelk access ls [flags]"; a Use that already says
// [flags] isn't given it twice.
std::string Command::UsageLine() {
    Parser::ensureHelpFlag(*this);
    std::string line = parent_ ? parent_->CommandPath() + " " + Use : Use;
    if (hasVisibleFlags(Parser::allFlags(*this)) && line.find("[flags]") == std::string::npos)
        line += " [flags]";
    return line;
}

// Short stands in when Long is empty. A command that can't run and has no children gets its
// description alone.
std::string Command::HelpText() {
    Parser::ensureHelpFlag(*this);
    std::string out = trimRight(Long.empty() ? Short : Long);
    if (!out.empty()) out += "\n\n";
    if (Runnable() || !children_.empty()) out += usageString(*this);
    return out;
}

std::unique_ptr<Command> newHelpCmd(const std::string& rootName) {
    auto cmd = std::make_unique<Command>();
    cmd->Use = "help [command]";
    cmd->Short = "Help about any command";
    cmd->Long = "Help provides help for any command in the application.\nSimply type " +
                rootName + " help [path to command] for full details.";
    cmd->Run = [](Command& self, const std::vector<std::string>& args) {
        Command* root = self.Root();
        Command* target = root;
        bool first = true;
        for (const auto& a : args) {
            // Flag-like words are skipped in the walk but still appear in the unknown-topic
            // message.
            if (!a.empty() && a[0] == '-') continue;
            Command* next = target->Find(a);
            if (!next) {
                // Only a miss on the first word is an error. After a match the walk stops at the
                // deepest command found, so "help access foo" prints the help of access when foo
                // isn't found there.
                if (first) {
                    std::string topics;
                    for (const auto& t : args) topics += (topics.empty() ? "`" : " `") + t + "`";
                    self.OutOrStdout() << "Unknown help topic [" << topics << "]\n"
                                       << usageString(*root);
                    return;
                }
                break;
            }
            target = next;
            first = false;
        }
        target->OutOrStdout() << target->HelpText();
    };
    return cmd;
}

}  // namespace zelk::cli
