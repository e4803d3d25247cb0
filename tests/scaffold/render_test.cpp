/*
 * Compares the project file that renderProjectFile writes with the exact text expected, for a
 * function, a container and a script. Two cases match the whole file, comments and blank lines
 * included; the others look for fragments and print the whole result on failure.
 */
#include <gtest/gtest.h>

#include "scaffold/scaffold.hpp"

namespace {

using zelk::scaffold::Options;
using zelk::scaffold::renderProjectFile;

// The end that the function and the container files share, compared byte for byte; a change to the
// rendered scale, trigger or env block has to be made here too.
const char* const kTail =
    "\n"
    "scale:\n"
    "  min: 0\n"
    "  max: 5\n"
    "  to_zero: true\n"
    "\n"
    "trigger:\n"
    "  type: http  # http, schedule or queue\n"
    "  # schedule: \"*/5 * * * *\"\n"
    "  # queue: orders\n"
    "\n"
    "env:  # plain variables; set secrets with `zelk env set --secret`\n"
    "  GREETING: Hello\n"
    "\n"
    "# ignore:  # never uploaded (the default patterns never are either)\n"
    "#   - \"*.log\"\n"
    "#   - tmp/\n"
    "# dev:\n"
    "#   port: 8080\n";

TEST(ScaffoldProjectFile, WrittenForm) {
    Options fn;
    fn.Name = "hello";
    fn.Type = "faas";
    fn.Runtime = "python";
    // With no version or region set, both keys still appear, but as commented lines that show
    // their form.
    EXPECT_EQ(renderProjectFile(fn, "main.handler", "main.py"),
              std::string("# zelk.yaml: the Zelk project file (reference: https://docs.zelk.dev/reference/zelk-yaml)\n"
                          "name: hello\n"
                          "type: faas  # faas (function), xaas (single-file script), caas (container)\n"
                          "runtime: python\n"
                          "# runtime_version: \"1.0\"  # not set: the platform's default version applies\n"
                          "# region: eu-1  # a region name or id; optional when one region is available\n"
                          "handler: main.handler  # file.function\n"
                          "\n"
                          "resources:\n"
                          "  cpu: 100m\n"
                          "  memory_mb: 128\n"
                          "  timeout_seconds: 30\n") +
                  kTail);

    Options web;
    web.Name = "web";
    web.Type = "caas";
    // Looks like a date on purpose: unquoted, a YAML 1.1 reader may take 2026-10-01 for a
    // timestamp, so the region must come out in quotes. The image stays plain, as a colon with no
    // space after it does not end a YAML scalar.
    web.Region = "2026-10-01";
    web.Image = "nginx:1.27-alpine";
    EXPECT_EQ(renderProjectFile(web, "", ""),
              std::string("# zelk.yaml: the Zelk project file (reference: https://docs.zelk.dev/reference/zelk-yaml)\n"
                          "name: web\n"
                          "type: caas  # faas (function), xaas (single-file script), caas (container)\n"
                          "region: \"2026-10-01\"\n"
                          "image: nginx:1.27-alpine\n"
                          "ports: [80]\n"
                          "\n"
                          "resources:\n"
                          "  cpu: 100m\n"
                          "  memory_mb: 256\n"
                          "  timeout_seconds: 30\n") +
                  kTail);

    Options script;
    script.Name = "api";
    script.Type = "xaas";
    script.Runtime = "nodejs";
    script.RuntimeVersion = "22";
    std::string y = renderProjectFile(script, "", "main.js");
    // The quotes keep the version a string; a bare 22 would read back as an integer.
    EXPECT_NE(y.find("runtime: nodejs\nruntime_version: \"22\"\n"), std::string::npos) << y;
    EXPECT_NE(y.find("file: main.js\nhandler: handler\n"), std::string::npos) << y;
}

// A handler over several lines keeps its comment on the block's first line, where it cannot
// become part of the text.
TEST(ScaffoldProjectFile, CommentBesideABlockText) {
    Options o;
    o.Name = "x";
    o.Type = "faas";
    o.Runtime = "python";
    std::string y = renderProjectFile(o, "a\nb\n\n", "main.py");
    // The "+" keeps all trailing line breaks. The value ends in two, so the blank line before
    // "resources:" belongs to the handler's text; with a plain "|" it would read back as "a\nb\n",
    // one break short.
    EXPECT_NE(y.find("handler: |+  # file.function\n  a\n  b\n\nresources:\n"), std::string::npos) << y;
}

}  // namespace
