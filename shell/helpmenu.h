// The help menu and the first-run interview: two small screens of the shell.
//
// The help menu (form "helpmenu.tmp") lists help items; each opens what its
// own text names without waiting: action 1 a help text in the editor, action
// 2 an address or a file through the desktop's opener. The pointer is
// parked on the first item when the menu opens, not when it is shown again
// after a pick.
//
// The interview runs at start-up while "dointerview.fil" is in the home
// folder. Offered on "qmenu.tmp" (1 take it, 2 not now), it asks three
// questions, each on its own form with the choices 1 yes, 2 no, 3 the
// default (as yes) and 4 help (opens the question's help text and asks
// again):
//
//   question  form      help      sets                                  yes  no
//   1         q1.tmp    q1.txt    grade filter (settings line field 5)   2    0
//   2         q2.tmp    q2.txt    distance filter (field 4)              2    0
//   3         q3.tmp    q3.txt    the five switches of the third pref.   1    0
//
// The two filters are settings of the settings line, so they reach
// "dbparms.fil" at exit. The answers are written to "interviewdata.fil" as one
// 38-byte record (below) and "dointerview.fil" is deleted; declined, nothing
// is asked and the marker stays, so the offer comes again at the next start.
// The five switches are kept here and stored only as the third answer of
// that record; nothing else reads them.
//
// Without a user (the scripted input has ended) every screen here leaves as
// on a right click: the menu ends, the offer counts as declined, and a
// question left unanswered ends the interview with nothing written.
//
// UI thread only.
#pragma once

#include <cstdint>

namespace shell {

constexpr const char* kHelpMenuForm = "\\torvroot\\helpmenu.tmp";
constexpr int kHelpEditor = 1;   // action: the item's text is a help file for the editor
constexpr int kHelpOpener = 2;   // action: an address or a file for the opener

constexpr const char* kInterviewOffer = "\\torvroot\\qmenu.tmp";
constexpr const char* kInterviewTitle = "Torvane Interview -";
constexpr const char* kInterviewData = "\\torvroot\\interviewdata.fil";
constexpr uint8_t kOfferTake = 1, kOfferLater = 2;
constexpr uint8_t kAnswerYes = 1, kAnswerNo = 2, kAnswerDefault = 3, kAnswerHelp = 4;

// "interviewdata.fil", one record:
//   offset  size  meaning
//   0       1     answer 1: the grade filter chosen (2 or 0)
//   1       1     answer 2: the distance filter chosen (2 or 0)
//   2       1     answer 3: 1 or 0
//   3       35    zero
constexpr int32_t kInterviewRecord = 38;
constexpr int kPreferenceSwitches = 5;

// The interview's state for the run. Reset by assigning a fresh instance
// (tests).
struct INTERVIEW {
    uint8_t answer[3] = {};  // the values chosen, as in the record
    uint8_t preference[kPreferenceSwitches] = {1, 1, 1, 1, 1};
};
extern INTERVIEW interview;

// The help menu until a right click or Esc; the last-pick code is then 0.
void helpmenu();

// Start-up's interview (argument 0; any other does nothing). Returns 1 when
// the three questions were answered and the record written, else 0.
int runinterview(int mode);

// One question each: shows its form until an answer, setting the setting
// and storing the answer. True when answered, false when the input ended.
bool interviewq1();
bool interviewq2();
bool interviewq3();

} // namespace shell
