// `zelk topics publish`: an event to a topic, its data from --data, --file or stdin.
#include <memory>
#include <vector>

#include "api/client.hpp"
#include "api/triggers/topics.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/helpers/helpers.hpp"
#include "cmd/topics/topics.hpp"
#include "output/cells.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"
#include "util/text.hpp"
#include "util/user_text.hpp"

namespace zelk::cmd {

namespace {

// Publishes one event to a topic. The run function first turns the options into a complete
// request: it picks one source for the data, reads it, and checks it as JSON or as text depending
// on the content type. Only then does it ask for a client and send, so bad input is refused
// without a request. Whichever way the check goes, the data field ends up holding JSON text.
const char* kPublishLong =
    "Every project with a topic trigger on the topic receives the event as a CloudEvent. Its type\n"
    "comes from --type (zelk.topic.published by default). The data is JSON unless --content-type\n"
    "names another type (text/plain, application/xml, …); then the text is published verbatim under\n"
    "that content type. Needs events.send.";

const char* kPublishExample = R"(  zelk topics publish orders --data '{"id":42}' --type order.created --subject orders/42
  zelk topics publish orders --file order.json
  cat order.json | zelk topics publish orders
  zelk topics publish notes --data "hello" --content-type text/plain)";

struct TopicPublishOptions {
    std::string data;
    std::string file;
    std::string contentType;
    std::string type;
    std::string subject;
    std::string id;
};

// The event data from --data, --file or standard input, checked against its content type.
api::PublishInput publishInput(App& app, const TopicPublishOptions& o) {
    if (!o.data.empty() && !o.file.empty()) throw usageError("give --data or --file, not both");
    std::string data;
    std::string source = "standard input";  // where the data came from, named when it is refused
    // An empty `--data ""` counts as not given, so the choice moves on to --file and then to
    // standard input.
    if (!o.data.empty()) {
        data = readArgBytes(app, o.data, "--data");
        // Examples: `--data @order.json` is named as order.json, inline JSON as "flag --data",
        // while `-` and `@-` keep "standard input".
        if (o.data != "-" && o.data != "@-") source = o.data[0] == '@' ? o.data.substr(1) : "flag --data";
    } else if (!o.file.empty()) {
        data = readFileArgBytes(app, o.file, "--file");
        if (o.file != "-") source = o.file;
    } else {
        // At a terminal the read would sit waiting for typed input, so this is refused before
        // reading.
        if (app.interactive()) throw usageError("no event data: pass --data or --file, or pipe the data to stdin");
        data = readArgBytes(app, "-", "the event data");
    }
    // Data of nothing but white space counts as none. `--data null` passes, being four characters
    // of valid JSON.
    if (util::trimSpace(data).empty())
        throw usageError(
            "no event data: pass --data, --file or pipe it to stdin (--data null publishes an event without data)");

    api::PublishInput in;
    std::string contentType(util::trimSpace(o.contentType));
    // Letter case is ignored but the whole type must match: `Application/JSON` is checked as JSON,
    // while a type with parameters after it takes the text branch.
    if (contentType.empty() || util::asciiLower(contentType) == "application/json") {
        if (!userJSON(data))
            throw usageError(
                "the event data is not valid JSON; pass --content-type (e.g. text/plain) to publish it as is");
        // ContentType stays unset on this path, even when application/json was spelled out.
        in.Data = util::withoutByteOrderMark(std::move(data));  // the value checked, without a mark before it
    } else {
        // Sent as text, it is the user's text: UTF-16 (a NUL after each letter without its mark) is
        // refused as any file of theirs is, naming it; other bytes that are no text are binary.
        if (auto note = util::nonTextNote(data)) {
            // A non-empty note means the bytes can be explained to the user, so checkUserText gets
            // the first chance to throw, naming the source. An empty note, or a check that
            // returns, ends in the general refusal below.
            if (!note->empty()) util::checkUserText(data, source);
            throw usageError("binary data cannot be published through the API; publish it from a function with the SDK");
        }
        // Wraps the text as a JSON string, quotes and escapes included: hello becomes "hello", and
        // a line break inside it becomes \n. The content type beside it tells that the string is
        // the text itself.
        in.Data = Json(data).dump();
        in.ContentType = contentType;
    }
    // These three are passed on unchecked, empty when their flag is absent.
    in.Type = o.type;
    in.Subject = o.subject;
    in.ID = o.id;
    return in;
}

void runTopicPublish(std::stop_token ctx, App& app, const TopicPublishOptions& o, const std::string& topic) {
    // Comes before app.Client(), so errors in the data show up first.
    auto in = publishInput(app, o);
    auto c = app.Client();
    auto published = api::PublishTopic(*c, ctx, topic, in);
    app.Printer().Print(published, [&](output::TableWriter& w) {
        // Taken from the reply, so an id the user did not choose is shown as well.
        w.KV("Event", published.ID);
        w.KV("Stream id", output::Dash(published.StreamID));
        w.Note("Published to topic {}.", topic);
    });
}

}  // namespace

std::unique_ptr<cli::Command> newTopicsPublishCmd(App& app) {
    auto po = std::make_shared<TopicPublishOptions>();
    auto publish = std::make_unique<cli::Command>();
    publish->Use = "publish TOPIC";
    publish->Short = "Publish an event to a topic (JSON data from --data, --file or stdin)";
    publish->Long = kPublishLong;
    publish->Example = kPublishExample;
    publish->Args = cli::ExactArgs(1);
    // A reference, so that each flag is added to the command's own set and not to a copy.
    auto& f = publish->Flags();
    f.StringVar(&po->data, "data", "", "", "event data: JSON inline, @file or - (stdin)")
        .form = cli::ValueForm::TextOrFile;
    f.StringVar(&po->file, "file", "", "", "read the event data from a file (- = stdin)").form = cli::ValueForm::Bytes;
    f.StringVar(&po->contentType, "content-type", "", "", "content type of the data (default application/json)");
    f.StringVar(&po->type, "type", "", "", "CloudEvents type of the event (e.g. order.created)");
    f.StringVar(&po->subject, "subject", "", "", "CloudEvents subject of the event");
    f.StringVar(&po->id, "id", "", "", "event id (default: generated)");
    // Sharing `po` keeps the strings alive that the flags above point into.
    publish->Run = [&app, po](cli::Command& c, const std::vector<std::string>& args) {
        runTopicPublish(c.Context(), app, *po, args[0]);
    };
    return publish;
}

}  // namespace zelk::cmd
