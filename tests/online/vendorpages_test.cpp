// The vendor-page route against a local web peer: the list pages and their
// links, the sources of a chart page in order (the maker's archive through
// the roadmap gate, the shared page, the vendor's page), the acceptance
// tests, the maker-host and build-programs settings, the ten-hour rule,
// workouts and entries, and what is stored, logged and queued for sharing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "import/html/page.h"
#include "import/importstate.h"
#include "online/freedata.h"
#include "online/hooks.h"
#include "online/services.h"
#include "online/vendorpages.h"
#include "store/reftables.h"
#include "tests/online/onlinefixture.h"
#include "tools/pagegen/pagegen.h"

namespace {

using onlinetest::OnlineTest;

// 2026-12-13 05:00 UTC: ten hours ago is 2026-12-12, today 2026-12-13.
constexpr int64_t kNow = 1797138000;

// A page of `bytes` bytes holding `text`.
std::string pageof(const std::string& text, size_t bytes) {
    // Starts every page with "<html>" so the acceptance tests see a page; for example pageof("",
    // 1100) is "<html>" followed by 1094 'x' bytes, exactly 1100 in all.
    std::string page = "<html>" + text;
    if (page.size() < bytes) page += std::string(bytes - page.size(), 'x');
    return page.substr(0, std::max(bytes, page.size()));
}

// The same page ended by its closing tag, `bytes` bytes in all.
std::string wholepage(const std::string& text, size_t bytes) { return pageof(text, bytes - 7) + "</html>"; }

// The text is given to shifttext as a NUL-terminated buffer, which it changes in place; dropping
// the added NUL afterwards gives back a string of the input's length.
std::string shifted(std::string text) {
    text.push_back('\0');
    importer::shifttext(text.data());
    text.pop_back();
    return text;
}

// Each test runs against a fresh local web peer and home folder from OnlineTest, with the clock
// set to kNow, tracks AQU and CD selected, and a charts.inp that points at three list pages on the
// peer.
class VendorPages : public OnlineTest {
protected:
    std::string chartpage;             // a generated chart page
    // Static because the progress hook set in SetUp is a lambda that captures nothing, so it can
    // reach only a static vector.
    static inline std::vector<std::string> progress;  // the progress lines, "TEXT COLOUR"

    void SetUp() override {
        OnlineTest::SetUp();
        // Moves the test clock forward to kNow, so the ten-hour rule and the stamps in
        // downloaded.fil fall on the fixed dates the tests expect.
        clock.advanceMs((kNow - clock.unixSeconds()) * 1000);
        // Cleared before the selection below, so selections or buildprograms left by an earlier
        // test do not change which links are taken.
        importer::resetimportstate();
        // Only AQU and CD are chosen; the BEL link in the route test is therefore never requested.
        importer::importstate.trackselect[store::trackindex("AQU")] = 1;
        importer::importstate.trackselect[store::trackindex("CD")] = 1;
        // The http host setting is aimed at the same peer, so the shared paths under /SHARED1 and
        // the vendor links are served and logged together, in one request order.
        online::setserversetting(&online::ONLINESTATE::httphost, web.address());
        online::onlinestate.downloadhtmls = 1;
        progress.clear();
        // Each line is stored as "TEXT COLOUR", the form the route test counts.
        online::onlinehooks.downloadprogress = [](std::string_view text, int colour) {
            progress.push_back(std::string(text) + " " + std::to_string(colour));
        };
        pagegen::PAGEFILE page;
        std::string error;
        ASSERT_TRUE(pagegen::generate(pagegen::sample("chart1"), page, error)) << error;
        chartpage = page.bytes;
        // The generated chart must be longer than kAcceptBytes, or the vendor-page case would be
        // refused for its size and not stored.
        ASSERT_GT(chartpage.size(), online::kAcceptBytes);
        ASSERT_NE(chartpage.find("<html>"), std::string::npos);
        // Written as a header line, the chart list URL, two filler lines, then the workout and
        // entry list URLs, one per line.
        testsupport::writeFile(home / "charts.inp", "* the vendor's list pages\n" + web.url("/lists/charts.htm") +
                                                        "\nunused\nunused\n" + web.url("/lists/workouts.htm") +
                                                        "\n" + web.url("/lists/entries.htm") + "\n");
    }
    void TearDown() override {
        // Removed before the fixture goes, because the hook writes into this fixture's static
        // vector and would keep doing so in later tests.
        online::onlinehooks.downloadprogress = nullptr;
        // Reset again so the track selection and buildprograms set here do not reach other tests.
        importer::resetimportstate();
        OnlineTest::TearDown();
    }

