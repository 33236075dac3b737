// Zip archives through libzip (see archive.h).
#include "platform/archive.h"

#include "platform/files.h"
#include "platform/paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cstdio>
#include <cstring>
#include <map>

namespace platform {

namespace {

// The deflate level entries are written at (1 fastest .. 9 smallest): the
// common tools' own default; libzip's default, 9, packs a card 1% smaller
// in three times the time.
constexpr zip_uint32_t kDeflateLevel = 6;
// Bytes moved per read while an entry is extracted.
constexpr size_t kExtractChunk = 64 * 1024;
// Ending of the temporary name an entry is written under before the rename.
constexpr const char* kExtractSuffix = ".unzipping";

std::string openError(int code) {
    zip_error_t err;
    zip_error_init_with_code(&err, code);
    std::string text = zip_error_strerror(&err);
    zip_error_fini(&err);
    return text;
}

// The archive as libzip opens it; the reason in `error` when it does not.
zip_t* openArchive(std::string_view archive, int flags, std::string& error) {
    const std::string real = realPath(archive);
    if (real.empty()) {
        error = "the path leaves the home folder";
        return nullptr;
    }
    int code = 0;
    zip_t* za = zip_open(real.c_str(), flags, &code);
    if (!za) error = openError(code);
    return za;
}

bool driveLetter(std::string_view name) {
    return name.size() >= 2 && name[1] == ':' &&
           ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
}

// The folder given without its trailing separators.
std::string folderText(std::string_view folder) {
    std::string text(folder);
    while (text.size() > 1 && (text.back() == '\\' || text.back() == '/')) text.pop_back();
    return text;
}

std::string lowered(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
    return text;
}

// Copies an open entry into `fd` through `chunk`, counting its bytes into
// `total`: why it stopped short, empty when it was copied whole. A total
// past `limit` stops it with `toomuch`.
std::string copyentry(zip_file_t* zf, int fd, std::vector<char>& chunk, int64_t& total,
                      int64_t limit, const std::string& toomuch) {
    int64_t at = 0;
    for (;;) {
        const zip_int64_t n = zip_fread(zf, chunk.data(), chunk.size());
        if (n == 0) return "";
        if (n < 0) return zip_file_strerror(zf);
        if (total + n > limit) return toomuch;
        if (writeAt(fd, chunk.data(), size_t(n), at) != n) return "cannot write it";
        at += n;
        total += n;
    }
}

} // namespace

std::string archivePassword() {
    std::string text;
    if (readWholeFile(kArchivePasswordFile, text)) {
        const size_t end = text.find_first_of(std::string_view("\r\n\0", 3));
        if (end != std::string::npos) text.resize(end);
        if (!text.empty()) return text;
    }
    return kArchivePasswordDefault;
}

bool addToArchive(std::string_view archive, std::string_view file, const std::string& password,
                  std::string& error) {
    error.clear();
    if (!fileExists(file)) {
        error = "the file to add is missing";
        return false;
    }
    const std::string real = realPath(file);
    const std::string name = real.substr(real.rfind('/') + 1);
    zip_t* za = openArchive(archive, ZIP_CREATE, error);
    if (!za) return false;
    bool ok = false;
    // An entry of the name goes first: an entry replaced in place would keep
    // its old method and be deflated at libzip's slowest level.
    const zip_int64_t old = zip_name_locate(za, name.c_str(), 0);
    if (old >= 0 && zip_delete(za, zip_uint64_t(old)) != 0) {
        error = zip_strerror(za);
        zip_discard(za);
        return false;
    }
    if (zip_source_t* src = zip_source_file(za, real.c_str(), 0, 0)) {
        const zip_int64_t index = zip_file_add(za, name.c_str(), src, 0);
        if (index < 0) {
            zip_source_free(src);
        } else {
            const auto i = zip_uint64_t(index);
            ok = zip_set_file_compression(za, i, ZIP_CM_DEFLATE, kDeflateLevel) == 0 &&
                 zip_file_set_encryption(za, i, password.empty() ? ZIP_EM_NONE : ZIP_EM_TRAD_PKWARE,
                                         password.empty() ? nullptr : password.c_str()) == 0;
        }
    }
    if (ok && zip_close(za) == 0) return true;
    error = zip_strerror(za);
    zip_discard(za);
    return false;
}

bool listArchive(std::string_view archive, std::vector<ArchiveEntry>& out, std::string& error) {
    out.clear();
    error.clear();
    zip_t* za = openArchive(archive, ZIP_RDONLY, error);
    if (!za) return false;
    const zip_int64_t count = zip_get_num_entries(za, 0);
    for (zip_int64_t i = 0; i < count; i++) {
        zip_stat_t st;
        if (zip_stat_index(za, zip_uint64_t(i), 0, &st) != 0) {
            error = zip_strerror(za);
            zip_discard(za);
            return false;
        }
        ArchiveEntry e;
        if (st.valid & ZIP_STAT_NAME) e.name = st.name;
        if (st.valid & ZIP_STAT_SIZE) e.size = st.size;
        if (st.valid & ZIP_STAT_COMP_SIZE) e.packedsize = st.comp_size;
        if (st.valid & ZIP_STAT_COMP_METHOD) e.method = uint16_t(st.comp_method);
        if (st.valid & ZIP_STAT_ENCRYPTION_METHOD) e.encryption = st.encryption_method;
        out.push_back(std::move(e));
    }
    zip_discard(za);
    return true;
}

bool safeEntryName(std::string_view name) {
    if (name.empty() || name[0] == '/' || driveLetter(name)) return false;
    for (char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '\\' || u < 0x20 || u == 0x7F) return false;
    }
    if (name.back() == '/') name.remove_suffix(1);
    while (true) {
        const size_t slash = name.find('/');
        const std::string_view part = name.substr(0, slash);
        if (part.empty() || part == "." || part == "..") return false;
        if (slash == std::string_view::npos) return true;
        name.remove_prefix(slash + 1);
    }
}

