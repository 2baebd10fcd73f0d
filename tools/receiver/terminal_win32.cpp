#include <io.h>
#include <stdio.h>

#include "tools/receiver/terminal.h"

bool StandardInputIsTerminal() { return _isatty(_fileno(stdin)) != 0; }
