// The instance name of a DNS-SD service is one DNS label, which holds at most 63 bytes
// (RFC 1035 section 2.3.4, RFC 6763 section 4.1.1, in UTF-8). Windows refuses a longer one
// and Avahi rejects it as an invalid service name, so a long "--name" or host name is cut
// before it is announced; the window and Info show the cut name too, as the phone lists it.
#pragma once

#include <cstddef>

#include "base/text.h"

constexpr size_t kServiceLabelLimit = 63;  // bytes of UTF-8

// name, or its longest beginning that fits in kServiceLabelLimit bytes of UTF-8 and ends at
// a whole character (a surrogate pair is never split).
WideString FitServiceLabel(const WideString& name);
