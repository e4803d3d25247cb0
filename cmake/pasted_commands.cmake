# Fails when a source builds the text of a command for the user to paste outside the one kind
# (cmd::PastedCommand, rendered by shellJoin): a program's name or an option followed by a value
# put together by concatenation, on a stream, by append or by a format's placeholder, or a word
# quoted by hand. A printed command made that way carries a value from outside unchecked, and in
# the quoting of one system only. Run as a test:
#   cmake -DSRC=<src folder> -P pasted_commands.cmake
# With -DPROBE=<scratch folder> it checks itself instead: each form below, put in a source of its
# own, must be caught by its own pattern, and the forms of the one kind must pass.
cmake_minimum_required(VERSION 3.20)

# Texts of that shape that are no command to paste, each with its reason:
#   usage errors that name a flag with the value it was given, or with the values it takes;
#   "See 'zelk ... --help'": the command's path, the program's own words;
#   a runtime version's git source and a source's token, shown as labels;
#   the script zelk dev runs in the function's container, made of the runtime's paths;
#   the label a change saves its version with ("zelk env set: NAME"), one line the server keeps
#   and shows beside the version, never pasted.
set(not_commands
  "cmd/mcp/token.cpp:--preset {}, --group or --scope"
  "cmd/sandbox/exec.cpp:it does not combine with -o {}"
  "cmd/root/root.cpp:std::string seeHelp(cli::Command& c)"
  "cmd/runtimes/runtimes_views.cpp:\"git \" + mv->Git->URL"
  "cmd/runtimes/runtimes_sources_views.cpp:\"git token \" +"
  "dev/plan.cpp:\"set -e; mkdir -p \" + code"
  "cmd/helpers/version_message.cpp:return \"zelk \" + std::string(change)")

set(programs "(zelk|git|docker|kubectl|curl|claude|npx|helm)")
# Where a sentence starts a command: at the start of a text, after a backquote, a parenthesis, a
# quote or a colon, or after "run", "with" or "then".
set(before "([^\"]*[`(:'] ?|[^\"]*(run|with|then) |)")
set(option "--?[a-zA-Z][a-zA-Z0-9-]*")
# An option as a text ends it where its value is to follow: a blank or "=".
set(option_end "${option}[ =]")
# A text that starts with an option or has one after a blank, a backquote, a parenthesis or a colon.
set(at_option "\"([^\"]*[ `(:])?")
# A format's placeholder ("{}", "{0}", "{:>8}"), not a brace it writes ("{{") nor one in a text.
set(placeholder "{[0-9]*(:[^}\"]*)?}")
# A text continued after its closing quote (or a constructor's parenthesis): by "+" or on a stream.
set(continued "[ \t)]*(\\+|<<)")
# What adds a text to one already made.
set(adds "(\\+=|\\.append\\(|<<)[ \t]*")

# The patterns, each a name, its pattern and (for the probe) the forms it must catch.
set(names program-format program-joined program-added program-argument
  option-format option-joined option-added hand-quoted)

# a program's name, then a placeholder in the same text
set(pattern_program-format "\"${before}${programs} [^\"`]*${placeholder}")
set(forms_program-format
  "fmt::format(\"zelk projects get {}\", name)"
  "fmt::format(\"Run `zelk logs -p {0}` to follow it\", p)"
  "t.Note(\"Push it: git push {} main\", remote)")
# a text that ends in a program's name and words, continued by concatenation or on a stream
set(pattern_program-joined "\"${before}${programs}( [^\" ]+)* \"${continued}")
set(forms_program-joined
  "\"zelk projects get \" + name"
  "\"Run `zelk logs \" + id + \"`\""
  "std::string(\"zelk projects get \") + name"
  "out << \"zelk projects get \" << name"
  "\"then run git push \"+remote")
# a text that ends in a program's name and words, added to one already made
set(pattern_program-added "${adds}\"${before}${programs}( [^\" ]+)* \"")
set(forms_program-added
  "line += \"zelk projects get \""
  "line.append(\"zelk logs -p \")"
  "out << \"Run `zelk logs \""
  "line += \"with docker run \"")
# a program's name given to a format as an argument
set(pattern_program-argument "${placeholder}[^\"]*\"[^;{]*,[ \t]*\"${programs}( [^\"]*)?\"")
set(forms_program-argument
  "fmt::format(\"{} projects get {}\", \"zelk\", name)"
  "fmt::format(\"Run `{} {}`\", \"git push\", remote)"
  "t.Note(\"{} logs -p {}\", \"zelk\", p)")
# an option, then a placeholder for its value
# (a text that starts with one is a usage error naming the flag and the value it was given)
set(pattern_option-format "\"[^\"]*[ `(]${option_end}${placeholder}")
set(forms_option-format
  "fmt::format(\"zelk logs --env {}\", env)"
  "fmt::format(\"Run it with --env={}\", env)"
  "fmt::format(\"(`-p {}`)\", p)")
# a text that ends in an option, continued by concatenation or on a stream
set(pattern_option-joined "${at_option}${option_end}\"${continued}")
set(forms_option-joined
  "\" --env \" + env"
  "\" --env=\" + env"
  "\"--env \"+env"
  "std::string(\" --opt \") + v"
  "out << \" --env \" << env"
  "\"(`-p \" + p + \"`)\"")
