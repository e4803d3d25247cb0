// The `zelk residency` group: the constructors of its subcommands and what several of them
// share (the organization they act on, the policy errors and the views).
#pragma once

#include <exception>
#include <memory>
#include <stop_token>
#include <string>

#include "api/errors.hpp"
#include "util/errors.hpp"

namespace zelk::api {
class Client;
struct Residency;
struct TenantSecurityPolicy;
}  // namespace zelk::api
namespace zelk::cli {
class Command;
}

namespace zelk::cmd {

struct App;

std::unique_ptr<cli::Command> newResidencyPolicyCmd(App& app);
std::unique_ptr<cli::Command> newResidencySetCmd(App& app);

// The organization given (--tenant), else the caller's own; a usage error when the caller is
// in none.
std::string residencyTenant(std::stop_token ctx, const api::Client& c, const std::string& tenant);

// A 404 from the policy endpoints most likely names no organisation; say so, keeping the code.
template <class F>
auto residencyPolicyErr(F&& f) -> decltype(f()) {
    try {
        return f();
    } catch (const std::exception& e) {
        const auto* apiErr = find_in_chain<api::APIError>(e);
        if (!apiErr || apiErr->StatusCode != 404) throw;
        std::throw_with_nested(Error(std::string(e.what()) +
                                     " (no such organization, or this installation is single-tenant)"));
    }
}

// The caller's view: the regions the organization may create projects in.
void printResidency(App& app, const api::Residency& r);
void printTenantPolicy(App& app, const api::TenantSecurityPolicy& p);

}  // namespace zelk::cmd
