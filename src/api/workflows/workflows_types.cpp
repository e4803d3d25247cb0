/*
 * Works out what the decoded workflow records mean: the kind of a trigger, the state of a
 * workflow, whether a run has ended, and readable error texts. WorkflowTrigger::Kind decides
 * first, and printing, comparing and writing a trigger branch on its answer, so a new kind has to
 * be handled in each of them. Workflow::Definition turns a record back into a definition document,
 * using the triggers' own definition() and unwrapParens for cancel conditions. Step and run errors
 * both go through errorText.
 */
#include "api/workflows/workflows_types.hpp"

#include "api/json_parse.hpp"
#include "util/gotext.hpp"
#include "util/text.hpp"
#include "util/decimal_text.hpp"

namespace zelk::api {

namespace {

// A queue trigger can also be written as an event name: "queue/orders" stands for the stream
// "orders".
constexpr std::string_view kQueuePrefix = "queue/";

}  // namespace

std::string jsonText(const Json& v) {
    return util::plainJSON(v);
}

// The order decides when several members are set: a schedule wins over a queue, and a queue over
// an ordinary event.
std::string WorkflowTrigger::Kind() const {
    if (!Cron.empty()) return "cron";
    if (!Queue.empty() || Event.starts_with(kQueuePrefix)) return "queue";
    return "event";
}

// An explicit Queue wins over the name in Event. For a plain event this returns the event name
// unchanged.
std::string WorkflowTrigger::Stream() const {
    if (!Queue.empty()) return Queue;
    if (Event.starts_with(kQueuePrefix)) return Event.substr(kQueuePrefix.size());
    return Event;
}

std::string WorkflowTrigger::String() const {
    const std::string kind = Kind();
    if (kind == "cron") return "cron " + Cron + (Timezone.empty() ? "" : " (" + Timezone + ")");
    if (kind == "queue") return "queue " + Stream();
    return "event " + Event + (If.empty() ? "" : " if " + If);
}

// Queues are compared by Stream(), so Queue "orders" and Event "queue/orders" count as the same
// trigger. For a schedule If plays no part.
bool WorkflowTrigger::Same(const WorkflowTrigger& o) const {
    const std::string kind = Kind();
    if (kind != o.Kind()) return false;
    if (kind == "cron") return Cron == o.Cron && Timezone == o.Timezone;
    if (kind == "queue") return Stream() == o.Stream() && If == o.If;
    return Event == o.Event && If == o.If;
}

Json WorkflowTrigger::definition() const {
    Json d = Json::object();
    const std::string kind = Kind();
    if (kind == "cron") {
        d["cron"] = Cron;
        if (!Timezone.empty()) d["timezone"] = Timezone;
        return d;
    }
    // Both spellings of a queue come out as one: Event "queue/orders" is written as
    // {"queue":"orders"}.
    if (kind == "queue") d["queue"] = Stream();
    else d["event"] = Event;
    if (!If.empty()) d["if"] = If;
    return d;
}

std::string WorkflowCancelOn::Condition() const { return unwrapParens(Expression); }

void from_json(const Json& j, RunCounts& v) {
    // Cleared first so that no counts from an earlier read remain; null or an array then simply
    // gives an empty map.
    v.clear();
    if (!j.is_object()) return;
    for (const auto& [key, count] : j.items()) {
        // Throws nlohmann's own type error, whose id for a wrong type is 302, with the key in the
        // message.
        if (!util::isNumber(count))
            throw nlohmann::json::type_error::create(302, "run count " + util::quote(key) + " is not an integer",
                                                     &count);
        try {
            rec::read_integer(count, v[key]);
        } catch (const rec::NumberRangeError& e) {
            // Thrown again with the key, so the message tells which count is out of range. v[key]
            // has already made its entry by then, so after a throw v holds a partial result.
            throw rec::NumberRangeError(key, e.detail());
        }
    }
}

void to_json(Json& j, const RunCounts& v) {
    j = Json::object();
    for (const auto& [key, count] : v) rec::append_member(j, key, count);
}

std::string Workflow::State() const {
    // Archived is tested first: an archived workflow is shown as such even if IsActive is still
    // true.
    if (Archived) return "archived";
    return IsActive ? "active" : "paused";
}

Json Workflow::Definition() const {
    Json d = Json::object();
    d["name"] = Name;
    if (!Description.empty()) d["description"] = Description;
    Json triggers = Json::array();
    for (const auto& t : Triggers) triggers.push_back(t.definition());
    d["triggers"] = std::move(triggers);
    // Written even when 0, unlike the optional members around it, so that no retries stays
    // distinct from a value not given.
    d["retries"] = Retries;
    if (!Timeout.empty()) d["timeout"] = Timeout;
    if (!Concurrency.empty()) {
        Json list = Json::array();
        for (const auto& c : Concurrency) {
            Json e = {{"limit", c.Limit}};
            if (!c.Key.empty()) e["key"] = c.Key;
            list.push_back(std::move(e));
        }
        d["concurrency"] = std::move(list);
    }
    if (!Idempotency.empty()) d["idempotency"] = Idempotency;
    if (!CancelOn.empty()) {
        Json list = Json::array();
        for (const auto& c : CancelOn) {
            Json e = {{"event", c.Event}};
            if (!c.Expression.empty()) e["if"] = c.Condition();
            list.push_back(std::move(e));
        }
        d["cancel_on"] = std::move(list);
    }
    return d;
}

std::string WorkflowStep::ErrorMessage() const { return errorText(Error); }

std::string WorkflowRun::ErrorMessage() const { return errorText(Error); }

// Any other status, an unknown one too, counts as still running, so WaitWorkflowRun goes on
// polling it until its limit.
bool WorkflowRun::Ended() const {
    return Status == "completed" || Status == "failed" || Status == "cancelled" || Status == "timed_out";
}

std::map<std::string, std::vector<std::string>> RunFilter::values() const {
    std::map<std::string, std::vector<std::string>> q;
    if (!Status.empty()) {
        std::string joined;
        // Several statuses share one query value, such as "failed,cancelled", and the key is not
        // repeated.
        for (size_t i = 0; i < Status.size(); i++) joined += (i ? "," : "") + Status[i];
        q["status"] = {joined};
    }
    if (!Source.empty()) q["source"] = {Source};
    if (!Query.empty()) q["q"] = {Query};
    if (!From.empty()) q["from"] = {From};
    if (!To.empty()) q["to"] = {To};
    if (PerPage > 0) q["per_page"] = {std::to_string(PerPage)};
    return q;
}

std::string errorText(const std::optional<Json>& raw) {
    if (!raw) return "";
    // The cast picks the text overload; a std::string could also convert to optional<Json>, which
    // would make the call ambiguous.
    return errorText(std::string_view(jsonText(*raw)));
}

std::string errorText(std::string_view raw) {
    const std::string text(util::trimSpace(raw));
    if (text.empty() || text == "null" || text == "[]") return "";
    if (text.front() == '{') {
        Json v;
        try {
            // When parsing fails v stays null, the object test below does not hold, and the text
            // is returned as it came.
            v = parseJSON<Json>(text);
        } catch (const std::exception&) {
        }
        if (v.is_object()) {
            // False just for a member of the wrong type; a missing or null one leaves out empty
            // and is accepted. So {"name":"TypeError","message":"x"} gives "TypeError: x", while
            // {"name":7} falls through to the raw text.
            auto member = [&](const char* key, std::string& out) {
                auto it = v.find(key);
                if (it == v.end() || it->is_null()) return true;
                if (!it->is_string()) return false;
                out = it->get<std::string>();
                return true;
            };
            std::string name, message;
            if (member("name", name) && member("message", message)) {
                if (!name.empty() && !message.empty()) return name + ": " + message;
                if (!message.empty()) return message;
                return name;
            }
        }
    }
    return text;
}

// Removes one outer pair of parentheses, and just when the first and the last character belong
// together: "(a == b)" gives "a == b" and "((a))" gives "(a)". Parentheses inside quotes are not
// counted.
std::string unwrapParens(std::string_view in) {
    const std::string text(util::trimSpace(in));
    if (text.size() < 2 || text.front() != '(' || text.back() != ')') return text;
    int depth = 0;
    char quote = 0;
    for (size_t i = 0; i < text.size(); i++) {
        const char c = text[i];
        if (quote) {
            // Skips the character after a backslash, so an escaped quote does not end the quoted
            // part.
            if (c == '\\') i++;
            else if (c == quote) quote = 0;
            continue;
        }
        if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '(') {
            depth++;
        } else if (c == ')') {
            // In "(a) && (b)" the parenthesis at index 2 closes depth 1 before the end, so the
            // text stays whole; cutting its ends would leave "a) && (b".
            if (depth == 1 && i != text.size() - 1) return text;  // the first one closes early
            depth--;
        }
    }
    // Unbalanced text is returned unchanged: "((a)" ends at depth 1. An unclosed quote is treated
    // the same way.
    if (depth != 0 || quote) return text;
    return std::string(util::trimSpace(std::string_view(text).substr(1, text.size() - 2)));
}

}  // namespace zelk::api
