// HTTP fetches and FTP sessions on libcurl (see net.h).
#include "platform/net.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <sys/stat.h>

#include "platform/clock.h"
#include "platform/files.h"

namespace platform {

// One logged-in session: a single easy handle reused for every command, fully re-set by prepare
// before each. ftpOpen hands a session out only after its log-in succeeded, and ftpClose frees it.
struct FtpSession {
    CURL* curl = nullptr;
    std::string host;      // "name" or "name:port"
    std::string user, password;
    // Set from the server's entry path at log-in or by ftpChangeFolder; every file operation
    // builds its URL or command from it and refuses while folderKnown is false.
    std::string folder;    // absolute, as the server writes it
    bool folderKnown = false;
    bool encrypted = false;  // the log-in went over TLS
    bool passwordSent = false;  // the log-in's PASS command went out
    FtpSecurity security;
    // Cleared and handed to libcurl by prepare; noted reads its text to tell the kinds of time-out
    // apart.
    char error[CURL_ERROR_SIZE] = {};  // libcurl's text of the last failure
    // When set, prepare installs the progress call, so a true flag ends the running transfer.
    const std::atomic<bool>* cancel = nullptr;  // ftpCancelOn
};

namespace {

// Shared by every session and read by prepare on each request, so a change through ftpLimits
// applies from the next command on.
FtpLimits limits;
// Written by noted and ftpOpen after each operation, read through ftpLastFailure without a lock.
std::atomic<FtpFailure> lastFailure{FtpFailure::None};
std::atomic<bool> lastPasswordPlain{false};

// Runs curl_global_init once per process, before the first handle is made by either the FTP or the
// HTTP side.
void globalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// A host text that can stand in a URL as it is: no user part, path, query,
// blank or control character.
bool usableHost(std::string_view host) {
    if (host.empty()) return false;
    for (unsigned char c : host)
        if (c <= ' ' || c == '/' || c == '\\' || c == '@' || c == '?' || c == '#' || c >= 0x7F)
            return false;
    return true;
}

// A name that can go into the current folder and onto the command channel.
bool usableName(std::string_view name) {
    // Names are escaped in URLs but go raw into DELE, RNFR and RNTO commands, where CR or LF would
    // end the command line; '/' would leave the current folder.
    if (name.empty()) return false;
    for (unsigned char c : name)
        if (c == '/' || c == '\r' || c == '\n' || c == 0) return false;
    return true;
}

// Swallows any body a command-only request produces, so nothing reaches libcurl's default writer,
// standard output.
size_t discard(char*, size_t size, size_t n, void*) { return size * n; }

// Certificates and host names are checked on every TLS connection; a
// certificate file of the user's is read besides the system's folder of
// trusted certificates (CAPATH keeps its default), so it only adds trust.
void trust(CURL* c, const std::string& cafile) {
    // Host-name checking (2) requires the certificate to name the host connected to.
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!cafile.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, cafile.c_str());
}

// The codes taken as a TLS or certificate failure: noted and httpNoted report them as Untrusted,
// and ftpOpen keeps them from being called a refused log-in.
bool tlsTrouble(CURLcode rc) {
    switch (rc) {
    case CURLE_USE_SSL_FAILED:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        return true;
    default:
        return false;
    }
}

// libcurl's call as it sets up a TLS connection: notes that TLS is used.
CURLcode tlsStarted(CURL*, void*, void* flag) {
    *static_cast<bool*>(flag) = true;
    // CURLE_OK lets the handshake go on; the flag is all this call is for.
    return CURLE_OK;
}

// libcurl's trace of what goes out: notes the log-in's password command,
// so a refused log-in can still tell whether its password was sent.
int traceSent(CURL*, curl_infotype type, char* data, size_t size, void* flag) {
    // Only outgoing header data is checked: on FTP each command line sent, so "PASS " at its start
    // marks the password going out. libcurl expects 0 back.
    if (type == CURLINFO_HEADER_OUT && size >= 5 && std::memcmp(data, "PASS ", 5) == 0)
        *static_cast<bool*>(flag) = true;
    return 0;
}

// libcurl's progress call: a non-zero answer ends the transfer.
int cancelled(void* flag, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    // Reads the flag on each progress call; 1 makes libcurl abort the transfer.
    return static_cast<const std::atomic<bool>*>(flag)->load() ? 1 : 0;
}

// Appends each chunk to the std::string; returning the full count keeps the transfer going.
size_t collect(char* data, size_t size, size_t n, void* out) {
    static_cast<std::string*>(out)->append(data, size * n);
    return size * n;
}

// Sets the options every request shares on a freshly reset handle.
void prepare(FtpSession* s, const std::string& url) {
    // The handle is reused for every command, so each request gets its own URL, credentials and
    // limits here.
    CURL* c = s->curl;
    // The reset drops every option of the previous request (custom request, upload, quote list,
    // no-body) while keeping the open connection, so each request starts from the same options.
    curl_easy_reset(c);
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    // Only ftp may be used, so the URL cannot switch to another scheme.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "ftp");
    curl_easy_setopt(c, CURLOPT_USERNAME, s->user.c_str());
    curl_easy_setopt(c, CURLOPT_PASSWORD, s->password.c_str());
    curl_easy_setopt(c, CURLOPT_VERBOSE, 0L);
    // No signals are used for time-outs, which lets the handle run off the main thread.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // An empty proxy turns proxies off, including any set in the environment.
    curl_easy_setopt(c, CURLOPT_PROXY, "");
    trust(c, s->security.cafile);
    // Required: the log-in fails when TLS cannot be had. Otherwise TLS is used where the server
    // offers it, and plain FTP where it does not.
    curl_easy_setopt(c, CURLOPT_USE_SSL, s->security.tls == FtpTls::Required
                                             ? long(CURLUSESSL_ALL)
                                             : long(CURLUSESSL_TRY));
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, limits.connectSeconds);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, limits.lowSpeedBytes);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, limits.lowSpeedSeconds);
    curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, limits.responseSeconds);
    // endMs is one absolute deadline on the nowMs clock for all requests. Each request gets what
    // is left, at least 1 ms, because 0 would mean no limit; e.g. 2500 ms left gives 2500, and a
    // passed deadline gives 1, which times out at once and noted reports OutOfTime.
    if (limits.endMs != 0) {
        const int64_t left = limits.endMs - nowMs();
        curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, long(left > 1 ? left : 1));
    }
    s->error[0] = 0;
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, s->error);
    // One CWD to the whole folder path rather than one per component.
    curl_easy_setopt(c, CURLOPT_FTP_FILEMETHOD, long(CURLFTPMETHOD_SINGLECWD));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, discard);
    if (s->cancel) {
        curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, cancelled);
        // libcurl takes a plain void*; cancelled only loads the flag.
        curl_easy_setopt(c, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(s->cancel));
    }
}

