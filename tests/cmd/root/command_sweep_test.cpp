// Every command of the tree, in each output format, run against a server that answers each
// request with one shape of answer: an empty success, good records, a 500, a body that is not
// JSON, records without ids, and hostile ones (nesting far past the reader's limit, an
// unclosed long string, a broken error body, an object of many keys, numbers past the 64-bit
// range or past the doubles in the members read as integers). Commands that make several
// requests also meet each hostile shape at their last request only, behind lookups that answer well. The WebSocket
// sessions (exec, sandbox terminal, shell) meet hostile frames from a WebSocket server.
//
// Each run must end with one of the documented exit codes, without crashing, within bounds of
// memory (counted allocations), its own processor time and the bytes of its standard output
// and error, set from the answer's size; an answer without an id must reach no request (as an
// empty name, a usage error for what the user never typed, or an empty id in a path or a
// body); a number past the integer range is never printed as a number; and no message of the
// JSON library reaches the user.
//
// The runs are made by child copies of this test program (the same test, told so through
// the environment), so a run that crashes or hangs is named by its command line instead of
// taking the whole suite down with it. The servers live in the parent: what a child's clock
// and meter count is the command's work alone. A request's path begins with its run's
// number, which tells the server the answer it gets. The sweep is cut into parts, each a test
// of its own. (Under wine the Windows sweep makes a part of the runs, see sweepTakes.)
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <stop_token>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "api/contract/contract.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/errors.hpp"
#include "platform/process.hpp"
#include "support/alloc_meter.hpp"
#include "support/fake_api.hpp"
#include "support/fake_docker.hpp"
#include "support/test_app.hpp"
#include "support/ws_server.hpp"
#include "util/errors.hpp"
#include "util/fileio.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace zelk::test {

