// Writes to a sandbox whose request is redirected, as the server sees them: a moved path gets the
// whole body again (a file, a folder's archive, standard input, a JSON settings body), and a 303
// ("done, see there") a GET, whatever the method.
#include <gtest/gtest.h>

#include "support/command_test.hpp"
#include "util/json.hpp"

namespace zelk {
namespace {

using test::Reply;

class RedirectedWritesTest : public test::LoggedInTest {};

TEST_F(RedirectedWritesTest, AMovedPathGetsTheWholeBodyAndA303AGet) {
    test::TempDir files;
    files.write("f10.txt", "0123456789");
    files.write("dir/a.txt", "aaaa");
    struct Source {
        const char* name;
        std::vector<std::string> args;
        std::string method, path, input;
    };
    const Source sources[] = {
        {"a file", {"sandbox", "cp", files.file("f10.txt"), "sb1:/data/f.txt"}, "PUT", "/sandboxes/sb1/files/content", ""},
        {"a folder", {"sandbox", "cp", files.file("dir"), "sb1:/data/d"}, "PUT", "/sandboxes/sb1/files/archive", ""},
        {"standard input", {"sandbox", "cp", "-", "sb1:/data/f.txt"}, "PUT", "/sandboxes/sb1/files/content", "0123456789"},
        {"JSON settings", {"sandbox", "network", "sb1", "--allow", "example.com:443"}, "PUT", "/sandboxes/sb1/network", ""},
        {"a removal", {"sandbox", "rm", "sb1", "--yes"}, "DELETE", "/sandboxes/sb1", ""},
    };
    for (const Source& s : sources) {
        for (const int status : {301, 302, 303, 307, 308}) {
            SCOPED_TRACE(testing::Message() << s.name << " answered " << status);
            api.Reset();
            t.clear();
            t.setInput(s.input);
            std::string first;  // the body of the first hop: what the server holds is its size
            api.OnFunc(s.method, s.path, [&](const test::Recorded& r) {
                first = r.Body;
                return Reply::json(status, "").header("Location", "/api/moved");
            });
            auto held = [&](const test::Recorded&) {
                return Reply::json(200, R"({"data":{"id":"sb1","status":"running","path":"/data/f.txt","size":)" +
                                            std::to_string(first.size()) + "}}");
            };
            api.OnFunc("PUT", "/moved", held);
            api.OnFunc("DELETE", "/moved", held);
            api.OnFunc("GET", "/moved", held);
            EXPECT_EQ(t.run(s.args), 0) << t.errText();

            std::vector<test::Recorded> moved;
            for (const auto& r : api.Requests())
                if (r.Path == "/moved") moved.push_back(r);
            ASSERT_EQ(moved.size(), 1u);
            EXPECT_EQ(api.Count(s.method, s.path), 1);
            if (status == 303) {
                EXPECT_EQ(moved[0].Method, "GET");
                EXPECT_EQ(moved[0].Body, "");
            } else {
                EXPECT_EQ(moved[0].Method, s.method);
                EXPECT_EQ(moved[0].Body, first);
                if (s.method == "PUT") {
                    EXPECT_FALSE(first.empty());
                }
            }
        }
    }
}

}  // namespace
}  // namespace zelk
