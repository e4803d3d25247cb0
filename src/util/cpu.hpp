// What the processor running the program offers, asked once: the vector paths of the base64
// coders choose by it.
#pragma once

namespace zelk::util {

inline bool cpuHasSSSE3() {
    static const bool yes = __builtin_cpu_supports("ssse3");
    return yes;
}

inline bool cpuHasAVX2() {
    static const bool yes = __builtin_cpu_supports("avx2");
    return yes;
}

}  // namespace zelk::util
