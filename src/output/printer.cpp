/*
 * Prints a command's result as JSON, YAML or an aligned table, chosen by the printer's format
 * string. For a table, the fill function collects rows, pairs and notes in a TableWriter, which
 * escapes them and hands the lines to the aligner in one go. In the machine formats a value or a
 * counted list goes to the JSON or YAML writers. Lists of unknown length gather encoded elements
 * in a shared state object: a failure is stored there, and Finish either throws it or writes the
 * text.
 */
#include "output/printer.hpp"

#include <algorithm>
#include <exception>
#include <optional>
#include <ostream>
#include <string_view>

#include "output/aligner.hpp"
#include "output/json_writer.hpp"
#include "output/yaml_writer.hpp"
#include "util/json.hpp"
#include "util/json_text.hpp"
#include "util/fileio.hpp"
#include "util/visible.hpp"

namespace zelk::output {

namespace {

// Cells, keys and notes hold text from servers and files: their control characters show as
// escapes, so a tab or line feed in a name cannot forge columns or rows, nor an ESC sequence
// drive the terminal. The tabs and line ends written here are the only ones.
std::string shown(const std::string& text) { return util::visible(text); }

// A text note keeps its own line feeds and tabs; everything else is shown as in cells.
std::string shownText(const std::string& text) {
    // Runs between line feeds and tabs are escaped as a whole and the separators copied as they
    // are: "a\tb" is shown("a"), a tab, shown("b"). The last run has no separator after it, so the
    // return adds it.
    std::string out, piece;
    for (char c : text) {
        if (c == '\n' || c == '\t') {
            out += shown(piece);
            out += c;
            piece.clear();
        } else {
            piece += c;
        }
    }
    return out + shown(piece);
}

std::string joinTabs(const std::vector<std::string>& cells) {
    std::string s;
    for (size_t i = 0; i < cells.size(); i++) {
        if (i) s += '\t';
        s += shown(cells[i]);
    }
    return s;
}

}  // namespace

void TableWriter::startRow() {
    // The line feed goes before a row, not after it, so three rows hold two of them and Render can
    // cut the text by rowCount_. A row without cells still counts and gives an empty line.
    if (rowCount_) rows_ += '\n';
    rowCount_++;
    rowStarted_ = false;
}

void TableWriter::cell(std::string_view text) {
    if (rowStarted_) rows_ += '\t';
    rowStarted_ = true;
    util::appendVisible(rows_, text);
}

void TableWriter::Row(const std::vector<std::string>& cells) {
    startRow();
    for (const auto& c : cells) cell(c);
}

void TableWriter::Render(std::ostream& w) const {
    std::vector<std::string> pairs;
    pairs.reserve(kv_.size());
    for (const auto& [k, v] : kv_) pairs.push_back(shown(k) + ":\t" + shown(v));
    std::string header = joinTabs(headers_);
    // The views point into pairs, header and rows_, so none of these may change or go away before
    // Aligner::Write returns.
    std::vector<std::string_view> lines(pairs.begin(), pairs.end());
    // Titles print without rows when there are no pairs; with pairs and no rows they are left out.
    if (rowCount_ || (!headers_.empty() && kv_.empty())) {
        // The empty line ends the pairs' block, so the table's columns align on their own.
        if (!kv_.empty()) lines.emplace_back();
        if (!headers_.empty()) lines.emplace_back(header);
        lines.reserve(lines.size() + rowCount_);
        std::string_view rows = rows_;
        for (size_t i = 0; i < rowCount_; i++) {
            // The last row has no line feed, so find gives npos and the size stands in. For
            // "a\nbc" the cuts are "a" (end 1, drop 2) and "bc" (end 2, drop 2, as end + 1 is past
            // the text).
            size_t end = std::min(rows.find('\n'), rows.size());
            lines.push_back(rows.substr(0, end));
            rows.remove_prefix(std::min(end + 1, rows.size()));
        }
    }
    Aligner::Write(w, lines);
    if (notes_.empty()) return;
    std::string text;
    for (size_t i = 0; i < notes_.size(); i++) {
        bool own = std::find(textNotes_.begin(), textNotes_.end(), i) != textNotes_.end();
        text += (own ? shownText(notes_[i]) : shown(notes_[i])) + "\n";
    }
    util::writeAll(w, text);
}

void Printer::Print(const Json& value, const FillFunc& fill) const { printJson(value, fill); }

void Printer::printWith(const std::function<void(Json& j)>& build, const FillFunc& fill) const {
    Json value;
    if (Machine()) build(value);
    printJson(value, fill);
}

void Printer::printJson(const Json& value, const FillFunc& fill) const {
    if (Format == "json") return WriteJSON(*Out, value);
    if (Format == "yaml") return WriteYAML(*Out, value);
    TableWriter t;
    if (fill) fill(t);
    t.Render(*Out);
}

// Formats other than json end up as YAML here, so Print tests Machine() before the call. JSON
// takes one element at a time; YAML needs the whole array, because WriteYAML checks the full value
// before it writes.
void Printer::printList(size_t n, const std::function<void(size_t, Json&)>& item) const {
    if (Format == "json")
        return WriteJSONList(*Out, n, [&item](size_t i) {
            Json j;
            item(i, j);
            return j;
        });
    Json all = Json::array();
    auto& elements = all.get_ref<Json::array_t&>();
    elements.resize(n);
    for (size_t i = 0; i < n; i++) item(i, elements[i]);
    WriteYAML(*Out, all);
}

void Printer::printWithList(const Json& value, const std::string& key, size_t n,
                            const std::function<void(size_t, Json&)>& item) const {
    if (Format == "json")
        return WriteJSONWithList(*Out, value, key, n, [&item](size_t i) {
            Json j;
            item(i, j);
            return j;
        });
    Json all = value;
    auto& elements = all[key];
    elements = Json::array();
    elements.get_ref<Json::array_t&>().resize(n);
    for (size_t i = 0; i < n; i++) item(i, elements[i]);
    WriteYAML(*Out, all);
}

void Printer::printWithList(const Json& value, const std::string& key, size_t n,
                            const std::function<void(size_t, Json&)>& item,
                            const std::function<void(size_t, util::JSONTextWriter&)>& text) const {
    if (Format == "json") return WriteJSONWithList(*Out, value, key, n, text);
    printWithList(value, key, n, item);
}

void Printer::PrintTable(const TableWriter& t) const { t.Render(*Out); }

ListOutput Printer::StartList() const { return ListOutput(*this); }

MemberListOutput Printer::StartList(const std::string& key) const { return MemberListOutput(*this, key); }

// The JSON form keeps the encoded elements; the YAML form, read by people, the emitter's text, or
// for a list that is a member, the elements as values until the whole value is known.
struct ListElements::State {
    std::ostream* out;
    bool json;
    std::optional<std::string> key;  // the member the list is, if any
    util::JSONListText jsonText;
    std::unique_ptr<YAMLEmitter> yaml;
    Json yamlItems;
    std::exception_ptr failure;

