// CREATE over blocks of rows (see create_blocks.h). The flow:
//   the command qualifies (every item plain, every column read straight from the rows) ->
//   observation 1 loaded as the row loop loads it -> the sample's rows found a chunk at a
//   time -> each chunk cut into pieces that the threads take as they come free, every row worked
//   out by the row loop's evaluator (the segments decoded once) with the thread's own
//   observation and segment values ->
//   the pieces' errors logged in row order -> the loop left as the row loop leaves it.
#include "fsrc/transform/create_blocks.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>

#include "fsrc/core/observation_loop.h"
#include "fsrc/core/worker_pool.h"
#include "fsrc/core/workspace.h"
#include "fsrc/transform/create_functions.h"
#include "fsrc/transform/create_translator.h"
#include "fsrc/transform/expression_kernel.h"

namespace tbk {

CreateBlockSettingsRecord CreateBlockSettings;

namespace {

constexpr int kMaxThreads = 16;
constexpr double kOverflowBound = kCreateGuards.result_bound;

// An item of an argument list: plain when it is a constant, a variable (also in its centred
// or standardised form) or a segment; the columns it reads are added.
bool PlainListItem(int code, std::vector<int>& columns) {
  const int kind = code / 10000;
  const int index = code % 10000;
  if (kind == kOperandConstant || kind == kOperandSegment) return true;
  if (kind != kOperandVariable) return false;
  columns.push_back(index > 2000 ? index - 2000 : index > 1000 ? index - 1000 : index);
  return true;
}

// An item of a segment: plain when its function (if any) depends on its operands alone and
// its operand is a constant, a variable of the row or a segment (or an argument list of
// those); the columns it reads are added.
bool PlainItem(int instruction, int companion, std::vector<int>& columns) {
  const CreateCodeRecord& c = CreateCode;
  if (companion != 0 && !IsPlainCreateFunction(companion)) return false;
  const int operand = std::abs(instruction) % 10000;
  if (operand > 200 && operand < 300) return true;
  for (int base : {1000, 2000, 3000}) {
    if (operand > base && operand <= base + 900) {
      columns.push_back(operand - base);
      return true;
    }
  }
  int list = 0;
  if (operand > 300 && operand < 398) {
    const int s = operand - 300;
    if (!c.list_only[At(s)]) return true;
    list = std::abs(c.instruction[At(s)][1]) % 10000 - 400;
  } else if (operand > 400 && operand <= 460) {
    list = operand - 400;
  } else {
    return false;  // the row counters, pair operands
  }
  if (list < 1 || list > kCreateArgumentListLimit) return false;
  for (int j = 1; j <= c.argument_count[At(list)] && j <= 3; ++j)
    if (!PlainListItem(c.argument[At(list)][At(j)], columns)) return false;
  return true;
}

// The data columns the command reads and writes, or an empty list when it does not qualify.
std::vector<int> PlainCommandColumns(const std::vector<int>& first) {
  const CreateCodeRecord& c = CreateCode;
  std::vector<int> columns;
  for (int k = 1; k <= c.subcommand_count; ++k) {
    if (c.condition_mark[At(k)] != 0 || c.block_kind[At(k)] != 0) return {};
    if (c.segments[At(k)] == 0) continue;
    const int last = first[At(k)] + c.segments[At(k)] - 1;
    if (last > kCreateSegmentLimit || c.list_only[At(last)]) return {};
    for (int s = first[At(k)]; s <= last; ++s)
      for (int i = 1; i <= c.item_count[At(s)]; ++i)
        if (i > kCreateSegmentItemLimit ||
            !PlainItem(c.instruction[At(s)][At(i)], c.companion[At(s)][At(i)], columns))
          return {};
    columns.push_back(c.target[At(k)]);
  }
  std::sort(columns.begin(), columns.end());
  columns.erase(std::unique(columns.begin(), columns.end()), columns.end());
  for (int column : columns)
    if (column < 1 || !ObservationCopiesColumn(column + 1)) return {};
  return columns;
}

struct RowError {
  int k;
  int row;
  int kind;
};

// What one thread works with: the observation and segment values of its current row, and
// which segments it has worked out in its current piece.
struct Lane {
  std::vector<double> x = std::vector<double>(At(kObservationSlots + 1), 0.0);
  std::vector<double> segments = std::vector<double>(At(kCreateSegmentLimit + 1), 0.0);
  std::vector<char> computed = std::vector<char>(At(kCreateSegmentLimit + 1), 0);
};

// What the rows of one piece of a chunk produced, taken in row order once the chunk is done:
// the errors, the highest filled row, a bounded value, the segment values last worked out
// and the targets' values of its last row.
struct Piece {
  std::vector<RowError> errors;
  int high = 0;
  bool bounded = false;
  std::vector<double> segments;
  std::vector<char> computed;
  std::vector<double> last_targets;
};

// The row loop's work on one row: the sub-commands in order, then the targets stored.
class RowWork {
 public:
  RowWork(const std::vector<int>& first, const std::vector<int>& columns,
          const std::vector<int>& targets, const std::vector<PreparedCreateSegment>& prepared)
      : first_(first), columns_(columns), targets_(targets), prepared_(prepared) {
    within_ = columns.empty() || columns.back() <= DataAreaShape.ColumnsPerRow;
  }

