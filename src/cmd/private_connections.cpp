// `zelk private-connections`: links from the region of a project's workload, or of one of its
// environments, to a managed PostgreSQL database through Skupper.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include "api/client.hpp"
#include "api/private_connections/private_connections.hpp"
#include "api/projects/projects_types.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/commands.hpp"
#include "cmd/project_scope.hpp"
#include "cmd/errors.hpp"
#include "cmd/helpers.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace zelk::cmd {

namespace {

// Lists, creates, inspects and removes private connections, all under one command group. The
// builder at the end creates the group and its subcommands, and they share one options object that
// holds the environment given with `--env`. Each handler first turns that environment into a scope
// (client, project, environment and a label for messages), then calls the API and prints the
// answer. Commands that take a reference look the connection up within the scope, because the
// status and delete calls need its ID.
const char* kPconnExample =
    "  zelk private-connections ls\n"
    "  zelk private-connections add orders --routing-key orders-db --link @link.yaml \\\n"
    "      --database orders --username app --password-stdin < password.txt\n"
    "  zelk private-connections add orders --env staging --routing-key orders-db --link @link.yaml \\\n"
    "      --database orders --username app --password-stdin < password.txt\n"
    "  zelk private-connections status orders\n"
    "  zelk private-connections rm orders --env staging --yes";

const char* kPconnAddLong =
    "Connects the workload to a managed PostgreSQL database through Skupper. NAME is a DNS label.\n"
    "--link is the Skupper Link or AccessToken (YAML) that the database's site issued: inline,\n"
    "as @file or as - (standard input). --routing-key is the key the database's Connector\n"
    "listens on. The password comes from --password-stdin (or a hidden prompt); --password\n"
    "serves scripts. The region of the workload must run Skupper (zelk regions skupper).";

// Filled by the group's persistent flag and read by each subcommand through the same shared
// pointer, so `--env` means the same for the whole group.
struct PconnOptions {
    std::string env;
};

// An empty string or a zero port means that the flag was not given. Only the four required values
// are checked here; the optional ones go into the request as they are.
struct PconnAddOptions {
    std::string envPrefix, routingKey, link, database, username, password, sslmode;
    bool passwordStdin = false;
    int64_t port = 0;
};

// Kept apart from the group's options because `--yes` belongs to `rm` alone.
struct PconnRmOptions {
    bool yes = false;
};

// Gives "-" for a connection without variables, so the table cell is not blank; two names such as
// PGHOST and PGPORT become "PGHOST, PGPORT".
std::string variables(const api::PrivateConnection& pc) {
    return pc.EnvNames.empty() ? "-" : fmt::format("{}", fmt::join(pc.EnvNames, ", "));
}

// Shared by `add` and `status`, so a new row here shows up in both. Host and port are joined into
// one value, for example "orders:5432".
void privateConnectionDetail(output::TableWriter& t, const api::PrivateConnection& pc) {
    t.KV("Name", pc.Name);
    t.KV("Environment", pc.EnvironmentName());
    t.KV("Host", pc.Host + ":" + std::to_string(pc.Port));
    t.KV("Routing key", pc.RoutingKey);
    t.KV("SSL mode", pc.SSLMode);
    t.KV("Secret", pc.SecretName);
    t.KV("Variables", variables(pc));
}

// One line on a region object: "status: message", or the status, or "-".
std::string skupperStatus(const std::optional<Json>& obj) {
    // The region may have sent nothing, or something other than an object; both count as having no
    // report.
    if (!obj || !obj->is_object()) return "-";
    std::string status, message;
    // The type check matters: reading a number or null as a string would throw, so such a field is
    // treated as absent.
    if (auto it = obj->find("status"); it != obj->end() && it->is_string()) status = it->get<std::string>();
    if (auto it = obj->find("message"); it != obj->end() && it->is_string()) message = it->get<std::string>();
    if (!message.empty()) return status + ": " + message;
    // The trimmed copy only decides whether the status is blank; a status with text is returned
    // untrimmed.
    return util::trimSpace(status).empty() ? "-" : status;
}

// Runs for `ls` and also for the group without a subcommand. The list itself goes to the printer
// as the data, while the callback lays out the table.
void runPconnLs(std::stop_token ctx, App& app, const PconnOptions& o) {
    auto s = projectScope(ctx, app, o.env);
    auto list = api::ListPrivateConnections(*s.client, ctx, s.project.ID, s.env);
    app.Printer().Print(list, [&](output::TableWriter& t) {
        t.Header("NAME", "ENVIRONMENT", "HOST", "PORT", "ROUTING KEY", "SSLMODE", "VARIABLES");
        for (const auto& pc : list)
            t.Row(pc.Name, pc.EnvironmentName(), pc.Host, std::to_string(pc.Port), pc.RoutingKey, pc.SSLMode,
                  variables(pc));
        // Names the scope that was searched, so an empty result under `--env` is not mistaken for
        // the whole project.
        if (list.empty()) t.Note("No private connections on {}.", s.label());
    });
}

// Checks the flags and reads the link and password before it resolves the project, so a usage
// mistake ends the command before a connection is created.
void runPconnAdd(std::stop_token ctx, App& app, const PconnOptions& o, const PconnAddOptions& a,
                 const std::string& name) {
    if (a.routingKey.empty() || a.link.empty() || a.database.empty() || a.username.empty())
        throw usageError("--routing-key, --link, --database and --username are required");
    if (a.passwordStdin && !a.password.empty())
        throw usageError("--password and --password-stdin exclude each other");
    std::string link = readArg(app, a.link, "--link");
    std::string password = a.password;
    if (password.empty()) {
        // Without a terminal there is nobody to prompt, so standard input must be requested
        // explicitly; otherwise the command stops here instead of waiting for input.
        if (!a.passwordStdin && !app.interactive())
            throw usageError("pass the password with --password-stdin (or --password)");
        password = readSecretValue(app, "the database password");
    }
    auto s = projectScope(ctx, app, o.env);
    api::PrivateConnectionInput in;
    in.Environment = s.env;
    // Blanks around the name are dropped, so " orders " is sent as "orders"; other naming rules
    // are not checked here.
    in.Name = std::string(util::trimSpace(name));
    in.EnvPrefix = a.envPrefix;
    in.RoutingKey = a.routingKey;
    // Zero is passed on when `--port` is missing; the default named in the flag's help is not
    // filled in by this function.
    in.Port = a.port;
    in.SSLMode = a.sslmode;
    in.LinkToken = std::move(link);
    in.Database = a.database;
    in.Username = a.username;
    in.Password = std::move(password);
    // Set by the create call, and used to tell the user whether the running workload picks the
    // variables up now or at the next deploy.
    bool synced = false;
    api::PrivateConnection pc = api::CreatePrivateConnection(*s.client, ctx, s.project.ID, in, synced);
    if (synced)
        app.Progress("Connected {} to {}; the running workload rolls onto its variables.", s.label(), pc.Name);
    else
        app.Progress("Connected {} to {}; the next deploy gives the workload its variables.", s.label(), pc.Name);
    app.Printer().Print(pc, [&](output::TableWriter& t) { privateConnectionDetail(t, pc); });
}

// Makes two calls: the first turns the reference into an ID, and the second returns the connection
// again and fills `st` with the region's report.
void runPconnStatus(std::stop_token ctx, App& app, const PconnOptions& o, const std::string& ref) {
    auto s = projectScope(ctx, app, o.env);
    api::PrivateConnection found = api::FindPrivateConnection(*s.client, ctx, s.project.ID, s.env, ref);
    api::PrivateConnectionStatus st;
    api::PrivateConnection pc = api::GetPrivateConnectionStatus(*s.client, ctx, s.project.ID, found.ID, st);
    // Connection and status are combined under two keys, so structured output carries both, while
    // the table callback reads the typed objects directly.
    Json doc = Json::object();
    doc["connection"] = pc;
    doc["status"] = st;
    app.Printer().Print(doc, [&](output::TableWriter& t) {
        privateConnectionDetail(t, pc);
        t.KV("State", st.State);
        t.KV("Link", skupperStatus(st.Link));
        t.KV("Listener", skupperStatus(st.Listener));
        // The access token row is left out when the region reports none, unlike Link and Listener,
        // which then show "-".
        if (st.AccessToken && st.AccessToken->is_object()) t.KV("Access token", skupperStatus(st.AccessToken));
    });
}

// The lookup comes before the question, so the prompt shows the connection's real name and an
// unknown reference fails without asking.
void runPconnRm(std::stop_token ctx, App& app, const PconnOptions& o, const PconnRmOptions& rm, const std::string& ref) {
    auto s = projectScope(ctx, app, o.env);
    api::PrivateConnection pc = api::FindPrivateConnection(*s.client, ctx, s.project.ID, s.env, ref);
    // Must stay ahead of the delete call; `--yes` is handed over so that scripts can answer in
    // advance.
    app.confirm("Remove the private connection " + pc.Name + " of " + s.label(), rm.yes);
    api::DeletePrivateConnection(*s.client, ctx, s.project.ID, pc.ID);
    app.Progress("Removed {} from {}.", pc.Name, s.label());
    // A person has already read the progress line, so the result document is built for
    // machine-readable output only.
    if (!app.Printer().Machine()) return;
    Json doc = {{"removed", true}, {"name", pc.Name}, {"environment", pc.EnvironmentName()}};
    app.Printer().Print(doc);
}

}  // namespace