// The URL of an absolute server folder, ending in '/': "%2F" keeps it
// absolute, each component escaped.
std::string folderUrl(FtpSession* s, std::string_view folder) {
    std::string url = "ftp://" + s->host + "/%2F";
    size_t pos = 0;
    while (pos < folder.size()) {
        size_t end = folder.find('/', pos);
        if (end == std::string_view::npos) end = folder.size();
        // Empty components, from a leading, doubled or trailing '/', add nothing, so "//pub/" and
        // "/pub" give the same URL.
        if (end > pos) {
            char* e = curl_easy_escape(s->curl, folder.data() + pos, int(end - pos));
            if (e) {
                url += e;
                url += '/';
                curl_free(e);
            }
        }
        pos = end + 1;
    }
    return url;
}

std::string fileUrl(FtpSession* s, std::string_view name) {
    // The escaped name appended to the current folder's URL, which already ends in '/'.
    std::string url = folderUrl(s, s->folder);
    char* e = curl_easy_escape(s->curl, name.data(), int(name.size()));
    if (e) {
        url += e;
        curl_free(e);
    }
    return url;
}

// Why an operation ended as it did; kept for ftpLastFailure.
CURLcode noted(FtpSession* s, CURLcode rc) {
    // Any code not listed here counts as a plain Failed, unless tlsTrouble names it.
    FtpFailure f = FtpFailure::Failed;
    switch (rc) {
    case CURLE_OK: f = FtpFailure::None; break;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_URL_MALFORMAT: f = FtpFailure::Unreachable; break;
    case CURLE_LOGIN_DENIED: f = FtpFailure::Refused; break;
    case CURLE_FILESIZE_EXCEEDED: f = FtpFailure::TooLarge; break;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING: f = FtpFailure::Lost; break;
    // The deadline is checked first. Then libcurl's text decides: "too slow" is the low-speed
    // limit, "onnect" matches "Connect" or "connect" in a connection time-out, and anything else
    // (such as the server-response limit) is NoAnswer.
    case CURLE_OPERATION_TIMEDOUT:
        // One code for every time-out; libcurl's text tells them apart.
        if (limits.endMs != 0 && nowMs() >= limits.endMs) f = FtpFailure::OutOfTime;
        else if (std::strstr(s->error, "too slow")) f = FtpFailure::Stalled;
        else if (std::strstr(s->error, "onnect")) f = FtpFailure::Unreachable;
        else f = FtpFailure::NoAnswer;
        break;
    default:
        if (tlsTrouble(rc)) f = FtpFailure::Untrusted;
        break;
    }
    lastFailure.store(f);
    return rc;
}

