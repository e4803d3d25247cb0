// Temporary link stubs so the output and helper tests build before the App and flag-set
// implementations land. Delete when merging with them.
#include <ostream>

#include "cli/command.hpp"
#include "cmd/app.hpp"
#include "cmd/errors.hpp"

namespace zelk::cmd {

App::App() = default;
App::~App() = default;

void App::claimStdin(const std::string& who) {
    if (!stdinClaim_.empty())
        throw usageErrorf("{} and {} both read standard input", stdinClaim_, who);
    stdinClaim_ = who;
}

bool App::interactive() const { return IsTerminal && IsTerminal(); }

void App::writeErr(const std::string& text) {
    if (Err) *Err << text;
}

}  // namespace zelk::cmd

namespace zelk::cli {

void FlagSet::AddFlag(const FlagPtr& f) {
    if (!Has(f->name)) flags_.push_back(f);
}

FlagPtr FlagSet::Lookup(const std::string& name) const {
    for (const auto& f : flags_)
        if (f->name == name) return f;
    return nullptr;
}

}  // namespace zelk::cli
