# Fails when a source lists a folder by its path (util::sortedDir, platform::listDir) rather than
# walking it with util::walkTree, which opens each folder below the top in the one above it
# through no link; and when a source that walks a folder opens a file by its path: what a walk
# listed is read only through util::readListedFile or platform::ReadableFile::Listed (opened in
# its folder through no link, held to be the entry that was listed), so a road added later takes
# that one road. Run as a test:
#   cmake -DSRC=<src folder> -P listed_reads.cmake
cmake_minimum_required(VERSION 3.20)
if(NOT SRC)
  message(FATAL_ERROR "listed_reads.cmake needs SRC")
endif()

# Reads by path that such a source makes of a file it did not list, each with its reason:
#   projectfile/collect.cpp reads the project's .zelkignore, a file the user keeps;
#   dev/run.cpp lists only to watch for changes and reads its own session state.
set(other_reads "projectfile/collect.cpp:readUserTextFile" "dev/run.cpp:readFile")
set(readers readFile readRegularFile readNamedFile readUserTextFile fileSHA256 openFile OffsetReader "ReadableFile>" "ReadableFile ")

set(bad "")
file(GLOB_RECURSE files RELATIVE ${SRC} ${SRC}/*.cpp)
foreach(f IN LISTS files)
  if(f MATCHES "^platform/" OR f STREQUAL "util/fileio.cpp")
    continue()
  endif()
  file(READ ${SRC}/${f} text)
  if(text MATCHES "[^A-Za-z_](sortedDir|listDir)\\(")
    list(APPEND bad "src/${f}: lists a folder by its path (${CMAKE_MATCH_1}): walk it with util::walkTree")
  endif()
  if(NOT text MATCHES "(sortedDir|listDir|walkTree)\\(")
    continue()
  endif()
  foreach(reader IN LISTS readers)
    if("${f}:${reader}" IN_LIST other_reads)
      continue()
    endif()
    # A digest of a file already open (fileSHA256(*file)) is no read by path.
    if(reader STREQUAL "fileSHA256")
      set(pattern "fileSHA256\\([^*]")
    elseif(reader STREQUAL "ReadableFile ")
      set(pattern "ReadableFile [A-Za-z_]+[({]")
    else()
      set(pattern "${reader}[({]")
    endif()
    if(text MATCHES "[^A-Za-z_]${pattern}")
      list(APPEND bad "src/${f}: lists a folder and opens a file by its path (${reader}): read what a walk lists through util::readListedFile or platform::ReadableFile::Listed")
    endif()
  endforeach()
endforeach()

if(bad)
  list(JOIN bad "\n" text)
  message(FATAL_ERROR "${text}")
endif()
