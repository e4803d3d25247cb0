// The endpoint registry: one record per REST operation the client uses (method, path, query
// keys, body and answer fields, success status, permission). Data only: nothing builds a
// request from it or checks an answer against it. Built on first access, never changed after.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zelk::api {

// Field paths of a body or an answer: "token" (top level), "user.email" (into an object),
// "tokens[].id" (each element of an array), "data[].name" (through the list envelope),
// "202:requires_2fa" (a field of the answer with that status instead of the success status).
using Fields = std::vector<std::string>;

struct Endpoint {
    std::string_view Method{};     // GET, POST, PUT, PATCH or DELETE
    std::string_view Path{};       // below the /api base, parameters in braces: /projects/{project}
    Fields Query{};                // query keys the client may send
    Fields Request{};              // JSON body fields the client sends
    Fields Response{};             // answer fields the client reads
    int Status = 200;              // success status: 200, 201, 202 or 204
    Fields Sources{};              // server files that define the operation (may be empty)
    bool NotInSpec = false;        // missing from the server's published API description
    Fields Capabilities{};         // body or answer fields of optional server features
    bool Optional = false;         // older servers lack the whole operation (404)
    std::string_view Permission{}; // "", "a.b", "a|b" (any one), "a+b" (all), "@platform"
    Fields FreeForm{};             // body fields passed through without a fixed shape
    bool RawBody = false;          // the body is raw bytes, not JSON
};

// A new list whose element i is p followed by element i of list.
Fields prefix(std::string_view p, const Fields& list);
// The parts one after another.
Fields cat(std::initializer_list<Fields> parts);

// Shared record shapes, built once on first use. Rows that read the same record use one of these.
const Fields& projectFields();          // 40
const Fields& projectConfigInput();     // 18
const Fields& scaleScheduleInput();     // 4
const Fields& scaleAnswer();            // 5
const Fields& placementInput();         // 3
const Fields& placementAnswer();        // 8
const Fields& patchStateFields();       // 20
const Fields& runtimePatchFields();     // 16
const Fields& patchMigrationFields();   // 10
const Fields& versionFields();          // 12
const Fields& rolloutFields();          // 57
const Fields& deploymentFields();       // 69: deployment names, then "rollout." + rollout fields
const Fields& deploymentEnvironment();  // 3
const Fields& queuedDeployFields();     // 10
const Fields& domainFields();           // 18
const Fields& regionFields();           // 14
// A region add-on's state as the WebAssembly and cert-manager requests answer it.
const Fields& wasmFields();             // 27
const Fields& certManagerFields();      // 37
// A git provider as the provider requests answer it.
const Fields& gitProviderFields();      // 18
// The lifecycle of a catalog runtime and of its versions: also the runtime records of a source.
const Fields& catalogCapabilityFields();  // 14

// A contract file's rows for one resource family, appended in the order they are written.
using AppendRows = void (*)(std::vector<Endpoint>&);
struct ContractFile {
    std::string_view name;         // the file's name, which fixes its place in the registry
    AppendRows append;
};

// Each contract file defines one of these; add a new one to contractFiles() in contract.cpp.
void appendAccessContract(std::vector<Endpoint>& rows);        // contract/access.cpp
void appendAdminContract(std::vector<Endpoint>& rows);         // contract/admin.cpp
void appendAPIProductContract(std::vector<Endpoint>& rows);    // contract/api_product.cpp
void appendAuditContract(std::vector<Endpoint>& rows);         // contract/audit.cpp
void appendBillingContract(std::vector<Endpoint>& rows);      // contract/billing.cpp
void appendBindingsContract(std::vector<Endpoint>& rows);     // contract/bindings.cpp
void appendBrandingContract(std::vector<Endpoint>& rows);     // contract/branding.cpp
void appendEnvironmentsContract(std::vector<Endpoint>& rows);  // contract/environments.cpp
void appendGitContract(std::vector<Endpoint>& rows);        // contract/git.cpp
void appendGlobalContract(std::vector<Endpoint>& rows);    // contract/global.cpp
void appendImagesContract(std::vector<Endpoint>& rows);    // contract/images.cpp
void appendMCPContract(std::vector<Endpoint>& rows);       // contract/mcp.cpp
void appendModelsContract(std::vector<Endpoint>& rows);    // contract/models.cpp
void appendNetworkContract(std::vector<Endpoint>& rows);   // contract/network.cpp
void appendRegionsContract(std::vector<Endpoint>& rows);   // contract/regions.cpp
void appendRightsizingContract(std::vector<Endpoint>& rows);  // contract/rightsizing.cpp
void appendRuntimeSourcesContract(std::vector<Endpoint>& rows);  // contract/runtime_sources.cpp
void appendObservabilityContract(std::vector<Endpoint>& rows);  // contract/observability.cpp
void appendOrgContract(std::vector<Endpoint>& rows);     // contract/org.cpp
void appendPrivateConnectionsContract(std::vector<Endpoint>& rows);  // contract/private_connections.cpp
void appendRolloutsContract(std::vector<Endpoint>& rows);  // contract/rollouts.cpp
void appendRuntimePatchesContract(std::vector<Endpoint>& rows);  // contract/runtime_patches.cpp
void appendRuntimesContract(std::vector<Endpoint>& rows);  // contract/runtimes.cpp
void appendSandboxContract(std::vector<Endpoint>& rows);   // contract/sandbox.cpp
void appendSecretsContract(std::vector<Endpoint>& rows);  // contract/secrets.cpp
void appendSecurityContract(std::vector<Endpoint>& rows);  // contract/security.cpp
void appendTriggersContract(std::vector<Endpoint>& rows);  // contract/triggers.cpp
void appendWorkflowsContract(std::vector<Endpoint>& rows);  // contract/workflows.cpp

// The contract files whose rows follow the literal rows, in file-name order.
std::span<const ContractFile> contractFiles();

// Number of rows the registry starts with, before any contract file's rows.
inline constexpr std::size_t literalEndpointCount = 35;

// The whole registry: the literal rows, then each contract file's rows in file-name order.
const std::vector<Endpoint>& EndpointRegistry();

}  // namespace zelk::api
