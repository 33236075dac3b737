// The shell's small screens on the null window: the staged forms they show
// copied into the temporary home, clicks on a form's items by their codes,
// the text of a form's fields, and the editor and opener launches recorded.
#pragma once

#include "tests/screen/formfixture.h"
#include "tests/support/formcheck.h"

#include <string>
#include <vector>

namespace screenstest {

class ScreensTest : public formtest::FormTest {
protected:
    void SetUp() override {
        FormTest::SetUp();
        for (const char* f : {"custom.plt", "entrfltr.plt", "enternum.plt", "helpmenu.plt",
                              "qmenu.plt", "q1.plt", "q2.plt", "q3.plt", "horselist.plt"})
            copystaged(f);
        launches.clear();
        screen::services.runprogram = [](bool wait, bool, std::string_view program,
                                         std::string_view arg) {
            launches.push_back(std::string(program) + " " + std::string(arg) +
                               (wait ? " (wait)" : ""));
        };
        screen::services.runprogramargs = [](bool wait, std::string_view program,
                                             const std::vector<std::string>& args) {
            std::string line(program);
            for (const std::string& a : args) line += " " + a;
            launches.push_back(line + (wait ? " (wait)" : ""));
        };
    }
    void copystaged(const char* name) {
        testsupport::writeFile(home / name,
                               testsupport::readFile(std::string(TORVANE_STAGE_HOME) + "/" + name));
    }

    // One click on the centre of the item of `type` with `code` (with
    // `nth`: the code-th item of that type, from 1) on a staged form, then a
    // Shift key, so that each click is one pick.
    static void clickitem(const char* form, uint8_t type, int code, bool nth = false) {
        int n = 0;
        for (const twform::Point& p : testsupport::stagedPoints(form))
            if (p.type == type && (nth ? ++n == code : p.code == code)) {
                click((screen::pixelx(uint16_t(p.x1)) + screen::pixelx(uint16_t(p.x2))) / 2,
                      (screen::pixely(uint16_t(p.y1)) + screen::pixely(uint16_t(p.y2))) / 2);
                platform::nullwindow::post({platform::kMsgKeyDown, 0x10, 0});
                return;
            }
        ADD_FAILURE() << form << " has no item " << code;
    }
    static void clickcode(const char* form, int code) { clickitem(form, twform::kPtAction, code); }
    static void clickchoice(const char* form, int code) {
        clickitem(form, twform::kPtLabelChoice, code);
    }
    // Keys of a number panel, typed in order.
    static void type(const char* panel, const std::vector<int>& keys) {
        for (int k : keys) clickcode(panel, k);
    }

    // Text field n of the form up, trailing blanks cut.
    static std::string field(int n) {
        const int index = screen::findfield(screen::kPtText, n);
        char buf[128] = {};
        screen::getfieldtext(index, buf, sizeof buf - 1, 0);
        std::string s = buf;
        s.erase(s.find_last_not_of(' ') + 1);
        return s;
    }
    static int colour(int n) { return screen::fieldattr(screen::findfield(screen::kPtText, n)) & 0x7F; }

    static inline std::vector<std::string> launches;
};

} // namespace screenstest
