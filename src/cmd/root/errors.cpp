#include "cmd/root/errors.hpp"

#include "api/errors.hpp"
#include "cmd/app/app.hpp"
#include "cmd/helpers/helpers.hpp"
#include "projectfile/errors.hpp"
#include "util/json.hpp"
#include "util/visible.hpp"

namespace zelk::cmd {

bool isParserUsageError(std::string_view text) {
    static const char* const prefixes[] = {"unknown command", "unknown flag", "unknown shorthand flag",
                                           "required flag",   "invalid argument",
                                           "flag needs an argument"};
    for (const char* p : prefixes)
        if (text.rfind(p, 0) == 0) return true;
    return false;
}

int ExitCode(const std::exception* err) {
    if (!err) return 0;
    const std::exception& e = *err;
    if (auto s = find_in_chain<ExitStatusCarrier>(e)) return s->ExitStatus();
    if (find_in_chain<usageError>(e)) return 2;
    if (is(e, errNotLoggedIn)) return 3;
    if (find_in_chain<api::DeploymentFailedError>(e) || find_in_chain<api::BuildError>(e) ||
        find_in_chain<api::FailedError>(e))
        return 6;
    if (find_in_chain<api::TimeoutError>(e)) return 7;
    if (find_in_chain<api::NotFoundError>(e)) return 4;
    if (is(e, projectfile::ErrNoProjectFile)) return 4;
    if (find_in_chain<projectfile::ValidationError>(e) || find_in_chain<api::DomainVerifyError>(e) ||
        find_in_chain<api::GatewayDomainError>(e) || find_in_chain<api::PlanBlockedError>(e))
        return 5;
    if (find_in_chain<api::NetworkError>(e)) return 8;
    if (auto a = api::firstAPIError(e)) {
        int s = a->StatusCode;
        if (s == 401 || s == 403) return 3;
        if (s == 404) return 4;
        if (s == 400 || s == 409 || s == 422) return 5;
        if (s >= 500) return 8;
    }
    return 1;
}

namespace {

// The error printer's own writes: the error's text may span lines (a help line, field
// messages), so it is escaped here and not by App::writeErr.
void writeRaw(App& app, const std::string& text) {
    if (!app.Err) return;
    app.Err->write(text.data(), static_cast<std::streamsize>(text.size()));
    app.Err->flush();
    app.Err->clear();  // write errors on the error stream are ignored
}

}  // namespace

int reportError(App& app, const std::exception& e) {
    if (is(e, errAborted)) {
        app.writeErr("Aborted.\n");
        return 1;
    }
    if (auto s = find_in_chain<ExitStatusCarrier>(e)) return s->ExitStatus();
    // Control characters from servers and files show as escapes; the error's own line breaks
    // (a help line, field messages) and tabs stay. The hints are single lines.
    if (app.Err) {
        // Written a slice at a time, from the error's own text: a server's message may run to
        // megabytes. A reader's error speaks in the program's words, without the JSON library's tag.
        *app.Err << "Error: ";
        const std::string_view what = e.what();
        if (what.starts_with("[json.exception.")) util::writeVisible(*app.Err, rec::jsonMessage(e), "\n\t");
        else util::writeVisible(*app.Err, what, "\n\t");
        writeRaw(app, "\n");
    }
    const api::APIError* a = api::firstAPIError(e);
    if (a && a->StatusCode == 403 && !a->Permissions.empty()) {
        std::string joined;
        for (size_t i = 0; i < a->Permissions.size(); i++) {
            if (i) joined += " or ";
            joined += a->Permissions[i];
        }
        app.writeErr("The token lacks permission " + joined +
                     ". Use a token with that scope (" + shellJoin({"zelk", "tokens", "create", "NAME", "--ability", outside(a->Permissions[0])}) +
                     ") or ask an administrator for a role that grants it.\n");
    } else if (api::IsUnauthorized(e) && a->StatusCode == 403) {
        app.writeErr("The token or your role does not allow this.\n");
    } else if (api::IsUnauthorized(e)) {
        std::string hint = expiredTokenHint(app);
        if (!hint.empty()) app.writeErr(hint + "\n");
        else app.writeErr("The token was rejected: run `zelk login` again or check ZELK_TOKEN.\n");
    }
    if (const auto lost = api::lostAfterSending(e)) {
        if (lost->Did == api::Carried::Yes)
            app.writeErr("The server carried out the " + lost->Method +
                         ", but the rest of its answer was lost; it was not sent again. List what this command makes to "
                         "see what it made before running the command again.\n");
        else
            app.writeErr("The server may have carried out the " + lost->Method +
                         " before its answer was lost; it was not sent again. List what this command makes to see whether "
                         "it did before running the command again.\n");
    }
    return ExitCode(&e);
}

}  // namespace zelk::cmd
