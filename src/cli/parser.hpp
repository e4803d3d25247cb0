// Internals shared by the parser's files: flag lookup along the tree, the automatic help flag
// and commands, and the pieces of the help text that completion also needs.
#pragma once

#include <stop_token>
#include <string>
#include <vector>

#include "cli/command.hpp"

namespace zelk::cli {

class Parser {
public:
    static void execute(Command& root, const std::vector<std::string>& args,
                        std::stop_token ctx);
    // Adds -h/--help to a command once (without -h when that shorthand is taken).
    static void ensureHelpFlag(Command& c);
    // Adds the `help` and `completion` commands to a root with subcommands, once.
    static void addDefaultCommands(Command& root);
    // Builds every lazy command below c (completion scripts list the whole tree).
    static void buildAll(Command& c);
    // Persistent flags of the ancestors, nearest first, one per name.
    static std::vector<FlagPtr> parentFlags(const Command& c);
    static FlagPtr lookupShorthand(const Command& c, char shorthand);
    // Local, then inherited flags; a shadowed inherited flag is left out.
    static std::vector<FlagPtr> allFlags(const Command& c);
};

// Flags in name order as the two-column help block; hidden flags are left out.
std::string flagUsages(std::vector<FlagPtr> flags);
// Listed in help and completion: not hidden, and runnable or holding such a command (a
// placeholder is taken at its word).
bool isAvailable(const Command& c);
std::vector<Command*> sortedChildren(const Command& c);
std::unique_ptr<Command> newHelpCmd(const std::string& rootName);
std::unique_ptr<Command> newCompletionCmd(const std::string& rootName);

// CSV field reading and writing of list flags.
std::vector<std::string> readCSV(const std::string& text);
std::string writeCSV(const std::vector<std::string>& fields);

}  // namespace zelk::cli
