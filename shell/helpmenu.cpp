/*
 * Runs the help menu and the three-question interview. Each question shows its form until a yes,
 * default or no answer, then stores the mapped value through its setter and in interview.answer.
 * runinterview asks the questions in order only once the offer is taken. It writes the answers as
 * one record and deletes the interview file only when all three are answered.
 */
#include "shell/helpmenu.h"

#include <cstring>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/records.h"
#include "screen/fields.h"
#include "screen/forms.h"
#include "screen/services.h"
#include "screen/winshell.h"
#include "shell/startup.h"
#include "tuning/profile.h"

namespace shell {

INTERVIEW interview;

namespace {

// One question: its form, its help text, and what an answer of yes or no
// sets (the value stored as its answer).
struct QUESTION {
    const char* form;
    const char* help;
    // The values stored for a yes (or default) answer and for a no answer.
    uint8_t yes, no;
    void (*set)(uint8_t value);
};

const QUESTION kQuestions[3] = {
    {"\\torvroot\\q1.tmp", "q1.txt", 2, 0,
     [](uint8_t v) { tuning::tunestate.gradefilter = v; }},
    {"\\torvroot\\q2.tmp", "q2.txt", 2, 0,
     [](uint8_t v) { tuning::tunestate.distancefilter = v; }},
    {"\\torvroot\\q3.tmp", "q3.txt", 1, 0,
     [](uint8_t v) { std::memset(interview.preference, v, sizeof interview.preference); }},
};

bool ask(int n) {
    const QUESTION& q = kQuestions[n];
    for (;;) {
        const uint8_t choice = screen::pickchoice(q.form, nullptr, true);
        // Ended input stops the question unanswered, and the caller then gives up the interview.
        if (screen::forms.inputended) return false;
        // A default answer counts as yes.
        if (choice == kAnswerYes || choice == kAnswerDefault || choice == kAnswerNo) {
            const uint8_t value = choice == kAnswerNo ? q.no : q.yes;
            q.set(value);
            interview.answer[n] = value;
            return true;
        }
        // Help, like any other choice, shows the question again afterwards.
        if (choice == kAnswerHelp) screen::runprogram(false, true, "notepad.exe", q.help);
    }
}

} // namespace

void helpmenu() {
    bool first = true;
    for (;;) {
        screen::showform(kHelpMenuForm, 1, screen::kFormShow);
        // The cursor is put on the first field only at the first showing, not after returning from
        // a program.
        if (first) screen::gotofield(0);
        first = false;
        int16_t index = 0;
        if (!screen::pickpoint(index)) {
            screen::winshell.mousecode = 0;
            return;
        }
        const uint8_t* point = screen::pointat(index);
        const int code = point ? screen::pointcode(point) : 0;
        // Without a point the program is given one empty argument.
        const std::vector<std::string> args = {point ? screen::pointtext(point) : ""};
        if (code == kHelpEditor) screen::runprogramargs(false, "notepad.exe", args);
        if (code == kHelpOpener) screen::runprogramargs(false, "explorer.exe", args);
    }
}

bool interviewq1() { return ask(0); }
bool interviewq2() { return ask(1); }
bool interviewq3() { return ask(2); }

int runinterview(int mode) {
    // Only mode 0 runs the interview; any other mode returns 0 at once.
    if (mode != 0) return 0;
    screen::printat(kInterviewTitle, 0, 0, screen::kColourInfo);
    if (screen::pickchoice(kInterviewOffer, nullptr, true) != kOfferTake) return 0;
    // Stops at the first unanswered question, but the setters of the questions answered before it
    // have already taken effect.
    if (!interviewq1() || !interviewq2() || !interviewq3()) return 0;
    uint8_t record[kInterviewRecord] = {};
    std::memcpy(record, interview.answer, sizeof interview.answer);
    platform::deleteFile(kInterviewData);
    platform::writerecord(kInterviewData, record, 1, kInterviewRecord);
    platform::deleteFile(kInterviewFile);
    return 1;
}

} // namespace shell
