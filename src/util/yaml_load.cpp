#include "util/yaml_load.hpp"

#include <fmt/format.h>
#include <yaml-cpp/yaml.h>

#include "platform/utf8.hpp"
#include "util/user_text.hpp"

namespace zelk::util {

namespace {

// The place of `at` in `text`: line and column from 0, the column counted in characters.
YAML::Mark placeOf(const std::string& text, size_t at) {
    YAML::Mark m;
    m.pos = static_cast<int>(at);
    for (size_t i = 0; i < at;) {
        if (text[i] == '\n') {
            m.line++;
            m.column = 0;
        } else {
            m.column++;
        }
        const size_t len = platform::sequenceLength(text, i);
        i += len == 0 ? 1 : len;
    }
    return m;
}

void checkSource(const std::string& text) {
    const size_t at = firstNonText(text);
    if (at == std::string::npos) return;
    const unsigned char b = static_cast<unsigned char>(text[at]);
    std::string why = b == 0 ? std::string("a NUL byte") : fmt::format("invalid UTF-8 (byte 0x{:02x})", b);
    throw YAML::ParserException(placeOf(text, at), why + "; the file must be UTF-8 text" + utf16FileNote(text, at));
}

// The reader writes the escapes \N and \_ as the bytes 0x85 and 0xa0 alone. The text it reads is
// UTF-8 and every other piece of a scalar comes whole from it or from an escape written as UTF-8,
// so a byte that begins no sequence in a scalar is one of those two.
class Mender {
public:
    explicit Mender(size_t textSize) : budget_(textSize + 10000) {}

    void walk(YAML::Node n, int depth) {
        // Aliases share nodes, and can even loop: the walk is held to the strict decoder's limits.
        if (budget_-- == 0) throw YAML::ParserException(n.Mark(), "the document expands too many aliases");
        if (depth > 500) throw YAML::ParserException(n.Mark(), "nested deeper than 500 levels");
        if (n.IsScalar()) {
            mend(n);
        } else if (n.IsSequence()) {
            for (YAML::Node item : n) walk(item, depth + 1);
        } else if (n.IsMap()) {
            for (auto kv : n) {
                walk(kv.first, depth + 1);
                walk(kv.second, depth + 1);
            }
        }
    }

private:
    static void mend(YAML::Node& n) {
        std::string_view rest = n.Scalar();
        size_t at = platform::firstInvalidUTF8(rest);
        if (at == std::string_view::npos) return;
        std::string out;
        for (; at != std::string_view::npos; at = platform::firstInvalidUTF8(rest)) {
            const unsigned char b = static_cast<unsigned char>(rest[at]);
            if (b != 0x85 && b != 0xa0)
                throw YAML::ParserException(n.Mark(), fmt::format("a text is not UTF-8 (byte 0x{:02x})", b));
            out.append(rest.substr(0, at));
            platform::appendRune(out, b);
            rest.remove_prefix(at + 1);
        }
        out.append(rest);
        n = out;  // the same node: its tag and place stay
    }

    size_t budget_;
};

}  // namespace

YAML::Node loadYAML(const std::string& text) {
    checkSource(text);
    YAML::Node root = YAML::Load(text);
    // Only a double-quoted scalar has escapes; a text without either needs no walk.
    if (text.find("\\N") != std::string::npos || text.find("\\_") != std::string::npos) Mender(text.size()).walk(root, 0);
    return root;
}

std::string yamlErrorText(const YAML::Exception& e) {
    return e.mark.is_null() ? "yaml: " + e.msg
                            : fmt::format("yaml: line {}, column {}: {}", e.mark.line + 1, e.mark.column + 1, e.msg);
}

}  // namespace zelk::util
