#include "online/ftp.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "online/services.h"
#include "platform/paths.h"
#include "screen/input.h"
#include "screen/winshell.h"

namespace online {

int ftpputasync(platform::FtpSession* s, std::string_view local, std::string_view remote,
                bool binary, int) {
    // What the worker is handed: the session and its own copies of the
    // names; it gives back the result once, before `done` is set.
    struct JOB {
        platform::FtpSession* session;
        std::string localpath, remote;
        bool binary;
        bool ok = false;
        std::atomic<bool> done{false};
    } job{s, platform::realPath(local), std::string(remote), binary};
    // The user's click or key ends the transfer at once, not after the
    // stall limit; the session's own flag is its again afterwards.
    std::atomic<bool> picked{false};
    const std::atomic<bool>* ownflag = platform::ftpCancelFlag(s);
    platform::ftpCancelOn(s, &picked);
    std::thread worker([&job] {
        job.ok = platform::ftpPut(job.session, job.localpath, job.remote, job.binary);
        job.done.store(true, std::memory_order_release);
    });
    // The worker moves real bytes, so this waits real time, not the
    // program's clock.
    uint8_t code = 0;
    while (!job.done.load(std::memory_order_acquire)) {
        screen::grmouse(screen::kGrDrain);
        if (screen::winshell.mousecode != 0) {
            code = screen::winshell.mousecode;
            picked = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kUploadPumpMs));
    }
    worker.join();
    platform::ftpCancelOn(s, ownflag);
    if (code != 0 && screen::winshell.mousecode == 0) screen::winshell.mousecode = code;
    return job.ok ? 1 : 0;
}

std::string partname(std::string_view remote) { return std::string(remote) + kPartSuffix; }

bool ftpputended(platform::FtpSession* s, std::string_view remote, bool sent,
                 platform::FtpFailure* renamefailure) {
    const std::string partial = partname(remote);
    if (sent && platform::ftpRename(s, partial, remote)) return true;
    if (sent) {
        const platform::FtpFailure refused = platform::ftpLastFailure();
        // Some servers rename onto no name they hold: where the server
        // answered with a refusal, a file there is renamed aside, and
        // deleted once the new one holds its name, or renamed back where the
        // new one cannot take it. A server that renames nothing has refused
        // the first step, and nothing moved; a folder of the name is never
        // moved, nor a file the aside name already names.
        const std::string aside = std::string(remote) + kAsideSuffix;
        if (refused == platform::FtpFailure::Failed && platform::ftpFileExists(s, remote) &&
            !platform::ftpFileExists(s, aside) && platform::ftpRename(s, remote, aside)) {
            if (platform::ftpRename(s, partial, remote)) {
                platform::ftpDelete(s, aside);
                return true;
            }
            platform::ftpRename(s, aside, remote);
        }
        if (renamefailure) *renamefailure = refused;
    }
    platform::ftpDelete(s, partial);
    return false;
}

} // namespace online
