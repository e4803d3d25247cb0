// The scaffold of a new project: zelk.yaml, the starter code file and .gitignore, written into
// a directory, never over existing files unless asked to.
#pragma once

#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace zelk::scaffold {

struct Options {
    std::string Dir;             // empty: "."
    std::string Name;            // empty: the slug of the directory's name
    std::string Type;            // faas, xaas or caas; empty: faas
    std::string Runtime;         // faas and xaas; empty: python
    std::string RuntimeVersion;  // written when given
    std::string Region;          // written when given
    std::string Image;           // caas; empty: nginx:1.27-alpine
    bool Force = false;          // replace existing files
    // The starter files of a runtime plugin's template; none for built-in runtimes.
    std::optional<std::map<std::string, std::string>> Template;
    std::string Filename;  // the script a plugin runtime prescribes for xaas projects
    std::string Handler;   // "file.function"; empty: the runtime's default
    // Ends a wait for the reader of a named pipe that stands at a file's name (with Force).
    std::stop_token Stop;
};

// Writes the project; `written` receives the written paths (the directory joined with each
// file name), also those written before an error.
void Write(Options o, std::vector<std::string>& written);

// The project file the scaffold writes for these options (defaults already applied).
std::string renderProjectFile(const Options& o, const std::string& handler, const std::string& mainFile);

// The starter .gitignore for a runtime ("" for caas).
std::string gitignoreFor(const std::string& runtime);

// True when a file name from a server names exactly one file inside the target directory here
// (platform::fileNameProblem) and would on every other system too, since a project moves
// between them: also none that Windows refuses (platform::windowsNameProblem: a drive or stream
// colon, a reserved device name in any letter case, ...), no backslash and no control character.
bool plainFileName(const std::string& name);

// Creates the directory and its missing parents with mode 0755.
void makeDirs(const std::string& dir);

// The directory joined with a file name as the scaffold writes and shows it: cleaned, since the
// user reads it ("./a" is "a").
std::string shownPath(const std::string& dir, const std::string& name);

// True when something is at the path; a link counts, also one that leads nowhere. A failed
// look-up counts as nothing there.
bool pathExists(const std::string& path);

// Writes one starter file at the path (mode 0644 before the umask), replacing what is there
// as util::ReplacingFile does: whole or not at all, a named pipe as a stream, and a link at the
// name replaced, never written through (the file it leads to stays as it was). For `init` and
// `runtimes template --out`, whose file names and contents come from the server.
void writeStarterFile(const std::string& path, std::string_view content, std::stop_token stop);

}  // namespace zelk::scaffold
