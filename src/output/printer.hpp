// The one way commands print results: the value itself as JSON or YAML under `-o json` and
// `-o yaml`, or a table view drawn by the command's fill function.
#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/core.h>

#include "output/cells.hpp"
#include "util/json_fwd.hpp"
#include "util/record_text.hpp"

namespace zelk::output {

// Collects the parts of a table view, then renders them once: key/value pairs, column titles
// with rows, and free note lines.
class TableWriter {
public:
    // Replaces the column titles.
    void Header(std::vector<std::string> titles) { headers_ = std::move(titles); }
    template <class... S>
    void Header(const S&... titles) {
        Header(std::vector<std::string>{std::string(titles)...});
    }

    // Appends one row.
    void Row(const std::vector<std::string>& cells);
    template <class... S>
    void Row(const S&... cells) {
        startRow();
        (cell(std::string_view(cells)), ...);
    }

    // The row is made first and filled after: GCC 12 takes moving a short text into a new
    // pair for a write past its end (a false -Warray-bounds) in some batches.
    void KV(std::string key, std::string value) {
        auto& row = kv_.emplace_back();
        row.first = std::move(key);
        row.second = std::move(value);
    }

    // Appends a note line, as given or formatted.
    void Note(std::string text) { notes_.push_back(std::move(text)); }
    template <class... A>
    void Note(fmt::format_string<A...> f, A&&... a) {
        notes_.push_back(fmt::format(f, std::forward<A>(a)...));
    }

    // Appends a note that is a text of its own, such as a body the user asked to see: its line
    // feeds and tabs stay, other control characters still show as escapes.
    void Text(std::string text) {
        textNotes_.push_back(notes_.size());
        notes_.push_back(std::move(text));
    }

    // Writes pairs (values aligned), then titles and rows (aligned on their own), then notes.
    // Throws zelk::Error on a write failure.
    void Render(std::ostream& w) const;

private:
    void startRow();
    void cell(std::string_view text);

    std::vector<std::string> headers_;
    // The rows as they are written, in one text: each its cells shown and joined by tabs, a line
    // feed between two rows (none after the last); a long listing holds no text per cell or row.
    std::string rows_;
    size_t rowCount_ = 0;
    bool rowStarted_ = false;  // the last row has a cell (the next one is preceded by a tab)
    std::vector<std::pair<std::string, std::string>> kv_;
    std::vector<std::string> notes_;
    std::vector<size_t> textNotes_;  // indices into notes_ of Text notes
};

using FillFunc = std::function<void(TableWriter&)>;

class ListOutput;
class MemberListOutput;

class Printer {
public:
    std::ostream* Out = nullptr;
    std::string Format = "table";  // "table", "json" or "yaml"

    Printer() = default;
    Printer(std::ostream* out, std::string format) : Out(out), Format(std::move(format)) {}

    // True under the machine formats; commands whose table view is not a view of one value
    // test it and then Print the value with no fill function.
    bool Machine() const { return Format == "json" || Format == "yaml"; }

    // Prints the value (anything convertible to Json: records, lists, maps, std::optional for
    // an absent list or map, which prints null) in the machine formats; otherwise fills a
    // TableWriter with `fill` and renders it. `fill` is not called in the machine formats, and
    // the value is converted only in them. The caller includes util/json.hpp for the
    // conversion; this header needs only the JSON declarations.
    template <class T>
    void Print(const T& value, const FillFunc& fill = nullptr) const {
        if constexpr (isList<T>::value) {
            // A list goes out element by element: a long listing is never one JSON value.
            if (Machine()) return printList(value.size(), [&value](size_t i, Json& j) { j = value[i]; });
        }
        printWith([&value](Json& j) { j = value; }, fill);
    }
    void Print(const Json& value, const FillFunc& fill = nullptr) const;

    void printJson(const Json& value, const FillFunc& fill) const;
    // The machine form of a list of n elements, each made by item(i, j) into j when it is
    // written.
    void printList(size_t n, const std::function<void(size_t, Json&)>& item) const;

    // The machine form of a value that holds one long list under `key` (`value` keeps the
    // member's place): the list's n elements are made by item(i, j) one at a time as they are
    // written. Only for the machine formats.
    void printWithList(const Json& value, const std::string& key, size_t n,
                       const std::function<void(size_t, Json&)>& item) const;
    // The same for a list of records that have a direct JSON writer (util/record_text.hpp): under
    // -o json each element is written straight to text, never made into a JSON value.
    template <class E>
    void printWithList(const Json& value, const std::string& key, const std::vector<E>& items) const {
        printWithList(value, key, items.size(), [&items](size_t i, Json& j) { j = items[i]; },
                      [&items](size_t i, util::JSONTextWriter& w) { write_json_text(w, items[i]); });
    }
    void printWithList(const Json& value, const std::string& key, size_t n,
                       const std::function<void(size_t, Json&)>& item,
                       const std::function<void(size_t, util::JSONTextWriter&)>& text) const;

    // The machine form of a list whose elements come one at a time (see ListOutput). Only for
    // the machine formats.
    ListOutput StartList() const;
    // The same for a list that is the member `key` of a value known only at its end (see
    // MemberListOutput).
    MemberListOutput StartList(const std::string& key) const;

    // Renders a table view the caller filled itself (for a list read element by element).
    void PrintTable(const TableWriter& t) const;

private:
    // Builds the value into `j` only when a machine format prints it.
    void printWith(const std::function<void(Json& j)>& build, const FillFunc& fill) const;
    template <class T>
    struct isList : std::false_type {};
    template <class E, class A>
    struct isList<std::vector<E, A>> : std::bool_constant<!std::is_same_v<E, bool>> {};
};

// The elements of a list that come one at a time, such as the records of a long answer as it
// is read: each element is converted and encoded when it is added, so the list is never held as
// records nor as one value. A record with a direct JSON writer (util/record_text.hpp) goes to
// JSON text without being converted. Nothing is written when an element cannot be encoded: Add
// keeps the first such error and Finish throws it. ListOutput and MemberListOutput write them.
class ListElements {
public:
    ListElements(ListElements&&) noexcept;
    ~ListElements();

    // The caller includes util/json.hpp for the conversion.
    template <class T>
    void Add(const T& value) {
        if (failed_) return;
        if constexpr (requires(util::JSONTextWriter& w) { write_json_text(w, value); }) {
            if (text()) return addText([&value](util::JSONTextWriter& w) { write_json_text(w, value); });
        }
        add(Json(value));
    }
    // Drops the elements added so far.
    void Clear();

protected:
    struct State;
    ListElements(const Printer& p, const std::string* key);
    // Throws the first error of an element, if any.
    void rethrowFailure() const;
    std::unique_ptr<State> s_;

private:
    bool text() const;  // the elements go to JSON text
    void add(const Json& value);
    void addText(const std::function<void(util::JSONTextWriter&)>& write);
    bool failed_ = false;
};

// A list printed as the whole value: Finish writes it.
class ListOutput : public ListElements {
public:
    void Finish();

private:
    friend class Printer;
    explicit ListOutput(const Printer& p) : ListElements(p, nullptr) {}
};

// A list that is the member `key` of a value known only at its end: Finish writes `value` with
// the list as that member (`value` holds the member, which keeps its place).
class MemberListOutput : public ListElements {
public:
    void Finish(const Json& value);

private:
    friend class Printer;
    MemberListOutput(const Printer& p, const std::string& key) : ListElements(p, &key) {}
};

}  // namespace zelk::output
