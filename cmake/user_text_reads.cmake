# Fails when a source reads a file the user names or standard input other than through the one
# reader of the user's text (cmd/helpers/user_input.cpp, util/user_text.cpp and App's reads of
# standard input), which refuses bytes that are not UTF-8 by where they came from; or reads the
# bytes of one in a place that does not say here why the bytes go on as they are. The reads past
# the program's own readers (std::ifstream and its kin, fopen and fread, std::filesystem's copies)
# are looked for in headers as well, and so is a YAML document loaded around util::loadYAML, which
# checks the text and mends the reader's escapes. Run as a test:
#   cmake -DSRC=<src folder> -P user_text_reads.cmake
# With -DPROBE=<scratch folder> it checks itself instead: each form of read below, put in a
# source of its own, must be caught, and the reader's own forms must pass.
cmake_minimum_required(VERSION 3.20)

# The reads, each a name and its pattern (matched after a character that ends no name).
set(reads readNamedFile readRegularFile readFile readAll readStandardInput stdin-stream In-stream
  ReadSecret readInput readInputBytes readArgBytes readFileArgBytes ReadableFile OffsetReader
  file-stream filebuf c-open c-read filesystem-copy yaml-load)
# The reads past this program's own readers (the standard library's streams, the C runtime and
# std::filesystem), looked for in headers too, where an inline function can hold one.
set(header_reads file-stream filebuf c-open c-read filesystem-copy yaml-load)
set(pattern_readNamedFile "readNamedFile\\(")
set(pattern_readRegularFile "readRegularFile\\(")
set(pattern_readFile "util::readFile\\(")
set(pattern_readAll "readAll\\(")
set(pattern_readStandardInput "readStandardInput\\(")
set(pattern_stdin-stream "std::cin[^A-Za-z_0-9]")
set(pattern_In-stream "[A-Za-z_0-9)]+(\\.|->)In[^A-Za-z_0-9]")
set(pattern_ReadSecret "ReadSecret\\(")
set(pattern_readInput "readInput\\(")
set(pattern_readInputBytes "readInputBytes\\(")
set(pattern_readArgBytes "readArgBytes\\(")
set(pattern_readFileArgBytes "readFileArgBytes\\(")
set(pattern_ReadableFile "ReadableFile>\\(|ReadableFile [A-Za-z_]+[({]")
set(pattern_OffsetReader "OffsetReader[ (]")
# std::ifstream, std::fstream, their wide and basic_ forms, binary or not (std::ofstream is a
# writer's, which cmake/whole_file_writers.cmake watches)
set(pattern_file-stream "(basic_)?w?i?fstream[^A-Za-z_0-9]")
set(pattern_filebuf "(basic_)?w?filebuf[^A-Za-z_0-9]")
# fopen, _wfopen, fopen_s, _wfsopen, freopen and the like
set(pattern_c-open "_?w?(f|fs|fre)open(_s)?[ (]")
set(pattern_c-read "(fread|fread_s|fgets|fgetws|fgetc|fgetwc|fscanf)[ (]")
# std::filesystem reads a file's bytes to copy them
set(pattern_filesystem-copy "copy_file[ (]|(filesystem|fs)::copy[ (]")
# yaml-cpp's loads: of a text, and of a file it opens itself
set(pattern_yaml-load "YAML::Load(All|File|AllFromFile)?[ (]")

# Where each read may stand, with its reason:
set(allowed
  # the reader of the user's text itself
  "cmd/helpers/user_input.cpp:*" "util/user_text.cpp:*"
  # App's reads of standard input: text checked where it stands, or bytes for the roads below
  "cmd/app/app.cpp:*"
  # the parser is handed the App's standard input (completion scripts read nothing)
  "cmd/root/execute.cpp:In-stream" "cli/command.cpp:stdin-stream"
  # the file readers themselves
  "util/fileio.cpp:*"
  # the one load of a YAML document
  "util/yaml_load.cpp:yaml-load"
  # the contexts file, the program's own
  "config/config.cpp:readRegularFile"
  # zelk.yaml: the project file's reader refuses bytes that are not UTF-8 by line and column
  "projectfile/file.cpp:readRegularFile"
  # the local development state and caches, the program's own
  "dev/run.cpp:readFile" "dev/plan.cpp:readFile" "dev/prepare.cpp:readFile"
  # bytes that go on exactly: a file or standard input copied into a sandbox as it is, standard
  # input of an exec as Base64, of a session as the protocol's frames
  "cmd/sandbox/cp.cpp:readInputBytes" "cmd/sandbox/cp.cpp:ReadableFile" "cmd/sandbox/exec.cpp:readInputBytes"
  "cmd/sandbox/sandbox_stream.cpp:In-stream"
  # event data: the road's own checks judge the bytes (JSON, or text with its own refusal)
  "cmd/topics/publish.cpp:readArgBytes" "cmd/topics/publish.cpp:readFileArgBytes"
  # uploads in chunks of the file's bytes: images and organisation packages
  "api/images/uploads.cpp:OffsetReader" "api/org/package.cpp:OffsetReader")

