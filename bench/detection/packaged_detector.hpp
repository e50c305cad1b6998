#pragma once
// The packaged detection library the program used before (libcld2), for the
// benchmark's side-by-side column only: the program never links it.

#include <string>
#include <string_view>

namespace olix::bench {

// The two-letter code (three letters without a row in the code table) of the
// language the library names, or "unknown" when it names none of the
// detector's 69 languages.
std::string packaged_detect(std::string_view text);

}  // namespace olix::bench
