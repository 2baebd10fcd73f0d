#include <windows.h>

#include "link/host_name.h"

namespace {
constexpr DWORD kComputerNameBuffer = 256;
}

WideString DefaultComputerName() {
  wchar_t name[kComputerNameBuffer] = {};
  DWORD size = kComputerNameBuffer;
  if (!GetComputerNameExW(ComputerNamePhysicalDnsHostname, name, &size)) return u"Windows PC";
  return WideString(reinterpret_cast<const char16_t*>(name), size);
}
