// The data area's work that runs on a worker pool's lanes (the definitions live in
// workspace.cpp beside the one-thread fill).
#pragma once

#include <cstdint>

namespace tbk {

class WorkerPool;

// FillDataCellsTo(last) with the cells to fill shared among the pool's lanes in contiguous
// slices that start on large-page bounds, so that the system's first touch of the pages and
// the fill run on every lane. Fills exactly to last (no step ahead). Call it on the engine's
// thread while no lane stores into the area.
void FillDataCellsOnLanes(std::int64_t last, WorkerPool& pool);

}  // namespace tbk
