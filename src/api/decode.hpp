// Decoding answers into records: single objects bare or wrapped in `data`, lists bare or with
// paging, whole objects, and a request sent for one whole object. For .cpp files only: it brings in the JSON library, so headers declare
// records with util/json_fwd.hpp and leave decoding to their .cpp.
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "api/client.hpp"
#include "api/json_parse.hpp"
#include "api/list_room.hpp"
#include "api/types.hpp"
#include "util/json.hpp"

namespace zelk::api {

// Reads a single-object answer into target: an object whose `data` member is an object (and
// that has no `id` of its own) is unwrapped, anything else is decoded whole. Errors of the
// JSON reader pass through.
template <class T>
void decodeData(const std::string& body, T& target) {
    Json doc = parseJSON<Json>(body);
    if (doc.is_object()) {
        auto d = doc.find("data");
        if (d != doc.end() && d->is_object() && !doc.contains("id")) {
            d->get_to(target);
            return;
        }
    }
    doc.get_to(target);
}

// Reads a record whose member `key` has a decoder of its own: the other members go through the
// record's field list, and the member's raw value (null when absent) is returned.
template <class T>
Json readExcept(const Json& j, T& v, const char* key) {
    Json rest = j;
    Json taken;
    if (rest.is_object()) {
        if (auto it = rest.find(key); it != rest.end()) {
            taken = std::move(*it);
            rest.erase(it);
        }
    }
    rec::read(rest, v);
    return taken;
}

// Turns a list into records as the JSON reader hands out its elements: the one way every answer
// whose list is read as it comes is read. A list that starts again (a member sent twice) is read
// afresh, since the last value of a member wins whole: what was handed on is taken back and the
// failures of the value before are forgotten. The first element that fails to read is kept as the
// answer's error and the elements after it are passed over; the first failure of the caller's
// side (a restart or a record handed on) is kept apart, to pass as it is once the answer is read,
// after any error of the answer itself. The sink refers to this object, which stays in place.
template <class T>
class ListRecords {
public:
    // Makes a record of one element; by default the record's own reader.
    using Read = std::function<void(Json&&, T&)>;

    // Records made in place at the end of `items` (a record can be large); a restart empties it.
    explicit ListRecords(std::vector<T>& items, Read read = readWhole) : items_(&items), read_(std::move(read)) {}
    // Records handed to a caller: restart() takes back those handed on so far, give() takes the next.
    ListRecords(std::function<void()> restart, std::function<void(T&&)> give, Read read = readWhole)
        : restart_(std::move(restart)), give_(std::move(give)), read_(std::move(read)) {}
    ListRecords(const ListRecords&) = delete;
    ListRecords& operator=(const ListRecords&) = delete;

    ListSink sink() {
        return {[this] { begin(); }, [this](Json&& e) { take(std::move(e)); }};
    }

    // The answer is read: when it holds the list (`listed`), throws the error of its first bad
    // element; when its last value is no list after all, takes back what was handed on.
    void end(bool listed) {
        if (listed) {
            if (bad_) std::rethrow_exception(bad_);
            return;
        }
        begin();
    }

    // Throws the first failure of the caller's side, if any; after end.
    void rethrowFailed() const {
        if (failed_) std::rethrow_exception(failed_);
    }

private:
    std::vector<T>* items_ = nullptr;
    std::function<void()> restart_;
    std::function<void(T&&)> give_;
    Read read_;
    std::exception_ptr bad_, failed_;

    static void readWhole(Json&& e, T& record) { e.get_to(record); }

    void begin() {
        bad_ = failed_ = nullptr;
        if (items_) return items_->clear();
        try {
            restart_();
        } catch (...) {
            failed_ = std::current_exception();
        }
    }

