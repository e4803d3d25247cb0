// `zelk regions model-storage`: the volume claim of a region's model services, its view and
// its settings.
#include <limits>

#include "api/client.hpp"
#include "api/regions/model_storage.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/regions/regions.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"
#include "util/text.hpp"
#include "util/numtext.hpp"

namespace zelk::cmd {

namespace {

// Shows and changes the volume claim that a region's model services use. The get path looks up the
// region, fetches the record and prints it. The set path first turns the flags that were given
// into a map of fields, checking size and access mode, and only then looks up the region and sends
// the update. Both end in printModelStorage, so a change answers in the same form as the view.
// Sizes are held in GiB, with parseSizeGi converting what the user typed.
struct RegionModelStorageSetOptions {
    std::string storageClass;
    std::string size;
    std::string accessMode;
};

void printModelStorage(App& app, const api::Region& region, const api::ModelStorage& m) {
    app.Printer().Print(m, [&](output::TableWriter& t) {
        t.KV("Region", region.Name);
        t.KV("Claim", m.PVCName + ", " + scStatus(m.Status, m.Message.value_or("")));
        t.KV("Storage class", output::Dash(m.StorageClass));
        std::string size = std::to_string(m.SizeGi) + "Gi";
        // Capacity is optional and stands beside the requested size, as the two can differ: a size
        // of 200 with a capacity of 250Gi reads `200Gi (capacity 250Gi)`.
        if (m.Capacity) size += " (capacity " + *m.Capacity + ")";
        t.KV("Size", size);
        t.KV("Access mode", output::Dash(m.AccessMode));
    });
}

void runModelStorageGet(std::stop_token ctx, App& app, const std::vector<std::string>& args) {
    auto [c, region] = radmRegion(ctx, app, radmArg(args));
    printModelStorage(app, region, api::GetRegionModelStorage(*c, ctx, region.ID));
}

void runModelStorageSet(std::stop_token ctx, App& app, const cli::Command& cmd, const RegionModelStorageSetOptions& o,
                        const std::vector<std::string>& args) {
    // Holds only the settings whose flag was given, judged by Changed and not by the value. An
    // empty --storage-class is a real request, for the cluster's default, and must be sent, while
    // an absent flag must leave its setting out of the update.
    std::map<std::string, Json> fields;
    if (cmd.Changed("storage-class")) fields["storage_class"] = o.storageClass;
    if (cmd.Changed("size")) {
        // parseSizeGi knows nothing of flags, so its Error is caught here and thrown again as a
        // usage error that names --size.
        try {
            fields["size_gi"] = parseSizeGi(o.size);
        } catch (const Error& e) {
            throw usageErrorf("--size: {}", e.what());
        }
    }
    if (cmd.Changed("access-mode")) {
        // The comparison is exact, so `readwritemany` is refused.
        if (o.accessMode != "ReadWriteMany" && o.accessMode != "ReadWriteOnce")
            throw usageError("--access-mode must be ReadWriteMany or ReadWriteOnce");
        fields["access_mode"] = o.accessMode;
    }
    // An empty map means that none of the three flags was given. Like the checks above, this comes
    // before radmRegion, so wrong usage is reported without a region lookup.
    if (fields.empty()) throw usageError("give --storage-class, --size or --access-mode");
    auto [c, region] = radmRegion(ctx, app, args[0]);
    api::ModelStorage m = api::UpdateModelStorage(*c, ctx, region.ID, fields);
    app.Progress("Updated the model storage of {}.", region.Name);
    printModelStorage(app, region, m);
}

}  // namespace

// Returns a size in GiB. A bare number and one with Gi count as they are, and Ti multiplies by
// 1024, so `200` and `200Gi` give 200 and `2Ti` gives 2048. The suffixes are case-sensitive; any
// other ending stays in the text that is read as a number.
int64_t parseSizeGi(const std::string& text) {
    std::string_view s = util::trimSpace(text);
    int64_t unit = 1;
    if (s.ends_with("Ti")) {
        unit = 1024;
        s.remove_suffix(2);
    } else if (s.ends_with("Gi")) {
        s.remove_suffix(2);
    }
    // Text that does not read as an integer becomes 0 here, so the single test for n <= 0 below
    // covers unreadable, zero and negative input alike.
    const int64_t n = util::decimalInteger<int64_t>(s, true).value_or(0);
    // A count whose GiB do not fit in 64 bits is no size either.
    if (n <= 0 || n > std::numeric_limits<int64_t>::max() / unit)
        throw Error(util::quote(text) + " is not a size such as 200, 200Gi or 2Ti");
    return n * unit;
}

std::unique_ptr<cli::Command> newRegionModelStorageCmd(App& app) {
    auto group = std::make_unique<cli::Command>();
    group->Use = "model-storage [REGION]";
    group->Short = "The volume model services keep their weights on: storage class, size, access mode";
    group->Long =
        "The volume claim of a region model services keep downloaded and uploaded weights on\n"
        "(docs/ai.md). Once the claim exists only a larger size applies; its storage class and\n"
        "access mode stay. Reading needs regions.view, changes regions.gpu.manage.";
    group->Args = cli::MaximumNArgs(1);
    auto get = [&app](cli::Command& c, const std::vector<std::string>& args) {
        runModelStorageGet(c.Context(), app, args);
    };
    group->Run = get;

    auto show = std::make_unique<cli::Command>();
    show->Use = "get [REGION]";
    show->Short = "Show the model storage of a region";
    show->Args = cli::MaximumNArgs(1);
    show->Run = get;
    group->AddCommand(std::move(show));

    // Shared between the flags, which write into it, and the handler, which reads it after this
    // function has returned.
    auto o = std::make_shared<RegionModelStorageSetOptions>();
    auto set = std::make_unique<cli::Command>();
    set->Use = "set REGION";
    set->Short = "Change the model storage of a region (regions.gpu.manage)";
    set->Args = cli::ExactArgs(1);
    // The command is passed along as well as its context, because runModelStorageSet asks it which
    // flags were given.
    set->Run = [&app, o](cli::Command& c, const std::vector<std::string>& args) {
        runModelStorageSet(c.Context(), app, c, *o, args);
    };
    set->Flags().StringVar(&o->storageClass, "storage-class", "", "", "StorageClass of the claim (empty: the cluster's default)");
    set->Flags().StringVar(&o->size, "size", "", "", "size in GiB: 200, 200Gi or 2Ti");
    set->Flags().StringVar(&o->accessMode, "access-mode", "", "", "ReadWriteMany or ReadWriteOnce");
    group->AddCommand(std::move(set));
    return group;
}

}  // namespace zelk::cmd
