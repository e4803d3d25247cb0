// zelk gateway routes: listing, adding and removing the routes of a gateway, and how their
// callers authenticate.

#include <fmt/format.h>

#include "api/client.hpp"
#include "api/gateways/gateways.hpp"
#include "api/projects/projects_types.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/scopes/env_scope.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/gateway/gateway.hpp"
#include "cmd/helpers/helpers.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace zelk::cmd {

namespace {

// Lists, adds, removes and changes the routes of one gateway. Each action resolves the gateway
// from its reference, and removing or changing then finds the route among the routes of that
// gateway, so that the request carries ids. Adding and changing share routeAuthFlags, which binds
// the authentication flags and turns them into a checked input. Flags are checked before the first
// request. The options live in shared objects that the flags fill and the Run callbacks read.
const char* kAddLong =
    "The route leads to the project's own workload (named by -p, $ZELK_PROJECT or zelk.yaml) or,\n"
    "with --env, to one of its environments. The gateway must be in the region the workload runs\n"
    "in (zelk gateway create REGION gives one there). The project's own workload and each\n"
    "environment have one route.\n"
    "\n"
    "--method limits the route to methods and is repeatable. --auth key or --auth jwt (with\n"
    "--jwks-url) creates the route with its authentication, so that it is never public, not even\n"
    "for a moment. --gateway-only closes the workload's own URL. zelk gateway routes set changes\n"
    "these later.";

const char* kSetLong =
    "ROUTE is the route's id or path. With --auth key callers send a consumer's key (in the header\n"
    "X-Api-Key or as Authorization: Bearer). With --auth jwt callers send a token that the\n"
    "issuer's key set verifies (--jwks-url, optionally --issuer and --audience; --subject-claim\n"
    "names the consumer). With --gateway-only the project's own URL stops serving and only the\n"
    "gateway reaches it.";

const char* kRemoveLong =
    "ROUTE is the route's id or path. Removing the route of a project's own workload makes its own\n"
    "URL its endpoint again; removing an environment's route leaves the environment its own URL.";

// The route authentication flags of one command.
struct routeAuthFlags {
    // An empty string means that the flag was not given or was given empty; input() treats both
    // alike.
    std::string auth, jwksURL, issuer, audience, subjectClaim;
    bool requireConsumer = false, gatewayOnly = false;

    // Registers the flags with pointers into this object, so it must neither move nor die while
    // the command can be run; the callers keep it in a shared object. `adding` changes only the
    // help texts, not the flags or their defaults.
    void bind(cli::Command& cmd, bool adding) {
        auto& f = cmd.Flags();
        f.StringVar(&auth, "auth", "", "", adding ? "public (default), key or jwt" : "public, key or jwt");
        f.StringVar(&jwksURL, "jwks-url", "", "", "jwt: the JWKS URL of the token issuer");
        f.StringVar(&issuer, "issuer", "", "", "jwt: expected iss claim");
        f.StringVar(&audience, "audience", "", "", "jwt: expected aud claim");
        f.StringVar(&subjectClaim, "subject-claim", "", "", "jwt: claim that names the consumer (default sub)");
        f.BoolVar(&requireConsumer, "require-consumer", "", false, "jwt: refuse tokens whose subject is no consumer");
        f.BoolVar(&gatewayOnly, "gateway-only", "", false,
                  adding ? "the workload's own URL stops serving; only the gateway reaches it"
                         : "the project's own URL stops serving (--gateway-only=false opens it again)");
    }

