/*
 * Reads, creates, changes and deletes a project's environments and the secrets of one environment.
 * An operation builds its path, sends the request and, where the answer matters, decodes it into a
 * record. Requests that name an environment go through doScoped, whose environmentErr turns API
 * errors into ones about that environment; listing and creating use doOrUnsupported instead.
 * EnvironmentOverrides has hand-written JSON because it takes two forms, a general one and one for
 * requests, and EnvironmentInput uses the latter.
 */
#include "api/environments/environments.hpp"

#include "api/client.hpp"
#include "api/decode.hpp"
#include "api/errors.hpp"
#include "util/json_text.hpp"
#include "util/numtext.hpp"
#include "util/json.hpp"

namespace zelk::api {

// EnvironmentList and EnvironmentSecretList have keys of their own, "environments" and "secrets",
// while the server sends both lists under "data"; the answer records further down bridge the two.
ZELK_RECORD_DEFINE(EnvironmentVersion, F("id", &EnvironmentVersion::ID),
                   F("number", &EnvironmentVersion::Number), F("label", &EnvironmentVersion::Label))
ZELK_RECORD_DEFINE(EnvironmentDeployment, F("id", &EnvironmentDeployment::ID),
                   F("status", &EnvironmentDeployment::Status),
                   F("config_source", &EnvironmentDeployment::ConfigSource, OmitEmpty),
                   F("ready_at", &EnvironmentDeployment::ReadyAt, OmitEmpty),
                   F("created_at", &EnvironmentDeployment::CreatedAt, OmitEmpty),
                   F("version", &EnvironmentDeployment::Version, OmitEmpty))
ZELK_RECORD_DEFINE(EnvironmentSecret, F("name", &EnvironmentSecret::Name),
                   F("scope", &EnvironmentSecret::Scope, OmitEmpty),
                   F("updated_at", &EnvironmentSecret::UpdatedAt, OmitEmpty),
                   F("version", &EnvironmentSecret::Version, OmitEmpty))
ZELK_RECORD_DEFINE(EnvironmentSecretList, F("secrets", &EnvironmentSecretList::Secrets),
                   F("inherit_secrets", &EnvironmentSecretList::InheritSecrets))
ZELK_RECORD_DEFINE(Environment, F("id", &Environment::ID), F("name", &Environment::Name),
                   F("is_primary", &Environment::IsPrimary),
                   F("workload_name", &Environment::WorkloadName, OmitEmpty),
                   F("knative_region_id", &Environment::RegionID, OmitEmpty),
                   F("own_region", &Environment::OwnRegion, OmitEmpty),
                   F("region", &Environment::Region, OmitEmpty),
                   F("position", &Environment::Position),
                   F("requires_approval", &Environment::RequiresApproval),
                   F("git_branch", &Environment::GitBranch, OmitEmpty),
                   F("auto_deploy", &Environment::AutoDeploy),
                   F("inherit_secrets", &Environment::InheritSecrets),
                   F("overrides", &Environment::Overrides), F("url", &Environment::URL, OmitEmpty),
                   F("default_url", &Environment::DefaultURL, OmitEmpty),
                   F("deploy_strategy", &Environment::DeployStrategy, OmitEmpty),
                   F("scale_schedule", &Environment::ScaleSchedule),
                   F("scale_schedule_inherited", &Environment::ScaleScheduleInherited),
                   F("warm_scale", &Environment::WarmScale, OmitEmpty),
                   F("deployment", &Environment::Deployment, OmitEmpty),
                   F("secrets", &Environment::Secrets, OmitEmpty),
                   F("created_at", &Environment::CreatedAt, OmitEmpty),
                   F("updated_at", &Environment::UpdatedAt, OmitEmpty))
ZELK_RECORD_DEFINE(EnvironmentAbilities, F("manage", &EnvironmentAbilities::Manage),
                   F("promote", &EnvironmentAbilities::Promote),
                   F("approve", &EnvironmentAbilities::Approve))
ZELK_RECORD_DEFINE(EnvironmentList, F("environments", &EnvironmentList::Environments),
                   F("abilities", &EnvironmentList::Abilities))

namespace {

// Leaves the field as it was when the key is absent or null, so the caller must start from a fresh
// object.
template <class T>
void readMember(const Json& j, const char* key, T& field) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) return;
    rec::as_member(key, [&] { rec::read_value(*it, field); });
}

