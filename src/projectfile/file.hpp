// The project file zelk.yaml: its model, the search for it, strict loading and parsing (with
// normalisation and validation of every rule), and the project-name rules.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "api/rollouts/strategy_types.hpp"
#include "projectfile/deploy_section.hpp"
#include "projectfile/errors.hpp"
#include "projectfile/text.hpp"

namespace zelk::projectfile {

struct Global {
    std::vector<std::string> Regions;
    std::string Mode;  // ha or proximity; may be empty
};

struct Resources {
    std::string CPU;
    int64_t MemoryMB = 0;        // 0: not set
    int64_t TimeoutSeconds = 0;  // 0: not set
};

// One row of the timed warmer.
struct ScheduleRow {
    std::string Cron;
    int64_t Min = 0;
};

struct Scale {
    std::optional<int64_t> Min;
    std::optional<int64_t> Max;
    std::optional<bool> ToZero;
    // Present (even empty) replaces the project's rows; absent leaves them alone.
    std::optional<std::vector<ScheduleRow>> Schedule;
};

// The older single-trigger form.
struct Trigger {
    std::string Type;  // http, schedule or queue
    std::string Schedule;
    std::string Queue;
};

// One entry of `triggers:`; every key besides type, name and enabled is configuration.
struct TriggerEntry {
    std::string Type;
    std::string Name;
    std::optional<bool> Enabled;
    Value Config = Value::object();
    std::optional<Value> badEnabled;  // an enabled value that is no boolean, for validation
};

struct Network {
    std::string Access;  // public, allowlist or internal; empty keeps the project's setting
    std::vector<std::string> AllowCIDRs;
    std::optional<std::vector<std::string>> Callers;  // absent: callers are left alone
};

struct Dev {
    int64_t Port = 0;
    std::map<std::string, std::string> Env;
};

class File {
public:
    std::string Name;
    std::string Type;
    std::string Runtime;
    std::string RuntimeVersion;
    std::string Region;
    std::optional<projectfile::Global> Global;
    std::string Description;
    std::string Handler;
    std::string FileName;  // key `file`: the script of an xaas project
    std::string Image;
    std::vector<std::string> Command;
    std::vector<std::string> Args;
    std::vector<int64_t> Ports;
    std::optional<projectfile::Resources> Resources;
    std::optional<projectfile::Scale> Scale;
    std::optional<projectfile::Trigger> Trigger;
    std::optional<projectfile::Deploy> Deploy;
    std::optional<std::vector<TriggerEntry>> Triggers;  // present (even empty) differs from absent
    std::map<std::string, std::string> Env;
    std::optional<projectfile::Network> Network;
    std::vector<std::string> Ignore;
    std::optional<projectfile::Dev> Dev;

    // The path the file was loaded from; empty after Parse alone.
    const std::string& Path() const { return path_; }
    // The directory of Path(), or "." when there is none.
    std::string Dir() const;
    const std::vector<std::string>& Warnings() const { return warnings_; }
    // `region`, else the first region of `global`, else empty.
    std::string Primary() const;
    // The record as YAML, keys in the file's order; name and type always, others when set.
    std::string Marshal() const;

    void Normalize();
    // Throws ValidationError listing every problem.
    void Validate() const;

    // The workload's trigger kind: http, schedule, queue, or the older trigger.type.
    std::string TriggerType() const;
    // The deploy section as a strategy update, or none when it sets nothing.
    std::optional<api::DeployStrategyInput> DeployStrategy() const;

private:
    friend File Load(const std::string& path);
    std::string path_;
    std::vector<std::string> warnings_;
};

// The path of zelk.yaml (or zelk.yml) in dir or the nearest parent; throws
// SentinelError(ErrNoProjectFile) when there is none, and "the directory DIR does not exist"
// or "DIR is not a directory" before any search when dir names no directory.
std::string Find(const std::string& dir);
// Reads and parses the file; errors other than reading are wrapped as "<path>: <cause>".
File Load(const std::string& path);
// Strict decode of the first YAML document, then Normalize and Validate. Every decode error
// becomes a ValidationError with that one problem.
File Parse(const std::string& data);

// The DNS-style label derived from a project name.
std::string Slug(const std::string& name);
// Throws zelk::Error when the name is empty or its slug is no label of at most 44 characters.
void ValidateName(const std::string& name);

// Copies with every nested mapping text-keyed (decoded mappings already are).
Value plainMap(const Value& m);
Value plainValue(const Value& v);

}  // namespace zelk::projectfile
