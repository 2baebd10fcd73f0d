// Antialiased text by FreeType in DejaVu Sans Bold, for the pattern's picture on Linux.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <string>

#include "video/memory_canvas.h"

// From fonts-dejavu-core; the bold face stands in for the heavy sans-serif face of Windows.
constexpr const char* kPatternFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

class FreeTypeText : public TextRenderer {
 public:
  explicit FreeTypeText(std::string fontPath = kPatternFontPath);
  ~FreeTypeText() override;
  FreeTypeText(const FreeTypeText&) = delete;
  FreeTypeText& operator=(const FreeTypeText&) = delete;

  bool Open(int32_t pixelHeight) override;
  void DrawCentered(const WideString& text, const CanvasRect& rect, CanvasColor color, uint8_t* pixels,
                    int32_t stride, int32_t width, int32_t height) override;

 private:
  void Release();

  std::string fontPath_;
  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
};
