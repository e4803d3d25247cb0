#include <gtest/gtest.h>

#include <cstdint>
#include <ios>

#include "util/casefold.hpp"

namespace {

// Folding is lower case but for two letters: capital I with dot above matches only itself, and
// final sigma matches sigma.
TEST(CaseFold, FoldRuneMatchesCaseVariants) {
    struct Case { int32_t a, b; bool same; };
    const Case cases[] = {
        {'A', 'a', true},       {0xC4, 0xE4, true},     {0x178, 0xFF, true},   {0x141, 0x142, true},
        {0x3A3, 0x3C3, true},   {0x3C2, 0x3C3, true},   {0x3A3, 0x3C2, true},  {0x401, 0x451, true},
        {0x212A, 'k', true},    {0x212A, 'K', true},    {0x130, 'i', false},   {0x130, 'I', false},
        {0x131, 'i', false},    {0xDF, 's', false},     {0xD7, 0xF7, false},   {'[', '{', false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(zelk::util::foldRune(c.a) == zelk::util::foldRune(c.b), c.same) << std::hex << c.a << " " << c.b;
}

}  // namespace
