/*
 * Runs docker commands as child processes and turns their outcome into exceptions. Run and Start
 * build the same process description through specFor; Run waits inside the call, while Start hands
 * back an object whose Wait does so later. Both outcomes pass through check, so a failure looks
 * the same on either path.
 */
#include "dev/docker.hpp"

#include <ostream>
#include <streambuf>

#include "platform/platform.hpp"
#include "platform/process.hpp"

namespace zelk::dev {

namespace {

// Swallows whatever is written to it.
class NullBuf : public std::streambuf {
protected:
    // A result other than eof tells the stream that the write worked; eof would put it in a failed
    // state.
    int overflow(int c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

// The buffer is declared before the stream that points to it, so it is also destroyed after it.
// The stream is shared by all commands whose output is unwanted.
std::ostream& discard() {
    static NullBuf buf;
    static std::ostream out(&buf);
    return out;
}

platform::ProcessSpec specFor(const ExecDocker& d, const std::vector<std::string>& args, std::ostream* out,
                              std::ostream* err) {
    platform::ProcessSpec s;
    s.Args.push_back(d.program());
    s.Args.insert(s.Args.end(), args.begin(), args.end());
    s.Out = out ? out : &discard();
    s.Err = err ? err : &discard();
    return s;
}

void check(const platform::ProcessResult& r) {
    // Tested before the exit code, so a killed command is reported as -1 whatever code it carries.
    if (r.Killed) throw ExitError(-1);
    if (r.ExitCode != 0) throw ExitError(r.ExitCode);
}

class ExecProcess : public Process {
public:
    ExecProcess(platform::ProcessSpec spec, std::stop_token ctx) : proc_(std::move(spec)), ctx_(ctx) {}
    void Wait() override { check(proc_.Wait(ctx_)); }

private:
    platform::Process proc_;
    // Kept from Start because the stop request is handed over only in Wait.
    std::stop_token ctx_;
};

}  // namespace

ExitError::ExitError(int code)
    : Error(code < 0 ? "signal: killed" : "exit status " + std::to_string(code)), Code(code) {}

// Looked up anew for each command, so a changed ZELK_DOCKER counts from the next one on; a set
// Binary wins over it.
std::string ExecDocker::program() const {
    if (!Binary.empty()) return Binary;
    if (std::string env = platform::getEnv("ZELK_DOCKER"); !env.empty()) return env;
    return "docker";
}

void ExecDocker::Run(std::stop_token ctx, const std::vector<std::string>& args, std::ostream* out,
                     std::ostream* err) {
    check(platform::RunProcess(specFor(*this, args, out, err), ctx));
}

std::unique_ptr<Process> ExecDocker::Start(std::stop_token ctx, const std::vector<std::string>& args,
                                           std::ostream* out, std::ostream* err) {
    return std::make_unique<ExecProcess>(specFor(*this, args, out, err), ctx);
}

}  // namespace zelk::dev
