// The sanitizer program's network connection: nothing to read and nowhere to write, so a
// WebSocket connection meets only the bytes a test hands it as already received, and what it
// writes (pongs, its close frame) is dropped. It stands in for the platform's sockets.
#pragma once

#include <memory>

#include "platform/net.hpp"

namespace zelk::test {

std::unique_ptr<platform::NetConn> emptyConn();

}  // namespace zelk::test
