// Registry rows of branding at the installation and the organisation scope.
#include "api/contract/contract.hpp"

namespace zelk::api {

// Adds the read and the change of branding for the installation and for one organisation. Both
// scopes build on one list of names: a request sends them bare and the answer gives them back
// under stored., so product_name is read as stored.product_name.
void appendBrandingContract(std::vector<Endpoint>& rows) {
    const Fields org = {"product_name",   "company_name",   "primary_color",   "accent_color",   "dark_color",
                        "light_color",    "default_theme",  "login_headline",  "login_text",     "support_email",
                        "support_url",    "email_from_name", "logo_light_url", "logo_dark_url",  "logo_mark_url",
                        "favicon_url",    "email_logo_url", "footer_links"};
    // powered_by exists only at the installation scope, and so does writing
    // tenant_overrides_enabled: the organisation's answer shows that switch, but its request has
    // no field for it.
    const Fields install = cat({org, {"powered_by"}});
    // Already under stored., so this list must not go through prefix() again.
    const Fields uploads = {"stored.logo_light_uploaded", "stored.logo_dark_uploaded", "stored.logo_mark_uploaded",
                            "stored.favicon_uploaded", "stored.email_logo_uploaded"};
    // Lists stored both as a whole and by its members.
    const Fields installAnswer = cat({{"stored", "branding", "tenant_overrides_enabled"}, prefix("stored.", install)});
    const Fields orgAnswer = cat({{"stored", "branding", "tenant_overrides_enabled", "enabled"}, prefix("stored.", org)});
    const std::string_view perm = "branding.manage";
    rows.insert(rows.end(), {
        {.Method = "GET", .Path = "/admin/branding", .Response = installAnswer, .Capabilities = uploads,
         .Permission = perm},
        {.Method = "PUT", .Path = "/admin/branding", .Request = cat({install, {"tenant_overrides_enabled"}}),
         .Response = installAnswer, .Capabilities = uploads, .Permission = perm, .FreeForm = {"footer_links"}},
        {.Method = "GET", .Path = "/tenant/branding", .Response = orgAnswer, .Capabilities = uploads,
         .Optional = true, .Permission = perm},
        {.Method = "PUT", .Path = "/tenant/branding", .Request = org, .Response = orgAnswer,
         .Capabilities = uploads, .Optional = true, .Permission = perm, .FreeForm = {"footer_links"}},
    });
}

}  // namespace zelk::api