bool extractArchive(std::string_view archive, std::string_view folder, const std::string& password,
                    std::vector<std::string>& extracted, std::string& error) {
    extracted.clear();
    error.clear();
    zip_t* za = openArchive(archive, ZIP_RDONLY, error);
    if (!za) return false;
    auto fail = [&](std::string why) {
        error = std::move(why);
        zip_discard(za);
        return false;
    };

    const zip_int64_t count = zip_get_num_entries(za, 0);
    std::vector<std::string> names;
    uint64_t files = 0, declared = 0;
    for (zip_int64_t i = 0; i < count; i++) {
        const char* name = zip_get_name(za, zip_uint64_t(i), 0);
        if (!name) return fail(zip_strerror(za));
        if (!safeEntryName(name)) return fail("refused entry name \"" + shownName(name) + "\"");
        // Methods libzip cannot read are refused before any entry is opened
        // (opening one fails only after it has set up what it then loses).
        zip_stat_t st;
        if (zip_stat_index(za, zip_uint64_t(i), 0, &st) != 0) return fail(zip_strerror(za));
        if (((st.valid & ZIP_STAT_COMP_METHOD) && !zip_compression_method_supported(st.comp_method, 0)) ||
            ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) &&
             !zip_encryption_method_supported(st.encryption_method, 0)))
            return fail(std::string(name) + ": packed in a way that cannot be read");
        names.push_back(name);
        if (name[std::strlen(name) - 1] != '/') {
            files++;
            if (st.valid & ZIP_STAT_SIZE) declared += st.size;
        }
    }
    if (files > uint64_t(kExtractMaxFiles))
        return fail("the archive holds " + std::to_string(files) + " files, more than the " +
                    std::to_string(kExtractMaxFiles) + " one may write; nothing is extracted");
    if (declared > uint64_t(kExtractMaxBytes))
        return fail("the archive holds " + std::to_string(declared) + " bytes, more than the " +
                    std::to_string(kExtractMaxBytes) + " one may write; nothing is extracted");
    // Every folder is checked before it is made as well as after: a path
    // through a link that leads out of the home folder is refused before
    // anything is made where the link leads.
    const std::string base = folderText(folder);
    if (!isUnderHome(base)) return fail("the folder is not a folder of the home folder");
    makeFolder(base);
    if (!folderExists(base) || !isUnderHome(base))
        return fail("the folder is not a folder of the home folder");
    zip_set_default_password(za, password.empty() ? nullptr : password.c_str());

    // Each folder an entry lands in is checked and listed once: its real
    // path, and its names by their lower-case spelling, so an entry replaces
    // a file whose name differs only in case as the logical paths would.
    struct FOLDER {
        std::string real;
        std::map<std::string, std::string> names;
    };
    std::map<std::string, FOLDER> folders;
    auto checked = [&](const std::string& where) -> FOLDER* {
        auto it = folders.find(where);
        if (it != folders.end()) return &it->second;
        const bool athome = isUnderHome(where);
        if (athome) makeFolder(where);
        if (!athome || !folderExists(where) || !isUnderHome(where)) return nullptr;
        FOLDER f;
        f.real = realPath(where);
        if (DIR* d = ::opendir(f.real.c_str())) {
            while (struct dirent* e = ::readdir(d)) f.names.emplace(lowered(e->d_name), e->d_name);
            ::closedir(d);
        }
        return &folders.emplace(where, std::move(f)).first->second;
    };

    std::vector<char> chunk(kExtractChunk);
    int64_t written = 0;
    for (zip_int64_t i = 0; i < count; i++) {
        std::string entry = names[size_t(i)];
        const bool isfolder = entry.back() == '/';
        if (isfolder) entry.pop_back();
        for (char& c : entry)
            if (c == '/') c = '\\';
        const std::string target = base + "\\" + entry;
        std::string parent, leaf;
        splitPath(target, parent, leaf);
        if (!parent.empty()) parent.pop_back();  // its separator
        FOLDER* where = checked(isfolder ? target : parent);
        if (!where) return fail("cannot make the folder of \"" + names[size_t(i)] + "\"");
        if (isfolder) continue;

        const auto known = where->names.find(lowered(leaf));
        const std::string name = known != where->names.end() ? known->second : leaf;
        const std::string real = where->real + "/" + name;
        const std::string temp = real + kExtractSuffix;
        zip_file_t* zf = zip_fopen_index(za, zip_uint64_t(i), 0);
        if (!zf) return fail(names[size_t(i)] + ": " + zip_strerror(za));
        const int fd = createRealTempFile(temp.c_str());
        std::string why =
            fd < 0 ? "cannot write it"
                   : copyentry(zf, fd, chunk, written, kExtractMaxBytes,
                               "the archive writes more than the " + std::to_string(kExtractMaxBytes) +
                                   " bytes one may write; the rest is not extracted");
        if (zip_fclose(zf) != 0 && why.empty()) why = "the entry does not check out";
        if (fd >= 0) closeFile(fd);
        if (why.empty() && ::rename(temp.c_str(), real.c_str()) != 0) why = "cannot write it";
        if (!why.empty()) {
            ::unlink(temp.c_str());
            return fail(names[size_t(i)] + ": " + why);
        }
        where->names.emplace(lowered(name), name);
        extracted.push_back(target);
    }
    // One sync for every file written, at the end.
    if (!extracted.empty()) {
        const int fd = ::open(realPath(base).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const bool synced = fd >= 0 && ::syncfs(fd) == 0;
        if (fd >= 0) ::close(fd);
        if (!synced) return fail("cannot write the files to the disk");
    }
    zip_discard(za);
    return true;
}

