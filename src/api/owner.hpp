// What a command makes on the server for its own use is owned from the answer that names it:
// the call that makes it hands back an Owner, so no wait, poll or print comes between the
// making and the guard. On a way out the command did not settle (a stop, an error, a time
// limit, a closed output) the owner removes it under a limit of its own, which the command's
// stop does not reach, or, where the command keeps it, has it named with what removes it.
//
//   api::Owned<Sandbox> made = api::CreateSandbox(c, ctx, in, report);
//   ... wait, run, print ...     // every way out from here on ends it or names it
#pragma once

#include <exception>
#include <functional>
#include <stop_token>
#include <string>

#include "util/gotext.hpp"

namespace zelk::api {

// How the command treats what it made and hears of its end. The making call takes it, so a
// caller cannot make the thing without saying.
struct OwnerReport {
    // Keep what was made (the command's product, or kept on request); else remove it.
    bool Keep = false;
    // After a removal: nullptr when it went well, else why it failed.
    std::function<void(const std::string& id, const std::exception* err)> Removed{};
    // What stays on the server: `failed` when the command ends in an error, so that nothing
    // else may have named it.
    std::function<void(const std::string& id, bool failed)> Left{};
    // The removal's own limit.
    Duration Limit = std::chrono::seconds(30);
};

class Owner {
public:
    Owner() = default;
    // `remove` ends the thing under the token it is given.
    Owner(std::string id, std::function<void(std::stop_token)> remove, OwnerReport report);
    Owner(Owner&& o) noexcept;
    Owner& operator=(Owner&& o) noexcept;
    Owner(const Owner&) = delete;
    Owner& operator=(const Owner&) = delete;
    // Ends what is still owned: removed, or named as left.
    ~Owner();

    const std::string& id() const { return id_; }
    bool owns() const { return owned_; }
    // The command named it on its standard output: nothing more is owed.
    void release() { owned_ = false; }
    // Ends it now, as the way out would.
    void end();

private:
    std::string id_;
    std::function<void(std::stop_token)> remove_;
    OwnerReport report_;
    bool owned_ = false;
    int unwinding_ = 0;  // exceptions in flight when it was made: more at its end is a failure
};

// A made thing and its owner.
template <class T>
struct Owned {
    T value;
    Owner owner;
};

}  // namespace zelk::api
