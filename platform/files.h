// Files: handle I/O with 64-bit offsets, folder listings with the original
// platform's wildcard rules, and move/copy/delete with its semantics.
//
// Every name given here is a logical path and goes through realPath()
// (platform/paths.h) first. Handles are plain integers; -1 is "no handle".
// Nothing here prints: failures are results, and lastError() tells why. The
// one exception is a listing's note, on stderr, of names it leaves out when
// its caller takes no list of them (listFolder).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// ---- Handles -------------------------------------------------------------

enum OpenMode : int {
    kOpenRead = 0,      // read only; the file must exist
    kOpenReadWrite = 1, // read and write; created (owner read/write) when missing
    kOpenCreate = 2,    // read and write; created or truncated to 0
    kOpenExisting = 3,  // read and write; the file must exist
};

int openFile(std::string_view name, OpenMode mode);
// openFile on a path of this machine taken as it is: no logical mapping, no
// case matching (see realFileExists).
int openRealFile(const std::string& realPathName, OpenMode mode);
void closeFile(int fd);

// Reads or writes up to `n` bytes at `offset`, retrying short transfers and
// interrupted calls. Return the count transferred (less than n only at the end
// of the file for a read, or on an error after some bytes), or -1 on an error
// before any byte.
int64_t readAt(int fd, void* buf, size_t n, int64_t offset);
int64_t writeAt(int fd, const void* buf, size_t n, int64_t offset);
// writeAt of the pieces one after another from `offset`, in as few calls to
// the system as it takes (one for up to 1024 pieces): for blocks of a file
// whose bytes lie apart in memory. Returns as writeAt, for the pieces' total.
struct WritePiece {
    const void* data;
    size_t size;
};
int64_t writeAtGather(int fd, const WritePiece* pieces, size_t count, int64_t offset);
// The file's size, or -1.
int64_t fileSize(int fd);

// ---- Read views ---------------------------------------------------------------
// A long job that reads records of a big file at random many times maps it
// for reading: readAt on that handle then copies from the mapping instead of
// asking the system each time. Only the size the file had when mapped is
// served so; reads beyond it go to the file as usual. Writes through writeAt
// stay visible in the view (one page cache). The view ends at unmapFile or
// closeFile, and at truncateFile of the file through any handle. Another
// program that cuts the file meanwhile does not end this one: see "Files cut
// under a mapping" below.
// At most kMaxFileViews at a time. False when no view was made (reads then
// simply go on as before).
constexpr int kMaxFileViews = 4;
bool mapFile(int fd);
void unmapFile(int fd);
// Asks for bytes of a viewed file to be brought near the processor, so a
// read of them soon after finds them there; nothing when the handle has no
// view or the bytes lie outside it. Only a hint: it never reads or fails.
void prefetchAt(int fd, int64_t offset, size_t n);
// Bytes [offset, offset + n) of a viewed file where they lie in its view,
// for a reader that takes a few fields of a record and copies the rest on
// without a copy of its own first; null when the handle has no view or the
// bytes lie outside it (read them with readAt then).
const char* viewAt(int fd, int64_t offset, size_t n);
bool truncateFile(int fd, int64_t size);

// A read-only window onto bytes [offset, offset + n) of a file, for a pass
// that reads a big file through once, a block at a time: the pass reads the
// records where they lie, without a copy, and the window's pages leave the
// process when it moves on or ends, so its memory stays that of one block.
// As with a view, a cut by another program shows as zeros and is
// remembered (see below). map() asks the system to read the window's bytes
// and those after it ahead of the pass. False when no window was made (the
// pass then reads).
class FileWindow {
public:
    FileWindow() = default;
    ~FileWindow() { unmap(); }
    FileWindow(const FileWindow&) = delete;
    FileWindow& operator=(const FileWindow&) = delete;
    bool map(int fd, int64_t offset, size_t n);
    void unmap();
    const uint8_t* data() const { return data_; }
    // True when the bytes shown are not all the file's: its file was cut
    // short under the window (fileCut).
    bool cut() const;

private:
    void* base_ = nullptr;  // the mapping, from the page at or before offset
    size_t length_ = 0;
    const uint8_t* data_ = nullptr;
    int fd_ = -1;
    int64_t end_ = 0;       // offset + n
    int slot_ = -1;         // the mapping's entry in the list of mappings
    // The bytes the last map() asked the system to read ahead, of which file.
    int advisedfd_ = -1;
    int64_t advisedfrom_ = 0, advisedto_ = 0;
};

