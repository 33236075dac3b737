// The data-download menu and the download run (`downloaddata`, declared in
// online/services.h).
//
// The menu (mode 0). At entry the track selection is read
// ("trackselect.fil"); a user with "paydatauser.fil" is a pay-data user. A
// new installation (no track in "dbtracks") without the marker is first
// asked free or pay ("dlq0": 1 writes the marker, 2 keeps free data); a
// batch run, and a run without a window whose input has run out, is not
// asked: free data, nothing written. Then:
//   free data  "dlq1": 2 the download options ("dlq2"), 3 on to the race
//              programs, 4 the database menu, 5 the contact page, 6 the tip
//              sheets, 7-9 the maker's pages, 10 the Customize menu, 11 the
//              pay data set;
//   "dlq2"     1 the monthly histories (track choice, "dl1a", the
//              downloads; the selection before is merged back and saved),
//              2 all data, 4 result charts only (each: "charts.inp" must be
//              there, the track choice, the selection saved, the run), 98
//              the help text and the user guide, 99 the browser-settings
//              page; the options come back until a run starts or the user
//              leaves;
//   pay data   "dlq3": 1 the charts of the stored cards, then a charts-only
//              run, 2 the database menu, 3 "inpfiles" opened and, after
//              "dlq4" choice 3, the conversion, 4 on to the race programs, 5
//              the tip sheets, 6-7 the maker's pages, 8 the Customize menu,
//              9 the free data set.
// The database menu, left with the right button or Esc, shows the data
// menu it was chosen on again.
// A menu whose wait ended for want of input (no window, the scripted input
// gone) returns 1: start-up asks again until 1, and a run without a user
// must go on.
//
// The run (a menu's choice, or a script's mode 1 all data and 2 charts
// only; "charts.inp" must be there): the connection check, the fetch route
// (the maker's archives, the vendor pages, or nothing for pay data), the
// share-back upload, the archives unpacked, the entries and charts
// imported and their card files filed in "rebuild\<track>", the pencil-outs
// set again, the server's message, the databases open again. Progress goes
// to field 1 of "dl2" (fetching) and "dl3" (processing) and the status line.
//
// A downloaded archive unpacks only its own card file: "AQU20261213C.ZIP"
// only "AQU20261213.CHT", "CD20261213E.ZIP" only "CD20261213.ENT", at most
// kCardArchiveMaxBytes. An archive holding anything else is refused whole:
// a chart archive is then listed in "CORRUPTED.FIL" (with the help desk's
// address, opened in the editor), an entries archive deleted; each with a
// line on standard error.
//
// UI thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace online {

// The forms: the menus, the month choice, the progress forms (text field 1)
// and the notice of an announced update.
constexpr const char* kPayChoiceForm = "\\torvroot\\dlq0.tmp";
constexpr const char* kFreeMenuForm = "\\torvroot\\dlq1.tmp";
constexpr const char* kFreeOptionsForm = "\\torvroot\\dlq2.tmp";
constexpr const char* kPayMenuForm = "\\torvroot\\dlq3.tmp";
constexpr const char* kInpfilesForm = "\\torvroot\\dlq4.tmp";
constexpr const char* kMonthsForm = "\\torvroot\\dl1a.tmp";
constexpr const char* kLookingForm = "\\torvroot\\dl2.tmp";
constexpr const char* kProcessingForm = "\\torvroot\\dl3.tmp";
constexpr const char* kUpdateFoundForm = "\\torvroot\\invalid.tmp";
constexpr const char* kDownloadHelpFile = "\\torvroot\\dlhelp.txt";

