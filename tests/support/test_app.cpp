/*
 * Gives tests an App whose input, output, secrets and opened addresses live in a TestApp, so that
 * a command line can run inside the test process and be looked at afterwards. Callbacks set on the
 * App write back into the TestApp that made it. The rest prepares the surroundings of such a run:
 * environment values put back at scope end, temporary directories and links, and probes of what
 * the system can do, whose answers are kept for the whole process.
 */
#include "support/test_app.hpp"

#include "platform/files.hpp"
#include "support/run_stoppable.hpp"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stop_token>
#include <thread>

#include "cli/command.hpp"
#include "cmd/root/errors.hpp"
#include "platform/platform.hpp"
#include "platform/process.hpp"
#include "platform/utf8_paths.hpp"
#include "util/errors.hpp"

namespace zelk::test {

TestApp::TestApp(const std::string& input) : in(input) { renewApp(); }

// The callbacks hold `this`, so a TestApp must stay where it was built. The new App is complete
// before the assignment destroys the old one.
void TestApp::renewApp() {
    app = std::make_unique<cmd::App>();
    app->In = &in;
    app->Out = &out;
    app->Err = &err;
    app->IsTerminal = [this] { return terminal; };
    app->ReadSecret = [this](const std::string& prompt) {
        prompts.push_back(prompt);
        // Running out of answers acts as the end of input. The prompt is recorded before that, so
        // `prompts` also shows the one left unanswered.
        if (secrets.empty()) throw Error("EOF");
        std::string s = secrets.front();
        secrets.pop_front();
        return s;
    };
    app->OpenURL = [this](const std::string& url) { opened.push_back(url); };
    app->ReleaseURL = "";
}

int TestApp::run(const std::vector<std::string>& args) { return cmd::Execute(*app, args); }

int runStoppable(TestApp& t, const std::vector<std::string>& args, std::stop_token stop, std::stop_token again) {
    // Both tokens are on the App before the command tree is built from it; `stop` is also handed
    // to the root command itself.
    t.app->setCommandContext(stop);
    t.app->setSecondStop(again);
    try {
        auto root = cmd::NewRoot(*t.app);
        root->SetOut(&t.out);
        root->SetErr(&t.err);
        root->Execute(args, stop);
    } catch (const std::exception& e) {
        return cmd::reportError(*t.app, e);
    }
    return 0;
}

void TestApp::setInput(const std::string& input) {
    // A stream read to its end keeps its end flag, and str() does not reset it: without clear()
    // reads of the new text would fail.
    in.clear();
    in.str(input);
    cmd::App::newInput(in);
}

void TestApp::clear() {
    // Empties the collected text alone; prompts, opened addresses and waiting secrets stay.
    out.str("");
    err.str("");
}

EnvGuard::EnvGuard(const char* name, const char* value) : name_(name) {
    // The old value has to be read before set() replaces it, as the destructor puts it back.
    old_ = platform::getEnv(name);
    had_ = !old_.empty();
    set(value);
}

void EnvGuard::set(const char* value) {
    if (value) platform::setEnv(name_, value);
    else platform::unsetEnv(name_);
}

EnvGuard::~EnvGuard() {
    if (had_) platform::setEnv(name_, old_);
    else platform::unsetEnv(name_);
}

TempDir::TempDir() {
    static std::mt19937_64 gen{std::random_device{}()};
    auto base = std::filesystem::temp_directory_path();
    for (int i = 0; i < 100; i++) {
        // Letters outside ASCII and outside any one ANSI code page: every test that touches a
        // file also shows that names reach the system whole.
        auto p = base / platform::utf8Path("zelk-tëst-日本-" + std::to_string(gen() % 1000000000));
        // False means the name was already there, so another is tried, up to 100 times: a
        // directory is taken only when this call made it.
        if (std::filesystem::create_directory(p)) {
            path_ = platform::utf8Text(p);
            return;
        }
    }
    throw Error("cannot create a temporary directory");
}

TempDir::~TempDir() {
    // With an error code remove_all reports failure without throwing, which a destructor must not
    // do.
    std::error_code ec;
    std::filesystem::remove_all(platform::utf8Path(path_), ec);
    platform::treatAsReparsePointForTests({});  // the links made in it went with it
}

std::string helperProgram(const std::string& name) {
    auto self = platform::utf8Path(platform::selfPath());
    // The helper takes the extension of the running program: beside tests.exe the name "echo"
    // gives echo.exe, beside a program without extension plain echo.
    return platform::utf8Text(self.parent_path() / platform::utf8Path(name + platform::utf8Text(self.extension())));
}

bool canInterruptSelf() {
    static const bool can = [] {
        std::stop_source probe, again;
        // The watcher must be in place before the interrupt is sent, since it is what turns the
        // interrupt into a stop request on `probe`.
        platform::InterruptWatcher watcher(probe, again);
        if (!platform::interruptSelf()) return false;
        // The request comes from elsewhere, so it is polled for at most 200 times 5 ms, one
        // second.
        for (int i = 0; i < 200 && !probe.stop_requested(); i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return probe.stop_requested();
    }();
    return can;
}

bool keepsPrivateAccess() {
    static const bool keeps = [] {
        TempDir d;
        std::string probe = d.file("probe");
        platform::writePrivateFile(probe, "x", false);
        return platform::posixMode(probe).has_value() || platform::ownerOnly(probe);
    }();
    return keeps;
}

std::string nativeText(std::string text, const std::string& sep) {
#ifdef _WIN32
    // The search goes on behind the inserted text. With a separator of two characters "a/b/c" is
    // replaced at 1, searched again from 3 and replaced at 4.
    for (size_t at = 0; (at = text.find('/', at)) != std::string::npos; at += sep.size()) text.replace(at, 1, sep);
#else
    (void)sep;
#endif
    return text;
}

std::string nativePath(const std::string& path) { return platform::utf8Text(platform::utf8Path(path).make_preferred()); }

std::string TempDir::file(const std::string& rel) const { return nativePath(path_ + "/" + rel); }

void TempDir::write(const std::string& rel, const std::string& content) const {
    std::filesystem::path p = platform::utf8Path(path_) / platform::utf8Path(rel);
    std::filesystem::create_directories(p.parent_path());
    // Binary, so that Windows does not turn each "\n" of the content into "\r\n".
    std::ofstream f(p, std::ios::binary);
    f << content;
}

void makeDirLink(const std::string& target, const std::string& at) {
#ifdef _WIN32
    (void)target;
    std::filesystem::create_directories(platform::utf8Path(at));
    platform::treatAsReparsePointForTests(at);
#else
    std::filesystem::create_directory_symlink(platform::utf8Path(target), platform::utf8Path(at));
#endif
}

void makeFileLink(const std::string& target, const std::string& at) {
#ifdef _WIN32
    // A copy holds the content of this moment: later changes to the target do not show through it.
    std::filesystem::copy_file(platform::utf8Path(target), platform::utf8Path(at));
    platform::treatAsReparsePointForTests(at);
#else
    std::filesystem::create_symlink(platform::utf8Path(target), platform::utf8Path(at));
#endif
}

void removeTree(const std::string& path) {
    // Unlike in ~TempDir, a failed removal throws here and so reaches the test.
    std::filesystem::remove_all(platform::utf8Path(path));
    platform::treatAsReparsePointForTests({});
}

}  // namespace zelk::test
