/*
 * Turns one attachment of a binding into the text the binding commands show: its credential mode,
 * its target, the name to call it by and a block of detail rows. The helpers only read the
 * attachment and keep no state, and the detail block gets its credentials row from the mode
 * helper.
 */
#include "cmd/bindings/bindings.hpp"

#include "cmd/helpers/helpers.hpp"
#include "output/cells.hpp"
#include "output/printer.hpp"
#include "util/gotext.hpp"
#include "util/json.hpp"

namespace zelk::cmd {

std::string bindingCredentialMode(const api::BindingAttachment& a) {
    return a.CredentialMode.empty() ? "static" : a.CredentialMode;
}

std::string bindingAttachmentTarget(const api::BindingAttachment& a) {
    if (a.EnvironmentID.empty()) return a.ProjectName();
    return a.ProjectName() + " (" + a.EnvironmentName() + ")";
}

// An embedded binding with an empty name falls back too, so a caller can pass the reference the
// user typed.
std::string bindingAttachedName(const api::BindingAttachment& a, const std::string& fallback) {
    return a.Binding.has_value() && !a.Binding->Name.empty() ? a.Binding->Name : fallback;
}

void bindingAttachmentDetail(output::TableWriter& t, const api::BindingAttachment& a) {
    const bool embedded = a.Binding.has_value();
    // Without an embedded binding only the id is known: it stands in for the name, and the Type
    // and Status rows are left out.
    t.KV("Binding", embedded ? a.Binding->Name : a.BindingID);
    if (embedded) {
        t.KV("Type", bindingTypeLabel(*a.Binding));
        t.KV("Status", a.Binding->Status);
    }
    t.KV("Project", a.ProjectName());
    t.KV("Environment", a.EnvironmentName());
    t.KV("Prefix", output::Dash(a.EnvPrefix));
    t.KV("Credentials", bindingCredentialMode(a));
    t.KV("Variables", joinOrDash(a.EnvNames));
    if (a.Dynamic()) t.Note("PGUSER, PGPASSWORD and DATABASE_URL come from a user the region's OpenBao issues and renews.");
}

}  // namespace zelk::cmd
