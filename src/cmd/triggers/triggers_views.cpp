// Table views of triggers, their list plan and their stored events. Every text in them comes
// from the sender or the server, so control characters are dropped before they reach a
// terminal; the machine formats print the records unchanged.
#include <algorithm>

#include <fmt/format.h>

#include "api/projects/projects_types.hpp"
#include "cmd/app/app.hpp"
#include "cmd/helpers/helpers.hpp"
#include "cmd/triggers/triggers.hpp"
#include "output/printer.hpp"
#include "util/gotext.hpp"
#include "util/json.hpp"
#include "util/json_text.hpp"

namespace zelk::cmd {

namespace {

// A configuration value used as text: only JSON texts count, anything else is empty.
std::string configText(const Json& config, const char* key) {
    auto it = config.find(key);
    // Calling find on a configuration that is null or an array also gives end(), so a trigger
    // without a configuration object takes the same path as one that lacks the key.
    if (it == config.end() || !it->is_string()) return "";
    return it->get<std::string>();
}

// Compact JSON with object keys in byte order; the plain text when it cannot be encoded.
std::string compactJSON(const Json& v) {
    try {
        // The machine formats never come through here, so the sorted order only affects what a
        // reader sees. The catch keeps one value that cannot be encoded from ending the whole
        // table.
        return util::encodeJSON(v, {.sortKeys = true, .repair = true});
    } catch (const std::exception&) {
        return util::plainText(v);
    }
}

// The schedule's zone: its own, else the organisation's; empty when neither is known.
std::string scheduleZone(const api::Trigger& t) {
    // The result is for display, not a zone id to parse: with no own "timezone" and an effective
    // zone of Europe/Berlin it is "Europe/Berlin, the organization's".
    std::string own = configText(t.Config.Value, "timezone");
    if (!own.empty()) return own;
    if (!t.EffectiveTimezone.empty()) return t.EffectiveTimezone + ", the organization's";
    return "";
}

std::string blankDash(const std::string& s) { return output::Dash(s); }

}  // namespace

// Works through the UTF-8 text one character at a time and copies the bytes it keeps. Only the
// control characters themselves go: an ESC followed by "[31m" loses the ESC and leaves "[31m" as
// plain text.
std::string dropControls(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            // Newline and tab stay, so multi-line bodies keep their layout; carriage return, ESC
            // and DEL (0x7F) are dropped.
            if ((c >= 0x20 && c != 0x7F) || c == '\n' || c == '\t') out += static_cast<char>(c);
            i++;
            continue;
        }
        size_t len = 0;
        int32_t r = util::decodeRune(s, i, len);
        // The loop moves on by len, so a zero length would keep it at the same byte forever.
        if (len == 0) len = 1;
        // The source bytes are copied rather than encoded again from r. The pair C2 9B decodes to
        // U+009B, inside the range, so both bytes are skipped.
        if (!(r >= 0x80 && r <= 0x9F)) out.append(s, i, len);  // C1 controls go too
        i += len;
    }
    return out;
}

// One line on what feeds the trigger, chosen by its exact type; a type not named here shows its
// whole configuration as JSON. p may be null, which matters only to http and workflow. The text is
// not cleaned, so callers pass it through dropControls, and "-" means there is nothing to show,
// which triggerKV tests for.
std::string triggerDetail(const api::Trigger& t, const api::Project* p) {
    const Json& config = t.Config.Value;
    if (t.Type == "http" || t.Type == "workflow") return p ? blankDash(p->EndpointURL) : "-";
    if (t.Type == "queue") return "stream " + configText(config, "stream");
    if (t.Type == "topic") return "topic " + configText(config, "topic");
    if (t.Type == "webhook") {
        std::string verify = configText(config, "verify");
        std::string url = blankDash(t.URL);
        // A mode of "none" reads the same as a missing one: just the URL.
        if (!verify.empty() && verify != "none") return "(verify " + verify + ") " + url;
        return url;
    }
    if (t.Type == "schedule") {
        std::string zone = scheduleZone(t);
        return "cron " + configText(config, "cron") + (zone.empty() ? "" : " (" + zone + ")");
    }
    if (t.Type == "platform_event") {
        auto it = config.find("events");
        if (it == config.end() || !it->is_array() || it->empty()) return "events -";
        std::string out = "events ";
        // The events ["a", "b"] give "events a, b"; an entry that is not a text is still shown,
        // through plainText.
        for (size_t i = 0; i < it->size(); i++) out += (i ? ", " : "") + util::plainText((*it)[i]);
        return out;
    }
    if (config.is_object() && !config.empty()) return compactJSON(config);
    return "-";
}

// Builds the phrase behind "Deploys:". The public URL is mentioned either way, the gateway and
// Redis only when needed: "api", true, true, false gives "api, public URL, event gateway". The
// workload is not cleaned here; printTriggerList does that.
std::string planSummary(const std::string& workload, bool isPublic, bool gateway, bool requiresRedis) {
    std::string out = blankDash(workload);
    out += isPublic ? ", public URL" : ", no public URL";
    if (gateway) out += ", event gateway";
    if (requiresRedis) out += ", uses the region's Redis";
    return out;
}

