// The live tote board and its odds alerts. For the tracks whose tote data
// the poller (online/tote.h) has accepted, the board shows each track's
// current race: status and minutes to post, post time, win odds and
// morning line per runner, win/place/show pools, quinella and exacta
// probables, and the results and payoffs of the last finished race. The
// user's odds alerts ("alerts.inp") mark runners whose odds reach the
// values set for their program numbers. Each race shown is rated with the
// current method (builder::raterace), so that its record stands beside
// the odds.
//
// Pages: page kBoardPage of the book (the track and feature choice: the
// board rows and the items of codes kItem*) and page kRacePage (the race
// view). The race view's race-tab items (code kItemRaceTab, the side
// panel's) carry their tab number in their text.
//
// The board runs on the UI thread and takes new tote data only through the
// new-data flag. Its failure paths stop the poller and send TOTESTOP.
//
// UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "online/tote.h"
#include "reports/printtabs.h"

namespace online {

constexpr const char* kBoardBook = "\\torvroot\\dogs.bk";
constexpr int kBoardPage = 9;
constexpr int kRacePage = 10;
constexpr const char* kAlertsFile = "\\torvroot\\alerts.inp";
constexpr const char* kVideoForm = "\\torvroot\\video.tmp";
constexpr const char* kSignUpForm = "\\torvroot\\basignup.tmp";
constexpr const char* kMyLiveTracksFile = "\\torvroot\\mylivetrks.txt";
constexpr const char* kSignedUpFile = "\\torvroot\\basignedup.fil";
constexpr const char* kWagerOnlineFile = "\\torvroot\\wageronline.fil";
constexpr const char* kTrackSelectFile = "\\torvroot\\trackselect.fil";
constexpr size_t kAddressRecordBytes = 300;

// Texts.
constexpr const char* kToteConnecting = "CONNECTING LIVETOTE SERVER (ALLOW 30 SECONDS) - %d SECONDS";
constexpr const char* kToteDark = "ALL LIVETOTE TRACKS ARE DARK, OR DATA IS UNAVAILABLE - TRY LATER";
constexpr const char* kToteConnected = "CONNECTED: TOTE SERVER...HANDICAPPING today's race programs";
constexpr const char* kToteUnavailable = "LIVETOTE IS NOT AVAILABLE - PLEASE TRY AGAIN LATER";
// Said when the sign-up choice finds no address in "wageronline.fil": the
// partner's home page, the form's other choice, is where to go then.
constexpr const char* kNoSignUpAddress = "NO SIGN-UP ADDRESS IN wageronline.fil...I HAVE AN ACCOUNT OPENS THE SITE";
constexpr const char* kBoardTitle = "Torvane Tote Board - Select Track and Feature Below";
constexpr const char* kVideoTitle = "Select Your Track Video Option";
constexpr const char* kVideoOpening = "Accessing Live Video from the Track...Please Wait...";
constexpr const char* kToteRefreshing = "Refreshing LiveTote Tracks";
constexpr const char* kToteNotBegun = "THIS RACE PROGRAM HASN'T BEGUN.  TOTESERVER IS SHUTTING DOWN";
constexpr const char* kToteNotStarted = "THIS LIVE EVENT HAS NOT STARTED YET, OR DATA IS UNAVAILABLE";
constexpr const char* kToteReturn = "%s - Click Right Mouse Button to RETURN";
constexpr const char* kFeatureWps = "WPS ODDS/POOLS";
constexpr uint8_t kToteInfoColour = 227;
constexpr uint8_t kToteErrorColour = 195;

// The 30-second wait for the first data, and the race view's redraw step.
constexpr int kToteWaitSeconds = 30;
constexpr int kToteViewStepMs = 500;

// Item codes of the board page (the action is the code minus 40).
constexpr int kItemBoard = 40, kItemRaceView = 41, kItemVideo = 43, kItemRefresh = 69,
              kItemMyTracks = 99, kItemWager = 101;
// The race-tab items of the side panel ("E"), and the tab text that clears
// every tab.
constexpr int kItemRaceTab = 69;
constexpr int kClearAllTabs = 99;
// The track rows of the board page: codes kItemRow + row (0..kBoardRows-1).
constexpr int kItemRow = 110;
constexpr int kBoardRows = 12;
// The pending command of the race-program loop that shows the handicapping
// of the race chosen on the board.
constexpr uint8_t kPendingHandicap = 99;

// Tote view states (onlinestate.toteview).
constexpr uint8_t kViewOff = 0, kViewRace = 1, kViewBoard = 2, kViewChoice = 3, kViewReenterRace = 4,
                  kViewReenterBoard = 5, kViewLeft = 6;

// Field attributes of the race view.
constexpr uint8_t kAttrNormal = 3, kAttrAlertOn = 7, kAttrAlertOff = 11, kAttrScratched = 11,
                  kAttrEntry = 12, kAttrStatusNear = 11, kAttrStatusPost = 4, kAttrStatusOther = 1;

// The odds alerts: program number n at index n - 1; 0 no alert.
struct ALERTS {
    float high[kToteRunners] = {};
    float low[kToteRunners] = {};
};
// Reads "alerts.inp" (lines of up to 100 characters): the pick lines before
// the "BEGIN LOW ALERT ODDS" line make the high list, those after it the
// low list. Missing file: no alerts.
ALERTS readalerts(std::string_view file = kAlertsFile);

// The value of an odds text: a/b gives a / b, "---" 99, "ENT", "SCR" or an
// empty text 0, any other text read as a number.
float oddsvalue(std::string_view text);
// The attribute of a runner's program number and odds (see the Part's
// rules): `blink` the blink phase, `nearpost` the race near post.
uint8_t oddsattr(std::string_view text, float value, float high, float low, bool blink, bool nearpost);

// The board row's status text: "POST TIME - POOLS $%ld", "THEY'RE OFF -
// POOLS $%ld", "STAND BY - POOLS $%ld" or "%d MTP - POOLS $%ld", cut to 29
// characters.
std::string boardstatus(const TOTEBLOCK& b);
// The race view's status ("THEY'RE OFF", "STAND BY", "%d MINS. TO POST",
// "POST TIME") and its attribute.
std::string racestatus(uint8_t mtp);
uint8_t statusattr(std::string_view status);
// "%02d:%02d": the hour of `now` (local) and the minutes of the post time.
std::string posttimetext(const TOTEBLOCK& b, int64_t now);
// The date of the races shown: 12 hours back from `now`, "%04d%02d%02d".
std::string toteracedate(int64_t now);

#pragma pack(push, 1)
// A board row (286 bytes and one spare, in memory only).
struct BOARDROW {
    char time[6];
    char status[30];
    char track[4];
    char lasttrack[4];
    char labeltrack[4];
    uint16_t block;
    uint16_t race;
    uint16_t lastrace;
    char feature[50];
    char winodds[16][4];
    uint8_t resultsrace;
    uint8_t programs[16];
    char racetype[4];
    char distance[20];
    char programtexts[16][4];
    float winpct;
    float roi;
    int32_t races;
    uint8_t changed;
    uint8_t spare;
};
// A tote race record: the block's data, then by runner index (the loaded
// race's horses) the program numbers, their texts and post positions, the
// race label and the purse line.
struct TOTERACE {
    uint8_t block[kToteBlockDataBytes];
    uint8_t programs[16];
    char programtexts[16][4];
    uint8_t posts[16];
    char label[100];
    char purse[100];
};
#pragma pack(pop)
static_assert(sizeof(BOARDROW) == 287);
static_assert(offsetof(BOARDROW, changed) == 285);

// The board's state besides the view state. Lives for the whole run; tests
// reset it by assigning a fresh instance.
struct TOTEBOARD {
    bool firstopen = true;             // the next opening waits for data
    bool video = false;                // the video option
    bool blink = false;                // the blink phase
    bool probables = true;             // the probables shown in the race view
    ALERTS alerts;
    std::shared_ptr<const TOTEBLOCKS> blocks;  // the blocks the rows were built from
    std::vector<BOARDROW> rows;        // one a track shown
    std::vector<TOTERACE> races;       // one a block
    reports::PRINTTAB tabs[reports::kPrintTabs] = {};  // the tote tab table, one a block 0..25
    BOARDROW current{};                // the current board row
    bool chosen = false;               // a track is chosen (current names it)
    std::string laststatus;            // the last tote status text shown
};
extern TOTEBOARD toteboard;

// The board: mode 3 the track and feature choice, mode 1 the race view of
// the current track. 0 when the board is left or failed, else call again.
int livetoteboard(int mode);
// Builds the board rows of the published blocks; 0 when there are none.
int toteoddsboard();
// The board row of block i of the blocks the board holds (toteboard.blocks)
// and the block's data in its tote race record; false, nothing built, for
// a block past the end or without a usable track code. With `load` the
// row's race is loaded (racelabel) and, when found, its runner arrays and
// race record filled, the race rated with the current method and, with a
// method set, the block's tote tab entry filled for board row `rowindex`;
// a race not found leaves the row without runners.
bool toteblockrow(size_t i, bool load, int rowindex, BOARDROW& row);
// Loads the race of a board row (today 12 hours back; a "DUZ" row also as
// "OTH"): 1 found, with its key in `key`; else 0.
int racelabel(const BOARDROW& row, std::string& key);
// The engine's card state of the current board row: the race and the win
// odds of each loaded runner (engine::cardstate.totelive and the rest);
// `row` null clears them.
void setcardtote(const BOARDROW* row);
// The board's openers (the menu command and the card's book action):
// TOTESTART and the poller when it does not run, then the board in `mode`:
// 3 the track and feature choice until it is left; 1 the race view of the
// current board row, and the choice after it when the view is left with
// the right button. False when the start failed.
bool openliveboard(int mode = 3);
// A race tab chosen on a race screen: the tote table's row of its index
// becomes the current board row, or it is cleared for kToteNone.
void totetab(const reports::PRINTTAB& tab);

// The partner wagering site (item 61 of the board, and the menu's
// command): "basignedup.fil", else the sign-up choice.
bool webaddress(std::string_view address);
void wageronline();

} // namespace online