// The codes meaning the server was never reached or the connection died, time-outs included;
// ftpOpen uses them to choose Unreachable over Refused.
bool unreachable(CURLcode rc) {
    switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_URL_MALFORMAT:
        return true;
    default:
        return false;
    }
}

} // namespace

// A reference to the shared limits, which prepare reads on each request.
FtpLimits& ftpLimits() { return limits; }

// Takes effect from the next request, when prepare reads it.
void ftpCancelOn(FtpSession* s, const std::atomic<bool>* flag) {
    if (s) s->cancel = flag;
}

const std::atomic<bool>* ftpCancelFlag(const FtpSession* s) { return s ? s->cancel : nullptr; }

FtpFailure ftpLastFailure() { return lastFailure.load(); }

bool ftpLastPasswordPlain() { return lastPasswordPlain.load(); }

// The log-in is a request without a body to the root URL: connect, TLS as asked, USER/PASS, then
// no transfer.
FtpOpen ftpOpen(std::string_view host, std::string_view user, std::string_view password,
                FtpSession** out, const FtpSecurity& security) {
    *out = nullptr;
    if (!usableHost(host)) {
        lastFailure.store(FtpFailure::Unreachable);
        return FtpOpen::Unreachable;
    }
    globalInit();
    auto* s = new FtpSession;
    s->curl = curl_easy_init();
    if (!s->curl) {
        delete s;
        return FtpOpen::Unreachable;
    }
    s->host = host;
    s->user = user;
    s->password = password;
    s->security = security;
    // The cancel flag is taken from the security settings, so it already covers the log-in.
    s->cancel = security.cancel;
    prepare(s, "ftp://" + s->host + "/");
    curl_easy_setopt(s->curl, CURLOPT_NOBODY, 1L);
    // libcurl sets a TLS context up only for a connection that goes over
    // TLS: its call marks the log-in encrypted. A TLS library without the
    // call cannot tell, and the log-in is not called plain.
    curl_easy_setopt(s->curl, CURLOPT_SSL_CTX_DATA, &s->encrypted);
    if (curl_easy_setopt(s->curl, CURLOPT_SSL_CTX_FUNCTION, tlsStarted) != CURLE_OK) s->encrypted = true;
    // The trace is called only while verbose; what it is given is not
    // printed.
    curl_easy_setopt(s->curl, CURLOPT_DEBUGDATA, &s->passwordSent);
    curl_easy_setopt(s->curl, CURLOPT_DEBUGFUNCTION, traceSent);
    curl_easy_setopt(s->curl, CURLOPT_VERBOSE, 1L);
    const CURLcode rc = noted(s, curl_easy_perform(s->curl));
    curl_easy_setopt(s->curl, CURLOPT_VERBOSE, 0L);
    // Set even when the log-in fails: a refused log-in over plain FTP still reports that its
    // password went out in clear.
    lastPasswordPlain.store(s->passwordSent && !s->encrypted);
    if (rc != CURLE_OK) {
        // A code outside unreachable means the server answered, so the result is Refused.
        // lastFailure keeps noted's reason only for TLS trouble; e.g.
        // CURLE_PEER_FAILED_VERIFICATION gives Refused with Untrusted, and CURLE_LOGIN_DENIED
        // gives Refused.
        const bool reached = !unreachable(rc);
        if (reached && !tlsTrouble(rc)) lastFailure.store(FtpFailure::Refused);
        ftpClose(s);
        return reached ? FtpOpen::Refused : FtpOpen::Unreachable;
    }
    char* entry = nullptr;
    // When the server gives no entry path, folderKnown stays false and file operations refuse
    // until ftpChangeFolder succeeds.
    if (curl_easy_getinfo(s->curl, CURLINFO_FTP_ENTRY_PATH, &entry) == CURLE_OK && entry) {
        s->folder = entry;
        s->folderKnown = true;
    }
    *out = s;
    return FtpOpen::Ok;
}

