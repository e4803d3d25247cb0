// zelk audit get: one event with its metadata.
#include <fmt/format.h>

#include "api/audit/audit.hpp"
#include "api/client.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/audit/audit.hpp"
#include "cmd/audit/audit_events.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace zelk::cmd {

namespace {

// Fetches one event by its ID and gives it to the printer with a callback that writes the
// key/value lines. Actor and target use the same text functions as the listing, so both views name
// them alike. Details an event may lack, such as the request or the IP address, get a line only
// when present.
void runAuditGet(std::stop_token ctx, App& app, const std::string& id) {
    auto c = app.Client();
    api::AuditEvent e = api::GetAuditEvent(*c, ctx, id);
    app.Printer().Print(e, [&](output::TableWriter& t) {
        t.KV("ID", e.ID);
        t.KV("Time", e.OccurredAt);
        t.KV("Actor", auditActorText(e.Actor));
        if (!e.Actor.AuthMethod.empty()) t.KV("Auth", e.Actor.AuthMethod);
        if (e.Actor.Impersonator) t.KV("Impersonator", e.Actor.Impersonator->Name);
        t.KV("Action", e.Action);
        t.KV("Result", e.Result);
        t.KV("Target", auditTargetText(e.Target));
        // The method decides for the whole line, so an event without one shows neither route nor
        // status. POST, /projects and 201 read "POST /projects → 201".
        if (!e.HTTPMethod.empty()) t.KV("Request", fmt::format("{} {} → {}", e.HTTPMethod, e.Route, e.StatusCode));
        if (!e.IPAddress.empty()) t.KV("IP address", e.IPAddress);
        if (!e.RequestID.empty()) t.KV("Request id", e.RequestID);
        std::string meta = util::trimmed(e.Metadata.bytes);
        // An empty object, an empty array and null count as no metadata. The test compares trimmed
        // text, so "{ }" with a space inside would still be printed.
        if (!meta.empty() && meta != "{}" && meta != "[]" && meta != "null") t.KV("Metadata", meta);
    });
}

}  // namespace

std::unique_ptr<cli::Command> newAuditGetCmd(App& app) {
    auto get = std::make_unique<cli::Command>();
    get->Use = "get ID";
    get->Short = "Show one event with its metadata";
    get->Args = cli::ExactArgs(1);
    get->Run = [&app](cli::Command& cmd, const std::vector<std::string>& args) {
        runAuditGet(cmd.Context(), app, args[0]);
    };
    return get;
}

}  // namespace zelk::cmd
