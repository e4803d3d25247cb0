#include "dev/run.hpp"

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include "api/client.hpp"
#include "api/json_parse.hpp"
#include "api/wait.hpp"
#include "dev/docker.hpp"
#include "dev/plugin.hpp"
#include "platform/utf8_paths.hpp"
#include "projectfile/collect.hpp"
#include "projectfile/file.hpp"
#include "projectfile/mapping.hpp"
#include "platform/files.hpp"
#include "platform/platform.hpp"
#include "util/fileio.hpp"
#include "util/json.hpp"
#include "util/json_text.hpp"
#include "util/sha256.hpp"
#include "util/timefmt.hpp"

namespace zelk::dev {

ZELK_RECORD(State, F("url", &State::URL), F("port", &State::Port), F("container", &State::Container),
            F("trigger", &State::Trigger), F("queue", &State::Queue, OmitEmpty), F("dir", &State::Dir),
            F("started_at", &State::StartedAt), F("runtime", &State::Runtime, OmitEmpty),
            F("schedule_exec", &State::ScheduleExec, OmitEmpty),
            F("cloudevent_schedule", &State::CloudEventSchedule, OmitEmpty))

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// How long a docker client killed by a signal waits for the session's own stop.
constexpr auto kStopGrace = std::chrono::seconds(2);

const char* const noSession = "no `zelk dev` session runs for this project (start one, or pass --url)";

std::string statePath(const std::string& sessionDir) { return platform::joinPath(sessionDir, "state.json"); }

// The members of the state that come from a plan and the project file.
void fillFromPlan(State& st, const Plan& p, const projectfile::File& f) {
    st.URL = fmt::format("http://localhost:{}", p.Port);
    st.Port = p.Port;
    st.Container = p.Container;
    st.Trigger = p.Trigger;
    st.Queue = projectfile::QueueStream(f);
    st.Dir = p.SourceDir;
    st.Runtime = p.Plugin ? p.Plugin->Runtime : "";
    st.ScheduleExec = p.Plugin && p.Plugin->ScheduleExec;
    st.CloudEventSchedule = p.Plugin && p.Plugin->CloudEventSchedule;
}

// The session's output: what the container and the preparation write goes on to `to`, and the
// first write that fails there (a full disk, a pipe whose reader went) stops the session.
class SessionOutput : public util::PassOnBuf {
public:
    SessionOutput(std::ostream& to, api::StopLink& session) : PassOnBuf(to), session_(session) {}

protected:
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        to_.write(s, n);
        return held() ? n : 0;
    }
    int_type overflow(int_type ch) override {
        if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
        const char b = traits_type::to_char_type(ch);
        return xsputn(&b, 1) == 1 ? ch : traits_type::eof();
    }
    int sync() override {
        to_.flush();
        return held() ? 0 : -1;
    }

private:
    bool held() {
        if (to_) return true;
        session_.request_stop();
        return false;
    }
    api::StopLink& session_;
};

// The one-slot mailbox that hands the waiter's result to the loop.
struct Mailbox {
    std::mutex mu;
    std::condition_variable cv;
    bool full = false;
    std::exception_ptr result;

    void put(std::exception_ptr r) {
        {
            std::lock_guard l(mu);
            result = r;
            full = true;
        }
        cv.notify_all();
    }
};

// A started container and the task that waits for it.
class Running {
public:
    explicit Running(std::unique_ptr<Process> proc) : proc_(std::move(proc)) {
        waiter_ = std::thread([this] {
            try {
                proc_->Wait();
                box_.put(nullptr);
            } catch (...) {
                box_.put(std::current_exception());
            }
        });
    }
    ~Running() {
        if (waiter_.joinable()) waiter_.join();
    }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;

