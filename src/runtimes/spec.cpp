/*
 * Holds the table of built-in runtimes and completes its rows into Specs that can be built and
 * run. The table is built once and shared read-only; specFor copies a row, then settles the
 * version, the image and finally the builder image, each step using the one before. Image names
 * are put together at each call from the current registry, so they are not stored in the table.
 */
#include "runtimes/spec.hpp"

#include <fmt/format.h>

#include "platform/platform.hpp"
#include "util/errors.hpp"
#include "util/gotext.hpp"
#include "util/json.hpp"
#include "util/user_text.hpp"

#ifndef ZELK_RUNTIME_REGISTRY
// The guard lets a build define its own default. Write it without a trailing slash, since only the
// environment value is trimmed.
#define ZELK_RUNTIME_REGISTRY "registry.zelk.dev/runtimes"
#endif

namespace zelk::runtimes {

// HandlerFile, HandlerFunction, Starter, DefaultVersion and Plugin are not in this list, so they
// are not part of the record's fields.
ZELK_RECORD_DEFINE(Spec, F("id", &Spec::ID), F("version", &Spec::Version), F("image", &Spec::Image),
                   F("extension", &Spec::Extension),
                   F("dependency_file", &Spec::DependencyFile, OmitEmpty),
                   F("builder_image", &Spec::BuilderImage, OmitEmpty),
                   F("install_script", &Spec::InstallScript, OmitEmpty),
                   F("deps_mount", &Spec::DepsMount, OmitEmpty),
                   F("deps_env", &Spec::DepsEnv, OmitEmpty), F("code_dir", &Spec::CodeDir),
                   F("workdir", &Spec::Workdir), F("entrypoint", &Spec::Entrypoint),
                   F("user", &Spec::User, OmitEmpty),
                   F("prepare_script", &Spec::PrepareScript, OmitEmpty),
                   F("caches", &Spec::Caches, OmitEmpty), F("compiled", &Spec::Compiled),
                   F("port", &Spec::Port))

namespace {

// The test for a truthy event comes first because typeof null is also "object" in JavaScript. A
// missing or empty name falls back to World.
const char* const kNodeStarter = R"(// The function Zelk calls for each request or event.
exports.handler = async (event, context) => {
  const name = (event && typeof event === "object" && event.name) || "World";
  return { statusCode: 200, body: `Hello, ${name}!` };
};
)";

const char* const kBunStarter = R"(// The function Zelk calls for each request or event.
export async function handler(event: { name?: string }, context: unknown) {
  const name = (event && typeof event === "object" && event.name) || "World";
  return { statusCode: 200, body: `Hello, ${name}!` };
}
)";

// Only a missing key falls back here: an event with an empty name gives "Hello, !", unlike the
// JavaScript starter.
const char* const kPythonStarter = R"(# The function Zelk calls for each request or event.
def handler(event, context):
    name = "World"
    if isinstance(event, dict) and "name" in event:
        name = event["name"]
    return {"statusCode": 200, "body": f"Hello, {name}!"}
)";

const char* const kPHPStarter = R"(<?php
// The function Zelk calls for each request or event.
function handler($event, $context)
{
    $name = (is_array($event) && !empty($event['name'])) ? $event['name'] : 'World';
    return ['statusCode' => 200, 'body' => "Hello, {$name}!"];
}
)";

const char* const kRubyStarter = R"(# The function Zelk calls for each request or event.
def handler(event, context)
  name = event.is_a?(Hash) && event.key?('name') ? event['name'] : 'World'
  { statusCode: 200, body: "Hello, #{name}!" }
end
)";

// The checked type assertion makes a missing or non-string name fall back to World. A nil event
// works as well, since reading a nil map gives the zero value.
const char* const kGoStarter = R"(package main

import "fmt"

// Handler is the function Zelk calls for each request or event.
func Handler(event map[string]interface{}, context map[string]interface{}) (map[string]interface{}, error) {
	name := "World"
	if n, ok := event["name"].(string); ok && n != "" {
		name = n
	}
	return map[string]interface{}{"statusCode": 200, "body": fmt.Sprintf("Hello, %s!", name)}, nil
}
)";

// The class name must stay equal to HandlerFile in the java row, from which the default handler
// Main.handler is made.
const char* const kJavaStarter = R"(import java.util.HashMap;
import java.util.Map;

// The class Zelk calls for each request or event.
public class Main {
    public static Map<String, Object> handler(Map<String, Object> event, Map<String, Object> context) {
        Object name = event != null && event.containsKey("name") ? event.get("name") : "World";
        Map<String, Object> result = new HashMap<>();
        result.put("statusCode", 200);
        result.put("body", "Hello, " + name + "!");
        return result;
    }
}
)";

