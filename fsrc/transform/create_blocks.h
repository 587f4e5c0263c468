// CREATE over blocks of rows: the row loop of a compiled CREATE command whose sub-commands
// have no condition and whose items read only constants, variables of the same row and
// segment values, through functions of those values alone (no lag or lead, row counter,
// date, group counter, random draw, namelist, matrix or other row), on a sample that takes no
// row twice. The rows of the sample are then independent of one another: they are taken in
// blocks and the blocks shared out over several threads. When every item is a constant, a
// variable or a segment, alone or through a one-argument function of the expression kernel's
// table, a block is worked out a vector per step through the kernel's loops, each row's value
// the row evaluator's to the last bit, and the rows that fail are worked out again by the row
// evaluator; otherwise each row is worked out by the row loop's evaluator. The stored values,
// the run-time errors (logged in row order), the rows marked as filled and the state the loop
// leaves behind are those of the row loop.
#pragma once

#include <functional>
#include <vector>

#include "fsrc/transform/create_translator.h"

namespace tbk {

// When the block evaluator works: commands over fewer rows stay in the row loop, which
// tests lower to run small data through the blocks.
struct CreateBlockSettingsRecord {
  int threads = 0;              // 0: the hardware's threads, at most 16
  int min_rows = 20000;         // fewer rows: the row loop
  int chunk_rows = 1 << 16;     // rows found and shared out at a time
  int piece_rows = 1 << 10;     // rows a thread takes at a time
  bool vectors = true;          // false: every row through the row evaluator, also in blocks
  int commands_run = 0;         // out: the commands run over blocks so far
  int vector_commands_run = 0;  // out: of those, the commands run a vector per step
};
extern CreateBlockSettingsRecord CreateBlockSettings;

// The row loop of the command compiled over `rows` observations of the sample (the words
// RunRows prepared: first[k] is the first segment of sub-command k, targets the data columns
// written, prepared[s] segment s decoded; EveryRowSwitch already set), when the command
// qualifies; compiled's segment values are left as the row loop leaves them. log(k, row, kind)
// records a run-time error, called in row order. high := the highest row holding a present
// target value + 1. Returns false, having done nothing, when the command does not qualify.
bool RunCreateRowsInBlocks(CreateCodeRecord& compiled, const std::vector<int>& first,
                           const std::vector<int>& targets,
                           const std::vector<PreparedCreateSegment>& prepared, int rows, int& high,
                           const std::function<void(int k, int row, int kind)>& log);

}  // namespace tbk
