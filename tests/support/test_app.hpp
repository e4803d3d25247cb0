// A test App: string streams, a fake terminal and secret reader, and a recorded URL opener.
#pragma once

#include <deque>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cmd/app/app.hpp"
#include "platform/process.hpp"
#include "platform/utf8_paths.hpp"

namespace zelk::test {

struct TestApp {
    std::istringstream in;
    std::ostringstream out;
    std::ostringstream err;
    std::unique_ptr<cmd::App> app;
    bool terminal = false;
    std::deque<std::string> secrets;       // answers of ReadSecret, in order
    std::vector<std::string> prompts;      // prompts ReadSecret was called with
    std::vector<std::string> opened;       // addresses given to OpenURL

    explicit TestApp(const std::string& input = "");

    // A new App on the same streams and fakes, as the next start of the program: the old one
    // ends with its API client, whose connections close. Settings made on the old App are not
    // carried over.
    void renewApp();

    // Runs one command line; returns the exit code. Output accumulates in out/err.
    int run(const std::vector<std::string>& args);
    void setInput(const std::string& input);
    std::string outText() const { return out.str(); }
    std::string errText() const { return err.str(); }
    void clear();
};

// Sets an environment variable for the lifetime of the guard (unset when value is null).
class EnvGuard {
public:
    EnvGuard(const char* name, const char* value);
    ~EnvGuard();
    EnvGuard(const EnvGuard&) = delete;
    EnvGuard& operator=(const EnvGuard&) = delete;
    // Changes the value for the rest of the guard's life (unset when value is null).
    void set(const char* value);

private:
    std::string name_;
    bool had_ = false;
    std::string old_;
};

// The path of a test helper program built beside the test program (tests/helpers/).
std::string helperProgram(const std::string& name);

// Skips the test when the tool cannot be found where a started program is looked up. The
// Windows tests run under wine, which has no git, tar or bash.
#define ZELK_NEEDS_TOOL(tool)                                                      \
    if (::zelk::platform::findProgram(tool).empty())                              \
    GTEST_SKIP() << tool << " is not installed here (the Windows tests run under wine, which has none)"

// Whether Ctrl+C can be delivered to this process: a Windows process needs a console, which
// wine gives only to programs started from a terminal.
bool canInterruptSelf();
#define ZELK_NEEDS_INTERRUPT()                 \
    if (!::zelk::test::canInterruptSelf()) \
    GTEST_SKIP() << "no console to deliver Ctrl+C to (wine gives one only to programs started from a terminal)"

// Whether files here keep the owner-only access a private file is made with (file modes, or
// Windows access lists, which wine does not keep).
bool keepsPrivateAccess();
#define ZELK_NEEDS_PRIVATE_ACCESS()                  \
    if (!::zelk::test::keepsPrivateAccess()) \
    GTEST_SKIP() << "files here do not keep an access list (wine keeps none)"

// The text with each "/" as this system's path separator: for expected output naming paths the
// program joins itself. `sep` is what stands for a separator ("\\\\" inside JSON text).
std::string nativeText(std::string text, const std::string& sep = "\\");

// A path written with "/" in this system's form ("\\" between names on Windows), as the
// program's own joined paths are.
std::string nativePath(const std::string& path);

// The path a test names: its UTF-8 text as the program reads it (std::filesystem would read a
// plain string in the ANSI code page on Windows, and the test folders' names are not ASCII); a
// path stays as it is.
inline std::filesystem::path fsPath(const std::string& text) { return platform::utf8Path(text); }
inline std::filesystem::path fsPath(const char* text) { return platform::utf8Path(text); }
inline const std::filesystem::path& fsPath(const std::filesystem::path& path) { return path; }

// A fresh temporary directory, removed with its contents on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return path_; }
    // A path inside the directory in this system's form: "a/b" names a\b on Windows, as the
    // program's own paths do.
    std::string file(const std::string& rel) const;
    void write(const std::string& rel, const std::string& content) const;

private:
    std::string path_;
};

// A link at `at` to the directory or file `target` (full paths). Wine makes no links: there
// `at` is a directory or a copy of the file that the platform layer is told to see as a
// reparse point, which is what its link protections look for.
void makeDirLink(const std::string& target, const std::string& at);
void makeFileLink(const std::string& target, const std::string& at);
// Removes the tree at `path`, and on Windows forgets the links made in it as well, so that what
// is made there again is no link.
void removeTree(const std::string& path);

}  // namespace zelk::test