void triggerKV(output::TableWriter& w, const api::Trigger& t, const api::Project* p) {
    // Rows go through this wrapper so that each value is cleaned; calling w.KV directly would skip
    // that.
    auto kv = [&w](const std::string& k, const std::string& v) { w.KV(k, dropControls(v)); };
    kv("Trigger", t.Name);
    // The label is added only when it says more than the type: type "http" with label "HTTP" gives
    // "http (HTTP)".
    kv("Type", t.Label.empty() || t.Label == t.Type ? t.Type : t.Type + " (" + t.Label + ")");
    kv("Enabled", t.Enabled ? "yes" : "no");
    kv("Primary", t.Primary ? "yes" : "no");
    kv("Runs on", blankDash(t.RunsOn));
    if (!t.URL.empty()) {
        kv("URL", t.URL);
    } else if (t.Type != "webhook") {
        // Reached only without a URL. A webhook gets neither row then, while other types get a
        // Detail row unless the detail is the "-" marker.
        std::string detail = triggerDetail(t, p);
        if (detail != "-") kv("Detail", detail);
    }
    if (t.Type == "schedule") {
        std::string zone = scheduleZone(t);
        if (!zone.empty()) kv("Time zone", zone);
    }
    const nlohmann::json sorted(t.Config.Value);  // keys in byte order
    bool first = true;
    // sorted is a named copy because items() refers to the object it walks, which has to outlive
    // the loop.
    for (const auto& [key, value] : sorted.items()) {
        // Delivery settings get a readable row of their own further down, written from t.Delivery.
        if (key == "delivery") continue;
        std::string text = value.is_string() ? value.get<std::string>() : compactJSON(Json(value));
        kv(first ? "Config" : "", key + " = " + text);
        // Cleared only after a row is printed, so a skipped "delivery" key does not use up the
        // "Config" label.
        first = false;
    }
    // An optional flag with three states: set, not set, or absent. Only when it is absent are the
    // names in t.Secrets listed.
    if (t.HasSigningSecret) {
        kv("Signing secret", *t.HasSigningSecret ? "set" : "not set");
    } else if (!t.Secrets.empty()) {
        std::string names;
        for (size_t i = 0; i < t.Secrets.size(); i++) names += (i ? ", " : "") + t.Secrets[i];
        kv("Secrets", names + " (set)");
    }
    if (t.Delivery) {
        const auto& d = *t.Delivery;
        kv("Delivery", fmt::format("concurrency {}, {} retries, backoff {}s up to {}s", d.Concurrency,
                                   d.MaxRetries, d.RetryBackoffSeconds, d.RetryBackoffMaxSeconds));
    }
    if (t.RetentionDays) kv("Events kept", countLabel(*t.RetentionDays, "day"));
}

void printTriggerList(App& app, const api::Project& p, const api::TriggerList& list) {
    app.Printer().Print(list, [&](output::TableWriter& w) {
        w.Header("NAME", "TYPE", "ENABLED", "PRIMARY", "RUNS ON", "DETAIL");
        // Details are cut to 80 before control characters are dropped, so a cell may end up
        // shorter. Passing &p lets http and workflow rows show the project's endpoint.
        for (const auto& t : list.Triggers)
            w.Row(dropControls(t.Name), dropControls(t.Type), t.Enabled ? "yes" : "no",
                  t.Primary ? "yes" : "", dropControls(blankDash(t.RunsOn)),
                  dropControls(output::Truncate(triggerDetail(t, &p), 80)));
        const auto& plan = list.Plan;
        w.Note("Deploys: {}.", dropControls(planSummary(plan.Workload, plan.Public, plan.Gateway, plan.RequiresRedis)));
    });
}

void printTrigger(App& app, const api::Trigger& t, const api::Project& p, const std::string& message) {
    app.Printer().Print(t, [&](output::TableWriter& w) {
        triggerKV(w, t, &p);
        if (!message.empty()) w.Note(dropControls(message));
    });
}

// Picks the unit by size with one decimal above bytes: 1023 is "1023 B", 1536 is "1.5 KiB" and
// 1048576 is "1.0 MiB". Just below a mebibyte, rounding gives "1024.0 KiB".
std::string byteSize(int64_t n) {
    if (n < 1024) return fmt::format("{} B", n);
    if (n >= 1048576) return fmt::format("{:.1f} MiB", static_cast<double>(n) / 1048576.0);
    return fmt::format("{:.1f} KiB", static_cast<double>(n) / 1024.0);
}

void triggerEventDetail(output::TableWriter& w, const api::TriggerEvent& e) {
    auto kv = [&w](const std::string& k, const std::string& v) { w.KV(k, dropControls(v)); };
    kv("Event", e.ID);
    kv("Type", e.Type);
    if (!e.Subject.empty()) kv("Subject", e.Subject);
    kv("Status", e.Status);
    kv("Attempts", std::to_string(e.Attempts));
    kv("Replays", std::to_string(e.Replays));
    if (!e.DeliveryID.empty()) kv("Delivery id", e.DeliveryID);
    if (!e.LastError.empty()) kv("Last error", e.LastError);
    kv("Received", blankDash(e.ReceivedAt));
    if (!e.DeliveredAt.empty()) kv("Delivered", e.DeliveredAt);
    if (!e.ExpiresAt.empty()) kv("Expires", e.ExpiresAt);
    bool first = true;
    for (const auto& [name, value] : e.Headers) {  // std::map: byte order
        // Only the first header row carries the label; the rest leave it blank and read as one
        // group.
        kv(first ? "Headers" : "", name + ": " + value);
        first = false;
    }
    kv("Content type", blankDash(e.ContentType));
    // Three outcomes: a text body is printed, a body with a size but no text gets a note on how to
    // fetch it, and an empty body prints nothing.
    if (e.BodyText && !e.BodyText->empty()) {
        w.Text(dropControls(*e.BodyText));
    } else if (e.Size >= 1) {
        w.Note("({} body that is not shown as text: --body writes it, -o json has body_base64)", byteSize(e.Size));
    }
}

}  // namespace zelk::cmd
