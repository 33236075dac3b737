// The column builder's operations page and IF builder: the stack operations
// of a step, its filter, its IF clause, and the step whose result a
// two-operand operation combines with.
#include "builder/columnbuilder.h"
#include "builder/columnpage.h"
#include "builder/evalcontext.h"
#include "engine/ppfiltermenu.h"
#include "engine/tuningiface.h"
#include "screen/forms.h"
#include "screen/winshell.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace builder {

namespace {

using namespace columnpage;

constexpr const char* kOperationsForm = "\\torvroot\\columnx7.tmp";
constexpr const char* kOperationsIfForm = "\\torvroot\\columny7.tmp";
constexpr const char* kIfForm = "\\torvroot\\ifstate.tmp";
constexpr const char* kFilterIfForm = "\\torvroot\\bldfilt1.tmp";
constexpr const char* kFilterForm = "\\torvroot\\bldfilter.tmp";
constexpr const char* kNumberForm = "\\torvroot\\entrvalu.tmp";
constexpr const char* kIfHelp = "\\TORVROOT\\IFSTATE.TXT";
constexpr const char* kEnter = " ENT";

constexpr const char* kOnlyOneOperand = "Only RIGHT COLUMN Operations and ENTER May be used";
constexpr const char* kNoPreviousSteps = "NO PREVIOUS STEPS FOUND";
constexpr const char* kIfOpen = "FINISH THE IF CONDITION FIRST: AND, OR, ELSE, BELSE OR ENT";
constexpr const char* kIfNotOpen = "AND AND OR FOLLOW AN IF CONDITION";

constexpr int kOperandRows = 6;
constexpr int kNumberLimit = 9999999;
constexpr int kNumberDigits = 7;

// Codes of the operations page and the IF builder.
constexpr int kOperation = 91, kDelete = 92, kFilter = 93;
constexpr int kCondition = 91, kConnector = 92, kElse = 93, kClause = 94, kRemove = 99;
constexpr int kHelp = 106;

COLUMN& image() { return methodstate.builderimage; }

bool hasfunction(const std::string& step) { return step.find('(') != std::string::npos; }

// The earliest operation name with a blank before it, or npos.
size_t firstoperation(std::string_view text) {
    size_t best = std::string_view::npos;
    for (const char(&name)[4] : kOperationNames) {
        const std::string blanked = std::string(" ") + name;
        const size_t at = text.find(blanked);
        if (at != std::string_view::npos && at + 1 < best) best = at + 1;
    }
    return best;
}

// The operation list of a step: from the earliest operation name when the
// step has an IF clause, else from two characters after its first ")".
std::string_view operationlist(std::string_view step) {
    if (step.find(" IF") != std::string_view::npos) {
        const size_t at = firstoperation(step);
        return at == std::string_view::npos ? std::string_view{} : step.substr(at);
    }
    const size_t close = step.find(')');
    if (close == std::string_view::npos || close + 2 >= step.size()) return {};
    return step.substr(close + 2);
}

bool twooperands(rpnop op) { return op == rpnop::ADD || op == rpnop::SUB || op == rpnop::MUL || op == rpnop::DIV; }

// The operand rows of the operations page and the IF builder: the steps from
// the operand step down. Returns the operand step (below 1: none).
int operandrows(const PAGE& page, int s, const char* none) {
    const int p = s > 1 ? buildcompare(s) - 1 : 0;
    if (p < 1) {
        setfield(page, 5, "NONE", kAttrNote);
        setfield(page, 6, none, kAttrNote);
        return p;
    }
    char label[16];
    for (int k = 0; k < kOperandRows && p - k >= 1; k++) {
        const uint8_t attr = k == 0 ? kAttrCurrent : kAttrOther;
        std::snprintf(label, sizeof label, "STEP %d", p - k);
        setfield(page, 5 + 2 * k, label, attr);
        setfield(page, 6 + 2 * k, steptext(image(), p - k), attr);
    }
    return p;
}

// The step's head rows: the column's name and description, "STEP n", the text.
void steprows(const PAGE& page, int s) {
    char label[16];
    std::snprintf(label, sizeof label, "STEP %d", s);
    setfield(page, 1, std::string(image().name, strnlen(image().name, sizeof image().name)));
    setfield(page, 2, std::string(image().description, strnlen(image().description, sizeof image().description)));
    setfield(page, 3, label);
    setfield(page, 4, steptext(image(), s));
}

// The step's own filter: on (with the filter screen), off, or with the IF
// option the IF builder.
void stepfilter(int s) {
    COLUMN& c = image();
    const int k = s - 1;
    auto filteron = [&] {
        c.stepfilter[k] = 1;
        // The filter block sits in a packed record: edited by value.
        engine::PPFILTER filter = c.filter[k];
        screen::winshell.mousecode = 0;   // the choice's click is not one of the filter screen
        engine::ppfiltermenu(filter);
        c.filter[k] = filter;
    };
    if (methodstate.ifstate) {
        switch (screen::showchoice(kFilterIfForm, nullptr)) {
        case 1: filteron(); break;
        case 2: buildifstep(s); break;
        case 3: c.stepfilter[k] = 0; break;
        default: break;
        }
    } else {
        switch (screen::showchoice(kFilterForm, nullptr)) {
        case 1: filteron(); break;
        case 2: c.stepfilter[k] = 0; break;
        default: break;
        }
    }
}

// Writes `item` into the step at its " ENT", or at its end. False, with the
// status message, when the text would pass 99 characters.
bool putitem(int s, std::string_view item, bool overenter) {
    std::string step = steptext(image(), s);
    const size_t at = step.find(kEnter);
    if (at != std::string::npos && overenter) step = step.substr(0, at) + std::string(item) + step.substr(at + 4);
    else if (at != std::string::npos) step = step.substr(0, at) + std::string(item);
    else step += std::string(item);
    return setstep(image(), s, step);
}

} // namespace