bool ftpEncrypted(const FtpSession* s) { return s && s->encrypted; }

// The password is overwritten with zeros before the session is freed; null is allowed.
void ftpClose(FtpSession* s) {
    if (!s) return;
    if (s->curl) curl_easy_cleanup(s->curl);
    s->password.assign(s->password.size(), '\0');
    delete s;
}

bool ftpCurrentFolder(FtpSession* s, std::string& folder) {
    // The output is emptied even when the answer is false.
    folder.clear();
    if (!s || !s->folderKnown) return false;
    folder = s->folder;
    return true;
}

bool ftpChangeFolder(FtpSession* s, std::string_view folder) {
    // Only absolute folders are taken, and CR, LF or NUL are rejected before any request.
    if (!s || folder.empty() || folder[0] != '/') return false;
    for (char c : folder)
        if (c == '\r' || c == '\n' || c == 0) return false;
    // The change is tried as a request without a body on the folder's URL; the session's folder
    // moves only when that succeeds.
    prepare(s, folderUrl(s, folder));
    curl_easy_setopt(s->curl, CURLOPT_NOBODY, 1L);
    if (noted(s, curl_easy_perform(s->curl)) != CURLE_OK) return false;
    s->folder = folder;
    s->folderKnown = true;
    return true;
}

// Lists the current folder with MLSD, keeping only plain files whose names match the mask; the
// output is emptied first.
bool ftpList(FtpSession* s, std::string_view mask, std::vector<FtpEntry>& out) {
    out.clear();
    if (!s || !s->folderKnown) return false;
    std::string text;
    prepare(s, folderUrl(s, s->folder));
    curl_easy_setopt(s->curl, CURLOPT_CUSTOMREQUEST, "MLSD");
    curl_easy_setopt(s->curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(s->curl, CURLOPT_WRITEDATA, &text);
    // The whole listing is collected into text before it is parsed.
    if (noted(s, curl_easy_perform(s->curl)) != CURLE_OK) return false;
    // One entry a line: "fact=value;fact=value; name".
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // The name is everything after the first blank, so it may itself contain blanks; a line
        // without a blank is skipped.
        const size_t blank = line.find(' ');
        if (blank == std::string_view::npos) continue;
        const std::string_view facts = line.substr(0, blank), name = line.substr(blank + 1);
        // Each line starts as not a file with size 0; e.g. "type=file;size=1234; a.txt" gives
        // {"a.txt", 1234}, and "type=dir;... sub" is skipped.
        bool file = false;
        int64_t size = 0;
        size_t f = 0;
        while (f < facts.size()) {
            size_t fe = facts.find(';', f);
            if (fe == std::string_view::npos) fe = facts.size();
            const std::string_view fact = facts.substr(f, fe - f);
            f = fe + 1;
            const size_t eq = fact.find('=');
            if (eq == std::string_view::npos) continue;
            std::string key(fact.substr(0, eq));
            // Fact names are compared in ASCII lower case, so "Type" and "TYPE" match.
            for (char& c : key) c = char(c >= 'A' && c <= 'Z' ? c + 32 : c);
            const std::string_view value = fact.substr(eq + 1);
            // Only "file", in any case, counts; dir, cdir and pdir entries are left out.
            if (key == "type") file = value.size() == 4 && (value[0] | 32) == 'f' &&
                                      (value[1] | 32) == 'i' && (value[2] | 32) == 'l' &&
                                      (value[3] | 32) == 'e';
            else if (key == "size") {
                size = 0;
                for (char c : value) {
                    // Parsing stops at the first non-digit, or before size * 10 plus a digit could
                    // pass INT64_MAX.
                    if (c < '0' || c > '9' || size > INT64_MAX / 10 - 10) break;
                    size = size * 10 + (c - '0');
                }
            }
        }
        if (file && !name.empty() && matchWildcard(mask, name))
            out.push_back(FtpEntry{std::string(name), size});
    }
    return true;
}

