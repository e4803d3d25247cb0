// An index of the keys of a list of key-value pairs (the members of an object being read) by
// their place in it, so a key is found again without a walk through the others. The hash is
// keyed with a secret drawn once per process, so no choice of keys by whoever sends them makes
// them collide more than any others do.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace zelk::util {

// SipHash-1-3 of `text` under the 128-bit `key`.
uint64_t keyedHash(const std::array<uint64_t, 2>& key, std::string_view text);

// The process's secret key of keyedHash, drawn from the system's random source on first use.
const std::array<uint64_t, 2>& keyIndexSecret();

// An open-addressed table of the places of an object's members (a list of pairs whose `first`
// is the key), at most half full: 8 bytes a slot, 16 to 32 a member. The object only grows at
// its end while it is indexed, and holds fewer than 2^32 members (a text of at most 64 MiB).
template <class Members>
class KeyIndex {
public:
    explicit KeyIndex(const Members& obj) : obj_(obj), key_(keyIndexSecret()) { rebuild(); }

    // The place of `key`, or the object's size when it has none.
    size_t find(std::string_view key) {
        const uint64_t h = keyedHash(key_, key);
        const uint32_t tag = static_cast<uint32_t>(h >> 32);
        for (size_t s = h & mask_;; s = (s + 1) & mask_) {
            probes_++;
            const Slot& slot = slots_[s];
            if (slot.place == 0) return obj_.size();
            if (slot.tag == tag && std::string_view(obj_[slot.place - 1].first) == key) return slot.place - 1;
        }
    }

    // Takes in the member just added at the end.
    void add() {
        if (2 * obj_.size() > slots_.size()) rebuild();
        else put(obj_.size() - 1);
    }

    // Slots looked at by find and add so far: the work of the index, a small multiple of the
    // keys for any keys.
    size_t probes() const { return probes_; }

private:
    struct Slot {
        uint32_t tag = 0;    // the hash's high half, compared before the key
        uint32_t place = 0;  // the member's place plus one; 0 for an empty slot
    };
    const Members& obj_;
    const std::array<uint64_t, 2>& key_;
    std::vector<Slot> slots_;
    size_t mask_ = 0;
    size_t probes_ = 0;

    void rebuild() {
        size_t size = 64;
        while (size < 4 * obj_.size()) size *= 2;
        slots_.assign(size, Slot{});
        mask_ = size - 1;
        for (size_t i = 0; i < obj_.size(); i++) put(i);
    }

    void put(size_t i) {
        const uint64_t h = keyedHash(key_, obj_[i].first);
        size_t s = h & mask_;
        for (probes_++; slots_[s].place != 0; probes_++) s = (s + 1) & mask_;
        slots_[s] = {static_cast<uint32_t>(h >> 32), static_cast<uint32_t>(i + 1)};
    }
};

}  // namespace zelk::util
