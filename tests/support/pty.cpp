#include "support/pty.hpp"

#ifndef _WIN32
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <stdexcept>

namespace zelk::test {

Pty::Pty() {
    if (::openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) throw std::runtime_error("openpty failed");
}

Pty::~Pty() {
    hangUp();
    ::close(slave_);
}

void Pty::setSize(int cols, int rows) {
    winsize ws{};
    ws.ws_col = static_cast<unsigned short>(cols);
    ws.ws_row = static_cast<unsigned short>(rows);
    ::ioctl(master_, TIOCSWINSZ, &ws);
}

bool Pty::raw() const {
    termios t{};
    ::tcgetattr(slave_, &t);
    return (t.c_lflag & (ECHO | ICANON | ISIG)) == 0;
}

std::string Pty::mode() const {
    termios t{};
    ::tcgetattr(slave_, &t);
    return std::string(reinterpret_cast<const char*>(&t), sizeof t);
}

void Pty::hangUp() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
}

}  // namespace zelk::test
#else
#include <stdexcept>

namespace zelk::test {
Pty::Pty() { throw std::runtime_error("no pseudo terminals here"); }
Pty::~Pty() {}
void Pty::setSize(int, int) {}
bool Pty::raw() const { return false; }
std::string Pty::mode() const { return ""; }
void Pty::hangUp() {}
}  // namespace zelk::test
#endif
