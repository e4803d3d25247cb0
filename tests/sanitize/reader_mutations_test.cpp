// Mutated answers through every reader of bytes that a server or a file sends, in the program
// built with AddressSanitizer and UndefinedBehaviorSanitizer: the JSON reader and the record
// reads of numbers and ids, the error-body and event-stream decoders, base64, the WebSocket
// frame reader and the tar unpacker. A fixed seed and a fixed number of inputs: every run does
// the same work, and a fault found once is found again. Besides the sanitizers' own findings a
// few properties are checked that hold for every input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <unistd.h>

#include "api/decode.hpp"
#include "api/errors.hpp"
#include "api/json_parse.hpp"
#include "api/sandbox/event_stream.hpp"
#include "api/sandbox/websocket.hpp"
#include "api/types.hpp"
#include "cmd/sandbox/sandbox_tar.hpp"
#include "cmd/sandbox/sandbox_tar_flags.hpp"
#include "sanitize/memory_conn.hpp"
#include "support/error_text.hpp"
#include "util/base64.hpp"
#include "util/json.hpp"
#include "util/json_text.hpp"

namespace fs = std::filesystem;

namespace zelk::test {
namespace {

// The kinds of members answers carry, read through one field list as every record is.
struct Answer {
    api::FlexID ID;
    int64_t TTL = 0;
    std::optional<int64_t> Attempts;
    uint64_t Size = 0;
    int32_t Port = 0;
    double Ratio = 0;
    std::string Name;
    bool Enabled = false;
    api::EnvMap Env;
    api::FlexInts Ports;
    api::FlexFloat Cost;
    std::vector<int64_t> Counts;
    std::map<std::string, int64_t> Limits;
    std::optional<api::Page> Meta;
    std::vector<api::Ref> Refs;
};
ZELK_RECORD_DEFINE(Answer, F("id", &Answer::ID), F("ttl_seconds", &Answer::TTL), F("attempts", &Answer::Attempts),
                   F("size", &Answer::Size), F("port", &Answer::Port), F("ratio", &Answer::Ratio),
                   F("name", &Answer::Name), F("enabled", &Answer::Enabled), F("env_vars", &Answer::Env),
                   F("ports", &Answer::Ports), F("cost", &Answer::Cost), F("counts", &Answer::Counts),
                   F("limits", &Answer::Limits), F("meta", &Answer::Meta), F("refs", &Answer::Refs))

// Members that the answers below hold at their edges.
struct Sizes {
    std::vector<int64_t> N;
    int64_t X = 0;
};
ZELK_RECORD_DEFINE(Sizes, F("n", &Sizes::N), F("x", &Sizes::X))
struct Nested {
    std::map<std::string, double> X;
    int64_t G = 0;
    std::vector<int64_t> A;
};
ZELK_RECORD_DEFINE(Nested, F("x", &Nested::X), F("g", &Nested::G), F("a", &Nested::A))
struct Row {
    std::map<std::string, double> R;
    std::string S;
};
ZELK_RECORD_DEFINE(Row, F("r", &Row::R), F("s", &Row::S))

// The same sequence on every machine: the engine's output is fixed by the standard, and
// nothing here goes through a distribution (whose algorithm is the library's own).
struct Rng {
    std::mt19937_64 e{0x7a656c6b};
    size_t below(size_t n) { return n == 0 ? 0 : static_cast<size_t>(e() % n); }
    bool chance(unsigned percent) { return below(100) < percent; }
};

std::vector<std::string> answers() {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(ZELK_ANSWERS_DIR)) files.push_back(entry.path());
    std::sort(files.begin(), files.end());  // the directory's order is the file system's
    std::vector<std::string> out;
    for (const auto& f : files) {
        std::ifstream in(f, std::ios::binary);
        out.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return out;
}

// Pieces that make a JSON text take another road: numbers at the edges of the doubles and
// the integers, and in the forms that keep an exponent; the grammar's bytes; bytes that are
// not UTF-8, escapes, a NUL.
const char* const kPieces[] = {
    "1e400", "-1e400", "1e-400", "4.2e1", "43.0", "1e-07", "2e2", "-0", "-0.0", "0.1",
    "9223372036854775807", "9223372036854775808", "-9223372036854775808", "-9223372036854775809",
    "18446744073709551615", "18446744073709551616", "1.8446744073709552e19", "9.223372036854776e18",
    "-9223372036854775808.0", "-9223372036854775808.5", "9223372036854775807.5", "9223372036854774784.9",
    "18446744073709551615.5", "18446744073709549568", "2147483647.5", "-2147483648.0", "-2147483648.5",
    "2147483648", "-0.5", "0.000000000000000000000000000000000000000018446744073709551615e61",
    "1E+2", "00", "01", "1.", ".5", "+1", "-", "e5", "1e", "[", "]", "{", "}", ",", ":", "\"", "\\",
    "\\u0000", "\\ud800", "\\udc00\\ud800", "\\ud83d\\ude00", "\\x", "null", "true", "false", "nul",
    "\xff", "\xc3", "\xe2\x82", "\xed\xa0\x80", "\xc0\xaf", "\xf4\x90\x80\x80", "" /* a NUL byte */,
    "{\"data\":", "[{\"id\":", "{\"a\":1,\"a\":", "\"id\":", "\"data\":[", "\"meta\":{", "\"message\":",
    " ", "\t", "\r\n",
};

std::string piece(Rng& r) {
    const char* p = kPieces[r.below(std::size(kPieces))];
    return *p ? std::string(p) : std::string(1, '\0');
}

// One to four edits of a corpus text: a byte changed, a piece put in or over some bytes, a
// span cut or doubled, the text cut short, a span of another text spliced in, the whole
// wrapped in more levels.
std::string mutate(Rng& r, const std::vector<std::string>& corpus, std::string t) {
    int edits = 1 + static_cast<int>(r.below(4));
    for (int k = 0; k < edits; k++) {
        size_t at = r.below(t.size() + 1);
        switch (r.below(8)) {
            case 0:
                if (!t.empty()) t[r.below(t.size())] = static_cast<char>(r.below(256));
                break;
            case 1:
                t.insert(at, piece(r));
                break;
            case 2: {
                // Over a number or a word where one stands: the piece takes its place.
                size_t end = at;
                while (end < t.size() && t[end] != '\0' && std::strchr("0123456789+-.eEtrufalsn", t[end])) end++;
                t.replace(at, end - at, piece(r));
                break;
            }
            case 3:
                t.erase(at, r.below(16));
                break;
            case 4: {
                size_t n = r.below(std::min<size_t>(t.size() - std::min(at, t.size()), 64) + 1);
                t.insert(at, t.substr(at, n));
                break;
            }
            case 5:
                t.resize(r.below(t.size() + 1));
                break;
            case 6: {
                const std::string& other = corpus[r.below(corpus.size())];
                size_t from = r.below(other.size() + 1);
                t.insert(at, other.substr(from, r.below(128)));
                break;
            }
            default: {
                size_t n = 1 + r.below(40);
                bool obj = r.chance(50);
                std::string open, close;
                for (size_t i = 0; i < n; i++) {
                    open += obj ? "{\"k\":" : "[";
                    close += obj ? "}" : "]";
                }
                t = open + t + close;
            }
        }
    }
    return t;
}

// The integer a JSON number text spells exactly, however written (digits moved by the exponent,
// a fraction of zeros), when it lies within the 64-bit integers; worked out on the digits as a
// string, by other means than the reader's. With `towardZero`, a fraction is dropped.
std::optional<__int128> exactInteger(const std::string& text, bool towardZero = false) {
    const bool negative = text[0] == '-';
    std::string t = text.substr(negative);
    int64_t exp = 0;
    if (size_t e = t.find_first_of("eE"); e != std::string::npos) {
        size_t i = e + 1;
        const bool expNegative = t[i] == '-';
        if (t[i] == '-' || t[i] == '+') i++;
        for (; i < t.size(); i++) exp = std::min<int64_t>(exp * 10 + (t[i] - '0'), 10'000'000);
        if (expNegative) exp = -exp;
        t.resize(e);
    }
    std::string digits = t;
    int64_t point = static_cast<int64_t>(t.size());
    if (size_t dot = t.find('.'); dot != std::string::npos) {
        digits.erase(dot, 1);
        point = static_cast<int64_t>(dot);
    }
    point += exp;
    const size_t first = digits.find_first_not_of('0');
    if (first == std::string::npos) return 0;
    if (point - static_cast<int64_t>(first) > 20) return std::nullopt;  // 10^20 and more: past 64 bits
    if (!towardZero)
        for (size_t i = static_cast<size_t>(std::max<int64_t>(point, 0)); i < digits.size(); i++)
            if (digits[i] != '0') return std::nullopt;  // a fraction
    __int128 v = 0;
    for (int64_t i = static_cast<int64_t>(first); i < point; i++)
        v = v * 10 + (i < static_cast<int64_t>(digits.size()) ? digits[static_cast<size_t>(i)] - '0' : 0);
    if (negative) v = -v;
    if (v < std::numeric_limits<int64_t>::min() || v > static_cast<__int128>(std::numeric_limits<uint64_t>::max()))
        return std::nullopt;
    return v;
}

// What reading the number whose JSON text is `text` into the integer type I must give, worked
// out by other means than the reader's (string digits and 128-bit sums): the integer part of the
// exact value the text spells, a fraction dropped toward zero, when I holds it; nothing when the
// number does not fit.
template <class I>
std::optional<I> expectedInteger(const std::string& text) {
    using L = std::numeric_limits<I>;
    const std::optional<__int128> v = exactInteger(text, true);
    if (!v || *v < static_cast<__int128>(L::min()) || *v > static_cast<__int128>(L::max())) return std::nullopt;
    return static_cast<I>(*v);
}

template <class I>
void checkIntegerRead(const Json& v, const std::string& text) {
    const std::optional<I> want = expectedInteger<I>(text);
    I got{};
    bool read = true;
    try {
        rec::read_value(v, got);
    } catch (const rec::NumberRangeError&) {
        read = false;
    }
    const std::string shown = text.substr(0, 80);
    EXPECT_EQ(read, want.has_value()) << shown << " read into a " << sizeof(I) * 8 << "-bit integer";
    if (read && want) {
        EXPECT_EQ(got, *want) << shown;
    }
}

// A number's text as sent, read as the reader reads it and then into each kind of integer.
void checkIntegerReads(std::string_view raw) {
    if (raw.empty() || !(raw[0] == '-' || (raw[0] >= '0' && raw[0] <= '9'))) return;
    const Json v = api::parseJSON<Json>(raw);  // one past the doubles too: kept as its text
    const std::string text(raw);
    checkIntegerRead<int64_t>(v, text);
    checkIntegerRead<uint64_t>(v, text);
    checkIntegerRead<int32_t>(v, text);
    checkIntegerRead<uint32_t>(v, text);
}

bool isParseError(const std::exception& e) { return dynamic_cast<const nlohmann::json::parse_error*>(&e) != nullptr; }

// Every JSON road one text can take. What is read may fail, with the reader's errors; what
// it builds must write back as JSON that reads as the same value.
void readJSONRoads(const std::string& t) {
    bool read = false;
    try {
        Json v = api::parseJSON<Json>(t);
        read = true;
        std::string back = util::encodeJSON(v);
        EXPECT_EQ(api::parseJSON<Json>(back), v) << "written as " << back << "\nread from " << t;
    } catch (const std::exception& e) {
        // The grammar is one: a text refused as malformed is no JSON text for isJSON either.
        if (isParseError(e)) {
            EXPECT_FALSE(api::isJSON(t)) << e.what() << "\nfor " << t;
        }
    }
    if (read) {
        EXPECT_TRUE(api::isJSON(t)) << t;
    }
    try {
        (void)api::parseJSON<nlohmann::json>(t);
    } catch (const std::exception&) {
    }
    try {
        Answer a;
        api::decodeData(t, a);
        Json written = a;
        (void)util::encodeJSON(written);
    } catch (const std::exception&) {
    }
    try {
        std::vector<Answer> list;
        api::Page page;
        api::decodeList(t, list, &page);
    } catch (const std::exception&) {
    }
    try {
        std::vector<std::string_view> raw;
        Json kept = api::parseJSONMembers(t, {"id", "data", "members"}, {"meta", "message"}, &raw);
        for (auto& m : kept.items()) {
            Answer a;
            m.value().get_to(a);
        }
    } catch (const std::exception&) {
    }
    // The integer members at the top, as sent, against what their texts spell.
    std::vector<std::string_view> numbers;
    try {
        (void)api::parseJSONMembers(t, {}, {"ttl_seconds", "size", "port", "attempts"}, &numbers);
    } catch (const std::exception&) {
        numbers.clear();
    }
    for (std::string_view raw : numbers) checkIntegerReads(raw);
    try {
        size_t items = 0;
        api::ListSink sink{[] {}, [&](Json&& e) {
                               items++;
                               Answer a;
                               try {
                                   e.get_to(a);
                               } catch (const nlohmann::json::exception&) {
                               }
                           }};
        (void)api::parseJSONList(t, sink, {"data", "results"});
    } catch (const std::exception&) {
    }
}

// The error-body and event-stream decoders never fail, whatever the body.
void readErrorRoads(const std::string& t, int status) {
    api::APIError e = api::parseAPIError(status, "GET", "/projects/p1", t);
    EXPECT_FALSE(std::string(e.what()).empty());
    api::APIError s = api::sseError("POST", "/sandboxes/sb1/exec", "error", t, "7");
    EXPECT_FALSE(std::string(s.what()).empty());
    api::SSEDecoder d;
    size_t cut = t.size() / 3;
    try {
        (void)d.Feed(std::string_view(t).substr(0, cut));
        (void)d.Feed(std::string_view(t).substr(cut));
        (void)d.Flush();
    } catch (const Error&) {
    }
}

void readBase64Roads(const std::string& t) {
    try {
        std::string plain = util::decodeBase64(t);
        // What decodes, apart from its line breaks, is the encoding of what it gave.
        std::string flat;
        for (char c : t)
            if (c != '\r' && c != '\n') flat += c;
        EXPECT_EQ(util::base64Encode(plain), flat);
    } catch (const Error&) {
    }
    EXPECT_EQ(util::decodeBase64(util::base64Encode(t)), t);
}

// The frames a server sends for one message: whole or in fragments, the length in each of
// its three sizes, a ping between, masked or not (a server must not mask; the reader takes
// both).
void frame(std::string& out, int opcode, bool fin, std::string_view payload, bool wide, bool masked) {
    out += static_cast<char>((fin ? 0x80 : 0) | opcode);
    uint64_t n = payload.size();
    char mask = masked ? '\x80' : 0;
    if (n < 126 && !wide) {
        out += static_cast<char>(mask | static_cast<char>(n));
    } else if (n < 65536) {
        out += static_cast<char>(mask | 126);
        out += static_cast<char>(n >> 8);
        out += static_cast<char>(n);
    } else {
        out += static_cast<char>(mask | 127);
        for (int i = 7; i >= 0; i--) out += static_cast<char>(n >> (8 * i));
    }
    const char key[4] = {'\x12', '\x34', '\x56', '\x78'};
    if (masked) out.append(key, 4);
    for (size_t i = 0; i < n; i++) out += masked ? static_cast<char>(payload[i] ^ key[i & 3]) : payload[i];
}

std::string frames(Rng& r, const std::string& message) {
    std::string out;
    size_t half = message.size() / 2;
    bool masked = r.chance(20);
    if (r.chance(50)) {
        frame(out, 1, true, message, r.chance(30), masked);
    } else {
        frame(out, 1, false, std::string_view(message).substr(0, half), false, masked);
        frame(out, 9, true, "ping", false, masked);
        frame(out, 0, true, std::string_view(message).substr(half), true, masked);
    }
    frame(out, 10, true, "", false, false);
    frame(out, 2, true, message, false, false);
    if (r.chance(50)) frame(out, 8, true, std::string("\x03\xe8", 2), false, false);
    return out;
}

void readWebSocket(const std::string& stream) {
    api::wsConn ws(emptyConn(), stream, {});
    try {
        for (int i = 0; i < 64; i++) (void)ws.readMessage();
    } catch (const Error&) {
    }
}

// A tar archive of ustar headers: a directory, files, names that climb out or are absolute,
// a link, an extended header with a long name, and type flags that are not unpacked.
void tarHeader(std::string& out, const std::string& name, char type, const std::string& data,
               const std::string& link = "") {
    char h[512] = {};
    std::memcpy(h, name.data(), std::min<size_t>(name.size(), 100));
    std::snprintf(h + 100, 8, "%07o", type == '5' ? 0755 : 0644);
    std::snprintf(h + 108, 8, "%07o", 0);
    std::snprintf(h + 116, 8, "%07o", 0);
    std::snprintf(h + 124, 12, "%011o", static_cast<unsigned>(data.size()));
    std::snprintf(h + 136, 12, "%011o", 1700000000u);
    h[156] = type;
    std::memcpy(h + 157, link.data(), std::min<size_t>(link.size(), 100));
    std::memcpy(h + 257, "ustar", 6);
    std::memcpy(h + 263, "00", 2);
    out.append(h, 512);
    out += data;
    out.append((512 - data.size() % 512) % 512, '\0');
}

// Sets the checksum of the header at `at` for its bytes as they are now.
void sealHeader(std::string& tar, size_t at) {
    std::memset(&tar[at + 148], ' ', 8);
    unsigned sum = 0;
    for (size_t i = 0; i < 512; i++) sum += static_cast<unsigned char>(tar[at + i]);
    char field[8];
    std::snprintf(field, sizeof field, "%06o", sum & 0777777);
    std::memcpy(&tar[at + 148], field, 7);
    tar[at + 155] = ' ';
}

struct Tar {
    std::string bytes;
    std::vector<size_t> headers;
};

Tar tarCorpus() {
    Tar t;
    auto add = [&](const std::string& name, char type, const std::string& data, const std::string& link = "") {
        t.headers.push_back(t.bytes.size());
        tarHeader(t.bytes, name, type, data, link);
        sealHeader(t.bytes, t.headers.back());
    };
    add("dir/", '5', "");
    add("dir/a.txt", '0', "hello\n");
    add("./dir/b.txt", '7', "contiguous");
    add("dir/../../up.txt", '0', "out");
    add("/abs/c.txt", '0', "abs");
    add("lnk", '2', "", "/");
    add("lnk/escape.txt", '0', "through the link");
    std::string record = "path=" + std::string(150, 'n') + "/long.txt\n";
    record = std::to_string(record.size() + 4) + " " + record;
    add("PaxHeader/long", 'x', record);
    add("short.txt", '0', "long name");
    add("sparse", 'S', "");
    add("dir/.", '0', "dot");
    t.bytes.append(1024, '\0');
    return t;
}

// Only the destination's own folder may hold anything after an unpack.
void untarChecked(const std::string& tar, const fs::path& root) {
    fs::remove_all(root);
    fs::create_directories(root / "dest");
    std::istringstream in(tar);
    try {
        (void)cmd::untarInto(in, (root / "dest").string(), "dest");
    } catch (const Error&) {
    }
    for (const auto& entry : fs::directory_iterator(root))
        EXPECT_EQ(entry.path().filename(), "dest") << "an entry was written outside the destination";
    cmd::TarTypeFlags flags;
    flags.feed(tar.data(), tar.size() / 2);
    flags.feed(tar.data() + tar.size() / 2, tar.size() - tar.size() / 2);
    (void)flags.at(0);
    (void)flags.at(512);
}

// A number inside a closed array or object, a sibling after it: the parent's members move as
// it grows, and nothing may still point at where they were.
TEST(ReaderMutations, NumbersInsideValuesFollowedBySiblings) {
    Sizes s;
    api::decodeData(R"({"n":[1e1],"x":2e2})", s);
    EXPECT_EQ(s.N, std::vector<int64_t>{10});
    EXPECT_EQ(s.X, 200);
    Nested n;
    api::decodeData(R"({"x":{"a":1e-07},"g":1})", n);
    EXPECT_EQ(n.X["a"], 1e-07);
    EXPECT_EQ(n.G, 1);
    std::vector<Row> rows;
    api::decodeList(R"({"data":[{"r":{"c":1e-07},"s":"x"}]})", rows);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].R["c"], 1e-07);
    EXPECT_EQ(rows[0].S, "x");
    // A repeated key's last value wins whole.
    Nested a;
    api::decodeData(R"({"a":[18446744073709551616],"a":[1]})", a);
    EXPECT_EQ(a.A, std::vector<int64_t>{1});
}

