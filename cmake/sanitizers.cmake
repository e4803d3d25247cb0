# The code that reads bytes a server or a file sends, built on its own with AddressSanitizer and
# UndefinedBehaviorSanitizer (every finding fatal), and run in the suite: its unit tests, then a
# fixed mutation loop over a corpus of real answers. Only these sources are compiled again,
# without the precompiled header; whatever else they name is left out, and the linker's section
# collection drops the functions that would need it (a file this code comes to call into is
# added here). Linux only: mingw-w64 ships no sanitizer runtime.
set(ZELK_SANITIZE_SOURCES
  src/api/errors.cpp
  src/api/json_parse.cpp
  src/api/types.cpp
  src/api/value_text.cpp
  src/api/sandbox/event_stream.cpp
  src/api/sandbox/websocket.cpp
  src/cmd/sandbox/sandbox_tar.cpp
  src/cmd/sandbox/sandbox_tar_flags.cpp
  src/platform/errors.cpp
  src/platform/archive_names_posix.cpp
  src/platform/file_names.cpp
  src/platform/files_posix.cpp
  src/platform/folder_chain.cpp
  src/platform/memory.cpp
  src/platform/test_seams.cpp
  src/platform/quote.cpp
  src/platform/utf8.cpp
  src/util/base64.cpp
  src/util/casefold.cpp
  src/util/errors.cpp
  src/util/fileio.cpp
  src/util/gotext.cpp
  src/util/json_text.cpp
  src/util/key_index.cpp
  src/util/numtext.cpp
  src/util/replacing_file.cpp
  src/util/text.cpp
  src/util/user_text.cpp
  tests/api/json_parse_test.cpp
  tests/util/base64_test.cpp
  tests/util/key_index_test.cpp
  tests/util/json_text_test.cpp
  tests/sanitize/memory_conn.cpp
  tests/sanitize/reader_mutations_test.cpp)
list(TRANSFORM ZELK_SANITIZE_SOURCES PREPEND ${CMAKE_SOURCE_DIR}/)
add_executable(zelk_sanitize ${ZELK_SANITIZE_SOURCES})
# The sources fall into the batches the core library and the tests cut them into (files of one
# folder only), so the JSON library's templates are compiled a few times, not once per file.
set_target_properties(zelk_sanitize PROPERTIES UNITY_BUILD ${ZELK_UNITY} UNITY_BUILD_MODE GROUP)
target_include_directories(zelk_sanitize PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests
  ${CMAKE_BINARY_DIR}/generated ${CURL_INCLUDE_DIRS})
set(ZELK_SANITIZE_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
# -O1 keeps the checks' cost low and the reports readable; -g1 gives them line numbers.
target_compile_options(zelk_sanitize PRIVATE ${ZELK_SANITIZE_FLAGS} -O1 -g1 ${ZELK_WARNINGS} -Wno-subobject-linkage)
target_link_options(zelk_sanitize PRIVATE ${ZELK_SANITIZE_FLAGS})
target_compile_definitions(zelk_sanitize PRIVATE ZELK_ANSWERS_DIR="${CMAKE_SOURCE_DIR}/fuzz/answers")
# The libraries that zelk opens on first use are linked here as they are.
target_link_libraries(zelk_sanitize PRIVATE nlohmann_json::nlohmann_json fmt::fmt OpenSSL::Crypto
  LibArchive::LibArchive GTest::gtest GTest::gtest_main Threads::Threads)
# One process: the sanitizers' start is paid once.
add_test(NAME ReaderSanitizers COMMAND zelk_sanitize --gtest_brief=1)
set_tests_properties(ReaderSanitizers PROPERTIES TIMEOUT 600
  ENVIRONMENT UBSAN_OPTIONS=print_stacktrace=1)
