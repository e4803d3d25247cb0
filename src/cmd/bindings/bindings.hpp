// What the binding commands share: kinds and their aliases, the type label, the detail view,
// size texts, the listing, attachments, the environment prefix rule, the settings flags, and the
// subcommands.
#pragma once

#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "api/bindings/bindings_types.hpp"
#include "util/json_fwd.hpp"

namespace zelk::cli {
class Command;
}
namespace zelk::output {
class TableWriter;
}

namespace zelk::cmd {

struct App;

// The canonical kind of a type or alias ("S3" -> object); usage error for an unknown one.
std::string bindingType(const std::string& text);
// Position in the display order kv, object, postgres, external; 4 for any other kind.
int bindingTypeOrder(const std::string& kind);
// The type as tables show it: "postgres (dedicated)" for a dedicated Postgres binding.
std::string bindingTypeLabel(const api::Binding& b);
// The key/value lines of one binding.
void bindingDetail(output::TableWriter& t, const api::Binding& b);
// A health details object as sorted key=value pairs; "" for anything else.
std::string bindingHealthDetails(const std::optional<Json>& details);
// "512 B", "1.5 KiB", "1.0 MiB", "2.0 GiB" (GiB is the largest unit).
std::string bindingBytes(int64_t n);
// Usage error unless the prefix is empty or upper-case letters, digits and "_", beginning with
// a letter and ending with "_", at most 32 characters.
void checkEnvPrefix(const std::string& prefix);

// The filters of the listing that the group and `bindings ls` run.
struct BindingsLsOptions {
    std::string type, region;
    bool deleted = false;
};
// The organisation's bindings, live or deleted ones (bindings_views.cpp).
void runBindingsLs(std::stop_token ctx, App& app, const BindingsLsOptions& o);

// How an attachment gets its credentials: "static" unless it says otherwise (bindings_attachments.cpp).
std::string bindingCredentialMode(const api::BindingAttachment& a);
// Where an attachment lives: the project, and its environment when it belongs to one.
std::string bindingAttachmentTarget(const api::BindingAttachment& a);
// The name of the attached binding, or `fallback` when the answer does not carry it.
std::string bindingAttachedName(const api::BindingAttachment& a, const std::string& fallback);
// The key/value lines of one attachment, and the note on dynamic credentials.
void bindingAttachmentDetail(output::TableWriter& t, const api::BindingAttachment& a);

// Rethrows the error of a per-organisation quota call; a 404 gets the hint that the
// organisation is unknown or the installation has only one, keeping its exit code.
[[noreturn]] void tenantBindingQuotaErr(std::exception_ptr err);

// The flags of settings and values that create and update share.
struct bindingSettingsFlags {
    std::vector<std::string> set;
    std::string config;
    std::vector<std::string> values;
    std::string fromFile;

    void register_(cli::Command& c);
    // --config overlaid by --set; none when empty.
    std::optional<std::map<std::string, Json>> settings(App& app) const;
    // The dotenv file overlaid by --value; none when empty.
    std::optional<std::map<std::string, std::string>> valuesOf(App& app) const;
};

// The JSON value of one --set value: a 64-bit integer, true/false, or the text unchanged.
Json bindingSettingValue(const std::string& text);

std::unique_ptr<cli::Command> newBindingsLsCmd(App& app);
std::unique_ptr<cli::Command> newBindingsTypesCmd(App& app);
std::unique_ptr<cli::Command> newBindingsGetCmd(App& app);
std::unique_ptr<cli::Command> newBindingsCreateCmd(App& app);
std::unique_ptr<cli::Command> newBindingsUpdateCmd(App& app);
std::unique_ptr<cli::Command> newBindingsAttachCmd(App& app);
std::unique_ptr<cli::Command> newBindingsDetachCmd(App& app);
std::unique_ptr<cli::Command> newBindingsAttachmentsCmd(App& app);
std::unique_ptr<cli::Command> newBindingsRotateCmd(App& app);
std::unique_ptr<cli::Command> newBindingsRmCmd(App& app);
std::unique_ptr<cli::Command> newBindingsRestoreCmd(App& app);
std::unique_ptr<cli::Command> newBindingsCredentialsCmd(App& app);
std::unique_ptr<cli::Command> newBindingsQuotaCmd(App& app);
std::unique_ptr<cli::Command> newBindingsQuotaSetCmd(App& app);

}  // namespace zelk::cmd
