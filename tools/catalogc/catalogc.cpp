// catalogc WORKHOME COMPONENTS STAGEHOME
//
// Builds the field catalogues of the method language at build time: writes
// the declaration sources made from the record field tables ("structures.h",
// "table1structure.h", "table2structure.h") and a copy of the authored
// template source COMPONENTS ("components.c") into WORKHOME/source, runs the
// catalogue compiler with WORKHOME as the home folder, and copies "dbmethod",
// "dbcomponent", "dbtable1" and "dbtable2" into STAGEHOME. The key files stay
// in WORKHOME. Fails (exit 1) on a name that breaks the naming rules, on any
// line the compiler could not take, and on a failed run.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "builder/compiler.h"
#include "builder/fieldsource.h"
#include "platform/files.h"

namespace {

bool copyreal(const std::string& from, const std::string& to) {
    const int in = platform::openRealFile(from, platform::kOpenRead);
    if (in < 0) return false;
    std::string data(size_t(std::max<int64_t>(platform::fileSize(in), 0)), '\0');
    const bool read = platform::readAt(in, data.data(), data.size(), 0) == int64_t(data.size());
    platform::closeFile(in);
    const int out = platform::openRealFile(to, platform::kOpenCreate);
    if (!read || out < 0) return false;
    const bool ok = platform::writeAt(out, data.data(), data.size(), 0) == int64_t(data.size());
    platform::closeFile(out);
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: catalogc WORKHOME COMPONENTS STAGEHOME\n");
        return 2;
    }
    const std::string work = argv[1], components = argv[2], stage = argv[3];
    if (setenv("TORVANE_HOME", work.c_str(), 1) != 0 || !platform::makeFolder("\\torvroot\\source")) {
        std::fprintf(stderr, "catalogc: cannot make %s/source\n", work.c_str());
        return 1;
    }
    std::vector<std::string> problems;
    const struct {
        builder::FIELDSOURCE which;
        const char* file;
    } sources[] = {
        {builder::FIELDSOURCE::Structures, "\\torvroot\\source\\structures.h"},
        {builder::FIELDSOURCE::Table1, "\\torvroot\\source\\table1structure.h"},
        {builder::FIELDSOURCE::Table2, "\\torvroot\\source\\table2structure.h"},
    };
    for (const auto& s : sources) {
        if (!platform::writeWholeFile(s.file, builder::fieldsource(s.which, problems))) {
            std::fprintf(stderr, "catalogc: cannot write %s\n", s.file);
            return 1;
        }
    }
    if (!copyreal(components, work + "/source/components.c")) {
        std::fprintf(stderr, "catalogc: cannot copy %s\n", components.c_str());
        return 1;
    }
    for (const std::string& p : problems) std::fprintf(stderr, "catalogc: %s\n", p.c_str());
    const int rc = builder::compilemethodbuilder();
    for (const std::string& n : builder::compilernotes) std::fprintf(stderr, "catalogc: %s\n", n.c_str());
    if (rc != 1) {
        std::fprintf(stderr, "catalogc: the compiler stopped (a source or a catalogue could not be opened)\n");
        return 1;
    }
    if (!problems.empty() || !builder::compilernotes.empty()) return 1;
    for (const char* c : {"dbmethod", "dbcomponent", "dbtable1", "dbtable2"}) {
        if (!copyreal(work + "/" + c, stage + "/" + c)) {
            std::fprintf(stderr, "catalogc: cannot copy %s into %s\n", c, stage.c_str());
            return 1;
        }
    }
    return 0;
}
