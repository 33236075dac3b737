// The custom-method report and the single-column run: the current race
// rated by the method in the method buffer or by the builder's column image,
// shown on its book page, written to the print file, or, while stored races
// are rated, only scored, ranked and tallied.
#pragma once

#include <string_view>

namespace builder {

// Loads the current race and runs methodreport; 0 done, -1 the race could
// not be loaded.
int runmethod(std::string_view form);

// Loads the current race and runs columnreport; 0 done, -1 the race could
// not be loaded.
int runcolumn(std::string_view form);

} // namespace builder
