// Mtx, RMN, Rnk, Seq and Prd (see create_matrix_functions.h). Every refusal comes before the
// first name is entered or the first cell is stored.
#include "fsrc/transform/create_matrix_functions.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/imputation_state.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/text_utils.h"
#include "fsrc/core/workspace.h"
#include "fsrc/numerics/eigenvalues.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/packed_symmetric.h"
#include "fsrc/numerics/random.h"
#include "fsrc/numerics/sorting.h"
#include "fsrc/numerics/views.h"
#include "fsrc/transform/create_names.h"
#include "fsrc/transform/variable_classes.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {
// CreateRankVariable fills this table and RankOfObservation reads it. It keeps its ranks until the
// next successful Rnk or a reset, so they belong to the sample that was current when they were
// made.
CreateRankTableRecord CreateRankTable;
}  // namespace

void ResetCreateRankTable() {
  CreateRankTable = CreateRankTableRecord{};
}

int RankOfObservation(int ordinal) {
  const CreateRankTableRecord& t = CreateRankTable;
  // The stored count decides the range, not the size of the rank table, which has at least one
  // element even after an empty sample.
  return ordinal >= 1 && ordinal <= t.count ? t.rank[At(ordinal)] : 0;
}

namespace {

constexpr int kFunctionError = 512;
constexpr int kSourceMissingError = 57;
constexpr int kListHoldsOneError = 168;
constexpr int kSequenceOverflowError = 782;
constexpr int kNormalSampleError = 794;
constexpr double kSymmetryTolerance = 1e-6;
constexpr double kRunGap = 1e-5;  // Prd: values further apart start a new run
// So far below ordinary data that the first observation of a Prd walk differs by more than kRunGap
// and starts a run at 1.
constexpr double kNoPreviousValue = -1e27;

// Element (i, j) of a named matrix.
double MatrixElement(int slot, int i, int j) {
  // Matrices lie row after row in the work area. With start 10 and 3 columns, element (2, 1) is at
  // 10 + 3 + 1 - 1 = 13. The indices are not checked here, so callers must stay within the
  // matrix's rows and columns.
  const MatrixTableRecord& m = MatrixTable;
  return GetMatrixWorkElement(m.start[At(slot)] + (i - 1) * m.columns[At(slot)] + j - 1);
}

// The last row a result variable can have: rows outside the sample are set missing up to it.
int LastDataRow() {
  return std::max(DataAreaShape.ActiveRowCount, DataAreaShape.DataRowMark - 1);
}

// ---- RMN

// The arguments of RMN(...): K, the mean and the covariance (full, by rows) with the names
// the report shows.
struct SampleArguments {
  int K = 0;
  DynamicTable<double> mean;
  DynamicTable<double> covariance;
  std::string mean_name = "ZERO";
  std::string covariance_name = "IDENTITY";
};

// Settles K first, from a number or from the shapes of one or two named matrices, and only then
// allocates the mean and covariance. They start as zero and identity, and a named matrix replaces
// its default. After a false return the fields of a may be partly set.
bool ReadSampleArguments(int pos, int end, SampleArguments& a, int& err) {
  const std::string inside = CommandBuffer.Text(pos, end);
  int mean_slot = 0, covariance_slot = 0;
  bool numeric = false;
  if (!inside.empty() && inside.find(',') == std::string::npos) {
    // The count comes back when this block ends, because the look-ups by MatrixNamed below need
    // the full table again.
    RestoreOnExit hidden(MatrixTable.count, 0);  // a matrix name is not a number here
    double value = 0.0;
    int parse_err = 0;
    ParseNumericValue(pos, value, a.K, 1, parse_err);
    numeric = parse_err == 0;
  }
  if (!numeric) {
    std::vector<int> slots;
    std::size_t from = 0;
    // "MU,V" is cut into "MU" and "V". An empty piece, as in RMN() or after a trailing comma,
    // gives slot 0 from MatrixNamed and is refused as an unrecognized name.
    for (;;) {
      const std::size_t comma = inside.find(',', from);
      const int slot = MatrixNamed(std::string_view(inside).substr(
          from, comma == std::string::npos ? std::string::npos : comma - from));
      if (slot == 0) {
        ReportErrorText(kNormalSampleError, "RMN(mu,V), unrecognized name given for mu and/or V",
                        err);
        return false;
      }
      slots.push_back(slot);
      if (comma == std::string::npos) break;
      from = comma + 1;
    }
    if (slots.size() > 2) {
      ReportErrorText(kNormalSampleError, "RNM(mu,V), more than 2 matrices given in the list", err);
      return false;
    }
    const MatrixTableRecord& m = MatrixTable;
    const int first = slots.front();
    // A 1 by 1 matrix counts as a vector, so given alone it is taken as the mean of one variable,
    // whose variance stays 1.
    const bool vector = m.rows[At(first)] == 1 || m.columns[At(first)] == 1;
    if (slots.size() == 2) {
      if (!vector) {
        ReportErrorText(kNormalSampleError, "You must give a vector for MU in RMN(mu,V)", err);
        return false;
      }
      mean_slot = first;
      covariance_slot = slots.back();
      // One of the two dimensions is 1, so the product is the length for a row or a column: 1 by 4
      // and 4 by 1 both give K = 4.
      a.K = m.rows[At(first)] * m.columns[At(first)];
      if (m.rows[At(covariance_slot)] != a.K || m.columns[At(covariance_slot)] != a.K) {
        ReportErrorText(kNormalSampleError, "Nonconformable vector MU and matrix V in RMN(MU,V)",
                        err);
        return false;
      }
    } else if (vector) {
      mean_slot = first;
      a.K = m.rows[At(first)] * m.columns[At(first)];
    } else {
      covariance_slot = first;
      if (m.rows[At(first)] != m.columns[At(first)]) {
        ReportErrorText(kNormalSampleError, "Nonsquare V matrix given for RMN function.", err);
        return false;
      }
      a.K = m.rows[At(first)];
    }
  }
  // Both limits on K are tested before K * K elements are allocated, and they apply to a typed
  // number as well as to a matrix dimension.
  if (a.K > kNormalSampleVariableLimit) {
    ReportErrorText(kNormalSampleError, "Maximum size of created sample in RMN is 100 variables.",
                    err);
    return false;
  }
  if (a.K < 1) {
    ReportErrorText(kNormalSampleError, "RMN(K) needs at least one variable.", err);
    return false;
  }
  const int K = a.K;
  a.mean.assign(At(K), 0.0);
  a.covariance.assign(At(K * K), 0.0);
  const Mat1<double> covariance(a.covariance.base(), K, K);
  for (int k = 1; k <= K; ++k) covariance(k, k) = 1.0;
  // The elements of a vector are consecutive in the work area whether it is a row or a column, so
  // one running index serves both.
  if (mean_slot > 0) {
    a.mean_name = MatrixTable.name[At(mean_slot)].str();
    for (int k = 1; k <= K; ++k)
      a.mean[At(k)] = GetMatrixWorkElement(MatrixTable.start[At(mean_slot)] + k - 1);
  }
  if (covariance_slot > 0) {
    a.covariance_name = MatrixTable.name[At(covariance_slot)].str();
    // Both triangles are copied, since FactorCovariance compares them with each other.
    for (int i = 1; i <= K; ++i)
      for (int j = 1; j <= K; ++j) covariance(i, j) = MatrixElement(covariance_slot, i, j);
  }
  return true;
}

// The Cholesky factor C (full, lower) of the covariance after its checks.
bool FactorCovariance(const SampleArguments& a, DynamicTable<double>& C, int& err) {
  const int K = a.K;
  const Mat1<const double> v(a.covariance.base(), K, K);
  // The tolerance applies to the absolute difference, whatever the size of the entries: 0.5
  // against 0.500002 differs by 2e-6 and is refused.
  for (int i = 2; i <= K; ++i)
    for (int j = 1; j < i; ++j)
      if (std::fabs(v(i, j) - v(j, i)) > kSymmetryTolerance) {
        ReportErrorText(kNormalSampleError, "Matrix V given in RMN(mu,V) is not symmetric", err);
        return false;
      }
  // The roots are read back from the first K places of this same table. The floor of 2 * K is the
  // larger size for K = 1 and 2, where the triangle has only 1 and 3 elements.
  DynamicTable<double> packed(At(std::max(K * (K + 1) / 2, 2 * K)), 0.0);
  DynamicTable<double> vectors(At(K * K + K), 0.0);
  for (int i = 1; i <= K; ++i)
    for (int j = 1; j <= i; ++j) packed[At(PackedIndex(i, j))] = v(i, j);
  ComputeEigenJacobi(K, packed.base(), vectors.base());
  // Only roots below zero are refused here. A zero root passes and is left to the status of the
  // decomposition.
  for (int k = 1; k <= K; ++k)
    if (packed[At(k)] < 0.0) {
      ReportErrorText(kNormalSampleError, "Matrix V given in RMN(mu,V) has a negative root.", err);
      return false;
    }
  // The eigenvalue step has overwritten the triangle with its results, so it must be filled again
  // before it is factored.
  for (int i = 1; i <= K; ++i)
    for (int j = 1; j <= i; ++j) packed[At(PackedIndex(i, j))] = v(i, j);
  DynamicTable<double> pivots(At(K), 0.0);
  C.assign(At(K * K), 0.0);
  int status = 0;
  LdlDecomposePacked(packed.base(), pivots.base(), C.base(), K, status);
  if (status != 0) {
    ReportErrorText(kNormalSampleError, "Matrix V given in RMN(mu,V) is singular.", err);
    return false;
  }
  return true;
}

// The member names of a new RMN namelist: name01 .. name99, then name[1:5]100.
std::string MemberName(std::string_view name, int k) {
  // A6 pads a short name with leading blanks, which WithoutBlanks removes: X and 7 become X07. It
  // keeps six characters of a longer name, so with the two digits the result fits the 8 characters
  // of a name. SAMPLEA and SAMPLEB therefore share the member names SAMPLE01, SAMPLE02 and so on.
  if (k < 100)
    return UpperCased(WithoutBlanks(recio::FormatLine("(A6,I2.2)", {std::string(name), k})));
  return UpperCased(WithoutBlanks(recio::FormatLine("(A5,I3)", {std::string(name), k})));
}

// The columns that receive the sample; the namelist and the new variables are only entered
// by EnterTargets, after every check.
struct SampleTargets {
  int list = 0;                    // an existing namelist, else 0
  std::vector<std::string> names;  // the members of a new one
  std::vector<int> columns;        // data columns, once entered
};

// Changes no table. For an existing namelist it fills t.columns at once, while for a new one it
// fills only t.names and leaves the columns to EnterTargets.
bool CheckTargets(std::string_view name, int K, SampleTargets& t, int& err) {
  t.list = NamelistNamed(name);
  if (t.list > 0) {
    const NamelistTableRecord& lists = NamelistTable;
    if (lists.size[At(t.list)] != K) {
      ReportErrorText(kNormalSampleError, "Number of variables in list not = #rows in matrix", err);
      return false;
    }
    for (int k = 1; k <= K; ++k) {
      const int member = lists.member[At(t.list)][At(k)];
      // Slot s of the variable table belongs to data column s - 1, so slot 1 has no column to
      // receive draws, and slots above VariableCount + 1 are not in use.
      if (member <= 1 || member > DataAreaShape.VariableCount + 1) {
        ReportError(kListHoldsOneError, err);
        return false;
      }
      t.columns.push_back(member - 1);
    }
    return true;
  }
  if (NamelistTable.count >= kNamelistSlots) {
    ReportErrorText(kNormalSampleError,
                    "You already have 25 namelists. Unable to create a new one.", err);
    return false;
  }
  // The name check makes its own report, so only the flag is set here.
  if (!NameIsUsable(name, kNamelistKind)) {
    err = 1;
    return false;
  }
  int fresh = 0;
  for (int k = 1; k <= K; ++k) {
    t.names.push_back(MemberName(name, k));
    // A variable that already has a member's name is taken over: it needs no new column and no
    // name check, and the draws will replace its values in the sample's rows.
    if (VariableNamed(t.names.back()) > 0) continue;
    if (!NameIsUsable(t.names.back(), kVariableKind)) {
      err = 1;
      return false;
    }
    ++fresh;
  }
  // Only members without a variable count. With 98 of 100 columns used, K = 3 and one member
  // already present, fresh is 2 and the request just fits.
  if (DataAreaShape.VariableCount + fresh > DataAreaShape.ColumnsPerRow) {
    ReportErrorText(kNormalSampleError, "No room left in data for new variables from RMN", err);
    return false;
  }
  return true;
}

// Tests no limits itself, so it may run only after CheckTargets has found room for the namelist
// and for its new variables.
void EnterTargets(std::string_view name, SampleTargets& t) {
  if (t.list > 0) return;
  NamelistTableRecord& lists = NamelistTable;
  t.list = ++lists.count;
  lists.name[At(t.list)] = EngineName(name);
  lists.size[At(t.list)] = static_cast<int>(t.names.size());
  int k = 0;
  for (const std::string& n : t.names) {
    int slot = VariableNamed(n);
    if (slot == 0) {
      // The count is raised first and the slot is one more: with 4 variables the count becomes 5,
      // the slot 6 and the data column 5.
      slot = ++DataAreaShape.VariableCount + 1;
      SetVariableName(slot, EngineName(n));
    }
    lists.member[At(t.list)][At(++k)] = slot;
    t.columns.push_back(slot - 1);
  }
}

// The table shows the mean and standard deviations that were asked for, not those of the draws.
// The member names are looked up through the namelist, so EnterTargets must have run.
void WriteSampleReport(int N, std::string_view name, const SampleTargets& t,
                       const SampleArguments& a) {
  static constexpr std::string_view kRule = "+------------------------------------------------";
  const NamelistTableRecord& lists = NamelistTable;
  const auto member = [&](int k) {
    return std::string(VariableNameTable[At(lists.member[At(t.list)][At(k)])].padded());
  };
  const auto padded = [](std::string_view n) { return std::string(EngineName(n).padded()); };
  ClearPageBuffer();
  PutPageBufferLine(std::string(kRule));
  PutPageBufferLine(recio::FormatLine("('| Multivariate Normal Sample,',I7,' observations')", {N}));
  PutPageBufferLine(recio::FormatLine("('| Created ',A8,' = ',A8,' ... ',A8)",
                                      {padded(name), member(1), member(a.K)}));
  PutPageBufferLine("| Summary of randomly sampled data");
  PutPageBufferLine(
      recio::FormatLine("('| RNG seed       =    ',F18.4)", {RandomGeneratorState.seed}));
  PutPageBufferLine(recio::FormatLine("('| Specified mean vector       = ',A8,' = MEAN_RMN')",
                                      {padded(a.mean_name)}));
  PutPageBufferLine(recio::FormatLine("('|           covariance matrix = ',A8,' = VAR_RMN ')",
                                      {padded(a.covariance_name)}));
  PutPageBufferLine("| Variable          Mean    Standard Deviation");
  FlushPageBuffer();
  // The diagonal element k of the full matrix is at (k - 1) * K + k, for example 5 for k = 2 and K
  // = 3. FactorCovariance has already refused a matrix with a negative root, so the square root
  // has a valid argument.
  for (int k = 1; k <= a.K; ++k)
    WriteOutputFormat("('| ',A8,F14.5,F17.5)",
                      {member(k), a.mean[At(k)], std::sqrt(a.covariance[At((k - 1) * a.K + k)])});
  WriteOutputLine(kRule);
}

// ---- Seq

// The distinct values seen so far, found by their bits (+0 and -0 as one value; a NaN never
// equals anything, as with ==). Each slot holds its value beside its number, so a look-up
// touches one place of memory.
class DistinctValues {
 public:
  // The number of slots must be a power of two, because size - 1 serves as a bit mask. Grow keeps
  // this by doubling.
  DistinctValues() : slot_(1024) {}
  // The number of x (1, 2, ... in order of first appearance); 0 when it would be number
  // 200,001.
  int NumberOf(double x) {
    // The two zeros compare equal but have different bits, so without this line they would start
    // their search at different slots and could be numbered twice.
    if (x == 0.0) x = 0.0;
    const std::size_t mask = slot_.size() - 1;
    std::size_t s = Mix(std::bit_cast<std::uint64_t>(x)) & mask;
    // Searches from the hashed slot onward, wrapping at the end. It stops because at most half of
    // the slots are filled between calls. A NaN passes every filled slot on its way and takes a
    // new number each time it occurs.
    for (; slot_[s].number != 0; s = (s + 1) & mask)
      if (slot_[s].value == x) {
        ++count_[At(slot_[s].number - 1)];
        return slot_[s].number;
      }
    // The limit is met only by a value not yet seen. Earlier values are still found and counted
    // when the table is full.
    if (static_cast<int>(count_.size()) >= kSequenceValueLimit) return 0;
    count_.push_back(1);
    slot_[s] = Slot{x, static_cast<int>(count_.size())};
    // The 513th value makes 1026 exceed 1024 slots and doubles the table. Growing moves the
    // entries, so s is no longer valid afterwards and the number is taken from count_.
    if (2 * count_.size() > slot_.size()) Grow();
    return static_cast<int>(count_.size());
  }
  int size() const { return static_cast<int>(count_.size()); }
  const std::vector<int>& counts() const { return count_; }

