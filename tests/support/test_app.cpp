#include "support/test_app.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "util/errors.hpp"

namespace zelk::test {

TestApp::TestApp(const std::string& input) : in(input), app(std::make_unique<cmd::App>()) {
    app->In = &in;
    app->Out = &out;
    app->Err = &err;
    app->IsTerminal = [this] { return terminal; };
    app->ReadSecret = [this](const std::string& prompt) {
        prompts.push_back(prompt);
        if (secrets.empty()) throw Error("EOF");
        std::string s = secrets.front();
        secrets.pop_front();
        return s;
    };
    app->OpenURL = [this](const std::string& url) { opened.push_back(url); };
    app->ReleaseURL = "";
}

int TestApp::run(const std::vector<std::string>& args) { return cmd::Execute(*app, args); }

void TestApp::setInput(const std::string& input) {
    in.clear();
    in.str(input);
}

void TestApp::clear() {
    out.str("");
    err.str("");
}

EnvGuard::EnvGuard(const char* name, const char* value) : name_(name) {
    if (const char* o = std::getenv(name)) {
        had_ = true;
        old_ = o;
    }
    set(value);
}

void EnvGuard::set(const char* value) {
    if (value) ::setenv(name_.c_str(), value, 1);
    else ::unsetenv(name_.c_str());
}

EnvGuard::~EnvGuard() {
    if (had_) ::setenv(name_.c_str(), old_.c_str(), 1);
    else ::unsetenv(name_.c_str());
}

TempDir::TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "zelk-test-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw Error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

void TempDir::write(const std::string& rel, const std::string& content) const {
    std::filesystem::path p = std::filesystem::path(path_) / rel;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary);
    f << content;
}

}  // namespace zelk::test