    // The paths requested, in order.
    std::vector<std::string> requested() const {
        std::vector<std::string> paths;
        for (const std::string& line : web.requests()) {
            // A logged line is "GET /path agent"; the path lies between the first and second
            // spaces. For example "GET /lists/charts.htm agent" gives "/lists/charts.htm".
            const size_t from = line.find(' ') + 1;
            paths.push_back(line.substr(from, line.find(' ', from) - from));
        }
        return paths;
    }
    // Reads a file the route stored under the home folder's charts folder; incharts and queued
    // only check that a file exists in charts or uploadfolder.
    std::string charts(const std::string& name) const { return testsupport::readFile(home / ("charts/" + name)); }
    bool incharts(const std::string& name) const { return testsupport::exists(home / ("charts/" + name)); }
    bool queued(const std::string& name) const { return testsupport::exists(home / ("uploadfolder/" + name)); }
};

// Each case pairs a page and an optional required text with the expected verdict of
// vendoraccepted.
TEST_F(VendorPages, AcceptanceTestsTakeAndRefuse) {
    const struct {
        std::string page;
        const char* must;
        bool taken;
    } cases[] = {
        {pageof("", 1100), nullptr, false},
        {pageof("", 1101), nullptr, true},
        {pageof("<TITLE>Forbidden</TITLE>", 2000), nullptr, false},
        {pageof(online::kFollowLinks, 2000), nullptr, false},
        {pageof("Copyright", 2000), online::kCopyright, true},
        {pageof("", 2000), online::kCopyright, false},
        {pageof("Copyright <TITLE>Forbidden", 2000), online::kCopyright, false},
        {pageof("1st Race", 2000), online::kFirstRace, true},
        {pageof("Copyright", 2000), online::kFirstRace, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page.substr(0, 40) + " " + std::to_string(c.page.size()));
        EXPECT_EQ(online::vendoraccepted(c.page, c.must), c.taken);
    }
}

// Chart links must carry a track and date in the query; workout links carry them in the path as
// letters and then MMDDYYYY.
TEST_F(VendorPages, ListLinksGiveOnlyTheirTrackAndDateForms) {
    const std::string list =
        "<a href=\"/v/c?track=AQU&amp;date=2026-12-11&amp;src=x\">1</a>"
        "<A HREF='http://127.0.0.1:9/v/c?track=cd&date=2026-12-10'>2</A>"
        "<a href=\"/v/c?track=../&date=2026-12-10\">dots</a>"
        "<a href=\"/v/c?track=AQUX&date=2026-12-10\">four</a>"
        "<a href=\"/v/c?track=AQU&date=2026-13-10\">month 13</a>"
        "<a href=\"file:///etc/passwd?track=AQU&date=2026-12-10\">file</a>"
        "<a href=\"javascript:x?track=AQU&date=2026-12-10\">script</a>"
        "<a href=\"/static/workout/aqu/12112026.html\">w</a>"
        "<a href=\"/static/workout/CD12102026\">w2</a>"
        "<a href=\"/static/workout/C/D12102026\">bad</a>"
        "<a href=\"/v/c?track=AQU&date=2026-12-1";  // cut off
    const std::string base = "http://list.example:8080/lists/charts.htm";
    // Builds "LETTERSYYYYMMDD URL" for each link of the given kind, so one comparison checks
    // track, date and resolved URL together.
    auto summary = [&](char kind) {
        std::vector<std::string> out;
        for (const online::PAGELINK& l : online::pagelinks(list, base, kind))
            out.push_back(l.letters + l.date + " " + l.url);
        return out;
    };
    // Relative links are joined to the base host and port, and &amp; becomes &. Lowercase "cd"
    // comes back as CD. The links with "../", four letters, month 13, file: or javascript:, and
    // the cut-off last link are all left out.
    EXPECT_EQ(summary('C'), (std::vector<std::string>{
                                "AQU20261211 http://list.example:8080/v/c?track=AQU&date=2026-12-11&src=x",
                                "CD20261210 http://127.0.0.1:9/v/c?track=cd&date=2026-12-10"}));
    // The workout dates are reordered: 12112026 gives 20261211, with or without a ".html" ending.
    // "C/D" is refused as letters.
    EXPECT_EQ(summary('W'), (std::vector<std::string>{
                                "AQU20261211 http://list.example:8080/static/workout/aqu/12112026.html",
                                "CD20261210 http://list.example:8080/static/workout/CD12102026"}));
}

// One route run: every source of a chart page in its turn, the ten-hour
// rule, refusals, workouts and entries.
TEST_F(VendorPages, ChartsComeFromTheBestSourceAndVendorPagesAreSharedBack) {
    // Each link's date picks one case of the route. The link texts name the source or refusal that
    // the expected requests below show.
    web.serve("lists/charts.htm",
              "<a href=\"/v/c1?track=AQU&amp;date=2026-12-11\">shared</a>\n"
              "<a href=\"/v/c2?track=CD&amp;date=2026-12-10\">archive</a>\n"
              "<a href=\"/v/c3?track=AQU&amp;date=2026-12-09\">vendor</a>\n"
              "<a href=\"/v/c4?track=AQU&amp;date=2026-12-12\">ten hours</a>\n"
              "<a href=\"/v/c5?track=BEL&amp;date=2026-12-09\">not chosen</a>\n"
              "<a href=\"/v/c6?track=AQU&amp;date=2026-12-08\">1100 bytes</a>\n"
              "<a href=\"/v/c7?track=AQU&amp;date=2026-12-07&amp;src=(null)\">forbidden</a>\n"
              "<a href=\"/v/c8?track=AQU&amp;date=2026-12-06\">apology</a>\n"
              "<a href=\"/v/c9?track=AQU&amp;date=2026-12-05\">e-mail</a>\n"
              "<a href=\"/v/c10?track=AQU&amp;date=2026-12-04\">in rebuild</a>\n"
              "<a href=\"/v/c11?track=AQU&amp;date=2026-12-03\">hidden letters</a>\n"
              "<a href=\"/v/c12?track=AQU&amp;date=2026-12-02\">sent home</a>\n");
    // The roadmap lists the CD 10th and AQU 9th archives. Only the CD archive is served, so the
    // AQU 9th archive request fails and the route goes on to the shared page.
    web.serve("SHARED1/I090306/roadmap.txt", "CD20261210C.ZIP\r\nAQU20261209C.ZIP\r\n");
    web.serve("SHARED1/I090306/CD20261210C.ZIP", "PK archive");
    web.serve("SHARED1/INFO/AQU20261211C.HTM", shifted(wholepage("shared", 1500)));
    // Too short to be taken, so the vendor's page c3 is fetched after it.
    web.serve("SHARED1/INFO/AQU20261209C.HTM", "too short");
    web.serve("v/c3", chartpage);
    web.serve("v/c6", pageof("", 1100));
    web.serve("v/c7", pageof("<TITLE>Forbidden", 3000));
    web.serve("v/c8", pageof(online::kFollowLinks, 3000));
    web.serve("v/c9", pageof("<script src=email_check.js>", 800));
    web.serve("v/c11", pageof("<img src=img_verification.php>", 800));
    web.serve("v/c12", pageof("<script>location.replace('/')</script>", 800));
    // With this card already in the rebuild folder, nothing at all is requested for AQU on the 4th
    // (c10).
    testsupport::writeFile(home / "rebuild/AQU/AQU20261204.CHT", "card");
    web.serve("lists/workouts.htm",
              "<a href=\"/static/workout/AQU/12112026\">shared</a>"
              "<a href=\"/static/workout/CD/12102026\">publisher</a>"
              "<a href=\"/static/workout/AQU/12102026\">no data</a>");
    web.serve("SHARED1/INFO/AQU20261211W.HTM", "shared workouts");
    // A shared workout page that is a 404 page is passed over, and the publisher's page is fetched
    // after it.
    web.serve("SHARED1/INFO/CD20261210W.HTM", "<html><h1>Not Found (404)</h1></html>");
    web.serve("static/workout/CD/12102026", "<html>Breed Type: TB</html>");
    web.serve("static/workout/AQU/12102026", "<html>nothing</html>");
    // The today link carries type=int; its request below goes out with type=inp and print=on. The
    // CD link for the 12th is never requested.
    web.serve("lists/entries.htm",
              "<a href=\"/e/1?track=AQU&amp;date=2026-12-13&amp;type=int\">today</a>"
              "<a href=\"/e/2?track=CD&amp;date=2026-12-12\">yesterday</a>");
    web.serve("e/1", pageof("1st Race Copyright", 2000));
    web.clearlog();

    int chartflag = 0, entriesflag = 0;
    // Six matches the files stored below: two charts and one archive, two workout pages and one
    // entry page.
    EXPECT_EQ(online::vendorpages(1, 0, chartflag, entriesflag), 6);
    // Vendor chart requests get print=on appended. The c7 link already carries src=(null) and is
    // sent as listed. The roadmap is fetched once, just after the chart list. The AQU 12th link
    // (c4) and the BEL link are never requested.
    EXPECT_EQ(requested(), (std::vector<std::string>{
                               "/lists/charts.htm",
                               "/SHARED1/I090306/roadmap.txt",
                               // AQU 11th: no archive in the roadmap (nothing asked), the shared page
                               "/SHARED1/INFO/AQU20261211C.HTM",
                               // CD 10th: the archive
                               "/SHARED1/I090306/CD20261210C.ZIP",
                               // AQU 9th: the archive is listed but missing, the shared page too short
                               "/SHARED1/I090306/AQU20261209C.ZIP",
                               "/SHARED1/INFO/AQU20261209C.HTM",
                               "/v/c3?track=AQU&date=2026-12-09&print=on",
                               "/SHARED1/INFO/AQU20261208C.HTM",
                               "/v/c6?track=AQU&date=2026-12-08&print=on",
                               "/SHARED1/INFO/AQU20261207C.HTM",
                               "/v/c7?track=AQU&date=2026-12-07&src=(null)",
                               "/SHARED1/INFO/AQU20261206C.HTM",
                               "/v/c8?track=AQU&date=2026-12-06&print=on",
                               "/SHARED1/INFO/AQU20261205C.HTM",
                               "/v/c9?track=AQU&date=2026-12-05&print=on",
                               "/SHARED1/INFO/AQU20261203C.HTM",
                               "/v/c11?track=AQU&date=2026-12-03&print=on",
                               "/SHARED1/INFO/AQU20261202C.HTM",
                               "/v/c12?track=AQU&date=2026-12-02&print=on",
                               "/lists/workouts.htm",
                               "/SHARED1/INFO/AQU20261211W.HTM",
                               "/SHARED1/INFO/CD20261210W.HTM",
                               "/static/workout/CD/12102026",
                               "/SHARED1/INFO/AQU20261210W.HTM",
                               "/static/workout/AQU/12102026",
                               "/lists/entries.htm",
                               "/e/1?track=AQU&date=2026-12-13&type=inp&print=on",
                           }));
    // A stored chart sets chartflag; the entry page stored below still leaves entriesflag at 0.
    EXPECT_EQ(chartflag, 1);
    EXPECT_EQ(entriesflag, 0);
    // Shared pages are stored as received and not shared again.
    EXPECT_EQ(charts("AQU20261211C.HTM"), shifted(wholepage("shared", 1500)));
    EXPECT_FALSE(queued("AQU20261211C.HTM"));
    EXPECT_EQ(charts("AQU20261211W.HTM"), "shared workouts");
    EXPECT_EQ(charts("CD20261210C.ZIP"), "PK archive");
    // Vendor pages: shifted, logged and queued.
    EXPECT_EQ(charts("AQU20261209C.HTM"), shifted(chartpage));
    EXPECT_EQ(testsupport::readFile(home / "uploadfolder/AQU20261209C.HTM"), shifted(chartpage));
    EXPECT_EQ(charts("CD20261210W.HTM"), shifted("<html>Breed Type: TB</html>"));
    EXPECT_TRUE(queued("CD20261210W.HTM"));
    EXPECT_EQ(charts("AQU20261213E.HTM"), shifted(pageof("1st Race Copyright", 2000)));
    EXPECT_TRUE(queued("AQU20261213E.HTM"));
    // These were refused, too short, skipped by date, or never fetched; none may appear in charts.
    for (const char* refused : {"AQU20261203C.HTM", "AQU20261202C.HTM", "AQU20261212C.HTM", "AQU20261208C.HTM", "AQU20261207C.HTM", "AQU20261206C.HTM",
                                "AQU20261205C.HTM", "AQU20261210W.HTM", "CD20261212E.HTM"})
        EXPECT_FALSE(incharts(refused)) << refused;
    // Only pages fetched from the vendor are logged. The shared pages and the archive do not
    // appear.
    EXPECT_EQ(testsupport::readFile(home / "downloaded.fil"),
              "2026-12-13 05:00:00\n File: AQU20261209C.HTM\n"
              "2026-12-13 05:00:04\n File: CD20261210W.HTM\n"  // after the pause of 4 seconds
              "2026-12-13 05:00:04\n File: AQU20261213E.HTM\n");
    // The list pages themselves are kept in the charts folder too.
    EXPECT_EQ(charts("charts.htm").substr(0, 9), "<a href=\"");
    EXPECT_TRUE(incharts("workouts.htm"));
    EXPECT_TRUE(incharts("entries.htm"));
    // What the vendor asked of the user was said (in the error colour); no
    // browser visit without a user.
    auto said = [&](const char* text) {
        return std::count(progress.begin(), progress.end(), std::string(text) + " 195");
    };
    EXPECT_EQ(said(online::kEmailText), 1);
    EXPECT_EQ(said(online::kLettersText), 2);
    EXPECT_EQ(said(online::kFillOutText), 1);
    // Seven is the number of vendor chart requests above: c3, c6, c7, c8, c9, c11 and c12.
    EXPECT_EQ(std::count(progress.begin(), progress.end(), std::string(online::kSecondChartsText) + " 227"), 7);
}

// The maker-host settings skip the shared pages; build-programs skips the
// chart links.
TEST_F(VendorPages, MakerHostAndBuildProgramsLeaveSourcesOut) {
    web.serve("lists/charts.htm", "<a href=\"/v/c1?track=AQU&amp;date=2026-12-11\">1</a>");
    web.serve("lists/workouts.htm", "<a href=\"/static/workout/AQU/12112026\">w</a>");
    web.serve("lists/entries.htm", "");
    web.serve("SHARED1/INFO/AQU20261211C.HTM", wholepage("shared", 1500));
    web.serve("SHARED1/INFO/AQU20261211W.HTM", "shared workouts");
    web.serve("v/c1", pageof("vendor", 1500));
    web.serve("static/workout/AQU/12112026", "<html>Breed Type: TB</html>");
    // makerhost 0 takes the shared pages, while 1 and 2 go to the vendor's pages. buildprograms 1
    // drops both the archive and the chart requests, but still fetches the shared workouts.
    const struct {
        int makerhost;
        uint8_t buildprograms;
        std::vector<std::string> paths;
    } cases[] = {
        {0, 0, {"/lists/charts.htm", "/SHARED1/I090306/roadmap.txt", "/SHARED1/I090306/AQU20261211C.ZIP",
                "/SHARED1/INFO/AQU20261211C.HTM", "/lists/workouts.htm", "/SHARED1/INFO/AQU20261211W.HTM",
                "/lists/entries.htm"}},
        {1, 0, {"/lists/charts.htm", "/SHARED1/I090306/roadmap.txt", "/SHARED1/I090306/AQU20261211C.ZIP",
                "/v/c1?track=AQU&date=2026-12-11&print=on", "/lists/workouts.htm",
                "/static/workout/AQU/12112026", "/lists/entries.htm"}},
        {2, 0, {"/lists/charts.htm", "/SHARED1/I090306/roadmap.txt", "/SHARED1/I090306/AQU20261211C.ZIP",
                "/v/c1?track=AQU&date=2026-12-11&print=on", "/lists/workouts.htm",
                "/static/workout/AQU/12112026", "/lists/entries.htm"}},
        {0, 1, {"/lists/charts.htm", "/SHARED1/I090306/roadmap.txt", "/lists/workouts.htm",
                "/SHARED1/INFO/AQU20261211W.HTM", "/lists/entries.htm"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("makerhost " + std::to_string(c.makerhost) + " buildprograms " +
                     std::to_string(c.buildprograms));
        // Cleared so a chart stored by the previous case does not cause this case's fetches to be
        // skipped.
        std::filesystem::remove_all(home / "charts");
        web.clearlog();
        online::onlinestate.makerhost = uint8_t(c.makerhost);
        importer::importstate.buildprograms = c.buildprograms;
        int chartflag = 0, entriesflag = 0;
        online::vendorpages(1, 0, chartflag, entriesflag);
        EXPECT_EQ(requested(), c.paths);
        // A chart is stored in every case except the buildprograms one, which never asks for it.
        EXPECT_EQ(incharts("AQU20261211C.HTM"), c.buildprograms == 0);
    }
}

// A shared chart page that ends before its closing tag (an upload cut
// short) is not the chart: the vendor's page is fetched instead; plain or
// shifted, a whole one is stored as received.
TEST_F(VendorPages, ACutSharedChartIsNotStored) {
    web.serve("lists/charts.htm", "<a href=\"/v/c1?track=AQU&amp;date=2026-12-11\">1</a>");
    web.serve("lists/workouts.htm", "");
    web.serve("lists/entries.htm", "");
    // The vendor's page is always the plain chart. The shared page is set per case below.
    web.serve("v/c1", chartpage);
    const std::string whole = shifted(chartpage);
    const struct {
        const char* what;
        std::string shared;
        std::string stored;
    } cases[] = {
        {"shifted, cut", whole.substr(0, whole.size() / 2), shifted(chartpage)},
        {"plain, cut", chartpage.substr(0, chartpage.size() / 2), shifted(chartpage)},
        {"shifted, whole", whole, whole},
        {"plain, whole", chartpage, chartpage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Both folders are emptied so the stored and queued checks see only this case's result.
        std::filesystem::remove_all(home / "charts");
        std::filesystem::remove_all(home / "uploadfolder");
        web.serve("SHARED1/INFO/AQU20261211C.HTM", c.shared);
        int chartflag = 0, entriesflag = 0;
        // Each case stores exactly one chart, whichever source it came from.
        EXPECT_EQ(online::vendorpages(1, 0, chartflag, entriesflag), 1);
        EXPECT_EQ(charts("AQU20261211C.HTM"), c.stored);
        // Only a page taken from the vendor is queued; a whole shared page is stored as received
        // and not queued. So queued holds exactly when the stored bytes differ from the shared
        // bytes.
        EXPECT_EQ(queued("AQU20261211C.HTM"), c.stored != c.shared);
    }
}

} // namespace
