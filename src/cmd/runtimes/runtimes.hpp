// The `zelk runtimes` group: the constructors of its subcommands and what several of them
// share (region references, the detail and build views, the manifest and files they send).
#pragma once

#include <chrono>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "util/gotext.hpp"

namespace zelk::api {
class Client;
struct RuntimeDetail;
struct RuntimeBuild;
}  // namespace zelk::api
namespace zelk::output {
class TableWriter;
}
namespace zelk::cli {
class Command;
}

namespace zelk::cmd {

struct App;

// The flags of `zelk runtimes ls`, which the group carries too.
struct RuntimesListOptions {
    bool All = false;
    std::string Region;
};
// Lists the runtimes: the resolver's list, or the platform's catalog with --all or --region.
void runRuntimesList(std::stop_token ctx, App& app, const RuntimesListOptions& o);
std::unique_ptr<cli::Command> runtimesListCmd(App& app, std::shared_ptr<RuntimesListOptions> opts);
std::unique_ptr<cli::Command> runtimesGetCmd(App& app);
std::unique_ptr<cli::Command> runtimesBuildsCmd(App& app);

// Region references (each may hold several separated by ",") to region ids, in the order
// given, repeats kept; an empty list when none names a region.
std::vector<std::string> regionIDs(std::stop_token ctx, const api::Client& c,
                                   const std::vector<std::string>& refs);

// The table view of one runtime: its facts, then one row per version.
void runtimeDetail(output::TableWriter& t, const api::RuntimeDetail& d);

// The table view of region image builds.
void runtimeBuildsTable(output::TableWriter& t, const std::vector<api::RuntimeBuild>& builds);

// How long the waits for region image builds last by default.
constexpr Duration kRuntimeBuildTimeout = std::chrono::minutes(15);

// A manifest and, with --files, the regular files at the top level of that directory.
struct RuntimeSourceFiles {
    std::string Manifest;
    std::optional<std::map<std::string, std::string>> Files;
};
// The manifest of -f (a usage error when not given or empty) and the files of --files, which
// go out as JSON text: a name or content that is not UTF-8 fails naming the file, the command
// (`command`, "runtimes register") first.
RuntimeSourceFiles runtimeSource(App& app, const std::string& command, const std::string& file,
                                 const std::string& filesDir);
// After a change of dockerfile or git versions: waits for their region builds, or says how to
// follow them.
void runtimeBuildWait(std::stop_token ctx, App& app, const api::Client& c, const api::RuntimeDetail& d,
                      bool wait, Duration timeout);
// Prints a runtime's detail view (or its machine form).
void printRuntimeDetail(App& app, const api::RuntimeDetail& d);

std::unique_ptr<cli::Command> runtimesRegisterCmd(App& app);
std::unique_ptr<cli::Command> runtimesUpdateCmd(App& app);
std::unique_ptr<cli::Command> runtimesRmCmd(App& app);
std::unique_ptr<cli::Command> runtimesValidateCmd(App& app);
std::unique_ptr<cli::Command> runtimesTemplateCmd(App& app);
std::unique_ptr<cli::Command> runtimesBuildCmd(App& app);
std::unique_ptr<cli::Command> runtimesTestDeployCmd(App& app);

// `zelk runtimes patches`: the platform's runtime patch feed.
std::unique_ptr<cli::Command> runtimesPatchesCmd(App& app);

// `zelk runtimes sources` and its subcommands.
std::unique_ptr<cli::Command> runtimeSourcesCmd(App& app);
std::unique_ptr<cli::Command> runtimeSourcesLsCmd(App& app);
std::unique_ptr<cli::Command> runtimeSourcesGetCmd(App& app);
std::unique_ptr<cli::Command> runtimeSourcesSyncCmd(App& app);
std::unique_ptr<cli::Command> runtimeSourcesAddCmd(App& app);
std::unique_ptr<cli::Command> runtimeSourcesUpdateCmd(App& app);
std::unique_ptr<cli::Command> runtimeSourcesTestCmd(App& app);
std::unique_ptr<cli::Command> runtimeSourcesRmCmd(App& app);
// `zelk runtimes catalog`: the built-in runtimes the platform offers.
std::unique_ptr<cli::Command> runtimeCatalogCmd(App& app);

// The not-supported error of an older server as "this Zelk API has no runtime sources (an
// older release)", without the cause; any other error unchanged.
std::exception_ptr runtimeSourcesUnsupported(std::exception_ptr err);

// Runs f, rewording its error by runtimeSourcesUnsupported.
template <class F>
auto runtimeSourcesReworded(F&& f) -> decltype(f()) {
    try {
        return f();
    } catch (...) {
        std::rethrow_exception(runtimeSourcesUnsupported(std::current_exception()));
    }
}

// A secret of the flags NAME-env (an environment variable's name) and NAME-stdin (the first line
// of standard input), trimmed; none when neither is given. Empty values are usage errors.
std::optional<std::string> secretFrom(App& app, const std::string& name, const std::string& env, bool fromStdin);

// The text of a file named by a flag: empty for a blank path; CR LF read as LF and white space
// around it removed. A key text (a deploy key, known hosts) that is not empty ends in one line
// end. An unreadable file is a usage error naming the flag.
std::string readOptionalFile(App& app, const std::string& flag, const std::string& path, bool keyText);

}  // namespace zelk::cmd
