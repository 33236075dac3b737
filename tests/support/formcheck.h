// Checks of compiled screen files for the tests of every subsystem: the
// points the field pre-pass makes of a page of a form or book in the staged
// home folder, in address-table order, and their codes.
//
//   auto pts = testsupport::stagedPoints("pickclr.plt");
//   EXPECT_EQ(testsupport::pointCodes(pts, twform::kPtAction), (std::vector<int>{90, 1, ...}));
//   EXPECT_EQ(testsupport::pointCount(pts, twform::kPtText), 12);
#pragma once

#include "tools/twform/twform.h"

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// The points of page `page` of the staged file `name` (as named in the home
// folder, "pickclr.plt" or "DOGS.BK"). A missing file or a page the pre-pass
// cannot walk fails the calling test and gives no points.
std::vector<twform::Point> stagedPoints(const std::string& name, int page = 1);
// The compiled bytes of a staged file, or of a test form (tests/forms) of
// that name (empty, with a test failure, when missing).
std::vector<uint8_t> stagedFile(const std::string& name);
// The codes (choice byte, byte 12 or numeric index) of the points of one type
// (twform::kPt...), in table order.
std::vector<int> pointCodes(const std::vector<twform::Point>& points, uint8_t type);
// The texts (text-field characters, labels, action texts) of one type.
std::vector<std::string> pointTexts(const std::vector<twform::Point>& points, uint8_t type);
int pointCount(const std::vector<twform::Point>& points, uint8_t type);
// The codes first to last, both included, to compare with pointCodes.
inline std::vector<int> codeRange(int first, int last) {
    std::vector<int> v;
    for (int i = first; i <= last; i++) v.push_back(i);
    return v;
}

} // namespace testsupport
