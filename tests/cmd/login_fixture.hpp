// The fixture of the login and logout tests: a contexts file in a config folder that does not
// exist yet, and the fake API.
#pragma once

#include <string>

#include "config/config.hpp"
#include "support/command_test.hpp"

namespace zelk::test {

class ContextsFileTest : public CommandTest {
protected:
    // The config folder does not exist yet: login creates it.
    ContextsFileTest() {
        cfgPath = dir.file("zelk/config.yaml");
        cfg.set(cfgPath.c_str());
    }

    config::File saved() const { return config::LoadFrom(cfgPath); }
    // Adds (or replaces) a context in the file and makes it current.
    void save(const std::string& name, config::Context c) {
        config::File f = config::LoadFrom(cfgPath);
        f.Set(name, c);
        f.Save();
    }
};

}  // namespace zelk::test
