// `zelk open`: the project's URL in the browser, or printed with --print.
#include <algorithm>

#include "api/client.hpp"
#include "api/projects/projects_types.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/commands.hpp"
#include "util/fileio.hpp"
#include "util/text.hpp"

namespace zelk::cmd {

namespace {

struct OpenOptions {
    bool print = false;
};

// Only web addresses go to the system's URL handler: the address comes from the server, and
// any other scheme could open a local file or start a program.
bool webAddress(const std::string& url) {
    std::string lower = util::asciiLower(url.substr(0, 8));
    return lower.starts_with("http://") || lower.starts_with("https://");
}

void runOpen(std::stop_token ctx, App& app, const OpenOptions& o) {
    auto [c, p] = app.Project(ctx);
    const std::string& url = p.EndpointURL;
    if (url.empty()) throw Error(fmt::format("project {} has no URL (trigger {})", p.Name, p.Config.Trigger()));
    if (o.print || !app.OpenURL) {
        util::writeAll(*app.Out, url + "\n");
        return;
    }
    if (!webAddress(url)) {
        util::writeAll(*app.Out, url + "\n");
        throw Error("open the browser: refusing to open " + util::quote(url) +
                    ": only http and https addresses open in the browser");
    }
    app.Progress("Opening {}", url);
    try {
        app.OpenURL(url);
    } catch (const std::exception&) {
        util::writeAll(*app.Out, url + "\n");
        rethrow_wrapped("open the browser");
    }
}

}  // namespace

std::unique_ptr<cli::Command> newOpenCmd(App& app) {
    auto o = std::make_shared<OpenOptions>();
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = "open";
    cmd->Short = "Open the project URL in the browser";
    cmd->Args = cli::NoArgs();
    cmd->Run = [&app, o](cli::Command& c, const std::vector<std::string>&) { runOpen(c.Context(), app, *o); };
    cmd->Flags().BoolVar(&o->print, "print", "", false, "print the URL instead of opening it");
    return cmd;
}

}  // namespace zelk::cmd
