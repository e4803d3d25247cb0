// A Docker runner for tests: records every argument list, answers `run` commands with
// scripted exit codes, keeps started containers running until `rm -f NAME` or the test ends
// them (a context that ends kills only the docker client, as it does the real one: the
// container runs on), and acts out what the local run expects of the images it uses: the
// wrapper image's `install` writes a small executable at its mount source, `image inspect`
// succeeds for the tags `build` made.
#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "dev/docker.hpp"

namespace zelk::test {

class FakeDocker : public dev::Docker {
public:
    // Exit code of a Run (not of Start); none given: 0. Called without the lock held.
    std::function<int(const std::vector<std::string>&)> Script;
    // Called with every argument list, Run and Start alike, before it is acted out (without the
    // lock held): a test that must see no call at all ends the command at the first one.
    std::function<void(const std::vector<std::string>&)> OnCall;
    // Text the wrapper install writes; empty: the install writes nothing.
    std::string WrapperContent = "#!/bin/sh\necho wrapper\n";
    // A `docker run` through Run that names its container runs until that container is
    // removed or ended (with Exit) instead of ending at once.
    bool HoldNamedRuns = false;
    // What a started container writes to its output as it starts; empty: nothing.
    std::string StartOutput;

    void Run(std::stop_token ctx, const std::vector<std::string>& args, std::ostream* out,
             std::ostream* err) override;
    std::unique_ptr<dev::Process> Start(std::stop_token ctx, const std::vector<std::string>& args,
                                        std::ostream* out, std::ostream* err) override;

    // Every argument list, Run and Start alike, in order.
    std::vector<std::vector<std::string>> Calls() const;
    // The argument lists that began with this word ("run", "rm", "build", ...), Start included.
    std::vector<std::vector<std::string>> CallsOf(const std::string& first) const;
    // The argument lists given to Start.
    std::vector<std::vector<std::string>> Started() const;
    // Waits (up to 10 seconds) until pred holds for the calls; false on time-out.
    bool WaitFor(const std::function<bool(const FakeDocker&)>& pred) const;
    // Ends the running container of this name (the last started one when empty) with a code.
    void Exit(int code, const std::string& name = "");
    // Images that `image inspect` finds; `build -t TAG` adds one.
    void AddImage(const std::string& tag);
    void RemoveImage(const std::string& tag);
    // Containers that run now.
    std::set<std::string> Running() const;

private:
    struct Container {
        bool done = false;
        int code = 0;
    };
    mutable std::mutex mu_;
    mutable std::condition_variable cv_;
    std::vector<std::vector<std::string>> calls_;
    std::vector<std::vector<std::string>> started_;
    std::map<std::string, std::shared_ptr<Container>> running_;
    std::set<std::string> images_;
    std::string last_;
    friend class FakeProcess;
    void end(const std::string& name, int code);
};

}  // namespace zelk::test
