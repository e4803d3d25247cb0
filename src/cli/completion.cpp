// Shell completion scripts generated from the command tree, and the `completion` command.
// The scripts are static: they hold the tree (commands, aliases, flags) and never call back
// into the program, so completion works without a network or a login.
#include <algorithm>
#include <ostream>

#include "cli/parser.hpp"
#include "platform/pasted_command.hpp"
#include "util/words.hpp"

namespace zelk::cli {

namespace {

// Turns the command tree into static completion scripts for bash, zsh, fish and PowerShell, and
// builds the command that prints them. gather completes the tree and flattens it into per-command
// data and child lookups, and each generator on Command writes that as text. bash and zsh share
// the script code from posixBody, while the other two emit their own. The scripts walk the words
// before the cursor alike: they descend through known children, skip the values of flags, and stop
// descending at the first other word.
struct Node {
    std::string path;
    std::vector<Command*> subs;            // offered subcommands
    std::vector<FlagPtr> flags;            // offered flags
    std::vector<std::string> flagWords;    // --name and -s of the offered flags
    std::vector<std::string> valueWords;   // forms of every flag that reads the next word
};

// nodes is in preorder, so nodes[0] is the root; the generators take the program's name from it.
struct Tree {
    std::string fn;  // function-name stem from the root's name
    std::vector<Node> nodes;
    std::vector<std::pair<std::string, std::string>> children;  // "path word" -> child path
};

void collect(Command& c, Tree& t) {
    Parser::ensureHelpFlag(c);
    Node n;
    n.path = c.CommandPath();
    // For the help command directly under the root, the root's children are offered, so that the
    // next word completes to a command to read about. Only the offer changes: the recursion below
    // still uses c's own children.
    Command* listed = (c.Parent() && c.Name() == "help" && !c.Parent()->Parent()) ? c.Parent() : &c;
    for (Command* k : sortedChildren(*listed))
        if (isAvailable(*k)) n.subs.push_back(k);
    auto flags = Parser::allFlags(c);
    std::sort(flags.begin(), flags.end(),
              [](const FlagPtr& a, const FlagPtr& b) { return a->name < b->name; });
    for (const auto& f : flags) {
        // A flag with no value for its bare form reads the next word. Bool flags carry "true"
        // there and take none.
        bool value = f->noOptDefVal.empty();
        std::vector<std::string> forms{"--" + f->name};
        if (!f->shorthand.empty()) forms.push_back("-" + f->shorthand);
        for (const auto& w : forms) {
            if (!f->hidden) n.flagWords.push_back(w);
            // Hidden flags are recorded here too, because a script that did not know they take a
            // value would read that value as a subcommand or argument.
            if (value) n.valueWords.push_back(w);
        }
        if (!f->hidden) n.flags.push_back(f);
    }
    t.nodes.push_back(std::move(n));
    // Children that are not offered are still entered, so completion goes on working below one
    // that was typed in full. A name and its aliases are added one after another, before the
    // recursion adds anything else; posixBody depends on this adjacency.
    for (Command* k : sortedChildren(c)) {
        std::string path = k->CommandPath();
        t.children.emplace_back(c.CommandPath() + " " + k->Name(), path);
        for (const auto& a : k->Aliases) t.children.emplace_back(c.CommandPath() + " " + a, path);
        collect(*k, t);
    }
}

Tree gather(Command& root) {
    // buildAll must come before collect: a lazily built command takes its placeholder's place in
    // the tree, and the nodes keep raw pointers to the commands they were made from.
    Parser::addDefaultCommands(root);
    Parser::buildAll(root);
    Tree t;
    for (char ch : root.Name()) t.fn += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    collect(root, t);
    return t;
}

std::string names(const std::vector<Command*>& cmds) {
    std::vector<std::string> out;
    for (Command* c : cmds) out.push_back(c->Name());
    return util::join(out, " ");
}

// bash, zsh and fish read a word of their script as the program's printed commands are read.
using platform::shellQuote;

// Replaces every "@FN@" of a script template by the function-name stem.
std::string fill(std::string tmpl, const std::string& fn) {
    for (size_t p = 0; (p = tmpl.find("@FN@", p)) != std::string::npos; p += fn.size())
        tmpl.replace(p, 4, fn);
    return tmpl;
}

std::string firstLine(const std::string& s) {
    return s.substr(0, s.find('\n'));
}

// The functions bash and zsh share: child lookup, per-command data and the word walk.
std::string posixBody(const Tree& t, const std::string& first, const std::string& words,
                      const std::string& count) {
    std::string s = "__" + t.fn + "_child() {\n    case \"$1 $2\" in\n";
    // Gathers each run of entries with the same target into one case arm, so a command and its
    // aliases share an arm. The answer goes back in REPLY, not on standard output, which spares a
    // subshell for each word.
    for (size_t i = 0; i < t.children.size();) {
        std::string target = t.children[i].second;
        std::string pats;
        for (; i < t.children.size() && t.children[i].second == target; i++)
            pats += (pats.empty() ? "" : "|") + shellQuote(t.children[i].first);
        s += "        " + pats + ") REPLY=" + shellQuote(target) + " ;;\n";
    }
    s += "        *) REPLY='' ;;\n    esac\n}\n\n";
    // The three lists are cleared first, so an arm that sets no subs or vflags leaves nothing
    // behind from the previous call.
    s += "__" + t.fn + "_data() {\n    subs='' flags='' vflags=''\n    case \"$1\" in\n";
    for (const auto& n : t.nodes) {
        s += "        " + shellQuote(n.path) + ")\n";
        if (!n.subs.empty()) s += "            subs=" + shellQuote(names(n.subs)) + "\n";
        s += "            flags=" + shellQuote(util::join(n.flagWords, " ")) + "\n";
        if (!n.valueWords.empty()) s += "            vflags=" + shellQuote(util::join(n.valueWords, " ")) + "\n";
        s += "            ;;\n";
    }
    s += "    esac\n}\n\n";
    s += "_" + t.fn + "() {\n";
    // The variables the helpers fill are declared local here. Both shells scope dynamically, so
    // the helpers write to these and nothing leaks into the user's session.
    s += "    local cur=\"${" + words + "[" + count + "]}\" cmdpath=" + shellQuote(t.nodes[0].path) +
         " w i skip=0 args=0 REPLY subs flags vflags\n";
    s += "    for ((i = " + first + "; i < " + count + "; i++)); do\n";
    s += "        w=\"${" + words + "[i]}\"\n";
    // The order of the patterns matters: -- and --name=value, which carries its value with it,
    // must be caught before the general flag pattern. A lone - does not match -?* and counts as an
    // argument. The spaces around vflags and the word force a whole-word match, so -o is not found
    // inside --output. After the first argument, flags are still examined but no child is looked
    // up.
    s += fill(R"(        if ((skip)); then skip=0; continue; fi
        case "$w" in
            --) args=1; break ;;
            -*=*) ;;
            -?*) __@FN@_data "$cmdpath"; [[ " $vflags " == *" $w "* ]] && skip=1 ;;
            *)
                ((args)) && continue
                __@FN@_child "$cmdpath" "$w"
                if [[ -n $REPLY ]]; then cmdpath=$REPLY; else args=1; fi
                ;;
        esac
    done
)", t.fn);
    return s;
}

