# Fails on a command that removes, finishes or leaves something it made on the server on its way
# out, and that the test of what commands make does not run. Run as a test:
#   cmake -DSRC=<src folder> -DLIST=<tests/cmd/root/made_on_server_test.cpp> -P made_on_server.cmake
# Such a command ends what it made under a context of its own (the command's may be stopped), or
# learns of an upload as it starts so that it can name it; the test runs it with its output
# closed and with a stop or a failure at each of its requests, and must name its source.
if(NOT SRC OR NOT LIST)
  message(FATAL_ERROR "made_on_server.cmake needs SRC and LIST")
endif()

file(READ ${LIST} listed)
set(bad "")
file(GLOB_RECURSE files RELATIVE ${SRC} ${SRC}/cmd/*.cpp)
foreach(f IN LISTS files)
  file(READ ${SRC}/${f} text)
  string(REGEX MATCH "WaitClock [a-z_]+\\((\\{\\}|std::stop_token\\{\\})|\\.Started = " ends "${text}")
  if(NOT ends)
    continue()
  endif()
  string(FIND "${listed}" "\"src/${f}\"" at)
  if(at EQUAL -1)
    list(APPEND bad "src/${f}: ends or names what it made on the server (${ends}), and the test does not run it")
  endif()
endforeach()

if(bad)
  list(JOIN bad "\n" text)
  message("${text}")
  message(FATAL_ERROR "add a line for the command to tests/cmd/root/made_on_server_test.cpp")
endif()