// ---- Files cut under a mapping ----------------------------------------------
// Another program (a sync tool, a disk repair, a rebuild run beside this one)
// may cut a file short while a view or window of it is mapped. A read of a
// mapped page past the new end would end the process with SIGBUS; instead
// the pages from that one to the end of the mapping then read as zeros, and
// the cut is remembered: by the handle, whose writes (writeAt and
// writeAtGather) then fail, so no record read as zeros goes back into the
// file; and by the process, until forgetFileCuts. Reads whose bytes lie in
// the last page, past the new end, read as zeros without a fault: fileCut
// finds those by the file's size. So a job that reads through views or
// windows asks fileCut at the end of each block or race (before it writes
// what it read) and fails when it says so. A fault anywhere else ends the
// process as it would without this (the handler installed before, or the
// signal's default action). The handler is installed with the first view or
// window and stays.

// True when the file of `fd` was found cut under a view or window of it,
// or now ends before byte `end` (-1: the end of the handle's view; no view,
// no size check). The cut is then remembered as a fault's would be.
bool fileCut(int fd, int64_t end = -1);
// True when any file was found cut since the last forgetFileCuts (one load).
bool filesCut();
// Looks at the size of each viewed file: true when one is now shorter than
// its view, which is then remembered as a cut (filesCut).
bool viewsCut();
// The name of the first file found cut since the last forgetFileCuts: its
// logical path ("\torvroot\dboutings") when it lies in the home folder,
// else its path; empty when none was.
std::string cutFileName();
// Forgets the cuts found (a command that failed on one has been reported).
void forgetFileCuts();
// For platform/signals: installs the SIGBUS handler again over the one just
// installed, which it then hands the faults that are not cuts (when it was
// installed at all).
void keepCutHandler();
// Flushes the file's data to the disk.
bool syncFile(int fd);
// The errno-style code of the last failure on this thread, and its text.
int lastError();
std::string lastErrorText();
// Sets it, for a platform call whose failure is no system call's (a library
// that cannot be loaded).
void setLastError(int error);

// Whole small files.
bool readWholeFile(std::string_view name, std::string& out);
// The same for a file whose name others may have written to (a record left
// in a shared folder): the plain file that stands at the name itself, read
// in one open that never follows a link nor waits on a pipe. False when
// what is there is not a plain file, or holds more than `most` bytes.
bool readPlainFile(std::string_view name, size_t most, std::string& out);
// A text file to read line by line (a script), opened only when what the
// name leads to (a link followed) is a plain file: a folder, a device
// (/dev/zero would never end) or a pipe (its open would wait for a writer)
// is refused at once. Null when refused, with lastError() set: EISDIR for a
// folder, kNotPlainFile for another kind, else the open's own error.
constexpr int kNotPlainFile = -2;
std::FILE* openPlainText(std::string_view name);
// What lastError() or an open's error says, kNotPlainFile included.
std::string openErrorText(int error);
// A file of any size read through in pieces, each handed to `take` (the
// digests of whole files). False when it cannot be opened or read.
bool readFileThrough(std::string_view name, const std::function<void(const void* data, size_t n)>& take);

// ---- Writing a file whole -------------------------------------------------
// A file is written whole under a temporary name beside it, synced to the
// disk and renamed over it: a reader never sees half a file, and a failed
// write leaves the file as it was. The temporary is always a new file of our
// own: whatever stands at its name (the leftover of a run that stopped, or a
// link left there to make the program write through it to a file elsewhere)
// is removed first, and the file is made with O_CREAT|O_EXCL|O_NOFOLLOW, so
// no write ever goes through a link. Every writer of a temporary file makes
// it with createTempFile (or createRealTempFile) and nothing else.

// The end of every temporary's name.
constexpr const char* kTempSuffix = ".tmp";
// The temporary of a whole-file write of `name` when the writer names none:
// `name`, "." and this process's id, then kTempSuffix. Each process has its
// own, so two processes writing one file at once never make, delete or
// rename each other's temporary: each renames a whole file of its own over
// the file, and the later rename stays. A temporary left by a writer that
// was killed is never read; the next write of the file by a process of the
// same id removes it.
std::string tempName(std::string_view name);