 private:
  struct Slot {
    double value = 0.0;
    int number = 0;  // 0: empty
  };
  // Spreads the high bits into the low ones that the mask keeps. Doubles such as 1.0, 2.0 and 3.0
  // end in long runs of zero bits and would otherwise all start at slot 0.
  static std::size_t Mix(std::uint64_t z) {
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return static_cast<std::size_t>(z ^ (z >> 31));
  }
  // The wider mask changes where an entry belongs, so each one is placed anew. No values are
  // compared, since every filled slot is already a separate entry, and the numbers and count_ stay
  // as they are.
  void Grow() {
    std::vector<Slot> bigger(2 * slot_.size());
    const std::size_t mask = bigger.size() - 1;
    for (const Slot& old : slot_) {
      if (old.number == 0) continue;
      std::size_t s = Mix(std::bit_cast<std::uint64_t>(old.value)) & mask;
      while (bigger[s].number != 0) s = (s + 1) & mask;
      bigger[s] = old;
    }
    slot_.swap(bigger);
  }

  std::vector<Slot> slot_;
  std::vector<int> count_;  // count_[number - 1]
};

}  // namespace

void CreateMtxFunction(std::string_view name, int pos, int end) {
  static constexpr std::string_view kInvalidName =
      "Invalid name given for result variable of Mtx(...)";
  const auto unknown = [](std::string_view kind) {
    SetMessage(recio::FormatLine("('Unknown ',A8,' name in Mtx(Matrix,Variable,List) fn.')",
                                 {std::string(kind)}));
  };
  // The result: an existing variable, or a new one in the next column.
  int result = VariableNamed(name);
  // Slot 1 has no data column, so it cannot hold a result.
  if (result == 1) {
    SetMessage(kInvalidName);
    return;
  }
  if (result == 0) {
    int conflict = 0, err = 0;
    // The length is tested before an EngineName is built. A name of the wrong length leaves err at
    // 0 and is caught by the next test instead.
    if (!name.empty() && name.size() <= 8)
      CheckNameValidity(EngineName(name), kVariableKind, conflict, err);
    if (name.empty() || name.size() > 8 || err != 0) {
      SetMessage(kInvalidName);
      return;
    }
  }
  int comma = 0, notfound = 1;
  // A name has at most 8 characters, so its comma stands at pos + 8 at the latest. The variable
  // name after it is searched in the same way.
  FindCharInCommand(pos, pos + 8, ',', comma, notfound);
  if (notfound != 0) {
    SetMessage("Did not find comma after matrix name in Mtx function");
    return;
  }
  const int matrix = MatrixNamed(CommandBuffer.Text(pos, comma - 1));
  if (matrix == 0) return unknown("Matrix  ");
  int second = 0;
  FindCharInCommand(comma + 1, comma + 9, ',', second, notfound);
  if (notfound != 0) {
    SetMessage("Did not find comma after variable name in Mtx function");
    return;
  }
  const int row_variable = VariableNamed(CommandBuffer.Text(comma + 1, second - 1));
  if (row_variable == 0) return unknown("Variable");
  const int list = NamelistNamed(CommandBuffer.Text(second + 1, end));
  if (list == 0) return unknown("Namelist");
  const int K = NamelistTable.size[At(list)];
  const int rows = MatrixTable.rows[At(matrix)];
  if (MatrixTable.columns[At(matrix)] != K) {
    SetMessage("Matrix must have number of columns = # vars in list.");
    return;
  }
  // Every observation's row of M must exist; the results are computed before anything is
  // written (the result may itself be the row variable or a member of the list).
  DynamicTable<double> M(At(rows * K), 0.0);
  const Mat1<double> m(M.base(), rows, K);
  for (int i = 1; i <= rows; ++i)
    for (int j = 1; j <= K; ++j) m(i, j) = MatrixElement(matrix, i, j);
  DynamicTable<int> members(At(K), 0);
  for (int k = 1; k <= K; ++k) members[At(k)] = NamelistTable.member[At(list)][At(k)];
  std::vector<int> data_row;
  std::vector<double> value;
  const double* X = CurrentObservation.base();
  bool valid = true;
  // Each observation overwrites valid, so the test after the walk relies on a false return ending
  // the walk at the first bad row number.
  WalkSample(CurrentSampleLength(), [&](int) {
    // The fraction is dropped: 2.7 selects row 2, while 0.9 becomes 0 and is refused. A NaN fails
    // both comparisons and is refused too. This comes before the missing-value test, so a missing
    // list variable does not excuse a bad row number.
    const double r = std::trunc(X[row_variable]);
    valid = r >= 1.0 && r <= rows;
    if (!valid) return false;
    bool present = true;
    for (int k = 1; k <= K && present; ++k) present = IsNotMissingValue(X[members[At(k)]]);
    data_row.push_back(DataAreaShape.CurrentRow);
    // For r = 2 and K = 3 the base moves on by 3 elements, past the first row. The data row is
    // kept beside the value because the stores happen after the walk.
    value.push_back(present ? DotProductIndexed(M.base() + (static_cast<int>(r) - 1) * K, X,
                                                members.base(), K, 1)
                            : MissingValueCode);
    return true;
  });
  if (!valid) {
    SetMessage("Row variable in function exceeds matrix # of rows");
    return;
  }
  // A new variable is entered only now, so a bad row number found in the walk leaves no empty
  // column behind.
  if (result == 0) {
    if (DataAreaShape.VariableCount >= DataAreaShape.ColumnsPerRow) {
      int err = 0;
      ReportError(kNoRoomError, err);
      SetMessage("");
      return;
    }
    result = ++DataAreaShape.VariableCount + 1;
    SetVariableName(result, EngineName(name));
  }
  const int column = result - 1;
  // The whole column is cleared before the results are stored; the other order would erase them.
  for (int row = 1; row <= LastDataRow(); ++row) SetDataCellMissing(row, column);
  for (std::size_t i = 0; i < data_row.size(); ++i) StoreDataCell(data_row[i], column, value[i]);
  SetMessage("");
}

