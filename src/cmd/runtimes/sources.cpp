// zelk runtimes sources: the runtime sources of the platform and of the caller's organization
// listed, shown, connected, changed, test-read, read and removed. Credentials are write-only:
// tokens and passwords come from environment variables or stdin, keys from files.
#include <fmt/format.h>

#include "api/client.hpp"
#include "api/errors.hpp"
#include "api/runtimes/runtime_sources.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/helpers/helpers.hpp"
#include "cmd/runtimes/runtimes_sources_views.hpp"
#include "cmd/runtimes/runtimes.hpp"
#include "output/printer.hpp"
#include "platform/platform.hpp"
#include "util/fileio.hpp"
#include "util/json.hpp"
#include "util/text.hpp"
#include "util/user_text.hpp"

namespace zelk::cmd {

std::optional<std::string> secretFrom(App& app, const std::string& name, const std::string& env, bool fromStdin) {
    if (!env.empty() && fromStdin) throw usageErrorf("{}-env and {}-stdin exclude each other", name, name);
    if (!env.empty()) {
        std::string value = util::trimmed(util::envText(env));
        if (value.empty()) throw usageErrorf("{}-env: the environment variable {} is empty or not set", name, env);
        return value;
    }
    if (!fromStdin) return std::nullopt;
    app.claimStdin(name + "-stdin");
    std::string line;
    try {
        line = app.readLine("");
    } catch (const std::exception&) {
        rethrow_wrapped(fmt::format("read {} from stdin", name.substr(2)));
    }
    std::string value = util::trimmed(line);
    if (value.empty()) throw usageErrorf("{}-stdin: stdin is empty", name);
    return value;
}

std::string readOptionalFile(App& app, const std::string& flag, const std::string& path, bool keyText) {
    if (util::trimSpace(path).empty()) return "";
    std::string text;
    try {
        text = util::readUserTextFile(path, app.commandContext());
    } catch (const CanceledError&) {
        throw;  // not a file that cannot be read: the command was stopped
    } catch (const std::exception& e) {
        throw usageErrorf("{}: {}", flag, e.what());
    }
    std::string lf;
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        lf += text[i];
    }
    lf = util::trimmed(lf);
    // A key or known-hosts text keeps one final line end: an OpenSSH key without it does not load.
    if (keyText && !lf.empty()) lf += "\n";
    return lf;
}

