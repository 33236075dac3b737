// Helpers shared by the tests of every subsystem.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform { struct SpawnOptions; }

namespace testsupport {

// A fresh temporary folder, removed with everything in it when the object
// dies.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    // path() + "/" + rel
    std::string operator/(std::string_view rel) const;

private:
    std::string path_;
};

// A temporary home folder: TORVANE_HOME points at it (and the current folder
// is it) for the object's life; both are restored afterwards.
class TempHome : public TempDir {
public:
    TempHome();
    ~TempHome();

private:
    std::string oldHome_;
    bool hadHome_ = false;
    std::string oldCwd_;
};

// Writes or reads a whole file by real path; the folders above are made.
void writeFile(const std::string& path, std::string_view data);
std::string readFile(const std::string& path);
bool exists(const std::string& path);
// The values a script log's lines carry after `label` ("Target Value = "),
// each ending at a comma, blank or line end, in order.
std::vector<std::string> logvalues(const std::string& log, const std::string& label);
// Copies a folder tree (the staged home into a temporary home, say).
void copyTree(const std::string& from, const std::string& to);
// Empties the "methods" and "columns" folders of a home copied from the
// staged one, for tests that lay out their own methods and columns (the
// shipped ones would stand in their lists).
void clearshippedmethods(const std::string& home);

// What `body` prints on standard output while that output is a terminal,
// as a user watching a run sees it (progress is printed only then).
std::string printedonterminal(const std::function<void()>& body);
// Why no terminal can be opened for printedonterminal here (a chroot with
// /dev but without /dev/pts), or "" when one can.
std::string noterminal();
// Skips the rest of a test that watches a terminal, saying why, where none
// can be opened: as a test of the real files skips without them.
#define TORVANE_SKIP_WITHOUT_TERMINAL()                                              \
    do {                                                                             \
        if (const std::string why_ = testsupport::noterminal(); !why_.empty())       \
            GTEST_SKIP() << why_;                                                    \
    } while (0)

// Runs a program and waits at most limitMs for it: its exit status, or -1
// when it could not start or did not end in time (it is then killed, so no
// test leaves a process behind).
int runbounded(const std::vector<std::string>& argv, const platform::SpawnOptions& options, int limitMs);

// Passes when two texts are equal; otherwise fails with the number of the
// first line that differs and that line and a few after it from each side
// ("-" expected, "+" got), so a failing golden file shows where it differs.
::testing::AssertionResult sametext(std::string_view expected, std::string_view got);

// Compares a text with the golden file at `path` as sametext does; with
// TORVANE_REGEN_GOLDEN set the file is written from the text first. A
// missing file fails, naming it.
::testing::AssertionResult matchesgolden(const std::string& path, std::string_view got);

} // namespace testsupport
