#include "api/access/access_types.hpp"

#include <algorithm>
#include <map>
#include <set>

namespace zelk::api {

std::vector<std::string> lenientPermissions(const Json& raw) {
    std::vector<std::string> out;
    if (raw.is_array()) {
        // Entries that are not texts name no permission; the rest still count.
        for (const auto& e : raw)
            if (e.is_string()) out.push_back(e.get<std::string>());
    } else if (raw.is_object()) {
        for (const auto& [k, e] : raw.items()) {
            if (!e.is_string()) return {};
            out.push_back(e.get<std::string>());
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

void from_json(const Json& j, Role& v) {
    if (!j.is_object()) {
        rec::read(j, v);
        return;
    }
    Json rest = j;
    Json raw;
    if (auto it = rest.find("permissions"); it != rest.end()) {
        raw = *it;
        rest.erase(it);
    }
    rec::read(rest, v);
    v.Permissions = lenientPermissions(raw);
}

void from_json(const Json& j, Group& v) {
    rec::read(j, v);
    if (v.MemberCount == 0) v.MemberCount = static_cast<int64_t>(v.Members.size());
}

std::string AccessGrant::SubjectLabel() const {
    if (!SubjectEmail.empty()) return SubjectEmail;
    if (!SubjectName.empty()) return SubjectName;
    return SubjectID.String();
}

bool PermissionCatalog::Has(const std::string& key) const {
    if (!Permissions) return false;
    return std::any_of(Permissions->begin(), Permissions->end(),
                       [&](const PermissionInfo& p) { return p.Key == key; });
}

std::vector<std::string> PermissionCatalog::Expand(const std::vector<std::string>& keys) const {
    static const std::vector<PermissionInfo> none;
    const auto& catalog = Permissions ? *Permissions : none;
    std::map<std::string, std::vector<std::string>> implies;
    for (const auto& p : catalog) implies[p.Key] = p.Implies.value_or(std::vector<std::string>{});

    std::set<std::string> seen;
    // Iterative, so a long chain of implications cannot exhaust the stack.
    auto visit = [&](const std::string& start) {
        std::vector<std::string> todo{start};
        while (!todo.empty()) {
            std::string k = std::move(todo.back());
            todo.pop_back();
            if (!seen.insert(k).second) continue;
            auto it = implies.find(k);
            if (it == implies.end()) continue;
            for (auto r = it->second.rbegin(); r != it->second.rend(); ++r) todo.push_back(*r);
        }
    };
    for (const auto& k : keys) {
        if (k == "*") {
            for (const auto& p : catalog) visit(p.Key);
        } else {
            visit(k);
        }
    }
    return {seen.begin(), seen.end()};
}

}  // namespace zelk::api
