// `zelk sandbox files`: listing a directory of a sandbox, making directories and removing paths.
#include "api/client.hpp"
#include "api/errors.hpp"
#include "api/sandbox/sandbox.hpp"
#include "api/sandbox/sandbox_ops.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/sandbox/sandbox.hpp"
#include "output/cells.hpp"
#include "output/printer.hpp"
#include "util/errors.hpp"
#include "util/json.hpp"

namespace zelk::cmd {

namespace {

// Lists, creates and removes paths in a sandbox. newSandboxFilesCmd builds the parent command,
// which does the listing, and hangs mkdir and rm below it; each run function takes the sandbox id
// from args[0] and the paths from index 1 on. mkdir and rm send one request per path, in the order
// given, and collect the answers for a single print at the end. An exception midway skips that
// print and leaves the earlier paths changed.
void runSandboxFiles(std::stop_token ctx, App& app, const std::vector<std::string>& args) {
    std::string path = args.size() > 1 ? sandboxPathAfterColon(args[1]) : "/workspace";
    auto client = app.Client();
    api::SandboxListing l = api::SandboxFiles(*client, ctx, args[0], path);
    app.Printer().Print(l, [&](output::TableWriter& t) {
        t.Header("NAME", "TYPE", "SIZE", "MODE", "MODIFIED");
        // A slash after the name marks a directory, so an entry data of type dir is listed as
        // data/. This is done for the table alone; the entry itself is not changed.
        for (const auto& e : l.Entries)
            t.Row(e.Type == "dir" ? e.Name + "/" : e.Name, e.Type, std::to_string(e.Size), output::Dash(e.Mode),
                  output::Dash(e.ModifiedAt));
        // Without this note a name missing from a cut listing would look like a file that does not
        // exist.
        if (l.Truncated) t.Note("The listing was cut at the API's entry limit.");
    });
}

void runSandboxMkdir(std::stop_token ctx, App& app, const std::vector<std::string>& args) {
    auto client = app.Client();
    std::vector<api::SandboxPathResult> made;
    for (size_t i = 1; i < args.size(); i++) {
        made.push_back(api::MakeSandboxDir(*client, ctx, args[0], sandboxAbs(args[i])));
        // Progress is reported per path, so the directories already made are known even when a
        // later one throws. The path shown is the one in the API's answer, not the argument as
        // typed.
        app.Progress("Created {}:{}.", args[0], made.back().Path);
    }
    // The empty callback adds no table rows: the progress lines have already told a person
    // everything, and the collected results serve the machine formats.
    app.Printer().Print(made, [](output::TableWriter&) {});
}

struct SandboxFilesRmOptions {
    bool recursive = false;
    bool force = false;
};

// Removes the paths one by one and stops at the first error, except that under -f a path that is
// missing from an existing sandbox is reported and skipped.
void runSandboxFilesRm(std::stop_token ctx, App& app, const SandboxFilesRmOptions& o,
                       const std::vector<std::string>& args) {
    auto client = app.Client();
    const std::string& id = args[0];
    std::vector<api::SandboxPathResult> removed;
    for (size_t i = 1; i < args.size(); i++) {
        std::string path = sandboxAbs(args[i]);
        try {
            removed.push_back(api::RemoveSandboxPath(*client, ctx, id, path, o.recursive));
        } catch (const api::APIError& e) {
            // -f forgives a 404 and nothing else: a 403 or a 500 still ends the command, and the
            // paths after it are not tried.
            if (!o.force || e.StatusCode != 404) throw;
            // The 404 may be the sandbox's own: only a sandbox that exists makes it a missing path.
            auto notFound = std::current_exception();
            try {
                // Only whether this call throws matters, so the sandbox it returns is dropped. It
                // costs one more request for each missing path, and none when the removal works.
                api::GetSandbox(*client, ctx, id);
            } catch (const std::exception&) {
                // A bare throw here would pass on the lookup's exception. The saved pointer brings
                // back the 404 of the removal, which is the error the user's request ran into.
                std::rethrow_exception(notFound);
            }
            app.Progress("{}:{} does not exist.", id, path);
            // A skipped path is not added to removed, so the final result holds just the paths
            // whose removal call returned.
            continue;
        }
        app.Progress("Removed {}:{}.", id, removed.back().Path);
    }
    app.Printer().Print(removed, [](output::TableWriter&) {});
}

}  // namespace

std::unique_ptr<cli::Command> newSandboxFilesCmd(App& app) {
    auto c = std::make_unique<cli::Command>();
    c->Use = "files ID [PATH]";
    c->ArgForm = cli::BytesArgs(1);  // file names, as given
    c->Aliases = {"ls-files"};
    c->Short = "List a directory of a sandbox (default /workspace); mkdir and rm change files";
    c->Long =
        "List a directory of a sandbox (default /workspace; a relative PATH is relative to it).\n"
        "`files mkdir` creates directories and `files rm` removes files and directories.";
    c->Example =
        "  zelk sandbox files $SBX\n"
        "  zelk sandbox files $SBX /output\n"
        "  zelk sandbox files mkdir $SBX data/raw data/clean\n"
        "  zelk sandbox files rm -r $SBX data/raw";
    c->Args = cli::RangeArgs(1, 2);
    c->Run = [&app](cli::Command& cmd, const std::vector<std::string>& args) {
        runSandboxFiles(cmd.Context(), app, args);
    };

    auto mk = std::make_unique<cli::Command>();
    mk->Use = "mkdir ID PATH...";
    mk->Short = "Create directories in a sandbox, with their parents";
    mk->Long =
        "Create directories in a running sandbox, with their parents (like mkdir -p); a relative\n"
        "PATH is relative to /workspace. Writable places are /workspace, /output, /tmp and\n"
        "/home/sandbox.";
    mk->Example = "  zelk sandbox files mkdir $SBX data/raw /output/charts";
    mk->Args = cli::MinimumNArgs(2);
    mk->Run = [&app](cli::Command& cmd, const std::vector<std::string>& args) {
        runSandboxMkdir(cmd.Context(), app, args);
    };
    // The parent takes ownership and mk is null afterwards, so everything on the subcommand has to
    // be set before this line.
    c->AddCommand(std::move(mk));

    auto rm = std::make_unique<cli::Command>();
    auto o = std::make_shared<SandboxFilesRmOptions>();
    rm->Use = "rm [-r] ID PATH...";
    rm->ArgForm = cli::BytesArgs(1);  // file names, as given
    rm->Aliases = {"remove", "delete"};
    rm->Short = "Remove files and directories of a sandbox";
    rm->Long =
        "Remove files, links and empty directories of a running sandbox; -r removes directories\n"
        "with their contents. A relative PATH is relative to /workspace; / cannot be removed. A path\n"
        "that does not exist ends with exit code 4, unless -f is given.";
    rm->Example =
        "  zelk sandbox files rm $SBX notes.txt\n"
        "  zelk sandbox files rm -r $SBX /output/old /tmp/cache";
    // Two arguments mean the id and at least one path, so the removal loop runs at least once and
    // args[0] exists.
    rm->Args = cli::MinimumNArgs(2);
    rm->Flags().BoolVar(&o->recursive, "recursive", "r", false, "remove directories with their contents");
    rm->Flags().BoolVar(&o->force, "force", "f", false, "a path that does not exist is not an error");
    rm->Run = [&app, o](cli::Command& cmd, const std::vector<std::string>& args) {
        runSandboxFilesRm(cmd.Context(), app, *o, args);
    };
    c->AddCommand(std::move(rm));
    return c;
}

}  // namespace zelk::cmd
