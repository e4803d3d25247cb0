// zelk alerts channels: listing, creating, changing, removing and testing the channels alerts
// are sent to. Channel secrets are write-only; nothing here prints one.
#include <algorithm>
#include <tuple>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "api/client.hpp"
#include "api/errors.hpp"
#include "api/json_parse.hpp"
#include "api/observability/alerts.hpp"
#include "cli/command.hpp"
#include "cmd/alerts/alerts.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/helpers/helpers.hpp"
#include "cmd/observability_views/obs_text.hpp"
#include "output/cells.hpp"
#include "output/printer.hpp"
#include "util/json_text.hpp"
#include "util/text.hpp"
#include "util/words.hpp"

namespace zelk::cmd {

namespace {

// Turns command line flags into alert channel requests and prints the answers. newAlertChannelsCmd
// builds the command tree; parsed values land in heap objects shared with the Run handlers, which
// pass them to the runAlertChannels functions. Create and update both merge their settings flags
// into one JSON object with obsChannelFlags::configMap before they ask for a client. Update, rm
// and test first look the channel up by the user's reference and then work with its ID.
// obsChannelTarget picks the destination text for both the table and the single-channel view.
const char* kChannelCreateExample =
    "  zelk alerts channels create ops-mail --type email --email ops@example.com\n"
    "  zelk alerts channels create oncall --type slack --webhook-url @slack-url.txt\n"
    "  zelk alerts channels create hook --type webhook --url https://hooks.example.com/zelk --secret -";

// Create checks --type against this list and prints it in the error in this order. A new type also
// needs a branch in obsChannelTarget, or its target shows as "-".
const std::vector<std::string> kChannelTypes = {"email", "slack", "teams", "telegram", "webhook"};

// The flag values of one create or update command.
struct obsChannelFlags {
    // These hold the flag texts as typed; a file or standard input is read only in configMap, when
    // the command runs.
    std::vector<std::string> emails;
    std::string webhookURL, botToken, chatID, url, secret, config;
    // True is also the flag's default, so the value alone can't tell whether the user gave it.
    // Create and update ask Changed("enabled") before they send it.
    bool enabled = true;

    // Binds the flags to the members of this object, so it must stay at its address until the
    // command has run. Each command needs an object of its own, or two commands would write to the
    // same values.
    void register_(cli::Command& cmd) {
        auto& f = cmd.Flags();
        f.StringArrayVar(&emails, "email", "", {}, "email: an address (repeatable, up to 20)");
        f.StringVar(&webhookURL, "webhook-url", "", "", "slack, teams: the incoming webhook URL (@file or - reads it)")
            .form = cli::ValueForm::TextOrFile;
        f.StringVar(&botToken, "bot-token", "", "", "telegram: the bot token (@file or - reads it)")
            .form = cli::ValueForm::TextOrFile;
        f.StringVar(&chatID, "chat-id", "", "", "telegram: the chat id (-100… or @channel)");
        f.StringVar(&url, "url", "", "", "webhook: the URL alerts are posted to (@file or - reads it)")
            .form = cli::ValueForm::TextOrFile;
        f.StringVar(&secret, "secret", "", "",
                    "webhook: signing secret, at least 16 characters (@file or - reads it)")
            .form = cli::ValueForm::TextOrFile;
        f.StringVar(&config, "config", "", "", "the whole config as JSON, @file.json or -")
            .form = cli::ValueForm::TextOrFile;
        f.BoolVar(&enabled, "enabled", "", true, "send alerts through the channel (--enabled=false pauses it)");
    }

