// Text conversions of the Windows side: the program's texts are UTF-8, Windows' are UTF-16.
#pragma once
#ifdef _WIN32

#include <string>

namespace zelk::platform {

std::wstring wide(const std::string& s);
std::string narrow(const std::wstring& s);
// The errno value closest to a Windows error code (EIO when there is none).
int errnoOf(unsigned long winError);

}  // namespace zelk::platform
#endif
