// Every command of the tree, run against a server that answers each request with an empty
// success, with a 500, with a body that is not JSON and with records that have no ids: each run
// must end in time with one of the documented exit codes, and an answer without an id must not
// reach a request path as an empty name (a usage error for what the user never typed). The runs are shared out among child copies of this test program
// (the same test, told so through the environment), so a run that crashes or hangs is named
// by its command line instead of taking the whole suite down with it.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <iostream>
#include <mutex>
#include <optional>
#include <sstream>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/errors.hpp"
#include "platform/process.hpp"
#include "support/fake_api.hpp"
#include "support/fake_docker.hpp"
#include "support/test_app.hpp"
#include "util/errors.hpp"
#include "util/text.hpp"

namespace zelk::test {

namespace {

using namespace std::chrono_literals;

// The answers every request gets, one run each.
const char* const kSweepModes[] = {"empty success", "500", "not JSON", "records without ids"};
constexpr size_t kSweepModeCount = 4;

// A run gets this long before it is stopped as Ctrl+C would stop it, and this long more to end.
constexpr auto kSweepRunLimit = 3s;
constexpr auto kSweepStopGrace = 5s;
// The whole sweep, children included; the test runner's own limit is two minutes.
constexpr auto kSweepBudget = 100s;

const char* const kSweepChildVar = "ZELK_SWEEP_CHILD";

// One command line of the sweep: the command's words, then its required flags (and --yes
// where it takes it), then its positional arguments, flags first because a command that stops
// parsing flags at its first argument would take them for arguments. "{api}" stands for the
// test server's address, known only in the process that runs the line.
struct SweepCommand {
    std::vector<std::string> args;
};

struct SweepRun {
    const SweepCommand* command;
    size_t mode;
};

// The sample name of a project, sandbox, region and the like. It reads as an id too, so a lookup
// asks for the record by id; the test server knows the project and the region by it.
const char* const kSweepName = "01hzx3q5j7k9m2n4p6r8s0t1v3";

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
    std::vector<std::string> words;
    for (cli::Command* at = &c; at->Parent(); at = at->Parent()) words.insert(words.begin(), at->Name());
    sc.args = words;
    std::vector<cli::FlagPtr> flags = c.LocalFlags();
    for (const auto& f : c.InheritedFlags()) flags.push_back(f);
    for (const auto& f : flags) {
        if (!f->required) continue;
        sc.args.push_back(f->kind == cli::FlagKind::Bool ? "--" + f->name : "--" + f->name + "=" + sweepFlagValue(*f));
    }
    if (auto yes = c.LookupFlag("yes"); yes && yes->kind == cli::FlagKind::Bool && !yes->required)
        sc.args.push_back("--yes");
    for (auto& p : sweepPositionals(c)) sc.args.push_back(std::move(p));
    out.push_back(std::move(sc));
    // A lazy child stands as a placeholder until it is found by name: build each one.
    std::vector<std::string> names;
    for (const auto& child : c.Commands()) names.push_back(child->Name());
    for (const auto& name : names)
        if (cli::Command* child = c.Find(name)) sweepWalk(*child, out);
}

// Every command of the tree (the root, groups, hidden commands and the parser's own help and
// completion), in the tree's order, the same in the parent and in every child.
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
        return out;
    }();
    return list;
}

std::vector<SweepRun> sweepRuns() {
    std::vector<SweepRun> runs;
    for (const auto& c : sweepCommands())
        for (size_t m = 0; m < kSweepModeCount; m++) runs.push_back({&c, m});
    return runs;
}

std::string sweepDescribe(const SweepRun& r) {
    std::string line = "zelk";
    for (const auto& a : r.command->args) line += " " + a;
    return line + "  [server: " + kSweepModes[r.mode] + "]";
}

bool sweepDocumented(int code) { return (code >= 0 && code <= 8) || code == 130 || code == 137; }

// What a request path says of an empty name or id; no sample argument is empty, so only an
// answer can bring one.
const char* const kEmptyNameError = "\"\" is not a valid name or id";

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