// 'text' for PowerShell.
std::string psq(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
}

std::string psList(const std::vector<std::string>& words) {
    std::string out = "@(";
    for (size_t i = 0; i < words.size(); i++) out += (i ? "," : "") + psq(words[i]);
    return out + ")";
}

}  // namespace

std::string Command::BashCompletion() {
    Tree t = gather(*Root());
    std::string s = "# bash completion for " + t.nodes[0].path + "\n\n";
    s += posixBody(t, "1", "COMP_WORDS", "COMP_CWORD");
    // The data is loaded again because the walk loads it only at flags and may have moved to a
    // deeper command since. An empty COMPREPLY, left for a flag's value or an argument, lets -o
    // default fall back to file names.
    s += fill(R"(    COMPREPLY=()
    ((skip)) && return 0
    __@FN@_data "$cmdpath"
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$flags" -- "$cur"))
    elif ((!args)) && [[ -n $subs ]]; then
        COMPREPLY=($(compgen -W "$subs" -- "$cur"))
    fi
}

complete -o default -F _@FN@ )", t.fn);
    return s + shellQuote(t.nodes[0].path) + "\n";
}

std::string Command::ZshCompletion() {
    Tree t = gather(*Root());
    std::string root = t.nodes[0].path;
    std::string s = "#compdef " + root + "\n# zsh completion for " + root + "\n\n";
    // zsh arrays count from 1 and words[1] is the program's name, hence the start at 2 where bash
    // starts at 1.
    s += posixBody(t, "2", "words", "CURRENT");
    s += "    if ((skip)); then _files; return; fi\n";
    s += "    __" + t.fn + "_data \"$cmdpath\"\n";
    // zsh does not split unquoted variables by itself; without the = in ${=flags} the whole list
    // would be one candidate. compadd filters by the typed prefix on its own.
    s += R"(    if [[ $cur == -* ]]; then
        compadd -- ${=flags}
    elif ((!args)) && [[ -n $subs ]]; then
        compadd -- ${=subs}
    else
        _files
    fi
}

)";
    // When the file is autoloaded from $fpath, its body runs as the completion function itself and
    // must call the newly defined one at once. When it is sourced, there is nothing to complete
    // yet, so it only registers the function.
    s += "if [[ \"${funcstack[1]}\" == \"_" + t.fn + "\" ]]; then\n    _" + t.fn +
         " \"$@\"\nelse\n    compdef _" + t.fn + " " + shellQuote(root) + "\nfi\n";
    return s;
}