    // The values to send, checked.
    api::RouteAuthInput input(const cli::Command& cmd) const {
        // An empty auth passes and is sent as an empty AuthMode: no mode was asked for. The
        // comparison is exact, so "JWT" in capitals is refused.
        if (!auth.empty() && auth != "public" && auth != "key" && auth != "jwt")
            throw usageError("--auth must be public, key or jwt");
        api::RouteAuthInput in{.AuthMode = auth};
        // The key set's URL decides whether there is a JWT part at all. The values are given by
        // position and the first four are strings, so a swapped pair would still compile.
        if (!jwksURL.empty())
            in.JWT = api::RouteJWT{jwksURL, issuer, audience, subjectClaim, requireConsumer};
        else if (!issuer.empty() || !audience.empty() || !subjectClaim.empty() || requireConsumer)
            throw usageError("--issuer, --audience, --subject-claim and --require-consumer need --jwks-url");
        // Filled only when the flag was given, so leaving it out is not the same as
        // --gateway-only=false.
        if (cmd.Changed("gateway-only")) in.GatewayOnly = gatewayOnly;
        return in;
    }
};

// The gateway and the path are not here, as they come as positional arguments.
struct RoutesAddOptions {
    std::string env;
    std::vector<std::string> methods;
    routeAuthFlags auth;
};

void runRoutesList(std::stop_token ctx, App& app, const std::string& ref) {
    auto client = app.Client();
    auto g = resolveGateway(ctx, *client, ref);
    app.Printer().Print(g.Routes, [&](output::TableWriter& t) {
        t.Header("ROUTE", "PATH", "PROJECT", "METHODS", "AUTH", "URL");
        for (const auto& r : g.Routes)
            t.Row(r.ID, r.Path, routeTarget(r), joinOrDash(r.Methods), routeAuthLabel(r), output::Dash(r.URL));
        // With no routes, a ready command line is suggested, with this gateway's region filled in
        // and PROJECT left for the user to replace.
        if (g.Routes.empty())
            t.Note("No routes: {}", shellJoin({"zelk", "gateway", "routes", "add", outside(gatewayRegion(g)), "/path", "-p", "PROJECT"}));
    });
}

// Takes the options by value, because the methods are changed to upper case in place and the
// shared object behind the flags should keep what was typed.
void runRoutesAdd(cli::Command& cmd, App& app, RoutesAddOptions o, const std::string& ref,
                  const std::string& path) {
    for (auto& m : o.methods) {
        // Upper case comes before the check, so "get" is accepted and sent as GET; HEAD or OPTIONS
        // throws.
        m = util::asciiUpper(m);
        if (m != "GET" && m != "POST" && m != "PUT" && m != "PATCH" && m != "DELETE")
            throw usageError("--method must be GET, POST, PUT, PATCH or DELETE");
    }
    auto auth = o.auth.input(cmd);
    // This check is made here and not in input(), which runRoutesSet uses too: there --auth jwt
    // may be sent without a key set URL.
    if (auth.AuthMode == "jwt" && !auth.JWT) throw usageError("--auth jwt needs --jwks-url");

    auto ctx = cmd.Context();
    // One call gives both the client and the project; the client then serves the requests below.
    auto [client, project] = app.Project(ctx);
    std::string env = environmentScope(ctx, *client, project, o.env);
    auto g = resolveGateway(ctx, *client, ref);
    // Gives the path exactly one leading slash: "orders", "/orders" and "//orders" all become
    // "/orders". A path that is empty or only slashes finds no other character, so npos is handled
    // apart and the result is "/".
    size_t slashes = path.find_first_not_of('/');
    api::GatewayRouteInput in{.ProjectID = project.ID,
                              .Environment = env,
                              .Path = "/" + (slashes == std::string::npos ? "" : path.substr(slashes)),
                              .Methods = o.methods,
                              .AuthMode = auth.AuthMode,
                              .JWT = auth.JWT,
                              .GatewayOnly = auth.GatewayOnly};
    // The authentication travels in the same request as the route, so there is no moment between
    // adding and protecting it.
    auto route = api::AddGatewayRoute(*client, ctx, g.ID, in);

    std::string target = project.Name;
    // Taken from the answer and not from the flag: project shop with environment staging reads
    // "shop (staging)", and without an environment just "shop".
    if (!route.Environment.empty()) target += " (" + route.Environment + ")";
    app.Progress("Route {} of {} leads to {}.", route.Path, gatewayAddress(g), target);
    app.Printer().Print(route, [&](output::TableWriter& t) {
        t.KV("Route", route.ID);
        t.KV("Path", route.Path);
        t.KV("Project", routeTarget(route));
        t.KV("Methods", joinOrDash(route.Methods));
        t.KV("Auth", routeAuthLabel(route));
        // The URL is trimmed before Dash sees it, so one made only of spaces counts as empty.
        t.KV("URL", output::Dash(std::string(util::trimSpace(route.URL))));
    });
}

// The route is resolved before the question, so the user confirms its real path and target, not
// just the text typed. The result of confirm is not read; only an exception from it stops the
// removal.
void runRoutesRemove(std::stop_token ctx, App& app, bool yes, const std::string& ref, const std::string& routeRef) {
    auto client = app.Client();
    auto g = resolveGateway(ctx, *client, ref);
    auto route = resolveRoute(g, routeRef);
    app.confirm("Remove route " + route.Path + " (" + routeTarget(route) + ") from " + gatewayAddress(g), yes);
    api::RemoveGatewayRoute(*client, ctx, g.ID, route.ID);
    app.Progress("Removed route {} of {}.", route.Path, gatewayAddress(g));
    // The table callback is empty because the Progress line has already told the user; the object
    // is there for structured output.
    app.Printer().Print(Json{{"removed", true}, {"route", route.ID}, {"path", route.Path}},
                        [](output::TableWriter&) {});
}

void runRoutesSet(cli::Command& cmd, App& app, const routeAuthFlags& flags, const std::string& ref,
                  const std::string& routeRef) {
    auto auth = flags.input(cmd);
    // Stops a run without any change before a request is made. It must come after input(), which
    // fills the three parts tested here.
    if (auth.AuthMode.empty() && !auth.JWT && !auth.GatewayOnly)
        throw usageError("nothing to change: pass --auth, --jwks-url or --gateway-only");
    auto ctx = cmd.Context();
    auto client = app.Client();
    auto g = resolveGateway(ctx, *client, ref);
    auto route = resolveRoute(g, routeRef);
    // The ids come from the gateway and route just resolved, and `auth` holds only what the flags
    // gave.
    auto changed = api::UpdateRouteAuth(*client, ctx, g.ID, route.ID, auth);
    app.Printer().Print(changed, [&](output::TableWriter& t) {
        t.Note("Route {}: {}. The region applies it within seconds.", changed.Path, routeAuthLabel(changed));
    });
}

}  // namespace

