# Fails when a source builds the text of a command for the user to paste outside the one kind
# (cmd::PastedCommand, rendered by shellJoin): a program's name or an option followed by a value
# put together by concatenation or by a format's placeholder, or a word quoted by hand. A printed
# command made that way carries a value from outside unchecked, and in the quoting of one system
# only. Run as a test:
#   cmake -DSRC=<src folder> -P pasted_commands.cmake
cmake_minimum_required(VERSION 3.20)
if(NOT SRC)
  message(FATAL_ERROR "pasted_commands.cmake needs SRC")
endif()

# Texts of that shape that are no command to paste, each with its reason:
#   the version messages a deploy and an env change send: the server keeps them as labels;
#   usage errors that name a flag with the value it was given, or with the values it takes;
#   "See 'zelk ... --help'": the command's path, the program's own words;
#   a runtime version's git source and a source's token, shown as labels;
#   the script zelk dev runs in the function's container, made of the runtime's paths.
set(not_commands
  "cmd/deploy_steps/deploy_project.cpp:zelk deploy: {}"
  "cmd/env/env_change.cpp:\"zelk env \" +"
  "cmd/mcp/token.cpp:--preset {}, --group or --scope"
  "cmd/sandbox/exec.cpp:it does not combine with -o {}"
  "cmd/root/root.cpp:std::string seeHelp(cli::Command& c)"
  "cmd/runtimes/runtimes_views.cpp:\"git \" + mv->Git->URL"
  "cmd/runtimes/runtimes_sources_views.cpp:\"git token \" +"
  "dev/plan.cpp:\"set -e; mkdir -p \" + code")

set(programs "(zelk|git|docker|kubectl|curl|claude|npx|helm)")
# Where a sentence starts a command: at the start of a text, after a backquote, a parenthesis, a
# quote or a colon, or after "run", "with" or "then".
set(before "([^\"]*[`(:'] ?|[^\"]*(run|with|then) |)")
set(option "--?[a-zA-Z][a-zA-Z0-9-]*")
# A format's placeholder ("{}", "{0}", "{:>8}"), not a brace it writes ("{{") nor one in a text.
set(placeholder "{[0-9]*(:[^}\"]*)?}")
set(patterns
  # a program's name, then a placeholder in the same text
  "\"${before}${programs} [^\"`]*${placeholder}"
  # a text that ends in a program's name and words, continued by concatenation
  "\"${before}${programs}( [^\" ]+)* \"[ \t]*\\+"
  # an option, then a placeholder for its value
  "\"[^\"]*[ `(]${option} ${placeholder}"
  # a text that ends in an option, continued by concatenation
  "\"[^\"]*[ `(:]${option} \"[ \t]*\\+"
  # options added to a command by concatenation
  "\\+[ \t]*\" ${option}"
  # a word quoted by hand for one shell
  "shellQuote\\(")

set(bad "")
file(GLOB_RECURSE files RELATIVE ${SRC} ${SRC}/*.cpp ${SRC}/*.hpp)
foreach(f IN LISTS files)
  if(f MATCHES "^platform/pasted_command\\.|^cmd/helpers/pasted_command\\.")
    continue()
  endif()
  # Only the layers that print: the API client says nothing to paste.
  if(NOT f MATCHES "^(cmd|dev|scaffold|runtimes|projectfile|output)/")
    continue()
  endif()
  file(STRINGS ${SRC}/${f} lines)
  set(n 0)
  foreach(line IN LISTS lines)
    math(EXPR n "${n} + 1")
    foreach(p IN LISTS patterns)
      # A usage error naming the value a flag was given ("unknown --to "x"") is no command.
      if(line MATCHES "${p}" AND NOT line MATCHES "\"unknown ${option} ${placeholder}")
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
          string(APPEND bad "src/${f}:${n}: a command built outside PastedCommand: ${shown}\n")
        endif()
        break()
      endif()
    endforeach()
  endforeach()
endforeach()

if(bad)
  message(FATAL_ERROR "${bad}Build a printed command as a PastedCommand of its words (own, outside, outsideValue) and print it through shellJoin.")
endif()
