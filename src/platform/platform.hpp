// What the program needs of the operating system, in one small layer: the console test and
// echo-free read, the interrupt watcher, the URL opener and the user folders.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace zelk::platform {

struct ProcessSpec;

// True when the file descriptor is a terminal.
bool isTerminal(int fd);

// Writes the prompt to standard error, reads one line from the terminal on standard input with
// echo off, then writes a line end to standard error. Throws zelk::Error on a read failure or
// at the end of input, and CanceledError at once on Ctrl+C and the signals the interrupt watcher
// takes as it (which still reach the watcher). Echo is back on whatever ends the prompt (the
// quit signal too, and any of those signals when no watcher takes it) and while a stop signal
// holds the program; it goes off again when the program continues.
std::string readSecret(const std::string& prompt);

// Opens an http or https address in the browser without waiting for it. Any other address is
// refused: an address from a server must never start a local program or open a local file.
void openBrowser(const std::string& url);
// The program openBrowser starts for the address: xdg-open from the search path; on Windows
// rundll32 from the system folder with "url.dll,FileProtocolHandler" before the address.
ProcessSpec browserStart(const std::string& url);

// Watches for Ctrl+C while alive, and for what ends a program as it does: the terminate and
// hang-up signals (one that the program was started to ignore stays ignored), on Windows the
// console's close, logoff and shutdown events. The first of them requests stop on the source,
// later ones stop `again` (a command still awaiting an answer after the first ends its wait
// at once) and are otherwise absorbed until the watcher is destroyed (the command decides when
// to end), so that whatever a command cleans up on Ctrl+C it cleans up on them too. Since
// Windows ends the process once a close event's handler returns, that handler stops both and
// waits for the watcher's end.
class InterruptWatcher {
public:
    InterruptWatcher(std::stop_source& source, std::stop_source& again);
    ~InterruptWatcher();
    InterruptWatcher(const InterruptWatcher&) = delete;
    InterruptWatcher& operator=(const InterruptWatcher&) = delete;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// True for a character that separates path elements here ('/', and '\\' on Windows).
bool isPathSeparator(char c);
// True where the text begins with a drive ("C:", Windows only): "C:x" names a place in the
// drive's working folder, "C:\\x" in its root.
bool namesDrive(std::string_view path);

// True where file paths ignore letter case (Windows), so two spellings name one directory.
bool pathsIgnoreCase();

// The form in which file names compare as this system's file systems compare them: on Windows,
// where letter case does not count, the name in upper case by the system's own table; elsewhere
// the name itself. Two names are one file's name exactly when their forms are equal; a glob
// pattern in this form matches names in this form as the file system would. Text that is not
// valid UTF-8 stays as it is.
std::string fileNameForm(std::string_view name);

// Why a single file name from outside cannot name one file inside a directory here, or empty
// when it can: empty, "." and "..", a name holding a path separator of this system, and on
// Windows what windowsNameProblem refuses.
std::string fileNameProblem(const std::string& name);

// Why Windows would not take the name as one plain file in a directory, on every system (for
// names that must also hold there): names of dots and blanks only (Windows drops trailing ones),
// a drive or stream colon, and device names (CON, NUL, COM1, LPT with a superscript one ...)
// with any extension, in any letter case. Empty when Windows takes it.
std::string windowsNameProblem(const std::string& name);

// dir and name joined by this system's separator (none added when dir ends with one, or on
// Windows is a bare drive "C:"); nothing is cleaned or checked, and the name is taken as
// relative even when it is not (judge a name from outside with pathInside first). An empty dir
// gives the name.
std::string joinPath(std::string_view dir, std::string_view name);

// The path cleaned by its text alone: "." elements dropped, "x/.." folded, separators made this
// system's ("./a" is "a", "d/./b" is "d/b"); "." for nothing left.
// For paths shown to the user as the program writes them.
std::string cleanPath(std::string_view path);

// Where a relative path from outside (a server, an archive, a project file) leads inside dir,
// judged by this system's rules: its elements split at this system's separators, "." dropped,
// ".." folded against the elements before it, each element held to fileNameProblem, and the
// rest joined to dir with joinPath. A path that is rooted or names a drive (on Windows also
// \x, C:x, C:\x, \\server\share and \\?\C:\x) or climbs above dir leaves it.
// A name that folds to nothing ("", ".", "a/..") gives dir itself.
struct InsidePath {
    std::string path;     // the joined path, empty when the name cannot be used
    std::vector<std::string> elements;  // the elements joined to dir, in order
    bool leaves = false;  // the name leads outside dir
    std::string problem;  // why the name cannot be used, empty when it can
};
InsidePath pathInside(const std::string& dir, const std::string& name);

// A folder or file path the user gave (a flag, an argument, $ZELK_CONFIG), in the form the rest
// of the program reads: on Windows a drive or share written in the system's \\?\ or \\.\ form,
// with either separator ("\\?\C:\p", "//?/C:/p", "\\?\UNC\server\share\p"), as the path it
// names ("C:\p", "\\server\share\p"); any other path as given.
std::string givenPath(const std::string& path);

// $XDG_CONFIG_HOME, else ~/.config; on Windows %AppData%. Throws when it is not known.
std::string userConfigDir();
// $XDG_CACHE_HOME, else ~/.cache; on Windows %LocalAppData%. Throws when it is not known.
std::string userCacheDir();

// Throws unless the address may go to the browser: http or https, no control characters.
void checkBrowserURL(const std::string& url);

// Puts the null device (/dev/null, on Windows NUL), opened for reading only, in the place of a
// standard stream the program was started without, so that no file, pipe or socket of ours
// becomes descriptor 0, 1 or 2 and is then read as input or written as output. A missing input
// reads as empty; a write to a missing output or error fails, as it would on the closed stream.
// Throws PathError when the null device cannot be opened. Called first thing in main.
void fillClosedStandardStreams();

// Prepares the console for the program's output: on Windows UTF-8 text, virtual-terminal
// sequences (colours, cursor moves) and standard streams in binary mode, so that bytes pass
// unchanged; nothing elsewhere.
void setupConsole();

// The program's arguments after its name, as UTF-8: main's own on Linux; on Windows read again
// from the UTF-16 command line, since main's are in the ANSI code page.
std::vector<std::string> commandArguments(int argc, char** argv);

struct WindowSize {
    int Columns = 0;
    int Rows = 0;
};
// The size of the terminal on the descriptor (0, 1 or 2), none when it is not a terminal.
std::optional<WindowSize> windowSize(int fd);

// Delivers an interrupt to this process as Ctrl+C would. False when the system cannot (a
// Windows process without a console).
bool interruptSelf();

// Options for the HTTP library's TLS (its CURLOPT_SSL_OPTIONS): on Windows the system's
// certificate store is trusted, since the library carries no certificates of its own.
long httpTlsOptions();

// The machine's host name, empty when it cannot be had.
std::string hostName();

// The value of an environment variable of this process, empty when it is not set. On Windows
// read from the UTF-16 environment, so values outside the ANSI code page arrive intact.
std::string getEnv(const std::string& name);

// Sets or removes an environment variable of this process (and of the children it starts,
// which on Windows get the UTF-16 environment). An empty value removes it, as Windows keeps
// no empty variables in the C runtime.
void setEnv(const std::string& name, const std::string& value);
void unsetEnv(const std::string& name);

// While it lives, a write of this thread to a pipe whose reader has gone fails with EPIPE
// instead of ending the program by SIGPIPE; the signal such a write raised is taken back when it
// ends, so the program's own disposition is as it was. For output that must be able to say
// what was lost (a secret the server made), and for the input fed to a child. Nothing to do on
// Windows, which has no such signal.
class PipeSignalHeld {
public:
    PipeSignalHeld();
    ~PipeSignalHeld();
    PipeSignalHeld(const PipeSignalHeld&) = delete;
    PipeSignalHeld& operator=(const PipeSignalHeld&) = delete;

private:
    unsigned char oldMask_[128]{};  // the thread's signal mask before (a sigset_t)
    bool wasPending_ = false;
};

// For the whole run of the program: a write to a pipe whose reader has gone fails with EPIPE
// instead of ending the program there, so that a command still removes or finishes what it
// made on the server before it goes. True when the signal was at its default action, which the
// program then takes itself once the command is done (endByPipeSignal); false when the program
// was started to ignore it (it stays ignored) and on Windows, which has no such signal.
bool holdPipeSignalForRun();

// Ends the process by the pipe signal at its default action, as the failed write would have
// ended it: the shell sees what it sees of any program whose reader went away. Returns only
// where it cannot (and on Windows).
void endByPipeSignal();

}  // namespace zelk::platform
