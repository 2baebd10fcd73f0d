// The window's five fonts: face, character height in DIP (a negative height at creation, so
// it is the character height, not the cell height) and weight.
#pragma once

struct FontStyle {
  const wchar_t* face;
  int sizeDip;
  int weight;
};

enum FontIndex { kTitleFont, kBodyFont, kSmallFont, kSemiboldFont, kButtonFont, kFontCount };

// "Righteous" is embedded in the program and added for this process at start-up.
constexpr FontStyle kFontStyles[kFontCount] = {
    {L"Righteous", 26, 400},  // title
    {L"Segoe UI", 13, 400},   // picker, check boxes, "Screen" label
    {L"Segoe UI", 11, 400},   // subtitle, second status line, meter labels, hint, footer
    {L"Segoe UI", 13, 600},   // status line
    {L"Segoe UI", 14, 900},   // take button
};
