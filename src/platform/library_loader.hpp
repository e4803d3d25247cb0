// Shared libraries opened on first use. Most runs (help, completion, local checks) need neither
// HTTP, TLS nor archives, and linking those libraries would load them, and the dozen more they
// bring, into every start. A forwarding file (curl_loader.cpp, openssl_loader.cpp,
// archive_loader.cpp) defines each entry point the program calls under the library's own name,
// so callers use the library's header unchanged. Windows links them statically instead.
#pragma once

namespace zelk::platform {

struct SharedLibrary {
    const char* what;     // "the TLS library", for the error
    const char* soname;   // "libssl.so.3": the ABI the headers describe
};

// The address of `symbol` in `lib`, opening it first. Throws std::runtime_error
// "the TLS library libssl.so.3 could not be loaded (…)" when it is missing, and
// "libssl.so.3 lacks SSL_new" when it is too old.
void* librarySymbol(const SharedLibrary& lib, const char* symbol);

}  // namespace zelk::platform

// Defines `name` to call the same function of `lib`, looked up on the first call. `params` is
// the parenthesised parameter list with names, `args` the names in parentheses.
#define ZELK_FORWARD(lib, ret, name, params, args)                                              \
    extern "C" ret name params {                                                                \
        static const auto real =                                                                \
            reinterpret_cast<decltype(&::name)>(::zelk::platform::librarySymbol(lib, #name)); \
        return real args;                                                                       \
    }
