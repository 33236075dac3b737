// Zip archives, in process: the packing of card files and the unpacking of
// downloaded archives. Only platform/archive.cpp sees libzip.
//
// Entries are written deflated and encrypted with the traditional PKWARE
// scheme under the password given, so the common zip tools open them with
// that password. Reading takes whatever libzip reads (stored or deflated,
// plain or encrypted); the password is tried on every encrypted entry.
//
// The archive password of this program is a setting: the first line of the
// home folder's "archivepassword.fil", or kArchivePasswordDefault when the
// file is missing or its first line is empty. Archives made elsewhere (the
// maker's downloads, other users' card archives) are written under the
// default, so a user who changes it reads only archives made with the same
// setting.
//
// Every name given here is a logical path (platform/paths.h). Nothing here
// prints; failures are results with a reason.
//
// Callers: the card files (packing), the online downloads and the card-file
// tests (listing and extraction).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

constexpr const char* kArchivePasswordDefault = "k204316";
constexpr const char* kArchivePasswordFile = "\\torvroot\\archivepassword.fil";

// The archive password: the setting above, read on every call.
std::string archivePassword();

// Compression and encryption methods as the zip format numbers them.
constexpr uint16_t kArchiveStored = 0;
constexpr uint16_t kArchiveDeflated = 8;
constexpr uint16_t kArchivePlain = 0;
constexpr uint16_t kArchiveTraditional = 1;  // traditional PKWARE encryption

struct ArchiveEntry {
    std::string name;          // as stored in the archive
    uint64_t size = 0;         // bytes when extracted
    uint64_t packedsize = 0;   // bytes in the archive
    uint16_t method = 0;       // kArchiveStored, kArchiveDeflated, ...
    uint16_t encryption = 0;   // kArchivePlain, kArchiveTraditional, ...
};

// Adds `file` to `archive`, creating the archive when it is missing. The
// entry takes the file's own name (the last component of its path as it
// exists on disk) and replaces an entry of that name. The archive is
// written to a temporary file and renamed into place, so on any failure the
// archive as it was stays. True when the archive was written and closed
// without error; otherwise false with the reason in `error`. The file itself
// is left alone (moving it into the archive is the caller's step).
bool addToArchive(std::string_view archive, std::string_view file, const std::string& password,
                  std::string& error);

// The entries of `archive`, in archive order.
bool listArchive(std::string_view archive, std::vector<ArchiveEntry>& out, std::string& error);

// Whether an entry name may be extracted: a relative path of '/'-separated
// components, none empty, "." or "..", none holding a backslash or a control
// character, and no drive letter ("C:") in front. A name ending in '/' names
// a folder.
bool safeEntryName(std::string_view name);

// The most one archive may write when extracted: files, and bytes in all.
// An archive declaring more is refused whole; one whose entries turn out to
// hold more stops at the entry that passes the limit.
constexpr int64_t kExtractMaxFiles = 100000;
constexpr int64_t kExtractMaxBytes = int64_t(2) << 30;

// Extracts every entry of `archive` into `folder` (created when missing),
// replacing files of the same names; entry folders become folders. The
// folder must lie under the home folder (platform::isUnderHome). An archive
// holding any name that safeEntryName refuses, or an entry packed or
// encrypted by a method libzip does not read, is refused whole before
// anything is written. Each file is written under a temporary name and
// renamed over its target, so a failed entry leaves no half-written file;
// the files are synced to the disk once, at the end. Each folder is checked
// (under the home folder, made) once, however many entries land in it. The
// limits above are checked (the error says which was reached).
// The logical paths of the files written go to `extracted`, in order.
bool extractArchive(std::string_view archive, std::string_view folder, const std::string& password,
                    std::vector<std::string>& extracted, std::string& error);

// The most an extraction of named entries writes, in all: the downloaded
// archives hold one track's month or one race day.
constexpr int64_t kNamedExtractMaxBytes = int64_t(64) << 20;

// Extracts a downloaded archive whose every entry is expected: each file
// entry's name must equal one of `names` (compared without regard to case;
// a name may carry its folders, "importeddata/R202601.AQU"), and a folder
// entry must be the leading folder of one of them. Each file lands directly
// in `folder` (created when missing, under the home folder) under its last
// name component, replacing a file of that name in any case. All or
// nothing: an archive holding any other entry, an entry marked as a
// symbolic link (or anything but a plain file), an entry that cannot be read
// (a wrong password, a corrupt archive), or more than `maxBytes` in all
// (declared or read) is refused whole, and no file of it is written; the
// entries are written under temporary names and renamed into place only
// once every one is whole. The logical paths written go to `extracted`.
bool extractNamedEntries(std::string_view archive, std::string_view folder,
                         const std::vector<std::string>& names, const std::string& password,
                         std::vector<std::string>& extracted, std::string& error,
                         int64_t maxBytes = kNamedExtractMaxBytes);

} // namespace platform
