// CREATE over blocks of rows (see create_blocks.h). The flow:
//   the command qualifies (every item plain, every column read straight from the rows, no row
//   drawn twice) -> its segments made into vector programs when every item is a constant, a
//   variable or a segment, alone or through a function of the kernel's table ->
//   observation 1 loaded as the row loop loads it -> the sample's rows found a chunk at a
//   time -> each chunk cut into pieces that the threads take as they come free ->
//   a piece worked out a vector per step through the kernel's loops (expression_blocks.h), its
//   rows that fail (an error, a missing value, a value cut at 1e38) worked out again one at a
//   time by the row loop's evaluator, which logs them; without vector programs every row of
//   the piece goes through that evaluator ->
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
#include "fsrc/transform/expression_blocks.h"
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
bool PlainItem(const CreateCodeRecord& c, int instruction, int companion,
               std::vector<int>& columns) {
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
std::vector<int> PlainCommandColumns(const CreateCodeRecord& c, const std::vector<int>& first) {
  std::vector<int> columns;
  for (int k = 1; k <= c.subcommand_count; ++k) {
    if (c.condition_mark[At(k)] != 0 || c.block_kind[At(k)] != 0) return {};
    if (c.segments[At(k)] == 0) continue;
    const int last = first[At(k)] + c.segments[At(k)] - 1;
    if (last > kCreateSegmentLimit || c.list_only[At(last)]) return {};
    for (int s = first[At(k)]; s <= last; ++s)
      for (int i = 1; i <= c.item_count[At(s)]; ++i)
        if (i > kCreateSegmentItemLimit ||
            !PlainItem(c, c.instruction[At(s)][At(i)], c.companion[At(s)][At(i)], columns))
          return {};
    columns.push_back(c.target[At(k)]);
  }
  std::sort(columns.begin(), columns.end());
  columns.erase(std::unique(columns.begin(), columns.end()), columns.end());
  for (int column : columns)
    if (column < 1 || !ObservationCopiesColumn(column + 1)) return {};
  return columns;
}

// Whether a drawn sample takes a row more than once: its rows then depend on one another (the
// second visit reads what the first stored).
bool DrawnRowRepeats() {
  if (DrawnSampleSwitch != 1) return false;
  const int count = std::max(DrawnSampleList.count, 0);
  std::vector<char> seen;
  for (int k = 1; k <= count; ++k) {
    const int row = DrawnSampleList.row[At(k)];
    if (row < 0) continue;
    if (static_cast<std::size_t>(row) >= seen.size())
      seen.resize(static_cast<std::size_t>(row) + 1);
    if (seen[static_cast<std::size_t>(row)] != 0) return true;
    seen[static_cast<std::size_t>(row)] = 1;
  }
  return false;
}

struct RowError {
  int k;
  int row;
  int kind;
};

// ---------------------------------------------------------------- vector programs

// An item of a segment as a vector step: its operand (a column of the rows, a constant or an
// earlier segment), the form of a variable, the function of the kernel's table and the sign.
struct VectorItem {
  enum class Source : unsigned char { kColumn, kConstant, kSegment } source = Source::kConstant;
  int index = 0;       // the lane's column slot, or the segment
  double value = 0.0;  // the constant
  int form = 0;        // 0 the value, 1 centred, 2 standardised
  double mean = 0.0;
  double deviation = 0.0;
  ExprFunction function = ExprFunction::kNone;
  bool negate = false;
};

struct VectorSegment {
  int number = 0;
  std::vector<VectorItem> items;
  std::vector<ExprOp> ops;  // the operator after each item
};

// The vector programs of a command's segments, sub-command by sub-command, and where each
// column the command reads or writes is kept in a lane.
struct VectorProgram {
  bool usable = false;
  std::vector<std::vector<VectorSegment>> subcommands;  // [k], 0 unused
  std::vector<int> slot_of_column;                      // column -> slot, -1 none
};

// The vector step of an item with the instruction and companion given; false when the item
// needs the row evaluator (another function, an argument list, a row counter).
bool MakeVectorItem(const CreateCodeRecord& c, int instruction, int companion,
                    const VectorProgram& program, VectorItem& item) {
  const int operand = std::abs(instruction) % 10000;
  item.negate = instruction < 0;
  // The slots of DEV, STD, XBR, ... around their one operand give the operand itself.
  const bool itself = companion == 33 || companion == 34 || companion == 35 || companion == 50 ||
                      companion == 108 || companion == 109;
  item.function = companion == 0 || itself ? ExprFunction::kNone : CreateSlotFunction(companion);
  if (companion != 0 && !itself && item.function == ExprFunction::kNone) return false;
  if (operand > 200 && operand < 300) {
    const int i = operand - 200;
    item.source = VectorItem::Source::kConstant;
    item.value = i <= kCreateConstantLimit ? c.constant[At(i)] : 0.0;
    return true;
  }
  if (operand > 300 && operand < 398) {
    if (c.list_only[At(operand - 300)]) return false;
    item.source = VectorItem::Source::kSegment;
    item.index = operand - 300;
    return true;
  }
  const int form = operand > 3000 ? 2 : operand > 2000 ? 1 : 0;
  const int column = operand - 1000 * (form + 1);
  if (column < 1 || column > 900) return false;
  // The centred and standardised forms take the general road, which the plain form takes
  // only with a function: either way the row's value is tested for missing first.
  item.source = VectorItem::Source::kColumn;
  item.form = form;
  if (form != 0) {
    item.mean = c.moments.mean[At(column)];
    item.deviation = c.moments.deviation[At(column)];
  }
  const std::size_t at = static_cast<std::size_t>(column);
  if (at >= program.slot_of_column.size() || program.slot_of_column[at] < 0) return false;
  item.index = program.slot_of_column[at];
  return true;
}

VectorProgram MakeVectorProgram(const CreateCodeRecord& c, const std::vector<int>& first,
                                const std::vector<int>& columns) {
  VectorProgram program;
  program.slot_of_column.assign(static_cast<std::size_t>(columns.back()) + 1, -1);
  for (std::size_t i = 0; i < columns.size(); ++i)
    program.slot_of_column[static_cast<std::size_t>(columns[i])] = static_cast<int>(i);
  program.subcommands.resize(At(c.subcommand_count + 1));
  for (int k = 1; k <= c.subcommand_count; ++k) {
    std::vector<VectorSegment>& segments = program.subcommands[At(k)];
    for (int s = first[At(k)]; s < first[At(k)] + c.segments[At(k)]; ++s) {
      if (c.list_only[At(s)]) return {};
      VectorSegment& segment = segments.emplace_back();
      segment.number = s;
      for (int i = 1; i <= c.item_count[At(s)]; ++i) {
        const int instruction = c.instruction[At(s)][At(i)];
        VectorItem& item = segment.items.emplace_back();
        if (!MakeVectorItem(c, instruction, c.companion[At(s)][At(i)], program, item)) return {};
        segment.ops.push_back(FromCreateOperator(std::abs(instruction) / 10000));
      }
    }
  }
  program.usable = true;
  return program;
}

// What one thread works with: the observation and segment values of its current row, and
// which segments it has worked out in its current piece.
struct Lane {
  std::vector<double> x = std::vector<double>(At(kObservationSlots + 1), 0.0);
  std::vector<double> segments = std::vector<double>(At(kCreateSegmentLimit + 1), 0.0);
  std::vector<char> computed = std::vector<char>(At(kCreateSegmentLimit + 1), 0);
  // The vector programs' work, rows of a piece each: the columns, the segments' values, the
  // failure marks, the term and the operands of a power link.
  int width = 0;
  std::vector<double> columns, segment_rows, term, factor, exponent;
  std::vector<int> kind;
  void Size(int rows, std::size_t column_count) {
    width = rows;
    const auto w = static_cast<std::size_t>(rows);
    columns.resize(w * column_count);
    segment_rows.resize(w * static_cast<std::size_t>(kCreateSegmentLimit + 1));
    term.resize(w);
    factor.resize(w);
    exponent.resize(w);
    kind.resize(w);
  }
  double* Column(int slot) {
    return columns.data() + static_cast<std::size_t>(slot) * ColumnLength();
  }
  double* Segment(int s) {
    return segment_rows.data() + static_cast<std::size_t>(s) * ColumnLength();
  }
  // The length of one column: the lane's rows.
  std::size_t ColumnLength() const { return static_cast<std::size_t>(width); }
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
  RowWork(const CreateCodeRecord& compiled, const std::vector<int>& first,
          const std::vector<int>& columns, const std::vector<int>& targets,
          const std::vector<PreparedCreateSegment>& prepared, const VectorProgram& program)
      : compiled_(compiled),
        first_(first),
        columns_(columns),
        targets_(targets),
        prepared_(prepared),
        program_(program) {
    within_ = columns.empty() || columns.back() <= DataAreaShape.ColumnsPerRow;
  }

  void Run(Lane& lane, Piece& piece, int row) const {
    const CreateCodeRecord& c = compiled_;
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
    bool last_in_vectors = false;
    if (program_.usable)
      last_in_vectors = RunVectors(lane, piece, rows, n);
    else
      for (int i = 0; i < n; ++i) Run(lane, piece, rows[i]);
    piece.segments = lane.segments;
    piece.computed = lane.computed;
    piece.last_targets.clear();
    for (int column : targets_)
      piece.last_targets.push_back(last_in_vectors ? lane.Column(Slot(column))[n - 1]
                                                   : lane.x[At(column + 1)]);
  }

 private:
  int Slot(int column) const { return program_.slot_of_column[static_cast<std::size_t>(column)]; }

  // The piece a vector per step: the columns read, every sub-command's segments worked out in
  // order, each sub-command's value put in its target's column; then the rows in order, each
  // stored from the vectors or, when it failed, worked out again by Run. True when the last
  // row was stored from the vectors.
  bool RunVectors(Lane& lane, Piece& piece, const int* rows, int n) const {
    if (lane.width < n || lane.columns.size() < columns_.size() * lane.ColumnLength())
      lane.Size(std::max(n, CreateBlockSettings.piece_rows), columns_.size());
    LoadColumns(lane, rows, n);
    int* kind = lane.kind.data();
    std::fill(kind, kind + n, 0);
    const CreateCodeRecord& c = compiled_;
    for (int k = 1; k <= c.subcommand_count; ++k) {
      const std::vector<VectorSegment>& segments = program_.subcommands[At(k)];
      if (segments.empty()) continue;
      for (const VectorSegment& segment : segments) RunSegment(segment, lane, n);
      // A value beyond the bound is cut and logged by the row evaluator.
      const double* v = lane.Segment(segments.back().number);
      for (int i = 0; i < n; ++i)
        kind[i] = kind[i] == 0 && std::fabs(v[i]) > kOverflowBound ? kOverflow : kind[i];
      std::copy(v, v + n, lane.Column(Slot(c.target[At(k)])));
    }
    int flushed = -1;  // the last row whose segment values lane.segments holds
    int stored = -1;   // the last row stored from the vectors
    for (int i = 0; i < n; ++i) {
      if (kind[i] == 0) {
        StoreFromVectors(lane, piece, rows[i], i);
        stored = i;
        continue;
      }
      if (stored > flushed) flushed = KeepSegmentValues(lane, stored);
      Run(lane, piece, rows[i]);
    }
    if (stored > flushed) KeepSegmentValues(lane, stored);
    return stored == n - 1;
  }

  // The values of every column of the command at the piece's rows.
  void LoadColumns(Lane& lane, const int* rows, int n) const {
    for (int i = 0; i < n; ++i) {
      const double* cells = within_ ? DataRowCells(rows[i]) : nullptr;
      for (std::size_t j = 0; j < columns_.size(); ++j) {
        const int column = columns_[j];
        lane.Column(static_cast<int>(j))[i] =
            cells != nullptr ? cells[column] : FetchDataCell(rows[i], column);
      }
    }
  }

  // Row i's targets stored from their columns, as Run stores them.
  void StoreFromVectors(Lane& lane, Piece& piece, int row, int i) const {
    bool present = false;
    for (int column : targets_) {
      const double v = lane.Column(Slot(column))[i];
      if (StoreDataCellOnWorker(row, column, v)) piece.bounded = true;
      if (IsNotMissingValue(v)) present = true;
    }
    if (present) piece.high = std::max(piece.high, row + 1);
  }

  // The segment values of row i, worked out in the vectors, as the values last worked out.
  int KeepSegmentValues(Lane& lane, int i) const {
    for (const std::vector<VectorSegment>& segments : program_.subcommands)
      for (const VectorSegment& segment : segments) {
        lane.segments[At(segment.number)] = lane.Segment(segment.number)[i];
        lane.computed[At(segment.number)] = 1;
      }
    return i;
  }

  // An item's values at the rows: where they are (a column or a segment as it stands, or
  // buffer), or one value for every row. A missing value marks its row.
  ExprRows LoadItem(const VectorItem& item, Lane& lane, int n, double* buffer) const {
    int* kind = lane.kind.data();
    if (item.source == VectorItem::Source::kConstant) {
      double v = item.value;
      const int e = item.function == ExprFunction::kNone
                        ? 0
                        : ExprFunctionValue(ExprLanguage::kCreate, item.function, v);
      if (e != 0)
        for (int i = 0; i < n; ++i) kind[i] = kind[i] == 0 ? e : kind[i];
      return {nullptr, item.negate ? -v : v};
    }
    const double* x = item.source == VectorItem::Source::kSegment ? lane.Segment(item.index)
                                                                  : lane.Column(item.index);
    if (item.source == VectorItem::Source::kColumn) {
      for (int i = 0; i < n; ++i) kind[i] = kind[i] == 0 && IsMissingValue(x[i]) ? -1 : kind[i];
      if (item.form != 0) {
        const double mean = item.mean;
        const double sd = item.deviation > 0 ? item.deviation : 1.0;
        for (int i = 0; i < n; ++i) buffer[i] = item.form == 1 ? x[i] - mean : (x[i] - mean) / sd;
        x = buffer;
      }
    }
    if (item.function == ExprFunction::kNone && !item.negate) return {x, 0.0};
    if (x != buffer) std::copy(x, x + n, buffer);
    if (item.function != ExprFunction::kNone)
      ExprFunctionRows(ExprLanguage::kCreate, item.function, buffer, n, kind);
    if (item.negate)
      for (int i = 0; i < n; ++i) buffer[i] = -buffer[i];
    return {buffer, 0.0};
  }

  // One segment at the rows, as EvaluatePreparedCreateSegment walks it for one row: terms
  // joined by + and -, factors by the operators of the term level, power links first.
  void RunSegment(const VectorSegment& segment, Lane& lane, int n) const {
    double* V = lane.Segment(segment.number);
    double* T = lane.term.data();
    int* kind = lane.kind.data();
    std::fill(V, V + n, 0.0);
    const int count = static_cast<int>(segment.items.size());
    ExprOp addop = ExprOp::kAdd;
    for (int i = 0; i < count; ++i) {
      ExprOp mulop = ExprOp::kMultiply;
      bool first = true;  // the term is 1 at every row
      for (;;) {
        ExprRows r = Factor(segment, lane, n, i);
        const ExprOp op = segment.ops[static_cast<std::size_t>(i)];
        ExprCombineRows(ExprLanguage::kCreate, mulop, first ? ExprRows{nullptr, 1.0} : ExprRows{T},
                        r, T, n, kind);
        first = false;
        mulop = op;
        if (EndsTerm(op) || i >= count - 1) break;
        ++i;
      }
      if (addop == ExprOp::kSubtract)
        for (int j = 0; j < n; ++j) V[j] = V[j] - T[j];
      else
        for (int j = 0; j < n; ++j) V[j] = V[j] + T[j];
      addop = segment.ops[static_cast<std::size_t>(i)];
    }
  }

  // The factor at item i: the item, raised through the power links after it (i moves past
  // their exponents).
  ExprRows Factor(const VectorSegment& segment, Lane& lane, int n, int& i) const {
    const int count = static_cast<int>(segment.items.size());
    double* R = lane.factor.data();
    ExprRows r = LoadItem(segment.items[static_cast<std::size_t>(i)], lane, n, R);
    ExprOp op = segment.ops[static_cast<std::size_t>(i)];
    if (!IsPowerOp(op) || i >= count - 1) return r;
    if (r.rows == nullptr)
      std::fill(R, R + n, r.value);
    else if (r.rows != R)
      std::copy(r.rows, r.rows + n, R);
    while (IsPowerOp(op) && i < count - 1) {
      const ExprRows e =
          LoadItem(segment.items[static_cast<std::size_t>(i + 1)], lane, n, lane.exponent.data());
      ExprPowerRows(ExprLanguage::kCreate, op, R, e, n, lane.kind.data());
      ++i;
      op = segment.ops[static_cast<std::size_t>(i)];
    }
    return {R, 0.0};
  }

  // The value of sub-command k for the row, as the row loop's EvaluateSubcommand gives it.
  double Subcommand(Lane& lane, Piece& piece, int k, int row) const {
    const CreateCodeRecord& c = compiled_;
    const int first = first_[At(k)];
    const int last = first + c.segments[At(k)] - 1;
    for (int s = first; s <= last; ++s) {
      if (c.list_only[At(s)]) continue;
      double v = 0.0;
      int status = 0;
      EvaluatePreparedCreateSegment(c, prepared_[At(s)], v, status);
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

  const CreateCodeRecord& compiled_;
  const std::vector<int>& first_;
  const std::vector<int>& columns_;
  const std::vector<int>& targets_;
  const std::vector<PreparedCreateSegment>& prepared_;
  const VectorProgram& program_;
  bool within_ = true;
};

int ThreadCount() {
  const int asked = CreateBlockSettings.threads;
  return std::clamp(asked > 0 ? asked : HardwareThreadCount(kMaxThreads), 1, kMaxThreads);
}

}  // namespace

bool RunCreateRowsInBlocks(CreateCodeRecord& compiled, const std::vector<int>& first,
                           const std::vector<int>& targets,
                           const std::vector<PreparedCreateSegment>& prepared, int rows, int& high,
                           const std::function<void(int k, int row, int kind)>& log) {
  if (rows < CreateBlockSettings.min_rows || ThreadCount() < 2) return false;
  const std::vector<int> columns = PlainCommandColumns(compiled, first);
  if (columns.empty() || DrawnRowRepeats()) return false;
  const VectorProgram program =
      CreateBlockSettings.vectors ? MakeVectorProgram(compiled, first, columns) : VectorProgram{};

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
  const RowWork work(compiled, first, columns, targets, prepared, program);
  if (program.usable) ++CreateBlockSettings.vector_commands_run;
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
        if (piece.computed[At(s)]) compiled.value[At(s)] = piece.segments[At(s)];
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