// Function and Handler must match HandlerFile and HandlerFunction in the dotnet row. A JSON null
// as name fails the type pattern and gives World.
const char* const kDotnetStarter = R"(using System.Collections.Generic;
using System.Text.Json.Nodes;

// The class Zelk calls for each request or event.
public static class Function
{
    public static object Handler(JsonNode? input, Dictionary<string, object> context)
    {
        var name = input is JsonObject obj && obj["name"] is JsonNode n ? n.ToString() : "World";
        return new { statusCode = 200, body = $"Hello, {name}!" };
    }
}
)";

// Rows hold only what sets a runtime apart. An Entrypoint left empty here becomes
// "./entrypoint.sh" in specFor.
std::map<std::string, Spec> buildTable() {
    std::map<std::string, Spec> t;
    // Creates the row under its id and returns a reference for filling it in place; std::map keeps
    // such references valid while further rows are inserted.
    auto row = [&](const std::string& id) -> Spec& {
        Spec& s = t[id];
        s.ID = id;
        return s;
    };
    {
        Spec& s = row("nodejs");
        s.Extension = "js";
        s.DefaultVersion = "22";
        s.DependencyFile = "package.json";
        s.DepsMount = "/app/code/node_modules";
        // npm creates node_modules beside the package.json it works on, so the manifest is copied
        // into /deps first and the install runs there.
        s.InstallScript = "cp /src/package.json /deps/ && cd /deps && npm install --production --no-audit --no-fund";
        s.Starter = kNodeStarter;
    }
    {
        Spec& s = row("java");
        s.Extension = "java";
        s.DefaultVersion = "25.0";
        s.Entrypoint = "/opt/zelk/bin/zelk-start";
        s.User = "0:0";
        s.HandlerFile = "Main";
        s.Compiled = true;
        s.Starter = kJavaStarter;
    }
    {
        Spec& s = row("dotnet");
        s.Extension = "cs";
        s.DefaultVersion = "10.0";
        s.Entrypoint = "/opt/zelk/bin/zelk-start";
        s.User = "0:0";
        s.HandlerFile = "Function";
        s.HandlerFunction = "Handler";
        s.Compiled = true;
        s.Starter = kDotnetStarter;
    }
    {
        Spec& s = row("bun");
        s.Extension = "ts";
        s.DefaultVersion = "1.4";
        s.DependencyFile = "package.json";
        s.DepsMount = "/app/code/node_modules";
        s.Entrypoint = "bun /opt/zelk/server.ts";
        s.User = "0:0";
        s.InstallScript = "/opt/zelk/bin/zelk-install /src /deps";
        s.Starter = kBunStarter;
    }
    {
        Spec& s = row("php");
        s.Extension = "php";
        s.DefaultVersion = "8.4";
        s.DependencyFile = "composer.json";
        s.DepsMount = "/app/code/vendor";
        // The placeholder stays in the table and is replaced in specFor's copy. For version 8.4
        // the command becomes "composer config platform.php 8.4", which makes composer choose
        // packages for that PHP and not for the one it runs on itself.
        s.InstallScript =
            "cp /src/composer.json /deps/ && cd /deps && composer config platform.php {{version}} && "
            "composer install --no-dev --no-interaction";
        s.Starter = kPHPStarter;
    }
    {
        Spec& s = row("python");
        s.Extension = "py";
        s.DefaultVersion = "3.13";
        s.DependencyFile = "requirements.txt";
        s.DepsMount = "/app/vendor";
        s.InstallScript = "pip install --no-cache-dir --target=/deps -r /src/requirements.txt";
        // Python does not search a pip --target directory by itself; this puts the mounted
        // packages on its module path.
        s.DepsEnv = {{"PYTHONPATH", "/app/vendor"}};
        s.Starter = kPythonStarter;
    }
    {
        Spec& s = row("go");
        s.Extension = "go";
        s.DefaultVersion = "1.26";
        s.Compiled = true;
        // A module file is created only when the project has none, so its own go.mod is used
        // otherwise. A failing tidy is ignored and the start goes on, and the last cd returns to
        // the working directory.
        s.PrepareScript =
            "cd /app/code && if [ ! -f go.mod ]; then go mod init zelk-function >/dev/null 2>&1; fi && "
            "(go mod tidy >/dev/null 2>&1 || true) && cd /app";
        // Go's module and build caches, kept so that later starts need not download and compile
        // everything again.
        s.Caches = {{"/go/pkg/mod", "gomod"}, {"/root/.cache/go-build", "gobuild"}};
        s.Starter = kGoStarter;
    }
    {
        Spec& s = row("ruby");
        s.Extension = "rb";
        s.DefaultVersion = "3.4";
        s.DependencyFile = "Gemfile";
        s.DepsMount = "/app/gems";
        s.Entrypoint = "ruby /opt/zelk/server.rb";
        s.User = "0:0";
        s.InstallScript = "/opt/zelk/bin/zelk-bundle /src /deps";
        // Bundler is pointed at the Gemfile and gems under the mount. Frozen mode keeps it from
        // changing the lock file, and the development and test groups are left out.
        s.DepsEnv = {{"ZELK_BUNDLE_SETUP", "/app/gems/vendor/bundler/setup.rb"},
                     {"BUNDLE_GEMFILE", "/app/gems/Gemfile"},
                     {"BUNDLE_PATH", "/app/gems/vendor"},
                     {"BUNDLE_WITHOUT", "development:test"},
                     {"BUNDLE_FROZEN", "true"}};
        s.Starter = kRubyStarter;
    }
    // Aliases of python without a default version: they always need an explicit one.
    for (const char* alias : {"tensorflow", "pytorch"}) {
        // Copies the finished python row, so this loop must come after it; run earlier, operator[]
        // would create an empty row to copy.
        Spec s = t["python"];
        s.ID = alias;
        s.DefaultVersion.clear();
        t[alias] = s;
    }
    return t;
}

