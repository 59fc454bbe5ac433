#pragma once
// Counts the program's heap allocations through the global operator new while a count is
// open. Only the measured frames are counted: start-up and the first frame may allocate.

void startAllocationCount();
// Closes the count opened by startAllocationCount and returns the allocations made since.
long stopAllocationCount();