  void Run(Lane& lane, Piece& piece, int row) const {
    const CreateCodeRecord& c = CreateCode;
    double* x = lane.x.data();
    const double* cells = within_ ? DataRowCells(row) : nullptr;
    for (int column : columns_)
      x[column + 1] = cells != nullptr ? cells[column] : FetchDataCell(row, column);
    for (int k = 1; k <= c.subcommand_count; ++k) {
      if (c.segments[At(k)] == 0) continue;
      // Without a condition every sub-command is worked out: its start value is replaced.
      x[c.target[At(k)] + 1] = Subcommand(lane, piece, k, row);
    }
    bool present = false;
    for (int column : targets_) {
      if (StoreDataCellOnWorker(row, column, x[column + 1])) piece.bounded = true;
      if (IsNotMissingValue(x[column + 1])) present = true;
    }
    if (present) piece.high = std::max(piece.high, row + 1);
  }

  // The rows of a piece in order, then what the piece leaves.
  void RunPiece(Lane& lane, Piece& piece, const int* rows, int n) const {
    piece.errors.clear();
    piece.high = 0;
    piece.bounded = false;
    std::fill(lane.computed.begin(), lane.computed.end(), 0);
    for (int i = 0; i < n; ++i) Run(lane, piece, rows[i]);
    piece.segments = lane.segments;
    piece.computed = lane.computed;
    piece.last_targets.clear();
    for (int column : targets_) piece.last_targets.push_back(lane.x[At(column + 1)]);
  }

 private:
  // The value of sub-command k for the row, as the row loop's EvaluateSubcommand gives it.
  double Subcommand(Lane& lane, Piece& piece, int k, int row) const {
    const CreateCodeRecord& c = CreateCode;
    const int first = first_[At(k)];
    const int last = first + c.segments[At(k)] - 1;
    for (int s = first; s <= last; ++s) {
      if (c.list_only[At(s)]) continue;
      double v = 0.0;
      int status = 0;
      EvaluatePreparedCreateSegment(prepared_[At(s)], v, status);
      if (status == -1) return MissingValueCode;
      if (status > 0) {
        piece.errors.push_back({k, row, status});
        return 0.0;
      }
      lane.segments[At(s)] = v;
      lane.computed[At(s)] = 1;
    }
    double v = lane.segments[At(last)];
    if (std::fabs(v) > kOverflowBound) {
      v = std::copysign(kOverflowBound, v);
      piece.errors.push_back({k, row, kOverflow});
    }
    return v;
  }

