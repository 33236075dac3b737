// The converter program: one run converts the batch of vendor files that a
// wildcard pattern names, and reports to the main program through files.
//
// Command line: "<pattern> <number>", for example "\torvroot\inpfiles\*.drf 1"
// (the number 1 marks a rebuild: a ".DRF" of "programs" is then converted
// whole, with or without its ".XRD"). The pattern's folder chooses the
// mode:
//   - "inpfiles": each file is converted; a ".DRF" whose ".XRD" is there goes
//     with it into "\torvroot\rebuild\<letters>\" (the leading letters of its
//     name), one without into "\torvroot\programs\"; leftover ".xrd" files
//     follow into "programs";
//   - "programs": a ".DRF" is converted once its ".XRD" has arrived (in a
//     rebuild, every ".DRF"), and the pair moves into the rebuild folder;
//     lone ".xrd" files move there too;
//   - "rebuild": every ".DRF" of the first 300 subfolders of
//     "\torvroot\rebuild" is converted again, in place; subfolders whose
//     names hold ABORT, INVALID or PROBLEM (all capitals or all small
//     letters) are passed over.
// A pattern without "*" or "?" converts just the named file: nothing is
// logged for it and nothing is moved.
//
// The run changes nothing outside the home folder. The pattern's "." and
// ".." are resolved first; a pattern whose folder is not under the home
// folder (a ".." above "\torvroot", or a folder that is a link to
// elsewhere) is refused. Names of the listings that hold '\', '/' or a
// control character are passed over (kLogUnlisted), and a file is moved only
// from and into places under the home folder (kLogOutside).
//
// Handshake with the main program, in the home folder:
//   "filesconverted.txt"  appended log lines of the run (see kLog*)
//   "STATUS.FIL"          written last, as "STATUS.DAT" renamed: "1" after a
//                         normal run; otherwise the path of the file that
//                         was being processed when the run ended, which the
//                         main program sets aside in "badfiles" before it
//                         starts the converter again.
//
// Ending early (exit code 255, the -1 of the original platform):
//   - a file that fails to convert: the run saves the track list, syncs and
//     closes the databases, then reports that file;
//   - SIGINT, SIGTERM or SIGHUP: the run stops the same way at the next
//     boundary between files, where no file is at fault, so the status holds
//     kNoFileYet and the main program sets no file aside;
//   - a crash signal (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT): the handler
//     only writes the log line and the status (the file being converted, or
//     kNoFileYet between files), with async-signal-safe calls, and ends the
//     process; key-file pages half changed are never written, and the key
//     files' rollback journals restore them at the next open.
// After every converted file the databases are synced and the track list is
// saved, so what a later crash leaves behind never names a converted file
// whose records were lost.
#pragma once

#include <string>

namespace converter {

constexpr const char* kStatusTemp = "\\TORVROOT\\STATUS.DAT";
constexpr const char* kStatusFile = "\\TORVROOT\\STATUS.FIL";
constexpr const char* kWireUpdateFile = "\\torvroot\\wireupdate.txt";
constexpr const char* kRebuildFolder = "\\torvroot\\rebuild";
constexpr const char* kProgramsFolder = "\\torvroot\\programs";
constexpr const char* kInpfilesFolder = "\\torvroot\\inpfiles";
// The file being processed before any file was touched.
constexpr const char* kNoFileYet = "ROKA";

// Log lines of a run (printf formats), in the order they come.
constexpr const char* kLogStart = "Daltrex.exe Activated - %s\n";
constexpr const char* kLogNamesDone = "Conversion of filenames completed\n";
constexpr const char* kLogProcessing = "Processing %s\n";
constexpr const char* kLogNormalEnd = "Daltrex.exe exited normally\n";
constexpr const char* kLogAborted = "Daltrex.exe aborted: file being processed: %s\n";
// Once a run for each name or path (control characters shown as "\xNN").
constexpr const char* kLogUnlisted =
    "Passed over, a name holding a separator or a control character: %s\n";
constexpr const char* kLogOutside = "Left alone, outside the home folder: %s\n";
constexpr const char* kLogNotKept = "What the file stored could not be written to the disk: %s\n";

// Subfolders of the rebuild folder a rebuild run visits.
constexpr int kRebuildEntries = 300;
// Letters of a name that name its subfolder of the rebuild folder.
constexpr int kRebuildLettersMax = 10;
// Attempts, kStatusRetryMs apart, at giving "STATUS.DAT" its final name
// before the run gives up and ends without a status (the waiting main
// program then reports the converter's failure).
constexpr int kStatusRenameTries = 50;
constexpr int kStatusRetryMs = 100;

// Exit codes: a normal run; a run that ended early with its status written;
// a command line that names no folder of the home folder (no status); a run
// that ended because the disk refused a write of the databases (a full
// disk), its status naming the file being converted as after any early end:
// that file is not at fault, and the main program leaves it where it is
// (importer::kConverterNotStored is the same number).
constexpr int kExitNormal = 0;
constexpr int kExitAborted = 255;
constexpr int kExitUsage = 2;
constexpr int kExitNotStored = 3;
// A run that ended because the databases it writes are damaged (a key-file
// page that does not check, say): its status names the file being converted
// on the first line and the damage, with its repair, on the second; that
// file is not at fault either (importer::kConverterDamaged is the same
// number).
constexpr int kExitDamaged = 4;

// Runs the converter on the command line and returns the exit code. Installs
// the signal handlers; the databases, the log and the trouble rules are
// closed again when it returns.
int convmain(const std::string& cmdline);

// The stop that SIGINT, SIGTERM and SIGHUP ask for; the run honours it at the
// next boundary between files. Tests set it directly.
void requeststop();

} // namespace converter
