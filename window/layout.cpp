#include "window/layout.h"

#include <cstdlib>

int MulDivRound(int a, int b, int c) {
  if (c == 0) return -1;
  const int64_t product = static_cast<int64_t>(a) * b;
  const bool negative = (product < 0) != (c < 0);
  const int64_t magnitude = std::llabs(product);
  const int64_t divisor = std::llabs(static_cast<int64_t>(c));
  const int64_t rounded = (magnitude + divisor / 2) / divisor;
  return static_cast<int>(negative ? -rounded : rounded);
}

WindowLayout ComputeLayout(uint32_t dpi) {
  auto s = [dpi](int v) { return ScaleDip(v, dpi); };
  WindowLayout l;
  const int cardLeft = s(18);
  const int cardRight = s(kClientWidthDip) - s(18);
  const int innerWidth = s(kClientWidthDip) - 2 * s(18);

  l.statusCard = {cardLeft, s(96), cardRight, s(96) + s(70)};
  l.statusInner = {cardLeft + s(12), s(96) + s(10), cardRight - s(12), s(96) + s(64)};
  const PixelRect& inner = l.statusInner;
  l.statusText = {inner.left + s(18), inner.top, inner.right, inner.top + s(36)};
  l.secondLine = {inner.left, inner.top + s(36), inner.right, inner.bottom};

  const int y1 = l.statusCard.bottom + s(12);
  l.screenCard = {cardLeft, y1, cardRight, y1 + s(150)};
  l.meterArea = {cardLeft + s(12), y1 + s(106), cardRight - s(12), y1 + s(140)};

  const int y2 = l.screenCard.bottom + s(12);
  l.takeCard = {cardLeft, y2, cardRight, y2 + s(92)};

  const int y3 = l.takeCard.bottom + s(10);
  l.footerArea = {cardLeft, y3, cardRight, y3 + s(44)};
  l.addressLine = {cardLeft, l.footerArea.bottom + s(4), cardRight, l.footerArea.bottom + s(4) + s(32)};

  l.displayPicker = {cardLeft + s(70), y1 + s(12), innerWidth - s(82), s(200)};
  l.soundCheck = {cardLeft + s(12), y1 + s(46), innerWidth - s(24), s(22)};
  l.patternCheck = {cardLeft + s(12), y1 + s(72), innerWidth - s(24), s(22)};
  l.takeButton = {cardLeft + s(12), y2 + s(12), innerWidth - s(24), s(42)};
  return l;
}
