// `zelk models search`: models of the Hugging Face Hub.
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

namespace zelk::cmd {

using output::Dash;

namespace {

// Fetches one page of Hub models and prints it with a pointer to the next page. The constructor
// ties the flags to a shared options struct, and its Run passes them on with the optional query.
// runModelsSearch checks the sort order and limit before it asks for a client, then sends a single
// search. It does not loop over pages: the user repeats the command with the cursor from the note.
struct ModelsSearchOptions {
    std::string task, library, sort, cursor;
    int limit = 0;
};

void runModelsSearch(std::stop_token ctx, App& app, const ModelsSearchOptions& o, const std::string& query) {
    if (!o.sort.empty() && o.sort != "downloads" && o.sort != "likes" && o.sort != "trending" && o.sort != "updated")
        throw usageError("--sort must be downloads, likes, trending or updated");
    // 0 is the value of a flag not given, so it has to pass and is sent on as 0; -1 and 51 are
    // refused.
    if (o.limit < 0 || o.limit > 50) throw usageError("--limit must be between 1 and 50");
    auto c = app.Client();
    auto [hits, next] = api::SearchHub(
        *c, ctx,
        {.Search = query, .Task = o.task, .Library = o.library, .Sort = o.sort, .Limit = o.limit, .Cursor = o.cursor});
    // Hits and cursor are joined in one value so that printed data carries the way to the next
    // page, not just the rows.
    Json value = {{"data", hits}, {"next_cursor", next}};
    app.Printer().Print(value, [&](output::TableWriter& t) {
        t.Header("MODEL", "TASK", "LIBRARY", "DOWNLOADS", "LIKES", "GATED");
        for (const auto& h : hits)
            t.Row(h.ID, Dash(h.Task), Dash(h.Library), std::to_string(h.Downloads), std::to_string(h.Likes),
                  h.Gated ? "yes" : "");
        // An empty cursor means there is no next page to point to, so the note is left out.
        if (!next.empty()) t.Note("More results: {}", shellJoin({"--cursor", outside(next)}));
    });
}

}  // namespace

std::unique_ptr<cli::Command> newModelsSearchCmd(App& app) {
    auto so = std::make_shared<ModelsSearchOptions>();
    auto search = std::make_unique<cli::Command>();
    search->Use = "search [QUERY]";
    search->Short = "Search the Hugging Face Hub";
    search->Args = cli::MaximumNArgs(1);
    search->Flags().StringVar(&so->task, "task", "", "",
                              "pipeline tag (text-generation, feature-extraction, text-classification, …)");
    search->Flags().StringVar(&so->library, "library", "", "",
                              "library (transformers, sentence-transformers, diffusers, …)");
    search->Flags().StringVar(&so->sort, "sort", "", "", "downloads (default), likes, trending or updated");
    search->Flags().IntVar(&so->limit, "limit", "", 0, "results per page (1-50, default 20)");
    search->Flags().StringVar(&so->cursor, "cursor", "", "", "cursor of the next page (printed after the results)");
    search->Run = [&app, so](cli::Command& cmd, const std::vector<std::string>& args) {
        // The query is optional: with no argument args is empty, and reading args[0] untested
        // would run past its end.
        runModelsSearch(cmd.Context(), app, *so, args.empty() ? "" : args[0]);
    };
    return search;
}

}  // namespace zelk::cmd
