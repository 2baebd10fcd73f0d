// Fitting a text into the rectangle it is painted in. A text that needs more lines than its
// rectangle holds would otherwise run on over whatever is painted below it (DrawText clips a
// wrapped text only where its last line ends, and a substitute face or a long PC name makes
// any text longer). The measuring is the painter's; the cut is decided here.
#pragma once

#include <functional>

#include "base/text.h"

// The text itself when `fits` accepts it; otherwise the longest start of it that `fits`
// accepts with an ellipsis after it. The cut never splits a surrogate pair, and white space
// before the ellipsis is dropped. When not even the ellipsis alone fits, the ellipsis is
// returned (the painter clips it). `fits` must accept every start of an accepted text.
WideString FitWithEllipsis(const WideString& text, const std::function<bool(const WideString&)>& fits);

// The text with a line break at the last space of each line that `lineFits` accepts as one
// line, so that the painter's own word wrap, which also breaks after a hyphen ("Wi-" on one
// row, "Fi" on the next), finds nothing left to break. Line breaks already in the text stay;
// a word wider than a line stands alone on its row.
WideString WrapAtSpaces(const WideString& text, const std::function<bool(const WideString&)>& lineFits);

inline constexpr char16_t kEllipsis = u'\u2026';
