#include <unistd.h>

#include "link/host_name.h"

namespace {
constexpr size_t kHostNameBuffer = 256;
}

WideString DnsHostName() {
  char name[kHostNameBuffer] = {};
  // gethostname need not terminate a name that fills the buffer.
  if (gethostname(name, sizeof name - 1) != 0) return WideString();
  return ToWide(name);
}

WideString DefaultComputerName() {
  WideString name = DnsHostName();
  return name.empty() ? u"Linux PC" : name;
}
