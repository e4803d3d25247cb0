// libarchive's entry points, forwarded to the library opened on first use: only the archives of
// `sandbox cp` need it, and it brings ten more libraries (XML, ICU, the compressors) with it.
#ifndef _WIN32  // Windows links libarchive statically
#include <archive.h>
#include <archive_entry.h>

#include <cstdarg>
#include <cstdio>

#include "platform/library_loader.hpp"

namespace {

// One descriptor serves the forwarders below and the hand-written archive_set_error, so they all
// name the same library. The 13 in the file name is part of the soname: a library installed under
// another number is not matched by this name, and the signatures below have to fit the one named
// here.
constexpr zelk::platform::SharedLibrary kArchiveLibrary{"the archive library", "libarchive.so.13"};

}  // namespace

// Binds the library, so that each use gives only the return type, the name, the typed parameters
// and the same parameters as call arguments. The last two stand in parentheses so that their
// commas stay within one macro argument: (a, opts) counts as one, not two.
#define ZELK_ARCHIVE(ret, name, params, args) ZELK_FORWARD(kArchiveLibrary, ret, name, params, args)

using Archive = struct archive;
using Entry = struct archive_entry;

// Each forwarder bears the library's own name, so callers such as setArchiveWriterNames are
// written as if they were linked to it. Return type and parameters must match the declarations in
// archive.h and archive_entry.h.
ZELK_ARCHIVE(Archive*, archive_read_new, (void), ())
ZELK_ARCHIVE(Archive*, archive_write_new, (void), ())
ZELK_ARCHIVE(int, archive_free, (Archive * a), (a))
ZELK_ARCHIVE(const char*, archive_error_string, (Archive * a), (a))
ZELK_ARCHIVE(int, archive_read_support_format_tar, (Archive * a), (a))
ZELK_ARCHIVE(int, archive_read_set_options, (Archive * a, const char* opts), (a, opts))
ZELK_ARCHIVE(int, archive_read_open,
             (Archive * a, void* data, archive_open_callback* open, archive_read_callback* read,
              archive_close_callback* close),
             (a, data, open, read, close))
ZELK_ARCHIVE(int, archive_read_next_header, (Archive * a, Entry** e), (a, e))
ZELK_ARCHIVE(int, archive_read_data_block,
             (Archive * a, const void** buf, size_t* size, la_int64_t* offset), (a, buf, size, offset))
ZELK_ARCHIVE(la_ssize_t, archive_read_data, (Archive * a, void* buf, size_t size), (a, buf, size))
ZELK_ARCHIVE(int, archive_read_data_skip, (Archive * a), (a))
ZELK_ARCHIVE(la_int64_t, archive_read_header_position, (Archive * a), (a))
ZELK_ARCHIVE(int, archive_write_set_format_pax_restricted, (Archive * a), (a))
ZELK_ARCHIVE(int, archive_write_set_options, (Archive * a, const char* opts), (a, opts))
ZELK_ARCHIVE(int, archive_write_open,
             (Archive * a, void* data, archive_open_callback* open, archive_write_callback* write,
              archive_close_callback* close),
             (a, data, open, write, close))
ZELK_ARCHIVE(int, archive_write_header, (Archive * a, Entry* e), (a, e))
ZELK_ARCHIVE(la_ssize_t, archive_write_data, (Archive * a, const void* buf, size_t size), (a, buf, size))
ZELK_ARCHIVE(int, archive_write_finish_entry, (Archive * a), (a))
ZELK_ARCHIVE(int, archive_write_close, (Archive * a), (a))

ZELK_ARCHIVE(Entry*, archive_entry_new, (void), ())
ZELK_ARCHIVE(void, archive_entry_free, (Entry * e), (e))
ZELK_ARCHIVE(__LA_MODE_T, archive_entry_filetype, (Entry * e), (e))
ZELK_ARCHIVE(__LA_MODE_T, archive_entry_perm, (Entry * e), (e))
ZELK_ARCHIVE(const char*, archive_entry_pathname_utf8, (Entry * e), (e))
ZELK_ARCHIVE(const char*, archive_entry_hardlink_utf8, (Entry * e), (e))
ZELK_ARCHIVE(const wchar_t*, archive_entry_hardlink_w, (Entry * e), (e))
ZELK_ARCHIVE(la_int64_t, archive_entry_size, (Entry * e), (e))
ZELK_ARCHIVE(int, archive_entry_size_is_set, (Entry * e), (e))
ZELK_ARCHIVE(time_t, archive_entry_mtime, (Entry * e), (e))
ZELK_ARCHIVE(void, archive_entry_set_filetype, (Entry * e, unsigned int type), (e, type))
ZELK_ARCHIVE(void, archive_entry_set_perm, (Entry * e, __LA_MODE_T perm), (e, perm))
ZELK_ARCHIVE(void, archive_entry_copy_pathname_w, (Entry * e, const wchar_t* name), (e, name))
ZELK_ARCHIVE(void, archive_entry_set_size, (Entry * e, la_int64_t size), (e, size))
ZELK_ARCHIVE(void, archive_entry_set_mtime, (Entry * e, time_t sec, long nsec), (e, sec, nsec))
ZELK_ARCHIVE(void, archive_entry_sparse_add_entry, (Entry * e, la_int64_t offset, la_int64_t length),
             (e, offset, length))
ZELK_ARCHIVE(int, archive_entry_sparse_count, (Entry * e), (e))
ZELK_ARCHIVE(int, archive_entry_sparse_reset, (Entry * e), (e))
ZELK_ARCHIVE(int, archive_entry_sparse_next, (Entry * e, la_int64_t* offset, la_int64_t* length),
             (e, offset, length))

// The message is formatted here and passed on whole: a variable argument list cannot be
// forwarded as it is.
extern "C" void archive_set_error(Archive* a, int err, const char* fmt, ...) {
    // Looked up by its name as a string, because the plain name here means this very function and
    // would call itself. The static keeps the pointer after the first call, and decltype keeps the
    // type variadic, as the calls below need.
    static const auto real = reinterpret_cast<decltype(&::archive_set_error)>(
        zelk::platform::librarySymbol(kArchiveLibrary, "archive_set_error"));
    // Must come before the formatting, since vsnprintf may not be given a null format.
    if (!fmt) return real(a, err, nullptr);  // clears the error
    char text[512];
    va_list ap;
    va_start(ap, fmt);
    // Writes at most 511 characters and the closing NUL; a longer message is cut.
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    // The finished text goes in as an argument, not as the format: a percent sign in it, as in
    // "50%d", would otherwise be read as a conversion with no argument behind it.
    real(a, err, "%s", text);
}
#endif
