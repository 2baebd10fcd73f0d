// The test encoder as a Media Foundation transform: a synchronous software H.264 encoder, NV12
// in, the lossless PCM stream out. For test prefixes only (see test_h264_server_win32.cpp).
#pragma once

#include <windows.h>
#include <unknwn.h>

// {33453C20-6B70-42E4-A9CF-D946FAD5EBA6}
constexpr CLSID kTestH264EncoderClsid = {
    0x33453c20, 0x6b70, 0x42e4, {0xa9, 0xcf, 0xd9, 0x46, 0xfa, 0xd5, 0xeb, 0xa6}};
constexpr wchar_t kTestH264EncoderName[] = L"QV test H.264 encoder (lossless PCM)";

// A new transform, queried for iid.
HRESULT CreateTestH264Transform(REFIID iid, void** out);
// Transforms alive in this module (for DllCanUnloadNow).
LONG LiveTestH264Transforms();
