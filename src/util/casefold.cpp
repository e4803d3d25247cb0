#include "util/casefold.hpp"

namespace zelk::util {

int32_t lowerRune(int32_t r) {
    if (r < 0x80) return (r >= 'A' && r <= 'Z') ? r + 32 : r;
    if (r >= 0xC0 && r <= 0xDE && r != 0xD7) return r + 32;
    if (r == 0x130) return 'i';  // capital I with dot above
    if (r == 0x178) return 0xFF;
    if (r >= 0x100 && r <= 0x17F) {
        // Capitals and small letters alternate; in two runs the capital comes on the odd code.
        if (r == 0x131 || r == 0x138 || r == 0x149 || r == 0x17F) return r;
        bool oddCapitals = (r >= 0x139 && r <= 0x148) || (r >= 0x179 && r <= 0x17E);
        if (oddCapitals) return (r % 2 == 1) ? r + 1 : r;
        return (r % 2 == 0) ? r + 1 : r;
    }
    if (r >= 0x391 && r <= 0x3A9 && r != 0x3A2) return r + 32;
    if (r >= 0x410 && r <= 0x42F) return r + 32;
    if (r >= 0x400 && r <= 0x40F) return r + 80;
    if (r == 0x212A) return 'k';  // Kelvin sign
    return r;
}

int32_t foldRune(int32_t r) {
    if (r == 0x130) return r;
    if (r == 0x3C2) return 0x3C3;
    return lowerRune(r);
}

}  // namespace zelk::util
