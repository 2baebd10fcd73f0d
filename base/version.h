#pragma once

// The program's version text, as the log and the window's footer show it.
constexpr const char* kVersionText = "1.0.0";