// Builds the whole command tree. Every Run handler captures the shared options by value, which
// keeps the flag targets alive after this function returns, and captures `app` by reference, so
// `app` must outlive the commands.
std::unique_ptr<cli::Command> newPrivateConnectionsCmd(App& app) {
    auto o = std::make_shared<PconnOptions>();
    auto group = std::make_unique<cli::Command>();
    group->Use = "private-connections";
    group->Aliases = {"private-connection", "pconn"};
    group->Short = "Private connections to a managed PostgreSQL database (Skupper) of a project or an environment";
    group->Example = kPconnExample;
    group->Args = cli::NoArgs();
    // Registered as persistent so that the flag also works after a subcommand, as in `rm orders
    // --env staging`.
    group->PersistentFlags().StringVar(&o->env, "env", "", "",
                                       "an environment of the project (zelk environments) instead of its own workload");
    group->Run = [&app, o](cli::Command& c, const std::vector<std::string>&) { runPconnLs(c.Context(), app, *o); };

    auto ls = std::make_unique<cli::Command>();
    ls->Use = "ls";
    ls->Aliases = {"list"};
    ls->Short = "List the private connections and the variables they give";
    ls->Args = cli::NoArgs();
    ls->Run = [&app, o](cli::Command& c, const std::vector<std::string>&) { runPconnLs(c.Context(), app, *o); };
    group->AddCommand(std::move(ls));

    auto a = std::make_shared<PconnAddOptions>();
    auto add = std::make_unique<cli::Command>();
    add->Use = "add NAME";
    add->Short = "Connect the workload to a managed PostgreSQL database through Skupper";
    add->Long = kPconnAddLong;
    add->Args = cli::ExactArgs(1);
    // This reference points into `add`, so the flags must be registered before the command is
    // moved into the group.
    auto& f = add->Flags();
    f.StringVar(&a->envPrefix, "env-prefix", "", "", "prefix of the variables, e.g. ORDERS_ (upper case, ends with _)");
    f.StringVar(&a->routingKey, "routing-key", "", "", "the routing key of the database's Skupper Connector");
    f.StringVar(&a->link, "link", "", "", "the Skupper Link or AccessToken YAML: inline, @file or -");
    f.StringVar(&a->database, "database", "", "", "database name");
    f.StringVar(&a->username, "username", "", "", "database user");
    f.StringVar(&a->password, "password", "", "", "database password (prefer --password-stdin)");
    f.BoolVar(&a->passwordStdin, "password-stdin", "", false, "read the password from stdin");
    f.StringVar(&a->sslmode, "sslmode", "", "",
                "PGSSLMODE: disable, allow, prefer, require (default), verify-ca or verify-full");
    f.Int64Var(&a->port, "port", "", 0, "the port the workload connects to (default 5432)");
    // ExactArgs(1) guarantees that `args[0]` exists when this handler runs.
    add->Run = [&app, o, a](cli::Command& c, const std::vector<std::string>& args) {
        runPconnAdd(c.Context(), app, *o, *a, args[0]);
    };
    group->AddCommand(std::move(add));

    auto status = std::make_unique<cli::Command>();
    status->Use = "status NAME";
    status->Short = "What the region reports about a connection's Skupper Link and Listener";
    status->Args = cli::ExactArgs(1);
    status->Run = [&app, o](cli::Command& c, const std::vector<std::string>& args) {
        runPconnStatus(c.Context(), app, *o, args[0]);
    };
    group->AddCommand(std::move(status));

    auto rmo = std::make_shared<PconnRmOptions>();
    auto rm = std::make_unique<cli::Command>();
    rm->Use = "rm NAME";
    rm->Aliases = {"remove", "delete"};
    rm->Short = "Remove a connection from its region; its variables leave the workload";
    rm->Args = cli::ExactArgs(1);
    rm->Flags().BoolVar(&rmo->yes, "yes", "y", false, "do not ask for confirmation");
    rm->Run = [&app, o, rmo](cli::Command& c, const std::vector<std::string>& args) {
        runPconnRm(c.Context(), app, *o, *rmo, args[0]);
    };
    group->AddCommand(std::move(rm));
    return group;
}

}  // namespace zelk::cmd