    State(bool json, const std::string* key)
        : json(json), key(key ? std::optional<std::string>(*key) : std::nullopt), jsonText({.indent = true, .repair = true}, key ? 1 : 0) {}

    // Also resets: the old emitter or array is dropped, which Clear relies on. BeginSeq stays open
    // until ListOutput::Finish closes it. The emitter gets no stream, so its text stays in memory
    // and a failed element leaves the output untouched.
    void startYAML() {
        if (key) {
            yamlItems = Json::array();
            return;
        }
        yaml = std::make_unique<YAMLEmitter>(4);
        yaml->BeginSeq();
    }
};

ListElements::ListElements(const Printer& p, const std::string* key)
    : s_(std::make_unique<State>(p.Format == "json", key)) {
    s_->out = p.Out;
    if (!s_->json) s_->startYAML();
}

// Defined where State is complete, as unique_ptr must be able to delete it.
ListElements::ListElements(ListElements&&) noexcept = default;
ListElements::~ListElements() = default;

bool ListElements::text() const { return s_->json; }

// Keeps the error instead of throwing it. Once failed_ is set, Add returns early, so the first
// error is the one that Finish throws.
void ListElements::add(const Json& value) {
    try {
        if (s_->json) s_->jsonText.add(value);
        else if (s_->key) s_->yamlItems.push_back(value);
        else s_->yaml->Tree(value);
    } catch (...) {
        s_->failure = std::current_exception();
        failed_ = true;
    }
}

void ListElements::addText(const std::function<void(util::JSONTextWriter&)>& write) {
    try {
        s_->jsonText.add(write);
    } catch (...) {
        s_->failure = std::current_exception();
        failed_ = true;
    }
}

void ListElements::Clear() {
    s_->failure = nullptr;
    failed_ = false;
    if (s_->json) s_->jsonText.clear();
    else s_->startYAML();
}

void ListElements::rethrowFailure() const {
    if (s_->failure) std::rethrow_exception(s_->failure);
}

void ListOutput::Finish() {
    // Comes before the first write, so a list with a bad element prints nothing.
    rethrowFailure();
    if (s_->json) {
        s_->jsonText.write(*s_->out);
        util::writeAll(*s_->out, "\n");
    } else {
        // EndSeq has to come first: the emitter's Finish throws while a collection is open. A list
        // without elements becomes [].
        s_->yaml->EndSeq();
        util::writeAll(*s_->out, s_->yaml->Finish());
    }
}

void MemberListOutput::Finish(const Json& value) {
    rethrowFailure();
    if (s_->json) {
        util::writeJSONWithList(*s_->out, value, *s_->key, s_->jsonText, {.indent = true, .repair = true});
        util::writeAll(*s_->out, "\n");
        return;
    }
    Json all = value;
    all[*s_->key] = std::move(s_->yamlItems);
    WriteYAML(*s_->out, all);
}

}  // namespace zelk::output
