# Fails when code outside src/platform/ reaches the system by a name in the C runtime's or the
# Windows narrow form. Inside the program every text is UTF-8; on Windows the narrow calls read
# and write the ANSI code page, so a user "Jürgen", a folder "日本" or a value "shöp" would name
# something else. Only the platform layer talks to the system, in UTF-16 there. The check fails
# on both systems, so a change made on Linux fails there too:
# - by the symbols of what was built, where they tell, at any optimisation level:
#   - C runtime calls on paths, folders, programs and the environment (fopen, getenv, _environ,
#     _stat*, _open, _mkdir, rename, remove, _spawn*, ...) and the Windows ANSI functions
#     (CreateFileA, GetFileAttributesA, LoadLibraryExA, SHGetFolderPathA, ...);
#   - a file stream opened by a plain string or char pointer: basic_filebuf::open(char const*)
#     once inlined, the stream's own constructor or open at -O0. On Linux a stream opened by a
#     std::filesystem::path ends in the same call, so no file stream passes there: files go
#     through platform/files.hpp and util/fileio.hpp;
#   - a std::filesystem::path made from a plain string, where the symbols tell: on Windows its
#     conversion through the locale's codecvt<wchar_t, char> (the path's own UTF-8 reads use
#     codecvt_utf8_utf16), elsewhere the instance of the path's constructor (or /=, +=) for a
#     char string or pointer that -O0 leaves;
# - by the sources (SRC, the src/ folder), where the symbols cannot tell: at -O2 on Linux a path
#   made from a plain string and one made by platform::utf8Path compile to the same calls. A path
#   made explicitly from anything (fs::path(x), std::filesystem::path p = "...") and a narrow
#   literal joined to a path or handed to a std::filesystem function (p / "x", fs::exists("x"))
#   fail; a std::string handed where a path is taken is seen by the symbols on Windows only.
# Run as a test or a build step, over the objects of the core library outside src/platform/:
#   cmake -DNM=<nm> -DFILES=<object>[;...] -DWINDOWS=<ON|OFF> -DWORK=<scratch folder> [-DSRC=<src>]
#         -P narrow_calls.cmake
include(${CMAKE_CURRENT_LIST_DIR}/source_text.cmake)
cmake_policy(SET CMP0007 NEW)
if(NOT NM OR NOT FILES OR NOT WORK)
  message(FATAL_ERROR "narrow_calls.cmake needs NM, FILES and WORK")
endif()

set(c_names
  fopen fopen64 freopen freopen64 _fsopen getenv secure_getenv putenv _putenv _putenv_s
  setenv unsetenv stat stat64 lstat lstat64 __xstat __xstat64 __lxstat __lxstat64 _stat
  _stat32 _stat64 _stati64 _stat32i64 _stat64i32 open open64 _open _sopen _sopen_s
  creat _creat mkdir _mkdir rename remove unlink _unlink rmdir _rmdir
  chdir _chdir getcwd _getcwd access _access chmod _chmod opendir _findfirst _findfirst64
  _findfirsti64 _findnext _findnext64 _fullpath realpath popen _popen system
  CreateFileA GetFileAttributesA GetFileAttributesExA SetFileAttributesA FindFirstFileA
  FindFirstFileExA FindNextFileA MoveFileA MoveFileExA CopyFileA DeleteFileA CreateDirectoryA
  RemoveDirectoryA GetCurrentDirectoryA SetCurrentDirectoryA GetFullPathNameA GetTempPathA
  GetModuleFileNameA GetEnvironmentVariableA SetEnvironmentVariableA GetEnvironmentStrings
  GetEnvironmentStringsA ExpandEnvironmentStringsA SHGetFolderPathA SHGetSpecialFolderPathA SearchPathA
  CreateProcessA ShellExecuteA ShellExecuteExA LoadLibraryA LoadLibraryExA GetModuleHandleA GetModuleHandleExA
  environ _environ __environ __p__environ getenv_s _dupenv_s
  execl execle execlp execv execve execvp execvpe _execl _execle _execlp _execlpe _execv _execve _execvp
  _execvpe _spawnl _spawnle _spawnlp _spawnlpe _spawnv _spawnve _spawnvp _spawnvpe)
