// Scripts from anywhere (a script file is text a user or a hosting peer
// wrote): any bytes run as script lines through the interpreter, headless,
// end cleanly and never read or write outside their lines.
//
// The interpreter's calls out are stubbed, so nothing reaches the network,
// no program is started and no import or export runs: the FTP commands find
// no server, SYSTEM CMD cannot start its shell, HOST MODE does nothing.
// Everything else (the command table, every handler's reading of its line,
// the control flow, the log) runs as it stands. A RUN line can reach one
// small nested script of the home ("N.SCRIPT").
//
// What runs as long as a script asks by design is bounded here: a PAUSE
// FOR line is left out (it waits the minutes it names), and so are the
// calculated-data passes (whole-database work with tests of their own); the
// script reads at most kReadBudget bytes in all, so REPEAT SCRIPT 99 and
// long chains of repeats end.
//
// Input: the script's bytes.
#include "fuzz/fuzzhome.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/runmode.h"
#include "platform/window.h"
#include "screen/winshell.h"
#include "shell/script/commands.h"
#include "shell/script/script.h"

#include <stdio.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>

namespace {

constexpr size_t kReadBudget = 64 * 1024;

std::string homedir;

// The script as a stream over memory that ends for good once kReadBudget
// bytes were read, however often it is rewound.
struct SCRIPTSOURCE {
    std::string text;
    size_t pos = 0;
    size_t read = 0;
};

ssize_t sourceread(void* cookie, char* buf, size_t size) {
    auto* s = static_cast<SCRIPTSOURCE*>(cookie);
    if (s->read >= kReadBudget || s->pos >= s->text.size()) return 0;
    size_t n = std::min({size, s->text.size() - s->pos, kReadBudget - s->read});
    std::memcpy(buf, s->text.data() + s->pos, n);
    s->pos += n;
    s->read += n;
    return ssize_t(n);
}

int sourceseek(void* cookie, off64_t* offset, int whence) {
    auto* s = static_cast<SCRIPTSOURCE*>(cookie);
    const off64_t base = whence == SEEK_SET   ? 0
                         : whence == SEEK_CUR ? off64_t(s->pos)
                                              : off64_t(s->text.size());
    const off64_t to = base + *offset;
    if (to < 0 || to > off64_t(s->text.size())) return -1;
    s->pos = size_t(to);
    *offset = to;
    return 0;
}

// Lines left out of the input: PAUSE FOR waits the minutes it names, and
// the calculated-data passes work over the whole database (they have tests
// of their own; in an empty home they only fill their buffers).
bool leftout(std::string_view raw) {
    static const std::string_view kLeftOut[] = {
        "PAUSE FOR ",          "CREATE PARS USING YEARS",       "CREATE PARS",
        "CREATE RACERATINGPARS", "CREATE CALCULATED DATA",      "CREATE EFFICIENCY USING YEARS",
        "CREATE EFFICIENCY",
    };
    size_t at = 0;
    const std::string_view keyword =
        shell::commandkeyword(shell::findcommand(shell::normaliseline(raw), at));
    return std::find(std::begin(kLeftOut), std::end(kLeftOut), keyword) != std::end(kLeftOut);
}

std::string withoutleftout(std::string_view input) {
    std::string out;
    size_t pos = 0;
    while (pos < input.size()) {
        size_t end = input.find('\n', pos);
        end = end == std::string_view::npos ? input.size() : end + 1;
        const std::string_view line = input.substr(pos, end - pos);
        pos = end;
        if (!leftout(line.substr(0, line.find('\n')))) out.append(line);
    }
    return out;
}

void stubcalls() {
    shell::SCRIPTCALLS& c = shell::scriptcalls;
    c.convertimports = [](int16_t) { return 0; };
    c.filechartpages = [] {};
    c.cutchartpages = [](const char*, const char*, int) {};
    c.writemonthhistory = [](char*, int, int) {};
    c.downloaddata = [](int) { return 0; };
    c.buildjocktrainer = [] {};
    c.recalcentries = [] {};
    c.exportoutings = [] { return 0; };
    c.exportalltracks = [](int) { return true; };
    c.exportraceratings = [](int) { return true; };
    c.exportefficiency = [](int) { return true; };
    c.exportjocktrainer = [] { return reports::EXPORTRESULT{}; };
    c.listracecards = [] { return true; };
    c.selvannamenu = [](int) { return 0; };
    c.exportchartdata = [] { return 0; };
    c.simulcasttipsheet = [](int, int) {};
    c.setpriority = [](platform::Priority) { return true; };
    c.minimise = [] {};
    c.hostmode = [] {};
    c.spawnprocess = [](const std::vector<std::string>&, const platform::SpawnOptions&) {
        return -1;
    };
    c.checkconnection = [](int) { return 0; };
    c.ftpputasync = [](platform::FtpSession*, std::string_view, std::string_view, bool, int) {
        return 0;
    };
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    homedir = fuzzhome::make("torvane-fuzz-script-XXXXXX");
    platform::selectBackend(platform::Backend::Null);
    platform::writeWholeFile("\\torvroot\\N.SCRIPT", "* nested\nREPEAT SCRIPT 2\nGOTO END\nEND\n");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static platform::TestClock clock;
    platform::setClock(&clock);
    platform::nullwindow::reset();
    screen::winshell = screen::WINSHELL{};
    shell::scriptstate = shell::SCRIPTSTATE{};
    shell::scriptcalls = shell::SCRIPTCALLS{};
    stubcalls();
    platform::batchflag = 1;

    SCRIPTSOURCE source;
    source.text = withoutleftout(std::string_view(reinterpret_cast<const char*>(data), size));
    cookie_io_functions_t io{};
    io.read = sourceread;
    io.seek = sourceseek;
    std::FILE* script = fopencookie(&source, "r", io);
    std::FILE* log = std::fopen((homedir + "/F.res").c_str(), "w");
    if (!script || !log) __builtin_trap();
    shell::scriptstate.scriptlog = log;
    shell::runscript(script, log);
    if (shell::scriptstate.depth != 0) __builtin_trap();
    shell::scriptstate.scriptlog = nullptr;
    std::fclose(script);
    std::fclose(log);
    return 0;
}
