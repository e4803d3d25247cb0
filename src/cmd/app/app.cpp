#include "cmd/app/app.hpp"

#include <cerrno>
#include <iostream>
#include <istream>
#include <ostream>
#include <streambuf>

#include "cmd/root/errors.hpp"
#include "dev/docker.hpp"
#include "platform/platform.hpp"
#include "platform/files.hpp"
#include "util/errors.hpp"
#include "util/fileio.hpp"
#include "util/text.hpp"
#include "util/user_text.hpp"
#include "util/visible.hpp"

namespace zelk::cmd {

namespace {

// The process's standard input for the command's readers: a wait for input ends with
// CanceledError once the command context is stopped. The stream it sits under rethrows that
// error (it has badbit among its exceptions), so a read in the middle of a line or of a whole
// document ends there too instead of taking what it has so far.
class StdinBuffer : public std::streambuf {
public:
    explicit StdinBuffer(const std::stop_token& ctx) : ctx_(ctx) {}

protected:
    int_type underflow() override {
        if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
        long n = platform::readStandardInput(buf_, sizeof buf_, ctx_);
        // A read error ends the input as its end does.
        if (n <= 0) return traits_type::eof();
        setg(buf_, buf_, buf_ + n);
        return traits_type::to_int_type(*gptr());
    }

private:
    const std::stop_token& ctx_;  // the App's, set anew for each command
    char buf_[65536];
};

}  // namespace

App::App() = default;
App::~App() = default;

void App::useProcessStreams() {
    processIn_ = std::make_unique<StdinBuffer>(ctx_);
    processStream_ = std::make_unique<std::istream>(processIn_.get());
    processStream_->exceptions(std::ios::badbit);
    In = processStream_.get();
    lineIn_ = nullptr;
    // Our own writer, not std::cout: it keeps the system's reason when a write fails.
    auto out = std::make_unique<util::FileWriter>(1, "output");
    watchOutput(*out);
    processOut_ = std::move(out);
    // On a terminal each write shows at once, as a line-buffered stdout showed it.
    if (platform::isTerminal(1)) processOut_->setf(std::ios::unitbuf);
    Out = processOut_.get();
    Err = &std::cerr;
    InFD = 0;
    OutFD = 1;
    ErrFD = 2;
}

std::unique_ptr<App> NewApp() {
    auto app = std::make_unique<App>();
    app->useProcessStreams();
    app->IsTerminal = [] { return platform::isTerminal(0); };
    app->ReadSecret = [](const std::string& prompt) { return platform::readSecret(prompt); };
    app->OpenURL = [](const std::string& url) { platform::openBrowser(url); };
    app->ReleaseURL = ZELK_RELEASE_URL;
    app->Docker = std::make_shared<dev::ExecDocker>();
    return app;
}

void App::watchOutput(util::FileWriter& out) {
    out.onWriteFault([this](int err) {
        if (err != EPIPE) return;
        outputClosed_.store(true);
        if (std::stop_source* stop = stop_.load()) stop->request_stop();
    });
}

void App::writeErr(const std::string& text) {
    if (!Err) return;
    // Progress, warnings and prompts are single lines: names, statuses and messages from a
    // server in them must not drive the terminal or forge lines.
    bool line = !text.empty() && text.back() == '\n';
    std::string shown = util::visible(std::string_view(text).substr(0, text.size() - line)) + (line ? "\n" : "");
    Err->write(shown.data(), static_cast<std::streamsize>(shown.size()));
    Err->flush();
    Err->clear();  // write errors on the error stream are ignored
}

bool App::interactive() const { return IsTerminal && IsTerminal(); }

void App::claimStdin(const std::string& who) {
    if (!stdinClaim_.empty())
        throw usageErrorf("{} and {} both read standard input; only one of them can", stdinClaim_, who);
    stdinClaim_ = who;
}

std::string App::readLine(const std::string& prompt) {
    if (!lineIn_) {
        // std::istream buffers already; keep one reader so consecutive reads share its buffer.
        lineIn_ = In;
    }
    if (ctx_.stop_requested()) throw CanceledError();
    if (!prompt.empty()) writeErr(prompt);
    std::string line;
    bool got = false;
    try {
        got = lineIn_ && (std::getline(*lineIn_, line) || (lineIn_->eof() && !line.empty()));
    } catch (const CanceledError&) {
        endInterruptedLine(!prompt.empty());
        throw;
    }
    // An answer that came with Ctrl+C, or before it was seen, is not taken.
    if (ctx_.stop_requested()) {
        endInterruptedLine(!prompt.empty());
        throw CanceledError();
    }
    if (!got) throw Error("EOF");
    // What was typed or piped goes on as text: checked where it stands in the input.
    long& consumed = lineIn_->iword(consumedSlot());
    const long start = consumed;
    consumed += static_cast<long>(line.size()) + (lineIn_->eof() ? 0 : 1);
    util::checkUserText(line, "standard input", start);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    return withoutStartMark(std::move(line));
}

namespace {

// The slot of a stream that says its start was read.
int startReadSlot() {
    static const int slot = std::ios_base::xalloc();
    return slot;
}

}  // namespace

int App::consumedSlot() {
    static const int slot = std::ios_base::xalloc();
    return slot;
}

void App::newInput(std::istream& in) {
    in.iword(startReadSlot()) = 0;
    in.iword(consumedSlot()) = 0;
}

std::string App::withoutStartMark(std::string text) {
    long& startRead = In->iword(startReadSlot());
    if (startRead) return text;
    startRead = 1;
    return util::withoutByteOrderMark(std::move(text));
}

std::string App::readInputBytes() {
    if (ctx_.stop_requested()) throw CanceledError();
    std::string data;
    try {
        if (In) data = util::readAll(*In, "standard input");
    } catch (const CanceledError&) {
        endInterruptedLine(false);
        throw;
    }
    if (ctx_.stop_requested()) {
        endInterruptedLine(false);
        throw CanceledError();
    }
    return data;
}

std::string App::readInput() {
    const long start = In ? In->iword(consumedSlot()) : 0;
    std::string data = readInputBytes();
    if (In) In->iword(consumedSlot()) = start + static_cast<long>(data.size());
    util::checkUserText(data, "standard input", start);
    return withoutStartMark(std::move(data));
}

// A read cut short by Ctrl+C leaves the cursor after its prompt, or, on a terminal, after the
// "^C" it shows for the key (and whatever was typed before it): the error that follows goes on
// a line of its own.
void App::endInterruptedLine(bool prompted) {
    if (prompted || (ErrFD >= 0 && platform::isTerminal(ErrFD))) writeErr("\n");
}

void App::confirm(const std::string& question, bool yes) {
    if (yes) return;
    if (!interactive()) throw usageErrorf("{}: pass --yes to confirm in a non-interactive session", question);
    std::string answer = readLine(question + " [y/N] ");
    size_t b = answer.find_first_not_of(" \t\r\n\v\f");
    size_t e = answer.find_last_not_of(" \t\r\n\v\f");
    answer = b == std::string::npos ? "" : answer.substr(b, e - b + 1);
    answer = util::asciiLower(std::move(answer));
    if (answer == "y" || answer == "yes") return;
    throw SentinelError(errAborted);
}

api::WaitOptions App::waitOptions(Duration timeout, const std::string& label) {
    api::WaitOptions o;
    o.Timeout = timeout;
    o.Interval = PollInterval;
    o.Progress = [this, label](const std::string& text) { Progress("{}: {}", label, text); };
    return o;
}

}  // namespace zelk::cmd
