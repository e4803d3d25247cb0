#ifndef _WIN32  // Windows links these libraries statically
#include "platform/library_loader.hpp"

#include <dlfcn.h>

#include <stdexcept>
#include <string>

namespace zelk::platform {

void* librarySymbol(const SharedLibrary& lib, const char* symbol) {
    // A library already loaded (by an earlier call, or by libcurl for OpenSSL) is only found
    // again; a missing one is looked for once more on the next call.
    void* handle = ::dlopen(lib.soname, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = ::dlerror();
        std::string msg = std::string(lib.what) + " " + lib.soname + " could not be loaded";
        if (why && *why) msg += std::string(" (") + why + ")";
        throw std::runtime_error(msg);
    }
    void* sym = ::dlsym(handle, symbol);
    if (!sym) throw std::runtime_error(std::string(lib.soname) + " lacks " + symbol);
    return sym;
}

}  // namespace zelk::platform
#endif
