// `zelk private-connections status`: what the region reports about a connection's Skupper Link,
// Listener and access token.
#include "api/client.hpp"
#include "api/private_connections/private_connections.hpp"
#include "api/projects/projects_types.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/private_connections/private_connections.hpp"
#include "cmd/scopes/project_scope.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace zelk::cmd {

namespace {

// One line on a region object: "status: message", or the status, or "-".
std::string skupperStatus(const std::optional<Json>& obj) {
    // A missing value and a value that is not an object look the same to the reader: no report.
    if (!obj || !obj->is_object()) return "-";
    std::string status, message;
    // Each field is read only if it is a string, since converting another JSON type would throw.
    if (auto it = obj->find("status"); it != obj->end() && it->is_string()) status = it->get<std::string>();
    if (auto it = obj->find("message"); it != obj->end() && it->is_string()) message = it->get<std::string>();
    if (!message.empty()) return status + ": " + message;
    // A status of blanks alone becomes "-"; otherwise the text is returned untrimmed.
    return util::trimSpace(status).empty() ? "-" : status;
}

// Resolves the reference to an ID first, then asks for the status, which yields a fresh copy of
// the connection and fills `st`.
void runPconnStatus(std::stop_token ctx, App& app, const PconnOptions& o, const std::string& ref) {
    auto s = projectScope(ctx, app, o.env);
    api::PrivateConnection found = api::FindPrivateConnection(*s.client, ctx, s.project.ID, s.env, ref);
    api::PrivateConnectionStatus st;
    api::PrivateConnection pc = api::GetPrivateConnectionStatus(*s.client, ctx, s.project.ID, found.ID, st);
    // Structured output gets both parts under separate keys, while the table is drawn from the
    // typed objects.
    Json doc = Json::object();
    doc["connection"] = pc;
    doc["status"] = st;
    app.Printer().Print(doc, [&](output::TableWriter& t) {
        privateConnectionDetail(t, pc);
        t.KV("State", st.State);
        t.KV("Link", skupperStatus(st.Link));
        t.KV("Listener", skupperStatus(st.Listener));
        // This row appears only when there is an access token object; Link and Listener rows are
        // always shown.
        if (st.AccessToken && st.AccessToken->is_object()) t.KV("Access token", skupperStatus(st.AccessToken));
    });
}

}  // namespace

// The handler's copy of the shared pointer keeps the group's `--env` value available when the
// command runs.
std::unique_ptr<cli::Command> newPconnStatusCmd(App& app, const std::shared_ptr<PconnOptions>& o) {
    auto status = std::make_unique<cli::Command>();
    status->Use = "status NAME";
    status->Short = "What the region reports about a connection's Skupper Link and Listener";
    status->Args = cli::ExactArgs(1);
    status->Run = [&app, o](cli::Command& c, const std::vector<std::string>& args) {
        runPconnStatus(c.Context(), app, *o, args[0]);
    };
    return status;
}

}  // namespace zelk::cmd
