// `zelk bindings quota` and `quota set`: the organisation's own binding limits, and another
// organisation's limits as platform administrators read and change them.
#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "api/bindings/bindings.hpp"
#include "api/bindings/bindings_quota.hpp"
#include "api/client.hpp"
#include "api/errors.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/bindings/bindings.hpp"
#include "cmd/root/errors.hpp"
#include "output/printer.hpp"
#include "util/gotext.hpp"
#include "util/json.hpp"
#include "util/text.hpp"
#include "util/visible.hpp"

namespace zelk::cmd {

// Rethrows the pointer in order to inspect the exception by type, and never returns. Only an API
// error with status 404 gets the extra hint; other errors leave through the bare throw unchanged.
[[noreturn]] void tenantBindingQuotaErr(std::exception_ptr err) {
    try {
        std::rethrow_exception(err);
    } catch (const std::exception& e) {
        const auto* apiErr = find_in_chain<api::APIError>(e);
        if (!apiErr || apiErr->StatusCode != 404) throw;
        // Nesting keeps the original API error inside the new one, so code that searches the chain
        // can still find the status.
        std::throw_with_nested(
            Error(std::string(e.what()) + " (no such organization, or this installation is single-tenant)"));
    }
}

namespace {

// The quota keys in the order `quota set` reads its flags and the tables list them.
constexpr std::array<const char*, 5> kQuotaKeys = {"max_bindings", "kv_mb", "object_gb", "postgres_gb",
                                                   "dedicated_postgres"};

// Works on its own copy of the key: dedicated_postgres becomes dedicated-postgres. Registration
// and quotaChanges both call it, so the flag that is declared and the flag that is looked up have
// the same spelling.
std::string quotaFlag(std::string key) {
    std::replace(key.begin(), key.end(), '_', '-');
    return key;
}

std::string limitText(int64_t v) { return v == 0 ? "unlimited" : std::to_string(v); }

// The default has the map's own value type, which lets a caller pass std::nullopt for the
// overrides. The value is returned as a copy, and the map gains no entry, as it would with
// operator[].
template <class M>
auto valueOr(const M& m, const std::string& key, typename M::mapped_type def) {
    auto it = m.find(key);
    return it == m.end() ? def : it->second;
}

void printTenantBindingQuota(App& app, const api::TenantBindingQuota& q) {
    app.Printer().Print(q, [&](output::TableWriter& t) {
        t.KV("Organization", q.TenantID);
        t.Header("LIMIT", "USED", "LIMIT THAT APPLIES", "OVERRIDE", "DEFAULT");
        // Walks the fixed keys and not the reply's maps, so the table has the same five rows in
        // the same order whatever the reply contains.
        for (const std::string key : kQuotaKeys) {
            // An override of 0 is still an override and prints unlimited; the dash means that none
            // is set. That is why the optional is tested and not its number.
            const auto override_ = valueOr(q.Overrides, key, std::nullopt);
            t.Row(key, std::to_string(valueOr(q.Used, key, 0)), limitText(valueOr(q.Limits, key, 0)),
                  override_ ? limitText(*override_) : "-", limitText(valueOr(q.Defaults, key, 0)));
        }
    });
}

// With a tenant it shows that organization's limits next to overrides and defaults; without one it
// asks for the caller's own quota, which has a simpler table.
void runBindingsQuota(std::stop_token ctx, App& app, const std::string& tenant) {
    auto client = app.Client();
    if (!tenant.empty()) {
        api::TenantBindingQuota q;
        // Declared outside the try so that it can be used after it. The handler never returns, so
        // code past this block has a filled reply.
        try {
            q = api::TenantBindingQuotaOf(*client, ctx, tenant);
        } catch (...) {
            tenantBindingQuotaErr(std::current_exception());
        }
        printTenantBindingQuota(app, q);
        return;
    }
    api::BindingQuota q = api::GetBindingQuota(*client, ctx);
    app.Printer().Print(q, [&](output::TableWriter& t) {
        t.Header("LIMIT", "USED", "MAX");
        // Lists whatever keys the reply holds, in the map's order, and not the fixed five. A limit
        // without a usage entry shows a dash.
        for (const auto& [key, limit] : q.Limits) {
            auto used = q.Used.find(key);
            // The limit is compared after conversion to text, so "0" is what stands for unlimited
            // here.
            std::string max = api::BindingValueString(limit);
            t.Row(key, used == q.Used.end() ? "-" : api::BindingValueString(used->second),
                  max == "0" ? "unlimited" : max);
        }
    });
}

struct BindingsQuotaSetOptions {
    std::string tenant;
    // Slot i belongs to kQuotaKeys[i]: the flags are bound and read back by the same index.
    std::array<int64_t, kQuotaKeys.size()> limits{};
    std::vector<std::string> unset;
};

// The change map of `quota set`: the limits whose flags were given, and null for each --unset.
std::map<std::string, std::optional<int64_t>> quotaChanges(const BindingsQuotaSetOptions& o,
                                                           const cli::Command& cmd) {
    std::map<std::string, std::optional<int64_t>> changes;
    for (size_t i = 0; i < kQuotaKeys.size(); i++) {
        const std::string flag = quotaFlag(kQuotaKeys[i]);
        // A flag that was left out also holds 0, which means unlimited. Asking whether it was
        // given keeps such limits out of the change map.
        if (!cmd.Changed(flag)) continue;
        if (o.limits[i] < 0) throw usageErrorf("--{} must be 0 (unlimited) or more", flag);
        changes[kQuotaKeys[i]] = o.limits[i];
    }
    for (const auto& typed : o.unset) {
        // Accepts the name as a flag or as a key: --KV-MB, kv-mb and kv_mb all end up as kv_mb.
        // The prefix goes first, because afterwards its dashes would have turned into underscores.
        std::string key = typed.rfind("--", 0) == 0 ? typed.substr(2) : typed;
        key = util::asciiLower(std::move(key));
        std::replace(key.begin(), key.end(), '-', '_');
        if (std::find(kQuotaKeys.begin(), kQuotaKeys.end(), key) == kQuotaKeys.end())
            throw usageErrorf(
                "--unset takes max-bindings, kv-mb, object-gb, postgres-gb or dedicated-postgres, not {}",
                util::quote(typed));
        // The limits given as flags are already in the map, so --kv-mb 512 --unset kv-mb is caught
        // here. Naming one key in two --unset flags is refused as well.
        if (changes.count(key)) throw usageErrorf("--unset {} and --{} cannot be combined", typed, quotaFlag(key));
        // A null entry is a request for the default, unlike a missing key, which asks for no
        // change.
        changes[key] = std::nullopt;
    }
    return changes;
}

// Checks the tenant and the changes before it asks for a client, so a usage mistake sends no
// request.
void runBindingsQuotaSet(std::stop_token ctx, App& app, const BindingsQuotaSetOptions& o, const cli::Command& cmd) {
    if (o.tenant.empty()) throw usageError("--tenant names the organization (tenant id)");
    auto changes = quotaChanges(o, cmd);
    if (changes.empty()) throw usageError("give at least one limit to change");
    auto client = app.Client();
    api::TenantBindingQuota q;
    try {
        q = api::SetTenantBindingQuota(*client, ctx, o.tenant, changes);
    } catch (...) {
        tenantBindingQuotaErr(std::current_exception());
    }
    app.Progress("Updated the binding limits of {}.", util::visible(q.TenantID));
    // Prints the quota that came back from the update, not the values that were typed.
    printTenantBindingQuota(app, q);
}

}  // namespace

std::unique_ptr<cli::Command> newBindingsQuotaSetCmd(App& app) {
    auto c = std::make_unique<cli::Command>();
    auto o = std::make_shared<BindingsQuotaSetOptions>();
    c->Use = "set --tenant ID";
    c->Short = "Change an organization's binding limits (platform administrators)";
    c->Long =
        "Change the binding limits of an organization: --max-bindings, --kv-mb (MiB of KV memory),\n"
        "--object-gb, --postgres-gb (shared Postgres) and --dedicated-postgres (clusters); 0 is\n"
        "unlimited. --unset NAME (max-bindings, kv-mb, …) puts one back to the installation's\n"
        "default. Limits left out keep their value.";
    c->Example =
        "  zelk bindings quota set --tenant 01J9ZK3V8Q4M2N6P7R8S9T0VWX --max-bindings 50 --object-gb 200\n"
        "  zelk bindings quota set --tenant 01J9ZK3V8Q4M2N6P7R8S9T0VWX --unset kv-mb --unset dedicated-postgres";
    c->Args = cli::NoArgs();
    auto& f = c->Flags();
    f.StringVar(&o->tenant, "tenant", "", "", "organization (tenant id)");
    // In the order of kQuotaKeys, as the loop below uses one index for limit, flag and help text.
    // A key added there needs a text here, or the loop reads past the end of this array.
    const char* help[] = {"bindings the organization may have", "MiB of KV memory", "GiB of object storage",
                          "GiB of shared Postgres", "dedicated Postgres clusters"};
    for (size_t i = 0; i < kQuotaKeys.size(); i++)
        f.Int64Var(&o->limits[i], quotaFlag(kQuotaKeys[i]), "", 0, help[i]);
    f.StringArrayVar(&o->unset, "unset", "", {}, "put a limit back to the default (repeatable)");
    c->Run = [&app, o](cli::Command& cmd, const std::vector<std::string>&) {
        // The command is passed along because quotaChanges has to ask it which flags were given.
        runBindingsQuotaSet(cmd.Context(), app, *o, cmd);
    };
    return c;
}

// Runs on its own and is also the parent of `quota set`. Each of the two has its own --tenant with
// its own storage, so a value given to one does not reach the other.
std::unique_ptr<cli::Command> newBindingsQuotaCmd(App& app) {
    auto c = std::make_unique<cli::Command>();
    auto tenant = std::make_shared<std::string>();
    c->Use = "quota";
    c->Short = "Show the organization's binding limits and what is claimed";
    c->Long =
        "Show the organization's binding limits and what its bindings claim (0 is unlimited).\n"
        "Platform administrators of an installation with several organizations see another\n"
        "organization's limits with --tenant (its overrides next to the defaults) and change them\n"
        "with `quota set`.";
    c->Example =
        "  zelk bindings quota\n"
        "  zelk bindings quota --tenant 01J9ZK3V8Q4M2N6P7R8S9T0VWX\n"
        "  zelk bindings quota set --tenant 01J9ZK3V8Q4M2N6P7R8S9T0VWX --max-bindings 50 --object-gb 200 --unset kv-mb";
    c->Args = cli::NoArgs();
    c->Flags().StringVar(tenant.get(), "tenant", "", "", "another organization's limits (tenant id; platform administrators)");
    c->Run = [&app, tenant](cli::Command& cmd, const std::vector<std::string>&) {
        runBindingsQuota(cmd.Context(), app, *tenant);
    };
    c->AddCommand(newBindingsQuotaSetCmd(app));
    return c;
}

}  // namespace zelk::cmd