// The temporary a copy to `target` (a path of this machine) is written
// under (copyFile, and a folder moved across file systems): `target`, ".",
// this process's id, then kCopyTempSuffix.
constexpr const char* kCopyTempSuffix = ".copy-tmp";
std::string copyTempName(std::string_view target);

// Removes from `folder` (a logical path), and with `below` from the folders
// in it (links are not followed), the temporaries of processes that are
// gone: names ending in "." and a process id, then kTempSuffix or
// kCopyTempSuffix, whose id no running process has. The temporaries of
// running processes, and names that carry no process id, stay. Gives the
// count removed.
int removeDeadTemporaries(std::string_view folder, bool below);

// Makes the temporary `name` (a logical path) anew and returns a read/write
// handle on it, or -1 (lastError tells why). `mode`: the new file's
// permission bits (less the process's umask).
int createTempFile(std::string_view name, unsigned mode = 0600);
// The same on a path of this machine taken as it is. It only removes and
// opens, so a signal handler may call it.
int createRealTempFile(const char* realPathName, unsigned mode = 0600);
// The end of a write through a temporary: `fd` synced and closed (in every
// case), then the temporary `temp` renamed over `name`. On any failure the
// temporary is deleted and `name` stays as it was.
bool finishTempFile(int fd, std::string_view temp, std::string_view name);

// Writes `data` as the whole of the file `name` through the temporary `temp`
// (tempName(name) when empty). A file already at `name` keeps its
// permission bits; a link at `name` is replaced, never written through.
bool writeWholeFile(std::string_view name, std::string_view data, std::string_view temp = {});

// ---- Fault injection (tests) ----------------------------------------------
// From the call on, writeAt fails as on a full disk (ENOSPC) once `bytes`
// more bytes have been written through it, and syncFile fails after the
// first such failure. A negative value turns it off (the default). Tests
// sweep the point of failure over a whole run with it. writeBudgetLeft says
// how many of the bytes are left (-1 when off).
void failWritesAfter(int64_t bytes);
int64_t writeBudgetLeft();
// From the call on, replaceFile renames `renames` more times, then fails
// `count` times as on a failing disk (EIO), then renames again. A negative
// `renames` turns it off (the default).
void failRenamesAfter(int renames, int count);

// ---- Advisory locks (between windows and the converter) -------------------

enum LockKind : int { kLockShared = 1, kLockExclusive = 2 };
// Takes or drops an flock on an open handle. With `wait` false a lock held by
// another process fails at once.
bool lockFile(int fd, LockKind kind, bool wait);
// Waits at most timeoutMs for the lock, as a blocked request: the kernel
// queues it and wakes it when the holder lets go, so a process that locks
// and unlocks in quick succession cannot starve it the way repeated tries
// can. False when the time ran out (lastError EWOULDBLOCK) or the lock failed.
// Used by the key files' per-call locks.
bool lockFileTimed(int fd, LockKind kind, int timeoutMs);
void unlockFile(int fd);

// The main program's mark on the folder it runs in, from its start to its
// end: a read lock on the folder's first byte through a handle of its own
// (an open-file-description record lock, which never meets the folder's
// flocks that the set's hold takes). Held while the handle stays open.
// markRunning gives the handle, or -1; runningMarked whether another
// handle holds the mark on the folder.
int markRunning(std::string_view folder);
bool runningMarked(std::string_view folder);

// ---- Folder listing ---------------------------------------------------------

struct FileInfo {
    std::string name;   // as stored, without the folder
    int64_t size = 0;
    int64_t mtime = 0;  // seconds since 1970, UTC
    bool isFolder = false;
};

// Whether `name` matches the wildcard pattern `pattern` under the original
// platform's rules, case-insensitively: '*' any run, '?' one character,
// "*.*" everything, a pattern ending in '.' names without an extension.
bool matchWildcard(std::string_view pattern, std::string_view name);

// Whether a name found in a folder can stand as one component of a logical
// path: callers join it to its folder with '\', so a name holding '\' or '/'
// would become several components (".." among them, leading out of the
// folder), and a control character would break the lines it is logged or
// reported in.
bool listableName(std::string_view name);
// The name as it may be shown in a log line: control characters (and bytes
// 0x7F) written as "\xNN".
std::string shownName(std::string_view name);

