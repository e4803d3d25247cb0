// zelk git remote: the project's own git remote on the console host, printed with short
// instructions, or added to the local repository by running git.
#include <algorithm>
#include <string_view>

#include <fmt/format.h>

#include "api/client.hpp"
#include "api/git/git.hpp"
#include "api/projects/projects_types.hpp"
#include "api/url.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/git/git.hpp"
#include "cmd/helpers/helpers.hpp"
#include "output/printer.hpp"
#include "platform/platform.hpp"
#include "platform/process.hpp"
#include "projectfile/file.hpp"
#include "util/json.hpp"
#include "util/text.hpp"
#include "util/words.hpp"

namespace zelk::cmd {

namespace {

// The local git program: $ZELK_GIT, else git from the search path; no shell, nothing on its
// standard input, both outputs captured.
// The git command a message names: the words zelk runs, checked for their places before.
PastedCommand gitCommand(const std::vector<std::string>& args) {
    PastedCommand command{"git"};
    for (const auto& a : args) command += outsideValue(a);
    return command;
}

std::string defaultRunGit(std::stop_token ctx, const std::string& dir, const std::vector<std::string>& args) {
    std::string program = "git";
    if (std::string env = platform::getEnv("ZELK_GIT"); !env.empty()) program = env;
    platform::ProcessSpec spec;
    spec.Args = {program};
    spec.Args.insert(spec.Args.end(), args.begin(), args.end());
    spec.Dir = dir;
    platform::ProcessResult r;
    try {
        r = platform::RunProcess(std::move(spec), ctx);
    } catch (const std::exception& e) {
        throw Error(fmt::format("{}: {}", shellJoin(gitCommand(args)), e.what()));
    }
    if (r.ExitCode != 0 || r.Killed) {
        std::string why = util::trimmed(r.Err);
        if (why.empty()) why = r.Killed ? "killed" : fmt::format("exit status {}", r.ExitCode);
        throw Error(fmt::format("{}: {}", shellJoin(gitCommand(args)), why));
    }
    return r.Out;
}

struct GitRemoteOptions {
    bool add = false;
    bool force = false;
    bool print = false;
};

bool httpURL(const std::string& url) {
    std::string lower = util::asciiLower(url.substr(0, 8));
    return lower.starts_with("http://") || lower.starts_with("https://");
}

// The remote's address from the server, for a command that adds it: git would run the command
// of an ext:: address.
void checkRemoteURL(const std::string& url) {
    if (!httpURL(url))
        throw Error(fmt::format("the project's git remote {} is not an http or https address; git was not run",
                                util::quote(url)));
}

void runGitRemote(std::stop_token ctx, App& app, const GitRemoteOptions& o, const std::vector<std::string>& args) {
    if ((o.force || o.print) && !o.add) throw usageError("--force and --print go with --add");
    const std::string name = args.empty() ? "zelk" : args[0];
    // git would read such a name as one of its own options.
    if (name.starts_with("-")) throw usageErrorf("the remote name {} must not begin with \"-\"", util::quote(name));
    auto [c, p] = app.Project(ctx);
    api::GitInfo info = api::GetGit(*c, ctx, p.ID);
    const std::string& url = info.RemoteURL;
    const std::string& branch = info.Settings.DeployBranch;
    const bool instructions = !app.Printer().Machine() && !(o.add && o.print) && !(info.ReadOnly && info.Connection);
    // The commands printed for pasting hold the checks of the ones run.
    if (o.add) checkRemoteURL(url);
    // The plain instructions hold the same check: an address that adding would refuse gets no
    // "git remote add" line to paste (the rest of the instructions run no remote's command).
    const bool addLine = !o.add && instructions && httpURL(url);
    if (!o.add && instructions && !addLine)
        app.Warn("the project's git remote {} is not an http or https address; no command to add it is printed",
                 util::quote(url));
    if (instructions && !branch.empty() && !gitBranchName(branch))
        throw Error(fmt::format("the project's deploy branch {} is not a name git takes for a branch",
                                util::quote(branch)));
    bool added = false;
    std::optional<std::vector<std::string>> command;
    std::string dir;
    if (o.add) {
        std::shared_ptr<projectfile::File> file;
        try {
            file = app.ProjectFile();
        } catch (const std::exception&) {
            // No project file: the directory comes from --dir or the working directory.
        }
        dir = app.projectDir(file.get());
        std::vector<std::string> add = {"remote", "add", name, url};
        if (o.print) {
            command = std::vector<std::string>{"git", "-C", dir, "remote", "add", name, url};
        } else {
            std::vector<std::string> run;
            try {
                std::string current = util::trimmed(runGit(ctx, dir, {"remote", "get-url", name}));
                if (current != url) {
                    if (!o.force)
                        throw usageErrorf("the git remote {} already points to {}; --force points it to {}", name,
                                          current, url);
                    run = {"remote", "set-url", name, url};
                }
            } catch (const usageError&) {
                throw;
            } catch (const std::exception&) {
                run = add;  // no such remote, no repository or no git: adding says which
            }
            if (!run.empty()) {
                runGit(ctx, dir, run);
                added = true;
                app.Progress("{}", shellJoin(gitCommand(run)));
            } else {
                app.Progress("The git remote {} already points to {}.", name, url);
            }
        }
    }
    // The result's keys in byte order, as a map prints them.
    Json result = Json::object();
    result["added"] = added;
    if (command) result["command"] = *command;
    result["deploy_branch"] = info.Settings.DeployBranch;
    result["project"] = p.Name;
    result["read_only"] = info.ReadOnly;
    result["remote"] = name;
    result["remote_url"] = url;
    result["username_hint"] = info.UsernameHint;
    app.Printer().Print(result, [&](output::TableWriter& t) {
        if (o.add && o.print) {
            t.Note("{}", shellJoin({"git", "-C", outside(dir), "remote", "add", outside(name), outside(url)}));
            return;
        }
        t.KV("Remote", url);
        t.KV("Deploy branch", info.Settings.DeployBranch);
        t.Note("");
        if (info.ReadOnly && info.Connection) {
            t.Note("Read-only: {} deploys from {}; push there (clone and fetch work here).", p.Name,
                   info.Connection->RepoFullName);
            return;
        }
        if (addLine) t.Note("Add it:  {}", shellJoin({"git", "remote", "add", outside(name), outside(url)}));
        PastedCommand push{"git", "push", outside(name)};
        if (!branch.empty()) push += outside(branch);
        t.Note("Deploy:  {}{}", shellJoin(push), branch.empty() ? " " : "");
        t.Note("Sign in: user name {}, password an API token with git.push (zelk tokens create git --ability git.push).",
               info.UsernameHint.empty() ? "any" : info.UsernameHint);
        t.Note("Keep it: {}",
               shellJoin({"git", "config", "--global", outside("credential." + gitHost(url) + ".helper"), "store"}));
    });
}

}  // namespace

bool gitBranchName(const std::string& b) {
    if (b.empty() || b == "@" || b.front() == '-' || b.front() == '/' || b.back() == '/' || b.back() == '.')
        return false;
    for (unsigned char c : b)
        if (c < 0x20 || c == 0x7f || std::string_view(" ~^:?*[\\").find(static_cast<char>(c)) != std::string_view::npos)
            return false;
    if (b.find("..") != std::string::npos || b.find("@{") != std::string::npos || b.find("//") != std::string::npos)
        return false;
    for (size_t start = 0; start <= b.size();) {
        size_t end = std::min(b.find('/', start), b.size());
        std::string_view part(b.data() + start, end - start);
        if (part.starts_with(".") || part.ends_with(".lock")) return false;
        start = end + 1;
    }
    return true;
}

RunGitFunc runGit = defaultRunGit;

std::string gitHost(const std::string& url) {
    try {
        api::URL u = api::parseURL(url);
        if (!u.Host.empty()) return u.Scheme + "://" + u.Host;
    } catch (const std::exception&) {
    }
    return url;
}

std::unique_ptr<cli::Command> newGitRemoteCmd(App& app) {
    auto o = std::make_shared<GitRemoteOptions>();
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = "remote [NAME]";
    cmd->Short = "Print the project's git remote; --add adds it to the local repository";
    cmd->Long =
        "Prints the URL of the project's zelk git remote (https://CONSOLE/git/ORG/PROJECT.git).\n"
        "\n"
        "With --add the remote is added to the git repository of the project directory\n"
        "(git remote add NAME URL, NAME by default zelk); --force points an existing remote of\n"
        "that name to the project. git asks for credentials on the first push: any user name, and\n"
        "an API token with git.push as the password.";
    cmd->Example =
        "  zelk git remote\n"
        "  zelk git remote --add          # git remote add zelk https://console.example.com/git/acme/shop.git\n"
        "  zelk git remote --add deploy --force\n"
        "  git push zelk main";
    cmd->Args = cli::MaximumNArgs(1);
    cmd->Run = [&app, o](cli::Command& c, const std::vector<std::string>& args) {
        runGitRemote(c.Context(), app, *o, args);
    };
    cmd->Flags().BoolVar(&o->add, "add", "", false, "add the remote to the git repository of the project directory");
    cmd->Flags().BoolVar(&o->force, "force", "", false,
                         "with --add: point an existing remote of that name to the project");
    cmd->Flags().BoolVar(&o->print, "print", "", false, "with --add: print the git command instead of running it");
    return cmd;
}

}  // namespace zelk::cmd
