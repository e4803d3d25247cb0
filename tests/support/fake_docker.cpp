/*
 * Plays the docker client in memory: each call is recorded, and the fake then updates its own map
 * of containers and set of images. Start hands back a process whose Wait blocks until the
 * container of that name is marked done or the stop token fires; a held Run waits the same way.
 * One mutex guards this state, and OnCall, Script and WaitFor's predicate run outside it so that
 * they can query the fake.
 */
#include "support/fake_docker.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <algorithm>

#include "platform/utf8_paths.hpp"

namespace zelk::test {

namespace {

std::string argAfter(const std::vector<std::string>& args, const std::string& flag) {
    for (size_t i = 0; i + 1 < args.size(); i++)
        if (args[i] == flag) return args[i + 1];
    return "";
}

// The source of a --mount value, unquoted as docker reads it.
std::string mountSource(const std::string& value) {
    // Split as one CSV record, so a quoted comma stays in the path: type=bind,"source=/a,b" gives
    // the fields type=bind and source=/a,b, and the result is /a,b.
    std::string field;
    bool quoted = false;
    std::vector<std::string> fields;
    for (size_t i = 0; i < value.size(); i++) {
        char c = value[i];
        if (quoted) {
            if (c == '"' && i + 1 < value.size() && value[i + 1] == '"') field += '"', i++;
            else if (c == '"') quoted = false;
            else field += c;
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            fields.push_back(field);
            field.clear();
        } else {
            field += c;
        }
    }
    fields.push_back(field);
    for (const auto& f : fields)
        if (f.starts_with("source=")) return f.substr(7);
    return "";
}

}  // namespace

class FakeProcess : public dev::Process {
public:
    FakeProcess(FakeDocker& d, std::string name, std::stop_token ctx) : d_(d), name_(std::move(name)), ctx_(ctx) {}
    void Wait() override {
        std::shared_ptr<FakeDocker::Container> c;
        {
            std::unique_lock l(d_.mu_);
            // The entry must exist already: Start and the held Run insert it before they build the
            // process. The shared pointer keeps the container readable if the entry is replaced.
            c = d_.running_[name_];
            // The token is looked at in short slices, as the program's own waits do, not
            // through a stop callback (see api::sleepUntil).
            while (!c->done && !ctx_.stop_requested()) d_.cv_.wait_for(l, std::chrono::milliseconds(20));
            // A killed client leaves its container running until it is removed.
            if (!c->done) throw dev::ExitError(-1);
            // The wait releases the lock, so another container may have taken this name meanwhile;
            // the comparison keeps that one in the map.
            if (d_.running_[name_] == c) d_.running_.erase(name_);
        }
        d_.cv_.notify_all();
        if (c->code != 0) throw dev::ExitError(c->code);
    }

private:
    FakeDocker& d_;
    std::string name_;
    std::stop_token ctx_;
};

void FakeDocker::Run(std::stop_token ctx, const std::vector<std::string>& args, std::ostream*, std::ostream*) {
    if (OnCall) OnCall(args);
    {
        std::lock_guard l(mu_);
        calls_.push_back(args);
    }
    cv_.notify_all();
    // A scripted failure throws before the steps below, so a failed build adds no image and a
    // failed rm leaves its container running.
    int code = Script ? Script(args) : 0;
    if (code != 0) throw dev::ExitError(code);
    if (std::string name = argAfter(args, "--name"); HoldNamedRuns && !args.empty() && args[0] == "run" && !name.empty()) {
        // This blocks the calling thread, so the ending rm -f or Exit must come from another one.
        // Exit needs the name here, because last_ is set by Start alone.
        auto c = std::make_shared<Container>();
        {
            std::lock_guard l(mu_);
            running_[name] = c;
        }
        cv_.notify_all();
        FakeProcess(*this, name, ctx).Wait();
    }
    if (args.size() >= 3 && args[0] == "rm" && args[1] == "-f") end(args[2], 137);
    if (args.size() >= 3 && args[0] == "image" && args[1] == "inspect") {
        std::lock_guard l(mu_);
        if (!images_.count(args[2])) throw dev::ExitError(1);
    }
    if (!args.empty() && args[0] == "build") AddImage(argAfter(args, "-t"));
    // The mount source must be an existing directory, since ofstream creates just the file. The
    // temporary stream closes with its statement, so the file is complete when Run returns.
    auto install = std::find(args.begin(), args.end(), "install");
    if (!args.empty() && args[0] == "run" && install != args.end() && !WrapperContent.empty()) {
        std::string dir = mountSource(argAfter(args, "--mount"));
        std::ofstream(platform::utf8Path(dir) / "zelk-wrapper", std::ios::binary) << WrapperContent;
    }
}

// Script is not asked here: the exit code arrives later through Wait. The container is registered
// before the caller gets the process, so an early Exit is kept.
std::unique_ptr<dev::Process> FakeDocker::Start(std::stop_token ctx, const std::vector<std::string>& args,
                                                std::ostream* out, std::ostream*) {
    if (OnCall) OnCall(args);
    std::string name = argAfter(args, "--name");
    {
        std::lock_guard l(mu_);
        calls_.push_back(args);
        started_.push_back(args);
        running_[name] = std::make_shared<Container>();
        last_ = name;
    }
    cv_.notify_all();
    if (out && !StartOutput.empty()) out->write(StartOutput.data(), static_cast<std::streamsize>(StartOutput.size())).flush();
    return std::make_unique<FakeProcess>(*this, name, ctx);
}

void FakeDocker::end(const std::string& name, int code) {
    {
        std::lock_guard l(mu_);
        auto it = running_.find(name.empty() ? last_ : name);
        // The first end wins: after Exit(3), an rm -f changes nothing and the waiter still sees 3.
        // An unknown name is ignored.
        if (it == running_.end() || it->second->done) return;
        it->second->done = true;
        it->second->code = code;
    }
    cv_.notify_all();
}

void FakeDocker::Exit(int code, const std::string& name) { end(name, code); }

std::vector<std::vector<std::string>> FakeDocker::Calls() const {
    std::lock_guard l(mu_);
    return calls_;
}

std::vector<std::vector<std::string>> FakeDocker::CallsOf(const std::string& first) const {
    std::lock_guard l(mu_);
    std::vector<std::vector<std::string>> out;
    for (const auto& c : calls_)
        if (!c.empty() && c[0] == first) out.push_back(c);
    return out;
}

std::vector<std::vector<std::string>> FakeDocker::Started() const {
    std::lock_guard l(mu_);
    return started_;
}

// pred must run without mu_ held, because the query methods lock it themselves and std::mutex is
// not recursive. The check after the loop catches a change during the last sleep.
bool FakeDocker::WaitFor(const std::function<bool(const FakeDocker&)>& pred) const {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        if (pred(*this)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return pred(*this);
}

void FakeDocker::AddImage(const std::string& tag) {
    std::lock_guard l(mu_);
    images_.insert(tag);
}

void FakeDocker::RemoveImage(const std::string& tag) {
    std::lock_guard l(mu_);
    images_.erase(tag);
}

std::set<std::string> FakeDocker::Running() const {
    std::lock_guard l(mu_);
    std::set<std::string> out;
    // An ended container stays in the map until its Wait erases it, hence the filter.
    for (const auto& [name, c] : running_)
        if (!c->done) out.insert(name);
    return out;
}

}  // namespace zelk::test
