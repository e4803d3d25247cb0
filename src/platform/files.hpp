// Files through the C runtime's descriptors, with the same error numbers (errno values) on
// Linux and Windows, so callers word failures one way: "open PATH: permission denied". Also the
// files the program reads whole on the user's behalf, and the private temporary file that an
// atomic save writes before it renames it into place.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace zelk::platform {

// No open for writing waits: a named pipe without a reader at the path fails with ENXIO
// rather than blocking where a stop cannot end the wait (openStream is the road to a pipe).
enum class OpenFor {
    Read,      // existing file, read only
    Truncate,  // write, created or emptied
    Append,    // write at the end, created when missing
    // Write, created or emptied, never through a symbolic link (or, on Windows, any other
    // reparse point) at the path itself: such a link is refused with ELOOP.
    TruncateNoFollow,
    // Write, created anew: an existing name, a link included, is refused with EEXIST.
    CreateNew,
    // Write from the start, created when missing; an existing file keeps its content.
    Write,
    // Write from the start, an existing file only (ENOENT when missing), keeping its content,
    // never through a symbolic link (or, on Windows, any other reparse point) at the path
    // itself (ELOOP), and never waiting for the reader of a named pipe.
    ExistingNoFollow,
};

// Opens the file (never inherited by child programs; binary on Windows). Returns the
// descriptor, or -1 with the error number in `err`. `mode` is the POSIX mode of a created
// file, before the umask; Windows keeps only its write bit.
int openFile(const std::string& path, OpenFor how, unsigned mode, int& err);
// Reads up to n bytes: the count, 0 at the end, -1 with errno set. Interrupted reads retry.
long readSome(int fd, char* buf, std::size_t n);
// Writes up to n bytes: the count, or -1 with errno set. Interrupted writes retry.
long writeSome(int fd, const char* buf, std::size_t n);
// For tests: from now on the disk takes `room` more bytes through writeSome, and a write past
// them writes what still fits, then fails with ENOSPC, as a full disk does; negative: no limit.
void fillDiskForTests(int64_t room);
// Within this layer: how much of n bytes the disk of fillDiskForTests still takes (n when it is
// not filled; 0 with errno ENOSPC when it is full).
std::size_t diskRoomFor(std::size_t n);
// Moves the file position to the offset from the start: 0, or the error number.
int seekFile(int fd, int64_t offset);
// Cuts (or extends) the file to size bytes; the position stays: 0, or the error number.
int truncateFile(int fd, int64_t size);
// Flushes the file to the disk: 0, or the error number.
int syncFile(int fd);
// Closes the descriptor: 0, or the error number.
int closeFile(int fd);

// Creates one directory with the mode (before the umask; Windows ignores it): 0 or the error
// number (EEXIST when something is in the way).
int makeDir(const std::string& path, unsigned mode);
// Renames, replacing an existing target: 0 or the error number.
int replaceFile(const std::string& from, const std::string& to);
// Renames, but never over anything already at the target (a link included): 0, EEXIST when
// the name is taken, or another error number.
int renameNoReplace(const std::string& from, const std::string& to);
// Removes a file: 0 or the error number.
int removeFile(const std::string& path);
// What a link at the path names, followed link by link to the end (where nothing may be yet),
// as this system follows it when the path is opened; the path itself when it is no link. On
// Windows the final name of what the link leads to, the path itself when that does not exist.
std::string linkedPath(const std::string& path);
// What a path itself is, not following a link at it, from one look: its kind (a symbolic link
// and, on Windows, any other reparse point is a Link; on Windows a device or pipe is Other),
// size, modification time, POSIX permission bits (none on Windows), number of names (hard
// links), and the device (volume) and file number that tell it apart from every other file
// while it exists (0 where the system does not tell them).
struct PathInfo {
    enum class Kind { File, Dir, Link, Other };
    Kind kind = Kind::Other;
    int64_t size = 0;
    std::chrono::system_clock::time_point mtime{};
    std::optional<unsigned> mode{};
    uint64_t links = 0;
    uint64_t device = 0;
    uint64_t number = 0;
    bool sameFile(const PathInfo& other) const {
        return number != 0 && device == other.device && number == other.number;
    }
};
// The one look at what a path is: 0, or the error number.
int lookAt(const std::string& path, PathInfo& out);
// What lookAt gives for the file open at the descriptor (see openFile), by the same rules:
// 0, or the error number.
int lookAtOpen(int fd, PathInfo& out);
// Whether lookAt sees a link at the path; false when nothing is there.
inline bool isLink(const std::string& path) {
    PathInfo info;
    return lookAt(path, info) == 0 && info.kind == PathInfo::Kind::Link;
}
// For tests on Windows, where a test cannot make a link (wine makes none): from now on the
// file or folder at the path counts as a reparse point wherever this layer asks whether one is
// (lookAt, isLink, listDir, reads inside a folder and the opens that refuse a link). Tests on
// Linux make real links instead; there it does nothing. An empty path forgets every one, for a
// test that removes what it marked and makes the names again.
void treatAsReparsePointForTests(const std::string& path);
// An entry of a directory as listDir gives it: its name and what lookAt gives for it (on
// Windows from the listing, without the number of names, device and file number), or the
// error number of that look.
struct DirEntry {
    std::string name;
    PathInfo info{};
    int err = 0;
};
// The entries of a directory, "." and ".." left out, in the order the system lists them, each
// looked at as lookAt does (on Linux relative to the open directory, one call an entry).
// Throws PathError("open", dir, …) or ("read", dir, …) when the directory cannot be read.
std::vector<DirEntry> listDir(const std::string& dir);