// ---- The pieces ---------------------------------------------------------------------

int buildcompare(int s) {
    if (s < 1 || s > kColumnSteps) return s;
    const std::string own = steptext(image(), s);
    int k = s;
    std::string_view extra;
    if (s > 1 && own.find("COMPARE(") != std::string::npos) {
        const size_t at = firstoperation(own);
        if (at != std::string::npos && own.size() - at >= 3) extra = std::string_view(own).substr(at);
        k = s - 1;
    }
    const std::string step = steptext(image(), k);
    int r = k;
    for (std::string_view list : {extra, operationlist(step)}) {
        for (size_t at = 0; at < list.size(); at += 4) {
            if (uint8_t(list[at]) <= ' ') break;
            const rpnop op = operationat(list, at);
            if (op == rpnop::none) continue;
            if (twooperands(op)) {
                r--;
                if (r > 0) r = buildcompare(r);
            }
        }
    }
    return r;
}

bool ifopen(std::string_view step) {
    size_t last = std::string_view::npos;
    bool open = false;
    for (const char* word : {" IF", " AND", " OR"}) {
        const size_t at = step.rfind(word);
        if (at != std::string_view::npos && (last == std::string_view::npos || at > last)) {
            last = at;
            open = std::strcmp(word, " IF") == 0;
        }
    }
    return open;
}

std::string removelastitem(std::string_view step) {
    std::string t(step);
    const size_t close = t.find(')');
    // Nothing up to and with the function's ")" is taken.
    const size_t keep = close == std::string::npos ? 0 : close + 1;
    if (t.empty() || t.back() == ')') return t;
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    while (t.size() > keep && t.back() != ' ' && !digit(t.back())) t.pop_back();
    if (t.size() <= keep) return t;
    if (t.back() == ' ') {
        t.pop_back();
        return t;
    }
    // A number (its sign with it), the character before it, then the word
    // of its clause.
    while (t.size() > keep && (digit(t.back()) || t.back() == '.')) t.pop_back();
    if (t.size() > keep && t.back() == '-') t.pop_back();
    if (t.size() > keep) t.pop_back();
    for (int n = 0; n < 5 && t.size() > keep && !digit(t.back()); n++) t.pop_back();
    if (t.size() > keep && !digit(t.back())) t.pop_back();
    return t;
}

