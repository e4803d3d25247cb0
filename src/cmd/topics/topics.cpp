// `zelk topics`: the organisation's fan-out topics, listed, created, deleted and published to.
#include <nlohmann/json.hpp>

#include "api/client.hpp"
#include "api/errors.hpp"
#include "api/lookups.hpp"
#include "api/regions/regions_types.hpp"
#include "api/triggers/topics.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/errors.hpp"
#include "cmd/helpers.hpp"
#include "cmd/triggers/triggers.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace zelk::cmd {

namespace {

const char* kNoTopics = "this Zelk API has no topics (an older Zelk version)";

const char* kTopicsLong =
    "A topic delivers each event published to it to every project that has a topic trigger on it\n"
    "(zelk triggers add --type topic --set topic=NAME). Topics live in a region with Redis.\n"
    "Creating and deleting a topic needs topics.manage, publishing needs events.send. Functions\n"
    "publish through the publish call of the platform's SDKs.";

const char* kTopicsExample = R"(  zelk topics create orders --region eu-1 --description "new and changed orders"
  zelk topics publish orders --data '{"id":42}' --type order.created
  zelk topics ls)";

const char* kPublishLong =
    "Every project with a topic trigger on the topic receives the event as a CloudEvent. Its type\n"
    "comes from --type (zelk.topic.published by default). The data is JSON unless --content-type\n"
    "names another type (text/plain, application/xml, …); then the text is published verbatim under\n"
    "that content type. Needs events.send.";

const char* kPublishExample = R"(  zelk topics publish orders --data '{"id":42}' --type order.created --subject orders/42
  zelk topics publish orders --file order.json
  cat order.json | zelk topics publish orders
  zelk topics publish notes --data "hello" --content-type text/plain)";

struct TopicCreateOptions {
    std::string region;
    std::string description;
};

struct TopicPublishOptions {
    std::string data;
    std::string file;
    std::string contentType;
    std::string type;
    std::string subject;
    std::string id;
};

template <class F>
auto withTopics(F&& f) -> decltype(f()) {
    try {
        return f();
    } catch (const std::exception& e) {
        if (is(e, api::ErrNotSupported)) throw Error(kNoTopics);
        throw;
    }
}

bool equalFold(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

void runTopicsLs(std::stop_token ctx, App& app) {
    auto c = app.Client();
    auto topics = withTopics([&] { return api::ListTopics(*c, ctx); });
    app.Printer().Print(topics, [&](output::TableWriter& w) {
        w.Header("NAME", "REGION", "SUBSCRIPTIONS", "STREAM", "DESCRIPTION");
        for (const auto& t : topics)
            w.Row(t.Name, output::Dash(t.RegionName), std::to_string(t.Subscriptions), output::Dash(t.Stream),
                  output::Truncate(output::Dash(t.Description), 50));
        if (topics.empty()) w.Note("No topics. Create one with `zelk topics create NAME --region REGION`.");
    });
}

void runTopicCreate(std::stop_token ctx, App& app, const TopicCreateOptions& o, const std::string& name) {
    auto c = app.Client();
    auto region = api::FindRegion(*c, ctx, o.region);
    auto t = withTopics([&] { return api::CreateTopic(*c, ctx, name, region.ID, o.description); });
    app.Printer().Print(t, [&](output::TableWriter& w) {
        w.KV("Topic", t.Name);
        w.KV("Region", output::Dash(t.RegionName));
        w.KV("Stream", output::Dash(t.Stream));
        if (!t.Description.empty()) w.KV("Description", t.Description);
        w.Note("Subscribe a project with `zelk triggers add --type topic --set topic={}`.", t.Name);
    });
}

void runTopicDelete(std::stop_token ctx, App& app, bool yes, const std::string& name) {
    auto c = app.Client();
    app.confirm("Delete topic " + name + " and the events in its stream?", yes);
    api::DeleteTopic(*c, ctx, name);
    Json value = Json::object();
    value["deleted"] = name;
    app.Printer().Print(value, [&](output::TableWriter& w) { w.Note("Topic {} deleted.", name); });
}

// The event data from --data, --file or standard input, checked against its content type.
api::PublishInput publishInput(App& app, const TopicPublishOptions& o) {
    if (!o.data.empty() && !o.file.empty()) throw usageError("give --data or --file, not both");
    std::string data;
    if (!o.data.empty()) {
        data = readArg(app, o.data, "--data");
    } else if (!o.file.empty()) {
        data = readFileArg(app, o.file, "--file");
    } else {
        if (app.interactive()) throw usageError("no event data: pass --data or --file, or pipe the data to stdin");
        data = readArg(app, "-", "the event data");
    }
    if (util::trimSpace(data).empty())
        throw usageError(
            "no event data: pass --data, --file or pipe it to stdin (--data null publishes an event without data)");

    api::PublishInput in;
    std::string contentType(util::trimSpace(o.contentType));
    if (contentType.empty() || equalFold(contentType, "application/json")) {
        if (!nlohmann::json::accept(data))
            throw usageError(
                "the event data is not valid JSON; pass --content-type (e.g. text/plain) to publish it as is");
        in.Data = data;
    } else {
        if (!util::validUTF8(data))
            throw usageError("binary data cannot be published through the API; publish it from a function with the SDK");
        in.Data = Json(data).dump();
        in.ContentType = contentType;
    }
    in.Type = o.type;
    in.Subject = o.subject;
    in.ID = o.id;
    return in;
}

void runTopicPublish(std::stop_token ctx, App& app, const TopicPublishOptions& o, const std::string& topic) {
    auto in = publishInput(app, o);
    auto c = app.Client();
    auto published = api::PublishTopic(*c, ctx, topic, in);
    app.Printer().Print(published, [&](output::TableWriter& w) {
        w.KV("Event", published.ID);
        w.KV("Stream id", output::Dash(published.StreamID));
        w.Note("Published to topic {}.", topic);
    });
}

}  // namespace

