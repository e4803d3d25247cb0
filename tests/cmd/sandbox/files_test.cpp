// `sandbox files`, `files mkdir` and `files rm` through Execute against the fake API.
#include <csignal>
#include <thread>

#include <gtest/gtest.h>

#include "cmd/sandbox/sandbox.hpp"
#include "cmd/sandbox/sandbox_fixtures.hpp"
#include "platform/platform.hpp"
#include "support/command_test.hpp"
#include "util/json.hpp"

namespace zelk {
namespace {

using test::Reply;
using test::SandboxWorkTest;

// Three tests drive listing, making and removing paths in a sandbox. Each registers replies on
// api, runs the command through t, then compares exit codes, captured text and recorded requests.
// Relative paths are resolved against /workspace and absolute ones go out as given. t.clear()
// leaves the requests recorded by api in place, so later counts include earlier runs of the same
// test.
TEST_F(SandboxWorkTest, FilesListsWithTheTableRules) {
    api.On("GET", "/sandboxes/sb1/files", Reply::json(200, R"({"data":{"path":"/workspace","is_dir":true,
        "truncated":true,"entries":[{"name":"src","type":"dir","size":4096,"mode":"drwxr-xr-x","modified_at":"2026-01-02T03:04:05Z"},
        {"name":"a.txt","type":"file","size":12}]}})"));
    EXPECT_EQ(t.run({"sandbox", "files", "sb1"}), 0);
    // A directory gets a trailing slash, a missing mode or modified_at prints as a dash, and
    // truncated adds the last line.
    EXPECT_EQ(t.outText(),
              "NAME    TYPE   SIZE   MODE         MODIFIED\n"
              "src/    dir    4096   drwxr-xr-x   2026-01-02T03:04:05Z\n"
              "a.txt   file   12     -            -\n"
              "The listing was cut at the API's entry limit.\n");
    for (auto p : {"", "sub", "/tmp"}) EXPECT_EQ(t.run({"sandbox", "ls-files", "sb1", p}), 0);
    // The list starts with the run above that named no path, which asks for /workspace.
    EXPECT_EQ(paths("GET", "/sandboxes/sb1/files"),
              (std::vector<std::string>{"/workspace", "/workspace/", "/workspace/sub", "/tmp"}));

    api.On("GET", "/sandboxes/sb2/files", Reply::json(200, R"({"data":{"path":"/e","is_dir":true,"entries":null}})"));
    t.clear();
    EXPECT_EQ(t.run({"sandbox", "files", "sb2", "-o", "json"}), 0);
    // A null entries becomes an empty array, so a script can iterate over it without a null check.
    EXPECT_EQ(Json::parse(t.outText())["entries"], Json::array());
}

TEST_F(SandboxWorkTest, MkdirMakesEachPathInOrder) {
    // The reply echoes the path from the request body, so one handler serves all three calls.
    api.OnFunc("POST", "/sandboxes/sb1/files/mkdir", [](const test::Recorded& r) {
        return Reply::json(200, R"({"data":{"path":")" + Json::parse(r.Body)["path"].get<std::string>() + "\"}}");
    });
    EXPECT_EQ(t.run({"sandbox", "files", "mkdir", "sb1", "./a", "/b", "c", "-o", "json"}), 0);
    std::vector<std::string> sent;
    for (const auto& r : api.Requests("POST", "/sandboxes/sb1/files/mkdir")) sent.push_back(Json::parse(r.Body)["path"]);
    EXPECT_EQ(sent, (std::vector<std::string>{"/workspace/a", "/b", "/workspace/c"}));
    // Progress goes to stderr, which leaves stdout as one JSON array with an element per path.
    EXPECT_EQ(t.errText(), "Created sb1:/workspace/a.\nCreated sb1:/b.\nCreated sb1:/workspace/c.\n");
    EXPECT_EQ(Json::parse(t.outText()).size(), 3u);
}

TEST_F(SandboxWorkTest, RmForceAndFailures) {
    api.On("DELETE", "/sandboxes/sb1/files", Reply::json(404, R"({"message":"no such file"})"));
    // The DELETE gets a 404 but the sandbox itself answers as running, so under -f the missing
    // file is only reported and the exit code stays 0.
    api.On("GET", "/sandboxes/sb1", Reply::json(200, R"({"data":{"id":"sb1","status":"running"}})"));
    EXPECT_EQ(t.run({"sandbox", "files", "rm", "-f", "sb1", "gone.txt", "-o", "json"}), 0);
    EXPECT_EQ(t.errText(), "sb1:/workspace/gone.txt does not exist.\n");
    EXPECT_EQ(Json::parse(t.outText()), Json::array());

    // Without -f the first failure stops the command before the second path.
    t.clear();
    EXPECT_EQ(t.run({"sandbox", "files", "rm", "sb1", "a", "b"}), 4);
    EXPECT_EQ(paths("DELETE", "/sandboxes/sb1/files").size(), 2u);  // one from above, one here

    // A sandbox that does not exist is an error under -f as well.
    api.On("DELETE", "/sandboxes/nope/files", Reply::json(404, R"({"message":"sandbox not found"})"));
    t.clear();
    EXPECT_EQ(t.run({"sandbox", "files", "rm", "-f", "nope", "x"}), 4);
    EXPECT_NE(t.errText().find("sandbox not found"), std::string::npos);

    api.On("DELETE", "/sandboxes/sb3/files", Reply::json(200, R"({"data":{"path":"/workspace/d","deleted":true}})"));
    t.clear();
    EXPECT_EQ(t.run({"sandbox", "files", "remove", "-r", "sb3", "d"}), 0);
    // -r travels as the parameter recursive=1, and `remove` is accepted for `rm`.
    EXPECT_EQ(api.Last().Params("recursive"), std::vector<std::string>{"1"});
    EXPECT_EQ(t.errText(), "Removed sb3:/workspace/d.\n");
    EXPECT_EQ(t.outText(), "");
}

}  // namespace
}  // namespace zelk