  const std::vector<int>& first_;
  const std::vector<int>& columns_;
  const std::vector<int>& targets_;
  const std::vector<PreparedCreateSegment>& prepared_;
  bool within_ = true;
};

int ThreadCount() {
  const int asked = CreateBlockSettings.threads;
  return std::clamp(asked > 0 ? asked : HardwareThreadCount(kMaxThreads), 1, kMaxThreads);
}

}  // namespace

bool RunCreateRowsInBlocks(const std::vector<int>& first, const std::vector<int>& targets,
                           const std::vector<PreparedCreateSegment>& prepared, int rows, int& high,
                           const std::function<void(int k, int row, int kind)>& log) {
  if (rows < CreateBlockSettings.min_rows || ThreadCount() < 2) return false;
  const std::vector<int> columns = PlainCommandColumns(first);
  if (columns.empty()) return false;

  DataAreaShapeRecord& shape = DataAreaShape;
  ++CreateBlockSettings.commands_run;
  const int chunk_rows = std::max(CreateBlockSettings.chunk_rows, 1);
  const int piece_rows = std::max(CreateBlockSettings.piece_rows, 1);
  high = 0;
  shape.SampleOrdinal = 1;
  if (!NextObservation()) return true;  // the row loop stops at once as well
  WorkerPool pool(ThreadCount());
  std::vector<Lane> lanes(static_cast<std::size_t>(pool.size()));
  std::vector<Piece> pieces((chunk_rows + piece_rows - 1) / piece_rows);
  const RowWork work(first, columns, targets, prepared);
  std::vector<int> chunk(chunk_rows);
  int asked = std::min(rows, chunk_rows);
  chunk[0] = shape.CurrentRow;
  int n = 1 + FindSampleRows(2, chunk[0], chunk.data() + 1, asked - 1);
  int done = 0;      // observations worked out
  int previous = 0;  // the row of observation `done`
  for (;;) {
    const int last_row = chunk[static_cast<std::size_t>(n - 1)];
    // Whether the sample ends with this chunk: fewer rows than asked, or none after them.
    int next = 0;
    const bool ends_early =
        n < asked || (done + n < rows && FindSampleRows(done + n + 1, last_row, &next, 1) == 0);
    LoadSampleRowLabels(chunk.data(), n);
    // The loop's last observation is loaded before its row is worked out, as the row loop
    // loads it.
    if ((ends_early || done + n == rows) && done + n > 1)
      LoadObservationAfter(done + n, n >= 2 ? chunk[static_cast<std::size_t>(n - 2)] : previous);
    // The chunk's pieces go to whichever thread is free; their results are taken in order.
    const int piece_count = (n + piece_rows - 1) / piece_rows;
    std::atomic<int> next_piece{0};
    pool.Run([&](int lane_number) {
      Lane& lane = lanes[static_cast<std::size_t>(lane_number)];
      CreateRowValues = {lane.x.data(), lane.segments.data()};
      for (int p; (p = next_piece.fetch_add(1)) < piece_count;) {
        const int from = p * piece_rows;
        work.RunPiece(lane, pieces[static_cast<std::size_t>(p)], chunk.data() + from,
                      std::min(piece_rows, n - from));
      }
      CreateRowValues = {};
    });
    for (int p = 0; p < piece_count; ++p) {
      const Piece& piece = pieces[static_cast<std::size_t>(p)];
      for (const RowError& e : piece.errors) log(e.k, e.row, e.kind);
      high = std::max(high, piece.high);
      if (piece.bounded) BoundedValueFlag = 1;
      for (int s = 1; s <= kCreateSegmentLimit; ++s)
        if (piece.computed[At(s)]) CreateCode.value[At(s)] = piece.segments[At(s)];
    }
    done += n;
    previous = last_row;
    // The row loop ends with the last row's targets as its sub-commands left them, or, when
    // the sample ended early, with the failed search for the next observation.
    const Piece& last = pieces[static_cast<std::size_t>(piece_count - 1)];
    for (std::size_t t = 0; t < targets.size(); ++t)
      CurrentObservation[At(targets[t] + 1)] = last.last_targets[t];
    if (ends_early) {
      LoadObservationAfter(done + 1, previous);
      return true;
    }
    if (done >= rows) return true;
    asked = std::min(rows - done, chunk_rows);
    n = FindSampleRows(done + 1, previous, chunk.data(), asked);
  }
}

}  // namespace tbk
