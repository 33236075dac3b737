// Another process that holds the race set alone until it is let go: for the
// tests of what a program does when it cannot have the databases.
#pragma once

#include "store/keyfile_internal.h"
#include "store/racedb.h"

#include <sys/wait.h>
#include <unistd.h>

namespace storetest {

class SetHolder {
public:
    // Forks the holder: it opens the set of the current home and reports
    // whether it holds it alone, then waits until let go. True once it holds
    // the set alone.
    bool start() {
        if (::pipe(ready) != 0 || ::pipe(release) != 0) return false;
        pid = ::fork();
        if (pid < 0) return false;
        if (pid == 0) {
            store::kf::forgetAfterFork();
            store::racedb = store::RACEDB{};
            ::close(release[1]);
            const bool alone = store::opendatabases(0) == 1 && store::racedb.exclusive;
            (void)!::write(ready[1], alone ? "1" : "0", 1);
            char b;
            (void)!::read(release[0], &b, 1);
            ::_exit(0);
        }
        ::close(release[0]);
        char held = 0;
        return ::read(ready[0], &held, 1) == 1 && held == '1';
    }
    // Lets the holder go; it ends without closing the set.
    void letgo() {
        if (release[1] >= 0) ::close(release[1]);
        release[1] = -1;
    }
    // Lets the holder go and waits for its end.
    void finish() {
        letgo();
        int status = 0;
        if (pid > 0) ::waitpid(pid, &status, 0);
        pid = -1;
        for (int& fd : ready) {
            if (fd >= 0) ::close(fd);
            fd = -1;
        }
    }
    ~SetHolder() { finish(); }

private:
    pid_t pid = -1;
    int ready[2] = {-1, -1};
    int release[2] = {-1, -1};
};

} // namespace storetest