namespace {

// True when the text holds a PEM block of a private key.
bool holdsPrivateKey(const std::string& text) {
    for (size_t at = text.find("-----BEGIN "); at != std::string::npos; at = text.find("-----BEGIN ", at + 1)) {
        size_t end = text.find('\n', at);
        std::string line = util::trimmed(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (line.ends_with("PRIVATE KEY-----")) return true;
    }
    return false;
}

// True when an address carries a password in its user part (https://user:secret@host/...).
bool urlHoldsPassword(const std::string& url) {
    size_t scheme = url.find("://");
    if (scheme == std::string::npos) return false;
    std::string rest = url.substr(scheme + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    size_t at = rest.rfind('@');
    return at != std::string::npos && rest.substr(0, at).find(':') != std::string::npos;
}

struct sourceFlags {
    std::string name, kind, url, ref, path, publicKeyFile, patchFeed, registryHost;
    int interval = 0;
    bool disabled = false, enable = false, disable = false;
    std::string gitTokenEnv, gitUsername, sshKeyFile, knownHostsFile, registryUsername, registryPasswordEnv;
    bool gitTokenStdin = false, registryPasswordStdin = false, clearGit = false, clearRegistry = false;
    cli::GivenFlags given;

    void register_(cli::Command& cmd, const std::string& which) {
        auto& f = cmd.Flags();
        const bool change = which != "add";
        const std::string removes = change ? " (\"\" removes it)" : "";
        f.StringVar(&name, "name", "", "", "name, unique in its scope");
        f.StringVar(&kind, "kind", "", "", "git (a repository of <path>/<id>/runtime.yaml) or oci-catalog (a signed catalog)");
        f.StringVar(&url, "url", "", "",
                    "the repository (https://… or git@…) or the catalog reference (registry/repo:tag)");
        f.StringVar(&ref, "ref", "", "", "git: branch, tag or commit (default the default branch)" + removes);
        f.StringVar(&path, "path", "", "", "git: directory of the runtimes (default runtimes)" + removes);
        f.StringVar(&publicKeyFile, "public-key-file", "", "",
                    "cosign public key (PEM) the catalog and patch feed must verify with" + removes)
            .form = cli::ValueForm::Bytes;
        f.StringVar(&patchFeed, "patch-feed", "", "",
                    "OCI reference of the source's signed runtime patch feed (needs the public key)" + removes);
        f.StringVar(&registryHost, "registry-host", "", "",
                    "registry the registry credentials are for (a git source's runtime images)" + removes);
        f.IntVar(&interval, "interval", "", 0, "minutes between reads (default 60; at least the platform's minimum)");
        if (which == "add") f.BoolVar(&disabled, "disabled", "", false, "connect it without reading it on its interval");
        if (which == "update") {
            f.BoolVar(&enable, "enable", "", false, "read the source on its interval again");
            f.BoolVar(&disable, "disable", "", false, "stop reading the source on its interval (its runtimes stay)");
        }
        f.StringVar(&gitTokenEnv, "git-token-env", "", "",
                    "git over HTTPS: read the access token from this environment variable");
        f.BoolVar(&gitTokenStdin, "git-token-stdin", "", false, "git over HTTPS: read the access token from stdin");
        f.StringVar(&gitUsername, "git-username", "", "",
                    "git over HTTPS: user name of the token (default x-access-token)" + removes);
        f.StringVar(&sshKeyFile, "ssh-key-file", "", "", "git over SSH: the deploy key (private key file)")
            .form = cli::ValueForm::Bytes;
        f.StringVar(&knownHostsFile, "known-hosts-file", "", "",
                    "git over SSH: known_hosts of the host (without it the host key is accepted on first use)")
            .form = cli::ValueForm::Bytes;
        f.StringVar(&registryUsername, "registry-username", "", "",
                    "registry user for a private catalog, patch feed or runtime images" + removes);
        f.StringVar(&registryPasswordEnv, "registry-password-env", "", "",
                    "read the registry password from this environment variable");
        f.BoolVar(&registryPasswordStdin, "registry-password-stdin", "", false, "read the registry password from stdin");
        if (change) {
            f.BoolVar(&clearGit, "clear-git-credentials", "", false,
                      "remove the Git token, user name, deploy key and known_hosts");
            f.BoolVar(&clearRegistry, "clear-registry-credentials", "", false, "remove the registry user name and password");
        }
    }

    api::RuntimeSourceInput input(App& app) const {
        api::RuntimeSourceInput in;
        const auto& g = given;
        for (auto [flag, value, member] :
             {std::tuple{"name", &name, &in.Name}, {"kind", &kind, &in.Kind}, {"url", &url, &in.URL},
              {"ref", &ref, &in.Ref}, {"path", &path, &in.Path}, {"patch-feed", &patchFeed, &in.PatchFeed},
              {"registry-host", &registryHost, &in.RegistryHost}})
            if (g.Has(flag)) *member = util::trimmed(*value);
        // A token in the address would sit in the shell's history and in every view of the source.
        if (in.URL && urlHoldsPassword(*in.URL))
            throw usageError("--url holds a password: give the URL without it and the token with --git-token-env");
        if (in.Kind && *in.Kind != "git" && *in.Kind != "oci-catalog")
            throw usageError("--kind must be git or oci-catalog");
        if (g.Has("public-key-file")) {
            in.PublicKey = readOptionalFile(app, "--public-key-file", publicKeyFile, false);
            if (holdsPrivateKey(*in.PublicKey))
                throw usageErrorf("--public-key-file {} holds a private key: give the public key", publicKeyFile);
        }
        if (g.Has("interval")) {
            if (interval < 1) throw usageError("--interval is in minutes, at least 1");
            in.IntervalMinutes = interval;
        }
        if (enable && disable) throw usageError("--enable and --disable exclude each other");
        if (disabled || disable) in.IsEnabled = false;
        else if (enable) in.IsEnabled = true;
        if (gitTokenStdin && registryPasswordStdin)
            throw usageError("--git-token-stdin and --registry-password-stdin both read stdin: give one of them with -env");
        if ((!gitTokenEnv.empty() || gitTokenStdin) && !sshKeyFile.empty())
            throw usageError("a Git source authenticates with a token or a deploy key, not both");
        if (clearGit) in.ClearGitCredentials();
        if (clearRegistry) in.ClearRegistryCredentials();
        if (auto token = secretFrom(app, "--git-token", gitTokenEnv, gitTokenStdin)) {
            if (clearGit)
                throw usageError("--clear-git-credentials removes the Git credentials: give a new token without it");
            in.GitToken = std::move(token);
        }
        if (g.Has("git-username")) in.GitUsername = util::trimmed(gitUsername);
        if (!sshKeyFile.empty()) {
            if (clearGit)
                throw usageError("--clear-git-credentials removes the Git credentials: give a new deploy key without it");
            std::string key = readOptionalFile(app, "--ssh-key-file", sshKeyFile, true);
            if (key.empty()) throw usageErrorf("--ssh-key-file {} is empty", sshKeyFile);
            in.SSHPrivateKey = std::move(key);
        }
        if (g.Has("known-hosts-file")) in.SSHKnownHosts = readOptionalFile(app, "--known-hosts-file", knownHostsFile, true);
        if (g.Has("registry-username")) in.RegistryUsername = util::trimmed(registryUsername);
        if (auto password = secretFrom(app, "--registry-password", registryPasswordEnv, registryPasswordStdin)) {
            if (clearRegistry)
                throw usageError(
                    "--clear-registry-credentials removes the registry credentials: give a new password without it");
            in.RegistryPassword = std::move(password);
        }
        return in;
    }
};

void printSource(App& app, const api::RuntimeSource& s) {
    app.Printer().Print(s, [&](output::TableWriter& t) { runtimeSourceKV(t, s); });
}

void runRuntimeSourcesList(std::stop_token ctx, App& app) {
    auto c = app.Client();
    auto list = runtimeSourcesReworded([&] { return api::ListRuntimeSources(*c, ctx); });
    app.Printer().Print(list, [&](output::TableWriter& t) {
        t.Header("NAME", "KIND", "SCOPE", "STATUS", "RUNTIMES", "LAST READ", "URL");
        for (const auto& s : list.Sources)
            t.Row(s.Name + (s.IsDefault ? " *" : ""), s.Kind, s.Scope, sourceStatusLabel(s),
                  std::to_string(s.RuntimesCount), gitAge(s.CheckedAt), sourceLocation(s));
        t.Note("* Zelk's catalog: the built-in runtimes.");
        if (list.Catalog.Mode == "bundle")
            t.Note("The built-in runtimes come from the API image's offline catalog ({}): Zelk's catalog has not been "
                   "read.",
                   list.Catalog.Runtimes);
        else if (list.Catalog.Mode == "source")
            t.Note("The built-in runtimes come from Zelk's catalog ({}).", list.Catalog.Runtimes);
    });
}

api::RuntimeSource findSource(std::stop_token ctx, const api::Client& c, const std::string& ref) {
    return runtimeSourcesReworded([&] { return api::FindRuntimeSource(c, ctx, ref); });
}

void runRuntimeSourcesGet(std::stop_token ctx, App& app, const std::string& ref) {
    auto c = app.Client();
    auto s = findSource(ctx, *c, ref);
    auto d = api::GetRuntimeSource(*c, ctx, s.ID);
    app.Printer().Print(d, [&](output::TableWriter& t) { runtimeSourceDetail(t, d); });
}

void runRuntimeSourcesSync(std::stop_token ctx, App& app, const std::string& ref) {
    auto c = app.Client();
    auto s = findSource(ctx, *c, ref);
    auto read = api::SyncRuntimeSource(*c, ctx, s.ID);
    if (!read.Failed) app.Progress("Read runtime source {}: {}.", read.Source.Name, read.Source.Status);
    printSource(app, read.Source);
    if (read.Failed) std::rethrow_exception(read.Failed);
}

void runRuntimeSourcesAdd(std::stop_token ctx, App& app, const sourceFlags& f) {
    if (!f.given.Has("name") || !f.given.Has("kind") || !f.given.Has("url"))
        throw usageError("give --name, --kind and --url");
    auto in = f.input(app);
    auto c = app.Client();
    auto s = runtimeSourcesReworded([&] { return api::CreateRuntimeSource(*c, ctx, in); });
    app.Progress("Connected runtime source {} ({}, {}).", s.Name, s.Kind, s.Scope);
    sourceReadOutcome(app, s);
    printSource(app, s);
}

void runRuntimeSourcesUpdate(std::stop_token ctx, App& app, const sourceFlags& f, const std::string& ref) {
    auto in = f.input(app);
    if (in.Empty()) throw usageError("nothing to change: give the flags to change (zelk runtimes sources update --help)");
    auto c = app.Client();
    auto found = findSource(ctx, *c, ref);
    auto s = api::UpdateRuntimeSource(*c, ctx, found.ID, in);
    app.Progress("Updated runtime source {}.", s.Name);
    sourceReadOutcome(app, s);
    printSource(app, s);
}

void runRuntimeSourcesTest(std::stop_token ctx, App& app, const sourceFlags& f, const std::vector<std::string>& args) {
    auto in = f.input(app);
    if (args.empty() && !(f.given.Has("kind") && f.given.Has("url")))
        throw usageError("give --kind and --url, or the name of a connected source");
    auto c = app.Client();
    std::string id, label = util::trimmed(f.url);
    if (!args.empty()) {
        auto s = findSource(ctx, *c, args[0]);
        id = s.ID;
        label = s.Name;
    }
    auto r = runtimeSourcesReworded([&] { return api::TestRuntimeSource(*c, ctx, id, in); });
    app.Printer().Print(r, [&](output::TableWriter& t) { runtimeSourceTestDetail(t, r); });
    if (!r.OK) throw api::FailedError("the read of", label, r.Status, r.Error);
    if (!r.Problems.empty()) {
        throw api::APIError(422, "POST", "/runtime-sources/test",
                            label + " has " + countLabel(static_cast<int64_t>(r.Problems.size()), "problem"));
    }
}

struct RuntimeSourcesRemoveOptions {
    bool yes = false;
};

struct RuntimeSourceRemoved {
    std::string Deleted, Name;
};
ZELK_RECORD_DEFINE(RuntimeSourceRemoved, F("deleted", &RuntimeSourceRemoved::Deleted),
                   F("name", &RuntimeSourceRemoved::Name))

void runRuntimeSourcesRemove(std::stop_token ctx, App& app, const RuntimeSourcesRemoveOptions& o,
                             const std::string& ref) {
    auto c = app.Client();
    auto s = findSource(ctx, *c, ref);
    app.confirm("Remove the runtime source " + s.Name, o.yes);
    api::DeleteRuntimeSource(*c, ctx, s.ID);
    app.Progress("Removed runtime source {}.", s.Name);
    if (app.Printer().Machine()) app.Printer().Print(RuntimeSourceRemoved{s.ID, s.Name});
}

// A command whose flags are the source flags of `which`.
std::unique_ptr<cli::Command> sourceFlagsCmd(App& app, const std::string& which,
                                            std::function<void(std::stop_token, App&, const sourceFlags&,
                                                               const std::vector<std::string>&)> run) {
    auto f = std::make_shared<sourceFlags>();
    auto cmd = std::make_unique<cli::Command>();
    cmd->Run = [&app, f, run](cli::Command& c, const std::vector<std::string>& args) {
        sourceFlags given = *f;
        given.given = c.Given();
        run(c.Context(), app, given, args);
    };
    f->register_(*cmd, which);
    return cmd;
}

}  // namespace

std::unique_ptr<cli::Command> runtimeSourcesLsCmd(App& app) {
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = "ls";
    cmd->Aliases = {"list"};
    cmd->Short = "List the runtime sources: kind, scope, status, runtimes, last read";
    cmd->Example = "  zelk runtimes sources ls\n  zelk runtimes sources -o json";
    cmd->Args = cli::NoArgs();
    cmd->Run = [&app](cli::Command& c, const std::vector<std::string>&) { runRuntimeSourcesList(c.Context(), app); };
    return cmd;
}

std::unique_ptr<cli::Command> runtimeSourcesGetCmd(App& app) {
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = "get SOURCE";
    cmd->Short = "Show a runtime source: status, credentials set, its runtimes with their lifecycle, problems, patches";
    cmd->Example = "  zelk runtimes sources get acme-runtimes";
    cmd->Args = cli::ExactArgs(1);
    cmd->Run = [&app](cli::Command& c, const std::vector<std::string>& args) {
        runRuntimeSourcesGet(c.Context(), app, args[0]);
    };
    return cmd;
}

std::unique_ptr<cli::Command> runtimeSourcesSyncCmd(App& app) {
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = "sync SOURCE";
    cmd->Aliases = {"read"};
    cmd->Short = "Read a runtime source now, even when its revision did not change";
    cmd->Long =
        "Read a source now. A read that fails or does not verify leaves its runtimes as they were and exits\n"
        "with code 6 (its status and error are printed); a read already running exits with code 5. Problems of\n"
        "single runtimes (status partial) are printed: the other runtimes were read.";
    cmd->Example = "  zelk runtimes sources sync acme-runtimes";
    cmd->Args = cli::ExactArgs(1);
    cmd->Run = [&app](cli::Command& c, const std::vector<std::string>& args) {
        runRuntimeSourcesSync(c.Context(), app, args[0]);
    };
    return cmd;
}

std::unique_ptr<cli::Command> runtimeSourcesAddCmd(App& app) {
    auto cmd = sourceFlagsCmd(app, "add", [](std::stop_token ctx, App& a, const sourceFlags& f,
                                             const std::vector<std::string>&) { runRuntimeSourcesAdd(ctx, a, f); });
    cmd->Use = "add --name NAME --kind git|oci-catalog --url URL";
    cmd->Aliases = {"create", "connect"};
    cmd->Short = "Connect a runtime source; Zelk reads it right away";
    cmd->Long =
        "Connect an OCI catalog or a Git repository: a platform source with runtimes.manage, a source of\n"
        "your organization with runtimes.use_custom. Zelk reads it right away and prints its status and every\n"
        "problem (file, runtime, JSON path). A source that could not be read is connected all the same: fix it\n"
        "with `update` (`test` checks a change first). Credentials come from environment variables, files\n"
        "or stdin, never from a flag value.";
    cmd->Example =
        "  zelk runtimes sources add --name acme --kind git --url https://git.example.com/acme/runtimes.git \\\n"
        "    --git-token-env ACME_TOKEN\n"
        "  zelk runtimes sources add --name acme-ssh --kind git --url git@git.example.com:acme/runtimes.git \\\n"
        "    --ssh-key-file deploy_key --known-hosts-file known_hosts\n"
        "  zelk runtimes sources add --name catalog --kind oci-catalog --url registry.example.com/zelk/catalog:1 \\\n"
        "    --public-key-file cosign.pub";
    cmd->Args = cli::NoArgs();
    return cmd;
}

std::unique_ptr<cli::Command> runtimeSourcesUpdateCmd(App& app) {
    auto cmd = sourceFlagsCmd(app, "update",
                              [](std::stop_token ctx, App& a, const sourceFlags& f, const std::vector<std::string>& args) {
                                  runRuntimeSourcesUpdate(ctx, a, f, args[0]);
                              });
    cmd->Use = "update SOURCE";
    cmd->Short = "Change a runtime source; Zelk reads it right away";
    cmd->Long =
        "Change a source's name, location, key, schedule or credentials; only the flags given change (an\n"
        "empty --ref, --path, --public-key-file, --patch-feed or --registry-host removes the value). A new\n"
        "location, key or credentials make Zelk read the source anew. Zelk's catalog takes --interval,\n"
        "--enable and --disable only.";
    cmd->Example =
        "  zelk runtimes sources update acme --ref v2\n"
        "  zelk runtimes sources update acme --git-token-stdin < token.txt\n"
        "  zelk runtimes sources update zelk --interval 30";
    cmd->Args = cli::ExactArgs(1);
    return cmd;
}

std::unique_ptr<cli::Command> runtimeSourcesTestCmd(App& app) {
    auto cmd = sourceFlagsCmd(app, "test", [](std::stop_token ctx, App& a, const sourceFlags& f,
                                              const std::vector<std::string>& args) { runRuntimeSourcesTest(ctx, a, f, args); });
    cmd->Use = "test [SOURCE]";
    cmd->Short = "Read and validate a source without saving it: every runtime and problem";
    cmd->Long =
        "Read a source as given and validate every runtime.yaml it holds, without saving anything: whether\n"
        "it can be read and verified, its revision, each runtime and every problem with its file and JSON\n"
        "path. Without SOURCE the flags describe a new source (--kind and --url); with SOURCE they change a\n"
        "connected source, whose stored credentials are used. Exit code 6 when the source cannot be read or\n"
        "does not verify, 5 when a runtime has problems.";
    cmd->Example =
        "  zelk runtimes sources test --kind git --url https://git.example.com/acme/runtimes.git\n"
        "  zelk runtimes sources test acme --ref v2";
    cmd->Args = cli::MaximumNArgs(1);
    return cmd;
}

std::unique_ptr<cli::Command> runtimeSourcesRmCmd(App& app) {
    auto o = std::make_shared<RuntimeSourcesRemoveOptions>();
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = "rm SOURCE";
    cmd->Aliases = {"remove", "delete", "disconnect"};
    cmd->Short = "Remove a runtime source: its runtimes no project uses go, the others stay orphaned";
    cmd->Long =
        "Remove a source and the patches it carried. Its runtimes that no project uses are deleted; the\n"
        "others stay, orphaned: hidden from new projects, running and deployable until their sunset at the end\n"
        "of the grace period. Zelk's catalog cannot be removed (turn it off with update --disable).";
    cmd->Args = cli::ExactArgs(1);
    cmd->Run = [&app, o](cli::Command& c, const std::vector<std::string>& args) {
        runRuntimeSourcesRemove(c.Context(), app, *o, args[0]);
    };
    cmd->Flags().BoolVar(&o->yes, "yes", "y", false, "do not ask for confirmation");
    return cmd;
}

std::unique_ptr<cli::Command> runtimeSourcesCmd(App& app) {
    auto group = std::make_unique<cli::Command>();
    group->Use = "sources";
    group->Aliases = {"source"};
    group->Short = "List, connect and read runtime sources (Zelk's catalog, OCI catalogs, Git repositories)";
    group->Long =
        "Runtime sources are where runtimes come from: Zelk's signed catalog (the built-in runtimes) and the\n"
        "OCI catalogs and Git repositories (<path>/<id>/runtime.yaml) connected to the platform. Zelk reads a\n"
        "source when it is connected or changed, on its interval and with `sync`; a runtime that leaves its\n"
        "source stays, orphaned, while projects use it. Platform sources (runtimes.manage) give every\n"
        "organization their runtimes; sources of your organization (runtimes.use_custom, while the platform\n"
        "allows custom runtimes) only its members. Credentials are write-only and never taken as flag values:\n"
        "they come from environment variables, files or stdin.";
    group->Args = cli::NoArgs();
    group->Run = [&app](cli::Command& c, const std::vector<std::string>&) { runRuntimeSourcesList(c.Context(), app); };
    group->AddCommand(runtimeSourcesLsCmd(app));
    group->AddCommand(runtimeSourcesGetCmd(app));
    group->AddCommand(runtimeSourcesAddCmd(app));
    group->AddCommand(runtimeSourcesUpdateCmd(app));
    group->AddCommand(runtimeSourcesTestCmd(app));
    group->AddCommand(runtimeSourcesSyncCmd(app));
    group->AddCommand(runtimeSourcesRmCmd(app));
    return group;
}

}  // namespace zelk::cmd
