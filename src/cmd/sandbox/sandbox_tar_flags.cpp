#include "cmd/sandbox/sandbox_tar_flags.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

#include "util/numtext.hpp"

namespace zelk::cmd {

namespace {

constexpr int64_t kTarBlock = 512;
constexpr int64_t kMaxPaxHeader = 1 << 20;  // larger extended headers are not followed

int64_t roundToBlock(int64_t n) { return (n + kTarBlock - 1) / kTarBlock * kTarBlock; }

// A numeric header field: octal text, or base-256 when its first bit is set; -1 when negative
// or too large.
int64_t tarNumber(const unsigned char* p, size_t n) {
    if (p[0] & 0x80) {
        if (p[0] & 0x40) return -1;
        uint64_t v = p[0] & 0x3f;
        for (size_t i = 1; i < n; i++) {
            if (v >> 55) return -1;
            v = v << 8 | p[i];
        }
        return static_cast<int64_t>(v);
    }
    size_t i = 0;
    while (i < n && (p[i] == ' ' || p[i] == 0)) i++;
    int64_t v = 0;
    for (; i < n && p[i] >= '0' && p[i] <= '7'; i++) {
        if (v > (std::numeric_limits<int64_t>::max() >> 3)) return -1;
        v = v * 8 + (p[i] - '0');
    }
    return v;
}

// A text field of a header: up to its first zero byte.
std::string field(const unsigned char* p, size_t n) {
    const auto* c = reinterpret_cast<const char*>(p);
    return std::string(c, strnlen(c, n));
}

// The name a header itself holds: a POSIX ustar header's prefix and name, else its name.
std::string headerName(const unsigned char* h) {
    std::string name = field(h, 100);
    const bool gnu = std::equal(h + 257, h + 265, "ustar  ");
    if (gnu || !std::equal(h + 257, h + 262, "ustar") || h[345] == 0) return name;
    std::string prefix = field(h + 345, 155);
    if (prefix.back() != '/') prefix += '/';
    return prefix + name;
}

}  // namespace

void TarTypeFlags::feed(const char* p, size_t n) {
    while (n > 0 && !lost_) {
        size_t k;
        if (skip_ > 0) {
            k = static_cast<size_t>(std::min<int64_t>(skip_, static_cast<int64_t>(n)));
            skip_ -= static_cast<int64_t>(k);
        } else if (paxLeft_ > 0) {
            k = static_cast<size_t>(std::min<int64_t>(paxLeft_, static_cast<int64_t>(n)));
            pax_.append(p, k);
            paxLeft_ -= static_cast<int64_t>(k);
            if (paxLeft_ == 0) {
                if (longName_) {
                    if (!name_) name_ = pax_.substr(0, pax_.find('\0'));
                } else {
                    paxRecords();
                }
                skip_ = paxPad_;
            }
        } else {
            k = std::min(n, static_cast<size_t>(kTarBlock) - header_.size());
            header_.append(p, k);
        }
        p += k;
        n -= k;
        pos_ += static_cast<int64_t>(k);
        if (header_.size() == static_cast<size_t>(kTarBlock)) {
            block(reinterpret_cast<const unsigned char*>(header_.data()));
            header_.clear();
        }
    }
}

void TarTypeFlags::block(const unsigned char* h) {
    const int64_t start = pos_ - kTarBlock;
    if (sparseBlocks_) {  // an extension block of an old GNU sparse map
        sparseBlocks_ = h[504] != 0;
        if (!sparseBlocks_) skip_ = roundToBlock(dataSize_);
        return;
    }
    if (std::all_of(h, h + kTarBlock, [](unsigned char c) { return c == 0; })) return;
    const char type = static_cast<char>(h[156]);
    const int64_t size = tarNumber(h + 124, 12);
    if (size < 0) {
        lost_ = true;
        return;
    }
    if (chain_ < 0) chain_ = start;
    switch (type) {
        case 'x':
        case 'X':
        case 'L':
            if (size > kMaxPaxHeader) {
                lost_ = true;
                return;
            }
            longName_ = type == 'L';
            pax_.clear();
            paxLeft_ = size;
            paxPad_ = roundToBlock(size) - size;
            if (size == 0) {
                if (longName_ && !name_) name_ = "";
                skip_ = 0;
            }
            return;
        case 'g':
        case 'K':
        case 'V':
        case 'A':
            skip_ = roundToBlock(size);  // headers that lead to the entry's own
            return;
        default:
            break;
    }
    flags_.emplace_back(chain_, TarStoredHeader{type, name_ ? *name_ : headerName(h)});
    name_.reset();
    chain_ = -1;
    dataSize_ = paxSize_.value_or(size);
    paxSize_.reset();
    // An old GNU sparse map that goes on in extension blocks before the data.
    const bool gnu = std::equal(h + 257, h + 265, "ustar  ");
    if (gnu && h[386] != 0 && h[482] != 0) {
        sparseBlocks_ = true;
        return;
    }
    skip_ = roundToBlock(dataSize_);
}

// The records of an extended header: "LENGTH KEY=VALUE\n"; only `size` and the name matter here.
void TarTypeFlags::paxRecords() {
    std::string path, sparseName;
    size_t at = 0;
    while (at < pax_.size()) {
        size_t sp = pax_.find(' ', at);
        if (sp == std::string::npos) break;
        size_t len = 0;
        for (size_t i = at; i < sp; i++) {
            if (pax_[i] < '0' || pax_[i] > '9' || len > pax_.size()) return;
            len = len * 10 + static_cast<size_t>(pax_[i] - '0');
        }
        if (len < sp - at + 2 || at + len > pax_.size()) return;  // malformed: the reader ignores it all
        std::string record = pax_.substr(sp + 1, at + len - sp - 2);  // without the line end
        if (record.rfind("size=", 0) == 0) {
            const auto* v = reinterpret_cast<const unsigned char*>(record.data() + 5);
            bool digits = record.size() > 5 && std::all_of(v, v + record.size() - 5, [](unsigned char c) {
                              return c >= '0' && c <= '9';
                          });
            if (!digits || record.size() - 5 > 18) {
                lost_ = true;
                return;
            }
            paxSize_ = util::decimalInteger<int64_t>(std::string_view(record).substr(5)).value_or(0);
        } else if (record.rfind("path=", 0) == 0) {
            path = record.substr(5);
        } else if (record.rfind("GNU.sparse.name=", 0) == 0) {
            sparseName = record.substr(16);
        }
        at += len;
    }
    // A value ends at a zero byte, as the reader takes it; the sparse file's own name comes
    // before the stand-in path that GNU tar writes for it.
    for (std::string* v : {&path, &sparseName}) v->resize(strnlen(v->c_str(), v->size()));
    if (!name_ && !sparseName.empty()) name_ = sparseName;
    else if (!name_ && !path.empty()) name_ = path;
}

std::optional<TarStoredHeader> TarTypeFlags::at(int64_t offset) {
    while (!flags_.empty() && flags_.front().first < offset) flags_.pop_front();
    if (flags_.empty() || flags_.front().first != offset) return std::nullopt;
    return flags_.front().second;
}

}  // namespace zelk::cmd
