// Runtime resolvers: turn a runtime id and version into a Spec and list the runtime versions
// they know. The built-in table answers offline; the chain asks the platform first and falls
// back only when the platform cannot be asked.
#pragma once

#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "runtimes/spec.hpp"
#include "util/json_fwd.hpp"

namespace zelk::runtimes {

// One runtime version as a resolver lists it.
struct Info {
    std::string ID;
    std::string Version;
    bool Default = false;
    std::string EOL;
    std::string Image;
    bool Plugin = false;
    std::string Kind;
    std::string Source;
    std::string RunMode;
    std::string Wasm;
    std::string State;
    std::string Sunset;
    std::string SourceName;
};
ZELK_RECORD_DECLARE(Info)

class Resolver {
public:
    virtual ~Resolver() = default;
    virtual std::vector<Info> List(std::stop_token ctx) = 0;
    // An empty version means the default one.
    virtual Spec Resolve(std::stop_token ctx, const std::string& id, const std::string& version) = 0;
};

// Answers from the built-in runtime table, without a server.
class Builtin : public Resolver {
public:
    std::vector<Info> List(std::stop_token ctx) override;
    Spec Resolve(std::stop_token ctx, const std::string& id, const std::string& version) override;
};

// Asks its resolvers in order. Resolving moves on only past failures of the transport (see
// isTransport), telling Warn about each; listing takes the first list that succeeds.
class Chain : public Resolver {
public:
    std::vector<std::shared_ptr<Resolver>> Resolvers;
    std::function<void(const std::exception&)> Warn;  // may be empty

    std::vector<Info> List(std::stop_token ctx) override;
    Spec Resolve(std::stop_token ctx, const std::string& id, const std::string& version) override;
};

// True when the platform could not be asked: an endpoint missing on an older API, no answer,
// an answer 401, 403 or 500 and above, or no login. Any other answer of the platform stands.
bool isTransport(const std::exception& e);

// The runtime ids of the built-in table that stand on their own (aliases left out), sorted.
std::vector<std::string> builtinIDs();

}  // namespace zelk::runtimes