    void take(Json&& e) {
        if (bad_) return;
        if (items_) {
            try {
                read_(std::move(e), items_->emplace_back());
            } catch (...) {
                bad_ = std::current_exception();
            }
            return;
        }
        T record;
        try {
            read_(std::move(e), record);
        } catch (...) {
            bad_ = std::current_exception();
            return;
        }
        if (failed_) return;
        try {
            give_(std::move(record));
        } catch (...) {
            failed_ = std::current_exception();
        }
    }
};

// Parses a list answer (see decodeList), handing its elements to `sink` as they are read,
// and reads its page. True when the body has a list.
bool readListAnswer(const std::string& body, const ListSink& sink, Page* page);

// Reads a list answer: a bare array, or an object with a `data` array and the page in `meta`
// or at its top level. An empty body, or an object without a `data` list, leaves `out` as it
// is. Each element becomes a record as soon as it is read. Errors of the JSON reader pass
// through, before an error of the page and then of the elements.
template <class T>
void decodeList(const std::string& body, std::vector<T>& out, Page* page = nullptr) {
    std::vector<T> items;
    reserveList(items, body);
    ListRecords<T> records(items);
    bool has = readListAnswer(body, records.sink(), page);
    records.end(has);
    if (has) out = std::move(items);
}

// Runs f and wraps a failure as "decode <what>: <cause>", the cause nested.
[[noreturn]] void rethrowDecode(const std::string& what);

// decodeData with the error wrapped as "decode <what>: <cause>".
template <class T>
T decodeData(const std::string& body, const std::string& what) {
    T out{};
    try {
        decodeData(body, out);
    } catch (const std::exception&) {
        rethrowDecode(what);
    }
    return out;
}

// decodeList with the error wrapped as "decode <what>: <cause>".
template <class T>
std::vector<T> decodeList(const std::string& body, const std::string& what, Page* page = nullptr) {
    std::vector<T> out;
    try {
        decodeList(body, out, page);
    } catch (const std::exception&) {
        rethrowDecode(what);
    }
    return out;
}

// A whole answer object, no envelope removed, with the error wrapped as "decode <what>: …";
// a blank body leaves the record empty.
template <class T>
T decodeObject(const std::string& body, const std::string& what) {
    T out{};
    if (body.find_first_not_of(" \t\r\n") == std::string::npos) return out;
    try {
        parseJSON<Json>(body).get_to(out);
    } catch (const std::exception&) {
        rethrowDecode(what);
    }
    return out;
}

// decodeObject for an answer object whose member `key` holds a list that can be long: each
// element becomes a record at the end of the list as soon as it is read, with the error the
// member gives when read whole, so the answer is never held as one JSON value next to the
// records; the text of the body goes once it is read. The list's errors come before those of
// the other members, as they do when it is the record's first field.
template <class T, class E>
T decodeObjectWithList(std::string&& body, const char* key, std::vector<E> T::*list, const std::string& what) {
    T out{};
    if (body.find_first_not_of(" \t\r\n") == std::string::npos) return out;
    try {
        const std::vector<std::string> path = {key};
        std::vector<E> items;
        reserveList(items, body, path);
        ListRecords<E> records(items,
                               [key](Json&& e, E& record) { rec::as_member(key, [&] { from_json(e, record); }); });
        Json doc = parseJSONList(body, records.sink(), path);
        std::string().swap(body);
        auto member = doc.is_object() ? doc.find(key) : doc.end();
        // The list read above stands empty in its place; any other value is read as it is.
        bool listed = member != doc.end() && member->is_array();
        records.end(listed);
        doc.get_to(out);
        if (listed) out.*list = std::move(items);
    } catch (const std::exception&) {
        rethrowDecode(what);
    }
    return out;
}

// Sends r and decodes the whole answer object, without an envelope; a blank answer gives an
// empty record, a decoding failure reads "decode METHOD PATH: …" as the executor words its own.
template <class T>
T doObject(const Client& c, std::stop_token ctx, const Request& r) {
    std::string body;
    c.do_(ctx, r, &body);
    return decodeObject<T>(body, r.Method + " " + r.Path);
}

}  // namespace zelk::api
