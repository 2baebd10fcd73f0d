// The computer's names: the DNS host name the announcement points at, and the name this PC
// is listed under when "--name" is not given.
#pragma once

#include "base/text.h"

// Windows: GetComputerNameExW(ComputerNamePhysicalDnsHostname). Linux: gethostname. Empty
// when it cannot be read.
WideString DnsHostName();

// DnsHostName, else "Windows PC" or "Linux PC".
WideString DefaultComputerName();