std::string stepnumber(float value) {
    char buf[64];
    std::snprintf(buf, sizeof buf, " %f", double(value));
    std::string s = buf;
    if (s.find('.') != std::string::npos) {
        s.erase(s.find_last_not_of('0') + 1);
        if (s.back() == '.') s.pop_back();
    }
    return s;
}

// ---- The pages ----------------------------------------------------------------------

int stepoperations(int s) {
    if (s < 1 || s > kColumnSteps) return 0;
    COLUMN& c = image();
    if (!hasfunction(steptext(c, s)) && choosefunction(s) == 0) return 0;
    if (steptext(c, s).find("COMPARE(LAST_RESULT)") != std::string::npos) buildifstep(s);
    for (;;) {
        PAGE page;
        if (!showpage(methodstate.ifstate ? kOperationsIfForm : kOperationsForm, page)) return 0;
        steprows(page, s);
        const int p = operandrows(page, s, kOnlyOneOperand);
        std::string text;
        const int code = waitpick(page, 0, &text);
        const std::string step = steptext(c, s);
        if (code == kBack) {
            if (step.find(kEnter) == std::string::npos) putitem(s, kEnter, false);
            return 0;
        }
        if (code >= 1 && code <= kOperandRows) {
            if (s - code + 1 >= 1) choosefield(s - code + 1);
        } else if (code == kOperation) {
            const bool enter = step.find(kEnter) != std::string::npos;
            if (enter && text.find("ENT") != std::string::npos) return 0;
            if (text.size() < 4) continue;
            if (p >= 1 || text.find('1') != std::string::npos) {
                if (!putitem(s, std::string_view(text).substr(0, 4), true)) continue;
            }
            if (steptext(c, s).find(kEnter) != std::string::npos) return 0;
        } else if (code == kDelete) {
            deletestep(c, s);
            return 0;
        } else if (code == kFilter) {
            stepfilter(s);
        } else if (code == kHelp) {
            openhelp(text);
        }
    }
}

int buildifstep(int s) {
    if (s < 1 || s > kColumnSteps) return 0;
    COLUMN& c = image();
    if (!hasfunction(steptext(c, s)) && choosefunction(s) == 0) return 0;
    for (;;) {
        PAGE page;
        if (!showpage(kIfForm, page)) return 0;
        steprows(page, s);
        operandrows(page, s, kNoPreviousSteps);
        std::string text;
        const int code = waitpick(page, 0, &text);
        if (code == kBack) return 0;
        const std::string before = steptext(c, s);
        if (code >= kCondition && code <= kClause) {
            if (code == kCondition && ifopen(before)) {
                tell(kIfOpen);
                continue;
            }
            if (code == kConnector && !ifopen(before)) {
                tell(kIfNotOpen);
                continue;
            }
            if (before.find(kEnter) != std::string::npos && text.find("ENT") != std::string::npos) return 0;
            if (!putitem(s, text, false)) continue;
            if (code == kCondition || code == kElse) {
                const float v = engine::valuepanel(0, -kNumberLimit, kNumberLimit, kNumberDigits, kNumberForm);
                // A clause without its number is taken back whole.
                if (!setstep(c, s, steptext(c, s) + stepnumber(v))) setstep(c, s, before);
            }
            if (steptext(c, s).find(kEnter) != std::string::npos) return 0;
        } else if (code == kRemove) {
            setstep(c, s, removelastitem(before));
        } else if (code == kHelp) {
            openhelp(kIfHelp);
        }
    }
}

} // namespace builder
