// The solver tests keep runs in the run heap: this program hands its allocations to it.
#include "levels/RunHeapHooks.h"
