/*
 * Turns the change flags into the config and secrets of a trigger request. Registration binds each
 * flag to a field of triggerChangeFlags, so that object must outlive parsing. applySets then edits
 * a JSON object in place, using configPath to split dotted keys and parseConfigValue to choose
 * between JSON, a list and plain text.
 */
#include "cmd/triggers/triggers_config_edit.hpp"

#include <limits>

#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/helpers/helpers.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace zelk::cmd {

void triggerChangeFlags::registerFlags(cli::Command& cmd, bool withUnset) {
    auto& f = cmd.Flags();
    f.StringArrayVar(&set, "set", "", {},
                     "config KEY=VALUE (repeatable; dotted keys like hmac.header or delivery.concurrency; JSON "
                     "values like 8, true or [\"a\"])");
    if (withUnset) f.StringArrayVar(&unset, "unset", "", {}, "remove a config KEY (repeatable; dotted keys)");
    f.StringArrayVar(&secrets, "secret", "", {},
                     "write-only secret KEY=VALUE, e.g. signing_secret=… (repeatable; KEY= removes it)");
    f.StringVar(&secretIn, "secret-stdin", "", "",
                "read the value of a secret (default signing_secret) from a hidden prompt or stdin")
        .noOptDefVal = "signing_secret";
    f.BoolVar(&primary, "primary", "", false, "make it the primary trigger (first in the list)");
    registerDeployFlags(cmd);
}

void triggerChangeFlags::registerDeployFlags(cli::Command& cmd) {
    auto& f = cmd.Flags();
    f.BoolVar(&noDeploy, "no-deploy", "", false, "only save; the next deployment applies the change");
    f.DurationVar(&timeout, "timeout", "", std::chrono::minutes(10), "how long to wait for the redeploy");
}

std::optional<std::map<std::string, std::string>> triggerChangeFlags::secretValues(App& app) const {
    auto values = parseKeyValues("--secret", secrets);
    // Runs after --secret is parsed, so the value read here wins when both name the same secret.
    if (!secretIn.empty()) values[secretIn] = readSecretValue(app, secretIn);
    // No value at all means that secrets are left out of the request.
    if (values.empty()) return std::nullopt;
    return values;
}

// Splits a dotted key: "hmac.header" gives ["hmac", "header"]. Empty segments throw, so "a..b",
// ".a" and "a." are refused, and a returned path has at least one element.
std::vector<std::string> configPath(const std::string& key) {
    std::string k(util::trimSpace(key));
    if (k.empty()) throw Error("empty key");
    std::vector<std::string> path;
    size_t start = 0;
    while (true) {
        size_t dot = k.find('.', start);
        // At the last segment dot is npos; the huge count is cut by substr to the rest of the
        // text.
        std::string seg = k.substr(start, dot - start);
        if (seg.empty()) throw Error("empty segment");
        path.push_back(std::move(seg));
        if (dot == std::string::npos) return path;
        start = dot + 1;
    }
}

// Stores unsigned integers as signed ones where they fit, through nested lists and objects.
// 9223372036854775807 is converted, 9223372036854775808 stays unsigned.
Json& normalizeNumbers(Json& v) {
    if (v.is_number_unsigned()) {
        // An integer past the signed range stays as it was written, never a double near it.
        const auto u = v.get<uint64_t>();
        if (u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) v = static_cast<int64_t>(u);
    } else if (v.is_structured()) {
        for (auto& e : v) normalizeNumbers(e);
    }
    return v;
}

Json parseConfigValue(const std::string& last, const std::string& text) {
    std::string trimmed(util::trimSpace(text));
    // JSON is tried first, so 8 becomes a number and "8" in quotes stays a string.
    if (!trimmed.empty())
        if (std::optional<Json> v = userJSON(trimmed)) return normalizeNumbers(*v);
    // Only the last key segment counts. "a, ,b" gives ["a","b"], as blank items are dropped.
    if (last == "events" || last == "projects") {
        Json list = Json::array();
        size_t start = 0;
        while (true) {
            size_t comma = text.find(',', start);
            std::string item(util::trimSpace(std::string_view(text).substr(start, comma - start)));
            if (!item.empty()) list.push_back(item);
            if (comma == std::string::npos) return list;
            start = comma + 1;
        }
    }
    // Plain text goes back untrimmed.
    return text;
}

Json& applySets(Json& config, const std::vector<std::string>& sets, const std::vector<std::string>& unsets) {
    for (const auto& item : sets) {
        // The first "=" splits, so hmac.prefix=sha256= has the value "sha256=".
        size_t eq = item.find('=');
        std::vector<std::string> path;
        try {
            if (eq == std::string::npos) throw Error("no =");
            path = configPath(item.substr(0, eq));
        } catch (const Error&) {
            throw usageErrorf("--set {} is not KEY=VALUE", util::quote(item));
        }
        Json value = parseConfigValue(path.back(), item.substr(eq + 1));
        Json* at = &config;
        // Walks to the parent object and creates missing levels on the way.
        for (size_t i = 0; i + 1 < path.size(); i++) {
            Json& next = (*at)[path[i]];
            if (!next.is_object()) next = Json::object();  // a text, number or list gives way
            at = &next;
        }
        (*at)[path.back()] = std::move(value);
    }
    for (const auto& item : unsets) {
        std::vector<std::string> path;
        try {
            path = configPath(item);
        } catch (const Error&) {
            throw usageErrorf("--unset {} is not a config key", util::quote(item));
        }
        Json* at = &config;
        bool reached = true;
        for (size_t i = 0; i + 1 < path.size() && reached; i++) {
            auto it = at->find(path[i]);
            // A missing parent means the key is already gone, so unset does nothing and creates no
            // levels.
            if (it == at->end() || !it->is_object()) reached = false;
            else at = &*it;
        }
        if (reached) at->erase(path.back());
    }
    return config;
}

}  // namespace zelk::cmd
