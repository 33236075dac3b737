// The display of a long job: the calculated-data builders, the rating and
// recalculation passes, the converter wait and the importers report through
// it and never draw themselves. What a report looks like is the shell's
// business (shell/jobdisplay.cpp puts it on the screen); with nothing
// installed every report costs nothing and every wait returns at once, which
// is what the converter program, tools and most tests get.
//
//   a job                        the display (installed by the shell)
//   -----                        ------------------------------------
//   jobform(form, text)     ->   form(form); step(kFieldStep, text)
//   jobprogress("%d", n)    ->   step(kFieldStep, "n"); cancelled() (its answer returned)
//   jobtitle / joberror     ->   status(text, false / true)
//   jobclick / jobpause     ->   click() / pause(seconds, false)
//
// Callers: engine/calcjob.cpp (the job* calls every builder uses) and
// import/waitconverter.cpp. Installers: shell/jobdisplay.cpp, tests.
#pragma once

#include <cstdint>

#include "platform/hooks.h"

namespace engine {

// The display's slots (platform/hooks.h).
#define TORVANE_LONGJOB_SLOTS(X)                                                               \
    X(void, form, (const char* name), "puts up page 1 of the job's progress form (a .tmp form)") \
    X(void, step, (int field, const char* text),                                               \
      "sets text field `field` of that form (1 the first one up: the step and its count; "     \
      "2 the closing text) and draws it")                                                      \
    X(void, status, (const char* text, bool error),                                            \
      "the status line (column 0, row 0): the job's title and progress lines in the "          \
      "information colour, or a message in the error colour")                                  \
    X(bool, cancelled, (),                                                                     \
      "called between steps: keeps the window responsive (the input queue is drained); "       \
      "true when the user asked the job to stop (a click, the right button or Esc)")            \
    X(void, click, (), "waits for a click so a closing text can be read")                      \
    X(void, pause, (int seconds, bool untilclick),                                             \
      "waits `seconds` seconds (pumping input); with `untilclick`, a click ends it early")

struct LONGJOBDISPLAY {
    TORVANE_LONGJOB_SLOTS(TORVANE_HOOK_MEMBER)
};
extern LONGJOBDISPLAY longjob;

} // namespace engine