// Writes the members of o that are set; `request` selects the request form.
void writeOverrides(Json& j, const EnvironmentOverrides& o, bool request) {
    j = Json::object();
    // A request keeps a map that is set but empty, sent as "env_vars": {}, while the other form
    // leaves the key out. A map that is not set is left out of both.
    if (o.EnvVars && (request || !o.EnvVars->empty())) {
        Json vars = Json::object();
        // A variable without a value is written as null, not dropped: A with "1" and B without a
        // value give {"A":"1","B":null}.
        for (const auto& [k, v] : *o.EnvVars) vars[k] = v ? Json(*v) : Json(nullptr);
        j["env_vars"] = std::move(vars);
    }
    // Being set decides, not the value: a MinScale of 0 or a ScaleToZero of false is written.
    if (o.CPU) j["cpu"] = *o.CPU;
    if (o.MemoryMB) j["memory_mb"] = *o.MemoryMB;
    if (o.TimeoutSeconds) j["timeout_seconds"] = *o.TimeoutSeconds;
    if (o.MinScale) j["min_scale"] = *o.MinScale;
    if (o.MaxScale) j["max_scale"] = *o.MaxScale;
    if (o.ScaleToZero) j["scale_to_zero"] = *o.ScaleToZero;
    if (o.Schedule) j["schedule"] = *o.Schedule;
    if (o.QueueStream) j["queue_stream"] = *o.QueueStream;
    if (o.ScaleSchedule) j["scale_schedule"] = *o.ScaleSchedule;
    if (!request && o.EnvVarsHidden) j["env_vars_hidden"] = true;
}

// The list answer as it is sent, with the abilities beside "data" and not inside it, hence read
// with decodeObject.
struct EnvironmentListAnswer {
    std::vector<Environment> Data;
    EnvironmentAbilities Abilities;
};
ZELK_RECORD_DEFINE(EnvironmentListAnswer, F("data", &EnvironmentListAnswer::Data),
                   F("abilities", &EnvironmentListAnswer::Abilities))

struct SecretListAnswer {
    std::vector<EnvironmentSecret> Data;
    bool InheritSecrets = false;
};
ZELK_RECORD_DEFINE(SecretListAnswer, F("data", &SecretListAnswer::Data),
                   F("inherit_secrets", &SecretListAnswer::InheritSecrets))

struct DeleteAnswer {
    bool Incomplete = false;
};
ZELK_RECORD_DEFINE(DeleteAnswer, F("incomplete", &DeleteAnswer::Incomplete))


std::string environmentsPath(const std::string& projectID) {
    return projectPath(projectID, "/environments");
}

std::string environmentPath(const std::string& projectID, const std::string& name) {
    return environmentsPath(projectID) + "/" + segment(name);
}



}  // namespace

bool EnvironmentOverrides::Empty() const {
    // A set but empty variable map counts as no override, whereas the numbers and flags tested
    // here count as soon as they are set, even to 0 or false.
    return (!EnvVars || EnvVars->empty()) && !CPU && !MemoryMB && !TimeoutSeconds && !MinScale &&
           !MaxScale && !ScaleToZero && !Schedule && !QueueStream;
}

void from_json(const Json& j, EnvironmentOverrides& o) {
    // Clears what the target held, since readMember skips absent keys and a reused object would
    // keep its old values.
    o = EnvironmentOverrides{};
    // Null and an array, whatever it holds, count as no overrides; a string, number or boolean is
    // a type error.
    if (j.is_null() || j.is_array()) return;
    if (!j.is_object())
        throw rec::typeError("object", j);
    readMember(j, "cpu", o.CPU);
    readMember(j, "memory_mb", o.MemoryMB);
    readMember(j, "timeout_seconds", o.TimeoutSeconds);
    readMember(j, "min_scale", o.MinScale);
    readMember(j, "max_scale", o.MaxScale);
    readMember(j, "scale_to_zero", o.ScaleToZero);
    readMember(j, "schedule", o.Schedule);
    readMember(j, "queue_stream", o.QueueStream);
    readMember(j, "scale_schedule", o.ScaleSchedule);
    readMember(j, "env_vars_hidden", o.EnvVarsHidden);
    // Only an object makes a variable map; null, [] and anything else mean no map.
    if (auto it = j.find("env_vars"); it != j.end() && it->is_object()) {
        try {
            std::map<std::string, std::optional<std::string>> vars;
            for (const auto& [k, v] : it->items()) vars[k] = util::valueText(v);
            o.EnvVars = std::move(vars);
        } catch (const std::exception&) {
            rethrow_wrapped("overrides.env_vars");
        }
    }
}

// Reading and writing again is not exact in this form: "env_vars": {} is read as an empty map and
// then left out.
void to_json(Json& j, const EnvironmentOverrides& o) { writeOverrides(j, o, false); }

Json overridesInput(const EnvironmentOverrides& o) {
    Json j;
    writeOverrides(j, o, true);
    return j;
}

void to_json(Json& j, const EnvironmentInput& in) {
    j = Json::object();
    // An empty name is not sent, and UpdateEnvironment relies on this. The other members go by
    // being set, so a Position of 0 gives "position": 0.
    if (!in.Name.empty()) j["name"] = in.Name;
    if (in.RegionID) j["knative_region_id"] = *in.RegionID;
    if (in.Position) j["position"] = *in.Position;
    if (in.RequiresApproval) j["requires_approval"] = *in.RequiresApproval;
    if (in.GitBranch) j["git_branch"] = *in.GitBranch;
    if (in.AutoDeploy) j["auto_deploy"] = *in.AutoDeploy;
    if (in.InheritSecrets) j["inherit_secrets"] = *in.InheritSecrets;
    // Goes through overridesInput, because the plain conversion would drop an empty variable map
    // and could add env_vars_hidden.
    if (in.Overrides) j["overrides"] = overridesInput(*in.Overrides);
}

