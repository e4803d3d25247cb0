/*
 * Builds a command as a list of words tagged with their origin and turns it into text for the user
 * to paste. The platform layer renders the list and may refuse it because of one word. The join
 * functions then put a phrase naming that word where the command would stand, while text() gives
 * nothing.
 */
#include "cmd/helpers/pasted_command.hpp"

#include "platform/quote.hpp"

namespace zelk::cmd {

namespace {
// CommandWord has no default constructor, so it starts as an empty program word; the assignment
// then replaces both the text and the origin.
CommandWord word(std::string text, platform::PasteWord::From from) {
    CommandWord w("");
    w.word = {std::move(text), from};
    return w;
}
}  // namespace

CommandWord own(std::string text) { return word(std::move(text), platform::PasteWord::From::Program); }
CommandWord outside(std::string text) { return word(std::move(text), platform::PasteWord::From::Outside); }
CommandWord outsideValue(std::string text) { return word(std::move(text), platform::PasteWord::From::Value); }
CommandWord placeholder(std::string text) { return word(std::move(text), platform::PasteWord::From::Shown); }

PastedCommand::PastedCommand(std::initializer_list<CommandWord> words) {
    for (const auto& w : words) words_.push_back(w.word);
}

PastedCommand& PastedCommand::operator+=(const CommandWord& word) {
    words_.push_back(word.word);
    return *this;
}

// Rendered afresh on each call, so words appended later with += are included.
platform::PasteText PastedCommand::rendered() const { return platform::pasteForThisSystem(words_); }

std::optional<std::string> PastedCommand::text() const {
    auto r = rendered();
    if (r.refusal != platform::PasteRefusal::None) return std::nullopt;
    return std::move(r.text);
}

// Expects a refused rendering. With PasteRefusal::None the reason would stay empty and the phrase
// would end in "(not printed: )".
std::string notPrinted(const platform::PasteText& refused) {
    const char* why = "";
    switch (refused.refusal) {
        case platform::PasteRefusal::ReadAsOption: why = "it begins with \"-\""; break;
        case platform::PasteRefusal::ControlCharacter: why = "it holds a control character"; break;
        case platform::PasteRefusal::ReadByShell: why = "cmd.exe or PowerShell would read part of it"; break;
        case platform::PasteRefusal::TooLong: why = "it is longer than a command line cmd.exe reads"; break;
        case platform::PasteRefusal::None: break;
    }
    return "the command with " + platform::quote(refused.word) + " (not printed: " + why + ")";
}

std::string shellJoin(const PastedCommand& command) {
    auto r = command.rendered();
    if (r.refusal != platform::PasteRefusal::None) return notPrinted(r);
    return std::move(r.text);
}

// Only a real command gets the backquotes; the refusal phrase goes without them, so nobody takes
// it for something to paste.
std::string shellJoinQuoted(const PastedCommand& command) {
    auto r = command.rendered();
    if (r.refusal != platform::PasteRefusal::None) return notPrinted(r);
    return "`" + r.text + "`";
}

}  // namespace zelk::cmd
