// Drawing the main window: the client area into the memory DC of a paint, and the owner-drawn
// take button.
#pragma once

#include <windows.h>

#include "window/phone_status.h"

void PaintWindow(HDC dc, const RECT& client);
void DrawTakeButton(const DRAWITEMSTRUCT& item, const PhoneStatus& phone);