void replaceAll(std::string& s, const std::string& from, const std::string& to) {
    // The search resumes behind the inserted text, so a replacement that contains the searched
    // text is not replaced again. The searched text must not be empty, or the loop would not end.
    for (size_t pos = s.find(from); pos != std::string::npos; pos = s.find(from, pos + to.size()))
        s.replace(pos, from.size(), to);
}

}  // namespace

const std::map<std::string, Spec>& Specs() {
    // Built on the first call, with initialization that is thread-safe by the language. The table
    // is never changed afterwards, so pointers to its rows may be kept, as the scaffold does.
    static const std::map<std::string, Spec> table = buildTable();
    return table;
}

namespace {

// A value made up of slashes alone ends up empty and so counts as not set, for Registry and
// registryOverridden alike.
std::string registryOverride() {
    std::string r = util::envText("ZELK_RUNTIME_REGISTRY");
    while (!r.empty() && r.back() == '/') r.pop_back();
    return r;
}

}  // namespace

std::string Registry() {
    std::string r = registryOverride();
    return r.empty() ? ZELK_RUNTIME_REGISTRY : r;
}

bool registryOverridden() { return !registryOverride().empty(); }

std::string ImageFor(const std::string& id, const std::string& version) {
    return fmt::format("{}/exec-{}:{}", Registry(), id, version);
}

Spec specFor(const std::string& id, const std::string& version) {
    const auto& table = Specs();
    auto it = table.find(id);
    if (it == table.end()) {
        std::vector<std::string> known;
        for (const auto& [k, _] : table) known.push_back(k);  // std::map: sorted
        throw Error(fmt::format("unknown runtime {} (known: {})", util::quote(id), fmt::join(known, ", ")));
    }
    // A copy, so that filling it in leaves the shared table as it was.
    Spec s = it->second;
    // For python an empty version becomes 3.13. For pytorch both are empty, and the next line
    // throws.
    s.Version = version.empty() ? s.DefaultVersion : version;
    if (s.Version.empty()) throw Error(fmt::format("runtime {} needs a version (runtime_version in zelk.yaml)", id));
    s.Image = ImageFor(id, s.Version);
    s.CodeDir = "/app/code";
    s.Workdir = "/app";
    if (s.Entrypoint.empty()) s.Entrypoint = "./entrypoint.sh";
    s.Port = 8080;
    if (id == "go") {
        // The go row has no install script; its modules are fetched by PrepareScript in the
        // function's own container.
        s.BuilderImage.clear();
    } else if (id == "php") {
        s.BuilderImage = Registry() + "/reqs/composer:latest";
        // Uses the settled version, so a default taken from the row is filled in as well.
        replaceAll(s.InstallScript, "{{version}}", s.Version);
    } else {
        // Dependencies are installed in the image that later runs them, so compiled packages fit
        // its interpreter. Image must therefore be set before this point.
        s.BuilderImage = s.Image;
    }
    return s;
}

}  // namespace zelk::runtimes
