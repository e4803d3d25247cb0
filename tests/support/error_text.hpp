// The text of the error a call throws, or "(no error)": tests compare exact messages.
#pragma once

#include <exception>
#include <string>

namespace zelk::test {

template <class F>
std::string errorText(F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no error)";
}

}  // namespace zelk::test