// Typed reads at the ends of their ranges, through a record as answers are read: an integer is
// read exactly however it is written; a double from 2^53 on is taken only strictly inside the
// range, and one on a bound is refused; a number is the nearest double of what it spells,
// however long its text.
TEST(ReaderMutations, IntegerReadsAtTheBounds) {
    const std::string zeros(1'000'000, '0');
    const std::string texts[] = {
        "9223372036854775807", "-9223372036854775808", "9223372036854775808", "-9223372036854775809",
        "18446744073709551615", "18446744073709551616", "9223372036854774784.9", "-9223372036854774784.9",
        "-9223372036854775808.0", "-9223372036854775808.5", "9223372036854775807.5", "-9.223372036854775807e18",
        "18446744073709549568.5", "18446744073709551615.2", "2147483647.5", "-2147483647.5", "-2147483648",
        "-2147483648.0", "-2147483648.5", "2147483648", "4294967295.5", "4294967296.0", "-0.5", "-0.0", "-0",
        "0." + zeros + "18446744073709551615e1000020", "0." + zeros + "42e1000002", "9223372036854775807.0",
        "92233720368547758070e-1", "9.223372036854775807e18", "-9.223372036854775808e18", "1" + zeros + "e-999981",
        "9007199254740993.000", "-2147483649.0",
    };
    for (const auto& text : texts) {
        checkIntegerReads(text);
        // The same through an answer's record and its field list.
        Answer a;
        const std::string shown = text.substr(0, 40);
        const std::optional<int64_t> ttl = expectedInteger<int64_t>(text);
        const std::string err = errorText([&] { api::decodeData("{\"ttl_seconds\":" + text + "}", a); });
        if (ttl) {
            EXPECT_EQ(err, "(no error)") << shown;
            EXPECT_EQ(a.TTL, *ttl) << shown;
        } else {
            EXPECT_NE(err.find("field ttl_seconds: "), std::string::npos) << shown << ": " << err;
            EXPECT_NE(err.find(" does not fit a 64-bit integer"), std::string::npos) << shown << ": " << err;
        }
    }
    // The cases that moved values past the bounds: refused, each quoting the text sent.
    const std::pair<std::string, std::string> refused[] = {
        {"-9223372036854775809", "field ttl_seconds: -9223372036854775809 does not fit a 64-bit integer"},
        {"-9223372036854775809.5", "field ttl_seconds: -9223372036854775809.5 does not fit a 64-bit integer"},
        {"0." + zeros + "18446744073709551615e1000020",
         "field ttl_seconds: 18446744073709551615 does not fit a 64-bit integer"},
    };
    for (const auto& [text, want] : refused) {
        Answer a;
        EXPECT_EQ(errorText([&] { api::decodeData("{\"ttl_seconds\":" + text + "}", a); }), want) << text.substr(0, 40);
    }
}

