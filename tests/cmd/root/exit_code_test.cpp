#include <gtest/gtest.h>

#include <functional>

#include "api/errors.hpp"
#include "cmd/root/errors.hpp"
#include "projectfile/errors.hpp"
#include "support/test_app.hpp"
#include "util/json.hpp"

using namespace zelk;
using namespace std::chrono_literals;

namespace {

// Throws `inner` wrapped once in context, the way commands wrap causes.
template <class E>
std::function<void()> wrapped(E inner) {
    return [inner] {
        try {
            throw inner;
        } catch (...) {
            rethrow_wrapped("context");
        }
    };
}

template <class Outer, class Inner>
std::function<void()> nested(Outer outer, Inner inner) {
    return [outer, inner] {
        try {
            throw inner;
        } catch (...) {
            std::throw_with_nested(outer);
        }
    };
}

api::APIError apiErr(int status, std::vector<std::string> perms = {}) {
    return api::APIError(status, "GET", "/x", "msg", "", {}, std::move(perms));
}

struct Row {
    const char* name;
    std::function<void()> raise;
    int code;
    const char* out;  // what reportError writes
};

}  // namespace

TEST(ExitCode, NoErrorIsZero) { EXPECT_EQ(cmd::ExitCode(nullptr), 0); }

TEST(ExitCode, EveryRuleInOrder) {
    const Row rows[] = {
        {"own status", [] { throw cmd::remoteExitError(42); }, 42, ""},
        {"own status wins over api", nested(cmd::remoteExitError(42), apiErr(500)), 42, ""},
        {"negative own status", [] { throw cmd::remoteExitError(-3); }, 1, ""},
        {"usage", [] { throw cmd::usageError("bad"); }, 2, "Error: bad\n"},
        {"usage wins over api", nested(cmd::usageError("u"), apiErr(404)), 2, "Error: u\n"},
        {"not logged in", wrapped(SentinelError(cmd::errNotLoggedIn)), 3,
         "Error: context: not logged in: run `zelk login`, or set ZELK_API_URL and ZELK_TOKEN\n"},
        {"deployment failed", [] { throw api::DeploymentFailedError("d1", ""); }, 6,
         "Error: deployment d1 failed: no reason given\n"},
        {"build failed", wrapped(api::BuildError("v3", "boom")), 6,
         "Error: context: build of v3 failed: boom\n"},
        {"failed", [] { throw api::FailedError("tracing install of region", "eu", "", ""); }, 6,
         "Error: tracing install of region eu failed: no reason given\n"},
        {"timeout wrapping failure", nested(api::TimeoutError("x", 10min), api::FailedError("a", "b", "failed", "")),
         6, "Error: timed out after 10m0s waiting for x\n"},
        {"timeout", [] { throw api::TimeoutError("deployment", 10min, "pending"); }, 7,
         "Error: timed out after 10m0s waiting for deployment (last status: pending)\n"},
        {"not found over api 404", nested(api::NotFoundError("project", "a\"b"), apiErr(404)), 4,
         "Error: project \"a\\\"b\" not found\n"},
        {"no project file", [] { throw SentinelError(projectfile::ErrNoProjectFile); }, 4,
         "Error: no zelk.yaml found (run `zelk init` or pass --project)\n"},
        {"validation", wrapped(projectfile::ValidationError({"a", "b"})), 5,
         "Error: context: invalid zelk.yaml:\n  - a\n  - b\n"},
        {"domain verify", [] { throw api::DomainVerifyError("x.com", nullptr, "no TXT"); }, 5,
         "Error: domain x.com is not verified: no TXT\n"},
        {"gateway domain", [] { throw api::GatewayDomainError(nullptr, "no CNAME"); }, 5,
         "Error: domain not verified: no CNAME\n"},
        {"plan blocked", [] { throw api::PlanBlockedError(2); }, 5,
         "Error: the import plan has 2 blocking issue(s); fix them (region mapping, renames, runtimes) and plan again\n"},
        {"network", [] { throw api::NetworkError("GET", "https://h/api/x", "refused"); }, 8,
         "Error: GET https://h/api/x: refused\n"},
        {"api 401", [] { throw apiErr(401); }, 3,
         "Error: GET /x: 401 msg\nThe token was rejected: run `zelk login` again or check ZELK_TOKEN.\n"},
        {"api 403", wrapped(apiErr(403)), 3,
         "Error: context: GET /x: 403 msg\nThe token or your role does not allow this.\n"},
        {"api 403 with permissions", [] { throw apiErr(403, {"audit.view", "audit.export"}); }, 3,
         "Error: GET /x: 403 msg\nThe token lacks permission audit.view or audit.export. Use a token with "
         "that scope (zelk tokens create NAME --ability audit.view) or ask an administrator for a role "
         "that grants it.\n"},
        {"api 404", [] { throw apiErr(404); }, 4, "Error: GET /x: 404 msg\n"},
        {"api 400", [] { throw apiErr(400); }, 5, "Error: GET /x: 400 msg\n"},
        {"api 409", [] { throw apiErr(409); }, 5, "Error: GET /x: 409 msg\n"},
        {"api 422", [] { throw apiErr(422); }, 5, "Error: GET /x: 422 msg\n"},
        {"api 500", [] { throw apiErr(500); }, 8, "Error: GET /x: 500 msg\n"},
        {"api 502", [] { throw apiErr(502); }, 8, "Error: GET /x: 502 msg\n"},
        {"api 429", [] { throw apiErr(429); }, 1, "Error: GET /x: 429 msg\n"},
        {"api 418", [] { throw apiErr(418); }, 1, "Error: GET /x: 418 msg\n"},
        {"aborted", [] { throw SentinelError(cmd::errAborted); }, 1, "Aborted.\n"},
        {"canceled", [] { throw CanceledError(); }, 1, "Error: context canceled\n"},
        {"plain", [] { throw Error("boom"); }, 1, "Error: boom\n"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        test::TestApp t;
        try {
            r.raise();
            FAIL() << "no throw";
        } catch (const std::exception& e) {
            EXPECT_EQ(cmd::ExitCode(&e), r.code);
            EXPECT_EQ(cmd::reportError(*t.app, e), r.code);
            EXPECT_EQ(t.errText(), r.out);
        }
    }
}