// What every run of a child shares: the test server, and an environment that keeps every
// request on loopback and starts no real program. Each run starts in a home and a working
// directory as they were made (with the sample files), and with a contexts file of its own.
struct SweepChildEnv {
    FakeAPI api;
    TempDir dir;
    std::string home = dir.file("home");
    std::string work = dir.file("work");
    std::string proxy = "http://127.0.0.1:" + std::to_string(closedPort());
    EnvGuard config{"ZELK_CONFIG", nullptr};
    EnvGuard context{"ZELK_CONTEXT", nullptr};
    EnvGuard apiURL{"ZELK_API_URL", api.URL().c_str()};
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
    ~SweepChildEnv() { std::filesystem::current_path(before); }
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
            const auto base = std::filesystem::path(dir.path());
            if (!std::filesystem::exists(base / top, ec)) continue;
            found.push_back(top);
            for (const auto& e : std::filesystem::recursive_directory_iterator(base / top, ec))
                found.push_back(std::filesystem::relative(e.path(), base).generic_string());
        }
        std::sort(found.begin(), found.end());
        if (found == made) return;
        std::filesystem::current_path(dir.path());
        std::filesystem::remove_all(home);
        std::filesystem::remove_all(work);
        std::filesystem::create_directories(home);
        dir.write("work/sample.yaml", "{}\n");
        dir.write("work/sample-dir/sample.yaml", "{}\n");
        std::filesystem::current_path(work);
    }

    // The server answers for a run: the sample project and region exist, so the commands that
    // look one up go on to their own requests; every other request gets the run's answer.
    void serve(size_t mode) {
        api.Reset();
        api.On("GET", "/projects/" + std::string(kSweepName),
               Reply::json(200, fmt::format(R"({{"data":{{"id":"{0}","name":"sample","slug":"sample"}}}})", kSweepName)));
        api.On("GET", "/knative-regions",
               Reply::json(200, fmt::format(R"({{"data":[{{"id":"{0}","name":"sample","is_active":true}}]}})", kSweepName)));
        // Without ids: one body that reads as a record named as the sample (its own members) and
        // as a list of one such record (its `data`), so lookups by name find a record to act on.
        const std::string noIDs = fmt::format(R"({{"name":"{0}","data":[{{"name":"{0}"}}]}})", kSweepName);
        api.OnOther([mode, noIDs](const Recorded&) {
            if (mode == 0) return Reply::json(200, R"({"data":{}})");
            if (mode == 1) return Reply::json(500, R"({"message":"sweep"})").header("Retry-After", "0");
            if (mode == 3) return Reply::json(200, noIDs);
            return Reply::text(200, "<html>not JSON</html>", "text/html");
        });
    }
};

// Runs one line under the time limit; a run that does not end after the stop is reported and
// ends the child, whose thread cannot be taken back.
void sweepRunOne(SweepChildEnv& env, size_t i, const SweepRun& r) {
    env.serve(r.mode);
    env.refresh();
    const std::string config = env.dir.file("config-" + std::to_string(i) + ".yaml");
    env.config.set(config.c_str());
    std::vector<std::string> args;
    for (auto a : r.command->args) {
        if (auto at = a.find("{api}"); at != std::string::npos) a.replace(at, 5, env.api.URL());
        args.push_back(a);
    }
    auto t = std::make_shared<TestApp>("");
    t->app->PollInterval = 20ms;
    t->app->Docker = std::make_shared<FakeDocker>();
    t->app->DevCacheDir = env.dir.file("home/dev-cache");
    sweepSay("SWEEP begin " + std::to_string(i));
    const auto start = std::chrono::steady_clock::now();
    std::stop_source stop;
    std::promise<int> done;
    auto result = done.get_future();
    std::thread runner([t, args, token = stop.get_token(), p = std::move(done)]() mutable {
        p.set_value(sweepExecute(*t, args, token));
    });
    if (result.wait_for(kSweepRunLimit) != std::future_status::ready) {
        stop.request_stop();
        if (result.wait_for(kSweepStopGrace) != std::future_status::ready) {
            sweepSay("SWEEP hang " + std::to_string(i));
            std::_Exit(3);
        }
    }
    runner.join();
    const int code = result.get();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    sweepSay("SWEEP end " + std::to_string(i) + " " + std::to_string(code) + " " + std::to_string(ms.count()) + " " +
             sweepLastLine(t->errText()));
}

// The child: runs the lines whose numbers come on standard input, one after the other.
void sweepChild() {
    const auto runs = sweepRuns();
    std::vector<size_t> todo;
    for (std::string line; std::getline(std::cin, line);)
        if (!line.empty() && line != "\r") todo.push_back(std::stoul(line));
    SweepChildEnv env;
    for (size_t i : todo) sweepRunOne(env, i, runs.at(i));
}

// ---- the parent: shares the runs out among children and names every run that failed

struct SweepOutcome {
    bool ended = false;
    int code = 0;
    long ms = 0;
    std::string note;  // the last error line, or how the run failed
};

