// bindings rotate, rm, restore and credentials against the fake API.
#include <gtest/gtest.h>

#include "cmd/bindings/bindings_fixture.hpp"

namespace zelk {
namespace {

using test::bindingJSON;
using test::data;
using test::Reply;

std::string attachmentsJSON(int n) {
    std::string out = R"(,"attachments":[)";
    for (int i = 0; i < n; i++)
        out += std::string(i ? "," : "") + R"({"id":"a)" + std::to_string(i) + R"(","binding_id":"b2","project_id":"p)" +
               std::to_string(i) + R"(","env_prefix":""})";
    return out + "]";
}

class UpkeepTest : public test::BindingsTest {
protected:
    // A deleted "db" comes first in the list; the live one is b2 with n attached projects.
    void bindings(int n) {
        api.On("GET", "/bindings", Reply::json(200, R"({"data":[)" + bindingJSON("b1", "db", "deleting") + "," +
                                                        bindingJSON("b2", "db", "ready", attachmentsJSON(n)) + "]}"));
    }
    int writes() const {
        int n = 0;
        for (const auto& r : api.Requests()) n += r.Method != "GET";
        return n;
    }
};

TEST_F(UpkeepTest, QuestionsNameTheAttachedProjects) {
    struct Case {
        std::vector<std::string> args;
        int projects;
        std::string question;
    };
    const std::vector<Case> cases = {
        {{"rotate", "db"}, 0, "Rotate the credentials of db"},
        {{"rotate", "db"}, 1, "Rotate the credentials of db and restart 1 attached project"},
        {{"rotate", "db"}, 2, "Rotate the credentials of db and restart 2 attached projects"},
        {{"rm", "db"}, 1, "Delete binding db and detach it from 1 project"},
        {{"delete", "db"}, 2, "Delete binding db and detach it from 2 projects"},
    };
    for (const auto& c : cases) {
        api.Reset();
        bindings(c.projects);
        std::vector<std::string> args = {"bindings"};
        args.insert(args.end(), c.args.begin(), c.args.end());

        test::TestApp batch;
        EXPECT_EQ(batch.run(args), 2);
        EXPECT_EQ(batch.errText(), "Error: " + c.question + ": pass --yes to confirm in a non-interactive session\n");

        test::TestApp declined("n\n");
        declined.terminal = true;
        EXPECT_EQ(declined.run(args), 1);
        EXPECT_EQ(declined.errText(), c.question + " [y/N] Aborted.\n");
        EXPECT_EQ(writes(), 0) << c.question;
    }
}

TEST_F(UpkeepTest, RotateHitsTheLiveBindingAndWaits) {
    bindings(1);
    api.On("POST", "/bindings/b2/rotate", Reply::json(202, data(bindingJSON("b2", "db", "rotating"))));
    api.OnSeq("GET", "/bindings/b2",
              {Reply::json(200, data(bindingJSON("b2", "db", "rotating"))),
               Reply::json(200, data(bindingJSON("b2", "db", "ready", R"(,"rotated_at":"2026-12-15")")))});
    test::TestApp yes("y\n");
    yes.terminal = true;
    EXPECT_EQ(yes.run({"bindings", "rotate", "db", "--wait"}), 0) << yes.errText();
    EXPECT_EQ(api.Count("POST", "/bindings/b1/rotate"), 0);
    EXPECT_EQ(yes.errText(), "Rotate the credentials of db and restart 1 attached project [y/N] "
                             "Rotating the credentials of db.\n"
                             "binding db: rotating\n"
                             "New credentials of db are in place.\n");
    EXPECT_NE(yes.outText().find("Rotated:     2026-12-15\n"), std::string::npos) << yes.outText();

    // --yes without --wait: the rotation line and the binding, no status reads.
    const int reads = api.Count("GET", "/bindings/b2");
    EXPECT_EQ(t.run({"bindings", "rotate", "db", "-y", "-o", "json"}), 0);
    EXPECT_EQ(t.errText(), "Rotating the credentials of db.\n");
    EXPECT_EQ(Json::parse(t.outText())["status"], "rotating");
    EXPECT_EQ(api.Count("GET", "/bindings/b2"), reads);
}

