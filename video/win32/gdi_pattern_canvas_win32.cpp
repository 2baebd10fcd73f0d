#include "video/win32/gdi_pattern_canvas_win32.h"

namespace {

constexpr int kFontWeight = 900;
constexpr const wchar_t* kFontFace = L"Segoe UI";
constexpr size_t kTextLimit = 64;

}  // namespace

GdiPatternCanvas::~GdiPatternCanvas() { Close(); }

bool GdiPatternCanvas::Open(int32_t width, int32_t height, const CanvasStyle& style) {
  Close();
  if (!canvas_.Create(width, height)) return false;
  // A negative height asks for the character height, without internal leading.
  font_ = CreateFontW(-style.textHeight, 0, 0, 0, kFontWeight, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                      OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, 0, kFontFace);
  if (font_) previousFont_ = SelectObject(canvas_.Dc(), font_);
  SetBkMode(canvas_.Dc(), TRANSPARENT);
  SetTextColor(canvas_.Dc(), style.textColor);
  for (CanvasColor color : style.fillColors) brushes_.push_back({color, CreateSolidBrush(color)});
  return true;
}

void GdiPatternCanvas::FillRect(const CanvasRect& rect, CanvasColor color) {
  if (!canvas_.Dc()) return;
  for (const Brush& b : brushes_) {
    if (b.color == color && b.brush) {
      const RECT r = {rect.left, rect.top, rect.right, rect.bottom};
      ::FillRect(canvas_.Dc(), &r, b.brush);
      return;
    }
  }
}

void GdiPatternCanvas::DrawCenteredText(const WideString& text, const CanvasRect& rect) {
  if (!canvas_.Dc()) return;
  wchar_t buffer[kTextLimit] = {};
  const size_t length = text.size() < kTextLimit - 1 ? text.size() : kTextLimit - 1;
  for (size_t i = 0; i < length; ++i) buffer[i] = static_cast<wchar_t>(text[i]);
  RECT r = {rect.left, rect.top, rect.right, rect.bottom};
  DrawTextW(canvas_.Dc(), buffer, static_cast<int>(length), &r, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
}

// GDI may batch drawing; the pixels are read straight from the DIB afterwards.
void GdiPatternCanvas::Flush() { GdiFlush(); }

void GdiPatternCanvas::Close() {
  if (canvas_.Dc() && previousFont_) SelectObject(canvas_.Dc(), previousFont_);
  previousFont_ = nullptr;
  if (font_) DeleteObject(font_);
  font_ = nullptr;
  for (const Brush& b : brushes_) {
    if (b.brush) DeleteObject(b.brush);
  }
  brushes_.clear();
  canvas_.Destroy();
}

std::unique_ptr<PatternCanvas> CreatePatternCanvas() { return std::make_unique<GdiPatternCanvas>(); }
