#include <unistd.h>

#include "tools/receiver/terminal.h"

bool StandardInputIsTerminal() { return isatty(STDIN_FILENO) == 1; }
