// `zelk regions create`: connecting a cluster as a new region, with its Redis and, set up in
// the background, its image registry.
#include "api/answer_id.hpp"
#include "api/client.hpp"
#include "api/errors.hpp"
#include "api/regions/lifecycle.hpp"
#include "api/regions/redis.hpp"
#include "api/regions/registry.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/regions/regions_inputs.hpp"
#include "cmd/regions/regions.hpp"
#include "cmd/helpers/helpers.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"

namespace zelk::cmd {

namespace {

using namespace std::chrono_literals;

// Turns the flags of a create call into one region request and sends it along one of two paths.
// Flag combinations are checked first, then the kubeconfig and password are read, and the client
// is obtained after that. With --registry the request is wrapped in a background setup that is
// identified by a token; otherwise the region is created directly and, with --wait, its Redis is
// awaited and the region read again before printing. Both paths share the same input record and
// options object, which the command's flags fill before the handler runs.
struct RegionCreateOptions {
    std::string kubeconfig;
    std::string redis;
    std::string redisAddress;
    std::string redisPassword;  // a file name or "-"
    std::string prometheus;
    std::string loki;
    std::string lokiOrg;
    registryFlags registry;
    std::string retry;  // a setup token
    std::vector<std::string> nodes;
    bool inactive = false;
    bool wait = false;
    // Bounds either wait: the registry setup or the Redis installation. The --timeout flag repeats
    // this default, so change both together.
    Duration timeout = 20min;
};

// The flag checks that need nothing read: all of them come before a file or request.
void checkCreateFlags(const cli::Command& cmd, const RegionCreateOptions& o) {
    // Standard input can be consumed once, so the flags whose value may be - are checked together
    // before one of them is read.
    rlcOneStdin({{"kubeconfig", o.kubeconfig},
                 {"redis-password-file", o.redisPassword},
                 {"registry-s3", o.registry.s3File},
                 {"registry-credentials", o.registry.credFile}});
    // Marks the two modes that point at an existing Redis. It decides both the address rule and
    // the password rule below.
    const bool ownRedis = o.redis == "in_cluster" || o.redis == "external";
    // An empty mode means the flag was not given and is accepted like managed and none: these
    // three take no address. The empty string later goes into the request as it is.
    if (o.redis.empty() || o.redis == "managed" || o.redis == "none") {
        if (!o.redisAddress.empty()) throw usageError("--redis-address applies to --redis in_cluster or external");
    } else if (ownRedis) {
        // The address is mandatory here: --redis external alone fails, while adding
        // --redis-address host:6379 passes.
        if (o.redisAddress.empty()) throw usageErrorf("--redis {} needs --redis-address", o.redis);
    } else {
        throw usageError("--redis must be managed, in_cluster, external or none");
    }
    // Changed is asked instead of comparing values, so a dependent flag is refused even when it
    // was given its default value. The first match in this list is the one named in the error.
    if (!cmd.Changed("registry"))
        for (const char* flag : {"registry-storage", "storage-class", "registry-size", "registry-s3",
                                 "registry-address", "registry-credentials", "retry"})
            if (cmd.Changed(flag)) throw usageErrorf("--{} needs --registry", flag);
    if (!o.redisPassword.empty() && !ownRedis)
        throw usageError("--redis-password-file applies to --redis in_cluster or external");
    // The registry path returns before IsActive is set in runRegionCreate, so --inactive would
    // have no effect there; the combination is refused instead.
    if (cmd.Changed("registry") && o.inactive) throw usageError("a region set up with --registry is created active");
}

void runRegistrySetup(std::stop_token ctx, App& app, const cli::Command& cmd, const RegionCreateOptions& o,
                      const api::Client& c, const api::RegionCreateInput& region) {
    // The setup carries the complete region request, because on this path the region is not
    // created by a separate CreateRegion call.
    api::RegistrySetupInput in{.Region = region};
    // The default StorageClass is passed as a function, so the cluster is not queried at this
    // point; readRegistryConfig decides whether the lookup is needed.
    in.Registry = readRegistryConfig(cmd, app, [&] { return clusterDefaultStorageClass(ctx, c, region.Kubeconfig); },
                                     o.registry);
    // A retry sends the full input again along with the old token, which is why the user has to
    // repeat the same flags. Later steps use the token from the answer, not the one passed in.
    api::RegistrySetup setup = o.retry.empty() ? api::StartRegistrySetup(c, ctx, in)
                                               : api::RetryRegistrySetup(c, ctx, o.retry, in);
    app.Progress("Setting up region {} with an {} registry in the background (token {}).", region.Name,
                 o.registry.registry, setup.Token);
    // Waiting replaces the printed setup record: this branch returns before the Printer call, so a
    // run does not give both.
    if (o.wait) {
        regionSetupWait(ctx, app, c, setup.Token, region.Name, o.timeout);
        return;
    }
    app.Printer().Print(setup, [&](output::TableWriter& t) {
        t.KV("Setup token", setup.Token);
        t.Note("{} follows it.", shellJoin({"zelk", "regions", "registry", "setup-status", outside(setup.Token), "--wait"}));
    });
}

void runRegionCreate(cli::Command& cmd, App& app, const RegionCreateOptions& o, const std::string& name) {
    std::stop_token ctx = cmd.Context();
    // Must stay first: the initializer below already reads the kubeconfig, possibly from standard
    // input, and a wrong flag combination should fail before that.
    checkCreateFlags(cmd, o);
    api::RegionCreateInput in{.Name = name,
                              .Kubeconfig = rlcReadKubeconfig(app, "kubeconfig", o.kubeconfig),
                              .Nodes = o.nodes,
                              .RedisMode = o.redis,
                              .RedisAddress = o.redisAddress,
                              .PrometheusURL = o.prometheus,
                              .LokiURL = o.loki,
                              .LokiOrgID = o.lokiOrg};
    // The option holds a file name or -, so the secret itself is read here and placed in the
    // request. Without the flag the field keeps its default.
    if (!o.redisPassword.empty()) in.RedisPassword = rlcReadSecret(app, "redis-password-file", o.redisPassword);
    auto c = app.Client();
    // From here the two paths part. The registry path hands over the same input and creates no
    // region through the call below.
    if (cmd.Changed("registry")) {
        runRegistrySetup(ctx, app, cmd, o, *c, in);
        return;
    }
    // Written just for --inactive; otherwise the field keeps the default of RegionCreateInput.
    if (o.inactive) in.IsActive = false;
    api::RegionDetail d = api::CreateRegion(*c, ctx, in);
    app.Progress("Created region {} (namespace {}).", d.Region.Name, output::Dash(d.Region.ProjectNamespace));
    // Any other Redis status, such as that of a region without Redis, leaves nothing to wait for
    // and goes straight to printing.
    if (o.wait && d.RedisStatus == "installing") {
        api::requireID(d.Region, "region");  // the new region is awaited by its id
        api::WaitRegionRedis(*c, ctx, d.Region.ID, d.Region.Name,
                             app.waitOptions(o.timeout, "Redis of " + d.Region.Name));
        // The record from CreateRegion still says "installing", so it is replaced with a fresh one
        // before the table and the KnativeStatus test use it.
        d = api::GetRegionDetail(*c, ctx, d.Region.ID);
    }
    app.Printer().Print(d, [&](output::TableWriter& t) {
        printRegionDetail(t, d);
        if (d.Region.KnativeStatus != "ready")
            t.Note("Next: {}", shellJoin({"zelk", "regions", "knative", "install", outside(d.Region.Name), "--wait"}));
    });
}

}  // namespace

std::unique_ptr<cli::Command> newRegionCreateCmd(App& app) {
    // Shared with the run handler: the flags bound below store raw pointers into this object, so
    // it has to live as long as the command does.
    auto o = std::make_shared<RegionCreateOptions>();
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = "create NAME --kubeconfig FILE";
    cmd->Short = "Connect a cluster as a new region (regions.manage)";
    cmd->Long =
        "Connects a Kubernetes cluster (1.30 or newer) as a new region. NAME is also the namespace\n"
        "the region's projects run in, which must not exist yet; `zelk regions check` tests both.\n"
        "The kubeconfig comes from a file or from standard input (-), never from an argument, and\n"
        "Zelk stores it encrypted. --node selects the worker nodes projects run on (repeatable;\n"
        "default every schedulable node).\n"
        "\n"
        "The region gets a Redis for queue triggers: --redis managed (the default), in_cluster or\n"
        "external with --redis-address and --redis-password-file, or none. --prometheus-url and\n"
        "--loki-url reuse a Prometheus or Loki already running in the cluster (an in-cluster\n"
        "Service URL).\n"
        "\n"
        "With --registry the region gets an image registry for builds, set up in the background:\n"
        "internal, where Zelk runs Zot on a volume (--registry-storage pvc, --storage-class\n"
        "defaulting to the cluster's default class, --registry-size defaulting to 10Gi) or on S3\n"
        "(--registry-storage s3 --registry-s3 FILE with ENDPOINT, BUCKET, REGION, ACCESS_KEY and\n"
        "SECRET_KEY lines); or external (--registry-address and --registry-credentials FILE with\n"
        "USERNAME and PASSWORD lines). --wait waits until the region exists; a failed setup is\n"
        "started again with --retry TOKEN and the same flags.\n"
        "\n"
        "Next: zelk regions knative install NAME --wait.";
    cmd->Example =
        "  zelk regions check eu-1 --kubeconfig eu-1.yaml\n"
        "  zelk regions create eu-1 --kubeconfig eu-1.yaml --node worker-1 --node worker-2\n"
        "  zelk regions create eu-1 --kubeconfig eu-1.yaml --registry internal --storage-class fast --wait\n"
        "  cat eu-1.yaml | zelk regions create eu-1 --kubeconfig - --redis external \\\n"
        "      --redis-address redis.example.com:6379 --redis-password-file redis.txt";
    cmd->Args = cli::ExactArgs(1);
    // args[0] is within range because ExactArgs(1) rejects other argument counts. The command is
    // passed along so that the checks can ask which flags were given.
    cmd->Run = [&app, o](cli::Command& c, const std::vector<std::string>& args) { runRegionCreate(c, app, *o, args[0]); };
    auto& f = cmd->Flags();
    f.StringVar(&o->kubeconfig, "kubeconfig", "", "", "kubeconfig file of the cluster (- for stdin)")
        .form = cli::ValueForm::Bytes;
    f.StringArrayVar(&o->nodes, "node", "", {},
                     "worker node projects run on (repeatable; default: every schedulable node)");
    f.BoolVar(&o->inactive, "inactive", "", false, "create the region inactive (projects cannot be deployed to it yet)");
    f.StringVar(&o->redis, "redis", "", "", "Redis for queue triggers: managed (default), in_cluster, external or none");
    f.StringVar(&o->redisAddress, "redis-address", "", "", "in_cluster / external: host:port of the Redis");
    f.StringVar(&o->redisPassword, "redis-password-file", "", "", "file (or -) with the Redis password")
        .form = cli::ValueForm::Bytes;
    f.StringVar(&o->prometheus, "prometheus-url", "", "", "reuse this in-cluster Prometheus instead of installing one");
    f.StringVar(&o->loki, "loki-url", "", "", "reuse this in-cluster Loki instead of installing one");
    f.StringVar(&o->lokiOrg, "loki-org-id", "", "", "tenant (X-Scope-OrgID) of a multi-tenant Loki");
    bindRegistryFlags(*cmd, o->registry);
    f.StringVar(&o->retry, "retry", "", "", "start a failed registry setup (its token) again with these settings");
    f.BoolVar(&o->wait, "wait", "", false, "wait until the region and its Redis are set up (exit code 6 when it fails)");
    f.DurationVar(&o->timeout, "timeout", "", 20min, "how long --wait waits");
    return cmd;
}

}  // namespace zelk::cmd