std::string Command::FishCompletion() {
    Tree t = gather(*Root());
    std::string root = t.nodes[0].path, fn = "__" + t.fn;
    std::string s = "# fish completion for " + root + "\n\n";
    s += "function " + fn + "_child\n    switch \"$argv[1] $argv[2]\"\n";
    for (const auto& [from, to] : t.children)
        s += "        case " + shellQuote(from) + "\n            echo " + shellQuote(to) + "\n";
    s += "    end\nend\n\n";
    s += "function " + fn + "_vflag\n    switch \"$argv[1] $argv[2]\"\n";
    for (const auto& n : t.nodes) {
        if (n.valueWords.empty()) continue;
        s += "        case";
        for (const auto& w : n.valueWords) s += " " + shellQuote(n.path + " " + w);
        s += "\n            return 0\n";
    }
    s += "    end\n    return 1\nend\n\n";
    // The command path under the cursor, followed by " value" when a flag's value is next.
    s += "function " + fn + "_path\n    set -l tokens (commandline -opc)\n    set -l cmdpath " +
         shellQuote(root) + fill(R"(
    set -l skip 0
    set -l args 0
    set -e tokens[1]
    for w in $tokens
        if test $skip = 1
            set skip 0
            continue
        end
        if test "x$w" = "x--"
            set args 1
            break
        else if string match -q -- '-*=*' $w
            continue
        else if string match -q -- '-?*' $w
            if __@FN@_vflag "$cmdpath" "$w"
                set skip 1
            end
        else if test $args = 0
            set -l next (__@FN@_child "$cmdpath" "$w")
            if test -n "$next"
                set cmdpath $next
            else
                set args 1
            end
        end
    end
    if test $skip = 1
        echo "$cmdpath value"
    else if test $args = 1
        echo "$cmdpath args"
    else
        echo $cmdpath
    end
end

function __@FN@_at
    set -l line (commandline -pc)
    if test "$line" != "$__@FN@_line"
        set -g __@FN@_line $line
        set -g __@FN@_where (__@FN@_path)
    end
    test "$__@FN@_where" = "$argv[1]"
end

)", t.fn);
    std::string out = s;
    std::string cmd = "complete -c " + shellQuote(root);
    // Conditions are compared with the state the _path function prints: the bare path, the path
    // with " args" after an argument, or with " value" when a flag waits for its value. No
    // statement asks for the last one, so none of these candidates appear there. The _at function
    // remembers the state for the current line, so the many conditions do not each walk the words.
    for (const auto& n : t.nodes) {
        // Quoted twice: the inner quotes keep a path with spaces as one argument when fish
        // evaluates the condition, the outer ones make the whole condition one word of the
        // complete statement.
        std::string at = shellQuote(fn + "_at " + shellQuote(n.path));
        // Subcommands are tied to the bare path, so they are no longer offered once an argument
        // was given; -f keeps file names out of the list.
        for (Command* k : n.subs)
            out += cmd + " -f -n " + at + " -a " + shellQuote(k->Name()) + " -d " +
                   shellQuote(firstLine(k->Short)) + "\n";
        // Flags are offered also after arguments.
        for (const auto& f : n.flags) {
            for (const char* where : {"", " args"}) {
                out += cmd + " -n " + shellQuote(fn + "_at " + shellQuote(n.path + where)) + " -l " +
                       shellQuote(f->name);
                if (!f->shorthand.empty()) out += " -s " + shellQuote(f->shorthand);
                if (f->noOptDefVal.empty()) out += " -r";
                out += " -d " + shellQuote(firstLine(f->usage)) + "\n";
            }
        }
    }
    return out;
}

