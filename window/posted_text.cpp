#include "window/posted_text.h"

#include <atomic>

namespace {
std::atomic<int64_t> g_live{0};
}

std::string* CopyPostedText(const std::string& text) {
  auto* copy = new std::string(text);
  g_live.fetch_add(1);
  return copy;
}

void FreePostedText(std::string* text) {
  if (!text) return;
  delete text;
  g_live.fetch_sub(1);
}

std::string PostedTextOrEmpty(const std::string* text) { return text ? *text : std::string(); }

bool PostTextCopy(const std::string& text, const std::function<bool(std::string* copy)>& post) {
  std::string* copy = CopyPostedText(text);
  if (post && post(copy)) return true;
  FreePostedText(copy);
  return false;
}

int64_t LivePostedTexts() { return g_live.load(); }