// Sets the POSIX permission bits of the file (Windows has access lists instead and keeps the
// file as it is): 0 or the error number.
int setPosixMode(const std::string& path, unsigned mode);
// Gives `to` the access of `from`, for a file that takes another's place: its POSIX permission
// bits; on Windows its access list when it is the file's own rather than its folder's (as
// restrictToOwner leaves it), since a file in the same folder inherits the folder's anyway.
// 0 or the error number.
int copyAccess(const std::string& from, const std::string& to);

// Leaves the file readable and writable by its owner alone: mode 0600 on Linux; on Windows an
// access list that grants the current user full control and inherits nothing. 0 or the error
// number.
int restrictToOwner(const std::string& path);
// As restrictToOwner, for the file open at the descriptor (opened CreateNew or
// ExistingNoFollow), so no other file that takes its name meanwhile is changed.
int restrictOpenToOwner(int fd);
// Whether no one but the owner may read the file (mode 0600 or stricter; on Windows an access
// list that names the current user alone). False when the file cannot be examined.
bool ownerOnly(const std::string& path);

// The POSIX permission bits of the file, none on Windows (it has access lists instead).
std::optional<unsigned> posixMode(const std::string& path);
// The process's umask, 0 on Windows.
unsigned creationMask();

// 4 or 6 when the text is an IPv4 or IPv6 address in the standard notation, otherwise 0.
int ipVersion(const std::string& text);

// Reads a whole regular file of at most `limit` bytes. A named pipe, a device (also behind a
// link), a directory or a larger file is refused with "read PATH: <reason>" without reading
// it; system failures are PathError ("open PATH: no such file or directory"). For the
// files the program finds by itself, where a pipe in their place must not make it wait.
std::string readRegularFile(const std::string& path, int64_t limit);

// Reads the whole regular file that ReadableFile::Inside opens, of at most `limit` bytes.
std::string readInside(const std::string& dir, const std::string& name, int64_t limit);
// Reads the whole regular file that ReadableFile::Listed opens, of at most `limit` bytes.
std::string readListed(const std::string& dir, const std::string& name, const PathInfo& listed, int64_t limit);

// Reads a whole file the user named on the command line, of at most `limit` bytes: a regular
// file, or a named pipe or character device (`<(cmd)`, /dev/stdin, /dev/fd/3), read to its
// end. A pipe is waited for until it has a writer and its end, but only until stop is
// requested, which throws CanceledError; a stream past the limit is refused with the regular
// file's "read PATH: the file is larger than …" once the limit is passed. A directory, a
// socket or a block device is refused as readRegularFile refuses it.
std::string readNamedFile(const std::string& path, int64_t limit, std::stop_token stop);

// Reads up to n bytes (n at least 8) of the process's standard input, which may come slowly or
// never (a terminal, a pipe whose writer is silent): waits for it in short slices and throws
// CanceledError as soon as stop is requested, also when input is waiting, so that nothing
// typed after Ctrl+C is taken. The count, 0 at the end, -1 with errno set on a failure. A
// Windows console gives the typed text as UTF-8, and a line that begins with Ctrl+Z ends it.
long readStandardInput(char* buf, std::size_t n, std::stop_token stop);

// Which files a ReadableFile opens: regular files only, or also the streams a user may name
// (named pipes and character devices, whose size reads as 0 and which cannot seek).
enum class FileKinds { Regular, RegularOrStream };

