# Fails when a source reads JSON with the library's own parser: texts from the server go through
# the program's one reader (src/api/json_parse.hpp), which bounds their depth, repairs their
# bytes and quotes little of them in errors. Run as a test:
#   cmake -DSRC=<src folder> -P json_reads.cmake
# The files below read texts that are not the server's, each for the reason given.
cmake_policy(SET CMP0007 NEW)
if(NOT SRC)
  message(FATAL_ERROR "json_reads.cmake needs SRC")
endif()

set(allowed
  projectfile/trigger_schema.cpp        # the trigger schema built into the program
  cmd/helpers/helpers.cpp               # a JSON argument the user gives, checked before it is sent
  cmd/topics/publish.cpp                # the event data the user gives, checked before it is sent
  cmd/bindings/bindings_settings.cpp    # the settings the user gives with --config
  cmd/triggers/triggers_config_edit.cpp # a value the user gives for a trigger's setting
)

set(bad "")
file(GLOB_RECURSE files RELATIVE ${SRC} ${SRC}/*.cpp ${SRC}/*.hpp)
foreach(f IN LISTS files)
  list(FIND allowed ${f} at)
  if(NOT at EQUAL -1)
    continue()
  endif()
  file(STRINGS ${SRC}/${f} lines
       REGEX "(::(parse|accept|sax_parse|from_cbor|from_msgpack|from_bson|from_ubjson|from_bjdata)[ \t]*\\(|sax_parse)")
  foreach(line IN LISTS lines)  # a line's semicolons split it: its pieces without one are passed over
    string(STRIP "${line}" line)
    if(line MATCHES "(::(parse|accept|sax_parse|from_[a-z]+)[ \t]*\\(|sax_parse)")
      list(APPEND bad "src/${f}: ${line}")
    endif()
  endforeach()
endforeach()

if(bad)
  string(REPLACE ";" "\n" text "${bad}")
  message("JSON read past the program's reader (use api::parseJSON and its kin, or list a file that reads only the user's text):\n${text}")
  message(FATAL_ERROR "see src/api/json_parse.hpp")
endif()
