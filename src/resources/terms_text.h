// The consent dialog's terms of use: our licence agreement, then the
// licences of the libraries the program ships with. Lines end in CR LF and
// fit 80 columns of a fixed-pitch font (a full-width character takes two).
#pragma once

#include <string_view>

extern const std::string_view kTermsText;
