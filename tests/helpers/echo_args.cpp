// Test helper started as a child program. By its first argument:
//   --cat          copies standard input to standard output
//   --err TEXT     writes TEXT to standard error and exits with 3
//   --sleep        waits a minute (to be killed)
//   --pwd          writes the working directory
//   anything else  writes each argument followed by a NUL byte, so a test can compare the list
//                  the child saw with the one it was started with; to the file named by
//                  ZELK_ECHO_LOG when that is set (written whole, then renamed into place)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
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
    if (mode == "--sleep") {
        std::this_thread::sleep_for(std::chrono::seconds(60));
        return 0;
    }
    if (mode == "--pwd") {
        std::fputs(std::filesystem::current_path().string().c_str(), stdout);
        return 0;
    }
    const char* log = std::getenv("ZELK_ECHO_LOG");
    std::string tmp = log ? std::string(log) + ".tmp" : "";
    FILE* out = log ? std::fopen(tmp.c_str(), "wb") : stdout;
    if (!out) return 2;
    for (int i = 1; i < argc; i++) std::fwrite(argv[i], 1, std::strlen(argv[i]) + 1, out);
    if (log) {
        std::fclose(out);
        std::filesystem::rename(tmp, log);
    }
    return 0;
}
