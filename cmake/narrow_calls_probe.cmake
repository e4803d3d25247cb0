# The check of narrow calls (narrow_calls.cmake) tried on each form it must catch: a small source
# holding one form is compiled at -O0 and at -O2 with the build's compiler and the check must fail
# on it, by its symbols or, where they cannot tell, by its source; a source that does the same
# through the platform's forms must pass. Run as a test:
#   cmake -DCXX=<compiler> -DNM=<nm> -DWINDOWS=<ON|OFF> -DWORK=<scratch folder> -P narrow_calls_probe.cmake
cmake_policy(SET CMP0007 NEW)
if(NOT CXX OR NOT NM OR NOT WORK)
  message(FATAL_ERROR "narrow_calls_probe.cmake needs CXX, NM and WORK")
endif()

set(head "#include <cstdlib>\n#include <filesystem>\n#include <fstream>\n#include <string>\nnamespace fs = std::filesystem;\n")
# One form each: its name in `forms`, its source in body_<name>.
set(forms ifstream-from-string ofstream-open-string fstream-from-chars path-from-string path-joined-literal
  getenv LoadLibraryExA)
set(body_ifstream-from-string "bool f(const std::string& s) { std::ifstream in(s); return in.good(); }")
set(body_ofstream-open-string "bool f(const std::string& s) { std::ofstream out; out.open(s); return out.good(); }")
set(body_fstream-from-chars "bool f(const char* s) { std::fstream io(s); return io.good(); }")
set(body_path-from-string "bool f(const std::string& s) { return fs::exists(std::filesystem::path(s)); }")
set(body_path-joined-literal "bool f(const fs::path& d) { return fs::exists(d / \"zelk.yaml\"); }")
set(body_getenv "const char* f() { return std::getenv(\"HOME\"); }")
set(body_LoadLibraryExA
  "extern \"C\" void* LoadLibraryExA(const char*, void*, unsigned long);\nvoid* f() { return LoadLibraryExA(\"x.dll\", nullptr, 0); }")
if(WINDOWS)
  list(APPEND forms _environ)
  set(body__environ "char** f() { return _environ; }")
else()
  list(APPEND forms environ)
  set(body_environ "extern \"C\" char** environ;\nchar** f() { return environ; }")
endif()
# The same through the platform's forms (the probe's own utf8Path stands for the platform's).
set(clean utf8Path)
set(body_utf8Path "inline fs::path utf8Path(std::string_view t) { return fs::path(std::u8string_view(reinterpret_cast<const char8_t*>(t.data()), t.size())); }\nbool f(const std::string& s) { return fs::exists(utf8Path(s) / utf8Path(\"zelk.yaml\")); }")

set(failures "")
foreach(name IN LISTS forms clean)
  set(body "${body_${name}}")
  # The source check reads a folder src/ of its own, as the real one reads the project's.
  set(dir ${WORK}/narrow-probe-${name})
  file(REMOVE_RECURSE ${dir})
  # The clean probe sits where the platform's own code does: its utf8Path is not checked.
  if(name STREQUAL clean)
    set(file ${dir}/src/platform/probe.cpp)
  else()
    set(file ${dir}/src/cmd/probe.cpp)
  endif()
  file(WRITE ${file} "${head}${body}\n")
  foreach(level -O0 -O2)
    execute_process(COMMAND ${CXX} -std=c++20 ${level} -c ${file} -o ${dir}/probe.o
                    RESULT_VARIABLE rc ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "${name} ${level} does not compile: ${err}")
    endif()
    execute_process(COMMAND ${CMAKE_COMMAND} -DNM=${NM} -DFILES=${dir}/probe.o -DWINDOWS=${WINDOWS} -DWORK=${dir}
                            -DSRC=${dir}/src -P ${CMAKE_CURRENT_LIST_DIR}/narrow_calls.cmake
                    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
    string(REGEX MATCH "the first of them:\n[^\n]*" caught "${out}")
    string(REPLACE "the first of them:\n" "" caught "${caught}")
    if(name STREQUAL clean)
      if(NOT rc EQUAL 0)
        list(APPEND failures "${name} ${level}: refused, though it goes through utf8Path: ${out}")
      endif()
    elseif(rc EQUAL 0)
      list(APPEND failures "${name} ${level}: passed")
    else()
      message("${name} ${level}: caught (${caught})")
    endif()
  endforeach()
  file(REMOVE_RECURSE ${dir})
endforeach()
if(failures)
  string(REPLACE ";" "\n" text "${failures}")
  message(FATAL_ERROR "the check of narrow calls missed:\n${text}")
endif()
