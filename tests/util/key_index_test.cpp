// The keyed index of an object's keys: a key is found again in a few looks whatever the keys.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/key_index.hpp"

namespace {

using zelk::util::KeyIndex;

// Also for keys chosen so that the standard library's unkeyed hash puts them all in a few slots.
TEST(KeyIndex, FewLooksPerKeyWhateverTheKeys) {
    // The slots looked at per key, for each key added once and then found again.
    auto probesPerKey = [](const std::vector<std::string>& keys) {
        using Members = std::vector<std::pair<std::string, int>>;
        Members obj;
        KeyIndex<Members> index(obj);
        for (const auto& k : keys) {
            EXPECT_EQ(index.find(k), obj.size());
            obj.emplace_back(k, 0);
            index.add();
        }
        for (size_t i = 0; i < keys.size(); i++) EXPECT_EQ(index.find(keys[i]), i);
        return static_cast<double>(index.probes()) / static_cast<double>(keys.size());
    };
    const size_t count = 10000;
    std::vector<std::string> ordinary, hostile;
    for (size_t i = 0; i < count; i++) ordinary.push_back("k" + std::to_string(i));
    for (uint64_t i = 0; hostile.size() < count; i++) {
        std::string k = "h" + std::to_string(i);
        if ((std::hash<std::string_view>()(k) & 1023) == 0) hostile.push_back(std::move(k));
    }
    const double plain = probesPerKey(ordinary), chosen = probesPerKey(hostile);
    // A find, an add and a find again per key, and the adds again when the index grows: a few
    // looks per key. An unkeyed hash made the chosen keys look through long runs of slots, tens
    // of times more.
    EXPECT_LT(plain, 8.0);
    EXPECT_LT(chosen, 8.0);
    EXPECT_LT(chosen, 1.5 * plain);
}

}  // namespace
