// What the processor we run on can do, read once, for choosing the SIMD versions of the
// pixel loops at run time.
#pragma once

bool CpuHasSsse3();
// AVX2 counts only when the operating system also saves the 256-bit registers.
bool CpuHasAvx2();