bool ftpFileExists(FtpSession* s, std::string_view name) {
    if (!s || !s->folderKnown || !usableName(name)) return false;
    // True when a request for the file's URL without a body succeeds.
    prepare(s, fileUrl(s, name));
    curl_easy_setopt(s->curl, CURLOPT_NOBODY, 1L);
    return noted(s, curl_easy_perform(s->curl)) == CURLE_OK;
}

// Uploads a local regular file under `name` into the current folder.
bool ftpPut(FtpSession* s, const std::string& localRealPath, std::string_view name, bool binary) {
    if (!s || !s->folderKnown || !usableName(name)) return false;
    std::FILE* f = std::fopen(localRealPath.c_str(), "rb");
    if (!f) return false;
    struct stat st {};
    // fstat on the opened file gives the upload size; anything but a regular file is refused.
    if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
        std::fclose(f);
        return false;
    }
    prepare(s, fileUrl(s, name));
    curl_easy_setopt(s->curl, CURLOPT_UPLOAD, 1L);
    // std::fread fits libcurl's read-call signature (buffer, size, count, stream), with the FILE*
    // as its data.
    curl_easy_setopt(s->curl, CURLOPT_READFUNCTION, std::fread);
    curl_easy_setopt(s->curl, CURLOPT_READDATA, f);
    curl_easy_setopt(s->curl, CURLOPT_INFILESIZE_LARGE, curl_off_t(st.st_size));
    // Text mode makes libcurl ask for an ASCII transfer; binary stays image mode.
    curl_easy_setopt(s->curl, CURLOPT_TRANSFERTEXT, binary ? 0L : 1L);
    const CURLcode rc = noted(s, curl_easy_perform(s->curl));
    std::fclose(f);
    return rc == CURLE_OK;
}

