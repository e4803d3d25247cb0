// zelk status-page: showing the page, the first save against a saved page, flags that replace
// only their own value, and checks shown or hidden by name or id.
#include <gtest/gtest.h>

#include "cmd/observability_views/obs_fixture.hpp"

using namespace zelk;
using test::Reply;

namespace {

// The three checks are picked for their collisions. "API" and "api" differ only in case, so a
// lookup that ignores case finds two. u1 is shown under a name of its own, "Public API". u2 has no
// project name and u3 a blank one, which both print as "-".
const char* kComponents = R"([
    {"id":"u1","name":"API","project_id":"p1","project_name":"shop","show_on_status_page":true,
     "status_page_name":"Public API","status_page_order":2,"status":"up"},
    {"id":"u2","name":"api","project_id":"p2","show_on_status_page":false,"status_page_order":0,"status":"down"},
    {"id":"u3","name":"Web","project_id":"p1","project_name":" ","show_on_status_page":true,"status_page_order":1,
     "status":"up"}])";

class StatusPageTest : public test::ObsTest {
protected:
    // The record is pasted into the reply as raw JSON, so it must be a complete object. Calling
    // this again on the same fake API replaces the page served, which is how one test moves from
    // the saved page to the new one.
    void page(const std::string& record) {
        api.On("GET", "/observability/status-page",
               Reply::json(200, R"({"data":{"page":)" + record + R"(,"components":)" + kComponents +
                                    R"(,"public_path":"/status/acme","preview":{"days":[1]}}})"));
        // The reply to a save is fixed and does not echo the request. What `set` sends can
        // therefore be judged only by the recorded request body, not by the page printed
        // afterwards.
        api.On("PUT", "/observability/status-page",
               Reply::json(200, R"({"data":{"page":{"slug":"acme","title":"Acme","exists":true},"components":[],
                   "public_path":"/status/acme"}})"));
    }
    // SetBodies repeats these values in its expected bodies, so a change here needs the same
    // change there. `id` and `exists` are not part of what is sent back.
    static constexpr const char* kSaved = R"({"id":"sp1","slug":"acme","title":"Acme status","description":"All",
        "logo_url":"https://acme.example/logo.png","custom_domain":"status.acme.example","is_public":true,
        "show_incident_history":true,"history_days":30,"exists":true})";
    static constexpr const char* kNew = R"({"slug":"","title":"","is_public":false,"exists":false})";
};

}  // namespace

TEST_F(StatusPageTest, ShowSavedAndUnsavedPage) {
    page(kSaved);
    auto t = app();
    ASSERT_EQ(t->run({"status-page"}), 0) << t->errText();
    // The value column starts three spaces after the longest label: "Incident history:" is 17
    // characters, so values begin after 20. The checks keep the order of the reply (2, 0, 1)
    // rather than being sorted by ORDER, and the hidden one is listed too.
    EXPECT_EQ(t->outText(),
              "Title:              Acme status\n"
              "Slug:               acme\n"
              "Public:             yes\n"
              "URL:                " + api.URL() + "/status/acme\n"
              "Custom domain:      https://status.acme.example/status\n"
              "Incident history:   30 days\n"
              "\n"
              "CHECK   PROJECT   ON PAGE   SHOWN AS     ORDER   STATUS\n"
              "API     shop      yes       Public API   2       up\n"
              "api     -         no        -            0       down\n"
              "Web     -         yes       -            1       up\n");
    EXPECT_EQ(api.Count("GET", "/projects"), 0);  // the page belongs to the organisation

    page(kNew);
    auto fresh = app();
    ASSERT_EQ(fresh->run({"status-page", "get"}), 0);
    EXPECT_EQ(fresh->outText(),
              "The status page is not set up; save it with `zelk status-page set --slug NAME --title TITLE`.\n");
    auto j = app();
    ASSERT_EQ(j->run({"status-page", "get", "-o", "json"}), 0);
    auto out = J(j->outText());
    EXPECT_EQ(out["page"]["exists"], false);
    // The table leaves the preview out, but the JSON output hands it on unchanged.
    EXPECT_EQ(out["preview"], J(R"({"days":[1]})"));
}