namespace {

using namespace std::chrono_literals;

// The members that the answers' records read as integers (counts, sizes, durations, limits,
// paging, exit codes); the numbers shapes put a number out of the integer range in each.
const char* const kSweepIntegerMembers =
    "active allocatable allocated always_on_available always_on_used archive_bytes attempts available_cpu_m "
    "available_memory_mb average avg_duration_ms before binding_data_bytes bindings_count blocking body_size burst "
    "bytes bytes_in bytes_out candidate chunk_size code_bytes cold_starts cols concurrent cooldown_minutes count "
    "cpu_mc_ms critical current_page daily_limit data_bytes data_received days days_elapsed days_in_month "
    "default_pool_gb default_ttl_seconds depth desired disk_mb domain_certificates downloads duration_ms "
    "duration_seconds exit_code expires_in faas_available faas_budget faas_used failed_requests "
    "failover_after_seconds files_count findings_total forbidden freed_memory_mb gate_max_critical gate_max_high "
    "gpu_quota health_checks high hits idle_timeout idle_timeout_seconds index interval_minutes "
    "keep_previous_minutes lag_seconds last_page last_replay_status last_status last_ts_ms layers likes "
    "limit_bytes links_count low matched max_body_bytes max_concurrent max_cpu_m max_days max_disk_mb "
    "max_memory_mb max_pool_gb max_pool_size max_push_mb max_retries max_sandbox_seconds_month max_scale "
    "max_ttl_seconds medium member_count memory_mib_ms memory_min min_pool_gb min_scale misses next_percent "
    "number oom_kills packages passes peak_cpu_m per_page percent period_days pid pids_limit pods_peak pool_size "
    "port position pr_number preview_limit preview_limit_max preview_ttl_hours preview_ttl_max progress "
    "project_count project_grants projects_count quota_exceeded quota_per_day quota_per_month rate_limited "
    "rate_per_minute rate_per_second references refresh_interval remaining replay_count replay_max_body_bytes "
    "replay_retention_days replayed replays replicas request_bytes requests required response_bytes "
    "response_code responses retention_days retention_hours retry_backoff_max_seconds retry_backoff_seconds rows "
    "runtimes_count sample_count sandbox_count sandbox_seconds sandbox_seconds_month schema_version "
    "services_count size_bytes size_gi sort_order span_count stable start_ms start_timeout starting status_2xx "
    "status_3xx status_4xx status_5xx status_code subscriptions sum_ms target_version time_slicing_replicas "
    "timeout timeout_seconds total total_bytes total_cold_starts total_cpu_m total_cpu_ms total_duration_ms "
    "total_memory_mb total_memory_mb_ms total_sessions ts_ms ttl_seconds unauthorized unknown uploaded_bytes "
    "upstream_errors usage_bytes usage_records used_bytes used_cpu_m used_memory_mb users volume warm "
    "warning_percent window_days worker_count workers";

// What the server answers in a run: a status and a body. A success body stands both for a
// record (its own members) and for a list of one such record (its `data`), so lookups by name
// find a record to act on; where an event stream is asked for, it is the data of each event
// instead. A WebSocket shape answers every request with a session whose socket sends `frame`.
struct SweepShape {
    std::string name;
    int status = 200;
    std::string body{};
    bool html = false;        // a page, not JSON
    bool noIDs = false;       // records without ids
    bool noRegionID = false;  // the sample region is listed without its id too
    bool outOfRange = false;  // holds integers past the 64-bit range
    bool readable = false;    // JSON records a command may go on to print
    bool ws = false;          // a WebSocket session
    std::string frame{};      // what the session's socket sends after its start
};

// The sample name of a project, sandbox, region and the like. It reads as an id too, so a lookup
// asks for the record by id; the test server knows the project and the region by it.
const char* const kSweepName = "01hzx3q5j7k9m2n4p6r8s0t1v3";

// Past the reader's nesting limit (10,000 levels) by far, so that reading it whole shows in
// the memory a run takes; big enough (each level costs the reader a few dozen bytes) and small
// enough to read or refuse hundreds of times.
constexpr int kSweepDepth = 100'000;

// The first shapes are the plain answers (the empty success first, the good records second),
// then the hostile ones, then those of the WebSocket sessions (a plain one first).
constexpr size_t kSweepEmpty = 0, kSweepGood = 1, kSweepPlainShapes = 5;

std::string sweepWSFrame(int opcode, std::string_view payload) { return wsFrame(opcode, payload); }

const std::vector<SweepShape>& sweepShapes() {
    static const std::vector<SweepShape> shapes = [] {
        const std::string name = kSweepName;
        // A record of these members, and a list of one such record around it.
        auto both = [&](const std::string& members, const std::string& extra = "") {
            return "{" + members + extra + R"(,"data":[{)" + members + "}]}";
        };
        const std::string named = R"("name":")" + name + R"(")";
        const std::string record = R"("id":")" + name + R"(",)" + named;
        std::string keys;
        for (int k = 0; k < 30'000; k++) keys += fmt::format(R"(,"k{:05}":{})", k, k);
        // A good id and name, and the number in every member read as an integer; the paging
        // of a list is good, so that the records are read.
        auto numbers = [&](const std::string& n) {
            std::string members = record;
            std::istringstream words(kSweepIntegerMembers);
            for (std::string w; words >> w;) members += R"(,")" + w + R"(":)" + n;
            return both(members, R"(,"meta":{"current_page":1,"last_page":1,"per_page":1,"total":1})");
        };
        const std::string deep = std::string(kSweepDepth, '[') + std::string(kSweepDepth, ']');
        std::string brokenList;
        for (int k = 0; k < 128 * 1024; k++) brokenList += "1,";
        // A frame that announces one byte more than the client reads (16 MiB), and sends none.
        const std::string oversized("\x82\x7f\x00\x00\x00\x00\x01\x00\x00\x01", 10);
        std::vector<SweepShape> out = {
            {.name = "empty success", .body = R"({"data":{}})", .noIDs = true, .readable = true},
            {.name = "records", .body = both(record), .readable = true},
            {.name = "500", .status = 500, .body = R"({"message":"sweep"})"},
            {.name = "not JSON", .body = "<html>not JSON</html>", .html = true},
            {.name = "records without ids", .body = both(named), .noIDs = true, .noRegionID = true, .readable = true},
            {.name = "deep list", .body = R"({"data":)" + std::string(kSweepDepth, '[')},
            {.name = "deep member", .body = both(record + R"(,"metadata":)" + deep), .readable = true},
            {.name = "unclosed long string", .body = R"({"data":[{"id":"p1","name":")" + std::string(256 * 1024, 'a')},
            {.name = "broken error body", .status = 500, .body = R"({"message":[)" + brokenList + "x]}"},
            {.name = "numbers above the range", .body = numbers("1e30"), .outOfRange = true, .readable = true},
            {.name = "numbers below the range", .body = numbers("-9223372036854775809"), .outOfRange = true, .readable = true},
            {.name = "numbers past the doubles", .body = numbers("1e400"), .outOfRange = true, .readable = true},
            // The keys in the record only: the same record again in the list would double the
            // reading and try no other road.
            {.name = "many keys", .body = both(record, keys), .readable = true},
            {.name = "socket output", .ws = true, .frame = sweepWSFrame(1, R"({"type":"stdout","data":"aGk=","output":"aGk="})")},
            {.name = "socket deep message", .ws = true,
             .frame = sweepWSFrame(1, R"({"type":"stdout","output":)" + deep + "}")},
            {.name = "socket invalid UTF-8", .ws = true,
             .frame = sweepWSFrame(1, "{\"type\":\"stdout\",\"data\":\"aGk=\",\"output\":\"aGk=\",\"message\":\"\xff\xfe\xc3\x28\xed\xa0\x80\"}")},
            {.name = "socket oversized frame", .ws = true, .frame = oversized},
            {.name = "socket close with an odd code", .ws = true, .frame = sweepWSFrame(8, "\x13\x87\xff")},
        };
        return out;
    }();
    return shapes;
}

size_t sweepFirstWSShape() {
    const auto& shapes = sweepShapes();
    return static_cast<size_t>(std::find_if(shapes.begin(), shapes.end(), [](const SweepShape& s) { return s.ws; }) -
                               shapes.begin());
}

// The output formats of the root's -o flag. The shapes a command may print run in each; the
// others end before anything is printed, the same in every format, and run in the first.
const char* const kSweepFormats[] = {"table", "json", "yaml"};
constexpr size_t kSweepFormatCount = 3;

// A run gets this long before it is stopped as Ctrl+C would stop it (a command that waits for
// something the answers never bring waits no longer); no bound depends on it. A run that has
// not ended this long after the stop hangs.
constexpr auto kSweepRunLimit = 3s;
constexpr auto kSweepStopGrace = 20s;

// The parts the sweep of the command tree is cut into, each a test of its own.
constexpr int kSweepParts = 16;

const char* const kSweepChildVar = "ZELK_SWEEP_CHILD";
const char* const kSweepServerVar = "ZELK_SWEEP_SERVER";

// One command line of the sweep: the command's words, then its required flags (and --yes
// where it takes it), then its positional arguments, flags first because a command that stops
// parsing flags at its first argument would take them for arguments. "{api}" stands for the
// test server's address, known only in the process that runs the line.
struct SweepCommand {
    std::vector<std::string> words;  // the command's path
    std::vector<std::string> rest;   // flags, then positional arguments
    bool ws = false;                 // a line of the WebSocket sessions
    // Optional flags that lead a command to print advice for later (an environment's scope, a
    // sandbox kept, a remote's command printed): the paste sweep runs the line with them too.
    std::vector<std::string> advice{};
};

// The optional flags of the advice lines, and the value of a text one.
const std::pair<const char*, const char*> kSweepAdviceFlags[] = {
    {"env", "e1"}, {"code", "true"}, {"keep", nullptr}, {"add", nullptr}, {"print", nullptr}, {"no-wait", nullptr}};

// A sample value for an argument named by a place holder of the use line (or a flag's name):
// files that exist in the run's working directory, the server's address, a number, a pair.
std::string sweepSample(const std::string& name) {
    if (name.find('=') != std::string::npos) return "SAMPLE_KEY=value";
    if (auto colon = name.find(':'); colon != std::string::npos)
        return sweepSample(name.substr(0, colon)) + ":" + sweepSample(name.substr(colon + 1));
    std::vector<std::string> words;
    std::string word;
    for (char ch : util::asciiLower(name) + " ") {
        if ((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9')) word += ch;
        else if (!word.empty()) words.push_back(std::exchange(word, ""));
    }
    auto has = [&](std::initializer_list<const char*> any) {
        for (const auto& w : words)
            for (const char* a : any)
                if (w == a) return true;
        return false;
    };
    if (has({"url", "address", "endpoint"})) return "{api}";
    if (has({"host"})) return "127.0.0.1";
    if (has({"email"})) return "sample@example.com";
    if (has({"trace"})) return "0123456789abcdef0123456789abcdef";
    if (has({"hf"})) return "sample-org/sample-model";
    if (has({"dir", "folder"})) return "sample-dir";
    if (has({"file", "path", "src", "manifest"})) return "sample.yaml";
    if (has({"dst", "dest", "out"})) return "sample-out";
    if (has({"n", "count", "number", "replicas", "port", "percent", "weight", "size", "limit", "min", "max", "version"}))
        return "1";
    return kSweepName;
}

// The positional place holders of a use line after the command's name, required ones first,
// then optional ones (in brackets), each as its sample value: a choice of words ("on|off") is
// its first word. Flags the line names ("-f runtime.yaml", "(--gpus N)") are no place holders.
std::pair<std::vector<std::string>, size_t> sweepPlaceholders(const std::string& use) {
    std::istringstream words(use);
    std::string w;
    words >> w;  // the name
    std::vector<std::string> required, optional;
    bool flagValue = false;
    while (words >> w) {
        const bool opt = w.front() == '[' || w.front() == '(';
        std::string bare;
        for (char ch : w)
            if (!std::strchr("[]()<>.…", ch)) bare += ch;
        if (bare.empty() || bare == "--" || bare == "flags") continue;
        if (bare.front() == '-') {
            flagValue = w.back() != ']' && w.back() != ')';
            continue;
        }
        if (std::exchange(flagValue, false)) continue;
        std::string first = bare.substr(0, bare.find('|'));
        const bool literal = bare.find('|') != std::string::npos && util::asciiLower(first) == first;
        (opt ? optional : required).push_back(literal ? first : sweepSample(first));
    }
    const size_t need = required.size();
    required.insert(required.end(), optional.begin(), optional.end());
    return {required, need};
}

// The positional arguments the command's argument rule takes at the least, with sample values
// after its use line; a rule that takes any number (or none set) gets the use line's required
// place holders.
std::vector<std::string> sweepPositionals(cli::Command& c) {
    auto [values, n] = sweepPlaceholders(c.Use);
    while (values.size() < 6) values.push_back(kSweepName);
    if (!c.Runnable()) n = 0;
    auto first = [&](size_t k) { return std::vector<std::string>(values.begin(), values.begin() + static_cast<long>(k)); };
    auto takes = [&](size_t k) {
        try {
            c.Args(c, first(k));
            return true;
        } catch (const std::exception&) {
            return false;
        }
    };
    if (c.Args) {
        for (size_t k = 0; k <= values.size(); k++) {
            if (!takes(k)) continue;
            // A rule that takes none, and so perhaps any number, says less than the use line.
            if (k > 0 || !takes(n)) n = k;
            break;
        }
    }
    return first(n);
}

std::string sweepFlagValue(const cli::Flag& f) {
    switch (f.kind) {
        case cli::FlagKind::Int:
        case cli::FlagKind::Int64:
        case cli::FlagKind::Float64: return "1";
        case cli::FlagKind::Duration: return "1s";
        default: return sweepSample(f.name);
    }
}

void sweepWalk(cli::Command& c, std::vector<SweepCommand>& out) {
    SweepCommand sc;
    for (cli::Command* at = &c; at->Parent(); at = at->Parent()) sc.words.insert(sc.words.begin(), at->Name());
    std::vector<cli::FlagPtr> flags = c.LocalFlags();
    for (const auto& f : c.InheritedFlags()) flags.push_back(f);
    for (const auto& f : flags) {
        if (!f->required) continue;
        sc.rest.push_back(f->kind == cli::FlagKind::Bool ? "--" + f->name : "--" + f->name + "=" + sweepFlagValue(*f));
    }
    if (auto yes = c.LookupFlag("yes"); yes && yes->kind == cli::FlagKind::Bool && !yes->required)
        sc.rest.push_back("--yes");
    for (const auto& [name, value] : kSweepAdviceFlags) {
        auto f = c.LookupFlag(name);
        if (!f || f->required || (f->kind == cli::FlagKind::Bool) != (value == nullptr)) continue;
        sc.advice.push_back(value ? "--" + std::string(name) + "=" + value : "--" + std::string(name));
    }
    const auto positionals = sweepPositionals(c);
    // A region named on the command line is looked up where the one region would be picked:
    // that road gets a line of its own.
    const auto region = c.LookupFlag("region");
    const bool regionLine = region && !region->required && region->kind == cli::FlagKind::String;
    SweepCommand withRegion = sc;
    withRegion.rest.push_back(std::string("--region=") + kSweepName);
    for (const auto& p : positionals) {
        sc.rest.push_back(p);
        withRegion.rest.push_back(p);
    }
    out.push_back(std::move(sc));
    if (regionLine) out.push_back(std::move(withRegion));
    // A lazy child stands as a placeholder until it is found by name: build each one.
    std::vector<std::string> names;
    for (const auto& child : c.Commands()) names.push_back(child->Name());
    for (const auto& name : names)
        if (cli::Command* child = c.Find(name)) sweepWalk(*child, out);
}

// Every command of the tree (the root, groups, hidden commands and the parser's own help and
// completion), in the tree's order, then the lines of the WebSocket sessions; the same in the
// parent and in every child.
const std::vector<SweepCommand>& sweepCommands() {
    static const std::vector<SweepCommand> list = [] {
        TestApp t;
        auto root = cmd::NewRoot(*t.app);
        std::ostringstream sink;
        root->SetOut(&sink);
        root->SetErr(&sink);
        // The parser adds its help and completion commands on the first command line.
        try {
            root->Execute({"help"});
        } catch (const std::exception&) {
        }
        std::vector<SweepCommand> out;
        sweepWalk(*root, out);
        out.push_back({.words = {"sandbox", "exec"}, .rest = {"--ws", kSweepName, "--", "true"}, .ws = true});
        out.push_back({.words = {"sandbox", "terminal"}, .rest = {kSweepName}, .ws = true});
        out.push_back({.words = {"shell"}, .rest = {}, .ws = true});
        return out;
    }();
    return list;
}

// One run: a command line in a format against a shape. With a target ("METHOD /path") only
// that request gets the shape's answer and every other one the good records.
struct SweepRun {
    size_t command = 0;
    size_t shape = 0;
    size_t format = 0;
    std::string target{};
    bool behind = false;  // in the child: the run has a target
};

// The command line of a run: the output format goes right after the command's path.
std::vector<std::string> sweepArgs(const SweepRun& r) {
    const SweepCommand& c = sweepCommands()[r.command];
    std::vector<std::string> args = c.words;
    if (r.format > 0) args.insert(args.end(), {"-o", kSweepFormats[r.format]});
    args.insert(args.end(), c.rest.begin(), c.rest.end());
    return args;
}

std::string sweepDescribe(const SweepRun& r) {
    std::string line = "zelk";
    for (const auto& a : sweepArgs(r)) line += " " + a;
    line += "  [server: " + sweepShapes()[r.shape].name;
    if (!r.target.empty()) line += " at " + r.target + " only";
    return line + "]";
}

bool sweepDocumented(int code) { return (code >= 0 && code <= 8) || code == 130 || code == 137; }

// What a request path says of an empty name or id; no sample argument is empty, so only an
// answer can bring one.
const char* const kEmptyNameError = "\"\" is not a valid name or id";

// The texts a number past the range is printed as when it is taken for the end of a 64-bit
// range. (A command that passes an answer on as it came, or keeps a member as raw JSON, may
// print the number as it came or as the double it is.)
const char* const kSweepNumberTexts[] = {"9223372036854775807", "9223372036854775808", "18446744073709551615",
                                         "18446744073709551616"};

// ---- the child: runs the lines it is given and says how each ended

// Runs one command line as Execute does, under a stop token in place of Ctrl+C.
int sweepExecute(TestApp& t, const std::vector<std::string>& args, std::stop_token stop) {
    try {
        auto root = cmd::NewRoot(*t.app);
        root->SetIn(t.app->In);
        root->SetOut(t.app->Out);
        root->SetErr(t.app->Err);
        root->Execute(args, stop);
    } catch (const std::exception& e) {
        t.app->Out->flush();
        if (!find_in_chain<cmd::usageError>(e) && cmd::isParserUsageError(e.what()))
            return cmd::reportError(*t.app, cmd::usageError(e.what()));
        return cmd::reportError(*t.app, e);
    }
    return 0;
}

std::string sweepLastLine(const std::string& text) {
    std::string line;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        if (!l.empty()) line = l;
    std::string clean;
    for (unsigned char ch : line.substr(0, 300)) clean += ch < 0x20 || ch == 0x7f ? ' ' : static_cast<char>(ch);
    return clean;
}

void sweepSay(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Standard output that says nothing but a line end or blanks: where the answer has no ids, the
// id it left empty.
bool sweepBlank(const std::string& out) {
    return !out.empty() && out.find_first_not_of(" \t\r\n") == std::string::npos;
}

// The address of a run's server: the parent's, below the run's number.
std::string sweepRunURL(const std::string& server, size_t i) { return server + "/r" + std::to_string(i); }

// What every run of a child shares: an environment that keeps every request on loopback and
// starts no real program. Each run starts in a home and a working directory as they were made
// (with the sample files), and with a contexts file of its own; the server is the parent's.
struct SweepChildEnv {
    std::string server = std::getenv(kSweepServerVar) ? std::getenv(kSweepServerVar) : "";
    TempDir dir;
    std::string home = dir.file("home");
    std::string work = dir.file("work");
    std::string proxy = "http://127.0.0.1:" + std::to_string(closedPort());
    EnvGuard config{"ZELK_CONFIG", nullptr};
    EnvGuard context{"ZELK_CONTEXT", nullptr};
    EnvGuard apiURL{"ZELK_API_URL", nullptr};
    EnvGuard token{"ZELK_TOKEN", "tok"};
    EnvGuard project{"ZELK_PROJECT", kSweepName};
    EnvGuard homeVar{"HOME", home.c_str()};
    EnvGuard xdgConfig{"XDG_CONFIG_HOME", home.c_str()};
    EnvGuard xdgCache{"XDG_CACHE_HOME", home.c_str()};
    EnvGuard appData{"APPDATA", home.c_str()};
    EnvGuard localAppData{"LOCALAPPDATA", home.c_str()};
    EnvGuard userProfile{"USERPROFILE", home.c_str()};
    EnvGuard git{"ZELK_GIT", dir.file("no-git").c_str()};
    EnvGuard docker{"ZELK_DOCKER", dir.file("no-docker").c_str()};
    EnvGuard editor{"EDITOR", dir.file("no-editor").c_str()};
    EnvGuard visual{"VISUAL", dir.file("no-editor").c_str()};
    EnvGuard httpProxy{"HTTP_PROXY", proxy.c_str()};
    EnvGuard httpsProxy{"HTTPS_PROXY", proxy.c_str()};
    EnvGuard httpProxyLower{"http_proxy", nullptr};
    EnvGuard httpsProxyLower{"https_proxy", nullptr};
    EnvGuard noProxy{"NO_PROXY", "127.0.0.1,localhost"};
    EnvGuard noProxyLower{"no_proxy", nullptr};
    std::filesystem::path before = std::filesystem::current_path();

    SweepChildEnv() { refresh(); }
    ~SweepChildEnv() { std::filesystem::current_path(fsPath(before)); }
    SweepChildEnv(const SweepChildEnv&) = delete;
    SweepChildEnv& operator=(const SweepChildEnv&) = delete;

    // Makes the home and the working directory again when the last run changed them (only
    // then: deleting a folder is slow on some disks, and few commands write files).
    void refresh() {
        const std::vector<std::string> made = {"home", "work", "work/sample-dir", "work/sample-dir/sample.yaml",
                                               "work/sample.yaml"};
        std::vector<std::string> found;
        for (const auto& top : {"home", "work"}) {
            std::error_code ec;
            const auto base = fsPath(dir.path());
            if (!std::filesystem::exists(fsPath(base / top), ec)) continue;
            found.push_back(top);
            for (const auto& e : std::filesystem::recursive_directory_iterator(fsPath(base / top), ec))
                found.push_back(std::filesystem::relative(fsPath(e.path()), fsPath(base)).generic_string());
        }
        std::sort(found.begin(), found.end());
        if (found == made) return;
        std::filesystem::current_path(fsPath(dir.path()));
        std::filesystem::remove_all(fsPath(home));
        std::filesystem::remove_all(fsPath(work));
        std::filesystem::create_directories(fsPath(home));
        dir.write("work/sample.yaml", "{}\n");
        dir.write("work/sample-dir/sample.yaml", "{}\n");
        std::filesystem::current_path(fsPath(work));
    }
};

// A fresh App for one run of the sweep, its docker faked and its cache in the child's home.
std::shared_ptr<TestApp> sweepApp(SweepChildEnv& env, std::chrono::milliseconds pollInterval) {
    auto t = std::make_shared<TestApp>("");
    t->app->PollInterval = pollInterval;
    t->app->Docker = std::make_shared<FakeDocker>();
    t->app->DevCacheDir = env.dir.file("home/dev-cache");
    return t;
}

// Runs the line on the App, stopped once `limit` has passed (a command that waits for what the
// answers never bring): its exit code, or nothing when it did not end within the grace after
// the stop; its thread is then left to the process.
std::optional<int> sweepRunStopped(const std::shared_ptr<TestApp>& t, const std::vector<std::string>& args,
                                   std::chrono::milliseconds limit) {
    std::stop_source stop;
    std::promise<int> done;
    auto result = done.get_future();
    std::thread runner([t, args, token = stop.get_token(), p = std::move(done)]() mutable {
        p.set_value(sweepExecute(*t, args, token));
    });
    if (result.wait_for(limit) != std::future_status::ready) {
        stop.request_stop();
        if (result.wait_for(kSweepStopGrace) != std::future_status::ready) {
            runner.detach();
            return std::nullopt;
        }
    }
    runner.join();
    return result.get();
}

// Runs one line under the time limit; a run that does not end after the stop is reported and
// ends the child, whose thread cannot be taken back. Says how the run ended on one line:
// "SWEEP end", the run's number, its exit code, wall and processor time in milliseconds, the
// most memory it held, the bytes of its standard error and output, then (after tabs) what it
// did wrong and the last line of its standard error.
void sweepRunOne(SweepChildEnv& env, size_t i, const SweepRun& r) {
    const SweepShape& shape = sweepShapes()[r.shape];
    env.refresh();
    const std::string config = env.dir.file("config-" + std::to_string(i) + ".yaml");
    env.config.set(config.c_str());
    const std::string url = sweepRunURL(env.server, i);
    env.apiURL.set(url.c_str());
    std::vector<std::string> args;
    for (auto a : sweepArgs(r)) {
        if (auto at = a.find("{api}"); at != std::string::npos) a.replace(at, 5, url);
        args.push_back(a);
    }
    auto t = sweepApp(env, 20ms);
    sweepSay("SWEEP begin " + std::to_string(i));
    const int64_t heldBefore = resetAllocPeak();
    const double cpuBefore = processCPUSeconds();
    const auto start = std::chrono::steady_clock::now();
    const std::optional<int> ended = sweepRunStopped(t, args, kSweepRunLimit);
    if (!ended) {
        sweepSay("SWEEP hang " + std::to_string(i));
        std::_Exit(3);
    }
    const int code = *ended;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    const std::string out = t->outText(), err = t->errText();
    // The run's own threads end with its App.
    t.reset();
    const auto cpuMS = static_cast<long>((processCPUSeconds() - cpuBefore) * 1000);
    const int64_t held = allocPeak() - heldBefore;
    std::string faults;
    if (err.find(kEmptyNameError) != std::string::npos) faults += "an answer without an id became a request path; ";
    if (shape.noIDs && !r.behind && code == 0 && sweepBlank(out)) faults += "it printed an empty id and succeeded; ";
    // The program speaks in its own words: no message of the JSON library reaches the user.
    for (const char* words : {"json.exception", "number overflow parsing", "cannot use operator"})
        if (err.find(words) != std::string::npos) faults += std::string("its error holds the JSON library's \"") + words + "\"; ";
    if (shape.outOfRange) {
        // A number past the range is an error wherever it is read as an integer; a result that
        // shows it as a number took it for another. (An error may name it.)
        for (const char* n : kSweepNumberTexts)
            if (out.find(n) != std::string::npos) faults += std::string("it printed ") + n + " for a number past the range; ";
        if (code != 0 && err.empty()) faults += "it failed without a word; ";
    }
    sweepSay(fmt::format("SWEEP end {} {} {} {} {} {} {}\t{}\t{}", i, code, ms.count(), cpuMS, held, err.size(),
                         out.size(), faults, sweepLastLine(err)));
}

// The child: runs the runs that come on standard input ("number command shape format behind",
// one a line, behind 1 where only one request gets the shape), one after the other.
void sweepChild() {
    std::vector<std::pair<size_t, SweepRun>> todo;
    for (std::string line; std::getline(std::cin, line);) {
        std::istringstream w(line);
        size_t i = 0;
        SweepRun r;
        if (w >> i >> r.command >> r.shape >> r.format >> r.behind) todo.push_back({i, r});
    }
    startAllocMeter();
    SweepChildEnv env;
    for (const auto& [i, r] : todo) sweepRunOne(env, i, r);
}

// ---- the parent: serves the runs, shares them out among children and names every run that failed

// The run a request belongs to and its path below the API's: "/r17/api/projects/x" is run 17's
// "/projects/x".
std::optional<std::pair<size_t, std::string>> sweepRunOf(const std::string& path) {
    if (path.rfind("/r", 0) != 0) return std::nullopt;
    size_t end = 2;
    while (end < path.size() && std::isdigit(static_cast<unsigned char>(path[end]))) end++;
    if (end == 2) return std::nullopt;
    std::string rest = path.substr(end);
    if (rest.rfind("/api", 0) == 0 && (rest.size() == 4 || rest[4] == '/')) rest = rest.substr(4);
    return std::pair{std::stoul(path.substr(2, end - 2)), rest};
}

// The test servers of a part: the API, which answers each run after its shape, and (where
// there is one) the WebSocket server of the sessions, which sends each run's frame.
class SweepServer {
public:
    SweepServer() {
        api.RecordBodiesUpTo(64 * 1024);
        api.OnOther([this](const Recorded& req) { return answer(req); });
#ifndef _WIN32
        ws = std::make_unique<WSServer>([this](WSPeer& p) { session(p); });
#endif
    }

    // Adds runs from this number on; no child may be running.
    size_t add(const std::vector<SweepRun>& more) {
        std::lock_guard l(mu_);
        const size_t first = runs_.size();
        runs_.insert(runs_.end(), more.begin(), more.end());
        return first;
    }
    SweepRun run(size_t i) {
        std::lock_guard l(mu_);
        return runs_.at(i);
    }

    // The requests of each run, their paths below the API's.
    std::vector<std::vector<Recorded>> requests() {
        api.Settle();
        std::vector<std::vector<Recorded>> out(runs_.size());
        for (auto req : api.Requests()) {
            auto at = sweepRunOf(req.Path);
            if (!at || at->first >= out.size()) continue;
            req.Path = at->second;
            out[at->first].push_back(std::move(req));
        }
        return out;
    }

    FakeAPI api;

private:
    Reply answer(const Recorded& req) {
        auto at = sweepRunOf(req.Path);
        if (!at) return Reply::json(404, R"({"message":"no run"})");
        const auto [i, path] = *at;
        const SweepRun r = run(i);
        const SweepShape* shape = &sweepShapes()[r.shape];
        const bool targeted = r.target.empty() || req.Method + " " + path == r.target;
        if (!targeted) shape = &sweepShapes()[kSweepGood];
        // The sample project and region exist (the region without its id where the shape says
        // so), so the commands that look one up go on to their own requests.
        if (!targeted || r.target.empty()) {
            if (req.Method == "GET" && path == "/projects/" + std::string(kSweepName))
                return Reply::json(200, fmt::format(R"({{"data":{{"id":"{0}","name":"sample","slug":"sample"}}}})", kSweepName));
            if (req.Method == "GET" && path == "/knative-regions")
                return Reply::json(200, shape->noRegionID
                                            ? fmt::format(R"({{"data":[{{"name":"{0}","is_active":true}}]}})", kSweepName)
                                            : fmt::format(R"({{"data":[{{"id":"{0}","name":"{0}","is_active":true}}]}})", kSweepName));
        }
        if (shape->ws) {
            // A session on the WebSocket server, which knows the run by its path; a live
            // deployment where one is asked for.
            std::string url;
#ifndef _WIN32
            url = ws->URL("/r" + std::to_string(i) + "/ws?token=s1");
#endif
            const std::string members = fmt::format(R"("id":"{0}","name":"{0}","status":"active","session_id":"s1","token":"s1","url":"{1}")",
                                                    kSweepName, url);
            return Reply::json(200, "{" + members + R"(,"data":[{)" + members + "}]}");
        }
        if (shape->status < 300 && req.Header("Accept").rfind("text/event-stream", 0) == 0)
            return Reply::pieces({{"event: start\ndata: " + shape->body + "\n\nevent: exit\ndata: " + shape->body + "\n\n"}});
        if (shape->html) return Reply::text(shape->status, shape->body, "text/html");
        // With a charset the test server does not compress the body, which would cost more
        // than the run it serves.
        return Reply::text(shape->status, shape->body, "application/json; charset=utf-8").header("Retry-After", "0");
    }

    // A session: its start (also the terminal's connection notice), the run's frame, then an
    // exit and a close for a client still reading.
    void session(WSPeer& p) {
        try {
            p.readRequest();
            const std::string line = p.RequestLine();
            const auto path = line.substr(line.find(' ') + 1);
            auto at = sweepRunOf(path.substr(0, path.find(' ')));
            if (!at) return;
            const SweepShape& shape = sweepShapes()[run(at->first).shape];
            p.accept();
            p.send(1, R"({"type":"start","exec_id":"e1","connected":true,"pod":"p1"})");
            p.sendRaw(shape.frame);
            p.send(1, R"({"type":"exit","exit_code":0})");
            p.send(8, "\x03\xe8");
            p.drain();
        } catch (const std::exception&) {
            // The client left.
        }
    }

    std::mutex mu_;
    std::vector<SweepRun> runs_;
#ifndef _WIN32
    std::unique_ptr<WSServer> ws;
#endif
};

// A request that carries an empty id where an answer's id belongs (an empty path segment, or
// an empty "id" or "..._id" member or parameter), as its method and path; empty when none does.
std::string sweepEmptyIDRequest(const std::vector<Recorded>& requests) {
    auto idName = [](std::string_view k) { return k == "id" || (k.size() > 3 && k.substr(k.size() - 3) == "_id"); };
    for (const auto& r : requests) {
        const std::string what = r.Method + " " + r.Path;
        if (r.Path.find("//") != std::string::npos || (r.Path.size() > 1 && r.Path.back() == '/')) return what;
        for (const auto& [k, v] : r.Query)
            if (v.empty() && idName(k)) return what + "?" + r.RawQuery;
        // The program's JSON is compact: a member is "name":"value".
        for (size_t at = r.Body.find(R"(id":"")"); at != std::string::npos && at > 0; at = r.Body.find(R"(id":"")", at + 1)) {
            const size_t open = r.Body.rfind('"', at - 1);
            if (open != std::string::npos && idName(std::string_view(r.Body).substr(open + 1, at + 1 - open)))
                return what + " with " + r.Body.substr(open, at + 6 - open);
        }
    }
    return "";
}

struct SweepOutcome {
    bool ended = false;
    int code = 0;
    long ms = 0;
    long cpuMS = 0;
    int64_t held = 0;  // the most memory held, in bytes
    size_t errBytes = 0, outBytes = 0;
    std::vector<Recorded> requests;
    std::string faults;  // what the child saw go wrong
    std::string note;    // the last error line, or how the run failed
};

// What a run may cost, set from the size of the answer it was given over what the same
// command costs against the empty success (which has bounds of its own). Memory: a success
// answer read into records may take several times its size (a member costs more than its
// text), one that cannot be read little more than its bytes. Processor time and standard
// output: each answer read (a wait reads many) may be read in time linear in its size and
// printed. Standard error: an error answer's message and field errors are printed whole,
// nothing else of an answer beyond a short excerpt.
struct SweepBounds {
    int64_t held;
    long cpuMS;
    size_t errBytes;
    size_t outBytes;
};

constexpr int64_t kMiB = 1 << 20;

// A command against the empty success: building the command tree, one or a few requests and
// their answers.
constexpr SweepBounds kSweepBaseBounds = {.held = 16 * kMiB, .cpuMS = 2000, .errBytes = 64 * 1024, .outBytes = 4 * kMiB};

SweepBounds sweepBounds(const SweepShape& shape, const SweepOutcome& base, const SweepOutcome& run) {
    const auto body = static_cast<int64_t>(shape.ws ? shape.frame.size() : shape.body.size());
    const auto answers = static_cast<int64_t>(std::max<size_t>(1, run.requests.size()));
    return {.held = base.held + 2 * kMiB + (shape.readable ? 16 : 8) * body,
            // Each exchange past the first costs its own fixed share as well: a command that polls
            // until the run's limit makes a hundred (about 4 ms each under wine).
            .cpuMS = 2 * base.cpuMS + 200 + 6 * static_cast<long>(answers - 1) +
                     static_cast<long>(2000 * body * answers / kMiB),
            .errBytes = static_cast<size_t>(64 * 1024 + (shape.status >= 400 ? 2 * body : 0)),
            .outBytes = base.outBytes + static_cast<size_t>(64 * 1024 + 4 * body * answers)};
}

// Runs the given runs in children, one child after another: a child that dies or hangs is
// followed by a fresh one for the runs it did not reach.
void sweepShard(std::vector<size_t> todo, SweepServer& server, std::vector<SweepOutcome>& outcomes, std::mutex& mu,
                const std::string& filter) {
    while (!todo.empty()) {
        std::string input;
        for (size_t i : todo) {
            const SweepRun r = server.run(i);
            input += fmt::format("{} {} {} {} {}\n", i, r.command, r.shape, r.format, r.target.empty() ? 0 : 1);
        }
        platform::ProcessResult res;
        try {
            res = platform::RunProcess({.Args = {platform::selfPath(), "--gtest_filter=" + filter, "--gtest_brief=1"},
                                        .Input = input},
                                       std::stop_token{});
        } catch (const std::exception& e) {
            std::lock_guard l(mu);
            for (size_t i : todo) outcomes[i].note = std::string("the child did not start: ") + e.what();
            return;
        }
        std::istringstream lines(res.Out);
        std::vector<size_t> begun;
        std::set<size_t> finished;
        std::optional<size_t> hung;
        for (std::string line; std::getline(lines, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.rfind("SWEEP ", 0) != 0) continue;
            std::istringstream w(line.substr(6));
            std::string what;
            size_t i = 0;
            w >> what >> i;
            if (i >= outcomes.size()) continue;
            if (what == "begin") begun.push_back(i);
            if (what == "hang") hung = i;
            if (what == "end") {
                std::lock_guard l(mu);
                SweepOutcome& o = outcomes[i];
                o.ended = true;
                w >> o.code >> o.ms >> o.cpuMS >> o.held >> o.errBytes >> o.outBytes;
                w.ignore(1);
                std::getline(w, o.faults, '\t');
                std::getline(w, o.note);
                finished.insert(i);
            }
        }
        std::optional<size_t> broken;
        if (!begun.empty() && !finished.count(begun.back())) broken = begun.back();
        if (broken) {
            std::lock_guard l(mu);
            std::string how = hung == broken
                                  ? fmt::format("did not end within {} s after it was stopped as by Ctrl+C",
                                                std::chrono::duration_cast<std::chrono::seconds>(kSweepStopGrace).count())
                                  : "took the process down (exit status " + std::to_string(res.ExitCode) +
                                        (res.ExitCode == -1 ? ": a signal" : "") + ")";
            std::string tail = res.Err.size() > 400 ? res.Err.substr(res.Err.size() - 400) : res.Err;
            outcomes[*broken].note = how + (tail.empty() ? "" : "; its standard error ended: " + tail);
        }
        std::vector<size_t> rest;
        for (size_t i : todo)
            if (!finished.count(i) && (!broken || i != *broken)) rest.push_back(i);
        // A child that ran nothing would run nothing again.
        if (!broken && rest.size() == todo.size()) {
            std::lock_guard l(mu);
            for (size_t i : rest)
                if (outcomes[i].note.empty())
                    outcomes[i].note = "not run: the child ended with status " + std::to_string(res.ExitCode) + " before it";
            return;
        }
        todo = std::move(rest);
    }
}

// Whether the sweep makes a run. Under wine, where the Windows tests run, a run costs several
// times what it costs here: there each command runs in the table format alone, against the
// plain answers and one hostile shape, a command after another taking the next one, and
// meets no hostile answer behind its lookups.
bool sweepTakes(const SweepRun& r) {
    if (r.format > 0 && !sweepShapes()[r.shape].readable && !sweepCommands()[r.command].ws) return false;
#ifdef _WIN32
    const size_t hostile = sweepFirstWSShape() - kSweepPlainShapes;
    return r.target.empty() && r.format == 0 &&
           (r.shape < kSweepPlainShapes || r.shape == kSweepPlainShapes + r.command % hostile);
#else
    return true;
#endif
}

// The distinct requests of a run as "METHOD /path", in the order of their first sending.
std::vector<std::string> sweepDistinct(const std::vector<Recorded>& requests) {
    std::vector<std::string> out;
    for (const auto& req : requests)
        if (std::string k = req.Method + " " + req.Path; std::find(out.begin(), out.end(), k) == out.end())
            out.push_back(k);
    return out;
}

// Makes the runs of these commands in the test of the given name, in two rounds: first each
// command against the empty success and the good records (against a plain session for the
// lines of the WebSocket sessions) in the first format; then the other shapes and formats of
// the commands that sent a request (what sends none reads no answer, so no shape of one can
// change how it ends), and for a command that made several requests against the good records
// each hostile shape at its last request alone. Then checks every run against its bounds.
void sweepCommandsOf(const std::vector<size_t>& commands, const std::string& filter) {
    SweepServer server;
    EnvGuard childVar{kSweepChildVar, "1"};
    const std::string url = server.api.URL();
    EnvGuard serverVar{kSweepServerVar, url.c_str()};
    // The children run whatever test runner's sharding or report file this process was given as a whole.
    EnvGuard shardIndex{"GTEST_SHARD_INDEX", nullptr};
    EnvGuard shardTotal{"GTEST_TOTAL_SHARDS", nullptr};
    EnvGuard report{"GTEST_OUTPUT", nullptr};

    std::vector<SweepOutcome> outcomes;
    std::mutex mu;
    std::vector<size_t> ran;
    auto sweep = [&](const std::vector<SweepRun>& more) {
        std::vector<SweepRun> taken;
        for (const auto& r : more)
            if (sweepTakes(r)) taken.push_back(r);
        const size_t first = server.add(taken);
        outcomes.resize(first + taken.size());
        // Two children: a run waits on its server about as long as it computes.
        std::vector<std::vector<size_t>> work(2);
        for (size_t k = 0; k < taken.size(); k++) {
            work[k % work.size()].push_back(first + k);
            ran.push_back(first + k);
        }
        std::vector<std::thread> threads;
        for (auto& w : work) threads.emplace_back([&, w] { sweepShard(w, server, outcomes, mu, filter); });
        for (auto& th : threads) th.join();
        auto requests = server.requests();
        for (size_t i = first; i < outcomes.size(); i++) outcomes[i].requests = std::move(requests[i]);
        return first;
    };
    const size_t firstWS = sweepFirstWSShape();
    std::vector<SweepRun> round;
    for (size_t c : commands) {
        if (sweepCommands()[c].ws) {
            round.push_back({.command = c, .shape = firstWS});
        } else {
            round.push_back({.command = c, .shape = kSweepEmpty});
            round.push_back({.command = c, .shape = kSweepGood});
        }
    }
    const size_t firstRound = sweep(round);
    // The runs of the first round by command: the base of the bounds, and the good records.
    std::map<size_t, size_t> baseOf, goodOf;
    for (size_t i = firstRound; i < outcomes.size(); i++) {
        const SweepRun r = server.run(i);
        (r.shape == kSweepGood ? goodOf : baseOf)[r.command] = i;
    }
    round.clear();
    for (size_t c : commands) {
        if (!baseOf.count(c)) continue;
        const SweepOutcome& base = outcomes[baseOf[c]];
        const SweepOutcome* good = goodOf.count(c) ? &outcomes[goodOf[c]] : nullptr;
        if (base.requests.empty() && (!good || good->requests.empty())) continue;
        const bool ws = sweepCommands()[c].ws;
        for (size_t s = 0; s < sweepShapes().size(); s++) {
            if (sweepShapes()[s].ws != ws) continue;
            for (size_t f = 0; f < kSweepFormatCount; f++) {
                const bool first = f == 0 && (s == kSweepEmpty || s == kSweepGood || s == firstWS);
                // A terminal session prints its record in the other formats and dials nothing.
                const bool dials = f == 0 || sweepCommands()[c].words.back() == "exec";
                if (!first && (!ws || dials)) round.push_back({.command = c, .shape = s, .format = f});
            }
        }
        if (!good) continue;
        const auto distinct = sweepDistinct(good->requests);
        if (distinct.size() < 2) continue;
        for (size_t s = kSweepGood + 1; s < firstWS; s++)
            for (size_t f = 0; f < (sweepShapes()[s].outOfRange ? kSweepFormatCount : 1); f++)
                round.push_back({.command = c, .shape = s, .format = f, .target = distinct.back()});
    }
    sweep(round);

    std::vector<std::pair<long, size_t>> slowest;
    int64_t mostHeld = 0;
    for (size_t i : ran) {
        const SweepOutcome& o = outcomes[i];
        const SweepRun r = server.run(i);
        if (!o.ended) {
            ADD_FAILURE() << sweepDescribe(r) << ": " << o.note;
            continue;
        }
        mostHeld = std::max(mostHeld, o.held);
        slowest.push_back({o.cpuMS, i});
        const bool isBase = baseOf.count(r.command) && baseOf[r.command] == i;
        const SweepBounds b = isBase ? kSweepBaseBounds : sweepBounds(sweepShapes()[r.shape], outcomes[baseOf[r.command]], o);
        std::string wrong = o.faults;
        if (auto req = sweepEmptyIDRequest(o.requests); !req.empty())
            wrong += "a request carried an empty id: " + sweepLastLine(req) + "; ";
        if (!sweepDocumented(o.code)) wrong += fmt::format("exit code {} is not a documented one; ", o.code);
        if (o.held > b.held) wrong += fmt::format("held {} bytes at its peak, more than {}; ", o.held, b.held);
        if (o.cpuMS > b.cpuMS) wrong += fmt::format("took {} ms of processor time, more than {}; ", o.cpuMS, b.cpuMS);
        if (o.errBytes > b.errBytes)
            wrong += fmt::format("wrote {} bytes to standard error, more than {}; ", o.errBytes, b.errBytes);
        if (o.outBytes > b.outBytes)
            wrong += fmt::format("wrote {} bytes to standard output, more than {}; ", o.outBytes, b.outBytes);
        if (!wrong.empty()) ADD_FAILURE() << sweepDescribe(r) << ": " << wrong << "exit " << o.code << ": " << o.note.substr(0, 200);
    }
    // A meter that counts nothing (an allocator of the platform's own in place of the test
    // program's) would pass every bound of memory.
    EXPECT_GT(mostHeld, 64 * 1024) << "the memory meter counted next to nothing in every run";
    std::sort(slowest.rbegin(), slowest.rend());
    std::cout << "swept " << commands.size() << " command lines (" << ran.size() << " runs); most processor time:";
    for (size_t k = 0; k < std::min<size_t>(5, slowest.size()); k++)
        std::cout << "\n  " << slowest[k].first << " ms  " << sweepDescribe(server.run(slowest[k].second));
    std::cout << std::endl;
}

// ---- commands printed for pasting, against answers whose every text is a piece of shell

// Texts that the system's shell runs when a pasted command holds them unquoted; each makes the
// file X. The last begins with "-", which no printed command may hold where options are read.
#ifdef _WIN32
// cmd.exe: "&" ends a command, "%...%" is expanded inside quotes too, "^" escapes outside them.
const char* const kPasteTexts[] = {"a & echo>X & b", "a%PATH%^b&echo>X", "-a&echo>X"};
const char* const kPasteMark = "echo>X";
#else
const char* const kPasteTexts[] = {"a;touch X", "$(touch X)", "`touch X`", "-a;touch X"};
const char* const kPasteMark = "touch X";
#endif
const char* const kPastePrograms[] = {"zelk", "git", "docker", "kubectl", "curl", "claude", "npx", "helm"};
constexpr int kPasteParts = 48;
// A run waits no longer than this for what the answers never bring.
constexpr auto kPasteRunLimit = 1000ms;

// The states of an answer a command prints advice for, each met at one request of a command.
struct PasteState {
    const char* name;
    int status;
    const char* body;  // "{text}" stands for the text of the run
};
const PasteState kPasteStates[] = {
    {"missing", 200, "{}"},
    {"null", 200, R"({"data":null})"},
    {"empty", 200, R"({"data":[],"meta":{"current_page":1,"last_page":1,"per_page":1,"total":0}})"},
    {"404", 404, R"({"message":"{text}","error":"{text}"})"},
    {"409", 409, R"({"message":"{text}","error":"{text}"})"},
};

// What a member of an answer holds: a text, or what a command was seen to read it as.
enum class PasteKind { Text, Number, Bool, Object, Objects, Texts };

// The server of the paste sweep: every answer is one record (and a list of it under `data`)
// holding every member any answer of the client's endpoints has, each a text unless the member
// is read as something else. What a member is read as is learnt from the errors of the runs
// ("field K: type must be boolean, ...") and kept for the later runs. One request of a run can
// meet a state of its own in place of the record.
class PasteServer {
public:
    PasteServer() {
        for (const auto& e : api::EndpointRegistry()) {
            for (std::string f : e.Response) {
                if (auto colon = f.find(':'); colon != std::string::npos) f = f.substr(colon + 1);
                std::istringstream parts(f);
                std::vector<std::string> segs;
                for (std::string seg; std::getline(parts, seg, '.');) segs.push_back(seg);
                // A list's records are records of the answer's own level.
                if (!segs.empty() && (segs[0] == "data[]" || segs[0] == "data")) segs.erase(segs.begin());
                for (size_t k = 0; k < segs.size(); k++) {
                    std::string key = segs[k];
                    const bool list = key.size() > 2 && key.ends_with("[]");
                    if (list) key.resize(key.size() - 2);
                    if (key.empty() || key == "data" || key == "meta") continue;
                    const bool last = k + 1 == segs.size();
                    PasteKind kind = list ? (last ? PasteKind::Texts : PasteKind::Objects)
                                          : (last ? PasteKind::Text : PasteKind::Object);
                    auto [it, added] = kinds_.emplace(key, kind);
                    if (!added && it->second == PasteKind::Text) it->second = kind;
                }
            }
        }
        std::istringstream ints(kSweepIntegerMembers);
        for (std::string w; ints >> w;) kinds_[w] = PasteKind::Number;
        api.OnOther([this](const Recorded&) {
            std::lock_guard l(mu_);
            if (++requests_ == stateAt_ && state_) {
                std::string body = state_->body;
                for (size_t at = body.find("{text}"); at != std::string::npos; at = body.find("{text}"))
                    body.replace(at, 6, Json(text_).dump().substr(1, Json(text_).dump().size() - 2));
                return Reply::text(state_->status, body, "application/json; charset=utf-8");
            }
            return Reply::text(200, body_, "application/json; charset=utf-8");
        });
    }

    // The answers of the next run: every text `text`; ids and names the sample name where
    // `sampleIDs` (so that a lookup by the sample name finds its record); the request `at` (from
    // 1) answered in `state` when one is given.
    void serve(const std::string& text, bool sampleIDs, const PasteState* state = nullptr, size_t at = 0) {
        std::lock_guard l(mu_);
        text_ = text;
        sampleIDs_ = sampleIDs;
        state_ = state;
        stateAt_ = at;
        requests_ = 0;
        Json top = object();
        top["data"] = Json::array({top});
        top["meta"] = {{"current_page", 1}, {"last_page", 1}, {"per_page", 1}, {"total", 1}};
        body_ = top.dump();
    }

    // The requests of the run since serve.
    size_t requests() {
        std::lock_guard l(mu_);
        return requests_;
    }

    // Learns from a run's error what a member is read as; true when that changed an answer.
    bool learn(const std::string& err) {
        static const std::string head = "field ", must = ": type must be ";
        bool changed = false;
        for (size_t at = err.find(head); at != std::string::npos; at = err.find(head, at + 1)) {
            const size_t colon = err.find(must, at);
            if (colon == std::string::npos) continue;
            std::string key = err.substr(at + head.size(), colon - at - head.size());
            if (key.find_first_of(" \n") != std::string::npos || key == "data" || key == "meta") continue;
            if (auto dot = key.rfind('.'); dot != std::string::npos) key = key.substr(dot + 1);
            const std::string rest = err.substr(colon + must.size(), 7);
            std::lock_guard l(mu_);
            PasteKind& kind = kinds_[key];
            PasteKind was = kind;
            if (rest.starts_with("boolean")) kind = PasteKind::Bool;
            else if (rest.starts_with("number")) kind = PasteKind::Number;
            else if (rest.starts_with("object")) kind = kind == PasteKind::Texts ? PasteKind::Objects : PasteKind::Object;
            else if (rest.starts_with("array")) kind = PasteKind::Objects;
            else if (rest.starts_with("string")) kind = kind == PasteKind::Objects ? PasteKind::Texts : PasteKind::Text;
            changed = changed || kind != was;
        }
        return changed;
    }

private:
    Json text(const std::string& key) const {
        // A time is read as one: a text there ends the command before anything is printed.
        if (key.ends_with("_at") || key.ends_with("_time") || key == "time" || key == "timestamp" || key == "date")
            return "2026-01-01T00:00:00Z";
        if (sampleIDs_ && (key == "id" || key.ends_with("_id") || key == "name" || key == "slug")) return kSweepName;
        return text_;
    }
    // A record of every member, its records and lists of records empty: an answer of every
    // member at more levels is too large to read as often as the sweep does.
    Json object() const {
        Json o = Json::object();
        for (const auto& [key, kind] : kinds_) {
            switch (kind) {
                case PasteKind::Text: o[key] = text(key); break;
                case PasteKind::Number: o[key] = 1; break;
                case PasteKind::Bool: o[key] = true; break;
                case PasteKind::Texts: o[key] = Json::array({text(key)}); break;
                case PasteKind::Object: o[key] = Json::object(); break;
                case PasteKind::Objects: o[key] = Json::array(); break;
            }
        }
        return o;
    }

    std::mutex mu_;
    std::map<std::string, PasteKind> kinds_;
    std::string text_;
    bool sampleIDs_ = false;
    const PasteState* state_ = nullptr;
    size_t stateAt_ = 0, requests_ = 0;
    std::string body_ = "{}";

public:
    // Last: it stops answering before the answers it reads go.
    FakeAPI api;
};

// The command of a printed line, as a user would select it to paste.
struct PastedLine {
    std::string command;
    // The command ends inside the server's text: a character of it ends the command there, and
    // pasted with the rest of the line, the rest runs.
    bool cutByText = false;
};

// The command of a printed line: from a program's name (at the line's start or after a blank,
// a quote, a backquote, "(" or ":") to the first character outside quotes that ends a command
// in a sentence or the line's end. A line that names no program but holds options ("More
// results: --cursor X") gives them after "zelk", as the user adds them to the command they ran.
// The shell's quotes: POSIX single and double quotes and the backslash; cmd.exe's double quotes.
std::optional<PastedLine> pastedCommand(const std::string& line, const std::string& text = "") {
    size_t start = std::string::npos;
    // Whether the command starts where a sentence sets one apart (not a program's name in prose,
    // "git provider a;b"): only there does a text that ends it count as cutting it.
    bool setApart = false;
    for (const char* prog : kPastePrograms) {
        const std::string word = std::string(prog) + " ";
        for (size_t at = line.find(word); at != std::string::npos; at = line.find(word, at + 1)) {
            if (at == 0 || std::strchr(" '\"`(:", line[at - 1])) {
                if (at < start) {
                    start = at;
                    setApart = at == 0 || line[at - 1] != ' ' || (at >= 2 && std::strchr(":(", line[at - 2]));
                }
                break;
            }
        }
    }
    std::string prefix;
    if (start == std::string::npos) {
        // An option whose value is the server's text, maybe in quotes.
        for (size_t at = line.find("--"); !text.empty() && at != std::string::npos; at = line.find("--", at + 1)) {
            if (at > 0 && line[at - 1] != ' ') continue;
            size_t value = at + 2;
            while (value < line.size() && (std::isalnum(static_cast<unsigned char>(line[value])) || line[value] == '-')) value++;
            if (value == at + 2 || value >= line.size() || line[value] != ' ') continue;
            value++;
            if (value < line.size() && (line[value] == '\'' || line[value] == '"')) value++;
            if (line.compare(value, text.size(), text) == 0) {
                start = at;
                prefix = "zelk ";
                setApart = true;
                break;
            }
        }
    }
    if (start == std::string::npos) return std::nullopt;
#ifdef _WIN32
    const char* quotes = "\"";
    const char* ends = "&|<>";
    const bool escapes = false;
#else
    const char* quotes = "'\"";
    const char* ends = ";&|<>()`";
    const bool escapes = true;
#endif
    char quote = 0;
    size_t end = start;
    for (; end < line.size(); end++) {
        const char ch = line[end];
        if (quote) {
            if (ch == quote) quote = 0;
            else if (escapes && quote == '"' && ch == '\\') end++;
            continue;
        }
        if (std::strchr(quotes, ch)) quote = ch;
        else if (escapes && ch == '\\') end++;
        else if (std::strchr(ends, ch)) break;
    }
    end = std::min(end, line.size());
    PastedLine out{prefix + line.substr(start, end - start)};
    if (setApart && !text.empty() && end < line.size())
        for (size_t at = line.find(text); at != std::string::npos; at = line.find(text, at + 1))
            if (at <= end && end < at + text.size()) out.cutByText = true;
    return out;
}

// The stand-ins for the programs: each logs its arguments, each ended by a NUL.
void pasteStandIns(const std::string& bin) {
    std::filesystem::create_directories(fsPath(bin));
    for (const char* prog : kPastePrograms) {
#ifdef _WIN32
        std::filesystem::copy_file(fsPath(helperProgram("zelk_echo_args")), fsPath(bin + "\\" + prog + ".exe"),
                                   std::filesystem::copy_options::overwrite_existing);
#else
        util::writeFile(bin + "/" + prog, "#!/bin/sh\nprintf '%s\\0' \"$@\" >> \"$ZELK_PASTE_LOG\"\n", 0755);
#endif
    }
}

// Pastes the command into the system's shell in the folder `run`, the stand-ins first on PATH.
void pasteRunShell(const std::string& command, const std::string& bin, const std::string& run, const std::string& log) {
#ifdef _WIN32
    // A batch file's line reads as a line typed at cmd.exe's prompt, but for "%" of a name that
    // is not set, which stays at the prompt and goes in a batch file: the texts set none.
    EnvGuard logVar{"ZELK_ECHO_LOG", log.c_str()};
    std::string folder = bin;
    std::replace(folder.begin(), folder.end(), '/', '\\');
    const std::string script = log + ".cmd";
    util::writeFile(script, "@set \"PATH=" + folder + ";%PATH%\"\r\n@" + command + "\r\n", 0755);
    platform::RunProcess({.Args = {script}, .Dir = run});
#else
    EnvGuard logVar{"ZELK_PASTE_LOG", log.c_str()};
    platform::RunProcess({.Args = {"/bin/sh", "-c", "PATH=" + bin + ":$PATH; " + command}, .Dir = run});
#endif
}

// Pastes each printed line that holds the server's text into the system's shell in an empty
// folder, with logging stand-ins for the programs first on PATH. What went wrong, or nothing.
std::string pasteCheck(const std::string& printed, const std::string& text, const std::string& bin) {
    std::string wrong;
    std::istringstream lines(printed);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // A line without the server's text has nothing of it to run (a listing of commands,
        // a completion script): pasting it could only cost time.
        if (line.find(kPasteMark) == std::string::npos) continue;
        auto pasted = pastedCommand(line, text);
        if (!pasted) continue;
        if (pasted->cutByText) wrong += "in \"" + line + "\" the server's text ends the command; ";
        const std::string& command = pasted->command;
        TempDir dir;
        const std::string log = dir.file("log");
        const std::string run = dir.file("run");
        std::filesystem::create_directories(fsPath(run));
        pasteRunShell(command, bin, run, log);
        std::error_code ec;
        if (std::filesystem::exists(fsPath(dir.file("run/X")), ec)) {
            wrong += "pasting \"" + line + "\" ran the server's text; ";
            continue;
        }
        // Where the command holds the text, a program gets it as one argument (a sentence's
        // stop may follow it), and never as an option.
        if (command.find(kPasteMark) == std::string::npos) continue;
#ifdef _WIN32
        // Open: under wine the stand-ins log nothing in this test, though the same batch line
        // pasted by hand gives the stand-in the text whole. What runs is still checked above.
        continue;
#endif
        std::string logged;
        try {
            logged = util::readFile(log);
        } catch (const std::exception&) {
        }
        bool whole = false;
        for (size_t at = 0; at < logged.size();) {
            size_t end = logged.find('\0', at);
            if (end == std::string::npos) end = logged.size();
            std::string arg = logged.substr(at, end - at);
            // Whole in one argument, maybe after a key ("topic=") or before a sentence's stop.
            if (arg.find(text) != std::string::npos) whole = true;
            if (text.starts_with('-') && arg.starts_with(text))
                wrong += "pasting \"" + line + "\" gives the server's text where options are read; ";
            at = end + 1;
        }
        if (!whole) wrong += "pasting \"" + line + "\" does not pass the server's text as one argument; ";
    }
    return wrong;
}

// Runs one command line against the paste server under the run limit; gives its exit code,
// standard output and error.
std::tuple<int, std::string, std::string> pasteRun(SweepChildEnv& env, const std::vector<std::string>& args) {
    env.refresh();
    auto t = sweepApp(env, 200ms);
    const std::optional<int> ended = sweepRunStopped(t, args, kPasteRunLimit);
    if (!ended) return {-1, "", "did not end after it was stopped"};
    return {*ended, t->outText(), t->errText()};
}

// The name of the running test, for the children's filter.
std::string sweepTestName() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::string(info->test_suite_name()) + "." + info->name();
}

// ---- values from the command line and the environment that are not UTF-8

// A value with a Latin-1 byte, and the same letter in UTF-8.
const char* const kNotUTF8 = "a\xE9" "b";
const char* const kUTF8 = "a\xC3\xA9" "b";
constexpr int kTextParts = 8;
// A run waits no longer than this for what the answers never bring.
constexpr auto kTextRunLimit = 1000ms;

// One value a command line gives: a flag's (by name) or a positional argument's (its place from 1).
struct TextRoad {
    size_t command = 0;
    std::string flag{};
    size_t arg = 0;
    cli::ValueForm form = cli::ValueForm::Text;
};

// Every value of the tree's command lines that is given as words: each string or list flag once
// (on the first runnable command that has it; an inherited flag is one flag), and each positional
// argument of each runnable command.
const std::vector<TextRoad>& textRoads() {
    static const std::vector<TextRoad> roads = [] {
        TestApp t;
        auto root = cmd::NewRoot(*t.app);
        std::set<const cli::Flag*> seen;
        std::set<std::pair<const cli::Command*, size_t>> seenArgs;
        std::vector<TextRoad> out;
        for (size_t c = 0; c < sweepCommands().size(); c++) {
            const SweepCommand& sc = sweepCommands()[c];
            if (sc.ws) continue;
            cli::Command* cmd = root.get();
            for (const auto& w : sc.words) cmd = cmd ? cmd->Find(w) : nullptr;
            if (!cmd || !cmd->Runnable()) continue;
            std::vector<cli::FlagPtr> flags = cmd->LocalFlags();
            for (const auto& f : cmd->InheritedFlags()) flags.push_back(f);
            for (const auto& f : flags) {
                const bool text = f->kind == cli::FlagKind::String || f->kind == cli::FlagKind::StringSlice ||
                                  f->kind == cli::FlagKind::StringArray;
                if (text && seen.insert(f.get()).second) out.push_back({.command = c, .flag = f->name, .form = f->form});
            }
            size_t place = 0;
            for (const auto& a : sc.rest) {
                if (a.rfind("--", 0) == 0) continue;
                if (seenArgs.insert({cmd, place}).second)
                    out.push_back({.command = c, .arg = place + 1,
                                   .form = cmd->ArgForm ? cmd->ArgForm(place) : cli::ValueForm::Text});
                place++;
            }
        }
        return out;
    }();
    return roads;
}

// The command line of a road with its value given as `value`: the flag right after the command's
// path (a required one keeps its sample later in the line), or the argument in its place.
std::vector<std::string> textRoadArgs(const TextRoad& road, const std::string& value, const std::string& api) {
    const SweepCommand& sc = sweepCommands()[road.command];
    std::vector<std::string> args = sc.words;
    if (!road.flag.empty()) args.push_back("--" + road.flag + "=" + value);
    size_t place = 0;
    for (std::string a : sc.rest) {
        if (a.rfind("--", 0) != 0 && ++place == road.arg) a = value;
        if (auto at = a.find("{api}"); at != std::string::npos) a.replace(at, 5, api);
        args.push_back(a);
    }
    return args;
}

// The request that carries U+FFFD (escaped, as bytes, or percent-encoded), where a text reached
// the server changed; empty when none does.
std::string textChangedIn(const std::vector<Recorded>& requests) {
    for (const auto& r : requests)
        for (const std::string& part : {r.Path, r.RawQuery, r.Body})
            for (const char* mark : {"\\ufffd", "\xEF\xBF\xBD", "%EF%BF%BD", "%ef%bf%bd"})
                if (part.find(mark) != std::string::npos) return r.Method + " " + r.Path + (r.RawQuery.empty() ? "" : "?" + r.RawQuery);
    return "";
}

// Whether a request carries the UTF-8 value as it was given (in a body, or percent-encoded).
bool sentAsGiven(const std::vector<Recorded>& requests) {
    for (const auto& r : requests)
        if (r.Body.find(kUTF8) != std::string::npos || r.Path.find("a%C3%A9b") != std::string::npos ||
            r.RawQuery.find("a%C3%A9b") != std::string::npos)
            return true;
    return false;
}

// Runs lines against the sweep's server, each on a run of its own with the good records: the
// exit code, standard error and requests of each.
struct TextOutcome {
    int code = 0;
    std::string err{};
    std::vector<Recorded> requests{};
};
std::vector<TextOutcome> textRuns(SweepServer& server, SweepChildEnv& env, const std::vector<std::vector<std::string>>& lines) {
    const std::string url = server.api.URL();
    std::vector<SweepRun> runs(lines.size(), SweepRun{.shape = kSweepGood});
    const size_t first = server.add(runs);
    std::vector<TextOutcome> out(lines.size());
    for (size_t k = 0; k < lines.size(); k++) {
        env.refresh();
        const std::string config = env.dir.file("config-" + std::to_string(first + k) + ".yaml");
        env.config.set(config.c_str());
        const std::string runURL = sweepRunURL(url, first + k);
        env.apiURL.set(runURL.c_str());
        auto t = sweepApp(env, 20ms);
        const std::optional<int> ended = sweepRunStopped(t, lines[k], kTextRunLimit);
        out[k].code = ended.value_or(-1);
        out[k].err = ended ? t->errText() : "did not end after it was stopped";
    }
    auto requests = server.requests();
    for (size_t k = 0; k < lines.size(); k++) out[k].requests = std::move(requests[first + k]);
    return out;
}

std::string textLine(const std::vector<std::string>& args) {
    std::string line = "zelk";
    for (const auto& a : args) line += " " + a;
    return line;
}

}  // namespace

class CommandSweep : public ::testing::TestWithParam<int> {};

// The command tree, a part of its lines (every kSweepParts-th) in each test.
TEST_P(CommandSweep, EveryCommandEndsWithADocumentedCode) {
    if (const char* child = std::getenv(kSweepChildVar); child && *child) {
        sweepChild();
        return;
    }
    std::vector<size_t> commands;
    for (size_t c = 0; c < sweepCommands().size(); c++)
        if (!sweepCommands()[c].ws && c % kSweepParts == static_cast<size_t>(GetParam())) commands.push_back(c);
    ASSERT_FALSE(commands.empty());
    sweepCommandsOf(commands, sweepTestName());
}

INSTANTIATE_TEST_SUITE_P(Tree, CommandSweep, ::testing::Range(0, kSweepParts),
                         [](const ::testing::TestParamInfo<int>& p) { return fmt::format("part{:02}", p.param); });

// The WebSocket sessions against hostile frames.
TEST(CommandSweepSessions, EverySessionEndsWithADocumentedCode) {
#ifdef _WIN32
    GTEST_SKIP() << "the test WebSocket server runs on Linux only";
#endif
    if (const char* child = std::getenv(kSweepChildVar); child && *child) {
        sweepChild();
        return;
    }
    std::vector<size_t> commands;
    for (size_t c = 0; c < sweepCommands().size(); c++)
        if (sweepCommands()[c].ws) commands.push_back(c);
    sweepCommandsOf(commands, sweepTestName());
}

class CommandSweepPastes : public ::testing::TestWithParam<int> {};

// Every command, run against answers whose every text is a piece of shell (ids and names the
// sample name in one more run, so that lookups find their records and go on), and with each of
// its requests answered in each state a command prints advice for: what it prints for pasting,
// pasted, runs none of it and hands the text to the program as one argument, never as an option.
TEST_P(CommandSweepPastes, NoPrintedCommandRunsAServersText) {
    PasteServer server;
    const std::string api = server.api.URL();
    SweepChildEnv env;
    env.apiURL.set(api.c_str());
    env.config.set(env.dir.file("config.yaml").c_str());
    const std::string bin = env.dir.file("bin");
    pasteStandIns(bin);
    size_t runs = 0, lines = 0;
    for (size_t c = 0; c < sweepCommands().size(); c++) {
        const SweepCommand& sc = sweepCommands()[c];
        if (sc.ws || c % kPasteParts != static_cast<size_t>(GetParam())) continue;
        // The line as the tree gives it, then with the flags that lead to advice.
        for (int withAdvice = 0; withAdvice < (sc.advice.empty() ? 1 : 2); withAdvice++) {
            std::vector<std::string> args = sc.words;
            if (withAdvice) args.insert(args.end(), sc.advice.begin(), sc.advice.end());
            for (const auto& a : sc.rest) {
                std::string v = a;
                if (auto at = v.find("{api}"); at != std::string::npos) v.replace(at, 5, api);
                args.push_back(v);
            }
            std::string line = "zelk";
            for (const auto& a : args) line += " " + a;
            // One run and its check: the requests of the run checked (none when it still learnt),
            // or nothing when the run did not end.
            auto paste = [&](const std::string& text, bool sampleIDs, const PasteState* state,
                             size_t at) -> std::optional<size_t> {
                // A run again while it learns what the answers' members are read as.
                for (int round = 0; round < 6; round++) {
                    server.serve(text, sampleIDs, state, at);
                    auto [code, out, err] = pasteRun(env, args);
                    runs++;
                    if (code == -1) {
                        ADD_FAILURE() << line << ": " << err;
                        return std::nullopt;
                    }
                    if (code != 0 && server.learn(err)) continue;
                    for (const std::string& printed : {out, err}) {
                        std::istringstream ls(printed);
                        for (std::string l; std::getline(ls, l);) lines += pastedCommand(l) ? 1 : 0;
                    }
                    if (auto wrong = pasteCheck(out + "\n" + err, text, bin); !wrong.empty())
                        ADD_FAILURE() << line << "  [every text " << text << (state ? std::string(", last answer ") + state->name : "")
                                      << "]: " << wrong;
                    return server.requests();
                }
                return size_t{0};
            };
            // Each text everywhere, ids too; then the first one everywhere but the ids and names.
            size_t requests = 0;
            for (size_t k = 0; k <= std::size(kPasteTexts); k++) {
                auto made = paste(kPasteTexts[k % std::size(kPasteTexts)], k == std::size(kPasteTexts), nullptr, 0);
                if (!made) return;
                if (k < std::size(kPasteTexts)) requests = std::max(requests, *made);
            }
            // The first text, each request in turn answered in each state (the requests before it
            // answer well, so the command is where that answer leads).
            for (size_t at = 1; at <= requests; at++)
                for (const PasteState& state : kPasteStates)
                    if (!paste(kPasteTexts[0], false, &state, at)) return;
        }
    }
    std::cout << "ran " << runs << " command lines; " << lines << " printed lines held a command" << std::endl;
}

INSTANTIATE_TEST_SUITE_P(Tree, CommandSweepPastes, ::testing::Range(0, kPasteParts),
                         [](const ::testing::TestParamInfo<int>& p) { return fmt::format("part{:02}", p.param); });

class CommandSweepTexts : public ::testing::TestWithParam<int> {};

// Every value a command line gives as words, a part of them (every kTextParts-th) in each test:
// given a Latin-1 byte, a text is refused before any request, naming its flag or argument and the
// byte's offset; a file name goes on as its bytes; given UTF-8, the value is taken, and no request
// of any run carries U+FFFD.
TEST_P(CommandSweepTexts, NoRequestCarriesAChangedText) {
    SweepServer server;
    SweepChildEnv env;
    std::vector<const TextRoad*> roads;
    std::vector<std::vector<std::string>> lines;
    const std::string api = server.api.URL();
    for (size_t k = 0; k < textRoads().size(); k++) {
        if (k % kTextParts != static_cast<size_t>(GetParam())) continue;
        roads.push_back(&textRoads()[k]);
        lines.push_back(textRoadArgs(textRoads()[k], kNotUTF8, api));
        lines.push_back(textRoadArgs(textRoads()[k], kUTF8, api));
    }
    ASSERT_FALSE(roads.empty());
    const auto outcomes = textRuns(server, env, lines);
    size_t refused = 0, sent = 0;
    for (size_t k = 0; k < roads.size(); k++) {
        const TextRoad& road = *roads[k];
        const TextOutcome& bad = outcomes[2 * k];
        const TextOutcome& good = outcomes[2 * k + 1];
        const std::string source = road.flag.empty() ? "argument " + std::to_string(road.arg) : "flag --" + road.flag;
        const std::string refusal = source + " is not UTF-8 text: byte 0xe9 at offset 1";
        if (road.form == cli::ValueForm::Bytes) {
            EXPECT_TRUE(sweepDocumented(bad.code)) << textLine(lines[2 * k]) << ": exit " << bad.code << ": " << bad.err;
        } else {
            EXPECT_EQ(bad.code, 1) << textLine(lines[2 * k]) << ": " << bad.err;
            EXPECT_NE(bad.err.find("Error: " + refusal + "\n"), std::string::npos) << textLine(lines[2 * k]) << ": " << bad.err;
            EXPECT_TRUE(bad.requests.empty()) << textLine(lines[2 * k]) << ": " << bad.requests.size() << " requests";
            refused++;
        }
        EXPECT_EQ(good.err.find("is not UTF-8 text"), std::string::npos) << textLine(lines[2 * k + 1]) << ": " << good.err;
        EXPECT_NE(good.code, -1) << textLine(lines[2 * k + 1]) << ": " << good.err;
        for (size_t run : {2 * k, 2 * k + 1})
            if (auto changed = textChangedIn(outcomes[run].requests); !changed.empty())
                ADD_FAILURE() << textLine(lines[run]) << ": " << changed << " carries U+FFFD";
        sent += sentAsGiven(good.requests) ? 1 : 0;
    }
    // The part's texts reach requests as given (names looked up, values sent).
    EXPECT_GT(sent, 0u);
    std::cout << roads.size() << " values: " << refused << " refused as text, " << sent << " sent as given" << std::endl;
}

INSTANTIATE_TEST_SUITE_P(Tree, CommandSweepTexts, ::testing::Range(0, kTextParts),
                         [](const ::testing::TestParamInfo<int>& p) { return fmt::format("part{:02}", p.param); });

// Each environment variable the program reads as a text, once with a Latin-1 byte: the command
// stops naming the variable, and nothing reaches the server changed.
TEST(CommandSweepTexts, EnvironmentValues) {
    SweepServer server;
    SweepChildEnv env;
    struct Case {
        const char* variable;
        std::vector<std::string> args;
    };
    const std::vector<Case> cases = {
        {"ZELK_PROJECT", {"status"}},
        {"ZELK_PROJECT", {"deploy", "sample-dir"}},
        {"ZELK_TOKEN", {"whoami"}},
        {"ZELK_CONTEXT", {"whoami"}},
        {"ZELK_EXPORT_PASSPHRASE", {"org", "export", "--secrets", "--no-wait"}},
        {"ZELK_IMPORT_PASSPHRASE", {"org", "import", "sample.yaml", "--yes"}},
        {"AWS_ACCESS_KEY_ID", {"org", "export", "--to", "s3://bucket/x", "--s3-endpoint", "https://s3.example", "--no-wait"}},
        {"AWS_SECRET_ACCESS_KEY", {"org", "export", "--to", "s3://bucket/x", "--s3-endpoint", "https://s3.example", "--no-wait"}},
        {"AWS_REGION", {"org", "export", "--to", "s3://bucket/x", "--s3-endpoint", "https://s3.example", "--no-wait"}},
        {"SAMPLE_REGISTRY_PASSWORD", {"runtimes", "sources", "add", "--name", "s1", "--kind", "oci-catalog", "--url", "r/x:1",
                                      "--registry-username", "u", "--registry-password-env", "SAMPLE_REGISTRY_PASSWORD"}},
    };
    for (const auto& c : cases) {
        const std::string variable = c.variable, value = std::string("pass") + kNotUTF8 + "word-long-enough";
        // An S3 place needs both keys; the variable tried holds the Latin-1 byte.
        EnvGuard keyID{"AWS_ACCESS_KEY_ID", "AKIA1"};
        EnvGuard secret{"AWS_SECRET_ACCESS_KEY", "sk1"};
        EnvGuard bad{c.variable, value.c_str()};
#ifdef _WIN32
        // Windows keeps the environment in UTF-16, where the value that is no text is one with a
        // lone surrogate; the program reads it as the bytes of the surrogate's own code.
        std::wstring wideName(variable.begin(), variable.end()), wideValue = L"passa";
        wideValue += static_cast<wchar_t>(0xD800);
        wideValue += L"bword-long-enough";
        ASSERT_EQ(_wputenv_s(wideName.c_str(), wideValue.c_str()), 0);
        const std::string byte = "0xed";
#else
        const std::string byte = "0xe9";
#endif
        auto one = textRuns(server, env, {c.args});
        const std::string line = variable + "=... " + textLine(c.args);
        EXPECT_EQ(one[0].code, 1) << line << ": " << one[0].err;
        EXPECT_NE(one[0].err.find("Error: " + variable + " is not UTF-8 text: byte " + byte + " at offset 5\n"), std::string::npos)
            << line << ": " << one[0].err;
        EXPECT_EQ(textChangedIn(one[0].requests), "") << line;
    }
}

}  // namespace zelk::test
