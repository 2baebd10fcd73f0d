#include <unistd.h>

#include "link/host_name.h"

namespace {
constexpr size_t kHostNameBuffer = 256;
}

WideString DefaultComputerName() {
  char name[kHostNameBuffer] = {};
  // gethostname need not terminate a name that fills the buffer.
  if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return u"Linux PC";
  return ToWide(name);
}