    // Waits until the next tick, the waiter's result or the end of the context; true when the
    // result is there.
    // The stop token is polled in short slices rather than registered as a stop callback:
    // the Windows thread library can hang for good removing a callback another thread runs.
    bool waitUntil(std::stop_token ctx, std::chrono::steady_clock::time_point deadline) {
        std::unique_lock l(box_.mu);
        while (!box_.full && !ctx.stop_requested()) {
            auto now = std::chrono::steady_clock::now();
            if (now >= deadline) break;
            box_.cv.wait_until(l, std::min(deadline, now + std::chrono::milliseconds(20)));
        }
        return box_.full;
    }
    // Takes the waiter's result, waiting for it.
    std::exception_ptr take() {
        {
            std::unique_lock l(box_.mu);
            box_.cv.wait(l, [this] { return box_.full; });
        }
        if (waiter_.joinable()) waiter_.join();
        return box_.result;
    }

private:
    std::unique_ptr<Process> proc_;
    Mailbox box_;
    std::thread waiter_;
};

std::string errorText(std::exception_ptr p) { return message_of(p); }

// The project file loaded again (zelk.yml stays zelk.yml); none when it does not load.
std::shared_ptr<const projectfile::File> reload(const projectfile::File& current, const std::string& dir) {
    std::string path = current.Path().empty() ? platform::joinPath(dir, "zelk.yaml") : current.Path();
    try {
        return std::make_shared<projectfile::File>(projectfile::Load(path));
    } catch (const std::exception&) {
        return nullptr;
    }
}

}  // namespace

std::vector<std::string> watchPatterns(const std::vector<std::string>& fileIgnore) {
    std::vector<std::string> p = {".git",      ".zelk", "node_modules", "vendor", "__pycache__",
                                  "*.pyc",     ".venv", ".DS_Store",    "*.swp",  "*~"};
    p.insert(p.end(), fileIgnore.begin(), fileIgnore.end());
    return p;
}

namespace {

// A line per entry below dir (name, size, time), going into the folders that are not ignored;
// a link is looked at, never followed. A folder that cannot be read below the top is passed
// over, as one that vanished during the walk.
void snapshotDir(const std::string& dir, const std::vector<std::string>& patterns, std::vector<std::string>& lines) {
    try {
        util::walkTree(
            dir,
            [&](const util::WalkEntry& w) {
                const auto& [name, info, err] = w.entry;
                if (err || projectfile::Ignored(w.rel, patterns)) return false;
                if (info.kind == platform::PathInfo::Kind::Dir) return true;
                // A link's size is the length of what it names.
                const int64_t size = info.kind == platform::PathInfo::Kind::Other ? 0 : info.size;
                const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(info.mtime.time_since_epoch()).count();
                lines.push_back(fmt::format("{}|{}|{}", w.rel, size, ns));
                return false;
            },
            util::WalkFaults::PassOver);
    } catch (const util::PathError& e) {
        throw Error("walk " + dir + ": " + util::errnoText(e.err));
    }
}

}  // namespace

std::string Snapshot(const std::string& dir, const std::vector<std::string>& patterns) {
    std::vector<std::string> lines;
    snapshotDir(dir, patterns, lines);
    std::sort(lines.begin(), lines.end());
    std::string joined;
    for (size_t i = 0; i < lines.size(); i++) {
        if (i) joined += '\n';
        joined += lines[i];
    }
    return util::sha256Hex(joined);
}

bool waitForChange(std::stop_token ctx, const std::string& dir, const std::vector<std::string>& patterns,
                   std::string& last, Duration interval) {
    while (api::sleepFor(ctx, interval)) {
        try {
            std::string snap = Snapshot(dir, patterns);
            if (snap == last) continue;
            last = snap;
            return true;
        } catch (const std::exception&) {
            // Try again on the next tick.
        }
    }
    return false;
}

void stop(Docker& docker, const std::string& container, Duration limit) {
    std::stop_source deadline;
    std::jthread timer([&deadline, limit](std::stop_token done) {
        if (api::sleepFor(done, limit)) deadline.request_stop();
    });
    try {
        docker.Run(deadline.get_token(), {"rm", "-f", container}, nullptr, nullptr);
    } catch (const std::exception&) {
        // Gone already, or docker failed: nothing more can be done here.
    }
}

