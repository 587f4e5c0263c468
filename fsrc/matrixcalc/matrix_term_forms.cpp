// The processor's own term forms (see matrix_term_forms.h), tried in this order:
//
//   form -> name "(" r1 ":" r2 "," c1 ":" c2 ")"      block
//         | name "(" rowlist ":" collist ")"           rows and columns by index
//         | term "(" ["*" ","] subscripts [",*"] ")"   column, row, element or deletion
//         | value                                      number, scalar, matrix element
//         | "I[" n "]" | value "[" r "," c "]"         identity, constant matrix
//         | "[" item {("," | "/") item} "]"            list literal or partitioned matrix
#include "fsrc/matrixcalc/matrix_term_forms.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>
#include <vector>

#include "fsrc/core/errors.h"
#include "fsrc/core/records/matrix_temporaries.h"
#include "fsrc/core/workspace.h"
#include "fsrc/matrixcalc/calc_command.h"
#include "fsrc/matrixcalc/matrix_expression.h"
#include "fsrc/matrixcalc/matrix_functions.h"
#include "fsrc/matrixcalc/matrix_records.h"
#include "fsrc/matrixcalc/matrix_support.h"
#include "fsrc/numerics/views.h"

namespace tbk {

namespace {

using matrixcalc::kAlreadyReported;

// Evaluates a MATRIX term that is a selection, a value, a generator or a bracketed list, leaving
// its elements by rows in st.result() and recording its shape. EvaluateProcessorTermForm tries the
// forms in a fixed order: kNotThisForm sends it on to the next, while 0 or another code ends the
// search. Selections from a matrix read the source into work buffer 1 and copy from there.
// BracketForm and PartitionedLiteral pass inner terms to EvaluateMatrixExpression, so evaluation
// can nest, and they hold the inner results by table slot.
constexpr int kNotThisForm = -1;
constexpr int kSyntax = 25;
constexpr int kColumnsDiffer = 169;
constexpr int kRowsDiffer = 170;
constexpr int kTooLarge = 193;
constexpr int kListNotAssigned = 226;
constexpr int kBadPartition = 228;
constexpr int kSelection = 583;
constexpr int kMaxBlocks = 10;
constexpr int kMaxListRows = 100;
constexpr int kResultScalarSlot = 100;  // "*Result*"
// Longer terms are not tried as a single value.
constexpr std::size_t kNumberTextLimit = 100;

constexpr const char* kSeePrevious = "Problem with matrix. See previous diagnostic.";
constexpr const char* kColumnRange = "Column number given is too large or < 1";
constexpr const char* kRowRange = "Row number given is too large or < 1.";
constexpr const char* kTwoForVector = "Two subscripts given for vector.";
constexpr const char* kDeleteFromScalar = "Cannot delete an element from a 1x1 matrix.";
constexpr const char* kVectorRange = "Subscript out of range for vector";
constexpr const char* kTwoForMatrix = "Two subscripts required for a matrix";
constexpr const char* kMatrixRange = "Subscript is out of range for matrix.";

// Leaves the text as the current message and returns 583 for the caller to report, so nothing
// should set another message in between.
int SelectionError(const char* text) {
  SetMessage(text);
  return kSelection;
}

// Returns the success code, so that a form can end with its shape in one statement. The elements
// must already be in st.result().
int SetResult(MatrixStatement& st, int rows, int columns) {
  st.SetResultShape(rows, columns);
  return 0;
}

long long Truncated(double v) {
  // Drops the fraction toward zero, 2.9 to 2 and -1.7 to -1. A NaN or infinity has no integer
  // value to convert to and becomes 0, which lies below the lowest valid subscript.
  return std::isfinite(v) ? static_cast<long long>(std::trunc(v)) : 0;
}

// A matrix read whole into buffer k of the work buffers.
struct Fetched {
  int rows = 0;
  int cols = 0;
  double* m = nullptr;
  // The row and column count from 1 and are not checked here, so callers test the range first. m
  // points into a work buffer, and the next fetch into that buffer replaces the elements.
  double at(int i, int j) const { return Mat1<const double>(m, rows, cols)(i, j); }
};

// Takes a plain matrix name and evaluates no expression. False covers both an unknown name and a
// matrix that could not be fetched; a caller that needs two matrices at once must give them
// different buffers.
bool FetchNamed(MatrixStatement& st, std::string_view name_text, Fetched& f, int buffer = 1) {
  if (name_text.empty() || name_text.size() > static_cast<std::size_t>(EngineName::kLength))
    return false;
  const int slot = FindMatrix(EngineName(name_text));
  if (slot == 0) return false;
  f.m = st.buffers.work[buffer].base();
  return matrixcalc::FetchMatrixSlot(slot, f.m, f.rows, f.cols);
}

bool ReadValues(std::string_view text, std::vector<long long>& out) {
  DynamicTable<double> values(8);
  int count = 0;
  // Matrix names stay visible here, so a matrix can supply the subscripts. out is left as it was
  // when the text does not parse.
  if (!matrixcalc::ReadTextValueList(text, values, count, false)) return false;
  out.clear();
  for (int k = 1; k <= count; ++k) out.push_back(Truncated(values[static_cast<std::size_t>(k)]));
  return true;
}

// A(r1:r2,c1:c2).
int BlockSelection(MatrixStatement& st, std::string_view name, std::string_view inside) {
  std::string text(inside);
  // With the colons turned into commas one list read gives the four bounds: "2:3,1:2" becomes
  // "2,3,1,2". The test for exactly four values catches a bound that is missing or that expands to
  // several values.
  std::replace(text.begin(), text.end(), ':', ',');
  std::vector<long long> v;
  Fetched a;
  if (!FetchNamed(st, name, a) || !ReadValues(text, v) || v.size() != 4)
    return SelectionError(kSeePrevious);
  const long long r1 = v[0], r2 = v[1], c1 = v[2], c2 = v[3];
  // Both ranges must run upward and lie inside the matrix, so the block has at least one element
  // and is no larger than its source.
  if (!(r1 > 0 && r1 <= r2 && r2 <= a.rows && c1 > 0 && c1 <= c2 && c2 <= a.cols))
    return SelectionError(kMatrixRange);
  const int rows = static_cast<int>(r2 - r1 + 1);
  const int cols = static_cast<int>(c2 - c1 + 1);
  const Mat1<double> result(st.result(), rows, cols);
  // For A(2:3,1:2) the result is 2 x 2, and its element (1,1) comes from (2,1) of the source.
  for (int i = 1; i <= rows; ++i)
    for (int j = 1; j <= cols; ++j) result(i, j) = a.at(r1 + i - 1, c1 + j - 1);
  return SetResult(st, rows, cols);
}

// A(rowlist:collist), or name(first:last) as a column of elements.
int IndexSelection(MatrixStatement& st, std::string_view term, std::string_view name,
                   std::string_view inside) {
  const std::size_t colon = inside.find(':');
  std::vector<long long> rows_list, cols_list;
  Fetched a;
  if (!FetchNamed(st, name, a) || !ReadValues(inside.substr(0, colon), rows_list) ||
      !ReadValues(inside.substr(colon + 1), cols_list))
    return SelectionError(kSeePrevious);
  // Neither list can be empty, so this means one value on each side of the colon. A(2:5) is
  // therefore a range of elements, not row 2 and column 5; the list reader gets the whole term and
  // its values become a column.
  if (rows_list.size() + cols_list.size() <= 2) {
    DynamicTable<double> values(16);
    int count = 0;
    if (!matrixcalc::ReadTextValueList(term, values, count, false) || count > MatrixResultLimit)
      return SelectionError(kMatrixRange);
    for (int k = 1; k <= count; ++k) st.result()[k] = values[static_cast<std::size_t>(k)];
    return SetResult(st, count, 1);
  }
  for (long long i : rows_list)
    if (i < 1 || i > a.rows) return SelectionError(kMatrixRange);
  for (long long j : cols_list)
    if (j < 1 || j > a.cols) return SelectionError(kMatrixRange);
  // A subscript may be repeated, so the result can be larger than the source and its size has to
  // be checked.
  const long long size = static_cast<long long>(rows_list.size()) * cols_list.size();
  if (size > MatrixResultLimit) return kTooLarge;
  const int cols = static_cast<int>(cols_list.size());
  // The lists set the order of the result. A(1,3:2,4) takes rows 1 and 3 and columns 2 and 4;
  // source element (3,2) has i = 1 and j = 0 and goes to element 1 * 2 + 0 + 1 = 3.
  for (std::size_t i = 0; i < rows_list.size(); ++i)
    for (std::size_t j = 0; j < cols_list.size(); ++j)
      st.result()[static_cast<long long>(i) * cols + static_cast<long long>(j) + 1] =
          a.at(rows_list[i], cols_list[j]);
  return SetResult(st, static_cast<int>(rows_list.size()), cols);
}

// Deletion by a negative subscript.
int Deletion(MatrixStatement& st, const Fetched& a, const std::vector<long long>& s) {
  double* R = st.result();
  // Vectors come first because they take one subscript. A matrix that gets past this branch has at
  // least two rows and two columns, so the deletions below leave something over.
  if (a.rows == 1 || a.cols == 1) {
    const long long n = static_cast<long long>(a.rows) * a.cols;
    if (s.size() != 1) return SelectionError(kTwoForVector);
    if (n <= 1) return SelectionError(kDeleteFromScalar);
    // The caller comes here only with a negative subscript, so the single one is negative and k is
    // the element to drop: -2 on four elements keeps 1, 3 and 4.
    const long long k = -s[0];
    if (k < 1 || k > n) return SelectionError(kVectorRange);
    long long out = 0;
    for (long long e = 1; e <= n; ++e)
      if (e != k) R[++out] = a.m[e];
    // A row stays a row and a column stays a column.
    return a.rows == 1 ? SetResult(st, 1, static_cast<int>(n - 1))
                       : SetResult(st, static_cast<int>(n - 1), 1);
  }
  if (s.size() != 2) return SelectionError(kTwoForMatrix);
  // The signs choose the form and the magnitudes give the place. A zero subscript fails the range
  // test.
  const long long i = std::llabs(s[0]);
  const long long j = std::llabs(s[1]);
  if (i < 1 || i > a.rows || j < 1 || j > a.cols) return SelectionError(kMatrixRange);
  long long out = 0;
  // A positive row subscript means that the column subscript is the negative one. For a 4 x 5
  // matrix, (2,-3) gives row 2 as 1 x 4.
  if (s[0] > 0) {  // row i without element j
    for (long long c = 1; c <= a.cols; ++c)
      if (c != j) R[++out] = a.at(i, c);
    return SetResult(st, 1, a.cols - 1);
  }
  if (s[1] > 0) {  // column j without element i
    for (long long r = 1; r <= a.rows; ++r)
      if (r != i) R[++out] = a.at(r, j);
    return SetResult(st, a.rows - 1, 1);
  }
  // Both subscripts are negative here, so row i and column j go together: (-2,-3) on a 4 x 5
  // matrix leaves 3 x 4.
  for (long long r = 1; r <= a.rows; ++r)
    for (long long c = 1; c <= a.cols; ++c)
      if (r != i && c != j) R[++out] = a.at(r, c);
  return SetResult(st, a.rows - 1, a.cols - 1);
}

// term "(" subscripts ")": a column, a row, an element, or a deletion.
int BracketForm(MatrixStatement& st, std::string_view term, std::size_t open, std::size_t close) {
  const std::string_view head = term.substr(0, open);
  const std::string_view inside = term.substr(open + 1, close - open - 1);
  if (head.empty() || inside.empty()) return kNotThisForm;
  int slot = 0;
  int status = 0;
  // The head is evaluated before work buffer 1 is filled, since a nested evaluation can use the
  // same buffer.
  EvaluateMatrixExpression(st, head, slot, status);
  // A head that does not evaluate is no error yet; the term may still be a value or a list
  // literal. Another status that is not success ends the search.
  if (status == kMatrixFailed) return kNotThisForm;
  Fetched a;
  a.m = st.buffers.work[1].base();
  if (status != kMatrixOk || !matrixcalc::FetchMatrixSlot(slot, a.m, a.rows, a.cols))
    return SelectionError(kSeePrevious);
  // A star at one end only selects a whole column or row. With stars at both ends neither flag is
  // set, and the zeros that replace them are refused as subscripts of a named matrix.
  const bool column = inside.front() == '*' && inside.back() != '*';
  const bool row = inside.back() == '*' && inside.front() != '*';
  std::string text(inside);
  // The list reader needs numbers, so a star is replaced by 0: "*,3" is read as 0 and 3, and the
  // column is the last value.
  std::replace(text.begin(), text.end(), '*', '0');
  std::vector<long long> s;
  if (!ReadValues(text, s) || s.empty() || s.size() > 2) return SelectionError(kSeePrevious);
  double* R = st.result();
  if (column) {
    const long long j = s.back();
    // A star with a negative subscript, as in (*,-3), is refused here, since this branch is taken
    // before the test for deletions.
    if (s.size() != 2 || j < 1 || j > a.cols) return SelectionError(kColumnRange);
    for (int i = 1; i <= a.rows; ++i) R[i] = a.at(i, j);
    return SetResult(st, a.rows, 1);
  }
  if (row) {
    const long long i = s.front();
    if (s.size() != 2 || i < 1 || i > a.rows) return SelectionError(kRowRange);
    for (int j = 1; j <= a.cols; ++j) R[j] = a.at(i, j);
    return SetResult(st, 1, a.cols);
  }
  // Tested before the head is looked up by name, so elements can also be deleted from an
  // expression's result.
  if (std::any_of(s.begin(), s.end(), [](long long v) { return v < 0; })) return Deletion(st, a, s);
  // An element of anything but a named matrix (a variable's value at a row, say) is read as
  // the value reader reads it.
  if (head.size() > static_cast<std::size_t>(EngineName::kLength) ||
      FindMatrix(EngineName(head)) == 0) {
    double value = 0.0;
    // Reads the original term and not the evaluated copy of the head, whose elements are not used
    // on this path.
    if (!matrixcalc::ReadTextValue(term, value)) return SelectionError(kSeePrevious);
    R[1] = value;
    return SetResult(st, 1, 1);
  }
  const bool vector = a.rows == 1 || a.cols == 1;
  long long element = 0;
  if (s.size() == 2) {
    if (s[0] < 1 || s[0] > a.rows || s[1] < 1 || s[1] > a.cols) return SelectionError(kMatrixRange);
    // Elements lie by rows, so (2,3) of a matrix with 5 columns is element 1 * 5 + 3 = 8.
    element = (s[0] - 1) * a.cols + s[1];
  } else {
    // A single subscript counts through the elements by rows whatever the shape: with 5 columns,
    // A(8) is the same element as A(2,3).
    element = s[0];
    if (element < 1 || element > static_cast<long long>(a.rows) * a.cols)
      return SelectionError(vector ? kVectorRange : kMatrixRange);
  }
  R[1] = a.m[element];
  return SetResult(st, 1, 1);
}

// The items of a list literal by rows: "," starts an item, "/" a row; "(" ")" and "{" "}"
// protect their contents.
std::vector<std::vector<std::string>> SplitLiteral(std::string_view inside) {
  // Starts with one row holding one empty item, so there is a current item to append to from the
  // first character. "1,2/3,4" gives two rows of two, while "{X/2},5" gives one row of two, the
  // slash inside the braces being kept as text.
  std::vector<std::vector<std::string>> rows(1, std::vector<std::string>(1));
  int depth = 0;
  for (char ch : inside) {
    if (ch == '(' || ch == '{') ++depth;
    if ((ch == ')' || ch == '}') && depth > 0) --depth;
    if (depth == 0 && ch == ',') {
      rows.back().emplace_back();
    } else if (depth == 0 && ch == '/') {
      rows.emplace_back(1);
    } else {
      rows.back().back().push_back(ch);
    }
  }
  return rows;
}

bool IsCalcItem(const std::string& item) {
  return item.size() >= 2 && item.front() == '{' && item.back() == '}';
}

// True when each row has one item more than the row before, as with 1, 2 and 3 items: the lower
// triangle of a symmetric matrix. A single row does not count, so [5] is an ordinary 1 x 1 list.
bool IsTriangular(const std::vector<std::vector<std::string>>& rows) {
  if (rows.size() < 2) return false;
  for (std::size_t r = 1; r < rows.size(); ++r)
    if (rows[r].size() != rows[r - 1].size() + 1) return false;
  return true;
}

// [A,B/C,D]: the items as MATRIX terms, placed as blocks.
int PartitionedLiteral(MatrixStatement& st, const std::vector<std::vector<std::string>>& items,
                       bool triangular) {
  const int R = static_cast<int>(items.size());
  if (R > kMaxBlocks) return kBadPartition;
  // The slot and transposed arrays have fixed sides of kMaxBlocks, so the limits are tested before
  // anything is stored in them.
  for (const auto& row : items)
    if (static_cast<int>(row.size()) > kMaxBlocks || (triangular && R > kMaxBlocks))
      return kBadPartition;
  // slot[r][c] of block (r, c); transposed marks a block taken from below the diagonal.
  int slot[kMaxBlocks][kMaxBlocks] = {};
  bool transposed[kMaxBlocks][kMaxBlocks] = {};
  int block_cols = 0;
  // The items are evaluated before any shape is compared. Their results stay in the matrix table,
  // and just the slot numbers are kept.
  for (int r = 0; r < R; ++r) {
    for (std::size_t c = 0; c < items[static_cast<std::size_t>(r)].size(); ++c) {
      int status = 0;
      EvaluateMatrixExpression(st, items[static_cast<std::size_t>(r)][c], slot[r][c], status);
      if (status != kMatrixOk) return kBadPartition;
    }
    block_cols = std::max(block_cols, static_cast<int>(items[static_cast<std::size_t>(r)].size()));
  }
  std::vector<int> per_row(static_cast<std::size_t>(R));
  for (int r = 0; r < R; ++r)
    per_row[static_cast<std::size_t>(r)] =
        static_cast<int>(items[static_cast<std::size_t>(r)].size());
  if (triangular) {
    for (int r = 0; r < R; ++r) {
      for (int c = r + 1; c < R; ++c) {
        // A block above the diagonal reuses the slot of its mirror image and is read transposed,
        // so nothing is evaluated twice: [A/B,C] is laid out as A, B' over B, C.
        slot[r][c] = slot[c][r];
        transposed[r][c] = true;
      }
      per_row[static_cast<std::size_t>(r)] = R;
    }
  }
  auto dims = [&](int r, int c, int& rows, int& cols) {
    const int k = slot[r][c];
    rows = MatrixTable.rows[At(k)];
    cols = MatrixTable.columns[At(k)];
    // The table holds the shape as stored, so a mirrored block swaps its dimensions.
    if (transposed[r][c]) std::swap(rows, cols);
  };
  int total_rows = 0;
  // -1 marks that no row of blocks has been measured yet.
  int total_cols = -1;
  for (int r = 0; r < R; ++r) {
    int rows0 = 0, cols0 = 0, width = 0;
    dims(r, 0, rows0, cols0);
    for (int c = 0; c < per_row[static_cast<std::size_t>(r)]; ++c) {
      int rows = 0, cols = 0;
      dims(r, c, rows, cols);
      // Blocks side by side must have equal heights. Rows of blocks may hold different numbers of
      // blocks, provided that their total widths agree.
      if (rows != rows0) return kRowsDiffer;
      width += cols;
    }
    if (total_cols >= 0 && width != total_cols) return kColumnsDiffer;
    total_cols = width;
    total_rows += rows0;
  }
  // Checked before the first element is written to the result.
  if (static_cast<long long>(total_rows) * total_cols > MatrixResultLimit) return kTooLarge;
  double* Rbuf = st.result();
  double* block = st.buffers.work[1].base();
  int top = 0;
  for (int r = 0; r < R; ++r) {
    int left = 0, height = 0;
    for (int c = 0; c < per_row[static_cast<std::size_t>(r)]; ++c) {
      int rows = 0, cols = 0;
      if (!matrixcalc::FetchMatrixSlot(slot[r][c], block, rows, cols)) return kAlreadyReported;
      const Mat1<const double> piece(block, rows, cols);
      for (int i = 1; i <= rows; ++i)
        for (int j = 1; j <= cols; ++j) {
          const double v = piece(i, j);
          const int ri = transposed[r][c] ? j : i;
          const int cj = transposed[r][c] ? i : j;
          // With A 2 x 2, B 3 x 2 and C 3 x 3, [A/B,C] is 5 x 5. Element (3,1) of B goes to (5,1)
          // and, transposed with top 0 and left 2, to ri = 1 and cj = 3, which is element 0 * 5 +
          // 2 + 3 = 5, or (1,5).
          Rbuf[static_cast<long long>(top + ri - 1) * total_cols + left + cj] = v;
        }
      left += transposed[r][c] ? rows : cols;
      height = transposed[r][c] ? cols : rows;
    }
    top += height;
  }
  return SetResult(st, total_rows, total_cols);
}

// [a,b,c/d,e,f]: values by rows, or a partitioned matrix when an item is not a value.
int ListLiteral(MatrixStatement& st, std::string_view term) {
  // This is the last form tried, so a term that nothing else took and that has no enclosing
  // brackets ends as a syntax error.
  if (term.size() < 2 || term.front() != '[' || term.back() != ']') return kSyntax;
  const auto items = SplitLiteral(term.substr(1, term.size() - 2));
  if (items.size() > static_cast<std::size_t>(kMaxListRows)) return kListNotAssigned;
  const bool triangular = IsTriangular(items);
  std::vector<double> values;
  // Once an item is not a value the remaining ones are not read here, and PartitionedLiteral
  // evaluates the whole list again as matrix terms.
  bool all_values = true;
  for (const auto& row : items)
    for (const auto& item : row) {
      double v = 0.0;
      if (all_values && IsCalcItem(item)) {
        // {calc text}: CALC computes the value; "*Result*" is left at 1.
        const bool computed =
            RunCalcText(st.context, std::string_view(item).substr(1, item.size() - 2), v);
        // Set before the test of computed, so that a failed calculation leaves the scalar at 1 as
        // well.
        ScalarTable.value[At(kResultScalarSlot)] = 1.0;
        if (!computed) return kAlreadyReported;
        values.push_back(v);
      } else if (all_values && matrixcalc::ReadTextValue(item, v)) {
        values.push_back(v);
      } else {
        all_values = false;
      }
    }
  if (!all_values) return PartitionedLiteral(st, items, triangular);
  const int r = static_cast<int>(items.size());
  const int n = static_cast<int>(values.size());
  if (triangular) {
    // Three rows need 3 * 4 / 2 = 6 values. Rows of 2 and 3 items also grow by one, but their 5
    // values are not the 3 that two rows need.
    if (n != r * (r + 1) / 2) return kListNotAssigned;
    const Mat1<double> result(st.result(), r, r);
    int k = 0;
    // Fills both halves from the lower one: [1/2,3/4,5,6] puts 5 at (3,2) and at (2,3).
    for (int i = 1; i <= r; ++i)
      for (int j = 1; j <= i; ++j) {
        const double v = values[static_cast<std::size_t>(k++)];
        result(i, j) = v;
        result(j, i) = v;
      }
    return SetResult(st, r, r);
  }
  // Every row must hold as many values as the first.
  const int c = static_cast<int>(items.front().size());
  for (const auto& row : items)
    if (static_cast<int>(row.size()) != c) return kListNotAssigned;
  if (n > MatrixResultLimit) return kTooLarge;
  // The values were collected row by row, which is already the order of the result, so they are
  // copied straight through.
  for (int k = 1; k <= n; ++k) st.result()[k] = values[static_cast<std::size_t>(k - 1)];
  return SetResult(st, r, c);
}

// I[n] and v[r,c].
int ShortGenerator(MatrixStatement& st, std::string_view term) {
  const std::size_t open = term.find('[');
  // A bracket in first place belongs to a list literal, which is left to ListLiteral.
  if (open == std::string_view::npos || open == 0 || term.back() != ']') return kNotThisForm;
  const std::string_view inside = term.substr(open + 1, term.size() - open - 2);
  DynamicTable<double> values(8);
  int count = 0;
  MatrixStatementContextRecord& c = st.context;
  if (term.substr(0, open) == "I") {
    // Matrix names are hidden, so they cannot supply the order here or the dimensions below.
    if (!matrixcalc::ReadTextValueList(inside, values, count, true) || count != 1)
      return kNotThisForm;
    return GenerateIdentityMatrix(st.result(), std::span<const double>(values.begin(), 1),
                                  c.ResultRows, c.ResultColumns);
  }
  double v = 0.0;
  if (!matrixcalc::ReadTextValue(term.substr(0, open), v)) return kNotThisForm;
  if (!matrixcalc::ReadTextValueList(inside, values, count, true) || count != 2)
    return kNotThisForm;
  // The dimensions come first and the fill value last: 3[2,4] passes 2, 4 and 3 for a 2 x 4 matrix
  // of threes.
  const double args[] = {values[1], values[2], v};
  return GenerateInitMatrix(st.result(), args, c.ResultRows, c.ResultColumns);
}

// A term that is a name, or a name and its bracketed list, that no form above took: no matrix,
// scalar or MATRIX function has that name. It is named, where the list literal would only
// say that its closing bracket is missing.
int UnknownName(std::string_view term) {
  const std::size_t open = term.find('(');
  const std::string_view name = term.substr(0, open);
  // Text with an operator or a square bracket is not a name and goes on to ListLiteral. This
  // function does not look the name up, so it must run after the forms that would have recognised
  // it.
  if (name.empty() || !std::isalpha(static_cast<unsigned char>(name.front())) ||
      !std::all_of(name.begin(), name.end(), [](char ch) {
        return std::isalnum(static_cast<unsigned char>(ch)) || ch == '_';
      }))
    return kNotThisForm;
  if (open != std::string_view::npos && term.back() != ')') return kNotThisForm;
  const std::string shown(name);
  ReportErrorText(kSelection, open == std::string_view::npos
                                  ? shown + " is not the name of a matrix or a scalar."
                                  : shown + "(...): " + shown + " is not a matrix or a function.");
  return kAlreadyReported;
}

}  // namespace

int EvaluateProcessorTermForm(MatrixStatement& st, std::string_view term_text) {
  std::string term(term_text);
  // A closing "$" is turned back into a parenthesis, so that the forms below have one closing
  // character to look for.
  if (!term.empty() && term.back() == '$') term.back() = ')';
  const std::size_t open = term.find('(');
  // The last parenthesis pairs with the first, so nested ones stay in the subscript text.
  const std::size_t close = term.rfind(')');
  const bool bracketed = open != std::string::npos && close != std::string::npos && close > open;
  if (bracketed) {
    const std::string_view name = std::string_view(term).substr(0, open);
    const std::string_view inside = std::string_view(term).substr(open + 1, close - open - 1);
    const auto colons = std::count(inside.begin(), inside.end(), ':');
    // The number of colons picks the form, and the result of either selection is final, errors
    // included. Other counts go to BracketForm.
    if (colons == 2) return BlockSelection(st, name, inside);
    if (colons == 1) return IndexSelection(st, term, name, inside);
    const int code = BracketForm(st, term, open, close);
    if (code != kNotThisForm) return code;
  }
  double value = 0.0;
  // Reached by terms without parentheses and by those whose head did not evaluate as a matrix.
  if (term.size() <= kNumberTextLimit && matrixcalc::ReadTextValue(term, value)) {
    st.result()[1] = value;
    return SetResult(st, 1, 1);
  }
  // With a target namelist the generators and list literals are not available; selections and
  // single values have been tried by now.
  if (st.context.TargetNamelist != 0) return kListNotAssigned;
  if (const int code = ShortGenerator(st, term); code != kNotThisForm) return code;
  if (const int code = UnknownName(term); code != kNotThisForm) return code;
  return ListLiteral(st, term);
}

}  // namespace tbk