// The choices of the forms.
constexpr int kChoosePay = 1;  // dlq0
constexpr int kChooseFree = 2;
constexpr int kFreeDownload = 2;  // dlq1
constexpr int kFreeContinue = 3;
constexpr int kFreeConvert = 4;
constexpr int kFreeContact = 5;
constexpr int kFreeTipsheets = 6;
constexpr int kFreeMakerPage = 7;  // 7, 8, 9
constexpr int kFreeCustomize = 10;
constexpr int kFreeSwitch = 11;
constexpr int kOptionHistories = 1;  // dlq2
constexpr int kOptionAllData = 2;
constexpr int kOptionChartsOnly = 4;
constexpr int kOptionHelp = 98;
constexpr int kOptionBrowser = 99;
constexpr int kPayCharts = 1;  // dlq3
constexpr int kPayConvert = 2;
constexpr int kPayInpfiles = 3;
constexpr int kPayContinue = 4;
constexpr int kPayTipsheets = 5;
constexpr int kPayMakerPage = 6;  // 6, 7
constexpr int kPayCustomize = 8;
constexpr int kPaySwitch = 9;
constexpr int kInpfilesReady = 3;  // dlq4
constexpr int kMonthsYears = 20;   // dl1a: n above this is n - 20 years
constexpr int kMonthsSearch = 99;  // dl1a: the server's months of each track

// The folders and files of the run.
constexpr const char* kEntriesCardFolder = "\\torvroot\\entprograms";
constexpr const char* kChartCardFolder = "\\torvroot\\chtcharts";
constexpr const char* kInpfilesFolder = "\\torvroot\\inpfiles";
constexpr const char* kPayProgramFormat = "\\torvroot\\programs\\%s%02d%02d%04d.DRF";
constexpr const char* kCorruptedList = "\\torvroot\\CORRUPTED.FIL";
constexpr const char* kCorruptedFormat = "%s is corrupted\n";
constexpr const char* kCorruptedHelpFormat =
    "Please send this file to %s so the damaged archives can be replaced\n";
constexpr const char* kCorruptedEditorName = "corrupted.fil";
constexpr const char* kUpdateFoundFile = "\\torvroot\\updatefound.fil";
constexpr int kFreeDataRecordBytes = 200;
constexpr const char* kEntriesCountFormat = "\\torvroot\\entprograms\\%s_%s_%d_%s_entries.txt";
constexpr const char* kEntriesCountFallback = "\\torvroot\\entprograms\\filelog_%d.inp";
constexpr const char* kChartsCountFormat = "\\torvroot\\chtcharts\\%s_%s_%d_%s_charts.txt";
constexpr const char* kChartsCountFallback = "\\torvroot\\chtcharts\\filelog_%d.inp";
// The most one downloaded card archive may unpack to.
constexpr int64_t kCardArchiveMaxBytes = int64_t(16) << 20;

// The texts of the menus and the run.
constexpr const char* kPayChoiceText = "FREE OR PAY DATA SELECTION MENU - SEE POP-UP BELOW";
constexpr const char* kFreeMenuText = "FREE DATA OPTIONS - SEE POP-UP BELOW";
constexpr const char* kFreeOptionsText = "FREE DATA DOWNLOAD OPTIONS - SEE POP-UP BELOW";
constexpr const char* kPayMenuText = "Select from the Options Listed Below";
// Said when "inpfiles" holds no program file to convert, before its folder.
constexpr const char* kNothingToConvert = "NO .DRF FILES TO CONVERT...COPY THEM INTO ";
constexpr const char* kLookingText = "Torvane is Looking for Data to Download";
constexpr const char* kFetchedText = "DATA DOWNLOADING IS COMPLETE...PROCESSING DATA";
constexpr const char* kCleaningUpText = "DOWNLOAD PROCESS IS CLEANING UP...PLEASE WAIT";
constexpr const char* kConvertEntriesText = "Converting FREE ENTRIES to DATABASE...Please Wait";
constexpr const char* kEntriesForFormat = "PROCESSING ENTRIES FOR %s";
constexpr const char* kHtmlEntriesText = "Converting HTML ENTRIES to DATABASE...Please Wait";
constexpr const char* kCountEntriesText = "COUNTING/UPLOADING FREE ENTRIES...Please Wait";
constexpr const char* kFreeChartsText = "Converting FREE CHARTS to DATABASE...Please Wait";
constexpr const char* kChartForFormat = "PROCESSING CHART FOR %s";
constexpr const char* kHtmlChartsText = "Converting HTML CHARTS to DATABASE...Please Wait";
constexpr const char* kHtmlWorkoutsText = "Converting HTML WORKOUTS to DATABASE...Please Wait";
constexpr const char* kCountChartsText = "COUNTING/UPLOADING FREE CHART DATA...Please Wait";
constexpr const char* kConversionCleaningText = "CONVERSION PROCESS IS CLEANING UP...PLEASE WAIT";
constexpr const char* kUploadFinishedText = "UPLOAD FILE PROCESS HAS FINISHED";
constexpr const char* kUploadLeftFilesText = "UPLOAD FILE PROCESS FAILED...PAGES NOT SENT STAY IN THE UPLOADFOLDER";
// Followed by the rebuild folder's real path.
constexpr const char* kRebuildFoldersText = "YOUR DATA IS IN THE TRACK FOLDERS OF ";
constexpr const char* kNoServerSkippedText =
    "NO CONNECTION TO THE TORVANE SERVER...THE DOWNLOAD WAS SKIPPED";
