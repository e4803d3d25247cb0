// Decoding answers into records: single objects bare or wrapped in `data`, lists bare or with
// paging, whole objects, and a request sent for one whole object. For .cpp files only: it brings in the JSON library, so headers declare
// records with util/json_fwd.hpp and leave decoding to their .cpp.
#pragma once

#include <concepts>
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
            rec::read_value(*d, target);
            return;
        }
    }
    rec::read_value(doc, target);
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

// Wraps the exception being handled as "decode <what>: <cause>", the cause nested.
[[noreturn]] void rethrowDecode(const std::string& what);

// Where the records of a list go: kept at the end of a vector (made in place, since a record
// can be large; a restart empties it), or handed to a caller, who takes back what it was given
// on a restart.
template <class T>
struct KeptRecords {
    std::vector<T>& items;
};
template <class T>
struct HandedRecords {
    std::function<void()> restart;
    std::function<void(T&&)> give;
};

// Makes a record of one element of a list; by default the record's own reader.
template <class T>
using ReadRecord = std::function<void(Json&&, T&)>;

template <class T>
void readWholeRecord(Json&& e, T& record) {
    e.get_to(record);
}

// Reads an answer whose list is turned into records as the JSON reader hands out its elements:
// the one way every answer whose list is read as it comes is read. `parse` reads the text,
// handing the list's elements to the sink it is given, and says whether the last value of the
// answer holds the list. A list that starts again (a member sent twice) is read afresh, since the
// last value of a member wins whole: what was handed on is taken back and the failures of the
// value before are forgotten; when the last value is no list after all, what was handed on is
// taken back too. The first element that fails to read is the answer's error and the elements
// after it are passed over; `after` then reads the rest of the answer. Errors of the answer (its
// text, its first bad element, then the rest) read "decode WHAT: …" (unwrapped when `what` is
// empty); the first failure of the caller's side (a restart or a record handed on) passes as it
// is, once the answer is read. True when the answer holds the list.
template <class T, class To, class Parse>
    requires std::same_as<To, KeptRecords<T>> || std::same_as<To, HandedRecords<T>>
bool readListed(To to, Parse&& parse, const std::string& what, ReadRecord<T> read = readWholeRecord<T>,
                const std::function<void()>& after = {}) {
    std::exception_ptr bad, failed;
    auto begin = [&] {
        bad = failed = nullptr;
        if constexpr (std::same_as<To, KeptRecords<T>>) {
            to.items.clear();
        } else {
            try {
                to.restart();
            } catch (...) {
                failed = std::current_exception();
            }
        }
    };
    auto take = [&](Json&& e) {
        if (bad) return;
        if constexpr (std::same_as<To, KeptRecords<T>>) {
            try {
                read(std::move(e), to.items.emplace_back());
            } catch (...) {
                bad = std::current_exception();
            }
        } else {
            T record;
            try {
                read(std::move(e), record);
            } catch (...) {
                bad = std::current_exception();
                return;
            }
            if (failed) return;
            try {
                to.give(std::move(record));
            } catch (...) {
                failed = std::current_exception();
            }
        }
    };
    const ListSink sink{begin, take};
    bool listed = false;
    try {
        listed = parse(sink);
        if (!listed) begin();
        else if (bad) std::rethrow_exception(bad);
        if (after) after();
    } catch (const std::exception&) {
        if (what.empty()) throw;
        rethrowDecode(what);
    }
    if (failed) std::rethrow_exception(failed);
    return listed;
}

// Reads an answer object whose list, at the end of `path` (object keys from the top), can be
// long: each element becomes a record as soon as it is read and goes to `to` (see readListed),
// so the answer is never held as one JSON value next to the records, and the text of the body
// goes once it is read. A blank body is an empty answer: nothing is read and `rest` is not
// called. The answer must be an object; a bare list is the error of reading a record from a
// list. `rest` reads the rest of the answer, the list standing empty in its place, after the
// list's own errors; all of them read "decode WHAT: …".
template <class T, class To, class Rest>
void readObjectWithList(std::string&& body, const std::vector<std::string>& path, To to, const std::string& what,
                        Rest&& rest, ReadRecord<T> read = readWholeRecord<T>) {
    if (body.find_first_not_of(" \t\r\n") == std::string::npos) return;
    Json doc;
    readListed<T>(
        std::move(to),
        [&](const ListSink& sink) {
            doc = parseJSONList(body, sink, path);
            std::string().swap(body);
            if (!doc.is_object()) return false;
            const Json* at = &doc;
            for (const auto& key : path) {
                auto it = at->find(key);
                if (it == at->end()) return false;
                at = &*it;
                if (&key != &path.back() && !at->is_object()) return false;
            }
            return at->is_array();
        },
        what, std::move(read), [&] {
            if (!doc.is_object()) throw rec::typeError("object", doc);
            rest(std::move(doc));
        });
}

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
    if (readListed<T>(KeptRecords<T>{items}, [&](const ListSink& sink) { return readListAnswer(body, sink, page); }, ""))
        out = std::move(items);
}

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
        rec::read_value(parseJSON<Json>(body), out);
    } catch (const std::exception&) {
        rethrowDecode(what);
    }
    return out;
}

// decodeObject for an answer object whose member `key` holds a list that can be long
// (readObjectWithList): each element becomes a record at the end of the list as soon as it is
// read, with the error the member gives when read whole. The list's errors come before those of
// the other members, as they do when it is the record's first field.
template <class T, class E>
T decodeObjectWithList(std::string&& body, const char* key, std::vector<E> T::*list, const std::string& what) {
    T out{};
    std::vector<E> items;
    reserveList(items, body, {key});
    bool listed = false;
    readObjectWithList<E>(
        std::move(body), {key}, KeptRecords<E>{items}, what,
        [&](Json&& doc) {
            auto member = doc.find(key);
            listed = member != doc.end() && member->is_array();
            doc.get_to(out);
        },
        [key](Json&& e, E& record) { rec::as_member(key, [&] { from_json(e, record); }); });
    if (listed) out.*list = std::move(items);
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