namespace {

// Sends the commands of `quote` on the session's connection, with no
// transfer, and frees the list: true when the server took them all.
bool runquote(FtpSession* s, curl_slist* quote) {
    // The root URL and no body: only the quoted commands, sent after the log-in, do any work.
    prepare(s, "ftp://" + s->host + "/");
    curl_easy_setopt(s->curl, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(s->curl, CURLOPT_QUOTE, quote);
    const CURLcode rc = noted(s, curl_easy_perform(s->curl));
    curl_slist_free_all(quote);
    return rc == CURLE_OK;
}

} // namespace

bool ftpDelete(FtpSession* s, std::string_view name) {
    if (!s || !s->folderKnown || !usableName(name)) return false;
    std::string path = s->folder;
    // Joins folder and name with exactly one '/': "/" gives "/name", and "/pub" gives "/pub/name".
    if (path.empty() || path.back() != '/') path += '/';
    path += name;
    const std::string command = "DELE " + path;
    curl_slist* quote = curl_slist_append(nullptr, command.c_str());
    if (!quote) return false;
    return runquote(s, quote);
}

bool ftpRename(FtpSession* s, std::string_view from, std::string_view to) {
    if (!s || !s->folderKnown || !usableName(from) || !usableName(to)) return false;
    std::string path = s->folder;
    if (path.empty() || path.back() != '/') path += '/';
    const std::string first = "RNFR " + path + std::string(from);
    const std::string second = "RNTO " + path + std::string(to);
    curl_slist* quote = curl_slist_append(nullptr, first.c_str());
    // When the second append fails, the first list is freed here, since runquote never gets it.
    curl_slist* both = quote ? curl_slist_append(quote, second.c_str()) : nullptr;
    if (!both) {
        curl_slist_free_all(quote);
        return false;
    }
    return runquote(s, both);
}

namespace {

// Where an FTP get writes: the open file and what it may still take.
struct GETSINK {
    std::FILE* file;
    int64_t left;
    bool over = false;  // more came than `left` allowed
};

// Returning fewer bytes than given makes libcurl fail with CURLE_WRITE_ERROR; e.g. with left 40, a
// 50-byte chunk sets `over` and writes nothing. A short fwrite fails the same way.
size_t sinkWrite(char* data, size_t size, size_t n, void* p) {
    auto* sink = static_cast<GETSINK*>(p);
    const size_t bytes = size * n;
    if (int64_t(bytes) > sink->left) {
        sink->over = true;
        return 0;  // past the limit: the get fails
    }
    sink->left -= int64_t(bytes);
    return std::fwrite(data, 1, bytes, sink->file);
}

} // namespace

bool ftpGet(FtpSession* s, std::string_view name, const std::string& localRealPath,
            int64_t maxBytes) {
    // Writes the file into the file createRealTempFile makes from localRealPath, accepting at most
    // maxBytes.
    if (!s || !s->folderKnown || !usableName(name) || localRealPath.empty()) return false;
    const int fd = createRealTempFile(localRealPath.c_str());
    std::FILE* f = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
    if (!f) {
        if (fd >= 0) closeFile(fd);
        return false;
    }
    GETSINK sink{f, maxBytes, false};
    prepare(s, fileUrl(s, name));
    // libcurl refuses a file whose size the server states beforehand; the sink catches bodies
    // whose size was not known ahead.
    curl_easy_setopt(s->curl, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(maxBytes));
    curl_easy_setopt(s->curl, CURLOPT_WRITEFUNCTION, sinkWrite);
    curl_easy_setopt(s->curl, CURLOPT_WRITEDATA, &sink);
    CURLcode rc = curl_easy_perform(s->curl);
    // A write error caused by the limit is recorded as the size being too large, so noted reports
    // TooLarge.
    if (rc == CURLE_WRITE_ERROR && sink.over) rc = CURLE_FILESIZE_EXCEEDED;
    // Flush and sync run only after a successful transfer; a failed one returns false anyway.
    const bool synced = rc != CURLE_OK || (std::fflush(f) == 0 && syncFile(fd));
    const bool closed = std::fclose(f) == 0 && synced;
    // noted runs after the code is rewritten, so lastFailure names the real cause.
    rc = noted(s, rc);
    return rc == CURLE_OK && closed;
}

// ---- HTTP -----------------------------------------------------------------------

// One fetch on a multi handle of its own, so that opening and reading are
// separate steps: the body arrives into `held` (at most kHttpHoldBytes are
// kept; past that the transfer is paused until the reader takes them).
struct HttpStream {
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    std::string held;   // body bytes not read yet, from `at`
    size_t at = 0;
    bool paused = false;
    bool finished = false;  // the transfer has ended, with `result`
    CURLcode result = CURLE_OK;
    // libcurl's text of the failure.
    char error[CURL_ERROR_SIZE] = {};
};

namespace {

// Once this many bytes wait unread, holdBody pauses the transfer.
constexpr size_t kHttpHoldBytes = 1 << 20;
constexpr int kHttpPollMs = 100;

std::atomic<HttpFailure> httpFailure{HttpFailure::None};

// The check comes before appending, so a chunk is accepted whole and held may pass the limit by
// one chunk. A paused chunk is kept by libcurl and delivered again once httpRead resumes.
size_t holdBody(char* data, size_t size, size_t n, void* p) {
    auto* s = static_cast<HttpStream*>(p);
    if (s->held.size() - s->at >= kHttpHoldBytes) {
        s->paused = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    // When everything held has been read, the buffer is emptied rather than grown.
    if (s->at > 0 && s->at == s->held.size()) {
        s->held.clear();
        s->at = 0;
    }
    s->held.append(data, size * n);
    return size * n;
}

// Anything not listed counts as Lost; the result is also kept for httpLastFailure.
HttpFailure httpNoted(CURLcode rc) {
    HttpFailure f = HttpFailure::Lost;
    switch (rc) {
    case CURLE_OK: f = HttpFailure::None; break;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_URL_MALFORMAT: f = HttpFailure::Unreachable; break;
    case CURLE_HTTP_RETURNED_ERROR: f = HttpFailure::Status; break;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_TOO_MANY_REDIRECTS: f = HttpFailure::Refused; break;
    case CURLE_OPERATION_TIMEDOUT: f = HttpFailure::Stalled; break;
    default:
        if (tlsTrouble(rc)) f = HttpFailure::Untrusted;
        break;
    }
    httpFailure.store(f);
    return f;
}

bool startsWithNoCase(std::string_view text, std::string_view head) {
    if (text.size() < head.size()) return false;
    for (size_t i = 0; i < head.size(); i++)
        if ((text[i] | 0x20) != head[i]) return false;
    return true;
}

// One turn of the transfer: moves what can move, waits up to
// kHttpPollMs when nothing did, and notes the end.
void drive(HttpStream* s) {
    int running = 0;
    // A failure of the multi handle itself ends the stream as a receive error.
    if (curl_multi_perform(s->multi, &running) != CURLM_OK) {
        s->finished = true;
        s->result = CURLE_RECV_ERROR;
        return;
    }
    int left = 0;
    // The done message carries the transfer's own result code.
    while (CURLMsg* m = curl_multi_info_read(s->multi, &left)) {
        if (m->msg == CURLMSG_DONE) {
            s->finished = true;
            s->result = m->data.result;
        }
    }
    // Waits for socket activity or kHttpPollMs only while the transfer still runs.
    if (!s->finished && running > 0) curl_multi_poll(s->multi, nullptr, 0, kHttpPollMs, nullptr);
}

} // namespace

HttpFailure httpLastFailure() { return httpFailure.load(); }

HttpStream* httpOpen(const HttpRequest& r) {
    // Cleared first, so each fetch reports only its own failure.
    httpFailure = HttpFailure::None;
    const std::string_view url = r.url;
    for (unsigned char c : url)
        if (c <= ' ' || c >= 0x7F) {
            httpFailure = HttpFailure::Unreachable;
            return nullptr;
        }
    // Only http and https: any other scheme is refused before anything is sent.
    const size_t colon = url.find("://");
    const bool https = startsWithNoCase(url, "https://");
    // A URL without "://" passes here and becomes http through the default protocol.
    if (colon != std::string_view::npos && !https && !startsWithNoCase(url, "http://")) {
        httpFailure = HttpFailure::Refused;
        return nullptr;
    }
    globalInit();
    auto* s = new HttpStream;
    s->easy = curl_easy_init();
    s->multi = curl_multi_init();
    if (!s->easy || !s->multi) {
        httpClose(s);
        httpFailure = HttpFailure::Unreachable;
        return nullptr;
    }
    CURL* c = s->easy;
    curl_easy_setopt(c, CURLOPT_URL, r.url.c_str());
    curl_easy_setopt(c, CURLOPT_DEFAULT_PROTOCOL, "http");
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects from https may only go to https; from http they may go to either.
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, https ? "https" : "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, r.limits.redirects > 0 ? 1L : 0L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, r.limits.redirects);
    // A status of 400 or more fails as CURLE_HTTP_RETURNED_ERROR, which httpNoted reports as
    // Status.
    curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(c, CURLOPT_USERAGENT, r.agent.c_str());
    curl_easy_setopt(c, CURLOPT_PROXY, "");
    curl_easy_setopt(c, CURLOPT_VERBOSE, 0L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    trust(c, r.cafile);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, r.limits.connectSeconds);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, r.limits.lowSpeedBytes);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, r.limits.lowSpeedSeconds);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, r.limits.totalSeconds);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, s->error);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, holdBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, s);
    if (r.cancel) {
        curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, cancelled);
        curl_easy_setopt(c, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(r.cancel));
    }
    // Drives until the first body bytes or the end, so the status and connection failures show at
    // open.
    curl_multi_add_handle(s->multi, c);
    while (!s->finished && s->held.size() == s->at) drive(s);
    // A finished empty body still returns a stream; its first read then reports the end.
    if (s->finished && s->result != CURLE_OK) {
        httpNoted(s->result);
        httpClose(s);
        return nullptr;
    }
    return s;
}

// A paused transfer is resumed before driving, so the reader pulls data at its own pace.
bool httpRead(HttpStream* s, char* dest, size_t n, size_t* got) {
    *got = 0;
    if (!s) return false;
    while (s->held.size() == s->at && !s->finished) {
        if (s->paused) {
            s->paused = false;
            curl_easy_pause(s->easy, CURLPAUSE_CONT);
        }
        drive(s);
    }
    if (s->held.size() > s->at) {
        const size_t take = std::min(n, s->held.size() - s->at);
        if (take > 0) std::memcpy(dest, s->held.data() + s->at, take);
        s->at += take;
        *got = take;
        return true;
    }
    // Nothing held and the transfer over: the end of the body, or a failure.
    return httpNoted(s->result) == HttpFailure::None;
}

void httpClose(HttpStream* s) {
    if (!s) return;
    // The easy handle leaves the multi handle before either is cleaned up.
    if (s->multi && s->easy) curl_multi_remove_handle(s->multi, s->easy);
    if (s->easy) curl_easy_cleanup(s->easy);
    if (s->multi) curl_multi_cleanup(s->multi);
    delete s;
}

} // namespace platform
