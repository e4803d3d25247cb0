// What a stretch of the test program costs: the bytes it holds through operator new at its
// peak, and the processor time it takes. The program's operator new and delete count the bytes
// once the meter is started (never before: counting costs every allocation of every test an
// atomic add), so a test that runs one thing after another in one process can bound each.
// Counts what every thread of the process holds, test servers included.
#pragma once

#include <cstdint>

namespace zelk::test {

// Starts counting, for the rest of the process's life.
void startAllocMeter();

// The bytes held now (since the start; frees of older blocks count against it), and the most
// held since the last resetAllocPeak.
int64_t allocLive();
int64_t allocPeak();
// Starts a new peak at the bytes held now; returns them.
int64_t resetAllocPeak();

// The processor time the process has used, all its threads, in seconds.
double processCPUSeconds();

}  // namespace zelk::test