// Builds the group with its four commands. The callbacks keep `app` by reference, so the App must
// outlive them, and they pass the positional arguments on by index, which relies on the ExactArgs
// counts set here.
std::unique_ptr<cli::Command> newGatewayRoutesCmd(App& app) {
    auto group = std::make_unique<cli::Command>();
    group->Use = "routes";
    group->Short = "Routes of a gateway: add, remove, list, and how callers authenticate";

    auto ls = std::make_unique<cli::Command>();
    ls->Use = "ls GATEWAY";
    ls->Aliases = {"list"};
    ls->Short = "List the routes of a gateway and where they lead";
    ls->Args = cli::ExactArgs(1);
    ls->Run = [&app](cli::Command& cmd, const std::vector<std::string>& args) {
        runRoutesList(cmd.Context(), app, args[0]);
    };
    group->AddCommand(std::move(ls));

    auto ao = std::make_shared<RoutesAddOptions>();
    auto add = std::make_unique<cli::Command>();
    add->Use = "add GATEWAY PATH";
    add->Short = "Route a path of the gateway to the project, or to one of its environments";
    add->Long = kAddLong;
    add->Example =
        "  zelk gateway routes add eu-1 /orders -p shop --auth key\n"
        "  zelk gateway routes add eu-1 /orders-staging -p shop --env staging --method GET";
    add->Args = cli::ExactArgs(2);
    addEnvFlag(*add, &ao->env);
    add->Flags().StringArrayVar(&ao->methods, "method", "", {}, "allowed HTTP method (repeatable; default all)");
    // Binding takes pointers into `ao`, and the callback below shares ownership of it, so the
    // pointers stay valid after this function ends.
    ao->auth.bind(*add, true);
    add->Run = [&app, ao](cli::Command& cmd, const std::vector<std::string>& args) {
        runRoutesAdd(cmd, app, *ao, args[0], args[1]);
    };
    group->AddCommand(std::move(add));

    auto yes = std::make_shared<bool>(false);
    auto rm = std::make_unique<cli::Command>();
    rm->Use = "rm GATEWAY ROUTE";
    rm->Aliases = {"remove", "delete"};
    rm->Short = "Remove a route; the project's own workload goes back to its own URL";
    rm->Long = kRemoveLong;
    rm->Args = cli::ExactArgs(2);
    rm->Flags().BoolVar(yes.get(), "yes", "y", false, "do not ask for confirmation");
    rm->Run = [&app, yes](cli::Command& cmd, const std::vector<std::string>& args) {
        runRoutesRemove(cmd.Context(), app, *yes, args[0], args[1]);
    };
    group->AddCommand(std::move(rm));

    // An object separate from the one of `add`, so the flag values of the two commands do not mix.
    auto sf = std::make_shared<routeAuthFlags>();
    auto set = std::make_unique<cli::Command>();
    set->Use = "set GATEWAY ROUTE";
    set->Short = "Make a route public, or ask for an API key or a JWT; gateway-only";
    set->Long = kSetLong;
    set->Args = cli::ExactArgs(2);
    sf->bind(*set, false);
    set->Run = [&app, sf](cli::Command& cmd, const std::vector<std::string>& args) {
        runRoutesSet(cmd, app, *sf, args[0], args[1]);
    };
    group->AddCommand(std::move(set));
    return group;
}

}  // namespace zelk::cmd