void doScoped(const Client& c, std::stop_token ctx, const Request& r, std::string* body,
              const std::string& name) {
    try {
        c.do_(ctx, r, body);
    } catch (...) {
        // No environment was asked for, so there is no name to report and the error goes on
        // unchanged.
        if (name.empty()) throw;
        std::rethrow_exception(environmentErr(std::current_exception(), name));
    }
}

// Rethrows err to look inside it and returns the exception to throw in its place. For the name
// "staging", an API error with code environment_not_found becomes a NotFoundError for "staging",
// another 404 becomes ErrNotSupported, and a 500 comes back as it was. Null is returned as null.
std::exception_ptr environmentErr(std::exception_ptr err, const std::string& name) {
    if (!err) return err;
    try {
        std::rethrow_exception(err);
    } catch (const std::exception& e) {
        if (const APIError* a = firstAPIError(e)) {
            // Comes before the status test, since a missing environment answered with 404 would
            // otherwise be reported as not supported.
            if (a->Code == "environment_not_found")
                return std::make_exception_ptr(NotFoundError("environment", name));
            if (a->StatusCode == 404) return std::make_exception_ptr(SentinelError(ErrNotSupported));
        }
    } catch (...) {
    }
    // Reached by other API errors, by exceptions without an APIError and by those not derived from
    // std::exception, which the empty catch lets fall through.
    return err;
}

EnvironmentList ListEnvironments(const Client& c, std::stop_token ctx, const std::string& projectID) {
    std::string body;
    doOrUnsupported(c, ctx, {.Method = "GET", .Path = environmentsPath(projectID)}, &body);
    auto a = decodeObject<EnvironmentListAnswer>(body, "environments");
    return EnvironmentList{std::move(a.Data), a.Abilities};
}

Environment GetEnvironment(const Client& c, std::stop_token ctx, const std::string& projectID,
                           const std::string& name) {
    std::string body;
    doScoped(c, ctx, {.Method = "GET", .Path = environmentPath(projectID, name)}, &body, name);
    return decodeData<Environment>(body, "environment");
}

Environment CreateEnvironment(const Client& c, std::stop_token ctx, const std::string& projectID,
                              const EnvironmentInput& in) {
    std::string body;
    doOrUnsupported(c, ctx, {.Method = "POST", .Path = environmentsPath(projectID), .Body = Json(in)},
                    &body);
    return decodeData<Environment>(body, "environment");
}

Environment UpdateEnvironment(const Client& c, std::stop_token ctx, const std::string& projectID,
                              const std::string& name, EnvironmentInput in) {
    // The input is a copy, so the caller's keeps its name. With the name cleared the body has no
    // "name" key and the path alone says which environment to change; this call cannot rename.
    in.Name.clear();
    std::string body;
    doScoped(c, ctx,
             {.Method = "PATCH", .Path = environmentPath(projectID, name), .Body = Json(in)}, &body,
             name);
    return decodeData<Environment>(body, "environment");
}

bool DeleteEnvironment(const Client& c, std::stop_token ctx, const std::string& projectID,
                       const std::string& name) {
    std::string body;
    doScoped(c, ctx, {.Method = "DELETE", .Path = environmentPath(projectID, name)}, &body, name);
    // A request that did not fail can still answer incomplete, so the caller must look at the
    // result as well as for exceptions.
    return decodeObject<DeleteAnswer>(body, "environment").Incomplete;
}

EnvironmentSecretList ListEnvironmentSecrets(const Client& c, std::stop_token ctx,
                                             const std::string& projectID, const std::string& env) {
    std::string body;
    doScoped(c, ctx, {.Method = "GET", .Path = environmentPath(projectID, env) + "/secrets"}, &body,
             env);
    auto a = decodeObject<SecretListAnswer>(body, "environment secrets");
    return EnvironmentSecretList{std::move(a.Data), a.InheritSecrets};
}

EnvironmentSecret SetEnvironmentSecret(const Client& c, std::stop_token ctx,
                                       const std::string& projectID, const std::string& env,
                                       const std::string& name, const std::string& value) {
    Json payload = Json::object();
    payload["value"] = value;
    std::string body;
    // Errors are mapped with the environment's name, not the secret's: a NotFoundError made by the
    // mapping is about env.
    doScoped(c, ctx,
             {.Method = "PUT",
              .Path = environmentPath(projectID, env) + "/secrets/" + segment(name),
              .Body = payload},
             &body, env);
    return decodeData<EnvironmentSecret>(body, "environment secret");
}

void DeleteEnvironmentSecret(const Client& c, std::stop_token ctx, const std::string& projectID,
                             const std::string& env, const std::string& name) {
    // The answer is taken but not read; returning without an exception is the sign of success. A
    // 404 throws here, unlike in ApplyEnv, which takes a 404 on removing a project secret as
    // already done.
    std::string body;
    doScoped(c, ctx,
             {.Method = "DELETE",
              .Path = environmentPath(projectID, env) + "/secrets/" + segment(name)},
             &body, env);
}

}  // namespace zelk::api
