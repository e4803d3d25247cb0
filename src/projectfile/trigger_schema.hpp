// The trigger configuration schema carried in the program and the small JSON-Schema subset
// validator that applies it, with the loose value reading the platform uses and the cron and
// time-zone checks.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "projectfile/text.hpp"

namespace re2 {
class RE2;
}

namespace zelk::projectfile {

// One schema node; absent members mean no constraint (an absent bound is no bound).
struct JsonSchema {
    std::vector<std::string> Type;  // any of string, integer, number, boolean, array, object, null
    std::string Format;             // cron or timezone; others are ignored
    std::vector<std::string> Enum;
    std::string Pattern;
    std::vector<JsonSchema> AllOf;
    std::vector<JsonSchema> AnyOf;
    std::shared_ptr<JsonSchema> Not;
    std::optional<int64_t> MinLength, MaxLength;
    std::optional<double> Minimum, Maximum;
    std::optional<int64_t> MinItems, MaxItems;
    std::vector<std::string> Required;
    std::optional<std::map<std::string, JsonSchema>> Properties;
    std::shared_ptr<JsonSchema> Items;

    // The node of a declared property, or nullptr.
    const JsonSchema* property(const std::string& key) const;
};

struct TriggerSchemaDoc {
    int64_t Version = 0;
    JsonSchema Entry;
    std::map<std::string, JsonSchema> Types;

    // The schema of a trigger type's configuration, or nullptr when the type is unknown.
    const JsonSchema* type(const std::string& name) const;
};

// The decoded built-in document; decoded once, later calls return the same document or
// throw the same error ("embedded trigger schema: ...").
const TriggerSchemaDoc& triggerSchema();
// Decodes a schema document (the built-in one, or another in tests).
TriggerSchemaDoc decodeTriggerSchema(const std::string& text);

// Problems of `value` against `node` under the dotted `path`; empty when it fits. Each message
// begins with the path of the offending value and a blank.
std::vector<std::string> validate(const JsonSchema* node, const std::string& path,
                                  const Value& value);
bool matches(const JsonSchema* node, const Value& value);
std::string describe(const JsonSchema* node);
// Sorted dotted keys of `mapping` that the node's properties do not declare.
std::vector<std::string> unknownKeys(const JsonSchema* node, const std::string& prefix,
                                     const Value& mapping);

bool validCron(const std::string& expr);
bool validTimeZone(const std::string& name);

// Loose readings shared with the trigger entry decoder.
std::optional<bool> looseBool(const Value& v);
std::optional<std::string> looseString(const Value& v);
// True for no value, an empty mapping or list, and a text that is blank.
bool isEmptyValue(const Value& v);

// The compiled pattern (cached for the life of the process), or nullptr when it does not
// compile.
const re2::RE2* compiled(const std::string& pattern);

}  // namespace zelk::projectfile
