#include "cmd/app/app.hpp"

#include <filesystem>
#include <iostream>
#include <istream>
#include <ostream>

#include "cmd/root/errors.hpp"
#include "dev/docker.hpp"
#include "platform/platform.hpp"
#include "util/errors.hpp"
#include "util/text.hpp"
#include "util/visible.hpp"

namespace zelk::cmd {

App::App() = default;
App::~App() = default;

std::unique_ptr<App> NewApp() {
    auto app = std::make_unique<App>();
    app->In = &std::cin;
    app->Out = &std::cout;
    app->InFD = 0;
    app->OutFD = 1;
    app->Err = &std::cerr;
    app->IsTerminal = [] { return platform::isTerminal(0); };
    app->ReadSecret = [](const std::string& prompt) { return platform::readSecret(prompt); };
    app->OpenURL = [](const std::string& url) { platform::openBrowser(url); };
    app->ReleaseURL = ZELK_RELEASE_URL;
    app->Docker = std::make_shared<dev::ExecDocker>();
    return app;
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
    if (!prompt.empty()) writeErr(prompt);
    std::string line;
    if (!lineIn_ || !std::getline(*lineIn_, line)) {
        if (lineIn_ && lineIn_->eof() && !line.empty()) {
            // last line without a line end
        } else {
            throw Error("EOF");
        }
    }
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    return line;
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
