// `zelk private-connections add`: connect the workload to a managed PostgreSQL database through
// Skupper, with the link and the password read from a file, standard input or a prompt.
#include "api/client.hpp"
#include "api/private_connections/private_connections.hpp"
#include "api/projects/projects_types.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/helpers/helpers.hpp"
#include "cmd/private_connections/private_connections.hpp"
#include "cmd/scopes/project_scope.hpp"
#include "output/printer.hpp"
#include "util/text.hpp"

namespace zelk::cmd {

namespace {

// Creates a private connection from flags plus a link and a password that may come from outside
// the command line. The builder binds the flags to an options object, and the run handler passes
// it on together with the group's options and the NAME argument. The worker validates first,
// collects the two inputs next, and only then resolves the project and sends the request. The
// connection that comes back is printed with the group's shared detail view.
const char* kPconnAddLong =
    "Connects the workload to a managed PostgreSQL database through Skupper. NAME is a DNS label.\n"
    "--link is the Skupper Link or AccessToken (YAML) that the database's site issued: inline,\n"
    "as @file or as - (standard input). --routing-key is the key the database's Connector\n"
    "listens on. The password comes from --password-stdin (or a hidden prompt); --password\n"
    "serves scripts. The region of the workload must run Skupper (zelk regions skupper).";

// Empty strings and a zero port stand for flags that were not given; the optional ones reach the
// request unchanged.
struct PconnAddOptions {
    std::string envPrefix, routingKey, link, database, username, password, sslmode;
    bool passwordStdin = false;
    int64_t port = 0;
};

// The order is deliberate in effect: nothing is requested from the API until the flags are
// consistent and both the link and password are at hand.
void runPconnAdd(std::stop_token ctx, App& app, const PconnOptions& o, const PconnAddOptions& a,
                 const std::string& name) {
    if (a.routingKey.empty() || a.link.empty() || a.database.empty() || a.username.empty())
        throw usageError("--routing-key, --link, --database and --username are required");
    // Two sources for one password would leave it unclear which one counts, so the pair is
    // refused.
    if (a.passwordStdin && !a.password.empty())
        throw usageError("--password and --password-stdin exclude each other");
    std::string link = readArg(app, a.link, "--link");
    std::string password = a.password;
    if (password.empty()) {
        // A prompt needs a terminal. In a script without one, `--password-stdin` must be given, or
        // the command ends with a usage error.
        if (!a.passwordStdin && !app.interactive())
            throw usageError("pass the password with --password-stdin (or --password)");
        password = readSecretValue(app, "the database password");
    }
    auto s = projectScope(ctx, app, o.env);
    api::PrivateConnectionInput in;
    in.Environment = s.env;
    in.Name = std::string(util::trimSpace(name));
    in.EnvPrefix = a.envPrefix;
    in.RoutingKey = a.routingKey;
    in.Port = a.port;
    in.SSLMode = a.sslmode;
    // The link and password are moved because the local copies are not needed again.
    in.LinkToken = std::move(link);
    in.Database = a.database;
    in.Username = a.username;
    in.Password = std::move(password);
    // Filled in by the create call; it selects between the "rolls now" and "next deploy" messages.
    bool synced = false;
    api::PrivateConnection pc = api::CreatePrivateConnection(*s.client, ctx, s.project.ID, in, synced);
    if (synced)
        app.Progress("Connected {} to {}; the running workload rolls onto its variables.", s.label(), pc.Name);
    else
        app.Progress("Connected {} to {}; the next deploy gives the workload its variables.", s.label(), pc.Name);
    app.Printer().Print(pc, [&](output::TableWriter& t) { privateConnectionDetail(t, pc); });
}

}  // namespace

// Takes the group's options by shared pointer, and the handler keeps its own copy, so the `--env`
// value stays readable when the command runs.
std::unique_ptr<cli::Command> newPconnAddCmd(App& app, const std::shared_ptr<PconnOptions>& o) {
    auto a = std::make_shared<PconnAddOptions>();
    auto add = std::make_unique<cli::Command>();
    add->Use = "add NAME";
    add->Short = "Connect the workload to a managed PostgreSQL database through Skupper";
    add->Long = kPconnAddLong;
    add->Args = cli::ExactArgs(1);
    auto& f = add->Flags();
    f.StringVar(&a->envPrefix, "env-prefix", "", "", "prefix of the variables, e.g. ORDERS_ (upper case, ends with _)");
    f.StringVar(&a->routingKey, "routing-key", "", "", "the routing key of the database's Skupper Connector");
    f.StringVar(&a->link, "link", "", "", "the Skupper Link or AccessToken YAML: inline, @file or -")
        .form = cli::ValueForm::TextOrFile;
    f.StringVar(&a->database, "database", "", "", "database name");
    f.StringVar(&a->username, "username", "", "", "database user");
    f.StringVar(&a->password, "password", "", "", "database password (prefer --password-stdin)");
    f.BoolVar(&a->passwordStdin, "password-stdin", "", false, "read the password from stdin");
    f.StringVar(&a->sslmode, "sslmode", "", "",
                "PGSSLMODE: disable, allow, prefer, require (default), verify-ca or verify-full");
    f.Int64Var(&a->port, "port", "", 0, "the port the workload connects to (default 5432)");
    add->Run = [&app, o, a](cli::Command& c, const std::vector<std::string>& args) {
        runPconnAdd(c.Context(), app, *o, *a, args[0]);
    };
    return add;
}

}  // namespace zelk::cmd
