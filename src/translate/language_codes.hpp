#pragma once
// The languages of the detector, named by their three-letter codes, and the
// two-letter codes in which the rest of the system names them.

#include <string_view>

namespace olix::translate {

// The two-letter code of a detector code, or the detector code itself when the
// table has no row for it. Exact, case-sensitive comparison.
std::string_view two_letter_code(std::string_view detector_code);

}  // namespace olix::translate
