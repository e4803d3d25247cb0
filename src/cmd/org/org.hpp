// The `zelk org` commands: export, import and the transfers between them, and the pieces they
// share (passphrase, destination and source flags, import choices, progress lines and views).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "api/org/org_types.hpp"

namespace zelk::api {
class Client;
}
namespace zelk::cli {
class Command;
}
namespace zelk::output {
class TableWriter;
}

namespace zelk::cmd {

struct App;

std::unique_ptr<cli::Command> newOrgExportCmd(App& app);
std::unique_ptr<cli::Command> newOrgImportCmd(App& app);
std::unique_ptr<cli::Command> newOrgTransfersCmd(App& app);
std::unique_ptr<cli::Command> newOrgTransferCmd(App& app);

// The value of an environment variable, empty when it is not set.
std::string envValue(const char* name);

// Views of one transfer.
std::string statusText(const api::OrgTransfer& t);
void transferTable(output::TableWriter& t, const api::OrgTransfer& tr);
std::vector<std::string> reportLines(const api::OrgTransferReport& r);
std::vector<std::string> reportWarnings(const api::OrgTransfer& t);
void estimateTable(output::TableWriter& t, const api::OrgExportEstimate& e);
void planTable(output::TableWriter& t, const api::OrgTransfer& tr);
void planNotes(output::TableWriter& t, const api::OrgImportPlan& p);
std::string issueSummary(const std::vector<api::OrgPlanIssue>& issues);
void reportTable(output::TableWriter& t, const api::OrgTransfer& tr);

// The file's content less trailing line ends, or, without a file, the variable's value as set.
// A file that is a pipe is waited for until the command is stopped.
std::string readPassphrase(std::stop_token ctx, const std::string& file, const std::string& variable);

// Binding references of --binding-data: their ids, or All once one of them says "all".
struct OrgBindingRefs {
    std::vector<std::string> IDs;
    bool All = false;
};
OrgBindingRefs orgBindingRefs(std::stop_token ctx, const api::Client& c, const std::vector<std::string>& refs);

// The export destination of --to and its companions; pathStyle is set when the flag was given.
api::OrgExportDestination orgDestination(std::stop_token ctx, const api::Client& c, const std::string& to,
                                         const std::string& prefix, const std::string& endpoint,
                                         std::optional<bool> pathStyle, const std::string& region);

// The server-side read of --from and its companions; pathStyle is set when the flag was given.
api::OrgImportSource orgImportSource(std::stop_token ctx, const api::Client& c, const std::string& from,
                                     const std::string& key, const std::string& endpoint,
                                     std::optional<bool> pathStyle, const std::string& region);

// The pieces of an S3 place given on the command line (`flag` names it in errors: "--to").
struct S3Place {
    std::string Bucket, Path, Region, AccessKeyID, SecretAccessKey;
};
// Splits "bucket[/path]" (the text after "s3://") and takes the credentials from
// AWS_ACCESS_KEY_ID / AWS_SECRET_ACCESS_KEY and the region from the flag, $AWS_REGION,
// $AWS_DEFAULT_REGION, else us-east-1. `checks` runs between the bucket and the credentials test.
S3Place s3Place(const std::string& flag, const std::string& rest, const std::string& region,
                const std::function<void(S3Place&)>& checks);

// Region map and renames of an import, checked against the package's plan.
api::OrgImportChoices importChoices(std::stop_token ctx, const api::Client& c, const api::OrgImportPlan& plan,
                                    const std::vector<std::string>& regionMap,
                                    const std::vector<std::string>& renames);
// The source ids of the package bindings that --skip-data names.
std::vector<std::string> planBindingRefs(const api::OrgImportPlan& plan, const std::vector<std::string>& refs);

// A progress function for a transfer wait that prints a line when the status, the phase or the
// ten-percent step changes.
std::function<void(const api::OrgTransfer&)> orgProgress(App& app, const std::string& label);
// The progress lines of a package on its way to the server (upload, or the server's read).
std::function<void(const std::string& phase, int64_t done, int64_t total)> uploadProgress(App& app,
                                                                                          const std::string& file);

// Downloads a completed export's package into file ("" for its own name, "-" for standard
// output): skips a complete file, resumes a shorter one, verifies the digest. Returns the path.
std::string downloadOrgPackage(std::stop_token ctx, App& app, const api::Client& c, const api::OrgTransfer& t,
                               const std::string& file);

}  // namespace zelk::cmd