constexpr const char* kUploadStillRunningText =
    "THE UPLOAD GOES ON IN THE BACKGROUND AND ENDS BY ITSELF";
// Said at the end of the fetch when archives did not arrive (the count and
// the first names), and when a run had nothing to fetch.
constexpr const char* kNotArrivedFormat = "%d FILE(S) DID NOT ARRIVE: %s";
constexpr size_t kNotArrivedNames = 5;
constexpr const char* kNoLinksText = "NOTHING TO FETCH...THERE IS NO CHARTS.INP IN THE HOME FOLDER";
constexpr const char* kNothingNewText = "NOTHING TO FETCH...THE CHOSEN TRACKS HAVE NO NEW ARCHIVES";
// Said when the list of archives came but held none (an error page served
// in its place).
constexpr const char* kListUnreadText = "THE LIST OF ARCHIVES roadmap.txt COULD NOT BE READ - THE SERVER SENT NO LIST";

// The bounds and pauses of the run (on the program's clock). Tests shorten
// them; changed only while no run goes.
struct DOWNLOADLIMITS {
    int scriptTries = 2;           // connection checks of a script's run before it is skipped
    int scriptRetryMs = 15000;     // the pause between them
    int uploadWaitMs = 300000;     // the longest wait for the share-back upload
    int pencilNoticeMs = 2000;     // the pencil-outs notice
    int closeMs = 1000;            // after the databases were closed
    int uploadDoneMs = 5000;       // "UPLOAD FILE PROCESS HAS FINISHED"
    int rebuildNoticeMs = 4000;    // the rebuild-folder notice of a charts-only run
};
DOWNLOADLIMITS& downloadlimits();

// What the last download run without menus (modes 1 and 2) fell short by:
// the archives that did not arrive, a list of archives that came but could
// not be read, the archives that arrived but could not be installed ("name:
// why"), or, when it had nothing to fetch or was skipped, why (a notice, no
// failure). All empty after a run that fetched what it set out to.
struct DOWNLOADSHORTFALL {
    std::vector<std::string> missing;
    bool listunread = false;
    std::vector<std::string> notinstalled;
    std::string nothing;
};
const DOWNLOADSHORTFALL& lastdownload();

// The card file a downloaded archive may hold: "AQU20261213C.ZIP" gives
// "AQU20261213.CHT", "CD20261213E.ZIP" "CD20261213.ENT" (the track by
// importer::pagetrack's rule). Empty for any other name.
std::string archivecard(std::string_view archive);

// Unpacks the downloaded archive `name` of the charts folder into `folder`:
// only its own card file (archivecard), at most kCardArchiveMaxBytes. True
// when the card file was written; false with the reason in `error` (nothing
// written).
bool unpackcardarchive(const std::string& name, const char* folder, std::string& error);

// The name of a counting list: `format` (kEntriesCountFormat,
// kChartsCountFormat) with the user identity and the user name, each
// reduced to a file-name part, the count and the version number.
std::string countinglistname(const char* format, int count);

// The progress line of a run, as the shell's progress hook shows it: in
// text field 1 of "dl2" or "dl3" while one is up, and on the status line
// (standard output when no user is there).
void downloadfield(std::string_view text, int colour);

} // namespace online
