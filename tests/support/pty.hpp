// A pseudo terminal for console tests (Linux only): the program gets the terminal side, the
// test the controlling side, to set the window size and to look at the terminal's mode.
#pragma once

#include <string>

namespace zelk::test {

class Pty {
public:
    Pty();  // throws when none can be opened
    ~Pty();
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    int terminal() const { return slave_; }
    void setSize(int cols, int rows);
    // Raw: no echo, no line editing, no signal keys.
    bool raw() const;
    // The terminal's whole mode, to compare before and after.
    std::string mode() const;
    // Ends the controlling side, so a read still waiting on the terminal ends.
    void hangUp();

private:
    int master_ = -1, slave_ = -1;
};

}  // namespace zelk::test