namespace {

// The entry names `names` admits: the files by their lower-case spelling,
// and every folder that leads to one of them ("importeddata/").
struct ADMITTED {
    std::map<std::string, int> files, folders;
    explicit ADMITTED(const std::vector<std::string>& names) {
        for (const std::string& n : names) {
            const std::string low = lowered(n);
            files.emplace(low, 0);
            for (size_t slash = low.find('/'); slash != std::string::npos; slash = low.find('/', slash + 1))
                folders.emplace(low.substr(0, slash + 1), 0);
        }
    }
};

} // namespace

bool extractNamedEntries(std::string_view archive, std::string_view folder,
                         const std::vector<std::string>& names, const std::string& password,
                         std::vector<std::string>& extracted, std::string& error, int64_t maxBytes) {
    extracted.clear();
    error.clear();
    zip_t* za = openArchive(archive, ZIP_RDONLY, error);
    if (!za) return false;
    // The temporary files written so far; a failure removes them all.
    std::vector<std::pair<std::string, std::string>> written;  // temporary, final (real paths)
    auto fail = [&](std::string why) {
        for (const auto& w : written) ::unlink(w.first.c_str());
        error = std::move(why);
        zip_discard(za);
        return false;
    };

    const ADMITTED admitted(names);
    const zip_int64_t count = zip_get_num_entries(za, 0);
    std::vector<zip_uint64_t> files;
    std::vector<std::string> leaves;
    std::map<std::string, int> seen;  // lower-case leaves: an entry twice would write one file twice
    uint64_t declared = 0;
    for (zip_int64_t i = 0; i < count; i++) {
        const char* name = zip_get_name(za, zip_uint64_t(i), 0);
        if (!name) return fail(zip_strerror(za));
        const std::string low = lowered(name);
        const bool isfolder = !low.empty() && low.back() == '/';
        if (!safeEntryName(name) ||
            (isfolder ? !admitted.folders.count(low) : !admitted.files.count(low)))
            return fail("the archive holds \"" + shownName(name) + "\", which it should not; nothing is extracted");
        if (isfolder) continue;
        // An entry that a Unix packer marked as a link (or any other kind of
        // file but a plain one) is refused: its bytes are a path, not a file.
        zip_uint8_t opsys = 0;
        zip_uint32_t attributes = 0;
        if (zip_file_get_external_attributes(za, zip_uint64_t(i), 0, &opsys, &attributes) == 0 &&
            opsys == ZIP_OPSYS_UNIX) {
            const mode_t type = mode_t(attributes >> 16) & S_IFMT;
            if (type != 0 && type != S_IFREG)
                return fail("the archive holds \"" + shownName(name) + "\" as " +
                            (type == S_IFLNK ? "a symbolic link" : "something other than a file") +
                            ", which it should not; nothing is extracted");
        }
        zip_stat_t st;
        if (zip_stat_index(za, zip_uint64_t(i), 0, &st) != 0) return fail(zip_strerror(za));
        if (((st.valid & ZIP_STAT_COMP_METHOD) && !zip_compression_method_supported(st.comp_method, 0)) ||
            ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) &&
             !zip_encryption_method_supported(st.encryption_method, 0)))
            return fail(std::string(name) + ": packed in a way that cannot be read");
        const std::string leaf = low.substr(low.rfind('/') + 1);
        if (!seen.emplace(leaf, 0).second)
            return fail("the archive holds \"" + shownName(leaf) + "\" twice; nothing is extracted");
        if (st.valid & ZIP_STAT_SIZE) declared += st.size;
        files.push_back(zip_uint64_t(i));
        leaves.push_back(std::string(name).substr(std::string(name).rfind('/') + 1));
    }
    if (declared > uint64_t(maxBytes))
        return fail("the archive holds " + std::to_string(declared) + " bytes, more than the " +
                    std::to_string(maxBytes) + " it may write; nothing is extracted");

    const std::string base = folderText(folder);
    if (!isUnderHome(base)) return fail("the folder is not a folder of the home folder");
    makeFolder(base);
    if (!folderExists(base) || !isUnderHome(base))
        return fail("the folder is not a folder of the home folder");
    const std::string real = realPath(base);
    // The folder's names by their lower-case spelling: an entry replaces a
    // file whose name differs only in case, as the logical paths would.
    std::map<std::string, std::string> present;
    if (DIR* d = ::opendir(real.c_str())) {
        while (struct dirent* e = ::readdir(d)) present.emplace(lowered(e->d_name), e->d_name);
        ::closedir(d);
    }
    zip_set_default_password(za, password.empty() ? nullptr : password.c_str());

    std::vector<char> chunk(kExtractChunk);
    int64_t total = 0;
    for (size_t k = 0; k < files.size(); k++) {
        const auto known = present.find(lowered(leaves[k]));
        const std::string name = known != present.end() ? known->second : leaves[k];
        const std::string target = real + "/" + name;
        const std::string temp = target + kExtractSuffix;
        const std::string shown = zip_get_name(za, files[k], 0);
        zip_file_t* zf = zip_fopen_index(za, files[k], 0);
        if (!zf) return fail(shown + ": " + zip_strerror(za));
        const int fd = createRealTempFile(temp.c_str());
        if (fd >= 0) written.emplace_back(temp, target);
        std::string why =
            fd < 0 ? "cannot write it"
                   : copyentry(zf, fd, chunk, total, maxBytes,
                               "the archive holds more than the " + std::to_string(maxBytes) +
                                   " bytes it may write; nothing is extracted");
        if (zip_fclose(zf) != 0 && why.empty()) why = "the entry does not check out";
        if (fd >= 0 && !syncFile(fd) && why.empty()) why = "cannot write it";
        if (fd >= 0) closeFile(fd);
        if (!why.empty()) return fail(shown + ": " + why);
        extracted.push_back(base + "\\" + name);
    }
    // Every entry is whole: now they take their names.
    for (const auto& w : written)
        if (::rename(w.first.c_str(), w.second.c_str()) != 0) {
            extracted.clear();
            return fail("cannot write " + w.second);
        }
    zip_discard(za);
    return true;
}

} // namespace platform
