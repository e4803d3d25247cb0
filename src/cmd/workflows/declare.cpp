// `zelk workflows declare -f FILE`: the project's whole list of workflow definitions from a JSON
// or YAML file, after asking before the workflows it leaves out are archived.
#include <set>

#include <yaml-cpp/yaml.h>

#include "api/client.hpp"
#include "api/json_parse.hpp"
#include "api/projects/projects_types.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/helpers/helpers.hpp"
#include "cmd/workflows/workflows.hpp"
#include "output/printer.hpp"
#include "projectfile/yaml_decoder.hpp"
#include "util/json.hpp"
#include "util/json_text.hpp"
#include "util/yaml_load.hpp"

namespace zelk::cmd {

namespace {

// Reads bytes from the named file or stdin, turns them into one JSON value, cuts that into a
// vector of definitions and sends the vector to the API in a single call. runWfDeclare drives
// this. It parses before it looks up the project, so a malformed file ends as a usage error early.
// It then lists the current workflows to name those about to be archived, and asks before it
// sends. parseWorkflowDefinitions stands outside the unnamed namespace and reports errors without
// a file name, which the caller adds.
const char* kDeclareLong =
    "Set the project's workflow definitions from a file: JSON or YAML, a list of definitions or\n"
    "{\"workflows\": [...]} (the format of zelk.workflows.json, docs/workflows.md § Options).\n"
    "Workflows that the file does not list are archived: their runs stay, they start no new runs.\n"
    "A project whose function serves the SDK gets its definitions from the code again at the next\n"
    "sync.";

// The flags write into this struct through raw pointers, so newWfDeclareCmd holds it in a
// shared_ptr that the Run lambda keeps alive.
struct WfDeclareOptions {
    std::string file;
    bool yes = false;
};

// The file as a generic value: JSON, else YAML with the JSON types. A file that is JSON by its
// grammar is read as JSON only: its error (nesting too deep) is the error, never a YAML reading
// that would send its numbers as texts.
Json decodeDefinitions(std::string_view bytes) {
    try {
        return api::parseUserJSON(bytes);
    } catch (const nlohmann::json::exception& e) {
        // When the bytes are not JSON the exception is dropped and control falls to the YAML
        // reading below. This handler must stay ahead of the std::exception one, its base class,
        // or the message would not go through jsonMessage.
        if (api::isJSON(bytes)) throw Error(rec::jsonMessage(e));
    } catch (const std::exception&) {
        if (api::isJSON(bytes)) throw;
    }
    projectfile::Value value;
    try {
        const std::string text(bytes);
        YAML::Node root = util::loadYAML(text);
        projectfile::strict::Decoder dec(text.size());
        value = dec.any(root);
    } catch (const YAML::Exception& e) {
        // YAML::Exception derives from std::exception too, so the same order of handlers applies
        // here.
        throw Error("neither JSON nor YAML: " + projectfile::strict::yamlErrorText(e));
    } catch (const std::exception& e) {
        throw Error(std::string("neither JSON nor YAML: ") + e.what());
    }
    Json out(value);
    try {
        // YAML has scalars that JSON lacks, such as .inf. A failure here gets its own message
        // because the text did read as YAML.
        util::checkJSON(out);
    } catch (const std::exception& e) {
        throw Error(std::string("the YAML holds values JSON cannot represent: ") + e.what());
    }
    return out;
}

void runWfDeclare(cli::Command& cmd, App& app, const WfDeclareOptions& o) {
    const std::string bytes = readFileArg(app, o.file, "--file");
    std::vector<Json> defs;
    try {
        defs = parseWorkflowDefinitions(bytes);
    } catch (const std::exception& e) {
        // The user sees, for example, "defs.yaml: definition #2 has no name".
        throw usageError(o.file + ": " + e.what());
    }
    const auto ctx = wfContext(cmd);
    auto [c, p] = app.Project(ctx.Stop);
    // Must be fetched before the declare call: the names to archive come from the state before the
    // change.
    auto current = api::ListWorkflows(*c, ctx, p.ID);

    std::set<std::string> declared;
    // at() and get() find a string here because parseWorkflowDefinitions has refused entries
    // without one. A repeated name collapses in the set, while defs keeps both entries.
    for (const auto& d : defs) declared.insert(d.at("name").get<std::string>());
    std::string archived;
    // Workflows already archived are skipped. With a, b and an archived c in the project and only
    // a in the file, the text becomes "b".
    for (const auto& wf : current.Data)
        if (!wf.Archived && !declared.count(wf.Name)) archived += (archived.empty() ? "" : ", ") + wf.Name;
    // Without anything to archive no question is asked. An empty list in the file names every
    // workflow still active.
    if (!archived.empty()) app.confirm("Archive " + archived + " of " + p.Name, o.yes);

    auto res = api::DeclareWorkflows(*c, ctx, p.ID, defs);
    app.Progress("Declared {} for {}.", countLabel(static_cast<int64_t>(defs.size()), "workflow"), p.Name);
    if (app.Printer().Machine()) {
        app.Printer().Print(res);
        return;
    }
    printWorkflowList(app, p, res.Data, res.App, "");
}

}  // namespace

// Accepts both file shapes and returns the entries in file order. An empty list is valid and gives
// an empty vector; only the name of each entry is checked here, the other fields pass through
// untouched.
std::vector<Json> parseWorkflowDefinitions(std::string_view bytes) {
    Json value = decodeDefinitions(bytes);
    if (value.is_object()) {
        auto it = value.find("workflows");
        // A missing key becomes null, which the array check below refuses. The element lives
        // inside value, so it is copied out before value is overwritten.
        value = it == value.end() ? Json() : Json(*it);
    }
    if (!value.is_array())
        throw Error("expected a list of workflow definitions or {\"workflows\": [...]}");
    std::vector<Json> defs;
    for (size_t i = 0; i < value.size(); i++) {
        const Json& d = value[i];
        // Positions in messages count from 1: the entry at index 0 is reported as #1.
        if (!d.is_object()) throw Error(fmt::format("definition #{} is not an object", i + 1));
        auto name = d.find("name");
        if (name == d.end() || !name->is_string() || name->get<std::string>().empty())
            throw Error(fmt::format("definition #{} has no name", i + 1));
        defs.push_back(d);
    }
    return defs;
}

std::unique_ptr<cli::Command> newWfDeclareCmd(App& app) {
    auto o = std::make_shared<WfDeclareOptions>();
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = "declare -f FILE";
    cmd->Short = "Declare the project's workflow definitions through the API";
    cmd->Long = kDeclareLong;
    cmd->Example = "  zelk workflows declare -f zelk.workflows.json";
    cmd->Args = cli::NoArgs();
    cmd->Flags().StringVar(&o->file, "file", "f", "", "definitions file (JSON or YAML; - for stdin)")
        .form = cli::ValueForm::Bytes;
    cmd->Flags().MarkRequired("file");
    cmd->Flags().BoolVar(&o->yes, "yes", "y", false, "archive workflows the file does not list without asking");
    cmd->Run = [&app, o](cli::Command& c, const std::vector<std::string>&) { runWfDeclare(c, app, *o); };
    return cmd;
}

}  // namespace zelk::cmd
