// pagegen DESCRIPTION FOLDER: writes the page the description makes into
// FOLDER under its own name (see pagegen.h for the description).
// pagegen --sample NAME FOLDER: writes a fixed sample page ("chart1":
// "AQU20240105C.HTM", "entries": "AQU20240105E.HTM", "workouts":
// "AQU20240105W.HTM").
#include "tools/pagegen/pagegen.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3 && !(argc == 4 && std::string(argv[1]) == "--sample")) {
        std::fprintf(stderr, "usage: pagegen DESCRIPTION FOLDER\n       pagegen --sample chart1|chart2|entries|workouts FOLDER\n");
        return 2;
    }
    std::string description;
    if (argc == 4) {
        description = std::string(pagegen::sample(argv[2]));
        if (description.empty()) {
            std::fprintf(stderr, "pagegen: no sample %s\n", argv[2]);
            return 2;
        }
    } else {
        std::ifstream in(argv[1], std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "pagegen: cannot read %s\n", argv[1]);
            return 1;
        }
        std::stringstream text;
        text << in.rdbuf();
        description = text.str();
    }
    pagegen::PAGEFILE page;
    std::string error;
    if (!pagegen::generate(description, page, error)) {
        std::fprintf(stderr, "pagegen: %s\n", error.c_str());
        return 1;
    }
    const std::string path = std::string(argv[argc - 1]) + "/" + page.name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << page.bytes;
    if (!out) {
        std::fprintf(stderr, "pagegen: cannot write %s\n", path.c_str());
        return 1;
    }
    return 0;
}
