// An output that fails from its first byte, as a full disk does.
#pragma once

#include <ostream>
#include <streambuf>

namespace zelk::test {

struct FullOutput {
    struct Full : std::streambuf {
        int_type overflow(int_type) override { return traits_type::eof(); }
        std::streamsize xsputn(const char*, std::streamsize) override { return 0; }
    } buf;
    std::ostream stream{&buf};
};

}  // namespace zelk::test
