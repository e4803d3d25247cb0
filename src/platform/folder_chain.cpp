// A path of folders opened one in the other through no link, with a bounded number held open:
// a walk or an unpacker can go any depth down without running out of handles.
#include <atomic>
#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "platform/files.hpp"

namespace zelk::platform {

namespace {

std::atomic<size_t> foldersOpen{0};
std::atomic<size_t> mostFoldersOpen{0};

}  // namespace

void countFolderForTests(int change) {
    const size_t now = change > 0 ? ++foldersOpen : --foldersOpen;
    size_t most = mostFoldersOpen.load();
    while (now > most && !mostFoldersOpen.compare_exchange_weak(most, now)) {
    }
}

size_t foldersOpenForTests() { return foldersOpen.load(); }

size_t mostFoldersOpenForTests(bool startAgain) {
    return startAgain ? mostFoldersOpen.exchange(foldersOpen.load()) : mostFoldersOpen.load();
}

FolderChain::FolderChain(const std::string& root) : root_(std::make_unique<Folder>(root)) {}

FolderChain::~FolderChain() = default;

const std::string& FolderChain::Path() const { return levels_.empty() ? root_->Path() : levels_.back().path; }

void FolderChain::Cut(size_t depth) {
    if (depth >= levels_.size()) return;
    levels_.resize(depth);
    names_.resize(depth);
}

int FolderChain::Enter(const std::string& name, bool make, const PathInfo* listed) {
    const Folder* parent = nullptr;
    if (int err = Current(parent)) return err;
    letGo(1);
    std::unique_ptr<Folder> next;
    if (int err = parent->Open(name, make, next)) return err;
    Level level;
    if (int err = next->Self(level.info)) return err;
    if (listed && listed->number != 0 && !level.info.sameFile(*listed)) return kReplaced;
    level.path = next->Path();
    level.open = std::move(next);
    levels_.push_back(std::move(level));
    names_.push_back(name);
    return 0;
}

int FolderChain::Current(const Folder*& out) {
    if (levels_.empty()) {
        out = root_.get();
        return 0;
    }
    if (!levels_.back().open)
        if (int err = reopen(levels_.size())) return err;
    out = levels_.back().open.get();
    return 0;
}

// Opens the folders of the first `upTo` levels that were let go, from the deepest one held down.
int FolderChain::reopen(size_t upTo) {
    size_t from = upTo;
    while (from > 0 && !levels_[from - 1].open) from--;
    for (size_t k = from; k < upTo; k++) {
        letGo(1);
        const Folder& parent = k == 0 ? *root_ : *levels_[k - 1].open;
        std::unique_ptr<Folder> next;
        if (int err = parent.Open(names_[k], false, next)) return err;
        PathInfo now;
        if (int err = next->Self(now)) return err;
        if (levels_[k].info.number != 0 && !now.sameFile(levels_[k].info)) return kReplaced;
        levels_[k].open = std::move(next);
    }
    return 0;
}

// Keeps the root and the deepest folders held, leaving room for `room` more within kHeld.
void FolderChain::letGo(size_t room) {
    size_t held = 1;
    for (size_t k = levels_.size(); k-- > 0;) {
        if (!levels_[k].open) continue;
        if (held + room < kHeld) held++;
        else levels_[k].open.reset();
    }
}

}  // namespace zelk::platform