void CreateMultivariateNormalSample(std::string_view name, int pos, int end, int& err) {
  // err stays 1 until the adjustment at the end has succeeded. The helpers report into a separate
  // variable, so they cannot clear it on the way.
  err = 1;
  int report = 0;
  SampleArguments a;
  if (!ReadSampleArguments(pos, end, a, report)) return;
  const int K = a.K;
  SampleTargets targets;
  if (!CheckTargets(name, K, targets, report)) return;
  DynamicTable<double> C;
  if (!FactorCovariance(a, C, report)) return;
  // From here the tables and data change. Every refusal that must leave them untouched has to come
  // above this line.
  EnterTargets(name, targets);

  // The draws y = mu + C z, with their sums and cross products.
  DynamicTable<double> z(At(K), 0.0), y(At(K), 0.0), sum(At(K), 0.0);
  DynamicTable<double> moments(At(std::max(K * K, 2 * K)), 0.0);
  const Mat1<const double> c(C.base(), K, K);
  const int N = WalkSample(CurrentSampleLength(), [&](int) {
    for (int k = 1; k <= K; ++k) DrawRandom(z[At(k)], 2);
    for (int i = 1; i <= K; ++i) {
      double v = a.mean[At(i)];
      // C is lower triangular, so variable i uses only the first i normals. With mean (1, 2), rows
      // (2, 0) and (1, 3) of C and z = (0.5, -1), y is (1 + 1, 2 + 0.5 - 3) = (2, -0.5).
      for (int j = 1; j <= i; ++j) v += c(i, j) * z[At(j)];
      y[At(i)] = v;
      sum[At(i)] += v;
      StoreDataCell(DataAreaShape.CurrentRow, targets.columns[At(i - 1)], v);
    }
    AccumulateCrossProducts(moments.base(), y.base(), nullptr, K, 1.0, 0);
  });
  DynamicTable<double> m(At(K), 0.0);
  for (int k = 1; k <= K; ++k) m[At(k)] = N > 0 ? sum[At(k)] / N : 0.0;
  int stored = 0;
  // MEAN_RMN and VAR_RMN receive the requested moments, not those of the draws. They are stored
  // from the copies in a, so either name may also have been an argument.
  StoreNamedMatrix(std::span<const double>(a.mean.begin(), At(K)), EngineName("MEAN_RMN"), K, 1,
                   stored);
  StoreNamedMatrix(std::span<const double>(a.covariance.begin(), At(K * K)), EngineName("VAR_RMN"),
                   K, K, stored);
  if (!IsImputationRunActive()) WriteSampleReport(N, name, targets, a);

  // Exact moments: y := mu + C S^(-1/2) (y - m), S the sample covariance of the draws.
  static constexpr std::string_view kNoExactMoments =
      "Sample covariance is singular. RMN draws kept as drawn.";
  // The covariance of N draws has rank N - 1 at most, so its inverse root needs N above K: 3 draws
  // of 3 variables give rank 2. The draws, the namelist and both matrices stay in place.
  if (N <= K) {
    ReportErrorText(kNormalSampleError, kNoExactMoments, report);
    return;
  }
  DynamicTable<double> S(At(std::max(K * K, 2 * K)), 0.0);
  const Mat1<double> s(S.base(), K, K);
  // The sum of products less N times the product of the means, over N - 1: draws 1 and 3 give (10
  // - 2 * 2 * 2) / 1 = 2. The moments are packed, and PackedIndex is used here for both orders of
  // i and j.
  for (int i = 1; i <= K; ++i)
    for (int j = 1; j <= K; ++j)
      s(i, j) = (moments[At(PackedIndex(i, j))] - N * m[At(i)] * m[At(j)]) / (N - 1);
  DynamicTable<double> root(At(K * K), 0.0), work(At(K * K + K), 0.0), diagonal(At(K * K), 0.0);
  int status = 0;
  ComputeSymmetricMatrixRoot(root.base(), S.base(), work.base(), diagonal.base(), K, 1, status);
  if (status != 0) {
    ReportErrorText(kNormalSampleError, kNoExactMoments, report);
    return;
  }
  DynamicTable<double> T(At(K * K), 0.0);
  // T turns deviations with covariance S into ones with covariance C C' = V. For one variable with
  // V = 4 and S = 9, T is 2 / 3, so a deviation of 3 becomes 2.
  MultiplyMatrices(C.base(), root.base(), T.base(), K, K, K);
  const Mat1<const double> t(T.base(), K, K);
  const double* X = CurrentObservation.base();
  WalkSample(N, [&](int) {
    // The stored draws are read back, with data column c at X[c + 1]. All K deviations are taken
    // before the first store, because each new value can depend on all of them.
    for (int k = 1; k <= K; ++k) z[At(k)] = X[targets.columns[At(k - 1)] + 1] - m[At(k)];
    for (int i = 1; i <= K; ++i) {
      double v = a.mean[At(i)];
      for (int j = 1; j <= K; ++j) v += t(i, j) * z[At(j)];
      StoreDataCell(DataAreaShape.CurrentRow, targets.columns[At(i - 1)], v);
    }
  });
  err = 0;
}