list(JOIN c_names "|" c_alternatives)
# "file[:member]: U name", the name as the linker sees it (on Windows an imported one starts
# with __imp_).
set(c_call "^[^ ]*: +U (__imp_)?(${c_alternatives})$")

# A plain string or char pointer as the C++ library's types are spelled by nm -C.
set(plain_text "(char const\\*|char\\*|char \\[|std::__cxx11::basic_string<char,|std::basic_string<char,|std::basic_string_view<char,)")
set(cxx_narrow
  "std::basic_filebuf<char, std::char_traits<char> >::open\\((char const\\*|std::__cxx11::basic_string<char,)"
  "std::basic_(i|o)?fstream<char, std::char_traits<char> >::(basic_(i|o)?fstream|open)\\((char const\\*|std::__cxx11::basic_string<char,)")
if(WINDOWS)
  list(APPEND cxx_narrow "std::codecvt<wchar_t, char, int>::do_(in|out|length)\\(")
endif()
list(JOIN cxx_narrow "|" cxx_alternatives)
# Instances the objects define themselves (at -O0).
set(path_from_text "std::filesystem::(__cxx11::)?path::(path|operator/=|operator\\+=|append|concat)<${plain_text}")

include(${CMAKE_CURRENT_LIST_DIR}/symbol_search.cmake)
set(bad "")
zelk_symbols_matching(bad -u "${c_call}")
zelk_symbols_matching(bad "-u;-C" "${cxx_alternatives}")
zelk_symbols_matching(bad "--defined-only;-C" "${path_from_text}")

# The sources: each line with its comments and the text of its string and character literals
# taken out, then the forms above.
if(SRC)
  set(fs_name "(std::filesystem|fs)::")
  set(source_forms
    "${fs_name}path[ \t]*[({][ \t]*[^ \t)}]"
    "${fs_name}path[ \t]+[A-Za-z_][A-Za-z0-9_]*[ \t]*[=({][ \t]*\""
    "${fs_name}[a-z_]+[ \t]*\\([ \t]*\""
    "\\.replace_(extension|filename)\\([ \t]*\""
    "/=?[ \t]*\"")
  list(JOIN source_forms "|" source_alternatives)
  file(GLOB_RECURSE sources ${SRC}/*.cpp ${SRC}/*.hpp)
  foreach(f IN LISTS sources)
    if(f MATCHES "/platform/[^/]*$")
      continue()
    endif()
    # One list element a line.
    read_source_text(${f} text)
    string(REPLACE "\n" ";" lines "${text}")
    set(n 0)
    foreach(line IN LISTS lines)
      math(EXPR n "${n} + 1")
      string(REGEX REPLACE "R\"[^(\"]*\\([^)]*\\)[^\"]*\"" "\"\"" code "${line}")
      string(REGEX REPLACE "'([^'\\]|\\\\.)+'" "' '" code "${code}")
      string(REGEX REPLACE "\"([^\"\\]|\\\\.)*\"" "\"\"" code "${code}")
      string(REGEX REPLACE "//.*$" "" code "${code}")
      if(code MATCHES "${source_alternatives}")
        file(RELATIVE_PATH rel ${SRC} ${f})  # the form found (a literal shows as "")
        list(APPEND bad "src/${rel}:${n}: ${CMAKE_MATCH_0}")
      endif()
    endforeach()
  endforeach()
endif()
zelk_fail_on_symbols("${bad}" "narrow calls of the system outside src/platform/"
  "use platform::getEnv, the files of platform/files.hpp and util/fileio.hpp, the platform's process and library loader, and platform::utf8Path / utf8Text for std::filesystem paths"
  "see src/platform/utf8_paths.hpp")
