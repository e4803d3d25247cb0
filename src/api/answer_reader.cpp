#include "api/answer_reader.hpp"

#include <vector>

#include "api/list_room.hpp"
#include "util/json.hpp"

namespace zelk::api {

namespace {

// Builds JSON values from the reader's events, as the library's own builder does, except
// that the elements of the answer's list can be handed out one by one instead of kept.
class Builder final : public nlohmann::json_sax<Json> {
public:
    Builder(Json& root, const ListSink* sink) : root_(root), sink_(sink) {}

    bool null() override { return scalar(nullptr); }
    bool boolean(bool v) override { return scalar(v); }
    bool number_integer(number_integer_t v) override { return scalar(v); }
    bool number_unsigned(number_unsigned_t v) override { return scalar(v); }
    bool number_float(number_float_t v, const string_t&) override { return scalar(v); }
    bool string(string_t& v) override { return scalar(std::move(v)); }
    bool binary(binary_t& v) override { return scalar(Json::binary(std::move(v))); }

    bool start_object(std::size_t) override {
        stack_.push_back(place(Json::value_t::object));
        return true;
    }
    bool key(string_t& k) override {
        if (stack_.size() == 1 && sink_ && k == "data") atDataKey_ = true;
        slot_ = &(*stack_.back())[k];
        return true;
    }
    bool end_object() override { return close(); }

    bool start_array(std::size_t) override {
        // The list: a bare array, or the array under `data` at the top of an object.
        bool isList = sink_ && (stack_.empty() || (atDataKey_ && stack_.size() == 1));
        Json* a = place(Json::value_t::array);
        stack_.push_back(a);
        if (isList) {
            list_ = a;
            if (sink_->begin) sink_->begin();
        }
        return true;
    }
    bool end_array() override {
        if (stack_.back() == list_) list_ = nullptr;
        return close();
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
        if (const auto* e = dynamic_cast<const nlohmann::json::parse_error*>(&ex)) throw *e;
        if (const auto* e = dynamic_cast<const nlohmann::json::out_of_range*>(&ex)) throw *e;
        throw ex;
    }

private:
    Json& root_;
    const ListSink* sink_;
    std::vector<Json*> stack_;  // open objects and arrays, innermost last
    Json* slot_ = nullptr;      // the member whose key was just read
    Json* list_ = nullptr;      // the list being handed out, while it is open
    Json item_;                 // the element of the list being built
    bool atDataKey_ = false;

    // Where the next value goes: the root, the list's element, an array's end or the member
    // of the last key.
    template <class V>
    Json* place(V&& v) {
        if (stack_.empty()) {
            root_ = Json(std::forward<V>(v));
            return &root_;
        }
        Json* top = stack_.back();
        if (top == list_) {
            item_ = Json(std::forward<V>(v));
            return &item_;
        }
        if (top->is_array()) {
            top->emplace_back(std::forward<V>(v));
            return &top->back();
        }
        atDataKey_ = false;
        *slot_ = Json(std::forward<V>(v));
        return slot_;
    }

    template <class V>
    bool scalar(V&& v) {
        if (place(std::forward<V>(v)) == &item_) emit();
        return true;
    }

    bool close() {
        Json* done = stack_.back();
        stack_.pop_back();
        if (done == &item_) emit();
        return true;
    }

    void emit() {
        sink_->item(std::move(item_));
        item_ = Json();
    }
};

}  // namespace

Json parseAnswer(const std::string& text) {
    Json root;
    Builder b(root, nullptr);
    Json::sax_parse(text, &b);
    return root;
}

Json parseAnswerList(const std::string& text, const ListSink& sink) {
    Json root;
    Builder b(root, &sink);
    Json::sax_parse(text, &b);
    return root;
}

size_t countListElements(const std::string& text) {
    size_t depth = 0, listDepth = 0, commas = 0;
    bool any = false;
    for (size_t i = 0; i < text.size(); i++) {
        char c = text[i];
        if (listDepth && depth == listDepth && c != ']' && c != ',' && c != ' ' && c != '\n' &&
            c != '\t' && c != '\r')
            any = true;
        switch (c) {
            case '"': {
                if (depth == 1 && !listDepth && text.compare(i, 6, "\"data\"") == 0) {
                    size_t j = text.find_first_not_of(" \t\r\n", i + 6);
                    if (j != std::string::npos && text[j] == ':') {
                        j = text.find_first_not_of(" \t\r\n", j + 1);
                        if (j != std::string::npos && text[j] == '[') {
                            listDepth = 2;
                            i = j;
                            depth = 2;
                            continue;
                        }
                    }
                }
                // Skip the string, escapes included.
                for (i++; i < text.size() && text[i] != '"'; i++)
                    if (text[i] == '\\') i++;
                break;
            }
            case '[':
                if (depth == 0) listDepth = 1;
                [[fallthrough]];
            case '{':
                depth++;
                break;
            case ']':
            case '}':
                if (listDepth && depth == listDepth) return any ? commas + 1 : 0;
                if (depth) depth--;
                break;
            case ',':
                if (listDepth && depth == listDepth) commas++;
                break;
            default:
                break;
        }
    }
    return 0;
}

}  // namespace zelk::api