TEST(ReaderMutations, JSONAnswersErrorBodiesAndEventStreams) {
    const auto corpus = answers();
    ASSERT_GE(corpus.size(), 10u) << ZELK_ANSWERS_DIR;
    Rng r;
    // Each answer as it is first, then the mutations.
    for (const auto& t : corpus) {
        readJSONRoads(t);
        readErrorRoads(t, 422);
    }
    const int statuses[] = {400, 403, 404, 422, 500, 502, 599, 0};
    for (int i = 0; i < 10000; i++) {
        std::string t = mutate(r, corpus, corpus[r.below(corpus.size())]);
        readJSONRoads(t);
        if (i % 2 == 0) readErrorRoads(t, statuses[r.below(std::size(statuses))]);
        if (i % 4 == 0) readBase64Roads(t);
    }
}

TEST(ReaderMutations, WebSocketFrames) {
    const auto corpus = answers();
    Rng r;
    for (int i = 0; i < 500; i++) {
        std::string stream = frames(r, corpus[r.below(corpus.size())]);
        if (i % 8 != 0) stream = mutate(r, corpus, stream);
        readWebSocket(stream);
    }
}

TEST(ReaderMutations, TarEntries) {
    Rng r;
    const Tar tar = tarCorpus();
    fs::path root = fs::temp_directory_path() / ("zelk_sanitize_" + std::to_string(getpid()));
    untarChecked(tar.bytes, root);
    for (int i = 0; i < 150; i++) {
        std::string t = tar.bytes;
        // Headers changed where the unpacker decides (the name, the type flag, the size, the
        // link), each sealed again so that it reaches the checks; now and then a raw byte.
        for (int k = 0, n = 1 + static_cast<int>(r.below(3)); k < n; k++) {
            size_t at = tar.headers[r.below(tar.headers.size())];
            size_t field = r.below(4);
            size_t pos = field == 0 ? at + r.below(100) : field == 1 ? at + 156 : field == 2 ? at + 124 + r.below(11)
                                                                                          : at + 157 + r.below(100);
            const char bytes[] = "/..\\.a\0x5S7L01";
            t[pos] = r.chance(80) ? bytes[r.below(sizeof bytes - 1)] : static_cast<char>(r.below(256));
            sealHeader(t, at);
        }
        if (r.chance(10)) t[r.below(t.size())] = static_cast<char>(r.below(256));
        untarChecked(t, root);
    }
    fs::remove_all(root);
}

}  // namespace
}  // namespace zelk::test
