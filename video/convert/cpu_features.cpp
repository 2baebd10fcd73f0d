#include "video/convert/cpu_features.h"

#if defined(_MSC_VER) && (defined(_M_X64) || defined(_M_IX86))
#include <immintrin.h>
#include <intrin.h>
#endif

namespace {

struct CpuFeatures {
  bool ssse3 = false;
  bool avx2 = false;
};

CpuFeatures Detect() {
  CpuFeatures f;
#if defined(_MSC_VER) && (defined(_M_X64) || defined(_M_IX86))
  int regs[4] = {0, 0, 0, 0};
  __cpuid(regs, 0);
  const int maxLeaf = regs[0];
  __cpuid(regs, 1);
  const int ecx1 = regs[2];
  f.ssse3 = (ecx1 & (1 << 9)) != 0;
  const bool osxsave = (ecx1 & (1 << 27)) != 0;
  const bool avx = (ecx1 & (1 << 28)) != 0;
  if (maxLeaf >= 7 && osxsave && avx) {
    // XCR0 bits 1 and 2: the system saves the SSE and AVX register state on a switch.
    const unsigned long long xcr0 = _xgetbv(0);
    if ((xcr0 & 0x6) == 0x6) {
      __cpuidex(regs, 7, 0);
      f.avx2 = (regs[1] & (1 << 5)) != 0;
    }
  }
#elif (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
  // libgcc's check includes the operating system's support for the AVX state.
  __builtin_cpu_init();
  f.ssse3 = __builtin_cpu_supports("ssse3") != 0;
  f.avx2 = __builtin_cpu_supports("avx2") != 0;
#endif
  return f;
}

const CpuFeatures& Features() {
  static const CpuFeatures features = Detect();
  return features;
}

}  // namespace

bool CpuHasSsse3() { return Features().ssse3; }
bool CpuHasAvx2() { return Features().avx2; }
