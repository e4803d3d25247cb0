# Fails when compiled code outside src/platform/ reaches the system by a name in the C runtime's
# or the Windows narrow form. Inside the program every text is UTF-8; on Windows the narrow calls
# read and write the ANSI code page, so a user "Jürgen", a folder "日本" or a value "shöp" would
# name something else. Only the platform layer talks to the system, in UTF-16 there. The check
# reads the symbols of what was built, not the sources, so no spelling passes it:
# - C runtime calls on paths, folders and the environment (fopen, getenv, _stat*, _open, _mkdir,
#   rename, remove, ...) and the Windows ANSI functions (CreateFileA, GetFileAttributesA,
#   SHGetFolderPathA, ...), on both systems;
# - on Windows, a std::filesystem::path made from a plain string (its conversion through the
#   locale's codecvt<wchar_t, char>: the path's own UTF-8 reads use codecvt_utf8_utf16) and a
#   file stream opened by a plain string (basic_filebuf::open(char const*)).
# Run as a test or a build step, over the objects of the core library outside src/platform/:
#   cmake -DNM=<nm> -DFILES=<object>[;...] -DWINDOWS=<ON|OFF> -DWORK=<scratch folder> -P narrow_calls.cmake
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
  CreateProcessA ShellExecuteA ShellExecuteExA LoadLibraryA)
list(JOIN c_names "|" c_alternatives)
# "file[:member]: U name", the name as the linker sees it (on Windows an imported one starts
# with __imp_).
set(c_call "^[^ ]*: +U (__imp_)?(${c_alternatives})$")

set(cxx_narrow "")
if(WINDOWS)
  set(cxx_narrow
    "std::codecvt<wchar_t, char, int>::do_(in|out|length)\\("
    "std::basic_filebuf<char, std::char_traits<char> >::open\\(char const\\*")
endif()
list(JOIN cxx_narrow "|" cxx_alternatives)

include(${CMAKE_CURRENT_LIST_DIR}/symbol_search.cmake)
set(bad "")
zelk_symbols_matching(bad -u "${c_call}")
if(cxx_alternatives)
  zelk_symbols_matching(bad "-u;-C" "${cxx_alternatives}")
endif()
zelk_fail_on_symbols("${bad}" "narrow calls of the system outside src/platform/"
  "use platform::getEnv, the files of platform/files.hpp, and platform::utf8Path / utf8Text for std::filesystem paths"
  "see src/platform/utf8_paths.hpp")
