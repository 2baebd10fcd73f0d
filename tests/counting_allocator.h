// Counts every allocation of the process: a test binary that links counting_allocator.cpp
// replaces the global operator new with a counting one. One such binary per subsystem, since
// the replacement holds for everything linked into it.
#pragma once

long AllocationCount();
