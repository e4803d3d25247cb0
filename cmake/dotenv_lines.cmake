# Fails when a source builds a NAME=VALUE line for another program's reader (a dotenv file that
# sh may source, a CI system's step outputs) outside their writers (cmd/dotenv/dotenv_line.cpp):
# a name, "=" and a value joined up to a line feed, "=" appended on its own, or an "export "
# prefix. A line made that way carries a server's value, or its name, unchecked into the reader's
# syntax. Run as a test:
#   cmake -DSRC=<src folder> -P dotenv_lines.cmake
# With -DPROBE=<scratch folder> it checks itself instead: each form below, put in a source of its
# own, must be caught, and the writers' own uses must pass.
cmake_minimum_required(VERSION 3.20)

set(forms format-line concat-line append-equals export-prefix)
# A format that writes NAME=VALUE and a line feed in one text ("{}={}\n", "%s=%s\n").
set(pattern_format-line "\"[^\"]*([{][0-9]*[}]|%s)=([{][0-9]*[}]|%s)[^\"]*\\\\n")
# "=" joined between two texts up to a line feed in one statement (k + "=" + v + "\n").
set(pattern_concat-line "(\"=\"|'=')[ \t]*\\+[^;]*\\+[ \t]*(\"\\\\n\"|'\\\\n')")
# "=" added on its own to a text being built, the line's end added after it.
set(pattern_append-equals "(\\+=|<<)[ \t]*(\"=\"|'=')|(push_back|append)\\([ \t]*(\"=\"|'=')[ \t]*\\)")
# The prefix a shell reads as exporting the variable, put in front of a text.
set(pattern_export-prefix "\"export \"[ \t]*(\\+|<<)|(\\+=|<<|append\\()[ \t]*\"export \"")

# Where a form may stand, with its reason:
set(allowed
  # the writers themselves
  "cmd/dotenv/dotenv_line.cpp:*"
  # an error that names an organisation export by its id: no line for a reader
  "cmd/org/export.cpp:export-prefix")

include(${CMAKE_CURRENT_LIST_DIR}/source_check_probe.cmake)

function(check_sources src out)
  find_forms(${src} "${forms}" hits)
  set(bad "")
  foreach(hit IN LISTS hits)
    string(REGEX REPLACE ":([^:]*)$" " (\\1)" shown "${hit}")
    list(APPEND bad "src/${shown}: builds a NAME=VALUE line by hand: use dotenvLine or stepOutputLine (cmd/dotenv/dotenv_line.hpp), or say in cmake/dotenv_lines.cmake why the text is no such line")
  endforeach()
  set(${out} "${bad}" PARENT_SCOPE)
endfunction()

if(PROBE)
  # One source per form, in a folder of its own: each must be caught.
  set(probes
    "fmt::format(\"{}={}\\n\", k, v)" "fmt::format(\"{0}={1}\\n\", k, v)" "fmt::format(\"%s=%s\\n\", k, v)"
    "k + \"=\" + v + \"\\n\"" "std::string(kVar) + '=' + key.Value + '\\n'"
    "(e.empty() ? std::string(kVar) : e) + \"=\" + key + \"\\n\""
    "out += '='" "out += \"=\"" "out << '='" "os << \"=\"" "out.push_back('=')" "out.append(\"=\")"
    "\"export \" + k + \"=\" + v" "os << \"export \" << k" "line += \"export \"" "out.append(\"export \")")
  # The writers' uses, and texts of a like shape that are no line, pass.
  probe_source_check(${PROBE} dotenv-lines-probe
    "void f() {\n    writeOut(ctx, app, \"\", dotenvLine(name, key));\n    out += stepOutputLine(\"url\", u);\n    a.insert(a.end(), {\"-e\", k + \"=\" + v});\n    labels.push_back(k + \"=\" + v);\n    if (line.starts_with(\"export \")) line.remove_prefix(7);\n    t.Note(\"{} = {}\", a, b);\n}\n"
    ${probes})
  return()
endif()

if(NOT SRC)
  message(FATAL_ERROR "dotenv_lines.cmake needs SRC (or PROBE)")
endif()
run_source_check(${SRC})