include(${CMAKE_CURRENT_LIST_DIR}/source_check_probe.cmake)

# A read's name stands alone: not the end of a longer name.
foreach(read IN LISTS reads)
  set(pattern_${read} "(^|[^A-Za-z_0-9])(${pattern_${read}})")
endforeach()
set(skip_files "^platform/")
set(header_names ${header_reads})

function(check_sources src out)
  find_forms(${src} "${reads}" hits)
  set(bad "")
  foreach(hit IN LISTS hits)
    string(REGEX REPLACE ":([^:]*)$" " (\\1)" shown "${hit}")
    if(hit MATCHES ":yaml-load$")
      list(APPEND bad "src/${shown}: loads a YAML document around util::loadYAML (util/yaml_load.hpp), which checks its text and mends the reader's escapes")
      continue()
    endif()
    list(APPEND bad "src/${shown}: reads a user's file or standard input around the reader of the user's text: use readArg/readFileArg/readSecretValue (cmd/helpers/user_input.hpp) or util::readUserTextFile, or say in cmake/user_text_reads.cmake why the bytes go on as they are")
  endforeach()
  set(${out} "${bad}" PARENT_SCOPE)
endfunction()

if(PROBE)
  # One source per form, in a folder of its own: each must be caught.
  set(forms
    "util::readNamedFile(path, ctx)" "platform::readNamedFile(path, 1, ctx)" "platform::readRegularFile(path, 1)"
    "util::readFile(path)" "util::readAll(*app.In, \"x\")" "platform::readStandardInput(b, 8, ctx)"
    "std::getline(std::cin, line)" "std::getline(*app.In, line)" "app->In->read(b, 8)"
    "app.ReadSecret(\"Password: \")" "app.readInput()" "app.readInputBytes()" "readArgBytes(app, v, w)"
    "readFileArgBytes(app, v, w)" "std::make_shared<platform::ReadableFile>(path)" "platform::ReadableFile f(path)"
    "util::OffsetReader r(path)")
  # The standard library's, the C runtime's and std::filesystem's reads: in a source, and again
  # in a header.
  set(past_forms
    "std::ifstream(platform::utf8Path(path))" "std::ifstream(platform::utf8Path(path), std::ios::binary)"
    "std::ifstream in(p, std::ios::in | std::ios::binary)" "std::fstream io(p)" "std::wifstream(p)"
    "std::basic_ifstream<char>(p)" "std::filebuf().open(p, std::ios::in)" "fopen(path.c_str(), \"rb\")"
    "YAML::Load(text)" "YAML::LoadFile(path)" "YAML::LoadAll(text)"
    "::_wfopen(w.c_str(), L\"rb\")" "fopen_s(&f, p, \"r\")" "std::fopen(p, \"r\")" "fread(buf, 1, n, f)"
    "std::fgets(buf, n, f)" "std::filesystem::copy_file(a, b)" "fs::copy(a, b)")
  # The reader's own forms pass, and so do writes, string streams and a file's size.
  probe_source_check(${PROBE} user-text-probe
    "void f() {\n    auto a = readArg(app, v, w);\n    auto b = readFileArg(app, v, w);\n    auto c = readSecretValue(app, n);\n    auto d = util::readUserTextFile(p, ctx);\n    auto e = app.readLine(\"\");\n    auto g = o.Input;\n    std::istringstream h(text);\n    std::ofstream i(p);\n    std::copy(a, b, c);\n    auto j = std::filesystem::file_size(p);\n    auto k = o.fileopen(p);\n    auto l = util::loadYAML(text);\n}\n"
    ${forms} HEADERS ${past_forms})
  return()
endif()

if(NOT SRC)
  message(FATAL_ERROR "user_text_reads.cmake needs SRC (or PROBE)")
endif()
run_source_check(${SRC})