// A regular file open for reading, for files read piece by piece rather than whole. Refused as
// readRegularFile refuses them (a named pipe, a device or a directory: "read PATH: <reason>",
// nothing read), unless `kinds` lets streams in; system failures are PathError. Opening never
// waits, not even for the writer of a named pipe. Size, time and mode are the file's when it
// was opened, all from one look at the open file.
class ReadableFile {
public:
    explicit ReadableFile(const std::string& path, FileKinds kinds = FileKinds::Regular);
    ~ReadableFile();
    ReadableFile(const ReadableFile&) = delete;
    ReadableFile& operator=(const ReadableFile&) = delete;

    const std::string& Path() const { return path_; }
    int64_t Size() const { return size_; }
    std::chrono::system_clock::time_point ModTime() const { return mtime_; }
    // The POSIX permission bits, none on Windows.
    std::optional<unsigned> Mode() const { return mode_; }
    // Reads up to n bytes: the count, 0 at the end. Throws PathError("read", …).
    size_t Read(char* buf, size_t n);
    // As Read, but a stream is waited for as readStandardInput waits (n at least 8): throws
    // CanceledError once stop is requested.
    size_t Read(char* buf, size_t n, std::stop_token stop);
    // Moves to the offset from the start. Throws PathError("seek", …).
    void Seek(int64_t offset);

    // The regular file that a relative name from outside the program (a server, a runtime's
    // manifest) names inside dir, opened for reading through no link. The name is judged as
    // pathInside judges it; then no element from dir down (dir itself is the user's) may be a
    // link (on Windows a reparse point of any kind), the file is opened without following one,
    // and once open it must be a regular file. Throws Error("open PATH: <why>") for a name that
    // pathInside refuses, Error("open PATH: ELEMENT is a link, which is not followed") for a
    // link on the way (ELEMENT as the name gives it, up to the link), the refusals of the
    // constructor for what is not a regular file, and PathError("open", PATH, …) for system
    // failures (ENOENT when nothing is there, ENOTDIR when a file stands for a folder).
    static std::unique_ptr<ReadableFile> Inside(const std::string& dir, const std::string& name);
    // A file that a walk of dir listed (`name` relative to dir, as Inside takes it; `listed` what
    // the listing looked at), opened as Inside opens it and then held to be the entry that was
    // listed: a regular file and, where the listing tells it (Linux), the same device and file
    // number. Throws as Inside does, and Error("read PATH: the file was replaced after its
    // folder was listed") for another file in its place.
    static std::unique_ptr<ReadableFile> Listed(const std::string& dir, const std::string& name, const PathInfo& listed);

private:
    ReadableFile() = default;
    // Takes the open descriptor (on Windows the handle) as its own, once it is the kind of
    // file `kinds` lets in; throws the refusals of the constructor, leaving it to the caller.
    void adopt(intptr_t handle, FileKinds kinds);

    std::string path_;
    intptr_t handle_ = -1;  // a descriptor, or on Windows a HANDLE
    int64_t size_ = 0;
    std::chrono::system_clock::time_point mtime_{};
    std::optional<unsigned> mode_{};
    bool stream_ = false;  // a pipe or a device, read as it comes
};

// A folder that names from outside (an archive's entries) are written into: every folder
// below it is made and opened relative to the one above it, and no element is ever reached
// through a link (on Windows a reparse point of any kind, or an element that the system
// resolves anywhere but the folder's own path with the element's name after it, as
// ReadableFile::Inside judges them), so a link put in place at any moment carries no write
// outside. On Windows a folder is held open so that it cannot be moved while it is held.
class Folder {
public:
    // The folder at the path, the user's own (a link at it is followed). Throws
    // PathError("open", PATH, …).
    explicit Folder(const std::string& path);
    ~Folder();
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    const std::string& Path() const { return path_; }
    // The folder `name` in this one, made first (mode 0755 before the umask) when `make` is set
    // and nothing is there: 0 with `out` set; ELOOP for a link there (see above), ENOTDIR for
    // anything else that is no folder, or another error number.
    int Open(const std::string& name, bool make, std::unique_ptr<Folder>& out) const;
    // What `name` in this folder is, a link not followed (see lookAt): 0 or the error number.
    int Look(const std::string& name, PathInfo& out) const;
    // Creates the file `name` in this folder for writing (mode before the umask, as openFile's
    // CreateNew): the descriptor, or -1 with the error number in `err` (EEXIST for anything at
    // the name, a link included).
    int Create(const std::string& name, unsigned mode, int& err) const;
    // Renames `from` over `to`, both in this folder (a link at `to` is replaced, never
    // followed): 0 or the error number.
    int Rename(const std::string& from, const std::string& to) const;
    // Removes the file `name` in this folder: 0 or the error number.
    int Remove(const std::string& name) const;
    // The entries of this folder, "." and ".." left out, read through the folder's own handle
    // (never by its path) and each looked at as listDir looks, but on Windows with the device
    // (volume) and file number too, as an open handle of it tells them (the number of names
    // still unknown there). Throws PathError("read", PATH, …).
    std::vector<DirEntry> List() const;
    // What this folder is, from its handle (see lookAt): 0 or the error number.
    int Self(PathInfo& out) const;

private:
    Folder() = default;
    std::string path_;
    intptr_t handle_ = -1;  // a descriptor, or on Windows a HANDLE
    std::string final_;     // on Windows the path the system resolves the folder to
};

