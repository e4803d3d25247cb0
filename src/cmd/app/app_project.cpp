// The App's access to the project file: finding and loading it (warnings printed once per
// path) and the project reference taken from flags, environment or the file.
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "cmd/app/app.hpp"
#include "cmd/root/errors.hpp"
#include "platform/utf8_paths.hpp"
#include "platform/platform.hpp"
#include "projectfile/file.hpp"
#include "util/fileio.hpp"
#include "util/user_text.hpp"

namespace zelk::cmd {

namespace {

// The last element of a path (trailing separators dropped), split at this system's separators.
std::string baseName(std::string p) {
    if (p.empty()) return ".";
    while (p.size() > 1 && platform::isPathSeparator(p.back())) p.pop_back();
    if (p.size() == 1 && platform::isPathSeparator(p[0])) return p;
    for (size_t i = p.size(); i-- > 0;)
        if (platform::isPathSeparator(p[i])) return p.substr(i + 1);
    return p;
}

}  // namespace

std::shared_ptr<projectfile::File> App::ProjectFile() {
    std::string path = projectfile::Find(givenDir());
    return LoadProjectFile(path);
}

std::shared_ptr<projectfile::File> App::LoadProjectFile(const std::string& path) {
    auto f = std::make_shared<projectfile::File>(projectfile::Load(path));
    if (warned_.insert(path).second) {
        std::string base = baseName(path);
        for (const auto& w : f->Warnings()) Warn("{}: {}", base, w);
    }
    return f;
}

std::string App::ProjectName() {
    if (!ProjectRef.empty()) return ProjectRef;
    if (std::string env = util::envText("ZELK_PROJECT"); !env.empty()) return env;
    try {
        return ProjectFile()->Name;
    } catch (const std::exception& e) {
        if (is(e, projectfile::ErrNoProjectFile))
            throw usageError("no project given: pass --project, set ZELK_PROJECT or run in a directory with zelk.yaml");
        throw;
    }
}

}  // namespace zelk::cmd

namespace zelk::cmd {

std::string App::givenDir() const { return Dir.empty() ? "." : platform::givenPath(Dir); }

std::string App::projectDir(const projectfile::File* f) const {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path p;
    if (f && !f->Path().empty()) p = platform::utf8Path(f->Path()).parent_path();
    else p = platform::utf8Path(givenDir());
    if (p.empty()) p = platform::utf8Path(".");
    fs::path abs = fs::absolute(p, ec);
    if (ec) throw Error("abs " + platform::utf8Text(p) + ": " + ec.message());
    return util::withoutTrailingSeparator(platform::utf8Text(abs.lexically_normal()));
}

}  // namespace zelk::cmd