TEST_F(UpkeepTest, RotateWaitFailure) {
    bindings(0);
    api.On("POST", "/bindings/b2/rotate", Reply::json(202, data(bindingJSON("b2", "db", "rotating"))));
    api.On("GET", "/bindings/b2", Reply::json(200, data(bindingJSON("b2", "db", "error", R"(,"status_message":"vault down")"))));
    EXPECT_EQ(t.run({"bindings", "rotate", "db", "--yes", "--wait"}), 6);
    EXPECT_EQ(t.errText(), "Rotating the credentials of db.\nbinding db: rotating\nError: binding db failed: vault down\n");
    EXPECT_EQ(t.outText(), "");
}

TEST_F(UpkeepTest, RmDeletesTheLiveBinding) {
    bindings(2);
    api.OnSeq("DELETE", "/bindings/b2",
              {Reply::json(202, R"({"message":"Binding db deleted; restorable for 7 days.","data":)" +
                                    bindingJSON("b2", "db", "deleting", R"(,"purge_at":"2026-12-22")") + "}"),
               Reply::json(202, data(bindingJSON("b2", "db", "deleting", R"(,"purge_at":"  ")")))});
    EXPECT_EQ(t.run({"bindings", "remove", "db", "--yes"}), 0) << t.errText();
    EXPECT_EQ(body("DELETE", "/bindings/b2"), Json::parse(R"({"confirm":"db"})"));
    EXPECT_EQ(api.Count("DELETE", "/bindings/b1"), 0);
    EXPECT_EQ(t.errText(), "Binding db deleted; restorable for 7 days.\n");
    EXPECT_EQ(t.outText(), "Name:        db\nStatus:      deleting\nPurged at:   2026-12-22\n");

    test::TestApp bare;
    EXPECT_EQ(bare.run({"bindings", "rm", "db", "-y"}), 0);
    EXPECT_EQ(bare.errText(), "");
    EXPECT_EQ(bare.outText(), "Name:        db\nStatus:      deleting\nPurged at:   -\n");
}

TEST_F(UpkeepTest, RestorePrefersTheDeletedBinding) {
    bindings(0);
    api.On("POST", "/bindings/b1/restore", Reply::json(200, data(bindingJSON("b1", "db", "ready"))));
    EXPECT_EQ(t.run({"bindings", "restore", "db"}), 0) << t.errText();
    EXPECT_EQ(t.errText(), "Restored db; attach it to projects again with `zelk bindings attach db`.\n");
    EXPECT_EQ(t.outText().rfind("Name:        db\nID:          b1\n", 0), 0u) << t.outText();

    test::TestApp quiet;
    EXPECT_EQ(quiet.run({"bindings", "restore", "db", "-q"}), 0);
    EXPECT_EQ(quiet.errText(), "");
    EXPECT_EQ(quiet.outText(), t.outText());
}

TEST_F(UpkeepTest, CredentialsAlwaysWarnAndSortByName) {
    bindings(0);
    api.On("GET", "/bindings/b2/credentials",
           Reply::json(200, R"({"data":{"env":{"REDIS_URL":"redis://u:p@h:6379","PORT":6379,"HOST":"h"}}})"));
    EXPECT_EQ(t.run({"bindings", "creds", "db", "-q", "--env-prefix", "c_"}), 0) << t.errText();
    EXPECT_EQ(api.Count("GET", "/bindings/b1/credentials"), 0);
    EXPECT_EQ(t.errText(), "The values of db are secret; keep them out of logs and shells' history.\n");
    EXPECT_EQ(t.outText(), "NAME          VALUE\n"
                           "c_HOST        h\n"
                           "c_PORT        6379\n"
                           "c_REDIS_URL   redis://u:p@h:6379\n");

    api.On("GET", "/bindings/b2/credentials", Reply::json(200, R"({"data":{"env":null}})"));
    test::TestApp json;
    EXPECT_EQ(json.run({"bindings", "credentials", "db", "-o", "json"}), 0);
    EXPECT_EQ(json.outText(), "{\n  \"binding\": \"db\",\n  \"env\": {}\n}\n");
    EXPECT_EQ(json.errText(), t.errText());

    // Not logged in: refused before any request.
    url.set(nullptr);
    const size_t before = api.Requests().size();
    test::TestApp out;
    EXPECT_EQ(out.run({"bindings", "credentials", "db"}), 3);
    EXPECT_EQ(api.Requests().size(), before);
}

}  // namespace
}  // namespace zelk
