// `zelk models invoke`: one request to a model service through the API.
#include <fmt/format.h>

#include "api/client.hpp"
#include "api/models/services.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/helpers/helpers.hpp"
#include "cmd/models/models.hpp"
#include "output/cells.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace zelk::cmd {

using output::Dash;

namespace {

// Sends one request to a model service and prints what comes back. newModelsInvokeCmd ties the
// flags to a shared options struct, and its Run passes them on with the service reference.
// runModelsInvoke checks the method and reads the body before it looks the service up, so bad
// input ends the command without a lookup. The answer is printed before its status is judged.
const char* const kInvokeLong =
    "The request goes through the Zelk API. --path is one of the engine's paths (default: the\n"
    "service's playground path, such as /v1/chat/completions, /v1/embeddings or /predict).\n"
    "--data is the JSON body: inline, @file.json, or - for standard input.";

const char* const kInvokeExample =
    "  zelk models invoke minilm --path /v1/embeddings --data '{\"input\":\"hello\"}'\n"
    "  zelk models invoke qwen --path /v1/chat/completions --data @chat.json\n"
    "  zelk models invoke qwen -X GET --path /v1/models";

struct ModelsInvokeOptions {
    std::string path, method, data;
};

void runModelsInvoke(std::stop_token ctx, App& app, const ModelsInvokeOptions& o, const std::string& ref) {
    std::string method = util::asciiUpper(o.method);
    // An empty method passes and is handed on empty; `-X get` has already become GET, while PUT is
    // a usage error.
    if (!method.empty() && method != "GET" && method != "POST") throw usageError("--method must be GET or POST");
    std::string body = readJSONArg(app, "--data", o.data);
    auto [c, s] = findModelService(ctx, app, ref);
    std::string path = o.path;
    // Playground may be empty, so it is tested before its Path is read; without a usable path
    // there the request goes to /predict.
    if (path.empty()) path = s.Playground && !s.Playground->Path.empty() ? s.Playground->Path : "/predict";
    auto res = api::InvokeModelService(*c, ctx, s.ID, path, method, body);
    auto printer = app.Printer();
    if (printer.Machine()) {
        printer.Print(res);
    } else {
        app.Progress("{} {} ({} ms)", res.Status, Dash(res.ContentType), res.DurationMS);
        *app.Out << res.BodyText() << "\n";
    }
    // Comes after the printing so that the body of an error answer is still shown: a 404 prints
    // its body and then fails.
    if (res.Status >= 400) throw Error(fmt::format("the model service answered {}", res.Status));
}

}  // namespace

std::unique_ptr<cli::Command> newModelsInvokeCmd(App& app) {
    // The flags write into this struct, and the pointer copied into Run keeps it alive after this
    // function returns.
    auto o = std::make_shared<ModelsInvokeOptions>();
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = "invoke SERVICE";
    cmd->Short = "Send one request to a model service (it wakes a service scaled to zero)";
    cmd->Long = kInvokeLong;
    cmd->Example = kInvokeExample;
    cmd->Args = cli::ExactArgs(1);
    cmd->Flags().StringVar(&o->path, "path", "", "", "request path (default: the service's playground path)");
    cmd->Flags().StringVar(&o->method, "method", "X", "", "POST (default) or GET");
    cmd->Flags().StringVar(&o->data, "data", "d", "", "JSON body, @file.json or - (stdin)")
        .form = cli::ValueForm::TextOrFile;
    cmd->Run = [&app, o](cli::Command& c, const std::vector<std::string>& args) {
        runModelsInvoke(c.Context(), app, *o, args[0]);
    };
    return cmd;
}

}  // namespace zelk::cmd
