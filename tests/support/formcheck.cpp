/*
 * Reads a compiled screen file from the staged home folder, or else from the test forms folder,
 * and turns one page of it into the field pre-pass's points; the other helpers pick points of one
 * type out as codes, texts or a count. Failures are reported to the running test with ADD_FAILURE,
 * and the caller gets an empty result and goes on.
 */
#include "tests/support/formcheck.h"

#include "tools/twform/fileutil.h"

#include <gtest/gtest.h>

namespace testsupport {

std::vector<uint8_t> stagedFile(const std::string& name) {
    std::vector<uint8_t> bytes;
    const std::string path = std::string(TORVANE_STAGE_HOME) + "/" + name;
    // The staged home copy comes first; the test form of that name is read only when it is
    // missing.
    if (twform::readbytes(path, bytes)) return bytes;
    const std::string test = std::string(TORVANE_TEST_FORMS) + "/" + name;
    // The test fails only when neither file can be read, and empty bytes are returned.
    if (!twform::readbytes(test, bytes)) ADD_FAILURE() << "no staged screen file " << path << " nor " << test;
    return bytes;
}

std::vector<twform::Point> stagedPoints(const std::string& name, int page) {
    std::vector<uint8_t> bytes = stagedFile(name);
    // A missing file has already failed the test, so no second failure is added.
    if (bytes.empty()) return {};
    twform::PageFields f;
    std::string err;
    if (!twform::fieldsof(bytes, page, f, err)) {
        ADD_FAILURE() << name << " page " << page << ": " << err;
        return {};
    }
    return f.points;
}

std::vector<int> pointCodes(const std::vector<twform::Point>& points, uint8_t type) {
    std::vector<int> codes;
    for (const auto& p : points)
        if (p.type == type) codes.push_back(p.code);
    return codes;
}

std::vector<std::string> pointTexts(const std::vector<twform::Point>& points, uint8_t type) {
    std::vector<std::string> texts;
    for (const auto& p : points)
        if (p.type == type) texts.push_back(p.text);
    return texts;
}

int pointCount(const std::vector<twform::Point>& points, uint8_t type) {
    int n = 0;
    // The comparison adds 1 for each point of that type.
    for (const auto& p : points) n += p.type == type;
    return n;
}

} // namespace testsupport