# options added to a command by concatenation, on a stream or by append, or a text ending in
# one added to a text already made
set(pattern_option-added "(\\+|${adds})[ \t]*\" ${option}|${adds}${at_option}${option_end}\"")
set(forms_option-added
  "line + \" --all\""
  "line += \" --all\""
  "line.append(\" --all\")"
  "out << \" --force\""
  "line += \"--env \""
  "line.append(\" --env=\")"
  "out << \"--env \"")
# a word quoted by hand for one shell
set(pattern_hand-quoted "shellQuote[ \t]*\\(")
set(forms_hand-quoted "platform::shellQuote(name)" "shellQuote (name)")

# The one kind's own forms, texts the program prints whole, and a usage error naming the value a
# flag was given ("unknown --to "x""): none is a command built outside the one kind.
set(clean_forms
  "PastedCommand hint{\"zelk\", \"strategy\", \"set\"}"
  "hint += \"--env\""
  "hint += outside(env)"
  "command += own(verb)"
  "shellJoin(PastedCommand{\"zelk\", \"logs\", \"-p\", outside(p)})"
  "fmt::format(\"Run {} to follow it\", shellJoinQuoted(cmd))"
  "t.Note(\"Log in first: `zelk login`\")"
  "usageErrorf(\"unknown --to {}\", platform::quote(to))"
  "usageErrorf(\"--env {} is not KEY=VALUE\", util::quote(item))"
  "out << \"  --all   every project\\n\""
  "\"the project of the environment (zelk \"\n        \"environments) instead\""
  "text.append(n, '0')")

# Appends to `out` a finding for each line of the sources in `src` that one of the patterns
# named in `pattern_names` matches.
function(check_pattern_sources src pattern_names out)
  set(bad "")
  file(GLOB_RECURSE files RELATIVE ${src} ${src}/*.cpp ${src}/*.hpp)
  foreach(f IN LISTS files)
    if(f MATCHES "^platform/pasted_command\\.|^cmd/helpers/pasted_command\\.")
      continue()
    endif()
    # Only the layers that print: the API client says nothing to paste.
    if(NOT f MATCHES "^(cmd|dev|scaffold|runtimes|projectfile|output)/")
      continue()
    endif()
    file(STRINGS ${src}/${f} lines)
    set(n 0)
    foreach(line IN LISTS lines)
      math(EXPR n "${n} + 1")
      foreach(name IN LISTS pattern_names)
        # A usage error naming the value a flag was given ("unknown --to "x"") is no command.
        if(line MATCHES "${pattern_${name}}" AND NOT line MATCHES "\"unknown ${option} ${placeholder}")
          set(known FALSE)
          foreach(nc IN LISTS not_commands)
            string(FIND "${nc}" ":" colon)
            string(SUBSTRING "${nc}" 0 ${colon} ncFile)
            math(EXPR colon "${colon} + 1")
            string(SUBSTRING "${nc}" ${colon} -1 ncText)
            string(FIND "${line}" "${ncText}" at)
            if(ncFile STREQUAL f AND NOT at EQUAL -1)
              set(known TRUE)
            endif()
          endforeach()
          if(NOT known)
            string(STRIP "${line}" shown)
            # A text, not a list: a line's brackets and semicolons would cut a list's items.
            string(APPEND bad "src/${f}:${n}: a command built outside PastedCommand (${name}): ${shown}\n")
          endif()
          break()
        endif()
      endforeach()
    endforeach()
  endforeach()
  set(${out} "${bad}" PARENT_SCOPE)
endfunction()

# The probe's planting calls check_sources(<folder> <out>): with the one pattern it probes.
function(check_sources src out)
  check_pattern_sources(${src} "${probe_names}" found)
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/source_check_probe.cmake)

if(PROBE)
  # One source per form, in a folder of its own: each must be caught by its pattern alone, so a
  # pattern narrowed past one of its forms fails here.
  set(missed "")
  foreach(probe_name IN LISTS names)
    set(probe_names ${probe_name})
    plant_each_form(${PROBE} pasted-probe-${probe_name} probe.cpp not_caught ${forms_${probe_name}})
    foreach(form IN LISTS not_caught)
      string(APPEND missed "  ${probe_name}: ${form}\n")
    endforeach()
  endforeach()
  # The one kind's own forms pass every pattern.
  set(dir ${PROBE}/pasted-probe-clean)
  file(REMOVE_RECURSE ${dir})
  set(text "void f() {\n")
  foreach(form IN LISTS clean_forms)
    string(APPEND text "    auto v = ${form};\n")
  endforeach()
  file(WRITE ${dir}/cmd/probe/probe.cpp "${text}}\n")
  check_pattern_sources(${dir} "${names}" clean_bad)
  file(REMOVE_RECURSE ${dir})
  if(missed OR clean_bad)
    message(FATAL_ERROR "not caught:\n${missed}flagged though clean:\n${clean_bad}")
  endif()
  return()
endif()

if(NOT SRC)
  message(FATAL_ERROR "pasted_commands.cmake needs SRC (or PROBE)")
endif()
check_pattern_sources(${SRC} "${names}" bad)
if(bad)
  message(FATAL_ERROR "${bad}Build a printed command as a PastedCommand of its words (own, outside, outsideValue) and print it through shellJoin.")
endif()
