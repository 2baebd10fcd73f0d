#include "video/linux/freetype_text_linux.h"

#include <algorithm>
#include <vector>

#include "base/log.h"

namespace {

// FreeType's metrics are 26.6 fixed point.
constexpr long kFixedShift = 6;

std::vector<char32_t> CodePoints(const WideString& text) {
  std::vector<char32_t> points;
  for (size_t i = 0; i < text.size(); ++i) {
    const char32_t unit = text[i];
    if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      points.push_back(0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else {
      points.push_back(unit);
    }
  }
  return points;
}

uint8_t Blend(uint8_t under, uint8_t over, unsigned coverage) {
  return static_cast<uint8_t>((over * coverage + under * (255u - coverage) + 127u) / 255u);
}

}  // namespace

FreeTypeText::FreeTypeText(std::string fontPath) : fontPath_(std::move(fontPath)) {}

FreeTypeText::~FreeTypeText() { Release(); }

void FreeTypeText::Release() {
  if (face_) FT_Done_Face(face_);
  face_ = nullptr;
  if (library_) FT_Done_FreeType(library_);
  library_ = nullptr;
}

bool FreeTypeText::Open(int32_t pixelHeight) {
  Release();
  if (FT_Init_FreeType(&library_) != 0) {
    library_ = nullptr;
    Log("pattern: FreeType cannot start, the picture shows no text");
    return false;
  }
  if (FT_New_Face(library_, fontPath_.c_str(), 0, &face_) != 0) {
    face_ = nullptr;
    Log("pattern: font %s not found, the picture shows no text", fontPath_.c_str());
    Release();
    return false;
  }
  // A character height of pixelHeight, as a GDI font of height -pixelHeight has: the em square,
  // without internal leading.
  if (FT_Set_Pixel_Sizes(face_, 0, static_cast<FT_UInt>(pixelHeight)) != 0) {
    Log("pattern: font %s has no size %d, the picture shows no text", fontPath_.c_str(), pixelHeight);
    Release();
    return false;
  }
  return true;
}

void FreeTypeText::DrawCentered(const WideString& text, const CanvasRect& rect, CanvasColor color, uint8_t* pixels,
                                int32_t stride, int32_t width, int32_t height) {
  if (!face_) return;
  const std::vector<char32_t> points = CodePoints(text);
  long advance = 0;
  for (char32_t c : points) {
    if (FT_Load_Char(face_, c, FT_LOAD_DEFAULT) == 0) advance += face_->glyph->advance.x;
  }
  const FT_Size_Metrics& metrics = face_->size->metrics;
  const long ascent = metrics.ascender >> kFixedShift;
  const long lineHeight = (metrics.ascender - metrics.descender) >> kFixedShift;
  // Centred the way DrawTextW centres one line: its advance across, its cell height down.
  long penX = rect.left + ((rect.right - rect.left) - (advance >> kFixedShift)) / 2;
  const long baseline = rect.top + ((rect.bottom - rect.top) - lineHeight) / 2 + ascent;

  const uint8_t colour[3] = {static_cast<uint8_t>(color >> 16), static_cast<uint8_t>(color >> 8),
                             static_cast<uint8_t>(color)};
  // Drawing stays inside both the rectangle and the picture, as DrawTextW clips to the rectangle.
  const long clipLeft = std::max<long>(rect.left, 0);
  const long clipTop = std::max<long>(rect.top, 0);
  const long clipRight = std::min<long>(rect.right, width);
  const long clipBottom = std::min<long>(rect.bottom, height);
  for (char32_t c : points) {
    if (FT_Load_Char(face_, c, FT_LOAD_RENDER) != 0) continue;
    const FT_GlyphSlot glyph = face_->glyph;
    const FT_Bitmap& bitmap = glyph->bitmap;
    const long x0 = penX + glyph->bitmap_left;
    const long y0 = baseline - glyph->bitmap_top;
    for (unsigned row = 0; row < bitmap.rows; ++row) {
      const long y = y0 + static_cast<long>(row);
      if (y < clipTop || y >= clipBottom) continue;
      const uint8_t* coverage = bitmap.buffer + static_cast<long>(row) * bitmap.pitch;
      for (unsigned col = 0; col < bitmap.width; ++col) {
        const long x = x0 + static_cast<long>(col);
        if (x < clipLeft || x >= clipRight || coverage[col] == 0) continue;
        uint8_t* p = pixels + y * stride + x * 4;
        for (int channel = 0; channel < 3; ++channel) p[channel] = Blend(p[channel], colour[channel], coverage[col]);
      }
    }
    penX += glyph->advance.x >> kFixedShift;
  }
}
