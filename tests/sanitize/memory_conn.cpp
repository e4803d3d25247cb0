/*
 * Gives NetConn members that touch no socket: read reports 0 bytes, the rest do nothing.
 */
#include "sanitize/memory_conn.hpp"

namespace zelk::platform {

// Complete before the destructor below, since unique_ptr cannot delete an incomplete type.
struct NetConn::Impl {};

NetConn::NetConn(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
NetConn::~NetConn() = default;
size_t NetConn::read(char*, size_t) { return 0; }
void NetConn::writeAll(const char*, size_t, std::optional<std::chrono::steady_clock::time_point>) {}
void NetConn::setDeadline(std::optional<std::chrono::steady_clock::time_point>) {}
void NetConn::close() {}

}  // namespace zelk::platform

namespace zelk::test {

std::unique_ptr<platform::NetConn> emptyConn() { return std::make_unique<platform::NetConn>(nullptr); }

}  // namespace zelk::test
