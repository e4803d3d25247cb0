# Fails on a read of an environment variable outside util::envText, which refuses a value that is
# not UTF-8 by the variable's name before it can reach a request. Only a variable that names a
# file or a program is read as bytes (platform::getEnv), and only the ones listed here. Run as a test:
#   cmake -DSRC=<src folder> -P environment_texts.cmake
# With -DPROBE=<scratch folder> it checks itself instead: each form of read below, put in a
# source of its own, must be caught, and the allowed forms must pass.
cmake_minimum_required(VERSION 3.20)

# The variables that hold a path: the contexts file, the docker and git programs.
set(path_variables ZELK_CONFIG ZELK_DOCKER ZELK_GIT)

# Appends to `out` each read of the environment in the sources below `dir` that is neither
# util::envText nor a listed path variable; src/platform/ reads the system's own variables (home,
# user folders) and the reader of texts itself reads through getEnv.
function(check_sources dir out)
  set(found "")
  file(GLOB_RECURSE files RELATIVE ${dir} ${dir}/*.cpp ${dir}/*.hpp)
  foreach(f IN LISTS files)
    if(f MATCHES "^platform/" OR f STREQUAL "util/user_text.cpp")
      continue()
    endif()
    file(READ ${dir}/${f} text)
    string(REGEX MATCHALL "(getEnv|getenv|secure_getenv|_wgetenv|_dupenv_s|GetEnvironmentVariable[AW]?)[ \t\n]*\\([^)]*\\)" reads "${text}")
    foreach(read IN LISTS reads)
      set(allowed FALSE)
      foreach(v IN LISTS path_variables)
        if(read MATCHES "^getEnv[ \t\n]*\\([ \t\n]*\"${v}\"[ \t\n]*\\)$")
          set(allowed TRUE)
        endif()
      endforeach()
      if(NOT allowed)
        list(APPEND found "src/${f}: ${read} reads the environment around util::envText")
      endif()
    endforeach()
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/source_check_probe.cmake)

if(PROBE)
  set(forms "platform::getEnv(\"ZELK_PROJECT\")" "platform::getEnv(name)" "getEnv( \"AWS_SECRET_ACCESS_KEY\" )"
    "std::getenv(\"ZELK_TOKEN\")" "::getenv(n)" "secure_getenv(\"HOME\")" "_wgetenv(L\"X\")"
    "GetEnvironmentVariableW(L\"X\", b, 8)" "platform::getEnv(\"ZELK_CONFIG_EXTRA\")")
  probe_source_check(${PROBE} environment-probe
    "void f() {\n    auto a = util::envText(\"ZELK_PROJECT\");\n    auto b = platform::getEnv(\"ZELK_CONFIG\");\n    auto c = util::envText(name);\n}\n"
    ${forms})
  return()
endif()

if(NOT SRC)
  message(FATAL_ERROR "environment_texts.cmake needs SRC (or PROBE)")
endif()
check_sources(${SRC} bad)
if(bad)
  list(JOIN bad "\n" text)
  message(FATAL_ERROR "${text}\nread a text through util::envText, or list a path variable in cmake/environment_texts.cmake")
endif()
