// A command printed for the user to paste: the one kind of value every note, hint, error and
// --print line that shows a command is made of. Its words each say whether the program chose
// them or they came from outside, and it is rendered for the shells of the system it runs on.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "platform/pasted_command.hpp"

namespace zelk::cmd {

// One word of a printed command. A text literal is the program's own word; any other text says
// where it came from through own, outside or outsideValue.
struct CommandWord {
    CommandWord(const char* literal) : word{literal, platform::PasteWord::From::Program} {}
    platform::PasteWord word;
};

// A word the program chose at run time (a flag or a fixed name it picks).
CommandWord own(std::string text);
// A word from outside (a server's answer, a file, the user's input) where the pasted program
// reads options: one that begins with "-" prints no command.
CommandWord outside(std::string text);
// A word from outside in a place where the pasted program reads no option, checked for that
// place before (the arguments of a child program zelk runs itself).
CommandWord outsideValue(std::string text);
// The program's stand-in for what the user fills in, written as it stands ("'…'").
CommandWord placeholder(std::string text);

class PastedCommand {
public:
    PastedCommand(std::initializer_list<CommandWord> words);
    // For a command built step by step.
    PastedCommand& operator+=(const CommandWord& word);
    // The words as this system's shells read them; nothing when a word cannot be carried there.
    std::optional<std::string> text() const;
    // Why not, and the word: the sentence that names it instead.
    platform::PasteText rendered() const;

private:
    std::vector<platform::PasteWord> words_;
};

// The command as the sentence around it shows it; when it cannot be printed, a phrase that names
// the word as text in its place: the command with "--all" (not printed: it begins with "-").
std::string shellJoin(const PastedCommand& command);
// The same between backquotes, as a sentence sets a command apart; the phrase without them.
std::string shellJoinQuoted(const PastedCommand& command);
// What shellJoin says in place of a command that cannot be printed.
std::string notPrinted(const platform::PasteText& refused);

}  // namespace zelk::cmd
