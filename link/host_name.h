// The name this PC is listed under when "--name" is not given.
#pragma once

#include "base/text.h"

// Windows: the physical DNS host name, else "Windows PC". Linux: gethostname, else
// "Linux PC".
WideString DefaultComputerName();
