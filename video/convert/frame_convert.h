// BGRX pictures to NV12 (BT.709, limited range), the encoder's input format, with chroma sited
// where H.264 puts it when a stream does not say: on the even column of each pair, midway
// between the rows (frame_convert_pixels.h).
#pragma once

#include <cstddef>
#include <cstdint>

// The bytes of an NV12 frame of width x height: the Y plane, width x height bytes, then the
// interleaved chroma plane, height / 2 rows of width bytes (U then V for each column pair).
size_t Nv12FrameBytes(int width, int height);

// src: rows top to bottom, srcStride bytes apart, bytes B, G, R, X per pixel. dst receives
// Nv12FrameBytes(width, height) bytes, both planes with stride width. Frames are even-sized;
// an odd last column or row gets luma only, so nothing is written past that size. Uses the
// fastest version the processor supports; every version gives the same bytes.
void ConvertToNV12(const uint8_t* src, int srcStride, int width, int height, uint8_t* dst);
// The same with the two planes wherever the caller wants them (both with stride width), so
// that a frame can be converted in bands of rows: planeY receives width x height bytes,
// planeUV width x (height / 2).
void ConvertToNV12Planes(const uint8_t* src, int srcStride, int width, int height, uint8_t* planeY, uint8_t* planeUV);
