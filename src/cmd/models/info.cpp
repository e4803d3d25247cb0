// `zelk models info`: a Hub model with the engines that serve it and the suggested settings.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include "api/client.hpp"
#include "api/lookups/lookups.hpp"
#include "api/models/models.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/helpers/helpers.hpp"
#include "cmd/models/models.hpp"
#include "output/cells.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"
#include "util/numtext.hpp"
#include "util/decimal_text.hpp"

namespace zelk::cmd {

using output::Dash;

namespace {

// A suggested setting in its plain text form.
std::string plainValue(const api::RawObject& o, const std::string& key) {
    // A missing key and a JSON null are treated alike and give "-", so a partial suggestion can
    // still be shown.
    auto it = o.find(key);
    if (it == o.end() || it->second.is_null()) return "-";
    return util::plainForm(it->second);
}

// Replaces the known warning codes with a sentence. A code not listed here is returned as it is,
// so a new one from the server is still shown.
std::string warningText(const std::string& w) {
    if (w == "gated") return "gated: the organization's token is used to download it";
    if (w == "gated_needs_token") return "gated: accept the terms on the Hub and set a token (zelk models hub-token set)";
    return w;
}

// Both are optional; empty means that the flag was not given.
struct ModelsInfoOptions {
    std::string revision, region;
};

// Asks for the Hub model, with the region's id if one was named, and prints the model's facts, its
// warnings and then a row for each engine.
void runModelsInfo(std::stop_token ctx, App& app, const ModelsInfoOptions& o, const std::string& hubID) {
    auto c = app.Client();
    // Stays empty without --region, so no region is looked up and the request names none.
    std::string regionID;
    if (!o.region.empty()) regionID = api::FindRegion(*c, ctx, o.region).ID;
    auto info = api::HubInfo(*c, ctx, hubID, o.revision, regionID);
    app.Printer().Print(info, [&](output::TableWriter& t) {
        t.KV("Model", info.ID);
        // The rows differ in how they treat missing values: the commit is dropped, task, library
        // and license go through Dash, and a model that is not gated gets an empty text.
        if (!info.SHA.empty()) t.KV("Commit", info.SHA);
        t.KV("Task", Dash(info.Task));
        t.KV("Library", Dash(info.Library));
        t.KV("License", Dash(info.License));
        t.KV("Gated", info.Gated ? "yes" : "");
        t.KV("Size", modelSize(info.SizeBytes));
        // With no suggestions the row is left out. With some, each missing value becomes "-", so a
        // suggestion without memory_mb ends in "memory - MiB".
        if (!info.Suggested.empty())
            t.KV("Suggested", fmt::format("engine {} on {}, cpu {}, memory {} MiB", plainValue(info.Suggested, "engine"),
                                          plainValue(info.Suggested, "device"), plainValue(info.Suggested, "cpu"),
                                          plainValue(info.Suggested, "memory_mb")));
        // Each warning gets a row of its own under the same key, in the order of the reply.
        for (const auto& w : info.Warnings) t.KV("Warning", warningText(w));
        t.Header("ENGINE", "DEVICES", "API", "RECOMMENDED");
        for (const auto& e : info.Engines)
            t.Row(e.Engine, fmt::format("{}", fmt::join(e.Devices, ", ")), e.API, e.Recommended ? "yes" : "");
    });
}

}  // namespace

// Builds the command. Run shares ownership of the options that the flags point into, and takes the
// Hub id from args[0], which ExactArgs(1) guarantees.
std::unique_ptr<cli::Command> newModelsInfoCmd(App& app) {
    auto io = std::make_shared<ModelsInfoOptions>();
    auto info = std::make_unique<cli::Command>();
    info->Use = "info HF_ID";
    info->Short = "Show a Hub model with the engines that serve it and Zelk's suggested settings";
    info->Args = cli::ExactArgs(1);
    info->Flags().StringVar(&io->revision, "revision", "", "", "branch, tag or commit (default main)");
    info->Flags().StringVar(&io->region, "region", "", "", "size the suggestion for this region's GPUs");
    info->Run = [&app, io](cli::Command& cmd, const std::vector<std::string>& args) {
        runModelsInfo(cmd.Context(), app, *io, args[0]);
    };
    return info;
}

}  // namespace zelk::cmd