void CreateRankVariable(int pos, int& err) {
  err = 1;
  int close = 0, notfound = 1;
  FindCharInCommand(pos, pos + 39, ')', close, notfound);
  if (notfound != 0) {
    ReportErrorText(kFunctionError, "Syntax error in CREATE;Name=Rnk(variable).", err);
    return;
  }
  int variable = 0, missing = 1;
  // Rnk() has its bracket at pos, so the look-up is skipped, missing stays 1 and the next test
  // refuses it.
  if (close > pos)
    FindNameInTable(pos, close - pos, VariableNameTable.base(), DataAreaShape.VariableCount + 1,
                    variable, missing);
  if (missing != 0 || variable < 1) {
    ReportErrorText(kFunctionError, "Cannot locate variable in Rnk(variable) function.", err);
    return;
  }
  const int length = CurrentSampleLength();
  // A refusal here or above leaves the ranks of an earlier Rnk in the table, which is replaced
  // only after both sorts.
  if (length > kRankObservationLimit) {
    ReportErrorText(kFunctionError, "Rnk(.) can only be applied up to N = 100,000 obs.", err);
    return;
  }
  DynamicTable<double> key(At(std::max(length, 1)), 0.0);
  const double* X = CurrentObservation.base();
  const int n = WalkSample(length, [&](int k) { key[At(k)] = X[variable]; });
  // Sort the values carrying their ordinals, then the ordinals carrying the positions.
  DynamicTable<int> p(At(std::max(n, 1)), 0), q(At(std::max(n, 1)), 0);
  // Values 30, 10, 20 leave q as 2, 3, 1 after the first sort. Sorting those ordinals leaves p as
  // 3, 1, 2, the ranks in sample order. Equal values get different neighbouring ranks, in an order
  // the heap sort decides.
  for (int k = 1; k <= n; ++k) p[At(k)] = q[At(k)] = k;
  HeapSortDoublesWithIntegers(key.base(), q.base(), n);
  for (int j = 1; j <= n; ++j) key[At(j)] = q[At(j)];
  HeapSortDoublesWithIntegers(key.base(), p.base(), n);
  CreateRankTableRecord& t = CreateRankTable;
  t.rank.assign(At(std::max(n, 1)), 0);
  for (int k = 1; k <= n; ++k) t.rank[At(k)] = p[At(k)];
  t.count = n;
  err = 0;
}

