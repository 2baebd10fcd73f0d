#include <windows.h>

#include "link/host_name.h"

namespace {
constexpr DWORD kComputerNameBuffer = 256;
}

WideString DnsHostName() {
  wchar_t name[kComputerNameBuffer] = {};
  DWORD size = kComputerNameBuffer;
  if (!GetComputerNameExW(ComputerNamePhysicalDnsHostname, name, &size)) return WideString();
  return WideString(reinterpret_cast<const char16_t*>(name), size);
}

WideString DefaultComputerName() {
  WideString name = DnsHostName();
  return name.empty() ? u"Windows PC" : name;
}
