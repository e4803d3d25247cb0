/*
 * Checks the endpoint registry, the table of API routes with their status, permission and field
 * lists, from two sides. Some tests walk the whole registry and test rules that hold for each row:
 * block order, unique routes, clean field names. The others build one contract file's rows through
 * its append function and read them by index, or fetch a single registry row by method and path.
 * Both ways give the same rows, because the first test proves that the registry is the literal
 * rows followed by each file's rows in turn. Indexes are therefore local to one file, and adding a
 * route in its middle moves the later ones.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "api/contract/contract.hpp"

namespace zelk::api {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Finds a row by exact method and path and returns a reference into the registry, so nothing is
// copied. The placeholder name is part of the path: "/knative-regions/{region}" and
// "/knative-regions/{knativeRegion}" are different keys. A missing row throws, which ends the
// calling test with the route in the message instead of handing back something unusable. With
// duplicates the first would win; EveryRowIsWellFormed rules those out.
const Endpoint& contractRow(std::string_view method, std::string_view path) {
    const auto& reg = EndpointRegistry();
    auto it = std::find_if(reg.begin(), reg.end(), [&](const Endpoint& e) {
        return e.Method == method && e.Path == path;
    });
    if (it == reg.end()) throw std::runtime_error("no row " + std::string(method) + " " + std::string(path));
    return *it;
}

// Runs one file's append function on an empty vector. The result is a separate set of rows, which
// lets the first test compare it with the registry, and lets the later ones index it without
// knowing where the block begins.
std::vector<Endpoint> rowsOf(AppendRows append) {
    std::vector<Endpoint> rows;
    append(rows);
    return rows;
}

// Like contractRow, but for a given set of rows and with a yes or no answer. It shows that a route
// sits in a certain block, which a search of the whole registry could not.
bool holds(const std::vector<Endpoint>& rows, std::string_view method, std::string_view path) {
    return std::any_of(rows.begin(), rows.end(),
                       [&](const Endpoint& e) { return e.Method == method && e.Path == path; });
}

// The registry grows with every contract file, so these checks name rows, not positions or
// counts.
TEST(EndpointRegistry, LiteralRowsThenContractFilesInNameOrder) {
    const auto& reg = EndpointRegistry();
    auto files = contractFiles();
    // Starts at 1 to compare each name with the one before it. The order matters because the walk
    // below expects the blocks in the same sequence.
    for (std::size_t i = 1; i < files.size(); ++i)
        EXPECT_LT(files[i - 1].name, files[i].name) << "contract files out of name order";

    // The literal rows, then each file's rows as one block, and nothing else.
    ASSERT_GE(reg.size(), literalEndpointCount);
    // Runs through the registry as one cursor across the files. With 50 literal rows and files of
    // 2 and 3 rows, the blocks are expected at 50 to 51 and 52 to 54, and the cursor ends at 55.
    std::size_t at = literalEndpointCount;
    for (const auto& f : files) {
        const auto rows = rowsOf(f.append);
        // A file that adds nothing would not move the cursor, so the walk alone would never notice
        // it.
        EXPECT_FALSE(rows.empty()) << f.name;
        for (const auto& r : rows) {
            // Stops before reading past the end when the registry holds fewer rows than the files
            // supply.
            ASSERT_LT(at, reg.size()) << f.name;
            EXPECT_EQ(reg[at].Method, r.Method) << f.name;
            EXPECT_EQ(reg[at].Path, r.Path) << f.name;
            ++at;
        }
    }
    // Catches the opposite case: rows left over behind the last file's block.
    EXPECT_EQ(at, reg.size());

    EXPECT_EQ(reg.front().Path, "/version");
    // Copies just the literal part, so a route that has moved into a contract file is no longer
    // found here. The size check above keeps the end iterator in range.
    const std::vector<Endpoint> literal(reg.begin(), reg.begin() + literalEndpointCount);
    // The first element spells out std::pair, which fixes the type of the list; the bare braces
    // after it are converted to that type.
    for (auto [method, path] : {std::pair{"POST", "/auth/login"}, {"GET", "/projects"}, {"POST", "/projects"},
                                {"POST", "/projects/{project}/deploy"}, {"GET", "/knative-regions"},
                                {"GET", "/knative-regions/{region}"}})
        EXPECT_TRUE(holds(literal, method, path)) << method << " " << path;

    const auto observability = rowsOf(appendObservabilityContract);
    EXPECT_EQ(observability.front().Path, "/projects/{project}/observability");
    EXPECT_TRUE(holds(observability, "GET", "/projects/{project}/traces/{traceId}/logs"));
    EXPECT_TRUE(holds(observability, "DELETE", "/projects/{project}/replays"));
    const auto rollouts = rowsOf(appendRolloutsContract);
    EXPECT_TRUE(holds(rollouts, "GET", "/projects/{project}/deploy-strategy"));
    EXPECT_TRUE(holds(rollouts, "POST", "/projects/{project}/deployments/{deployment}/rollout/rollback"));
    const auto runtimes = rowsOf(appendRuntimesContract);
    EXPECT_TRUE(holds(runtimes, "GET", "/runtimes"));
    EXPECT_TRUE(holds(runtimes, "POST", "/runtimes/{runtime}/test-deploy"));
    const auto environments = rowsOf(appendEnvironmentsContract);
    EXPECT_TRUE(holds(environments, "GET", "/projects/{project}/environments"));
    EXPECT_TRUE(holds(environments, "POST", "/projects/{project}/deployments/{deployment}/rollback"));
    const auto secrets = rowsOf(appendSecretsContract);
    EXPECT_TRUE(holds(secrets, "GET", "/projects/{project}/secrets"));
    EXPECT_TRUE(holds(secrets, "GET", "/secret-stores/{secretStore}/trust"));
    const auto triggers = rowsOf(appendTriggersContract);
    // Trigger and workflow rows are pinned by count plus first and last path. A route added at
    // either end or in between shows up without the whole list being repeated here.
    EXPECT_EQ(triggers.size(), 15u);
    EXPECT_EQ(triggers.front().Path, "/projects/{project}/triggers");
    EXPECT_EQ(triggers.back().Path, "/topics/{topic}/publish");
    for (const auto& e : triggers) EXPECT_TRUE(e.Optional && !e.NotInSpec && !e.RawBody) << e.Path;
    const auto workflows = rowsOf(appendWorkflowsContract);
    EXPECT_EQ(workflows.size(), 23u);
    EXPECT_EQ(workflows.front().Path, "/projects/{project}/workflows");
    EXPECT_EQ(workflows.back().Path, "/events/{event}");
    // Collects positions counted from 1, so the 21 in the expected list is workflows[20] in the
    // lines below.
    std::vector<std::size_t> sourced;
    for (std::size_t i = 0; i < workflows.size(); ++i) {
        const auto& e = workflows[i];
        EXPECT_TRUE(e.Optional && !e.NotInSpec && !e.RawBody && e.Capabilities.empty()) << e.Path;
        if (!e.Sources.empty()) sourced.push_back(i + 1);
    }
    EXPECT_THAT(sourced, ElementsAre(2, 3, 6, 7, 12, 13, 15, 21));
    EXPECT_EQ(workflows[19].Status, 201);
    EXPECT_THAT(workflows[19].Request, ElementsAre("from_step"));
    EXPECT_THAT(workflows[1].FreeForm, ElementsAre("workflows"));
    // Free-form data is named twice, once at the top level and once inside each entry of events,
    // because every path in a list is written out in full.
    EXPECT_THAT(workflows[20].FreeForm, ElementsAre("data", "events[].data"));
    EXPECT_EQ(workflows[14].Permission, "workflows.run");
    EXPECT_EQ(workflows[20].Permission, "events.send");
    const auto regions = rowsOf(appendRegionsContract);
    EXPECT_TRUE(holds(regions, "POST", "/knative-regions"));
    EXPECT_TRUE(holds(regions, "POST", "/knative-regions/{knativeRegion}/workers"));
    const auto mcp = rowsOf(appendMCPContract);
    // Must stop the test here, as the lines below index up to mcp[11].
    ASSERT_EQ(mcp.size(), 12u);
    EXPECT_TRUE(holds(mcp, "DELETE", "/mcp/clients/{client}"));
    // Older servers lack the document and the catalog, never the client list.
    EXPECT_TRUE(mcp[0].Optional && mcp[1].Optional && !mcp[2].Optional);
    // Hosted servers follow in their own order; the inspector closes the area.
    EXPECT_EQ(mcp[4].Path, "/mcp-servers/templates");
    // The port is listed under Capabilities and not among the response fields, so both the path
    // and the list it belongs to are pinned.
    EXPECT_THAT(mcp[4].Capabilities, ElementsAre("data[].port"));
    EXPECT_EQ(mcp[7].Method, "PUT");
    EXPECT_THAT(mcp[7].Request, ElementsAre("access_mode", "path", "audit_calls"));
    EXPECT_EQ(mcp[8].Status, 204);
    EXPECT_THAT(mcp[10].Query, ElementsAre("per_page", "outcome", "method"));
    EXPECT_EQ(mcp[10].Permission, "logs.view");
    EXPECT_EQ(mcp[11].Path, "/projects/{project}/mcp-server/inspector");
    EXPECT_THAT(mcp[11].FreeForm, ElementsAre("message"));
    EXPECT_EQ(mcp[11].Permission, "mcp.servers.call");
}

// States the rules a row must keep wherever it comes from. Since it runs over the finished
// registry, rows of a new contract file are covered without any change here.
TEST(EndpointRegistry, EveryRowIsWellFormed) {
    // Closed sets: a row with another method or status fails until it is added here on purpose.
    const std::set<std::string_view> methods = {"GET", "POST", "PUT", "PATCH", "DELETE"};
    const std::set<int> statuses = {200, 201, 202, 204};
    std::set<std::string> seen;
    for (const auto& e : EndpointRegistry()) {
        const std::string id = std::string(e.Method) + " " + std::string(e.Path);
        // insert returns false in second when the id is already present. Duplicates are found
        // across files as well, since the set lives through the whole loop.
        EXPECT_TRUE(seen.insert(id).second) << "duplicate " << id;
        EXPECT_TRUE(methods.count(e.Method)) << id;
        EXPECT_TRUE(e.Path.starts_with("/")) << id;
        EXPECT_TRUE(statuses.count(e.Status)) << id << " " << e.Status;
        // Holds in both directions: the version row must carry NotInSpec, and no other row may.
        EXPECT_EQ(e.NotInSpec, e.Path == "/version") << id;
        // A 204 answer has no body, so fields listed for it could never be read.
        if (e.Status == 204) {
            EXPECT_THAT(e.Response, IsEmpty()) << id;
        }
        // Takes the addresses of five lists so one loop covers them without copying. Sources is
        // not among them; its entries are not checked for form here.
        for (const Fields* list : {&e.Query, &e.Request, &e.Response, &e.Capabilities, &e.FreeForm})
            for (const auto& f : *list) {
                EXPECT_FALSE(f.empty()) << id;
                EXPECT_EQ(f.find(' '), std::string::npos) << id << ": " << f;
                // A trailing dot is what remains when a prefix is joined to an empty name: "data."
                // and "" would give "data.", which the check for emptiness lets through.
                EXPECT_FALSE(f.ends_with(".")) << id << ": " << f;
            }
    }
}

// Stays within the literal rows, where flags are rare: two optional routes, no raw bodies and no
// free-form fields. The optional paths are compared in registry order, so swapping those two rows
// fails as well.
TEST(EndpointRegistry, LiteralRowFlags) {
    const auto& reg = EndpointRegistry();
    std::vector<std::string_view> optional;
    for (std::size_t i = 0; i < literalEndpointCount; ++i) {
        if (reg[i].Optional) optional.push_back(reg[i].Path);
        EXPECT_FALSE(reg[i].RawBody) << reg[i].Path;
        EXPECT_THAT(reg[i].FreeForm, IsEmpty()) << reg[i].Path;
    }
    EXPECT_THAT(optional, ElementsAre("/auth/permissions", "/projects/{project}/domains/ca-certificate"));
}

// Pins the length of lists put together from shared parts, where a field added to one part changes
// several rows. The deployment record shows it: listing deployments, deploying and rolling back
// each expect 69, so one new deployment field means editing all three.
TEST(EndpointRegistry, ComposedListSizes) {
    // Chooses which list of the row a case measures. A failure prints the choice as a number: 0
    // for the request, 1 for the response, 2 for the capabilities.
    enum Which { Req, Resp, Caps };
    struct Case { std::string_view method, path; Which which; std::size_t size; };
    const Case cases[] = {
        {"GET", "/projects", Resp, 40},
        {"GET", "/projects", Caps, 16},
        {"POST", "/projects", Req, 25},
        {"POST", "/projects", Resp, 40},
        {"POST", "/projects", Caps, 16},
        {"GET", "/projects/{project}", Caps, 35},
        {"PUT", "/projects/{project}", Req, 21},
        {"PUT", "/projects/{project}", Caps, 11},
        {"POST", "/projects/{project}/files", Resp, 12},
        {"GET", "/projects/{project}/deployments", Resp, 69},
        {"GET", "/projects/{project}/deployments", Caps, 3},
        {"POST", "/projects/{project}/deploy", Resp, 69},
        {"POST", "/projects/{project}/deploy", Caps, 17},
        {"GET", "/projects/{project}/queued-deploys/{queuedDeploy}", Resp, 10},
        {"GET", "/projects/{project}/domains", Resp, 23},
        {"POST", "/projects/{project}/domains/{domain}/verify", Resp, 19},
        {"GET", "/knative-regions/{region}", Resp, 14},
        {"GET", "/projects/{project}/observability", Resp, 16},
        {"PUT", "/projects/{project}/observability/replay", Resp, 17},
        {"GET", "/projects/{project}/traces", Resp, 17},
        {"GET", "/projects/{project}/traces/{traceId}", Resp, 29},
        {"GET", "/projects/{project}/replays", Resp, 20},
        {"GET", "/projects/{project}/replays/{capture}", Resp, 27},
        {"POST", "/projects/{project}/replays/{capture}/replay", Resp, 24},
        {"POST", "/projects/{project}/replays/{capture}/replay", Caps, 4},
        {"GET", "/projects/{project}/deploy-strategy", Resp, 25},
        {"PUT", "/projects/{project}/deploy-strategy", Req, 11},
        {"GET", "/projects/{project}/rollout", Resp, 57},
        {"GET", "/runtimes", Resp, 32},
        {"GET", "/projects/{project}/environments", Resp, 40},
        {"POST", "/projects/{project}/environments", Req, 19},
        {"PATCH", "/projects/{project}/environments/{environment}", Resp, 37},
        {"GET", "/projects/{project}/environments/{environment}/promote", Resp, 24},
        {"GET", "/environment-promotions", Resp, 23},
        {"POST", "/projects/{project}/deployments/{deployment}/rollback", Resp, 69},
        {"POST", "/projects/{project}/deployments/{deployment}/rollback", Caps, 14},
        {"GET", "/projects/{project}/secrets", Caps, 12},
        {"GET", "/secret-stores", Resp, 10},
        {"POST", "/knative-regions/{knativeRegion}/openbao", Resp, 10},
        {"GET", "/runtimes", Caps, 15},
        {"GET", "/runtimes/{runtime}", Resp, 63},
        {"GET", "/runtimes/{runtime}", Caps, 15},
        {"POST", "/runtimes/validate", Resp, 5},
        {"POST", "/runtimes/{runtime}/builds", Resp, 7},
        {"GET", "/projects/{project}/triggers", Resp, 19},
        {"GET", "/projects/{project}/triggers", Caps, 3},
        {"PUT", "/projects/{project}/triggers", Resp, 20},
        {"GET", "/projects/{project}/triggers/{trigger}/events", Resp, 19},
        {"GET", "/projects/{project}/triggers/{trigger}/events/{event}", Resp, 18},
        {"GET", "/topics", Resp, 9},
        {"GET", "/projects/{project}/workflows", Resp, 27},
        {"POST", "/projects/{project}/workflows/sync", Resp, 29},
        {"GET", "/projects/{project}/workflows/app", Resp, 15},
        {"GET", "/projects/{project}/workflow-runs", Resp, 27},
        {"GET", "/projects/{project}/workflow-runs/{run}", Resp, 46},
        {"POST", "/events", Req, 10},
        {"GET", "/events/{event}", Resp, 35},
        {"GET", "/workflow-usage", Resp, 12},
    };
    // Goes through contractRow, so a route that is gone throws and ends the test there; cases
    // after it are not measured. A wrong size is merely noted and the loop goes on.
    for (const auto& c : cases) {
        const Endpoint& e = contractRow(c.method, c.path);
        // Binds a reference to the chosen list. The three operands are fields of the same registry
        // row, so it stays valid for the size check.
        const Fields& list = c.which == Req ? e.Request : c.which == Resp ? e.Response : e.Capabilities;
        EXPECT_EQ(list.size(), c.size) << c.method << " " << c.path << " list " << c.which;
    }
}

// Spot-checks rows in full or at telling positions, where a size alone would miss a wrong prefix
// or two swapped parts. Rows come from contractRow, so their place in the registry does not
// matter.
TEST(EndpointRegistry, RowsFieldByField) {
    const Endpoint& version = contractRow("GET", "/version");
    EXPECT_THAT(version.Response, ElementsAre("version"));
    EXPECT_TRUE(version.NotInSpec);
    EXPECT_EQ(version.Permission, "");

    const Endpoint& login = contractRow("POST", "/auth/login");
    EXPECT_THAT(login.Request, ElementsAre("login", "password", "two_factor_code"));
    // The mark 202: stands before the field name while the row's own status is 200, so a single
    // row can list the fields of two different answers.
    EXPECT_EQ(login.Response.back(), "202:requires_2fa");
    EXPECT_EQ(login.Status, 200);

    const Endpoint& create = contractRow("POST", "/projects");
    EXPECT_EQ(create.Status, 201);
    EXPECT_EQ(create.Permission, "projects.create");
    EXPECT_EQ(create.Response, projectFields());  // read without the envelope
    EXPECT_EQ(create.Request[7], "config.filename");
    // The last capability is also the last entry of placementAnswer(), checked in the Prefix test,
    // so the placement part has to stand at the end of this list.
    EXPECT_EQ(create.Capabilities.back(), "global.regions[].in_dns");

    const Endpoint& update = contractRow("PUT", "/projects/{project}");
    EXPECT_EQ(update.Permission, "projects.update|env.edit");
    // Updating answers under data. while creating, above, gives the same kind of record bare. The
    // prefix is part of each path, so the two lists are not interchangeable.
    EXPECT_EQ(update.Response.front(), "data.id");
    EXPECT_EQ(update.Capabilities.back(), "data.config.schedule_effective_timezone");

    const Endpoint& show = contractRow("GET", "/projects/{project}");
    // The patch state begins at index 2 and its last field stands at 21, which is 20 entries. That
    // equals the 20 answers of the unpin row in RuntimePatchRows, which ends in pin.by too.
    EXPECT_EQ(show.Capabilities[2], "data.runtime_patch.state");
    EXPECT_EQ(show.Capabilities[21], "data.runtime_patch.pin.by");

    const Endpoint& deploy = contractRow("POST", "/projects/{project}/deploy");
    EXPECT_EQ(deploy.Status, 202);
    EXPECT_EQ(deploy.Permission, "projects.deploy");
    EXPECT_EQ(deploy.Response, deploymentFields());
    // The rollout starts after 12 deployment fields and runs to the end: 69 - 12 = 57, the size
    // expected for the rollout route in ComposedListSizes.
    EXPECT_EQ(deploy.Response[12], "rollout.id");
    EXPECT_EQ(deploy.Response.back(), "rollout.updated_at");
    EXPECT_EQ(deploy.Capabilities[4], "queued_deploy.id");
    // The same index as in the deploy answer, now under data[]. A prefix changes the names but
    // neither the number nor the order of the entries.
    EXPECT_EQ(contractRow("GET", "/projects/{project}/deployments").Response[12], "data[].rollout.id");

    const Endpoint& logs = contractRow("GET", "/projects/{project}/deployments/{deployment}/logs");
    EXPECT_THAT(logs.Query, ElementsAre("since"));
    EXPECT_EQ(logs.Permission, "logs.view");

    const Endpoint& tls = contractRow("PUT", "/projects/{project}/domains/{domain}/tls");
    // privateKey is in camel case, unlike two_factor_code or sample_ratio. The comparison is
    // exact, so bringing it in line with the others would fail.
    EXPECT_THAT(tls.Request, ElementsAre("mode", "certificate", "privateKey"));
    EXPECT_EQ(tls.Permission, "domains.manage");

    const Endpoint& strategy = contractRow("PUT", "/projects/{project}/deploy-strategy");
    EXPECT_EQ(strategy.Permission, "projects.update");
    EXPECT_EQ(strategy.Request[3], "blue_green.auto_promote");
    EXPECT_EQ(strategy.Response.back(), "data.defaults.canary.p95_threshold_ms");
    EXPECT_THAT(strategy.Capabilities, IsEmpty());

    const Endpoint& tracing = contractRow("PUT", "/projects/{project}/observability/tracing");
    EXPECT_THAT(tracing.Request, ElementsAre("enabled", "sample_ratio"));
    EXPECT_EQ(tracing.Response.front(), "data.project_id");
    // Stands beside the data envelope, not in it: the first entry starts with data. and this one
    // has no prefix. Prefixing the whole list at once would break it.
    EXPECT_EQ(tracing.Response.back(), "requires_redeploy");
    // Permissions are compared as plain strings. This one joins two names with +, others such as
    // "projects.update|env.edit" use |, so the wrong mark fails even when the names are right.
    EXPECT_EQ(contractRow("GET", "/projects/{project}/traces/{traceId}/logs").Permission, "traces.view+logs.view");
    const Endpoint& replay = contractRow("POST", "/projects/{project}/replays/{capture}/replay");
    EXPECT_THAT(replay.Request, ElementsAre("headers", "query"));
    // headers appears in both Request and FreeForm: the first names the field as part of the body,
    // the second marks it as free-form. query is in the request list alone.
    EXPECT_THAT(replay.FreeForm, ElementsAre("headers"));
    EXPECT_EQ(replay.Response[7], "data.replay.status");
    EXPECT_EQ(replay.Response.back(), "data.diff.changed");
    const Endpoint& dropOne = contractRow("DELETE", "/projects/{project}/replays/{capture}");
    EXPECT_EQ(dropOne.Status, 204);
    // Sources must be empty here too, in line with the bare deletes in the observability block.
    EXPECT_TRUE(dropOne.Response.empty() && dropOne.Request.empty() && dropOne.Sources.empty());
    EXPECT_THAT(contractRow("DELETE", "/projects/{project}/replays").Response, ElementsAre("deleted"));

    const Endpoint& abort = contractRow("POST", "/projects/{project}/deployments/{deployment}/rollout/abort");
    EXPECT_THAT(abort.Request, ElementsAre("reason"));
    EXPECT_EQ(abort.Response.front(), "data.id");
    EXPECT_EQ(abort.Status, 200);

    const Endpoint& validate = contractRow("POST", "/runtimes/validate");
    EXPECT_THAT(validate.Request, ElementsAre("manifest", "files"));
    // Compared in full because the list is short and mixes levels: valid stands alone, the rest
    // lies under manifest., and versions is a list inside it.
    EXPECT_THAT(validate.Response, ElementsAre("valid", "manifest.id", "manifest.name",
                                               "manifest.run.mode", "manifest.versions[].version"));
    EXPECT_THAT(validate.FreeForm, ElementsAre("files"));
    EXPECT_EQ(validate.Permission, "runtimes.manage|runtimes.use_custom");
    EXPECT_FALSE(validate.Optional);

    const Endpoint& detail = contractRow("GET", "/runtimes/{runtime}");
    // Entries 0 to 28 come before the manifest source, and the answer closes with the manifest's
    // own fields, 63 entries in total.
    EXPECT_EQ(detail.Response[29], "data.manifest_source");
    EXPECT_EQ(detail.Response.back(), "data.manifest.triggers");
    EXPECT_EQ(detail.Permission, "");

    const Endpoint& build = contractRow("POST", "/runtimes/{runtime}/builds");
    EXPECT_EQ(build.Status, 202);
    EXPECT_THAT(build.Request, ElementsAre("knative_region_id", "version"));
}

// Checks the nine image routes as one block: common flags inside the loop, route order after it,
// then single rows by index.
TEST(EndpointRegistry, ImageRows) {
    const auto rows = rowsOf(appendImagesContract);
    std::vector<std::string> ids;
    for (const auto& e : rows) {
        // The id is stored before the checks, so ids.back() names the current row in messages and
        // ids.size() is its position counted from 1.
        ids.push_back(std::string(e.Method) + " " + std::string(e.Path));
        EXPECT_TRUE(e.Optional) << ids.back();
        EXPECT_FALSE(e.NotInSpec) << ids.back();
        EXPECT_EQ(e.RawBody, e.Path == "/images/uploads/{upload}/chunk") << ids.back();
        // Position 1, the image list, has three sources, position 9, the upload delete, has none,
        // and the seven between have one each. The order of the two conditions does not matter,
        // since a row has just one position.
        EXPECT_EQ(e.Sources.size(), ids.size() == 1 ? 3u : ids.size() == 9 ? 0u : 1u) << ids.back();
    }
    EXPECT_THAT(ids, ElementsAre("GET /images", "GET /images/{image}", "DELETE /images/{image}",
                                 "GET /images/uploads", "POST /images/uploads", "GET /images/uploads/{upload}",
                                 "PUT /images/uploads/{upload}/chunk", "POST /images/uploads/{upload}/complete",
                                 "DELETE /images/uploads/{upload}"));
    EXPECT_THAT(rows[0].Query, ElementsAre("knative_region_id", "kind"));
    EXPECT_THAT(rows[0].Capabilities, ElementsAre("data[].note", "data[].security"));
    EXPECT_EQ(rows[2].Permission, "images.delete");
    EXPECT_THAT(rows[4].Request, ElementsAre("knative_region_id", "filename", "size", "sha256", "name", "format"));
    EXPECT_EQ(rows[4].Status, 201);
    EXPECT_THAT(rows[5].Capabilities, ElementsAre("data.image"));
    EXPECT_THAT(rows[6].Query, ElementsAre("offset"));
    EXPECT_THAT(rows[6].Response, ElementsAre("uploaded_bytes", "size_bytes"));
    EXPECT_EQ(rows[7].Status, 202);
    EXPECT_EQ(rows[8].Status, 204);
    // Dropping an unfinished upload asks for the upload permission, while deleting an image,
    // rows[2], asks for images.delete.
    EXPECT_EQ(rows[8].Permission, "images.upload");
}

// Compares the 39 sandbox routes in order, then the later statuses by position, and fetches single
// rows by route so those checks survive a reordering.
TEST(EndpointRegistry, SandboxRows) {
    const auto rows = rowsOf(appendSandboxContract);
    std::vector<std::string> ids;
    for (const auto& e : rows) ids.push_back(std::string(e.Method) + " " + std::string(e.Path));
    EXPECT_THAT(ids, ElementsAre("POST /sandboxes", "GET /sandboxes", "GET /sandboxes/{sandbox}",
                                 "DELETE /sandboxes/{sandbox}", "GET /sandboxes/{sandbox}/logs",
                                 "POST /sandboxes/{sandbox}/exec", "POST /sandboxes/{sandbox}/run",
                                 "GET /sandboxes/{sandbox}/files", "GET /sandboxes/{sandbox}/files/content",
                                 "PUT /sandboxes/{sandbox}/files/content", "GET /sandboxes/{sandbox}/files/archive",
                                 "PUT /sandboxes/{sandbox}/files/archive", "DELETE /sandboxes/{sandbox}/files",
                                 "POST /sandboxes/{sandbox}/files/mkdir", "GET /sandboxes/{sandbox}/processes",
                                 "POST /sandboxes/{sandbox}/processes", "GET /sandboxes/{sandbox}/processes/{process}",
                                 "GET /sandboxes/{sandbox}/processes/{process}/logs",
                                 "DELETE /sandboxes/{sandbox}/processes/{process}", "POST /sandboxes/{sandbox}/pause",
                                 "POST /sandboxes/{sandbox}/resume", "POST /sandboxes/{sandbox}/timeout",
                                 "POST /sandboxes/{sandbox}/keepalive", "PUT /sandboxes/{sandbox}/network",
                                 "POST /sandboxes/{sandbox}/exec/ws", "POST /sandboxes/{sandbox}/terminal",
                                 "GET /sandbox-regions", "PUT /sandbox-regions/{knativeRegion}", "GET /sandbox-pools",
                                 "POST /sandbox-pools", "PUT /sandbox-pools/{pool}", "DELETE /sandbox-pools/{pool}",
                                 "GET /sandbox-quotas", "GET /sandbox-quotas/tenants", "PUT /sandbox-quotas/{tenant}",
                                 "DELETE /sandbox-quotas/{tenant}", "GET /sandbox-usage", "GET /sandbox-metrics",
                                 "GET /sandbox-metrics/prometheus"));
    // Raw bodies belong to two rows, the PUTs of files/content and files/archive. The path test
    // alone would also catch the GETs, the file delete and mkdir; the method test alone would
    // catch the network, region, pool and quota updates.
    for (const auto& e : rows)
        EXPECT_EQ(e.RawBody, e.Method == "PUT" && e.Path.starts_with("/sandboxes/{sandbox}/files")) << e.Path;
    std::vector<int> statuses;
    for (const auto& e : rows) statuses.push_back(e.Status);
    // Index 23 is the 24th route, the network PUT, so 16 statuses remain out of 39. The 201
    // belongs to creating a pool, and the two 204 to deleting a pool and a tenant quota.
    EXPECT_THAT(std::vector<int>(statuses.begin() + 23, statuses.end()),
                ElementsAre(200, 200, 200, 200, 200, 200, 201, 200, 204, 200, 200, 200, 204, 200, 200, 200));
    const auto& tenants = contractRow("GET", "/sandbox-quotas/tenants");
    // Stops the test when the size is wrong, because index 14 is read below. The entries run from
    // 0 to 14.
    ASSERT_EQ(tenants.Response.size(), 15u);
    EXPECT_EQ(tenants.Response[4], "data[].limits.max_concurrent");
    EXPECT_EQ(tenants.Response[14], "data[].usage.pool_size");
    // A single record, so the prefix is data. here, while the tenant list above uses data[].
    EXPECT_EQ(contractRow("PUT", "/sandbox-quotas/{tenant}").Response.front(), "data.tenant_id");
    EXPECT_EQ(contractRow("GET", "/sandbox-regions").Response.size(), 15u);
    EXPECT_EQ(contractRow("POST", "/sandbox-pools").Response.size(), 18u);
    EXPECT_EQ(contractRow("GET", "/sandbox-metrics/prometheus").Permission, "sandboxes.manage");
    EXPECT_THAT(contractRow("PUT", "/sandboxes/{sandbox}/network").FreeForm, ElementsAre("network"));
    EXPECT_THAT(contractRow("POST", "/sandboxes/{sandbox}/exec/ws").Capabilities, ElementsAre("data.tty"));
    const auto& logs = contractRow("GET", "/sandboxes/{sandbox}/logs");
    EXPECT_EQ(logs.Response.size(), 19u);
    EXPECT_EQ(logs.Response[6], "data.pod.name");
    EXPECT_EQ(contractRow("POST", "/sandboxes/{sandbox}/processes").Status, 201);
    EXPECT_THAT(contractRow("GET", "/sandboxes/{sandbox}/processes").Response.front(), "data[].id");
    EXPECT_THAT(contractRow("POST", "/sandboxes/{sandbox}/timeout").Request, ElementsAre("ttl_seconds"));
    // Changing the lifetime asks for the same right as creating a sandbox; there is no separate
    // permission for it in this row.
    EXPECT_EQ(contractRow("POST", "/sandboxes/{sandbox}/timeout").Permission, "sandboxes.create");
    EXPECT_THAT(contractRow("GET", "/sandboxes/{sandbox}/processes/{process}/logs").Query, ElementsAre("tail_bytes", "follow"));
}

// Pins the helper that the contract files build their lists with. It returns a new list and leaves
// its input alone, so a shared list can be prefixed for one row and reused for the next. An empty
// input gives an empty list, not a lone "data.".
TEST(EndpointRegistry, Prefix) {
    EXPECT_THAT(prefix("data.", {}), IsEmpty());
    const Fields in = {"a", "b"};
    EXPECT_THAT(prefix("data.", in), ElementsAre("data.a", "data.b"));
    EXPECT_THAT(in, ElementsAre("a", "b"));
    EXPECT_THAT(placementAnswer(), ElementsAre("placement", "global.mode", "global.hostname",
                                               "global.primary_region_id",
                                               "global.regions[].region_name",
                                               "global.regions[].role", "global.regions[].status",
                                               "global.regions[].in_dns"));
}

}  // namespace
}  // namespace zelk::api

namespace zelk::api {
namespace {

// The helpers of the first block are visible here, since the unnamed namespace is one and the same
// throughout a source file.
TEST(EndpointRegistry, RegionRowsReadTheFullRecord) {
    const Endpoint& create = contractRow("POST", "/knative-regions");
    EXPECT_EQ(create.Status, 201);
    ASSERT_EQ(create.Response.size(), 56u);
    EXPECT_EQ(create.Response.front(), "id");
    EXPECT_EQ(create.Response.back(), "is_migrating");

    const Endpoint& install = contractRow("POST", "/knative-regions/{knativeRegion}/install-knative");
    // One message plus the 56 region fields under region. makes 57. The create row gives those
    // fields bare, which is why its first entry is id and the one here, at index 1, is region.id.
    ASSERT_EQ(install.Response.size(), 57u);
    EXPECT_EQ(install.Response[0], "message");
    EXPECT_EQ(install.Response[1], "region.id");
    EXPECT_EQ(contractRow("POST", "/knative-regions/{knativeRegion}/install-serving").Response.front(), "adopted");
    // The delete is registered under {region}, while the installs around it use {knativeRegion}.
    // Looking it up under the other name would throw.
    EXPECT_EQ(contractRow("DELETE", "/knative-regions/{region}").Status, 204);
    EXPECT_EQ(contractRow("GET", "/knative-regions/{knativeRegion}/knative-status").Query, Fields{"force"});
}

// Checks five rows against a table and then the seams of the joined lists. The size assertion
// protects want[i] and the fixed indexes up to rows[4].
TEST(EndpointRegistry, RuntimePatchRows) {
    const auto rows = rowsOf(appendRuntimePatchesContract);
    ASSERT_EQ(rows.size(), 5u);
    const struct {
        std::string_view method, path, permission;
        int status;
        std::size_t answers;
    } want[] = {
        {"GET", "/runtime-patches", "", 200, 20},
        {"GET", "/projects/{project}/runtime-patches", "projects.view", 200, 48},
        {"POST", "/projects/{project}/runtime-patches/apply", "projects.deploy", 202, 11},
        {"PUT", "/projects/{project}/runtime-patches/pin", "projects.deploy", 200, 30},
        {"DELETE", "/projects/{project}/runtime-patches/pin", "projects.deploy", 200, 20},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& e = rows[i];
        EXPECT_EQ(e.Method, want[i].method) << i;
        EXPECT_EQ(e.Path, want[i].path) << i;
        EXPECT_EQ(e.Permission, want[i].permission) << e.Path;
        EXPECT_EQ(e.Status, want[i].status) << e.Path;
        EXPECT_EQ(e.Response.size(), want[i].answers) << e.Path;
        // One condition for the whole set of flags, as these rows are alike: optional, in the
        // specification, no raw body, nothing under Capabilities or FreeForm. The message gives
        // the path, but not which part failed.
        EXPECT_TRUE(e.Optional && !e.NotInSpec && !e.RawBody && e.Capabilities.empty() && e.FreeForm.empty())
            << e.Path;
    }
    EXPECT_THAT(rows[0].Query, ElementsAre("runtime", "version"));
    EXPECT_EQ(rows[0].Response[15], "data[].in_feed");
    // The feed fields start right behind the patch list: 16 entries under data[] at 0 to 15, then
    // 4 to reach the 20 in the table.
    EXPECT_EQ(rows[0].Response[16], "feed.enabled");
    EXPECT_EQ(rows[1].Response[0], "data.state.state");
    // The state takes 0 to 19 and the patches start at 20. auto_migrate is at 37, and index 47 is
    // the last of the 48 entries.
    EXPECT_EQ(rows[1].Response[20], "data.patches[].id");
    EXPECT_EQ(rows[1].Response[37], "data.auto_migrate");
    EXPECT_EQ(rows[1].Response[47], "data.migrations[].finished_at");
    EXPECT_THAT(rows[3].Request, ElementsAre("patch_id", "deploy"));
    // Pinning has two answers in one row: entries 0 to 19 for the 200, then 10 marked 202: from
    // index 20 on, together the 30 in the table.
    EXPECT_EQ(rows[3].Response[20], "202:migration.id");
    EXPECT_EQ(rows[4].Response.back(), "data.pin.by");
}

}  // namespace
}  // namespace zelk::api

namespace zelk::api {
namespace {

using ::testing::ElementsAre;

// Checks the 14 git routes as parallel lists: routes, statuses and permissions each hold one entry
// per row in the same order, so the fourth entry of each belongs to the redeploy route.
TEST(EndpointRegistry, GitRows) {
    const auto git = rowsOf(appendGitContract);
    std::vector<std::string> ids;
    for (const auto& e : git) ids.push_back(std::string(e.Method) + " " + std::string(e.Path));
    EXPECT_THAT(ids, ElementsAre("GET /projects/{project}/git", "PUT /projects/{project}/git",
                                 "GET /projects/{project}/git/deploys", "POST /projects/{project}/git/redeploy",
                                 "POST /projects/{project}/git/repos", "POST /projects/{project}/git/connect",
                                 "DELETE /projects/{project}/git/connect",
                                 "GET /projects/{project}/git/installations",
                                 "POST /projects/{project}/git/github/install",
                                 "POST /projects/{project}/git/gitlab/authorize", "GET /projects/{project}/previews",
                                 "POST /projects/{project}/previews/{preview}/redeploy",
                                 "DELETE /projects/{project}/previews/{preview}", "GET /git-providers"));
    std::vector<int> statuses;
    std::vector<std::string_view> permissions;
    for (const auto& e : git) {
        statuses.push_back(e.Status);
        permissions.push_back(e.Permission);
        EXPECT_TRUE(!e.Optional && !e.NotInSpec && !e.RawBody && e.Capabilities.empty()) << e.Path;
        EXPECT_FALSE(e.Sources.empty()) << e.Path;
    }
    // Three rows differ from 200: redeploy and preview redeploy answer 202, connect answers 201.
    // Disconnecting is a DELETE with 200, since it returns fields.
    EXPECT_THAT(statuses, ElementsAre(200, 200, 200, 202, 200, 201, 200, 200, 200, 200, 200, 202, 200, 200));
    EXPECT_THAT(permissions, ElementsAre("git.pull", "git.manage", "git.pull", "git.push", "git.manage", "git.manage",
                                         "git.manage", "git.pull", "git.manage", "git.manage", "git.pull",
                                         "previews.manage", "previews.manage", "git_providers.manage"));
    // Updating, connecting and disconnecting must name the same sources as reading the settings.
    // The deploy rows form a second group and the preview rows a third.
    for (std::size_t i : {1, 5, 6}) EXPECT_EQ(git[i].Sources, git[0].Sources);
    EXPECT_EQ(git[3].Sources, git[2].Sources);
    EXPECT_EQ(git[11].Sources, git[10].Sources);
    EXPECT_EQ(git[12].Sources, git[10].Sources);
    // Without this line the equalities above would also pass if the settings and deploy rows had
    // one common source list.
    EXPECT_NE(git[2].Sources, git[0].Sources);

    EXPECT_EQ(git[0].Response.size(), 38u);
    EXPECT_EQ(git[0].Response.front(), "data.remote_url");
    EXPECT_EQ(git[0].Response.back(), "data.username_hint");
    // Disconnecting returns the full 38 settings fields, not a bare confirmation, so both rows
    // must be changed together.
    EXPECT_EQ(git[6].Response, git[0].Response);
    EXPECT_THAT(git[1].FreeForm, ElementsAre("preview_env"));
    EXPECT_EQ(git[1].Request.size(), 10u);
    EXPECT_THAT(git[2].Query, ElementsAre("kind", "per_page"));
    // 22 fields per deploy, the last at index 21, and three page fields: 22 + 3 = 25.
    EXPECT_EQ(git[2].Response.size(), 25u);
    EXPECT_EQ(git[2].Response[21], "data[].created_at");
    EXPECT_THAT(std::vector<std::string>(git[2].Response.end() - 3, git[2].Response.end()),
                ElementsAre("meta.total", "meta.current_page", "meta.last_page"));
    EXPECT_EQ(git[3].Response.front(), "data.id");
    // This request and the connect request below differ in the last field alone: search here,
    // repository there.
    EXPECT_THAT(git[4].Request,
                ElementsAre("provider_id", "installation_id", "access_token", "token_ref", "search"));
    EXPECT_THAT(git[5].Request,
                ElementsAre("provider_id", "installation_id", "access_token", "token_ref", "repository"));
    EXPECT_THAT(git[7].Query, ElementsAre("provider_id"));
    EXPECT_THAT(git[8].Response, ElementsAre("url"));
    EXPECT_THAT(git[10].Query, ElementsAre("all"));
    EXPECT_EQ(git[10].Response.size(), 19u);
    EXPECT_EQ(git[11].Response.front(), "data.id");
    // Has the size of gitProviderFields(), which the administration test compares with this row
    // entry by entry.
    EXPECT_EQ(git[13].Response.size(), 18u);
    EXPECT_EQ(git[13].Response[16], "data[].urls");
}

// Positions in the conditions count from 1, while the rows[] checks after the loop count from 0.
// Adding a route needs the number 34, the order table and the positions behind it changed
// together.
TEST(EndpointRegistry, ModelRows) {
    const auto rows = rowsOf(appendModelsContract);
    ASSERT_EQ(rows.size(), 34u);
    const std::vector<std::pair<std::string_view, std::string_view>> order = {
        {"GET", "/models/hub/search"}, {"GET", "/models/hub/info"}, {"GET", "/models/engines"},
        {"GET", "/models/hub-token"}, {"PUT", "/models/hub-token"}, {"DELETE", "/models/hub-token"},
        {"GET", "/models"}, {"POST", "/models"}, {"GET", "/models/{model}"}, {"PATCH", "/models/{model}"},
        {"DELETE", "/models/{model}"}, {"GET", "/models/{model}/snapshots"}, {"POST", "/models/{model}/snapshots"},
        {"DELETE", "/models/{model}/snapshots/{snapshot}"}, {"GET", "/models/{model}/snapshots/{snapshot}/logs"},
        {"POST", "/models/{model}/uploads"}, {"GET", "/models/{model}/uploads/{upload}"},
        {"PUT", "/models/{model}/uploads/{upload}/chunk"}, {"POST", "/models/{model}/uploads/{upload}/complete"},
        {"DELETE", "/models/{model}/uploads/{upload}"}, {"GET", "/model-services"}, {"POST", "/model-services"},
        {"GET", "/model-services/{service}"}, {"PATCH", "/model-services/{service}"},
        {"DELETE", "/model-services/{service}"}, {"POST", "/model-services/{service}/deploy"},
        {"POST", "/model-services/{service}/stop"}, {"GET", "/model-services/{service}/logs"},
        {"POST", "/model-services/{service}/invoke"}, {"GET", "/model-services/{service}/bindings"},
        {"GET", "/projects/{project}/models"}, {"POST", "/projects/{project}/models"},
        {"PATCH", "/projects/{project}/models/{modelBinding}"}, {"DELETE", "/projects/{project}/models/{modelBinding}"},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& e = rows[i];
        EXPECT_EQ(e.Method, order[i].first) << i + 1;
        EXPECT_EQ(e.Path, order[i].second) << i + 1;
        EXPECT_TRUE(e.Capabilities.empty() && !e.NotInSpec && !e.Optional) << e.Path;
        // Position 18 is the PUT of an upload chunk, the one model row whose body is raw.
        EXPECT_EQ(e.RawBody, i + 1 == 18) << e.Path;
        // Position 29 is the invoke route. Its FreeForm must have an entry and the lists of the
        // other rows must be empty.
        EXPECT_EQ(e.FreeForm.empty(), i + 1 != 29) << e.Path;
        // Positions 8 and 13 create a model and a snapshot. The comparison works both ways, so
        // another row that takes this combined permission fails too.
        EXPECT_EQ(e.Permission == "models.deploy|models.manage", i + 1 == 8 || i + 1 == 13) << e.Path;
    }
    EXPECT_EQ(rows[0].Response.size(), 11u);
    EXPECT_EQ(rows[6].Response.size(), 23u);
    EXPECT_EQ(rows[6].Response[17], "data[].snapshots[].id");
    EXPECT_EQ(rows[11].Response.size(), 12u);
    EXPECT_EQ(rows[18].Response.size(), 23u);
    // Eleven fields come before the snapshot: 23 - 11 = 12, the same number as in the snapshot
    // list of rows[11].
    EXPECT_EQ(rows[18].Response[11], "snapshot.id");
    EXPECT_EQ(rows[20].Response.size(), 39u);
    EXPECT_EQ(rows[21].Request.size(), 24u);
    EXPECT_EQ(rows[30].Response.size(), 16u);
    EXPECT_THAT(rows[17].Query, ElementsAre("path", "offset"));
    EXPECT_EQ(rows[7].Status, 201);
    EXPECT_EQ(rows[12].Status, 202);
    EXPECT_EQ(rows[33].Permission, "projects.update");
}

// Checks the 13 transfer routes. They share one permission, are optional and name no sources, so
// the loop tests this for each row and the later lines look just at what differs.
TEST(EndpointRegistry, OrgTransferRows) {
    const auto rows = rowsOf(appendOrgContract);
    std::vector<std::string> ids;
    for (const auto& e : rows) {
        ids.push_back(std::string(e.Method) + " " + std::string(e.Path));
        EXPECT_TRUE(e.Optional && !e.NotInSpec && e.Capabilities.empty() && e.Sources.empty()) << ids.back();
        EXPECT_EQ(e.Permission, "org.transfer") << ids.back();
        EXPECT_EQ(e.RawBody, e.Path == "/org-transfers/{transfer}/chunk") << ids.back();
    }
    EXPECT_THAT(ids, ElementsAre("GET /org-transfers", "POST /org-transfers/export/estimate", "POST /org-transfers/export",
                                 "GET /org-transfers/{transfer}", "GET /org-transfers/{transfer}/download",
                                 "DELETE /org-transfers/{transfer}", "POST /org-transfers/import",
                                 "POST /org-transfers/{transfer}/fetch", "GET /org-transfers/{transfer}/history",
                                 "PUT /org-transfers/{transfer}/chunk", "POST /org-transfers/{transfer}/complete",
                                 "POST /org-transfers/{transfer}/plan", "POST /org-transfers/{transfer}/apply"));
    std::vector<int> statuses;
    for (const auto& e : rows) statuses.push_back(e.Status);
    // The 202 rows are export, fetch, complete and apply. Estimate and plan answer 200, import
    // answers 201 and the delete 204.
    EXPECT_THAT(statuses, ElementsAre(200, 200, 202, 200, 200, 204, 201, 202, 200, 200, 202, 200, 202));
    EXPECT_EQ(rows[6].Request.size(), 12u);
    // The import request ends with nested source. fields, while the fetch request below names its
    // two key fields at the top level. The same field name thus has two different paths.
    EXPECT_EQ(rows[6].Request.back(), "source.secret_access_key");
    EXPECT_THAT(rows[7].Request, ElementsAre("access_key_id", "secret_access_key"));
    EXPECT_THAT(rows[8].Query, ElementsAre("kind", "page", "per_page"));
    EXPECT_EQ(rows[8].Response.back(), "meta.total");
    EXPECT_THAT(rows[9].Query, ElementsAre("offset"));
    // The same two fields as the answer to an image upload chunk.
    EXPECT_THAT(rows[9].Response, ElementsAre("uploaded_bytes", "size_bytes"));
}

}  // namespace
}  // namespace zelk::api

namespace zelk::api {
namespace {

// Checks the 18 binding routes. Tables and loops use record numbers counted from 1 and convert
// with n - 1; direct lookups such as rows[14] count from 0, so that one is record 15.
TEST(EndpointRegistry, BindingRows) {
    const auto rows = rowsOf(appendBindingsContract);
    std::vector<std::string> ids;
    for (const auto& e : rows) ids.push_back(std::string(e.Method) + " " + std::string(e.Path));
    EXPECT_THAT(ids, ElementsAre("GET /bindings", "GET /bindings/types", "GET /bindings/quota",
                                 "GET /tenants/{tenant}/binding-quotas", "PUT /tenants/{tenant}/binding-quotas",
                                 "POST /bindings", "GET /bindings/{binding}", "PATCH /bindings/{binding}",
                                 "DELETE /bindings/{binding}", "POST /bindings/{binding}/restore",
                                 "POST /bindings/{binding}/rotate", "GET /bindings/{binding}/status",
                                 "GET /bindings/{binding}/credentials", "GET /bindings/{binding}/usage",
                                 "GET /projects/{project}/bindings", "POST /projects/{project}/bindings",
                                 "PATCH /projects/{project}/bindings/{attachment}",
                                 "DELETE /projects/{project}/bindings/{attachment}"));

    // Answer path counts: the shared binding and attachment lists behind their prefixes.
    const std::vector<std::pair<int, size_t>> responses = {{1, 29}, {7, 29}, {6, 27}, {8, 27}, {9, 5},
                                                           {10, 28}, {11, 28}, {12, 30}, {15, 21}, {16, 13},
                                                           {17, 13}, {4, 5}, {5, 5}, {14, 4}};
    // Shows how the shared list grows with its wrapping: 27 fields when creating, 28 when
    // restoring, where a message leads, and 29 in the binding list, which closes with an ability
    // at index 28.
    for (auto [n, size] : responses) EXPECT_EQ(rows[n - 1].Response.size(), size) << "record " << n;
    EXPECT_EQ(rows[0].Response[26], "data[].attachments[].env_names");
    EXPECT_EQ(rows[0].Response[28], "abilities.view_credentials");
    EXPECT_EQ(rows[6].Response[0], "data.id");
    EXPECT_EQ(rows[9].Response[0], "message");
    EXPECT_EQ(rows[11].Response.back(), "health.details");
    EXPECT_EQ(rows[14].Response[12], "data[].binding.status");
    EXPECT_EQ(rows[14].Response.back(), "abilities.view_credentials");
    // Given in full, since this delete does not use the shared binding list: it answers five
    // fields, among them the purge time.
    EXPECT_THAT(rows[8].Response, ElementsAre("message", "data.id", "data.name", "data.status", "data.purge_at"));
    EXPECT_THAT(rows[5].Request, ElementsAre("name", "type", "plan", "knative_region_id", "settings", "values"));

    std::vector<int> sourced, optional;
    for (size_t i = 0; i < rows.size(); i++) {
        EXPECT_FALSE(rows[i].NotInSpec || rows[i].RawBody) << i + 1;
        if (!rows[i].Sources.empty()) sourced.push_back(static_cast<int>(i + 1));
        if (rows[i].Optional) optional.push_back(static_cast<int>(i + 1));
    }
    // Records 2, 3, 4 and 18 are absent: the types, the two quota reads and the detach route. The
    // list is exact, so giving one of them a source means adding its number.
    EXPECT_THAT(sourced, ElementsAre(1, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17));
    // The two routes for a tenant's binding quotas are the optional ones; the caller's own quota,
    // record 3, is not.
    EXPECT_THAT(optional, ElementsAre(4, 5));
    for (int n : {7, 10, 11, 12, 17}) EXPECT_EQ(rows[n - 1].Sources, rows[0].Sources) << n;
    EXPECT_EQ(rows[7].Sources, rows[5].Sources);
    EXPECT_EQ(rows[8].Sources, rows[5].Sources);
    // The attachment list must name the sources of the binding list in the same order plus one
    // more. The size has to be settled first, because std::equal with three iterators reads as
    // many elements from the second range as the first one has.
    ASSERT_EQ(rows[14].Sources.size(), rows[0].Sources.size() + 1);
    EXPECT_TRUE(std::equal(rows[0].Sources.begin(), rows[0].Sources.end(), rows[14].Sources.begin()));

    // Lists just the statuses worth telling apart. Deleting a binding, record 9, answers 202,
    // while detaching it from a project, record 18, answers 200.
    const std::vector<std::pair<int, int>> statuses = {{6, 201}, {9, 202}, {11, 202}, {16, 201}, {10, 200}, {18, 200}};
    for (auto [n, status] : statuses) EXPECT_EQ(rows[n - 1].Status, status) << n;
    // Starts with @ and is no dotted permission name; the check treats it as a plain string like
    // the others.
    EXPECT_EQ(rows[3].Permission, "@platform");
    EXPECT_EQ(rows[12].Permission, "bindings.view_credentials");
    EXPECT_EQ(rows[14].Permission, "projects.view");
    EXPECT_EQ(rows[15].Permission, "env.edit");
    // When attaching, the settings and values lie under binding., while the create request in
    // record 6 has them at the top level. The free-form paths have to follow that nesting.
    EXPECT_THAT(rows[15].FreeForm, ElementsAre("binding.settings", "binding.values"));
    EXPECT_THAT(rows[14].Capabilities, ElementsAre("data[].credential_mode", "data[].environment_id", "data[].environment"));
    EXPECT_THAT(rows[16].Capabilities, ElementsAre("data.credential_mode"));
    EXPECT_THAT(rows[16].Request, ElementsAre("env_prefix", "credentials"));
}

// Compares all 57 region rows with a table by position, expanding the same shorthand as the
// administration test: "…/wasm" becomes "/knative-regions/{knativeRegion}/wasm". The flags are
// tied to index i from 0, whereas messages give the record number i + 1.
TEST(EndpointRegistry, RegionRowsInTheirOrder) {
    const auto rows = rowsOf(appendRegionsContract);
    const struct {
        std::string_view method, path;  // "…" stands for /knative-regions/{knativeRegion}
        int status;
        std::string_view permission;
    } want[] = {
        {"POST", "/knative-regions", 201, "regions.manage"},
        {"PUT", "/knative-regions/{region}", 200, "regions.manage"},
        {"DELETE", "/knative-regions/{region}", 204, "regions.manage"},
        {"GET", "…/kubeconfig", 200, "regions.manage"},
        {"PUT", "…/monitoring", 200, "regions.manage"},
        {"PUT", "…/settings", 200, "regions.manage"},
        {"POST", "/knative-regions/validate-kubeconfig", 200, "regions.manage"},
        {"POST", "/knative-regions/preview-nodes", 200, "regions.manage"},
        {"POST", "/knative-regions/preview-storage-classes", 200, "regions.manage"},
        {"POST", "/knative-regions/check-namespace-preview", 200, "regions.manage"},
        {"GET", "…/knative-status", 200, "regions.view"},
        {"GET", "…/component-status", 200, "regions.view"},
        {"POST", "…/install-knative", 200, "regions.manage"},
        {"POST", "…/install-operator", 200, "regions.manage"},
        {"POST", "…/install-serving", 200, "regions.manage"},
        {"POST", "…/upgrade-serving", 200, "regions.manage"},
        {"POST", "…/uninstall-knative", 200, "regions.manage"},
        {"POST", "…/uninstall-operator", 200, "regions.manage"},
        {"POST", "…/uninstall-serving", 200, "regions.manage"},
        {"POST", "…/detect-components", 200, "regions.manage"},
        {"GET", "…/check-namespace", 200, "regions.view"},
        {"GET", "…/compatible-versions", 200, "regions.view"},
        {"GET", "…/nodes", 200, "regions.view"},
        {"POST", "…/workers", 200, "regions.manage"},
        {"GET", "…/redis-status", 200, "regions.view"},
        {"POST", "…/test-redis", 200, "regions.manage"},
        {"POST", "…/redis", 202, "regions.manage"},
        {"DELETE", "…/redis", 200, "regions.manage"},
        {"GET", "…/registry-status", 200, "regions.view"},
        {"DELETE", "…/registry", 200, "registry.manage"},
        {"POST", "…/registry", 202, "registry.manage"},
        {"POST", "/registry-setup/start", 202, "regions.manage+registry.manage"},
        {"POST", "/registry-setup/{token}/retry", 202, "regions.manage+registry.manage"},
        {"GET", "/registry-setup/{token}/status", 200, "regions.view"},
        {"POST", "/registry-setup/test-pvc", 200, "registry.manage"},
        {"POST", "/registry-setup/test-s3", 200, "registry.manage"},
        {"POST", "/registry-setup/test-external", 200, "registry.manage"},
        {"POST", "…/migrate", 200, "regions.manage"},
        {"GET", "…/migration-status", 200, "regions.view"},
        {"POST", "…/complete-migration", 200, "regions.manage"},
        {"POST", "…/complete-domain-migration", 200, "regions.manage"},
        {"POST", "…/rollback-migration", 200, "regions.manage"},
        {"PUT", "…/function-tls", 200, "regions.manage"},
        {"DELETE", "…/function-tls", 200, "regions.manage"},
        {"GET", "…/skupper", 200, "regions.view"},
        {"POST", "…/skupper/site", 200, "regions.manage"},
        {"GET", "…/capacity", 200, "regions.view"},
        {"PUT", "…/capacity", 200, "regions.manage"},
        {"POST", "…/demo-projects", 200, "regions.manage"},
        {"DELETE", "…/demo-projects", 200, "regions.manage"},
        {"GET", "…/wasm", 200, "regions.view"},
        {"POST", "…/wasm", 202, "sandbox.manage"},
        {"DELETE", "…/wasm", 202, "sandbox.manage"},
        {"GET", "…/cert-manager", 200, "regions.view"},
        {"POST", "…/cert-manager", 202, "regions.manage"},
        {"DELETE", "…/cert-manager", 202, "regions.manage"},
        {"GET", "…/cert-manager/ca-certificate", 200, "regions.view"},
    };
    // The loop reads want[i] for each row, so a longer row list would run past the table.
    ASSERT_EQ(rows.size(), std::size(want));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        std::string path(want[i].path);
        // Measures the ellipsis instead of assuming one character, as it takes several bytes.
        // Paths without it, such as "/registry-setup/start", stay as written.
        if (path.starts_with("…")) path = "/knative-regions/{knativeRegion}" + path.substr(std::string("…").size());
        const Endpoint& r = rows[i];
        EXPECT_EQ(r.Method, want[i].method) << "record " << i + 1;
        EXPECT_EQ(r.Path, path) << "record " << i + 1;
        EXPECT_EQ(r.Status, want[i].status) << "record " << i + 1;
        EXPECT_EQ(r.Permission, want[i].permission) << "record " << i + 1;
        // Indexes 53 to 56 are the four cert-manager rows at the end. A route added after them
        // would have to be optional, and one inserted before them moves this limit.
        EXPECT_EQ(r.Optional, i >= 53) << "record " << i + 1;
        // Index 38 is the migration status. The line near the end of the test names its one
        // capability, so the two must agree.
        EXPECT_EQ(r.Capabilities.empty(), i != 38) << "record " << i + 1;
        EXPECT_TRUE(r.FreeForm.empty() && !r.NotInSpec && !r.RawBody) << "record " << i + 1;
    }

    // The shared lists, as the add-ons read them.
    EXPECT_EQ(wasmFields().size(), 27u);
    EXPECT_EQ(wasmFields()[13], "available_shims[].id");
    EXPECT_EQ(certManagerFields().size(), 37u);
    EXPECT_EQ(certManagerFields().back(), "cluster_error");
    EXPECT_EQ(rows[31].Request.size(), 21u);  // the setup: name, kubeconfig, nodes, registry, the rest
    EXPECT_EQ(rows[31].Request[3], "registry_mode");
    EXPECT_EQ(rows[46].Response.size(), 19u);
    // Index 3 of 19 is the first place checked in the capacity answer, already two levels below
    // data. The row after it, the capacity update, begins with a message.
    EXPECT_EQ(rows[46].Response[3], "data.cpu_m.capacity");
    EXPECT_EQ(rows[47].Response.front(), "message");
    EXPECT_EQ(rows[38].Capabilities, Fields{"projects[].environment"});
}

// Table-driven like RuntimePatchRows, with request sizes added. A request size of 0 is checked as
// well, so a body field on a GET or on the sync route fails.
TEST(EndpointRegistry, RuntimeSourceRows) {
    const auto rows = rowsOf(appendRuntimeSourcesContract);
    ASSERT_EQ(rows.size(), 9u);
    // Kept in one variable because seven of the nine rows need exactly this string; the two
    // catalog rows ask for runtimes.manage alone.
    const std::string_view manage = "runtimes.manage|runtimes.use_custom";
    const struct {
        std::string_view method, path, permission;
        int status;
        std::size_t requests, answers;
    } want[] = {
        {"GET", "/runtime-sources", manage, 200, 0, 41},
        {"POST", "/runtime-sources", manage, 201, 16, 36},
        {"POST", "/runtime-sources/test", manage, 200, 17, 12},
        {"GET", "/runtime-sources/{source}", manage, 200, 0, 77},
        {"PUT", "/runtime-sources/{source}", manage, 200, 16, 36},
        {"DELETE", "/runtime-sources/{source}", manage, 204, 0, 0},
        {"POST", "/runtime-sources/{source}/sync", manage, 200, 0, 41},
        {"GET", "/runtime-catalog", "runtimes.manage", 200, 0, 14},
        {"PUT", "/runtime-catalog", "runtimes.manage", 200, 1, 14},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& e = rows[i];
        EXPECT_EQ(e.Method, want[i].method) << i;
        EXPECT_EQ(e.Path, want[i].path) << i;
        EXPECT_EQ(e.Permission, want[i].permission) << e.Path;
        EXPECT_EQ(e.Status, want[i].status) << e.Path;
        EXPECT_EQ(e.Request.size(), want[i].requests) << e.Path;
        EXPECT_EQ(e.Response.size(), want[i].answers) << e.Path;
        EXPECT_TRUE(e.Optional && !e.NotInSpec && !e.RawBody && e.Capabilities.empty() && e.FreeForm.empty())
            << e.Path;
    }
    // Testing takes one field more than creating, 17 against 16, and that list begins with source.
    EXPECT_EQ(rows[2].Request.front(), "source");
    EXPECT_EQ(rows[3].Response[46], "data.runtimes[].source_id");
    // The detail answer has 36 entries before its runtimes, as many as the create row returns.
    // Runtimes fill 36 to 59 and patches start at 60.
    EXPECT_EQ(rows[3].Response[36], "data.runtimes[].id");
    EXPECT_EQ(rows[3].Response[60], "data.patches[].id");
    EXPECT_EQ(rows[3].Response.back(), "data.patch_feed.fetched_at");
    // The sync row lists two answers: 36 entries for the 200, then 5 marked 502:, which gives 41.
    // The source list also has 41 entries, so the size alone would not tell them apart.
    EXPECT_EQ(rows[6].Response[36], "502:data.id");
    EXPECT_EQ(rows[7].Response[8], "data.source.id");
}

}  // namespace
}  // namespace zelk::api

namespace zelk::api {
namespace {

// Covers three small contract files. Their row counts come from the append functions; the field
// checks go through contractRow, so they also prove that the routes reached the registry.
TEST(EndpointRegistry, SecurityBrandingAndBillingRows) {
    const auto security = rowsOf(appendSecurityContract);
    ASSERT_EQ(security.size(), 10u);
    EXPECT_EQ(security[4].Path, "/projects/{project}/versions/{version}/sbom");
    EXPECT_EQ(security[9].Path, "/residency");
    EXPECT_EQ(rowsOf(appendBrandingContract).size(), 4u);
    EXPECT_EQ(rowsOf(appendBillingContract).size(), 3u);
    const auto& overview = contractRow("GET", "/projects/{project}/security");
    EXPECT_EQ(overview.Response.size(), 27u);
    // Twelve entries come before the version list, which starts at index 12 of the 27.
    EXPECT_EQ(overview.Response[12], "data.versions[].id");
    EXPECT_EQ(overview.Permission, "security.view");
    const auto& version = contractRow("GET", "/projects/{project}/versions/{version}/security");
    EXPECT_EQ(version.Response.size(), 35u);
    EXPECT_EQ(version.Response[5], "data.report.id");
    // The decision closes the answer and the report starts at index 5, so this pair of checks pins
    // the order of the two nested parts.
    EXPECT_EQ(version.Response.back(), "data.decision.violations");
    EXPECT_EQ(contractRow("GET", "/projects/{project}/deployments/{deployment}/security").Response.size(), 30u);
    EXPECT_EQ(contractRow("POST", "/projects/{project}/versions/{version}/security/scan").Status, 202);
    EXPECT_THAT(contractRow("GET", "/model-services/{service}/sbom").Query, ElementsAre("format"));
    EXPECT_EQ(contractRow("GET", "/model-services/{service}/security").Permission, "models.view");
    const auto& policy = contractRow("PUT", "/tenants/{tenant}/security-policy");
    EXPECT_TRUE(policy.Optional);
    // Two permissions from different areas joined with |. The comparison is exact, so their order
    // counts too.
    EXPECT_EQ(policy.Permission, "tenants.residency.manage|regions.supply_chain.manage");
    EXPECT_EQ(policy.Request.size(), 8u);
    EXPECT_EQ(policy.Response.size(), 19u);
    EXPECT_EQ(contractRow("GET", "/residency").Response.size(), 10u);

    const auto& install = contractRow("PUT", "/admin/branding");
    EXPECT_EQ(install.Request.size(), 20u);
    // The switch for tenant overrides is the last of the 20 fields of the installation's branding
    // request.
    EXPECT_EQ(install.Request.back(), "tenant_overrides_enabled");
    EXPECT_EQ(install.Response.size(), 22u);
    EXPECT_THAT(install.FreeForm, ElementsAre("footer_links"));
    EXPECT_EQ(install.Capabilities.size(), 5u);
    const auto& org = contractRow("GET", "/tenant/branding");
    EXPECT_TRUE(org.Optional);
    // The tenant's answer has 22 entries, like the installation's, so the size cannot distinguish
    // them; the entry at index 3 pins the layout of this one.
    EXPECT_EQ(org.Response.size(), 22u);
    EXPECT_EQ(org.Response[3], "enabled");

    const auto& cost = contractRow("PUT", "/projects/{project}/billing/cost-limit");
    EXPECT_EQ(cost.Response.size(), 21u);
    EXPECT_THAT(cost.Request, ElementsAre("amount", "action", "currency"));
    // Looks the delete up as a route of its own: it shares the path with the PUT above, and the
    // method is what tells the two rows apart.
    EXPECT_TRUE(contractRow("DELETE", "/projects/{project}/billing/cost-limit").Optional);
}

}  // namespace
}  // namespace zelk::api
