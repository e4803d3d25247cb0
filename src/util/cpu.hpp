// What the processor running the program offers, asked once: the vector paths of the base64
// coders choose by it. Only x86 processors are asked (the compiler's test knows their features
// alone); elsewhere there are no such paths and the answer is no.
#pragma once

namespace zelk::util {

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
inline bool cpuHasSSSE3() {
    static const bool yes = __builtin_cpu_supports("ssse3");
    return yes;
}

inline bool cpuHasAVX2() {
    static const bool yes = __builtin_cpu_supports("avx2");
    return yes;
}
#else
inline bool cpuHasSSSE3() { return false; }
inline bool cpuHasAVX2() { return false; }
#endif

}  // namespace zelk::util
