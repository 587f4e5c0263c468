// DRAW: the current sample replaced by a random sample drawn from it, N observations or N
// panel groups of consecutive observations, with or without replacement. The drawn rows go to
// DrawnSampleList (fsrc/core/observation_loop.h), which the observation loop then walks in
// the order drawn, repeats included, until DRAW;N=0$ or a sample command restores the
// sample. The bootstrap driver composes a DRAW before every replication.
//   command -> "N=" value [";PDS=" (size | variable)] [";RE..."] "$"
#pragma once

#include "fsrc/core/table.h"

namespace tbk {

inline constexpr int kDrawPanelGroupLimit = 50000;
inline constexpr int kDrawPanelSampleLimit = 400000;
inline constexpr int kDrawPlainSampleLimit = 780000;
inline constexpr int kDrawLimit = 100000;

// The panel groups of the current sample for a DRAW;PDS=: for each group its first position
// in the list of the sample's rows and its size. The command forms its own.
struct PanelGroupTableRecord {
  int count = 0;
  DynamicTable<int> first;
  DynamicTable<int> size;
};

// The number of groups of the last panel draw (0 after a plain draw or a restore), read by
// the panel regression.
extern int DrawnGroupCount;

// The DRAW command on the text in CommandBuffer.
void RunDrawCommand();

// Back to no draw: the table empty, no groups drawn.
void ResetDrawRecords();

}  // namespace tbk
