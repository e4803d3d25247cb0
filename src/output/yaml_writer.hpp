// The one YAML writer: `-o yaml`, the contexts file, the project file written back and the
// scaffold's zelk.yaml. Block style, a chosen indentation, and one rule for texts: a text is
// written plain only when every YAML reader (1.1 and 1.2) reads it back as that very text;
// otherwise it is quoted (single quotes where they suffice, double quotes with escapes where
// not) or, when it holds line ends, written as a literal block.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace zelk::output {

enum class TextStyle {
    Auto,          // the text rule above
    DoubleQuoted,  // always in double quotes ("3.10" stays a text for every reader, by sight too)
};

// How Tree writes a generic value.
struct YAMLTreeOptions {
    // Mapping keys in natural order (naturalLess); otherwise in the order the value holds them.
    bool naturalKeyOrder = true;
    // The `-o yaml` form: every number passes through a double and prints in its shortest form
    // (5, 0.25, 1e+06); NaN and infinities are refused as JSON refuses them; texts that are not
    // UTF-8 are repaired as the JSON form repairs them. Otherwise integers print exactly, floats
    // keep a float form (2.0, 1e+06, .inf, .nan) and a text that is not UTF-8 is an error.
    bool jsonForm = true;
};

// Writes one YAML document node by node. Collections are opened and closed explicitly; a
// mapping takes Key and a value in turn. An empty collection prints as {} or [].
// Errors: zelk::Error for values that cannot be written (a text that is not UTF-8); misuse of
// the call order is a std::logic_error.
class YAMLEmitter {
public:
    // `indent`: blanks per level. With a stream, the text is handed over in chunks as it grows.
    explicit YAMLEmitter(int indent = 4, std::ostream* w = nullptr);
    ~YAMLEmitter();
    YAMLEmitter(const YAMLEmitter&) = delete;
    YAMLEmitter& operator=(const YAMLEmitter&) = delete;

    void BeginMap();
    void EndMap();
    void BeginSeq();
    // A sequence of scalars on one line: [80, 443].
    void BeginFlowSeq();
    void EndSeq();
    void Key(std::string_view key);

    void Text(std::string_view s, TextStyle style = TextStyle::Auto);
    // A scalar that is not a text, written as given: a number, a time, true, null.
    void Plain(std::string_view s);
    void Bool(bool b);
    void Int(int64_t i);
    // A whole generic value.
    void Tree(const nlohmann::ordered_json& v, const YAMLTreeOptions& o = {});

    // A comment on lines of its own at the current level ("# " and the text).
    void Comment(std::string_view text);
    // A comment at the end of the line being written, or, given before a collection or a block
    // text, at the end of its first line ("key:  # text").
    void LineComment(std::string_view text);
    void BlankLine();

    // Ends the document (the text ends with a line end) and returns what was not handed to the
    // stream.
    std::string Finish();

private:
    struct State;
    std::unique_ptr<State> s_;
};

// The `-o yaml` form of a value: four blanks per level, keys in natural order, numbers through
// a double. The text ends with a line end. Throws zelk::Error for values JSON cannot hold.
std::string EncodeYAML(const nlohmann::ordered_json& v);

// Writes EncodeYAML's text. Nothing is written when encoding fails.
void WriteYAML(std::ostream& w, const nlohmann::ordered_json& v);

// Natural key order: letters by code point, digit runs by numeric value, a non-letter before a
// letter except right after a digit, a prefix before the longer key.
bool naturalLess(std::string_view a, std::string_view b);

}  // namespace zelk::output
