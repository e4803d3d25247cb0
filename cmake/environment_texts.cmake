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

if(PROBE)
  set(forms "platform::getEnv(\"ZELK_PROJECT\")" "platform::getEnv(name)" "getEnv( \"AWS_SECRET_ACCESS_KEY\" )"
    "std::getenv(\"ZELK_TOKEN\")" "::getenv(n)" "secure_getenv(\"HOME\")" "_wgetenv(L\"X\")"
    "GetEnvironmentVariableW(L\"X\", b, 8)" "platform::getEnv(\"ZELK_CONFIG_EXTRA\")")
  set(n 0)
  set(missed "")
  foreach(form IN LISTS forms)
    math(EXPR n "${n} + 1")
    set(dir ${PROBE}/environment-probe-${n})
    file(REMOVE_RECURSE ${dir})
    file(WRITE ${dir}/cmd/probe/probe.cpp "void f() {\n    auto v = ${form};\n}\n")
    check_sources(${dir} bad)
    if(NOT bad)
      list(APPEND missed "${form}")
    endif()
    file(REMOVE_RECURSE ${dir})
  endforeach()
  set(dir ${PROBE}/environment-probe-clean)
  file(REMOVE_RECURSE ${dir})
  file(WRITE ${dir}/cmd/probe/probe.cpp
    "void f() {\n    auto a = util::envText(\"ZELK_PROJECT\");\n    auto b = platform::getEnv(\"ZELK_CONFIG\");\n    auto c = util::envText(name);\n}\n")
  check_sources(${dir} clean_bad)
  file(REMOVE_RECURSE ${dir})
  if(missed OR clean_bad)
    list(JOIN missed "\n  " m)
    message(FATAL_ERROR "not caught:\n  ${m}\nflagged though clean: ${clean_bad}")
  endif()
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