namespace {

// The container a `docker run` names, empty for any other command.
std::string namedContainer(const std::vector<std::string>& args) {
    if (args.empty() || args[0] != "run") return "";
    for (size_t i = 1; i + 1 < args.size(); i++)
        if (args[i] == "--name") return args[i + 1];
    return "";
}

// The runner of a session. Stopping the session kills the docker client of the step it is in,
// which leaves that step's container running (the dependency install, the wrapper install): a
// named container the step started is removed then.
class SessionDocker : public Docker {
public:
    explicit SessionDocker(std::shared_ptr<Docker> inner) : inner_(std::move(inner)) {}

    void Run(std::stop_token ctx, const std::vector<std::string>& args, std::ostream* out,
             std::ostream* err) override {
        const std::string name = namedContainer(args);
        try {
            inner_->Run(ctx, args, out, err);
        } catch (const ExitError& e) {
            // A client killed by a signal (the terminal's hangup reaches it before the stop
            // reaches the session) leaves its container as a stop does.
            if (!name.empty() && (e.Code < 0 || ctx.stop_requested())) stop(*inner_, name);
            throw;
        } catch (...) {
            if (!name.empty() && ctx.stop_requested()) stop(*inner_, name);
            throw;
        }
        if (!name.empty() && ctx.stop_requested()) stop(*inner_, name);
    }
    std::unique_ptr<Process> Start(std::stop_token ctx, const std::vector<std::string>& args, std::ostream* out,
                                   std::ostream* err) override {
        return inner_->Start(ctx, args, out, err);
    }

private:
    std::shared_ptr<Docker> inner_;
};

}  // namespace

void writeState(const std::string& sessionDir, const State& st) {
    util::JSONTextOptions o;
    o.indent = true;
    util::writeFile(statePath(sessionDir), util::encodeJSON(Json(st), o), 0644);
}

State ReadState(const std::string& cacheDir, const std::string& projectDir) {
    std::string path = statePath(SessionDir(cacheDir, projectDir));
    std::string text;
    try {
        text = util::readFile(path);
    } catch (const util::PathError& e) {
        if (e.err == ENOENT) throw Error(noSession);
        throw;
    }
    State st;
    Json j = api::parseJSON<Json>(text);
    j.get_to(st);
    return st;
}

