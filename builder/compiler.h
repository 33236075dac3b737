// The catalogue compiler: builds the catalogues of the method language
// (builder/catalog.h) from annotated declaration sources in the home
// folder's "source" folder. No menu or script reaches it; the build runs it
// through tools/catalogc on the generated and authored sources, and the
// catalogues it writes ship in the staged home.
//
//   section    source                                catalogue   adder
//   fields     "\torvroot\source\structures.h"       dbmethod    addmethodentry
//   templates  "\torvroot\source\components.c"       dbcomponent addcomponent
//   table 1    "\torvroot\source\table1structure.h"  dbtable1    addtableentry(0)
//   table 2    "\torvroot\source\table2structure.h"  dbtable2    addtableentry(1)
//
// Each section recreates its catalogue empty and its key file ("dbmethodkey"
// and so on: B+tree, 512-byte pages, key = entry name, record number); the
// program reads none of the key files. A source that cannot be opened ends
// the run there: the catalogues of the sections before it are complete, the
// later ones untouched. "dbtable3" .. "dbtableA" are never written.
//
// Declaration sources (the three field sections):
//   - lines before the one holding "Begin compilemethodbuilder" are ignored;
//     the line holding "End compilemethodbuilder" ends the section;
//   - "struct NAME" opens a record (records nest; an entry takes the name
//     of the innermost one), a line beginning "}" closes it, a line that is
//     empty or begins with "/" is skipped;
//   - any other line declares a member: "TYPE name[d1][d2]; /* text */"
//     with TYPE one of char (type 1, 1 byte), short (2, 2 bytes), long (3,
//     4 bytes), float (4, 4 bytes) and time_... (4, 4 bytes). The entry is
//     RECORD_NAME upper-cased, of size element x d1 x d2, at the running
//     offset of the section (no padding), described by the comment's text
//     up to 61 characters or the first "*". A line holding "!SKIP" takes its
//     room in the layout but adds no entry.
// The templates source: between "Start of Components" and "End of
// Components", a line "short C_NAME(...)" declares template NAME, and the
// line after it is its comment: "/* text @ALL or SINGLE */" (the flag when
// "@ALL or SINGLE" stands there; the text up to 80 characters, the first "@"
// or the comment's end).
//
// Lines are read up to 199 characters. A name is cut to 39 characters.
#pragma once

#include <string>
#include <vector>

#include "builder/catalog.h"

namespace builder {

// Runs the four sections. 1 after the last section; 0 when a source could
// not be opened or a catalogue or key file could not be created (the run
// ends there).
int compilemethodbuilder();

// What the last run met that a source should not hold (a member line of
// another type or without a comment, a name cut short, an offset out of
// range), one line each with the source and line number. The tool that runs
// the compiler at build time fails on any.
extern std::vector<std::string> compilernotes;

// The parts of the compiler.
// Appends the member name, upper-cased, to the entry name (record name and
// "_"), cut to 39 characters; false when it had to be cut.
bool catalogname(char (&entry)[kEntryNameBytes], std::string_view member);
// The element count of the dimensions of a member line ("[3][2]" gives 6,
// none 1); -1 for a dimension that is not a positive whole number.
int arraydims(std::string_view line);
// Add an entry to the open catalogue of the section: when the key file
// holds the name the entry overwrites that record (1); otherwise it is
// appended and its key inserted (the record number). -1 when the key could
// not be inserted or the record not written.
int addmethodentry(const DICTENTRY& entry);
int addcomponent(const COMPONENT& entry);
int addtableentry(const DICTENTRY& entry, int table);

} // namespace builder
