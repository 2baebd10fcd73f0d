#include "video/win32/frame_canvas_win32.h"

namespace {

constexpr DWORD kInfoHeaderSize = 40;
static_assert(sizeof(BITMAPINFOHEADER) == kInfoHeaderSize, "BITMAPINFOHEADER is 40 bytes");
constexpr WORD kBitsPerPixel = 32;

}  // namespace

FrameCanvas::~FrameCanvas() { Destroy(); }

void FrameCanvas::Destroy() {
  if (dc_) {
    if (previous_) SelectObject(dc_, previous_);
    DeleteDC(dc_);
  }
  if (bitmap_) DeleteObject(bitmap_);
  dc_ = nullptr;
  bitmap_ = nullptr;
  previous_ = nullptr;
  pixels_ = nullptr;
  width_ = 0;
  height_ = 0;
}

bool FrameCanvas::Create(int32_t width, int32_t height) {
  Destroy();
  HDC screen = GetDC(nullptr);
  BITMAPINFO info = {};
  info.bmiHeader.biSize = kInfoHeaderSize;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // negative: rows top to bottom
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = kBitsPerPixel;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  dc_ = CreateCompatibleDC(screen);
  bitmap_ = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (screen) ReleaseDC(nullptr, screen);
  if (!dc_ || !bitmap_ || !bits) {
    Destroy();
    return false;
  }
  previous_ = SelectObject(dc_, bitmap_);
  pixels_ = static_cast<uint8_t*>(bits);
  width_ = width;
  height_ = height;
  return true;
}
