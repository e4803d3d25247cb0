// The fixture of the region add-on command tests: logged in to the fake API, which knows one
// active region eu-1 (id r1).
#pragma once

#include "support/command_test.hpp"

namespace zelk::test {

class RegionAddonTest : public LoggedInTest {
protected:
    void SetUp() override {
        api.On("GET", "/knative-regions", Reply::json(200, R"({"data":[{"id":"r1","name":"eu-1","is_active":true}]})"));
    }
};

}  // namespace zelk::test