// Runs the given runs in children, one child after another: a child that dies or hangs is
// followed by a fresh one for the runs it did not reach.
void sweepShard(std::vector<size_t> todo, std::vector<SweepOutcome>& outcomes, std::mutex& mu,
                std::stop_token stop, const std::string& filter) {
    while (!todo.empty()) {
        std::string input;
        for (size_t i : todo) input += std::to_string(i) + "\n";
        platform::ProcessResult res;
        try {
            res = platform::RunProcess({.Args = {platform::selfPath(), "--gtest_filter=" + filter, "--gtest_brief=1"},
                                        .Input = input},
                                       stop);
        } catch (const std::exception& e) {
            std::lock_guard l(mu);
            for (size_t i : todo) outcomes[i].note = std::string("the child did not start: ") + e.what();
            return;
        }
        std::istringstream lines(res.Out);
        std::vector<size_t> begun;
        std::vector<bool> finished(outcomes.size(), false);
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
                w >> o.code >> o.ms;
                std::getline(w, o.note);
                finished[i] = true;
            }
        }
        std::optional<size_t> broken;
        if (!begun.empty() && !finished[begun.back()]) broken = begun.back();
        {
            std::lock_guard l(mu);
            if (broken) {
                std::string how;
                if (hung == broken) how = "did not end within " + std::to_string((kSweepRunLimit + kSweepStopGrace).count()) +
                                          " s (stopped as by Ctrl+C after " + std::to_string(kSweepRunLimit.count()) + " s)";
                else if (res.Killed) how = "was still running when the sweep's time ran out";
                else how = "took the process down (exit status " + std::to_string(res.ExitCode) +
                           (res.ExitCode == -1 ? ": a signal" : "") + ")";
                std::string tail = res.Err.size() > 400 ? res.Err.substr(res.Err.size() - 400) : res.Err;
                outcomes[*broken].note = how + (tail.empty() ? "" : "; its standard error ended: " + tail);
            }
        }
        std::vector<size_t> rest;
        for (size_t i : todo)
            if (!finished[i] && (!broken || i != *broken)) rest.push_back(i);
        // A child that ran nothing would run nothing again.
        if (res.Killed || (!broken && rest.size() == todo.size())) {
            std::lock_guard l(mu);
            for (size_t i : rest)
                if (outcomes[i].note.empty())
                    outcomes[i].note = res.Killed ? "not reached before the sweep's time ran out"
                                                  : "not run: the child ended with status " + std::to_string(res.ExitCode) +
                                                        " before it";
            return;
        }
        todo = std::move(rest);
    }
}

}  // namespace

TEST(CommandSweep, EveryCommandEndsInTimeWithADocumentedCode) {
    if (const char* child = std::getenv(kSweepChildVar); child && *child) {
        sweepChild();
        return;
    }
    const auto runs = sweepRuns();
    ASSERT_FALSE(runs.empty());
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string(info->test_suite_name()) + "." + info->name();

    // The children inherit this environment: they are told what they are, and run whatever
    // test runner's sharding or report file this process was given as a whole.
    EnvGuard childVar{kSweepChildVar, "1"};
    EnvGuard shardIndex{"GTEST_SHARD_INDEX", nullptr};
    EnvGuard shardTotal{"GTEST_TOTAL_SHARDS", nullptr};
    EnvGuard report{"GTEST_OUTPUT", nullptr};

    const size_t shards = std::clamp<size_t>(std::thread::hardware_concurrency(), 2, 8);
    std::vector<std::vector<size_t>> work(shards);
    for (size_t i = 0; i < runs.size(); i++) work[i % shards].push_back(i);
    std::vector<SweepOutcome> outcomes(runs.size());
    std::mutex mu;
    std::stop_source budget;
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (auto& w : work)
        threads.emplace_back([&, w] { sweepShard(w, outcomes, mu, budget.get_token(), filter); });
    std::atomic<bool> allDone{false};
    std::thread watchdog([&] {
        while (!allDone && std::chrono::steady_clock::now() - start < kSweepBudget) std::this_thread::sleep_for(50ms);
        budget.request_stop();
    });
    for (auto& th : threads) th.join();
    allDone = true;
    watchdog.join();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);

    std::vector<std::pair<long, size_t>> slowest;
    for (size_t i = 0; i < runs.size(); i++) {
        const SweepOutcome& o = outcomes[i];
        if (!o.ended) ADD_FAILURE() << sweepDescribe(runs[i]) << ": " << o.note;
        else if (!sweepDocumented(o.code))
            ADD_FAILURE() << sweepDescribe(runs[i]) << ": exit code " << o.code << " is not a documented one;" << o.note;
        else if (o.note.find(kEmptyNameError) != std::string::npos)
            ADD_FAILURE() << sweepDescribe(runs[i]) << ": an answer without an id became a request path:" << o.note;
        if (o.ended) slowest.push_back({o.ms, i});
    }
    std::sort(slowest.rbegin(), slowest.rend());
    std::cout << "swept " << sweepCommands().size() << " command paths (" << runs.size() << " runs) in " << took.count()
              << " ms; slowest:";
    for (size_t k = 0; k < std::min<size_t>(5, slowest.size()); k++)
        std::cout << "\n  " << slowest[k].first << " ms  " << sweepDescribe(runs[slowest[k].second]);
    std::cout << std::endl;
}

}  // namespace zelk::test
