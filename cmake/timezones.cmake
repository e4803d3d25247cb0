# Writes OUT, a C++ source with the sorted names of every zone and link in TZDIR: from
# tzdata.zi ("Z name ..." and "L target name" lines) when present, else from the directory tree.
if(NOT TZDIR OR NOT OUT)
  message(FATAL_ERROR "timezones.cmake needs TZDIR and OUT")
endif()

set(names "")
if(EXISTS ${TZDIR}/tzdata.zi)
  file(STRINGS ${TZDIR}/tzdata.zi lines REGEX "^[ZL] ")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "[ \t]+" ";" parts "${line}")
    list(GET parts 0 kind)
    if(kind STREQUAL "Z")
      list(GET parts 1 name)
    else()
      list(GET parts 2 name)
    endif()
    list(APPEND names "${name}")
  endforeach()
else()
  file(GLOB_RECURSE files RELATIVE ${TZDIR} ${TZDIR}/*)
  foreach(f IN LISTS files)
    # Zone files only: skip the tables, the right/ and posix/ copies and other data files.
    if(f MATCHES "^(right|posix)/" OR f MATCHES "\\." OR f STREQUAL "posixrules" OR f STREQUAL "Factory")
      continue()
    endif()
    file(READ ${TZDIR}/${f} magic LIMIT 4)
    if(magic STREQUAL "TZif")
      list(APPEND names "${f}")
    endif()
  endforeach()
endif()

list(REMOVE_DUPLICATES names)
list(SORT names)
list(LENGTH names count)
if(count LESS 300)
  message(FATAL_ERROR "only ${count} time-zone names found in ${TZDIR}; is tzdata installed?")
endif()

set(body "")
foreach(name IN LISTS names)
  string(APPEND body "    \"${name}\",\n")
endforeach()
file(WRITE ${OUT}.tmp
"// Generated from ${TZDIR} at build time; do not edit.
#include \"projectfile/timezones.hpp\"

namespace zelk::projectfile {

const char* const kTimeZoneNames[] = {
${body}};
const size_t kTimeZoneCount = ${count};

}  // namespace zelk::projectfile
")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.tmp)