std::string Command::PowerShellCompletion() {
    Tree t = gather(*Root());
    std::string root = t.nodes[0].path;
    std::string s = "# powershell completion for " + root + "\n\n";
    s += "Register-ArgumentCompleter -Native -CommandName " + psq(root) +
         " -ScriptBlock {\n    param($wordToComplete, $commandAst, $cursorPosition)\n";
    s += "    $children = @{\n";
    for (const auto& [from, to] : t.children) s += "        " + psq(from) + " = " + psq(to) + "\n";
    // Per command: offered subcommands, offered flags, and the flag forms that read a value.
    s += "    }\n    $data = @{\n";
    for (const auto& n : t.nodes) {
        std::vector<std::string> subs;
        for (Command* k : n.subs) subs.push_back(k->Name());
        s += "        " + psq(n.path) + " = @{ Subs = " + psList(subs) +
             "; Flags = " + psList(n.flagWords) + "; Takes = " + psList(n.valueWords) + " }\n";
    }
    // Only words that end before the cursor are walked; one that ends right at it is still being
    // typed and is left to $wordToComplete. Skip 1 drops the program's name. Nothing is returned
    // for a flag's value, or for an argument that does not start with a dash.
    s += "    }\n    $cmdpath = " + psq(root) + R"(
    $skip = $false
    $positional = $false
    $words = @($commandAst.CommandElements | Where-Object { $_.Extent.EndOffset -lt $cursorPosition } | Select-Object -Skip 1)
    foreach ($e in $words) {
        $w = $e.ToString()
        if ($skip) { $skip = $false; continue }
        if ($w -eq '--') { $positional = $true; break }
        if ($w -like '-*=*') { continue }
        if ($w.Length -gt 1 -and $w.StartsWith('-')) {
            if ($data[$cmdpath].Takes -contains $w) { $skip = $true }
            continue
        }
        if ($positional) { continue }
        $next = $children["$cmdpath $w"]
        if ($next) { $cmdpath = $next } else { $positional = $true }
    }
    if ($skip) { return }
    $d = $data[$cmdpath]
    if ($wordToComplete.StartsWith('-')) { $words = $d.Flags }
    elseif (-not $positional) { $words = $d.Subs }
    else { return }
    $words | Where-Object { $_.StartsWith($wordToComplete) } | ForEach-Object {
        [System.Management.Automation.CompletionResult]::new($_, $_, 'ParameterValue', $_)
    }
}
)";
    return s;
}

std::unique_ptr<Command> newCompletionCmd(const std::string& rootName) {
    auto cmd = std::make_unique<Command>();
    cmd->Use = "completion";
    cmd->Short = "Generate the autocompletion script for the specified shell";
    cmd->Long =
        "Generate the autocompletion script for the specified shell.\n"
        "See each sub-command's help for details on how to use the generated script.";
    struct Shell {
        const char* name;
        const char* howto;
        std::string (Command::*script)();
    };
    const Shell shells[] = {
        {"bash", "To load completions in your current shell session:\n\n\tsource <(%s completion bash)\n",
         &Command::BashCompletion},
        {"zsh",
         "To load completions in your current shell session:\n\n\tsource <(%s completion zsh)\n\n"
         "To load them for every new session, write the script as _%s into a folder of $fpath.\n",
         &Command::ZshCompletion},
        {"fish", "To load completions in your current shell session:\n\n\t%s completion fish | source\n",
         &Command::FishCompletion},
        {"powershell",
         "To load completions in your current shell session:\n\n"
         "\t%s completion powershell | Out-String | Invoke-Expression\n",
         &Command::PowerShellCompletion},
    };
    for (const auto& sh : shells) {
        auto sub = std::make_unique<Command>();
        sub->Use = sh.name;
        sub->Short = std::string("Generate the autocompletion script for ") + sh.name;
        std::string howto = sh.howto;
        for (size_t p = 0; (p = howto.find("%s", p)) != std::string::npos; p += rootName.size())
            howto.replace(p, 2, rootName);
        sub->Args = NoArgs();
        auto script = sh.script;
        std::string shellName = sh.name;
        // script is captured by value, as the table is gone when the command runs. The text is
        // generated only then, from the root that self belongs to.
        sub->Run = [script](Command& self, const std::vector<std::string>&) {
            self.OutOrStdout() << (self.Root()->*script)();
        };
        sub->Long = "Generate the autocompletion script for the " + shellName + " shell.\n\n" + howto;
        cmd->AddCommand(std::move(sub));
    }
    return cmd;
}

}  // namespace zelk::cli