TEST_F(StatusPageTest, SetBodies) {
    // `code` decides how `body` is read: with 0 it is the JSON the PUT must carry, otherwise the
    // error text without its "Error: " prefix and line end.
    struct Case {
        const char* page;
        std::vector<std::string> flags;
        std::string body;  // the body sent, or the error
        int code = 0;
    };
    // Left without its closing brace so that cases can append the remaining keys.
    const std::string saved = R"("slug":"acme","title":"Acme status","description":"All",
        "logo_url":"https://acme.example/logo.png","custom_domain":"status.acme.example")";
    // A flag given with an empty value counts as given: `--custom-domain ""` sends "" instead of
    // keeping the saved domain. The limits of 7 and 90 days are themselves accepted, while 6 and
    // 91 are not. Checks are found by `name` or `id`, ignoring case: "web" finds u3 and "Api"
    // matches both u1 and u2, but "Public API" is only the shown name of u1, so it is not found.
    // In the last case `--hide u1` comes first on the command line, yet u1 is last in the body.
    const std::vector<Case> cases = {
        // A saved page is sent back whole, with the flags given replacing their values.
        {kSaved, {}, "{" + saved + R"(,"is_public":true,"show_incident_history":true,"history_days":30})"},
        {kSaved, {"--public=false", "--custom-domain", "", "--history=false", "--history-days", "7"},
         R"({"slug":"acme","title":"Acme status","description":"All","logo_url":"https://acme.example/logo.png",
             "custom_domain":"","is_public":false,"show_incident_history":false,"history_days":7})"},
        {kSaved, {"--history-days", "90", "--title", "New"},
         R"({"slug":"acme","title":"New","description":"All","logo_url":"https://acme.example/logo.png",
             "custom_domain":"status.acme.example","is_public":true,"show_incident_history":true,"history_days":90})"},
        {kSaved, {"--history-days", "6"}, "--history-days must be between 7 and 90", 2},
        {kSaved, {"--history-days", "91"}, "--history-days must be between 7 and 90", 2},
        // A first save needs slug and title, and is private unless --public.
        {kNew, {}, "the first save of the status page needs --slug and --title", 2},
        {kNew, {"--slug", "acme"}, "the first save of the status page needs --slug and --title", 2},
        {kNew, {"--slug", "acme", "--title", "Acme"}, R"({"slug":"acme","title":"Acme","is_public":false})"},
        {kNew, {"--slug", "acme", "--title", "Acme", "--public", "--description", ""},
         R"({"slug":"acme","title":"Acme","description":"","is_public":true})"},
        // Components: every --show first, then every --hide; name and order kept as they are.
        {kSaved, {"--hide", "Public API", "--show", "u2"}, R"(uptime check "Public API" not found)", 4},
        {kSaved, {"--show", "Api"}, R"(2 uptime checks are named "Api"; use the id)", 2},
        {kSaved, {"--hide", "u1", "--show", "web", "--show", "u2"},
         "{" + saved + R"(,"is_public":true,"show_incident_history":true,"history_days":30,"components":[
             {"id":"u3","show_on_status_page":true,"status_page_order":1},
             {"id":"u2","show_on_status_page":true,"status_page_order":0},
             {"id":"u1","show_on_status_page":false,"status_page_name":"Public API","status_page_order":2}]})"},
    };
    for (const auto& c : cases) {
        page(c.page);
        auto t = app();
        std::vector<std::string> args = {"status-page", "set"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        std::string label = ::testing::PrintToString(c.flags);
        int code = t->run(args);
        EXPECT_EQ(code, c.code) << label << t->errText();
        if (c.code == 0) {
            // Comparing parsed JSON ignores the order of keys but not that of array elements, so
            // the order of the components is checked here as well.
            EXPECT_EQ(J(api.Last().Body), J(c.body)) << label;
            EXPECT_EQ(t->outText().rfind("Title:", 0), 0u) << label;
        } else {
            EXPECT_EQ(t->errText(), "Error: " + c.body + "\n") << label;
            EXPECT_EQ(api.Count("PUT", "/observability/status-page"), 0) << label;
        }
        // Clears the recorded requests. Without it the PUTs of earlier successful cases would
        // break the zero counts of the refused ones, and the final check below.
        reset();
    }

    auto arg = app();
    EXPECT_EQ(arg->run({"status-page", "set", "acme"}), 2);
    EXPECT_EQ(api.Requests().size(), 0u);
}
