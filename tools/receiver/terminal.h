// Whether the receiver's standard input is a terminal that a user types commands into.
#pragma once

bool StandardInputIsTerminal();
