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

// Whole rows first .. last (1 <= first <= last) made ready for one lane to write in place
// while other lanes write other rows: the cells of those rows past the filled mark get the
// fill value (the system's first touch of their pages falls on the lane), the mark itself
// is not moved. Returns p with p[v] the cell (first, v) and p[(r - first) * ColumnsPerRow +
// v] the cell (r, v); nullptr when row last does not lie wholly inside the area.
double* DataRowsToWriteOnLane(int first, int last);

// Once the lanes have made every row up to a cell ready: cells 1 .. last (at most
// CellCount) are counted as filled. Call it on the engine's thread after the lanes are done.
void MarkDataCellsFilled(std::int64_t last);

}  // namespace tbk
