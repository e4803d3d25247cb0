// The fixture of command tests: a temporary config folder (ZELK_CONFIG points into it), the
// login and project variables cleared, the fake API running and a test App with a short poll
// interval. LoggedInTest adds a login through the environment (the fake API, token "tok");
// tests of saved logins call saveContext instead.
#pragma once

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "config/config.hpp"
#include "support/fake_api.hpp"
#include "support/test_app.hpp"

namespace zelk::test {

class CommandTest : public ::testing::Test {
protected:
    TempDir dir;
    std::string cfgPath = dir.file("config.yaml");
    FakeAPI api;
    EnvGuard cfg{"ZELK_CONFIG", cfgPath.c_str()};
    EnvGuard ctx{"ZELK_CONTEXT", nullptr};
    EnvGuard url{"ZELK_API_URL", nullptr};
    EnvGuard tok{"ZELK_TOKEN", nullptr};
    EnvGuard proj{"ZELK_PROJECT", nullptr};
    TestApp t;

    CommandTest() { t.app->PollInterval = std::chrono::milliseconds(1); }

    // Starts the next case on a new App and a fake API that has seen the end of the earlier
    // runs: a run that ended on a time limit or Ctrl+C can leave a request on its way, which
    // would otherwise take an answer scripted for the next case. Settings made on the old App
    // are not carried over (the poll interval is set again).
    void settle() {
        t.renewApp();
        t.app->PollInterval = std::chrono::milliseconds(1);
        api.Settle();
    }

    // Saves the context `name` for the fake API and makes it current (token "tok" unless the
    // record says otherwise).
    void saveContext(config::Context c = {}, const std::string& name = "dev") {
        if (c.APIURL.empty()) c.APIURL = api.URL();
        if (c.Token.empty()) c.Token = "tok";
        config::File f = config::LoadFrom(cfgPath);
        f.Set(name, c);
        f.Save();
    }
};

class LoggedInTest : public CommandTest {
protected:
    LoggedInTest() {
        url.set(api.URL().c_str());
        tok.set("tok");
    }
};

}  // namespace zelk::test
