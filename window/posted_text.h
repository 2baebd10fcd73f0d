// Texts that a network thread hands to the main thread inside a posted message: a heap copy
// that the receiver frees after use, or the sender frees at once when the post fails (the
// window is already gone), so that no copy is ever lost. The copy keeps the text's length,
// so a command with a NUL byte inside reaches the JSON readers whole.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

std::string* CopyPostedText(const std::string& text);
void FreePostedText(std::string* text);
// The text of a received copy; null counts as empty.
std::string PostedTextOrEmpty(const std::string* text);

// Copies text and calls post with the copy; frees it when post reports failure.
bool PostTextCopy(const std::string& text, const std::function<bool(std::string* copy)>& post);

// Copies made and not yet freed, for checks that nothing leaks.
int64_t LivePostedTexts();
