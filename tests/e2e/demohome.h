// The demo's home, made once for a test suite that rates the sample card:
// scripts/demo run headless into a scratch folder beside the built programs.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/process.h"
#include "tests/support/testsupport.h"

// Makes the demo's home under `scratch` and returns its path, or an empty
// path after printing the demo's log when the demo failed.
inline std::filesystem::path makedemohome(const testsupport::TempDir& scratch, int limitMs) {
    std::filesystem::create_directory_symlink(std::string(TORVANE_BINARY_DIR) + "/bin", scratch / "bin");
    testsupport::copyTree(TORVANE_STAGE_HOME, scratch / "home");
    platform::SpawnOptions opts;
    opts.env = {"TORVANE_HEADLESS=1", "DISPLAY="};
    opts.stdoutFile = scratch / "demo.log";
    opts.stderrToStdout = true;
    opts.workingFolder = TORVANE_SOURCE_DIR;
    const int status = testsupport::runbounded(
        {"/bin/bash", std::string(TORVANE_SOURCE_DIR) + "/scripts/demo", scratch.path()}, opts, limitMs);
    if (status == 0) return scratch / "demo-home";
    std::fprintf(stderr, "%s\n", testsupport::readFile(scratch / "demo.log").c_str());
    return {};
}

