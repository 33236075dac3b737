#include "shell/jobdisplay.h"

#include <string>

#include "engine/longjob.h"
#include "platform/clock.h"
#include "platform/runmode.h"
#include "platform/window.h"
#include "screen/fields.h"
#include "screen/fileio.h"
#include "screen/forms.h"
#include "screen/input.h"
#include "screen/winshell.h"
#include "shell/script/script.h"

namespace shell {

namespace {

// How often a wait that a click may end looks at the input.
constexpr int kClickPollMs = 100;

// A job reports as often as it likes; what it draws goes to the back buffer
// at once, but the window is shown at most every repaint interval. A report
// within the interval of the last present leaves the showing to the repaint
// timer, which a later report may forestall; the timer also shows the last
// report of a job that then goes quiet.
//
// Headless no one sees the window, so such a report only sets its field's
// text there: the field is drawn when the window is next shown (by a later
// report, or just before the repaint timer shows it) or before the job
// draws anything else. Each present still shows what it showed when every
// report was drawn at once; a job that reports thousands of times a second
// draws about twenty.
struct HELDSHOW {
    int64_t requested = -1;   // the present count when the timer was asked for
    bool undrawn = false;     // a report's text is set but not drawn (headless)
    std::string form;         // the form it was set on
};
HELDSHOW held;

bool showdue() {
    return platform::nowMs() - platform::presentsMade().lastMs >= screen::kRepaintMs;
}

// Shows the window now when the repaint interval has passed since it was
// last shown, or else asks the repaint timer to.
void showorrequest() {
    const platform::PRESENTS& shown = platform::presentsMade();
    if (held.requested >= 0 && shown.count > held.requested) held.requested = -1;
    if (showdue()) {
        if (held.requested >= 0) platform::killTimer(screen::kTimerRepaint);
        held.requested = -1;
        screen::showbackbuffer();
    } else if (held.requested < 0) {
        held.requested = shown.count;
        screen::requestrepaint();
    }
}

// Draws the report held back headless, while its form is still up (another
// form drew its own fields when it came up).
void drawundrawn() {
    if (!held.undrawn) return;
    held.undrawn = false;
    if (screen::winshell.formname != held.form) return;
    const uint8_t washeld = screen::winshell.dcheld;
    screen::winshell.dcheld = 1;
    screen::drawfields();
    screen::winshell.dcheld = washeld;
}

template <class Draw>
void drawheld(Draw draw) {
    drawundrawn();
    const uint8_t washeld = screen::winshell.dcheld;
    screen::winshell.dcheld = 1;
    draw();
    screen::winshell.dcheld = washeld;
    if (washeld) return;
    showorrequest();
}

void jobform(const char* name) {
    drawundrawn();
    screen::showform(name, 1, screen::kFormShow);
}

void jobstep(int field, const char* text) {
    const int index = screen::findfield(screen::kPtText, field);
    if (index < 0) return;
    screen::setfieldtext(index, text, ' ');
    if (platform::headless() && !screen::winshell.dcheld && !showdue()) {
        held.undrawn = true;
        held.form = screen::winshell.formname;
        showorrequest();
        return;
    }
    held.undrawn = false;   // drawfields draws every field not drawn yet
    drawheld([] { screen::drawfields(); });
}

void jobstatus(const char* text, bool error) {
    drawheld([&] { screen::printat(text, 0, 0, error ? screen::kColourError : screen::kColourInfo); });
}

// Drains the input queue so the window stays alive; true when a click, the
// right button or Esc came, which a job that can stop takes as the user's
// stop. The click or key is also kept for the script that started the job,
// which stops after it.
bool jobcancelled() {
    drainpump();
    return screen::winshell.mousecode != 0;
}

void jobclick() {
    do screen::grmouse(screen::kGrWait);
    while (screen::winshell.mousecode == 0);
    screen::winshell.mousecode = 0;
}

void jobpause(int seconds, bool untilclick) {
    if (!untilclick) {
        screen::waitseconds(seconds);
        return;
    }
    screen::winshell.mousecode = 0;
    const int64_t until = platform::nowMs() + int64_t(seconds) * 1000;
    while (platform::nowMs() < until && screen::winshell.mousecode == 0) {
        screen::grmouse(screen::kGrDrain);
        platform::sleepMs(kClickPollMs);
    }
}

} // namespace

void installjobdisplay() {
    engine::longjob.form = jobform;
    engine::longjob.step = jobstep;
    engine::longjob.status = jobstatus;
    engine::longjob.cancelled = jobcancelled;
    engine::longjob.click = jobclick;
    engine::longjob.pause = jobpause;
    screen::shellcalls.beforerepaint = drawundrawn;
}

} // namespace shell