void CreateSequenceVariable(int eq, int end, int mode) {
  int err = 0;
  const std::string target = CommandBuffer.Text(1, eq - 1);
  // The "=" and the four characters of "SEQ(" or "PRD(" put the argument at eq + 5, and it ends
  // just before the bracket.
  const int source = VariableNamed(CommandBuffer.Text(eq + 5, end - 1));
  if (source == 0) {
    ReportError(kSourceMissingError, err);
    return;
  }
  int result = VariableNamed(target);
  const bool fresh = result == 0;
  // NameIsUsable reports its own refusal, so only slot 1 needs a report here.
  if (result == 1 || (fresh && !NameIsUsable(target, kVariableKind))) {
    if (result == 1) ReportError(kNameConflictError, err);
    return;
  }
  if (fresh) {
    if (DataAreaShape.VariableCount >= DataAreaShape.ColumnsPerRow - 1) {
      ReportError(kNoRoomError, err);
      return;
    }
    // This slot is only worked out, not yet claimed: an overflow in the walk must leave the
    // variable count and the names unchanged.
    result = DataAreaShape.VariableCount + 2;
  }
  // The codes of the sample's rows, stored only once all are known.
  const int length = CurrentSampleLength();
  std::vector<int> row, code;
  row.reserve(At(std::max(length, 0)));
  code.reserve(At(std::max(length, 0)));
  const double* X = CurrentObservation.base();
  DistinctValues distinct;
  bool overflow = false;
  double previous = kNoPreviousValue;
  int counter = 0;
  WalkSample(length, [&](int) {
    const double x = X[source];
    if (mode == 0) {
      const int number = distinct.NumberOf(x);
      if (number == 0) {
        overflow = true;
        return false;
      }
      code.push_back(number);
    } else {
      // Values 5, 5, 7, 7, 7 give 1, 2, 1, 2, 3. Each value is compared with the one just before
      // it, not with the start of its run, so a slow drift in steps below kRunGap stays one run.
      counter = std::fabs(x - previous) > kRunGap ? 1 : counter + 1;
      previous = x;
      code.push_back(counter);
    }
    row.push_back(DataAreaShape.CurrentRow);
    return true;
  });
  if (overflow) {
    ReportErrorText(kSequenceOverflowError, "Over 200,000 values for Seq(.) function. Overflow",
                    err);
    return;
  }
  // Only the sample's rows are written; the other rows keep what the column held. The codes are
  // complete by now, so the source may also be the target.
  for (std::size_t i = 0; i < row.size(); ++i) StoreDataCell(row[i], result - 1, code[i]);
  if (fresh) {
    ++DataAreaShape.VariableCount;
    SetVariableName(result, EngineName(target));
  }
  if (mode != 0 || IsImputationRunActive()) return;
  int low = 0, high = 0;
  // An empty sample has no counts, and the iterators of an empty range must not be dereferenced,
  // so both limits stay 0.
  if (!distinct.counts().empty()) {
    const auto [a, b] = std::minmax_element(distinct.counts().begin(), distinct.counts().end());
    low = *a;
    high = *b;
  }
  static constexpr std::string_view kRule = "+---------------------------------------------+";
  ClearPageBuffer();
  PutPageBufferLine(std::string(kRule));
  PutPageBufferLine(recio::FormatLine("('| Values of ',A8,' are labeled 1,...,',I6,'.|')",
                                      {VariableNameTable[At(source)].padded(), distinct.size()}));
  PutPageBufferLine(
      recio::FormatLine("('| Counts range from min=',I6,' to max=',I6,'  |')", {low, high}));
  PutPageBufferLine(std::string(kRule));
  FlushPageBuffer();
}

}  // namespace tbk
