// Test helper started as a child program. By its first argument:
//   --cat          copies standard input to standard output
//   --err TEXT     writes TEXT to standard error and exits with 3
//   --sleep        waits a minute (to be killed)
//   --say TEXT     writes TEXT to standard output, then waits a minute (to be killed)
//   --pwd          writes the working directory
//   anything else  writes each argument followed by a NUL byte, so a test can compare the list
//                  the child saw with the one it was started with; to the file named by
//                  ZELK_ECHO_LOG when that is set (written whole, then renamed into place)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "--cat") {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, stdin)) > 0) std::fwrite(buf, 1, n, stdout);
        return 0;
    }
    if (mode == "--err" && argc > 2) {
        std::fputs(argv[2], stderr);
        return 3;
    }
    if (mode == "--say" && argc > 2) {
        std::fputs(argv[2], stdout);
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::seconds(60));
        return 0;
    }
    if (mode == "--sleep") {
        std::this_thread::sleep_for(std::chrono::seconds(60));
        return 0;
    }
    if (mode == "--pwd") {
        const std::u8string cwd = std::filesystem::current_path().u8string();
        std::fwrite(cwd.data(), 1, cwd.size(), stdout);
        return 0;
    }
    // The log's name may hold any letters: on Windows it is read from the UTF-16 environment.
#ifdef _WIN32
    const wchar_t* named = _wgetenv(L"ZELK_ECHO_LOG");
#else
    const char* named = std::getenv("ZELK_ECHO_LOG");
#endif
    const std::filesystem::path log = named ? std::filesystem::path(named) : std::filesystem::path();
    std::filesystem::path tmp = log;
    tmp += ".tmp";
    std::ofstream file;
    if (named) file.open(tmp, std::ios::binary);
    std::ostream& out = named ? static_cast<std::ostream&>(file) : std::cout;
    if (!out) return 2;
    for (int i = 1; i < argc; i++) out.write(argv[i], static_cast<std::streamsize>(std::strlen(argv[i]) + 1));
    out.flush();
    if (named) {
        file.close();
        std::filesystem::rename(tmp, log);
    }
    return 0;
}