void Run(std::stop_token ctx, RunOptions o) {
    // A failed write to the output ends the session as a stop does (the container removed); the
    // command then ends with the output's fault.
    api::StopLink session(ctx);
    std::optional<SessionOutput> outBuf;
    std::ostream out(nullptr);
    if (o.Out) {
        outBuf.emplace(*o.Out, session);
        out.rdbuf(&*outBuf);
        o.Out = &out;
    }
    ctx = session.get_token();
    // The link carries a stop to its token a moment later; the gates below read it at once, so a
    // stop that lands while a restart removes the old container starts nothing new.
    auto stopped = [&session] { return session.stop_requested(); };
    std::shared_ptr<Docker> docker =
        std::make_shared<SessionDocker>(o.Docker ? o.Docker : std::make_shared<ExecDocker>());
    Duration interval = o.Interval > Duration::zero() ? o.Interval : Duration(700ms);

    Plan plan = MakePlan(ctx, o);
    util::makeDirs(plan.CacheRoot, 0755);
    if (plan.Spec)
        for (const auto& [_, name] : plan.Spec->Caches) util::makeDirs(platform::joinPath(platform::joinPath(plan.CacheRoot, "cache"), name), 0755);

    State st;
    fillFromPlan(st, plan, *o.File);
    st.StartedAt = util::formatRFC3339(std::chrono::system_clock::now());
    writeState(plan.CacheRoot, st);
    struct RemoveState {
        std::string path;
        ~RemoveState() {
            std::error_code ec;
            fs::remove(platform::utf8Path(path), ec);
        }
    } removeState{statePath(plan.CacheRoot)};

    // A new plan from a changed project file; the state follows it, so `zelk dev invoke`
    // reaches the container that runs.
    auto replan = [&](std::shared_ptr<const projectfile::File> f, bool showError) {
        RunOptions next = o;
        next.File = f;
        try {
            plan = MakePlan(ctx, next);
        } catch (const std::exception& e) {
            if (showError) writeTo(o.Err, std::string(e.what()) + "\n");
            return;
        }
        o.File = f;
        State updated = st;
        fillFromPlan(updated, plan, *f);
        if (Json(updated) != Json(st)) {
            st = updated;
            try {
                writeState(plan.CacheRoot, st);
            } catch (const std::exception& e) {
                writeTo(o.Err, std::string(e.what()) + "\n");
            }
        }
    };

    stop(*docker, plan.Container);

    const std::vector<std::string> patterns = watchPatterns(o.File->Ignore);
    std::string last;
    try {
        last = Snapshot(o.Dir, patterns);
    } catch (const std::exception&) {
    }

    for (;;) {
        // Preparation, retried after a change for runtime plugins.
        for (;;) {
            try {
                Prepare(ctx, *docker, plan, o.Out, o.Err);
                break;
            } catch (const std::exception& e) {
                if (stopped()) return;
                // A docker client killed by a signal is no failed step to go on from: the stop
                // that killed it (a hangup reaches both) is waited for a moment; without one
                // the session ends with the error.
                if (auto* killed = find_in_chain<ExitError>(e); killed && killed->Code < 0) {
                    if (!api::sleepFor(ctx, kStopGrace)) return;
                    throw;
                }
                // Returned, it is printed once, as the command's error.
                if (plan.Plugin && !o.Watch) throw;
                writeTo(o.Err, std::string(e.what()) + "\n");
                if (!plan.Plugin) break;  // a failed install does not block the run
                writeTo(o.Err, "Waiting for a file change to try again\n");
                if (!waitForChange(ctx, o.Dir, patterns, last, interval)) return;
                if (auto f = reload(*o.File, o.Dir)) replan(f, false);
            }
        }

        // Once a stop is asked for, nothing new starts.
        if (stopped()) return;
        writeTo(o.Err, fmt::format("Starting {} on {} ({})\n", plan.Name, st.URL, plan.Image));
        if (plan.Trigger != "http")
            writeTo(o.Err, fmt::format("Trigger {}: invoke it with `zelk dev invoke --event '{{...}}'`\n", plan.Trigger));
        std::unique_ptr<Process> proc;
        try {
            proc = docker->Start(ctx, plan.RunArgs(), o.Out, o.Err);
        } catch (const std::exception&) {
            rethrow_wrapped("start docker");
        }
        Running running(std::move(proc));
        const std::string container = plan.Container;

        bool restart = false;
        auto next = std::chrono::steady_clock::now() + interval;
        while (!restart) {
            bool delivered = running.waitUntil(ctx, next);
            if (!delivered && stopped()) {
                stop(*docker, container);
                running.take();
                return;
            }
            if (delivered) {
                std::exception_ptr res = running.take();
                if (stopped()) {
                    // The docker client ended with the context; the container may still run.
                    stop(*docker, container);
                    return;
                }
                if (!o.Watch) {
                    if (!res) return;
                    try {
                        std::rethrow_exception(res);
                    } catch (const std::exception&) {
                        rethrow_wrapped("the container stopped");
                    }
                }
                writeTo(o.Err, fmt::format("The container stopped ({}); waiting for a file change to restart\n",
                                           res ? errorText(res) : "exit 0"));
                if (!waitForChange(ctx, o.Dir, patterns, last, interval)) return;
                restart = true;
                continue;
            }
            next = std::chrono::steady_clock::now() + interval;
            if (!o.Watch) continue;
            std::string snap;
            try {
                snap = Snapshot(o.Dir, patterns);
            } catch (const std::exception&) {
                continue;
            }
            if (snap == last) continue;
            last = snap;
            writeTo(o.Err, "Change detected, restarting\n");
            if (auto f = reload(*o.File, o.Dir)) replan(f, true);
            stop(*docker, container);
            running.take();
            restart = true;
        }
    }
}

}  // namespace zelk::dev