// A path of folders from a root down, each opened in the one above it as Folder::Open opens
// it, that holds at most kHeld folders open whatever its depth: the root and the deepest ones.
// A folder let go is opened again, when it is needed, from the nearest one still held, each
// element through no link, and held to be the folder it was (the same device and file number):
// a folder that went back to the same name from elsewhere is not taken for it.
class FolderChain {
public:
    static constexpr size_t kHeld = 16;
    // What Enter and Current give for a folder that is not the one listed or first opened (no
    // error number of the system's: the caller words it).
    static constexpr int kReplaced = -1;
    // The user's folder at the path as the root (see Folder's constructor).
    explicit FolderChain(const std::string& root);
    ~FolderChain();
    FolderChain(const FolderChain&) = delete;
    FolderChain& operator=(const FolderChain&) = delete;

    // How many folders below the root the path holds.
    size_t Depth() const { return levels_.size(); }
    // The names of the folders below the root, from the root down.
    const std::vector<std::string>& Names() const { return names_; }
    // The path of the deepest folder (the root's when there is none).
    const std::string& Path() const;
    // Goes up to `depth` folders below the root (no further than the path goes).
    void Cut(size_t depth);
    // Goes into the folder `name` of the deepest one, made first when `make` is set (see
    // Folder::Open); when `listed` tells a file number (a listing of it), the folder opened must
    // be that one. 0, or the error number: Folder::Open's, or kReplaced for another folder than
    // the one listed.
    int Enter(const std::string& name, bool make, const PathInfo* listed = nullptr);
    // The deepest folder, opened again when it was let go: 0 with `out` set, or the error number
    // (ELOOP for a link on the way, kReplaced for another folder in place of one of the path).
    int Current(const Folder*& out);

private:
    struct Level {
        PathInfo info;                   // what the folder was when it was first opened
        std::unique_ptr<Folder> open{};  // none once let go
        std::string path;
    };
    int reopen(size_t upTo);
    void letGo(size_t room);

    std::unique_ptr<Folder> root_;
    std::vector<Level> levels_;
    std::vector<std::string> names_;
};

// For tests: the number of folders (Folder) open now, and the most that were open at once since
// the last call that asked for it to start again.
size_t foldersOpenForTests();
size_t mostFoldersOpenForTests(bool startAgain);
// Within this layer: counts a folder opened (+1) or closed (-1).
void countFolderForTests(int change);

// For tests: from now on `hook` is called with the path of each file or folder that
// ReadableFile::Inside, ReadableFile::Listed and Folder are about to open or make, after the
// look or listing that came before, so that a test can change what is there at that very
// moment. An empty hook ends it.
void setBeforeOpenForTests(std::function<void(const std::string& path)> hook);
// Calls that hook, when a test set one.
void beforeOpenForTests(const std::string& path);

// Whether the path (a link at it followed) names a stream to write to rather than a file: a
// named pipe or a character device (/dev/null, /dev/stdout; on Windows a device such as NUL or
// CON, or a pipe under \\.\pipe\). An output there is written as it comes (openStream): never
// created, emptied, rewound or given a mode, none of which a stream has.
bool isStream(const std::string& path);
// Opens a stream (see isStream) for writing. A named pipe without a reader is waited for until
// one comes, but only until stop is requested, which throws CanceledError. Returns the
// descriptor, for writeStream, or -1 with the error number in `err` (EINVAL when the path is no
// longer a stream).
int openStream(const std::string& path, std::stop_token stop, int& err);
// Writes up to n bytes to a descriptor of openStream, waiting while the stream takes nothing
// (a pipe whose reader is slow), but only until stop is requested (CanceledError). The count,
// or -1 with errno set.
long writeStream(int fd, const char* buf, std::size_t n, const std::stop_token& stop);

// Writes data to path, readable and writable by the owner alone (see restrictToOwner). A
// missing file is created exclusively; an existing one is truncated and narrowed when `replace`
// is set, and otherwise left untouched, which returns false. Throws PathError for any
// other failure (a partly written file stays). For downloaded credentials such as kubeconfigs.
bool writePrivateFile(const std::string& path, std::string_view data, bool replace);

}  // namespace zelk::platform
