// The texts caldex and caldex-convert show at start. The credit text
// follows the title on screen and in the bulletins' title row, whose width
// counts on its 38 characters.
#ifndef CALDEX_COMMON_BANNER_H_
#define CALDEX_COMMON_BANNER_H_

#include <string_view>

namespace caldex {

constexpr std::string_view kUpdaterTitle = "Caldex Last Ten Callers v2.10";
constexpr std::string_view kConverterTitle = "Caldex v1.x to v2.00 Data File Conversion Utility";
constexpr std::string_view kCreditText = "A last ten callers bulletin for TriBBS";

static_assert(kUpdaterTitle.size() == 29);
static_assert(kCreditText.size() == 38);

}  // namespace caldex

#endif  // CALDEX_COMMON_BANNER_H_