// Lists the entries of the folder part of `pattern` whose names match its last
// component, "." and ".." included when they match, sorted by name ignoring
// case. Entries whose names are not listableName() are left out: their names
// go to `unlisted` when the caller gives it (to log them its own way), else a
// line for each goes to stderr. Returns false when the folder cannot be read
// (an empty list is true).
bool listFolder(std::string_view pattern, std::vector<FileInfo>& out,
                std::vector<std::string>* unlisted = nullptr);

// listFolder for a run that reads, moves or deletes what it lists: the
// folder is listed only when its real path lies inside the home folder, and
// an entry that leads out of it (a link, by where it leads: isUnderHome) is
// left out. What is left out so goes to `outside` as a logical path (the
// folder itself, or the folder and the entry's name), for the caller to log.
// False, nothing listed, when the folder is outside or cannot be read.
bool listHomeFolder(std::string_view pattern, std::vector<FileInfo>& out,
                    std::vector<std::string>& outside, std::vector<std::string>* unlisted = nullptr);

// Splits a logical path into the folder part (with its final separator, or
// empty) and the last component.
void splitPath(std::string_view logical, std::string& folder, std::string& name);

// ---- Whole-file operations -------------------------------------------------

bool fileExists(std::string_view name);
// Whether a file exists at a path of this machine taken as it is: no logical
// mapping, no case matching. For hot paths that already hold the real path
// (realPath()) of a file that is usually missing, such as a journal.
bool realFileExists(const std::string& realPathName);
bool folderExists(std::string_view name);
bool makeFolder(std::string_view name);            // the folders above too
bool deleteFile(std::string_view name);
bool removeFolder(std::string_view name);          // an empty folder
// Moves a file or folder. Refuses an existing target; across file systems a
// file is copied and the original deleted, and a folder is copied whole under
// a temporary name beside the target, renamed into place and only then
// removed from where it was (a failed copy leaves the original whole and
// nothing under the target's name).
bool moveFile(std::string_view from, std::string_view to);
// Moves a file to `to`, replacing a file there, without ever deleting the
// target first: a rename over it on one file system; across file systems a
// copy to a temporary name beside the target, synced to the disk and renamed
// over it, then the original deleted. A failure leaves the target as it was.
bool moveOver(std::string_view from, std::string_view to);
// Copies a file; with `replace` false an existing target is refused.
bool copyFile(std::string_view from, std::string_view to, bool replace);
// Replaces `to` by `from` in one step (the rename of a finished temporary).
bool replaceFile(std::string_view from, std::string_view to);
// A second name `to` for the file `from` (which keeps its own); false when
// `to` exists or the folder cannot hold one. Keeps a file that a rename is
// about to replace, so the rename can be undone.
bool linkFile(std::string_view from, std::string_view to);

// Identity of an open file (device and inode), so two spellings of one path
// can be recognised as one file.
struct FileId {
    uint64_t device = 0;
    uint64_t inode = 0;
    bool operator==(const FileId&) const = default;
};
bool fileId(int fd, FileId& out);
// The identity of what a path leads to (a link by where it leads). False when
// nothing is there.
bool pathId(std::string_view name, FileId& out);
// What stands at a name, the name itself taken (a link is not followed):
// its identity, size and last change, and whether it is a plain file. Two
// stamps are equal only for the same file unchanged.
enum class FileKind : uint8_t { Regular, Folder, Link, Fifo, Other };
struct FileStamp {
    FileId id;
    int64_t size = 0;
    int64_t mtimeNs = 0;   // nanoseconds since 1970, UTC
    bool regular = false;  // a plain file (not a link, folder or other kind)
    FileKind kind = FileKind::Other;  // what it is, a link taken as a link
    // The kind is left out: stamps kept in records (an export's placing)
    // carry the four fields above alone, and `regular` already tells a plain
    // file from the rest.
    bool operator==(const FileStamp& o) const {
        return id == o.id && size == o.size && mtimeNs == o.mtimeNs && regular == o.regular;
    }
};
// False when nothing is there.
bool fileStamp(std::string_view name, FileStamp& out);
// Whether `name` is a plain file its owner made read-only: no write
// permission for anyone, or none for this process (a user with the power
// to write any file would otherwise write it all the same).
bool fileReadOnly(std::string_view name);
// Lets whoever may read the file run it too (a launcher on the desktop).
bool markExecutable(std::string_view name);
// Makes the file readable, writable and runnable by its owner only (0700):
// a program that came from the net, once checked.
bool markOwnerProgram(std::string_view name);

} // namespace platform
