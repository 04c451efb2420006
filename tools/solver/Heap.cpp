// The solver keeps its runs in the run heap: this program hands its allocations to it.
#include "levels/RunHeapHooks.h"