std::unique_ptr<cli::Command> newTopicsCmd(App& app) {
    auto group = std::make_unique<cli::Command>();
    group->Use = "topics";
    group->Aliases = {"topic"};
    group->Short = "Fan-out topics of the organization: list, create, delete, publish";
    group->Long = kTopicsLong;
    group->Example = kTopicsExample;
    group->Args = cli::NoArgs();
    group->Run = [&app](cli::Command& c, const std::vector<std::string>&) { runTopicsLs(c.Context(), app); };

    auto ls = std::make_unique<cli::Command>();
    ls->Use = "ls";
    ls->Aliases = {"list"};
    ls->Short = "List the organization's topics";
    ls->Args = cli::NoArgs();
    ls->Run = [&app](cli::Command& c, const std::vector<std::string>&) { runTopicsLs(c.Context(), app); };
    group->AddCommand(std::move(ls));

    auto co = std::make_shared<TopicCreateOptions>();
    auto create = std::make_unique<cli::Command>();
    create->Use = "create NAME";
    create->Short = "Create a topic in a region (the region needs Redis)";
    create->Args = cli::ExactArgs(1);
    create->Flags().StringVar(&co->region, "region", "", "", "region name or id (default: the only active region)");
    create->Flags().StringVar(&co->description, "description", "", "", "what the topic carries");
    create->Run = [&app, co](cli::Command& c, const std::vector<std::string>& args) {
        runTopicCreate(c.Context(), app, *co, args[0]);
    };
    group->AddCommand(std::move(create));

    auto yes = std::make_shared<bool>(false);
    auto del = std::make_unique<cli::Command>();
    del->Use = "delete NAME";
    del->Aliases = {"rm", "remove"};
    del->Short = "Delete a topic (refused while triggers subscribe to it)";
    del->Args = cli::ExactArgs(1);
    del->Flags().BoolVar(yes.get(), "yes", "y", false, "do not ask for confirmation");
    del->Run = [&app, yes](cli::Command& c, const std::vector<std::string>& args) {
        runTopicDelete(c.Context(), app, *yes, args[0]);
    };
    group->AddCommand(std::move(del));

    auto po = std::make_shared<TopicPublishOptions>();
    auto publish = std::make_unique<cli::Command>();
    publish->Use = "publish TOPIC";
    publish->Short = "Publish an event to a topic (JSON data from --data, --file or stdin)";
    publish->Long = kPublishLong;
    publish->Example = kPublishExample;
    publish->Args = cli::ExactArgs(1);
    auto& f = publish->Flags();
    f.StringVar(&po->data, "data", "", "", "event data: JSON inline, @file or - (stdin)");
    f.StringVar(&po->file, "file", "", "", "read the event data from a file (- = stdin)");
    f.StringVar(&po->contentType, "content-type", "", "", "content type of the data (default application/json)");
    f.StringVar(&po->type, "type", "", "", "CloudEvents type of the event (e.g. order.created)");
    f.StringVar(&po->subject, "subject", "", "", "CloudEvents subject of the event");
    f.StringVar(&po->id, "id", "", "", "event id (default: generated)");
    publish->Run = [&app, po](cli::Command& c, const std::vector<std::string>& args) {
        runTopicPublish(c.Context(), app, *po, args[0]);
    };
    group->AddCommand(std::move(publish));
    return group;
}

}  // namespace zelk::cmd
