// The main program's side of the converter handshake: start the converter
// on one command line, follow its log as progress, and read its status.
//
// The converter appends its progress to "filesconverted.txt" and ends by
// renaming "STATUS.DAT" to "STATUS.FIL": "1" when the run completed, else the
// path of the file it failed on. Such a file is copied into "badfiles" and
// deleted, and the converter is started again on the same command line, so
// one bad file costs one restart.
//
// Besides the files, the waiting side watches the converter process itself:
// a converter that ends without a status, a reported path that names no file
// under the home folder (a ".." above "\torvroot", a link that leads out of
// it), or the same file reported twice ends the wait with an error instead
// of waiting or restarting for ever. The file set aside and its copy in
// "badfiles" must both be under the home folder.
//
// The wait reports through the long-job display (engine/longjob.h): the log's
// last line, upper-cased, in field 2 of the progress form whenever it
// changes; before a file is set aside, the bad-file notice (field 1 the
// converter's path, field 2 the file's name, and a status-line message) up to
// kBadFileScreenSeconds or a click, then the progress form again; and a call
// between steps that keeps the window responsive.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace importer {

constexpr const char* kConverterLog = "\\torvroot\\filesconverted.txt";
constexpr const char* kConverterStatus = "\\torvroot\\STATUS.FIL";
constexpr const char* kConverterStatusTemp = "\\torvroot\\STATUS.DAT";
constexpr const char* kBadFilesFolder = "\\torvroot\\badfiles";
// The progress form of the import and its field the converter's progress
// goes to; the notice of a file the converter could not convert.
constexpr const char* kProgressForm = "\\torvroot\\implog.tmp";
constexpr int kProgressField = 2;
constexpr const char* kBadFileForm = "\\torvroot\\IMPERROR.TMP";
// The converter program, built beside the main program.
constexpr const char* kConverterProgram = "daltrex";

// How often the wait looks at the files and the process (and pumps input).
constexpr int kConvWaitStepMs = 100;
// How long the bad-file screen stays up unless clicked away.
constexpr int kBadFileScreenSeconds = 10;
// How long a converter that wrote its status may take to end.
constexpr int kConverterEndMs = 10000;
// The converter's exit code when the disk refused a write of the databases
// (converter::kExitNotStored): the file its status names is not at fault and
// is left where it is; the wait ends in an error.
constexpr int kConverterNotStored = 3;
// The converter's exit code when it met damage in the databases
// (converter::kExitDamaged): the status's second line names the damaged file
// and the repair; the file on its first line is left where it is.
constexpr int kConverterDamaged = 4;

// Results of waitconverter.
enum ConvWaitResult : int {
    kConvDone = 0,   // the run completed ("1")
    kConvRerun = 1,  // a bad file was set aside: start the run again
    kConvError = -1, // convwait.lasterror says why
};

// State of the handshake; reset by runconverter, or by assigning a fresh
// instance (tests).
struct CONVWAIT {
    std::string lastline;    // last log line shown
    std::string badfile;     // the file the last run failed on ("" none)
    std::string lasterror;   // why the wait ended with kConvError
    int exitcode = 0;        // of the converter, once it ended
    // The user asked the run to stop (a click or Esc while it waited): the
    // converter was asked to stop (SIGTERM: it ends at its next boundary
    // between files, the files converted before it stored) and the wait
    // ends with kConvError and kConvStoppedText.
    bool stopasked = false;
};
constexpr const char* kConvStoppedText =
    "THE CONVERSION WAS STOPPED BY THE USER - the files converted before the stop are stored; "
    "the others wait for the next run";
extern CONVWAIT convwait;

// The copies in "badfiles" of the files set aside, in order, since the list
// was last cleared (convertimports clears it as a run begins), for the
// script's log to name.
extern std::vector<std::string> setasidefiles;

// The path of the converter program.
std::string converterprogram();

// Deletes "STATUS.FIL" and "STATUS.DAT" and starts the converter with the
// pattern and the number as its two arguments. The process id, or -1.
int startconverter(std::string_view pattern, int number);

// Waits for the run of process pid: first for the log, then for the status,
// showing the log's last line meanwhile; a click or Esc stops the run
// (CONVWAIT::stopasked). On a reported file: the bad-file
// screen, the file copied into "badfiles" (under its own name, replacing an
// older copy) and deleted, result kConvRerun.
int waitconverter(int pid);

// One command line to its end: start and wait, again after each bad file.
// kConvDone, or kConvError (convwait.lasterror).
int runconverter(std::string_view pattern, int number);

} // namespace importer