    // The configuration object: --config first, then the keys of the flags given, which replace
    // members of the same name. Values read from files or standard input are trimmed; only one
    // flag may read standard input.
    Json configMap(cli::Command& cmd, App& app) const {
        // A flag given with an empty value still counts as given here. --config differs: empty
        // text there means that it was not used.
        auto given = [&](const char* name) { return cmd.Flags().Changed(name); };
        Json out = Json::object();
        if (!config.empty()) {
            Json doc = api::parseUserJSON(readJSONArg(app, "--config", config));
            // The steps below set members by name, which needs an object; an array or a plain
            // value has to end here.
            if (!doc.is_object()) throw usageError("--config must be a JSON object");
            out = std::move(doc);
        }
        if (given("email")) {
            Json list = Json::array();
            for (const auto& e : emails) list.push_back(std::string(util::trimSpace(e)));
            out["emails"] = std::move(list);
        }
        // Each entry is a flag, a pointer to its value and the JSON key. With --config
        // {"url":"a","secret":"b"} and --url c, the result is {"url":"c","secret":"b"}.
        for (auto [flag, value, key] : {std::tuple{"webhook-url", &webhookURL, "webhook_url"},
                                        std::tuple{"bot-token", &botToken, "bot_token"},
                                        std::tuple{"url", &url, "url"}, std::tuple{"secret", &secret, "secret"}}) {
            if (!given(flag)) continue;
            out[key] = std::string(util::trimSpace(readArg(app, *value, std::string("--") + flag)));
        }
        // Taken as typed, without readArg: a chat id such as "@channel" starts with the sign that
        // names a file in the flags above.
        if (given("chat-id")) out["chat_id"] = chatID;
        return out;
    }
};

// The destination of a channel as its listing shows it; never a secret.
std::string obsChannelTarget(const api::AlertChannel& ch) {
    // The keys read here are partly not those configMap writes: slack and teams are shown by
    // webhook_host and a webhook by url_host, never by the full URL.
    const auto& type = ch.Type;
    if (type == "email") {
        auto it = ch.Config.find("emails");
        // A missing list, or one that is no array, shows as "-" instead of failing the whole
        // listing.
        if (it == ch.Config.end() || !it->second.is_array()) return "-";
        std::vector<std::string> items;
        for (const auto& e : it->second) items.push_back(util::valueText(e).value_or(""));
        // A channel can hold up to 20 addresses, so the joined text is cut at 40 to keep the
        // column narrow.
        return output::Truncate(fmt::format("{}", fmt::join(items, ", ")), 40);
    }
    if (type == "slack" || type == "teams") return output::Dash(ch.Config.String("webhook_host"));
    if (type == "webhook") {
        std::string host = output::Dash(ch.Config.String("url_host"));
        // String yields text, hence the comparison with "true". A channel on hooks.example.com
        // with a secret shows as "hooks.example.com (signed)".
        return ch.Config.String("secret_set") == "true" ? host + " (signed)" : host;
    }
    if (type == "telegram") return "chat " + output::Dash(ch.Config.String("chat_id"));
    return "-";
}

// Create and update both end here, with the channel as the server returned it rather than the
// input that was sent.
void printChannel(App& app, const api::AlertChannel& ch) {
    app.Printer().Print(ch, [&](output::TableWriter& t) {
        t.KV("Name", ch.Name);
        t.KV("ID", ch.ID);
        t.KV("Type", ch.Type);
        t.KV("Target", obsChannelTarget(ch));
        t.KV("Enabled", util::yesNo(ch.IsEnabled));
        // The line appears only when a test time is recorded; a failed test adds its error text.
        if (!ch.LastTestAt.empty()) {
            bool ok = ch.LastTestOK.value_or(true);
            t.KV("Last test", ch.LastTestAt + " (" + (ok ? "ok" : "failed: " + ch.LastTestError) + ")");
        }
    });
}

void runAlertChannelsList(std::stop_token ctx, App& app) {
    auto channels = api::ListAlertChannels(*app.Client(), ctx);
    app.Printer().Print(channels, [&](output::TableWriter& t) {
        t.Header("NAME", "TYPE", "TARGET", "ENABLED", "LAST TEST", "ID");
        for (const auto& ch : channels) {
            // LastTestOK has three states: unset shows "-", which is different from a test that
            // failed.
            std::string last = !ch.LastTestOK ? "-" : *ch.LastTestOK ? "ok" : "failed";
            t.Row(ch.Name, ch.Type, obsChannelTarget(ch), util::yesNo(ch.IsEnabled), last, ch.ID);
        }
    });
}

void runAlertChannelsCreate(cli::Command& cmd, App& app, const obsChannelFlags& f, const std::string& type,
                            const std::string& name) {
    // The type and the settings are checked before a client is asked for, so a usage error ends
    // the command with nothing sent. A wrong type also ends it before configMap reads any file or
    // standard input.
    if (std::find(kChannelTypes.begin(), kChannelTypes.end(), type) == kChannelTypes.end())
        throw usageErrorf("--type must be one of {}", fmt::join(kChannelTypes, ", "));
    Json config = f.configMap(cmd, app);
    // Empty means that no settings flag added a member. `--config {}` alone ends here too.
    if (config.empty())
        throw usageError(
            "give the channel's settings (--email, --webhook-url, --bot-token and --chat-id, --url, or --config)");
    auto c = app.Client();
    api::AlertChannelInput in;
    in.Name = name;
    in.Type = type;
    in.Config = std::move(config);
    // Stays unset without --enabled, so that the request states no value the user did not choose.
    if (cmd.Flags().Changed("enabled")) in.IsEnabled = f.enabled;
    auto ch = api::CreateAlertChannel(*c, cmd.Context(), in);
    app.Progress("Created alert channel {}; send a test with {}.", ch.Name,
                 shellJoinQuoted({"zelk", "alerts", "channels", "test", outside(ch.Name)}));
    printChannel(app, ch);
}

void runAlertChannelsUpdate(cli::Command& cmd, App& app, const obsChannelFlags& f, const std::string& newName,
                            const std::string& ref) {
    auto given = [&](const char* name) { return cmd.Flags().Changed(name); };
    Json config = f.configMap(cmd, app);
    // The check asks whether a flag was given, not what it holds, so `--enabled=false` alone is a
    // valid change. An empty --config object is not.
    if (config.empty() && !given("name") && !given("enabled")) throw usageError("give at least one flag to change");
    auto ctx = cmd.Context();
    auto c = app.Client();
    // The update needs the ID, while the user may give a name.
    auto ch = api::FindAlertChannel(*c, ctx, ref);
    api::AlertChannelInput in;
    if (given("name")) in.Name = newName;
    // Only what was given is set in the input. An unset field means "no change", so an empty
    // config must not be passed on as one.
    if (!config.empty()) in.Config = std::move(config);
    if (given("enabled")) in.IsEnabled = f.enabled;
    printChannel(app, api::UpdateAlertChannel(*c, ctx, ch.ID, std::move(in)));
}

void runAlertChannelsRemove(std::stop_token ctx, App& app, bool yes, const std::string& ref) {
    auto c = app.Client();
    auto ch = api::FindAlertChannel(*c, ctx, ref);
    // The lookup comes first so that the question can show the channel's name. The result of
    // confirm is not looked at, so a refusal has to leave this function by an exception for the
    // channel to be kept.
    app.confirm("Delete alert channel " + ch.Name, yes);
    api::DeleteAlertChannel(*c, ctx, ch.ID);
    app.Progress("Deleted alert channel {}.", ch.Name);
}

void runAlertChannelsTest(std::stop_token ctx, App& app, const std::string& ref) {
    auto c = app.Client();
    auto ch = api::FindAlertChannel(*c, ctx, ref);
    auto res = api::TestAlertChannel(*c, ctx, ch.ID);
    app.Printer().Print(res, [&](output::TableWriter& t) {
        t.KV("Channel", ch.Name);
        t.KV("Delivered", util::yesNo(res.OK));
        t.KV("Response code", res.ResponseCode ? std::to_string(*res.ResponseCode) : "-");
        if (!res.Error.empty()) t.KV("Error", res.Error);
    });
    // Thrown after printing, so that the user sees the response code and the error and the command
    // still ends as failed.
    if (!res.OK) throw api::FailedError("test message of alert channel", ch.Name, "", res.Error);
}

}  // namespace

std::unique_ptr<cli::Command> newAlertChannelsCmd(App& app) {
    auto group = std::make_unique<cli::Command>();
    group->Use = "channels";
    group->Aliases = {"channel"};
    group->Short = "Alert channels: email, slack, teams, telegram, webhook";
    group->Args = cli::NoArgs();
    // `alerts channels` without a subcommand lists the channels, just as `ls` does.
    group->Run = [&app](cli::Command& cmd, const std::vector<std::string>&) {
        runAlertChannelsList(cmd.Context(), app);
    };

    auto ls = std::make_unique<cli::Command>();
    ls->Use = "ls";
    ls->Aliases = {"list"};
    ls->Short = "List alert channels (secrets are never shown)";
    ls->Args = cli::NoArgs();
    ls->Run = [&app](cli::Command& cmd, const std::vector<std::string>&) { runAlertChannelsList(cmd.Context(), app); };
    group->AddCommand(std::move(ls));

    // The flags write into these objects while parsing and the Run handler reads them later, after
    // this function has returned. The handler's copies of the shared pointers keep them alive
    // until then.
    auto cf = std::make_shared<obsChannelFlags>();
    auto type = std::make_shared<std::string>();
    auto create = std::make_unique<cli::Command>();
    create->Use = "create NAME";
    create->Short = "Create an alert channel";
    create->Example = kChannelCreateExample;
    create->Args = cli::ExactArgs(1);
    create->Flags().StringVar(type.get(), "type", "", "", "email, slack, teams, telegram or webhook");
    create->Flags().MarkRequired("type");
    // The flags must be registered before the command is moved into the group, since create is
    // null after that.
    cf->register_(*create);
    create->Run = [&app, cf, type](cli::Command& cmd, const std::vector<std::string>& args) {
        runAlertChannelsCreate(cmd, app, *cf, *type, args[0]);
    };
    group->AddCommand(std::move(create));

    // Separate from the object of create, so that neither command sees the other's values or
    // defaults.
    auto uf = std::make_shared<obsChannelFlags>();
    auto newName = std::make_shared<std::string>();
    auto update = std::make_unique<cli::Command>();
    update->Use = "update CHANNEL";
    update->Short = "Change an alert channel; settings left out keep their stored (secret) values";
    update->Args = cli::ExactArgs(1);
    uf->register_(*update);
    update->Flags().StringVar(newName.get(), "name", "", "", "new name");
    update->Run = [&app, uf, newName](cli::Command& cmd, const std::vector<std::string>& args) {
        runAlertChannelsUpdate(cmd, app, *uf, *newName, args[0]);
    };
    group->AddCommand(std::move(update));

    auto yes = std::make_shared<bool>(false);
    auto rm = std::make_unique<cli::Command>();
    rm->Use = "rm CHANNEL";
    rm->Aliases = {"delete"};
    rm->Short = "Delete an alert channel (the rules stop sending to it)";
    rm->Args = cli::ExactArgs(1);
    rm->Flags().BoolVar(yes.get(), "yes", "y", false, "do not ask for confirmation");
    rm->Run = [&app, yes](cli::Command& cmd, const std::vector<std::string>& args) {
        runAlertChannelsRemove(cmd.Context(), app, *yes, args[0]);
    };
    group->AddCommand(std::move(rm));

    auto test = std::make_unique<cli::Command>();
    test->Use = "test CHANNEL";
    test->Short = "Send a test message through a channel now";
    test->Args = cli::ExactArgs(1);
    test->Run = [&app](cli::Command& cmd, const std::vector<std::string>& args) {
        runAlertChannelsTest(cmd.Context(), app, args[0]);
    };
    group->AddCommand(std::move(test));
    return group;
}

}  // namespace zelk::cmd
