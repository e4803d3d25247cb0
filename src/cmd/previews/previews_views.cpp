// The detail view of one preview, which get, redeploy and rm print.
#include <fmt/format.h>

#include "api/git/previews.hpp"
#include "cmd/app/app.hpp"
#include "cmd/previews/previews.hpp"
#include "output/cells.hpp"
#include "output/printer.hpp"

namespace zelk::cmd {

namespace {

// Draws one preview as key/value rows and passes it to the printer together with its data form.
// Rows that would be blank are left out or go through Dash.
void previewDetail(output::TableWriter& t, const api::GitPreview& p) {
    t.KV("Request", fmt::format("#{} {}", p.Number, p.Title));
    t.KV("Branch", output::Dash(p.Branch) + " → " + output::Dash(p.BaseBranch));
    t.KV("Commit", output::Dash(p.ShortSHA));
    t.KV("Status", p.Status);
    if (!p.StatusMessage.empty()) t.KV("Message", p.StatusMessage);
    t.KV("Service", output::Dash(p.ServiceName));
    t.KV("URL", output::Dash(p.URL));
    if (!p.PRURL.empty()) t.KV("Request URL", p.PRURL);
    // A deleted preview can still carry an expiry time, which no longer matters and is not shown.
    if (!p.ExpiresAt.empty() && p.Status != "deleted") t.KV("Expires", p.ExpiresAt);
}

}  // namespace

// The table function captures p by reference, so it is meant to run within this call.
void printPreview(App& app, const api::GitPreview& p) {
    app.Printer().Print(p, [&](output::TableWriter& t) { previewDetail(t, p); });
}

}  // namespace zelk::cmd
