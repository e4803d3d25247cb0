# Fails on a writer of files that the test of whole files does not know. Run as a test:
#   cmake -DSRC=<src folder> -DLIST=<tests/cmd/root/whole_files_test.cpp> -P whole_file_writers.cmake
# Two rules:
# - a file is opened for writing only inside the one writer (util/replacing_file.cpp,
#   util/fileio.cpp) and the platform layer, or in the few places below that keep their own
#   road for a reason;
# - every source that writes a file through that writer is named in LIST, which shows its road
#   keeping the earlier file on a full disk, or is one of the program's own files below.
if(NOT SRC OR NOT LIST)
  message(FATAL_ERROR "whole_file_writers.cmake needs SRC and LIST")
endif()

# Opens for writing by their own road:
set(own_opens
  # its standard output, which it holds already
  cmd/app/app.cpp
  # an organisation package: resumed where a download stopped, then renamed when whole
  cmd/org/export.cpp
  # archive entries, each created anew inside the destination
  cmd/sandbox/sandbox_tar.cpp
  # the writer itself
  util/fileio.cpp
  util/replacing_file.cpp)
# Writers of the program's own files (the contexts file, caches, build folders), never a name the
# user gave; and the helpers that hand the writer on to the commands in LIST.
set(own_files
  config/config.cpp
  dev/plan.cpp
  dev/prepare.cpp
  dev/run.cpp
  scaffold/scaffold.cpp
  cmd/helpers/helpers.cpp
  cmd/regions/regions_inputs.cpp
  cmd/workflows/app.cpp)
# The SBOM downloads, on the writer as the public key in LIST is; their broken transfer keeps the
# earlier file in the supply-chain tests.
set(tested_elsewhere
  cmd/security_report/security_report.cpp
  cmd/regions/supply_chain/runtime_images.cpp)

file(READ ${LIST} listed)
set(bad "")
file(GLOB_RECURSE files RELATIVE ${SRC} ${SRC}/*.cpp)
foreach(f IN LISTS files)
  if(f MATCHES "^platform/")
    continue()
  endif()
  file(READ ${SRC}/${f} text)
  string(REGEX MATCH "FileWriter[>(]|FileWriter [a-z_]+[({]|OpenFor::(Truncate|Append|Write|CreateNew|ExistingNoFollow)|ofstream|fopen|writePrivateFile" open "${text}")
  list(FIND own_opens ${f} at)
  if(open AND at EQUAL -1)
    list(APPEND bad "src/${f}: opens a file for writing (${open}) outside the one writer (util::ReplacingFile)")
  endif()
  string(REGEX MATCH "ReplacingFile[ (:]|writeNamedFile\\(|writeFile\\(|writeOut\\(|DownloadOut [a-z_]+\\(|writeSecretFile\\(|writeOutputEnv\\(|saveSandboxOutputs\\(" writes "${text}")
  if(NOT writes OR f MATCHES "^util/")
    continue()
  endif()
  list(FIND own_opens ${f} a)
  list(FIND own_files ${f} b)
  list(FIND tested_elsewhere ${f} c)
  string(FIND "${listed}" "\"src/${f}\"" d)
  if(a EQUAL -1 AND b EQUAL -1 AND c EQUAL -1 AND d EQUAL -1)
    list(APPEND bad "src/${f}: writes a file (${writes}) through a road the test of whole files does not list")
  endif()
endforeach()

if(bad)
  list(JOIN bad "\n" text)
  message("${text}")
  message(FATAL_ERROR "list the road in tests/cmd/root/whole_files_test.cpp (or, for the program's own files, in cmake/whole_file_writers.cmake)")
endif()
