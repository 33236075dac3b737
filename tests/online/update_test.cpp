// Program updates and server files against a local FTP server: which update
// is taken, that only a program of the home's known list is started (mode
// 0700, then the exit routine), and the results of a server file fetch.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <thread>

#include "online/connection.h"
#include "online/updates.h"
#include "platform/files.h"
#include "platform/runmode.h"
#include "platform/sha256.h"
#include "platform/window.h"
#include "screen/fields.h"
#include "screen/winshell.h"
#include "tests/online/onlinefixture.h"

namespace {

using onlinetest::OnlineTest;
using online::UPDATERESULT;

constexpr const char* kUser = "tvuser";
constexpr const char* kPassword = "tvpass";

// An update program: writes its name to "started.txt" beside itself
// (whole before it has that name).
std::string stub(const std::string& name) {
    return "#!/bin/sh\ncd \"$(dirname \"$0\")\" && echo " + name + " > started.tmp && mv started.tmp started.txt\n";
}

std::string hashof(const std::string& bytes) { return platform::sha256Hex(platform::sha256(bytes)); }

class Update : public OnlineTest {
protected:
    std::unique_ptr<testpeers::FtpPeer> ftp;

    void SetUp() override {
        OnlineTest::SetUp();
        for (const char* f : {"updtmess.plt", "ftpfile.plt", "notonline.plt"})
            testsupport::writeFile(home / f, testsupport::readFile(std::string(TORVANE_STAGE_HOME) + "/" + f));
        startftp({"reversed"});
    }
    void TearDown() override {
        online::checkconnection(online::kConnectClose);
        if (ftp) ftp->stop();
        OnlineTest::TearDown();
    }
    void startftp(std::vector<std::string> modes, const std::string& password = kPassword) {
        if (ftp) ftp->stop();
        ftp = std::make_unique<testpeers::FtpPeer>(peers / "ftp", kUser, password, modes);
        ASSERT_TRUE(ftp->start());
        web.serve("meterobj.txt",
                  testpeers::settingsfile({"1", "2", "3", "4", "5", "6", "7", "8", "9", "tcp.example", kUser,
                                           kPassword, ftp->host(), "www.dl.example", "NONE"}));
        online::onlinestate = online::ONLINESTATE{};
    }
    void serve(const std::string& name, const std::string& bytes) const {
        testsupport::writeFile(peers / ("ftp/" + name), bytes);
    }
    std::string progress() const {
        const int index = screen::findfield(screen::kPtText, 1);
        if (index < 0) return "(no field)";
        char text[128] = {};
        screen::getfieldtext(index, text, sizeof text, 0);
        std::string s(text);
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s;
    }
    // The attribute without its drawn bit.
    uint8_t progressattr() const { return screen::fieldattr(screen::findfield(screen::kPtText, 1)) & 0x7F; }
    // The started stub's note, waited for at most two seconds.
    std::string started() const {
        for (int i = 0; i < 200 && !testsupport::exists(home / "started.txt"); i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return testsupport::exists(home / "started.txt") ? testsupport::readFile(home / "started.txt") : "";
    }
};

// The server lists tv3, tv2, tv1 and "tv 0.exe" (reverse name order); tv1
// is the oldest. The last plain name listed wins: tv1.exe.
TEST_F(Update, TheLastPlainNameListedIsStartedOnlyWhenKnown) {
    for (const char* n : {"tv3.exe", "tv2.exe", "tv1.exe", "tv 0.exe"}) serve(n, stub(n));
    std::filesystem::last_write_time(peers / "ftp/tv1.exe",
                                     std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 400));
    const std::string hash = hashof(stub("tv1.exe"));
    const struct {
        const char* what;
        std::string list;
        UPDATERESULT result;
    } cases[] = {
        {"no list", "", UPDATERESULT::Unverified},
        {"another hash", "tv1.exe " + hashof("other") + "\n", UPDATERESULT::Unverified},
        {"a name that is no plain update name", "..\\tv1.exe " + hash + "\nx/tv1.exe " + hash + "\n",
         UPDATERESULT::Unverified},
        {"its line", "# from the notice\r\ntv2.exe " + hashof("x") + "\r\n  tv1.exe   " + hash + "\r\n",
         UPDATERESULT::Started},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        platform::deleteFile("\\torvroot\\programhashes.txt");
        if (!c.list.empty()) testsupport::writeFile(home / "programhashes.txt", c.list);
        formtest::exits = 0;
        std::string name;
        EXPECT_EQ(online::updateprogram(name), c.result);
        EXPECT_EQ(name, "tv1.exe");
        // Only a checked update takes its name; one that fails is deleted.
        EXPECT_EQ(testsupport::exists(home / "tv1.exe"), c.result == UPDATERESULT::Started);
        if (c.result == UPDATERESULT::Started)
            EXPECT_EQ(testsupport::readFile(home / "tv1.exe"), stub("tv1.exe"));
        EXPECT_FALSE(testsupport::exists(home / "tv1.exe.new"));
        EXPECT_FALSE(testsupport::exists(home / "tv 0.exe"));
        if (c.result == UPDATERESULT::Started) {
            EXPECT_EQ(started(), "tv1.exe\n");
            struct stat st {};
            ASSERT_EQ(::stat((home / "tv1.exe").c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, 0700u);
        } else {
            EXPECT_EQ(progress(), "THE UPDATE tv1.exe IS NOT A KNOWN PROGRAM - NOT STARTED");
            EXPECT_EQ(progressattr(), online::kFailureAttribute);
            EXPECT_EQ(keybar().substr(0, progress().size()), progress());
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            EXPECT_FALSE(testsupport::exists(home / "started.txt"));
        }
    }
    // The menu's command ends the program only after a start.
    formtest::exits = 0;
    online::getlatestupdate();
    EXPECT_EQ(formtest::exits, 1);
    testsupport::writeFile(home / "programhashes.txt", "tv1.exe " + hashof("other") + "\n");
    online::getlatestupdate();
    EXPECT_EQ(formtest::exits, 1);
}

// A checked program in place and a different file of its name on the
// server: the file fails the check, is deleted, and the program in place
// stays as it was; once the server holds the listed file it is installed.
TEST_F(Update, AnUpdateThatFailsItsCheckLeavesTheProgramInPlace) {
    const std::string good = stub("tv100.exe");
    testsupport::writeFile(home / "tv100.exe", good);
    testsupport::writeFile(home / "programhashes.txt", "tv100.exe " + hashof(good) + "\n");
    serve("tv100.exe", "DAMAGED");
    std::string name;
    EXPECT_EQ(online::updateprogram(name), UPDATERESULT::Unverified);
    EXPECT_EQ(progress(), "THE UPDATE tv100.exe IS NOT A KNOWN PROGRAM - NOT STARTED");
    EXPECT_EQ(testsupport::readFile(home / "tv100.exe"), good);
    EXPECT_FALSE(testsupport::exists(home / "tv100.exe.new"));
    EXPECT_TRUE(online::verifiedprogram("tv100.exe"));

    const std::string next = stub("tv100.exe") + "# v2\n";
    serve("tv100.exe", next);
    testsupport::writeFile(home / "programhashes.txt", "tv100.exe " + hashof(next) + "\n");
    EXPECT_EQ(online::updateprogram(name), UPDATERESULT::Started);
    EXPECT_EQ(started(), "tv100.exe\n");
    EXPECT_EQ(testsupport::readFile(home / "tv100.exe"), next);
    EXPECT_FALSE(testsupport::exists(home / "tv100.exe.new"));
}

TEST_F(Update, NoUpdateAndNoServer) {
    std::string name;
    serve("readme.txt", "not an update");
    EXPECT_EQ(online::updateprogram(name), UPDATERESULT::NoUpdate);
    EXPECT_EQ(progress(), online::kNoUpdateText);
    EXPECT_EQ(progressattr(), online::kFailureAttribute);

    web.stop();
    online::onlinestate = online::ONLINESTATE{};
    EXPECT_EQ(online::updateprogram(name), UPDATERESULT::NotOnline);
    EXPECT_EQ(screen::winshell.formname, online::kNotOnlineForm);
}

// Only a folder that lists no update is "no update": a server not reached,
// a refused log-in and a failed listing each say what failed.
TEST_F(Update, EachFailureSaysWhatFailed) {
    const struct {
        const char* what;
        std::vector<std::string> modes;
        std::string password;  // the server's; the settings give kPassword
        bool stopped;
        UPDATERESULT result;
        std::string progress;
    } cases[] = {
        {"not reached", {}, kPassword, true, UPDATERESULT::NotOnline, ""},
        {"log-in refused", {}, "other", false, UPDATERESULT::Refused, online::kUpdateRefusedText},
        {"listing failed", {"nolist"}, kPassword, false, UPDATERESULT::ListFailed, online::kUpdateListFailedText},
        {"empty folder", {}, kPassword, false, UPDATERESULT::NoUpdate, online::kNoUpdateText},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        startftp(c.modes, c.password);
        if (c.stopped) ftp->stop();
        screen::winshell.formname.clear();
        std::string name;
        EXPECT_EQ(online::updateprogram(name), c.result);
        EXPECT_EQ(name, "");
        if (c.result == UPDATERESULT::NotOnline) {
            EXPECT_EQ(screen::winshell.formname, online::kNotOnlineForm);
        } else {
            EXPECT_EQ(progress(), c.progress);
            EXPECT_EQ(progressattr(), online::kFailureAttribute);
        }
    }
}

// 1 fetched, 2 missing (or a name that is no file name), 0 no FTP connection.
TEST_F(Update, ServerFileFetchedMissingOrOffline) {
    serve(online::kLineChartProgram, "line chart tool");
    EXPECT_EQ(online::getserverfile(online::kLineChartProgram, true), 1);
    EXPECT_EQ(testsupport::readFile(home / online::kLineChartProgram), "line chart tool");
    EXPECT_EQ(progress(), "Connected to Website, downloading file - Plotvane.Exe");

    EXPECT_EQ(online::getserverfile("missing.exe", true), 2);
    EXPECT_EQ(progress(), online::kServerFileMissingText);
    EXPECT_EQ(progressattr(), online::kFailureAttribute);
    EXPECT_FALSE(testsupport::exists(home / "missing.exe"));
    EXPECT_EQ(online::getserverfile("../Plotvane.Exe", false), 2);
    EXPECT_EQ(online::getserverfile("", false), 2);

    startftp({}, "wrong");
    EXPECT_EQ(online::getserverfile(online::kLineChartProgram, true), 0);
    EXPECT_EQ(screen::winshell.formname, online::kNotOnlineForm);
}

// The user ends the wait for the settings host of a server file: -1, after
// that one wait only (the session's close asks the host nothing more), the
// status line naming the host, and no notice after it.
TEST_F(Update, ServerFileWaitEndedByTheUser) {
    testsupport::writeFile(home / "fwall.plt",
                           testsupport::readFile(std::string(TORVANE_STAGE_HOME) + "/fwall.plt"));
    web.stop();
    online::connectionuser = [] { return true; };
    formtest::EscClock esc;
    platform::setClock(&esc);
    const int rc = online::getserverfile(online::kLineChartProgram, true);
    platform::setClock(&clock);
    online::connectionuser = [] { return !platform::waitsreturnatonce(); };
    platform::nullwindow::reset();
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(esc.waits, 1);
    EXPECT_TRUE(online::checkcancelled());
    EXPECT_EQ(std::string(screen::DYNPTR->keybartext).rfind("NOT REACHED: 127.0.0.1:" + std::to_string(web.port()) + " ", 0), 0u);
    EXPECT_NE(screen::winshell.formname, online::kNotOnlineForm);
    EXPECT_FALSE(testsupport::exists(home / online::kLineChartProgram));
}

} // namespace
