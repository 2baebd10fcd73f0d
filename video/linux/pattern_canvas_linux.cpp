#include "video/linux/freetype_text_linux.h"
#include "video/memory_canvas.h"

std::unique_ptr<PatternCanvas> CreatePatternCanvas() {
  return std::make_unique<MemoryCanvas>(std::make_unique<FreeTypeText>());
}
