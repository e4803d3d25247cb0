# The Windows build: libcurl linked statically (Linux opens it on first use), the system
# libraries of the static dependencies, and one self-contained zelk.exe.
find_package(CURL CONFIG REQUIRED)
# _POSIX_THREAD_SAFE_FUNCTIONS: the C runtime's localtime_r and gmtime_r.
target_compile_definitions(zelkcore PUBLIC _WIN32_WINNT=0x0A00 WINVER=0x0A00 NOMINMAX
  _POSIX_THREAD_SAFE_FUNCTIONS CURL_STATICLIB LIBARCHIVE_STATIC)
# advapi32: the access lists of private files; shell32: the UTF-16 command line.
target_link_libraries(zelkcore PUBLIC CURL::libcurl ws2_32 crypt32 bcrypt advapi32 userenv shell32)
foreach(program zelk zelk_tests zelk_echo_args)
  target_link_options(${program} PRIVATE -static)
endforeach()
# The JSON and YAML writers recurse up to 10,000 levels deep: 16 MiB of stack in place of the
# linker's 2 MiB. Threads started without a size of their own get the same.
foreach(program zelk zelk_tests)
  target_link_options(${program} PRIVATE -Wl,--stack,16777216)
endforeach()

# The Windows suite runs zelk_tests.exe under wine, not through CTest: the check that no
# instance of the JSON library's parser is compiled in (cmake/json_reads.cmake) runs as a step
# of building the program instead.
add_custom_command(TARGET zelk POST_BUILD
  COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} "-DFILES=$<TARGET_FILE:zelkcore>$<SEMICOLON>$<TARGET_FILE:zelk>"
          -DWORK=${CMAKE_CURRENT_BINARY_DIR} -P ${CMAKE_SOURCE_DIR}/cmake/json_reads.cmake
  VERBATIM)
# So does the check that the core library outside src/platform/ calls no narrow (ANSI code page)
# function of the C runtime or of Windows, nor makes a path or a file stream from a plain string
# (cmake/narrow_calls.cmake).
add_custom_command(TARGET zelk POST_BUILD
  COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} "-DFILES=${ZELK_OUTSIDE_PLATFORM_OBJECTS}" -DWINDOWS=ON
          -DWORK=${CMAKE_CURRENT_BINARY_DIR} -P ${CMAKE_SOURCE_DIR}/cmake/narrow_calls.cmake
  VERBATIM)
