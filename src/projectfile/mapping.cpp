/*
 * Turns a parsed project file into what the API takes and works out which settings differ from a
 * live project. Config and TriggerSpecs build the request records, leaving unset what the file
 * does not give. Diff then compares such a configuration with the live one and keeps only the
 * differences, with their names. MainFile and HandlerName split the handler text into a code file
 * and a function, both filling gaps from the same runtime defaults. The functions keep no state
 * and expect a file that has already been normalised and validated.
 */
#include "projectfile/mapping.hpp"

#include "runtimes/spec.hpp"
#include "util/json.hpp"
#include "projectfile/scale_schedule.hpp"

namespace zelk::projectfile {

namespace {

// What the built-in table says about a runtime's code files; defaults for other runtimes.
struct HandlerDefaults {
    std::string Extension = "py";
    std::string File = "main";
    std::string Function = "handler";
};

// An unknown runtime keeps all three defaults, which gives main.py and handler. For a known one
// the extension always comes from the table, while an empty file or function name there leaves the
// default in place.
HandlerDefaults defaultsFor(const std::string& runtime) {
    HandlerDefaults d;
    const auto& table = runtimes::Specs();
    auto it = table.find(runtime);
    if (it == table.end()) return d;
    d.Extension = it->second.Extension;
    if (!it->second.HandlerFile.empty()) d.File = it->second.HandlerFile;
    if (!it->second.HandlerFunction.empty()) d.Function = it->second.HandlerFunction;
    return d;
}

// The handler of a function or container project: the file's, else "<file>.<function>".
std::string handlerOf(const File& f, const HandlerDefaults& d) {
    return f.Handler.empty() ? d.File + "." + d.Function : f.Handler;
}

}  // namespace

// Row order and minimums are kept; only the cron text changes, so Diff compares and the request
// carries the normalised form.
std::vector<api::ScaleScheduleRow> scheduleRows(const std::vector<ScheduleRow>& rows) {
    std::vector<api::ScaleScheduleRow> out;
    out.reserve(rows.size());
    for (const auto& r : rows) out.push_back({NormalizeCron(r.Cron), r.Min});
    return out;
}

// Settings that don't fit the project type are left out silently: an image in a faas file never
// reaches the request. The triggers list is not part of this record and goes through TriggerSpecs.
api::ConfigInput Config(const File& f) {
    api::ConfigInput in;
    if (f.Type == "caas") {
        if (!f.Image.empty()) in.Image = f.Image;
        if (!f.Command.empty()) in.Command = f.Command;
        if (!f.Args.empty()) in.Args = f.Args;
        if (!f.Ports.empty()) in.Ports = f.Ports;
    }
    if ((f.Type == "faas" || f.Type == "xaas") && !f.Handler.empty()) in.Handler = f.Handler;
    if (f.Type == "xaas" && !f.FileName.empty()) in.Filename = f.FileName;
    if (f.Resources) {
        if (!f.Resources->CPU.empty()) in.CPU = f.Resources->CPU;
        // Zero means not set here, whereas the scale values below are optionals, so a minimum of 0
        // is sent.
        if (f.Resources->MemoryMB > 0) in.MemoryMB = f.Resources->MemoryMB;
        if (f.Resources->TimeoutSeconds > 0) in.TimeoutSeconds = f.Resources->TimeoutSeconds;
    }
    if (f.Scale) {
        if (f.Scale->Min) in.MinScale = *f.Scale->Min;
        if (f.Scale->Max) in.MaxScale = *f.Scale->Max;
        if (f.Scale->ToZero) in.ScaleToZero = *f.Scale->ToZero;
        // An empty list is sent too: it removes the project's rows.
        if (f.Scale->Schedule) in.ScaleSchedule = scheduleRows(*f.Scale->Schedule);
    }
    if (f.Trigger) {
        in.TriggerType = f.Trigger->Type;
        if (!f.Trigger->Schedule.empty()) in.Schedule = f.Trigger->Schedule;
        if (!f.Trigger->Queue.empty()) in.QueueStream = f.Trigger->Queue;
    }
    if (!f.Env.empty()) in.EnvVars = f.Env;
    return in;
}

// Keeps the file's order, and an unset Enabled stays unset instead of becoming true.
std::optional<std::vector<api::TriggerSpec>> TriggerSpecs(const File& f) {
    if (!f.Triggers) return std::nullopt;
    std::vector<api::TriggerSpec> out;
    for (const auto& e : *f.Triggers) {
        api::TriggerSpec s;
        s.Type = e.Type;
        s.Name = e.Name;
        s.Enabled = e.Enabled;
        s.Config = Json(plainMap(e.Config));
        out.push_back(std::move(s));
    }
    return out;
}

// The older trigger section decides whenever it is present, even if its queue is empty; the list
// is not consulted then.
std::string QueueStream(const File& f) {
    if (f.Trigger) return f.Trigger->Queue;
    if (f.Triggers) {
        for (const auto& e : *f.Triggers) {
            if (e.Enabled && !*e.Enabled) continue;
            if (e.Type != "queue") continue;
            auto it = e.Config.find("stream");
            if (it != e.Config.end() && it->is_string()) return it->get<std::string>();
            // The first enabled queue trigger settles the answer: without a text under "stream"
            // the result is empty, and later queue triggers are not tried.
            return "";
        }
    }
    return "";
}

// Takes the part before the first dot, so "app.run" with extension py gives "app.py". A handler
// without a dot is used whole, and one that starts with a dot falls back to the default file name.
std::string MainFile(const File& f) {
    HandlerDefaults d = defaultsFor(f.Runtime);
    if (f.Type == "xaas") return f.FileName.empty() ? d.File + "." + d.Extension : f.FileName;
    std::string handler = handlerOf(f, d);
    std::string file = handler.substr(0, handler.find('.'));
    if (file.empty()) file = d.File;
    return file + "." + d.Extension;
}

// Splits at the same first dot as MainFile, so "app.sub.run" gives the file part "app" and the
// function "sub.run". With no dot, or nothing after it, the whole handler is returned. For xaas
// the handler is the function name itself and is not split.
std::string HandlerName(const File& f) {
    HandlerDefaults d = defaultsFor(f.Runtime);
    if (f.Type == "xaas") return f.Handler.empty() ? d.Function : f.Handler;
    std::string handler = handlerOf(f, d);
    auto dot = handler.find('.');
    if (dot != std::string::npos && dot + 1 < handler.size()) return handler.substr(dot + 1);
    return handler;
}

// A setting missing from want is never reported, whatever the project has. Names follow the order
// of the calls below.
ConfigDiff Diff(const api::ConfigInput& want, const api::ProjectConfig& have) {
    ConfigDiff d;
    auto text = [&](const char* name, const std::optional<std::string>& w, const std::string& h,
                    std::optional<std::string>& out) {
        if (w && *w != h) {
            out = w;
            d.Names.push_back(name);
        }
    };
    // Also used for the scale_to_zero flag. A live value that is not set counts as different, so
    // wanting 0 where the project has none is still a change.
    auto number = [&](const char* name, const auto& w, const auto& h, auto& out) {
        if (w && (!h || *h != *w)) {
            out = w;
            d.Names.push_back(name);
        }
    };
    // The order of elements counts, and the four-iterator std::equal also treats lists of
    // different length as different.
    auto list = [&](const char* name, const auto& w, const auto& h, auto& out) {
        if (w && !std::equal(w->begin(), w->end(), h.begin(), h.end())) {
            out = w;
            d.Names.push_back(name);
        }
    };
    auto& c = d.Changed;
    text("handler", want.Handler, have.Handler, c.Handler);
    text("filename", want.Filename, have.Filename, c.Filename);
    text("image", want.Image, have.Image, c.Image);
    text("cpu", want.CPU, have.CPU, c.CPU);
    text("trigger_type", want.TriggerType, have.Trigger(), c.TriggerType);
    text("schedule", want.Schedule, have.Schedule, c.Schedule);
    text("queue_stream", want.QueueStream, have.QueueStream, c.QueueStream);
    number("memory_mb", want.MemoryMB, have.MemoryMB, c.MemoryMB);
    number("timeout_seconds", want.TimeoutSeconds, have.TimeoutSeconds, c.TimeoutSeconds);
    number("min_scale", want.MinScale, have.MinScale, c.MinScale);
    number("max_scale", want.MaxScale, have.MaxScale, c.MaxScale);
    number("scale_to_zero", want.ScaleToZero, have.ScaleToZero, c.ScaleToZero);
    if (want.ScaleSchedule && !EqualScaleSchedules(*want.ScaleSchedule, have.ScaleSchedule)) {
        c.ScaleSchedule = want.ScaleSchedule;
        d.Names.push_back("scale_schedule");
    }
    list("command", want.Command, have.Command, c.Command);
    list("args", want.Args, have.Args, c.Args);
    list("ports", want.Ports, have.Ports, c.Ports);
    if (want.EnvVars) {
        // Hidden variables can't be compared, so only the name is reported and Changed.EnvVars
        // stays unset. Names can therefore be non-empty while Changed holds nothing to send.
        if (have.EnvVarsHidden) {
            d.Names.push_back("env (hidden)");
        } else {
            // Starts from the live variables and lays the file's over them. With A=1 and B=2 live
            // and B=3 in the file, the result is A=1 and B=3: a variable the file leaves out is
            // kept and does not count as a change.
            std::map<std::string, std::string> merged(have.EnvVars.begin(), have.EnvVars.end());
            bool changed = false;
            for (const auto& [k, v] : *want.EnvVars) {
                auto it = merged.find(k);
                if (it == merged.end() || it->second != v) changed = true;
                merged[k] = v;
            }
            if (changed) {
                c.EnvVars = std::move(merged);
                d.Names.push_back("env");
            }
        }
    }
    return d;
}

}  // namespace zelk::projectfile
