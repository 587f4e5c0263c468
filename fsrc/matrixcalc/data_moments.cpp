// The MATRIX functions over the data of the current sample (see data_moments.h).
//
// A call reads its operands (a namelist X, or the whole argument text as one list of
// variables; a namelist or variable second; weights third), walks the sample once with the
// FOR[] subsample and the missing-value test (error 577, or the observation skipped under
// SKIP), accumulates the weighted sums and cross products, and finishes by function. The
// divisor n is the sample size for XDOT, XCPM and the codes above 51, the sum of the weights
// otherwise; m = max(n - 1, 1).
#include "fsrc/matrixcalc/data_moments.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "fsrc/core/command_reader.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/text_utils.h"
#include "fsrc/core/variable_list.h"
#include "fsrc/core/workspace.h"
#include "fsrc/matrixcalc/matrix_functions.h"
#include "fsrc/matrixcalc/matrix_records.h"
#include "fsrc/matrixcalc/matrix_support.h"
#include "fsrc/numerics/eigenvalues.h"
#include "fsrc/numerics/least_absolute_deviations.h"
#include "fsrc/numerics/packed_symmetric.h"
#include "fsrc/numerics/views.h"
#include "fsrc/transform/for_subsample.h"
#include "platform/numlib/numlib.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

// Each four-letter name becomes an integer at compile time, so the codes can serve as case labels
// in the switches below. Their numeric order matters too: MomentFunction compares a code with that
// of ROOT to choose its divisor.
constexpr int kRcpm = FunctionCode("RCPM");
constexpr int kXdot = FunctionCode("XDOT");
constexpr int kXcpm = FunctionCode("XCPM");
constexpr int kXvcm = FunctionCode("XVCM");
constexpr int kXcor = FunctionCode("XCOR");
constexpr int kXlsq = FunctionCode("XLSQ");
constexpr int kCopy = FunctionCode("COPY");
constexpr int kMean = FunctionCode("MEAN");
constexpr int kSdev = FunctionCode("SDEV");
constexpr int kXpxi = FunctionCode("XPXI");
constexpr int kXcpi = FunctionCode("XCPI");
constexpr int kBhhh = FunctionCode("BHHH");
constexpr int kRcpi = FunctionCode("RCPI");
constexpr int kLadb = FunctionCode("LADB");
constexpr int kSvdx = FunctionCode("SVDX");
constexpr int kNwst = FunctionCode("NWST");
constexpr int kCnum = FunctionCode("CNUM");
constexpr int kCset = FunctionCode("CSET");
constexpr int kPrpn = FunctionCode("PRPN");
constexpr int kSvdd = FunctionCode("SVDD");
constexpr int k2nrm = FunctionCode("2NRM");
constexpr int k2cnm = FunctionCode("2CNM");
constexpr int kXtau = FunctionCode("XTAU");
constexpr int kBhhi = FunctionCode("BHHI");

// These are the values the functions here return as their status. Zero means the result is in
// place, and matrixcalc::kAlreadyReported means the message has gone out, so the same error must
// not be returned a second time.
constexpr int kNoDegreesOfFreedom = 130;
constexpr int kNeedsTarget = 155;
constexpr int kNonsquare = 171;
constexpr int kNotPositiveDefinite = 185;
constexpr int kSingular = 188;
constexpr int kNamelistFirst = 189;
constexpr int kBadSecond = 190;
constexpr int kBadThird = 191;
constexpr int kCollinear = 192;
// Besides a result over the limit, this status covers COPY on an empty sample, PRPN with no
// countable value, and a code that MomentFunction does not handle.
constexpr int kTooLarge = 193;
constexpr int kLadSolverFailed = 729;
constexpr int kSvdLimit = 371;
constexpr int kMissing = 577;

// The row and column limits are shared by the singular value functions and LADB, and both answer
// with kSvdLimit when they are exceeded.
constexpr int kSvdRows = 5000;
constexpr int kSvdColumns = 20;
constexpr double kRankTolerance = 1e-7;
constexpr int kNeweyWestLagLimit = 10;
constexpr int kProportionCategories = 100;

bool IsSvdFunction(int code) {
  return code == kSvdx || code == kSvdd || code == k2nrm || code == k2cnm;
}

// c = w z for these; X'X weighted by w^2 and Y'Y by z^2.
bool IsOuterProductFunction(int code) {
  return code == kBhhh || code == kBhhi || code == kRcpm || code == kRcpi;
}

// The argument text split at its commas.
std::vector<std::string> SplitArguments(std::string_view text) {
  std::vector<std::string> parts;
  // Commas inside parentheses or brackets belong to their argument, so "X,A(1,2)" gives "X" and
  // "A(1,2)".
  int depth = 0;
  std::size_t from = 0;
  for (std::size_t k = 0; k <= text.size(); ++k) {
    // A comma is imagined just past the end so that the last piece is pushed by the same code as
    // the others. Empty text therefore gives one empty argument rather than an empty list.
    const char ch = k < text.size() ? text[k] : ',';
    if (ch == '(' || ch == '[') ++depth;
    // The test on depth keeps an unmatched closing bracket from driving the depth below zero,
    // which would stop later commas from splitting.
    if ((ch == ')' || ch == ']') && depth > 0) --depth;
    if (ch == ',' && depth == 0) {
      parts.push_back(TrimmedText(text.substr(from, k - from)));
      from = k + 1;
    }
  }
  return parts;
}

// Fills members with the variable indexes of the matrix namelist called name. False means that the
// name is empty or too long for an EngineName, is unknown, or has no members; ReadOperands then
// tries another reading of the text. The tables count from 1, and slot 0 means not found.
bool NamelistMembers(MatrixStatement& st, const std::string& name, std::vector<int>& members) {
  if (name.empty() || name.size() > static_cast<std::size_t>(EngineName::kLength)) return false;
  const int k = FindMatrixNamelist(st.context, EngineName(name));
  if (k == 0) return false;
  // The stored size is capped at the table's member limit, so the loop below stays within one
  // namelist's row.
  const int size = std::min(NamelistTable.size[At(k)], kNamelistMembers);
  members.clear();
  for (int i = 1; i <= size; ++i) members.push_back(NamelistTable.member[At(k)][At(i)]);
  return !members.empty();
}

// text read as a list of variables (names, ranges, namelists), quietly.
bool VariableList(MatrixStatement& st, std::string_view text, std::vector<int>& list) {
  // The parser is handed the text with a closing "$", so a terminated copy is built here.
  const std::string terminated = std::string(text) + "$";
  DynamicTable<int> entries(kVariableListLimit + 1, 0);
  int count = 0;
  // The variable works both ways: it carries the quiet mode into the parser and brings the error
  // status back, where anything but zero is a failure.
  int err = kListModeQuiet;
  // The parse runs with the matrix context's namelist count in place of the table's own. The guard
  // is a local, so it spans the parse and ends on whichever return is taken.
  RestoreOnExit<int> namelists(NamelistTable.count, MatrixNamelistCount(st.context));
  ParseVariableList(terminated, VariableNameTable.base(), DataAreaShape.VariableCount + 1, count,
                    entries, err);
  if (err != 0 || count < 1) return false;
  list.clear();
  for (int k = 1; k <= count; ++k) {
    // Index 1 is the constant ONE, and data variable j has index j + 1. With 5 data variables the
    // valid range is thus 1 to 6. On a false return the list may already hold the entries accepted
    // so far.
    const int v = entries[At(k)];
    if (v < 1 || v > DataAreaShape.VariableCount + 1) return false;
    list.push_back(v);
  }
  return true;
}

// The operands of one call.
struct Operands {
  std::vector<int> x;
  std::vector<int> y;
  // Stays false when y is merely a copy of x. OuterProductMoments relies on this to tell [x] from
  // [x, y].
  bool y_given = false;  // a second namelist (or one-column Y)
  // Both weights start at index 1, the constant ONE, so a call without weights counts every kept
  // observation once.
  int w = 1;
  int z = 1;
  int extra = 0;  // LADB's dependent variable, CSET's row index, NWST's residual
  int lags = 0;
  // A matrix operand of the singular value functions.
  bool is_matrix = false;
  // Held by rows: element (i, j), counted from 0, is at i * m_cols + j.
  std::vector<double> m;
  int m_rows = 0;
  int m_cols = 0;
};

// Sorts the argument text into operands and returns 0 or an error code. The tries go in order: a
// matrix name (singular value functions only), a namelist, then the whole text as one list of
// variables. An earlier match wins when a name would fit more than one.
int ReadOperands(MatrixStatement& st, std::string_view term, int code, Operands& o) {
  const std::string_view text = matrixcalc::FunctionArguments(term);
  const std::vector<std::string> args = SplitArguments(text);
  const std::string first = args.empty() ? std::string() : args[0];
  if (IsSvdFunction(code) && !first.empty() &&
      first.size() <= static_cast<std::size_t>(EngineName::kLength)) {
    if (const int slot = FindMatrix(EngineName(first)); slot != 0) {
      o.is_matrix = true;
      o.m_rows = MatrixTable.rows[At(slot)];
      o.m_cols = MatrixTable.columns[At(slot)];
      const long long size = static_cast<long long>(o.m_rows) * o.m_cols;
      o.m.resize(static_cast<std::size_t>(size));
      for (long long k = 0; k < size; ++k)
        o.m[static_cast<std::size_t>(k)] =
            GetMatrixWorkElement(MatrixTable.start[At(slot)] + static_cast<int>(k));
      return 0;
    }
  }
  if (!NamelistMembers(st, first, o.x)) {
    // Here the commas separate variables, not operands, so no weight or extra variable can be
    // given. CSET, NWST and LADB therefore find extra still 0 and return their own errors.
    if (!VariableList(st, text, o.x)) return kNamelistFirst;
    // These functions need a dependent variable, and the last one listed is taken: XLSQ(A,B,C)
    // regresses C on A and B. At least two variables are needed, or x would be left empty.
    if (code == kXlsq || code == kRcpm || code == kRcpi) {
      if (o.x.size() < 2) return kNamelistFirst;
      o.y.assign(1, o.x.back());
      o.x.pop_back();
      o.y_given = true;
    }
    // With y equal to x, the cross products x'y become x'x, so the later code needs no separate
    // path for a single list.
    if (!o.y_given) o.y = o.x;
    return 0;
  }
  if (args.size() >= 2) {
    const std::string& second = args[1];
    if (NamelistMembers(st, second, o.y)) {
      o.y_given = true;
    } else if (const int v = VariableNamed(second); v != 0) {
      if (code == kLadb || code == kCset || code == kNwst) {
        o.extra = v;
      } else if (code == kXlsq || args.size() >= 3 || (code == kXdot && v == 1)) {
        o.y.assign(1, v);
        o.y_given = true;
      } else {
        o.w = v;
      }
    } else {
      return kBadSecond;
    }
  }
  if (args.size() >= 3) {
    if (code == kNwst) {
      double lags = 0.0;
      if (!matrixcalc::ReadTextValue(args[2], lags) || lags < 0.0 || lags > kNeweyWestLagLimit)
        return kBadThird;
      // A fractional lag count is cut down to the whole number below it, so 2.7 gives 2 lags.
      o.lags = static_cast<int>(lags);
    } else {
      std::string third = args[2];
      // The weight list was split at its commas along with the rest, so the pieces are joined
      // again before parsing: BHHH(X,Y,W1,W2) gives "W1,W2". A single weight serves as both w and
      // z.
      for (std::size_t k = 3; k < args.size(); ++k) third += "," + args[k];
      std::vector<int> weights;
      if (!VariableList(st, third, weights) || weights.size() > 2) return kBadThird;
      o.w = weights[0];
      o.z = weights.size() == 2 ? weights[1] : weights[0];
    }
  }
  if (!o.y_given) {
    // Reached when a namelist was given without y, perhaps with a weight in second place. The last
    // member of the namelist then becomes the dependent variable.
    if ((code == kXlsq || code == kRcpm || code == kRcpi) && o.x.size() >= 2) {
      o.y.assign(1, o.x.back());
      o.x.pop_back();
      o.y_given = true;
    } else {
      o.y = o.x;
    }
  }
  return 0;
}

// Reads the observation on which the walk now stands, so it has meaning only inside a WalkSample
// or WalkKept callback.
double Value(int v) {
  return CurrentObservation[At(v)];
}

// The observations a call uses: every observation of the sample outside no FOR[] subsample;
// one with a missing value in a variable used gives error 577 (reported here), or is skipped
// under SKIP. visit(ordinal) runs for each kept observation. Returns 0 or kAlreadyReported.
template <typename Visit>
int WalkKept(const std::vector<int>& used, Visit&& visit) {
  const bool skip = CommandReaderState.skip_switch == 1;
  int status = 0;
  WalkSample(DataAreaShape.SampleCount, [&](int k) {
    // The subsample test comes before the missing-value test, so a missing value outside the
    // subsample raises no error.
    if (IsOutsideForSubsample() != 0) return true;
    for (const int v : used) {
      // Index 1 is the constant ONE and needs no test. This also lets callers put unused weights
      // in the list freely.
      if (v == 1 || !IsMissingValue(Value(v))) continue;
      // Returning true moves on to the next observation, without a visit to this one.
      if (skip) return true;
      EngineName name;
      GetVariableName(v, name);
      ReportErrorText(kMissing,
                      recio::FormatLine("('Observation ',I7,', variable ',A8,' is missing.')",
                                        {k, name.padded()}));
      status = matrixcalc::kAlreadyReported;
      // Returning false ends the walk at the first missing value. Earlier observations have been
      // visited by then, so a caller must discard its partial sums when the status is not zero.
      return false;
    }
    visit(k);
    return true;
  });
  return status;
}

// The number of observations of the sample, or of the active FOR[] subsample.
int SampleSize() {
  return ForSubsampleState.active != 0 ? ForSubsampleState.count : DataAreaShape.SampleCount;
}

// The product is formed in 64 bits so that large dimensions cannot wrap round and pass the test.
// It has to be asked before the result area is written.
bool Fits(long long rows, long long cols) {
  return rows * cols <= MatrixResultLimit;
}

// Inverts the symmetric positive definite n x n matrix a (by rows, 0-based) in place;
// report > 0 is reported on failure. False when it is not positive definite.
bool InvertSymmetric(std::vector<double>& a, int n, int report) {
  // The inversion routine counts from 1, so element 0 of both arrays is padding. Working on a copy
  // leaves a unchanged when the inversion fails.
  std::vector<double> full(static_cast<std::size_t>(n) * n + 1);
  std::copy(a.begin(), a.end(), full.begin() + 1);
  std::vector<double> work(static_cast<std::size_t>(n) + 1);
  double logdet = 0.0;
  int status = 0;
  // With report 0 the routine stays quiet and the caller returns its own code; with a positive
  // report the caller must return kAlreadyReported.
  InvertPackedSymmetricMatrix(logdet, n, full.data(), work.data(), 2, report, status);
  if (status != 0) return false;
  std::copy(full.begin() + 1, full.end(), a.begin());
  return true;
}

// The singular value functions, over a matrix operand or the data of X placed column by
// column by the observation's position in the sample.
int SingularValueFunction(MatrixStatement& st, int code, const Operands& o) {
  int n = 0;
  int k = 0;
  std::vector<double> a;
  if (o.is_matrix) {
    n = o.m_rows;
    k = o.m_cols;
    if (n > kSvdRows || k > kSvdColumns) return kSvdLimit;
    if (k < 1 || n < k) return kNoDegreesOfFreedom;
    // The decomposition wants its data by columns while the operand is held by rows, so the copy
    // rearranges it. In a 3 x 2 matrix, element (1, 1) moves from index 3 to index 4.
    a.assign(static_cast<std::size_t>(n) * k, 0.0);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < k; ++j)
        a[static_cast<std::size_t>(i + j * n)] = o.m[static_cast<std::size_t>(i * k + j)];
  } else {
    // The whole sample is allotted a row each, and observations that are left out keep a row of
    // zeros. A zero row adds nothing to X'X, so the singular values are the same as without it.
    n = DataAreaShape.SampleCount;
    k = static_cast<int>(o.x.size());
    if (n > kSvdRows || k > kSvdColumns) return kSvdLimit;
    if (k < 1 || n < k) return kNoDegreesOfFreedom;
    a.assign(static_cast<std::size_t>(n) * k, 0.0);
    const int status = WalkKept(o.x, [&](int t) {
      for (int j = 0; j < k; ++j)
        a[static_cast<std::size_t>(t - 1 + j * n)] = Value(o.x[static_cast<std::size_t>(j)]);
    });
    if (status != 0) return status;
  }
  std::vector<double> s(static_cast<std::size_t>(k));
  std::vector<double> v(static_cast<std::size_t>(k) * k);
  int rank = 0;
  numlib::SingularValueDecomposition(a.data(), n, k, n, kRankTolerance, rank, s.data(), v.data(),
                                     k);
  // The rank is stored for all four functions. LADB names and sets the same scalar slot, so a
  // later call of either kind replaces the value.
  ScalarTable.name[At(kScalarTheta)] = EngineName("SVD_RANK");
  SetResultScalar(kScalarTheta, rank);
  double* R = st.result();
  if (code == kSvdx) {
    if (!Fits(2LL * k, k)) return kTooLarge;
    for (int i = 0; i < k; ++i)
      for (int j = 0; j < k; ++j) {
        // The result stacks V, turned from columns to rows, on the diagonal matrix of singular
        // values. For k = 2, rows 1 and 2 hold V, rows 3 and 4 the diagonal, and s[1] lands in
        // R[8], the last element.
        R[i * k + j + 1] = v[static_cast<std::size_t>(i + j * k)];
        R[(k + i) * k + j + 1] = i == j ? s[static_cast<std::size_t>(i)] : 0.0;
      }
    st.SetResultShape(2 * k, k);
  } else if (code == kSvdd) {
    for (int i = 0; i < k; ++i) R[i + 1] = s[static_cast<std::size_t>(i)];
    st.SetResultShape(k, 1);
  } else if (code == k2nrm) {
    R[1] = s[0];
    st.SetResultShape(1, 1);
  } else {
    // A singular value at or below the rank tolerance counts as zero.
    const double last = s[static_cast<std::size_t>(k - 1)];
    // The large constant stands for an infinite condition number and spares the division by zero.
    // Otherwise the first singular value is divided by the last.
    R[1] = rank < k || last <= 0.0 ? 1e99 : s[0] / last;
    st.SetResultShape(1, 1);
  }
  return 0;
}

// NWST: every observation of the sample, in order, without the FOR[] and missing-value
// tests; rows before the sample's start count as zero.
int NeweyWestMatrix(MatrixStatement& st, const Operands& o) {
  const int k = static_cast<int>(o.x.size());
  // Extra is 0 when no residual variable was named as the second argument.
  if (o.extra == 0) return kBadSecond;
  if (!Fits(k, k)) return kTooLarge;
  std::vector<double> xs;
  std::vector<double> e;
  WalkSample(DataAreaShape.SampleCount, [&](int) {
    // The rows of x are laid end to end, so observation t starts at t * k. Keeping the whole
    // sample in memory lets the lag loop look back j rows.
    for (const int v : o.x) xs.push_back(Value(v));
    e.push_back(Value(o.extra));
  });
  const int n = static_cast<int>(e.size());
  std::vector<double> S(static_cast<std::size_t>(k) * k, 0.0);
  for (int j = 0; j <= o.lags; ++j) {
    // The weights fall off linearly with the lag: with 2 lags they are 0.5, 2/3 and 1/3. Lag 0
    // gets a half because the symmetric sum below adds the same product twice when both rows are
    // the same one.
    const double weight = j == 0 ? 0.5 : 1.0 - static_cast<double>(j) / (o.lags + 1);
    // Starting at j keeps t - j from going below zero, so a pair that would reach before the first
    // row adds nothing.
    for (int t = j; t < n; ++t) {
      const double ee =
          weight * e[static_cast<std::size_t>(t)] * e[static_cast<std::size_t>(t - j)];
      const double* xt = &xs[static_cast<std::size_t>(t) * k];
      const double* xl = &xs[static_cast<std::size_t>(t - j) * k];
      // Adding the product and its transpose together keeps S symmetric at each step. The sum is
      // not divided by the number of observations.
      for (int a = 0; a < k; ++a)
        for (int b = 0; b < k; ++b)
          S[static_cast<std::size_t>(a * k + b)] += ee * (xt[a] * xl[b] + xl[a] * xt[b]);
    }
  }
  std::copy(S.begin(), S.end(), st.result() + 1);
  st.SetResultShape(k, k);
  return 0;
}

// PRPN: the shares of the integer values 1..100 of the first variable.
int Proportions(MatrixStatement& st, const Operands& o) {
  std::vector<double> count(kProportionCategories + 1, 0.0);
  int counted = 0;
  int largest = 0;
  const int v = o.x[0];
  WalkSample(DataAreaShape.SampleCount, [&](int) {
    if (IsOutsideForSubsample() != 0) return;
    const double x = std::trunc(Value(v));
    // The test is written as a negated range so that a NaN fails it as well, and it comes before
    // the conversion to int, which is undefined for a value out of range.
    if (!(x >= 1.0 && x <= kProportionCategories)) return;
    const int c = static_cast<int>(x);
    count[static_cast<std::size_t>(c)] += 1.0;
    ++counted;
    largest = std::max(largest, c);
  });
  if (counted == 0) return kTooLarge;
  // Shares are taken over the values counted, so they sum to one. Values 1, 1, 3 and 250 give
  // largest 3, counted 3, and the shares 2/3, 0 and 1/3; the 250 plays no part.
  for (int c = 1; c <= largest; ++c) st.result()[c] = count[static_cast<std::size_t>(c)] / counted;
  st.SetResultShape(largest, 1);
  return 0;
}

// CSET(X,g): row g of the target matrix into the members of X, observation by observation;
// the target is left as it was.
int ScatterRows(MatrixStatement& st, const Operands& o) {
  // The matrix is read from the statement's target, so the target must exist before the statement
  // runs.
  const int slot = st.context.TargetSlot;
  if (slot == 0 || st.context.TargetIsNew != 0) return kNeedsTarget;
  if (o.extra == 0) return kBadSecond;
  int rows = 0;
  int cols = 0;
  // The target is loaded into the result area, serves there as the source for the scatter, and
  // then becomes the result again with the same shape.
  if (!matrixcalc::FetchMatrixSlot(slot, st.result(), rows, cols))
    return matrixcalc::kAlreadyReported;
  const Mat1<const double> t(st.result(), rows, cols);
  WalkSample(DataAreaShape.SampleCount, [&](int) {
    const int row = DataAreaShape.CurrentRow;
    const double g = Value(o.extra);
    // A g that is not finite becomes row 0, which no matrix has, and so is treated like any other
    // row out of range.
    const long long r = std::isfinite(g) ? static_cast<long long>(std::trunc(g)) : 0;
    const int members = std::min(static_cast<int>(o.x.size()), cols);
    for (int i = 1; i <= static_cast<int>(o.x.size()); ++i) {
      const int v = o.x[static_cast<std::size_t>(i - 1)];
      // ONE is a constant with no column in the data area. That is also why the column of variable
      // v is v - 1.
      if (v == 1) continue;
      if (r >= 1 && r <= rows) {
        // With a valid row, members of X beyond the matrix's columns keep their data. When g
        // matches no row, all members of X except ONE are set missing.
        if (i <= members) StoreDataCell(row, v - 1, t(static_cast<int>(r), i));
      } else {
        SetDataCellMissing(row, v - 1);
      }
    }
  });
  st.SetResultShape(rows, cols);
  return 0;
}

int KendallMatrix(MatrixStatement& st, const Operands& o) {
  const int K = static_cast<int>(o.x.size());
  const int L = static_cast<int>(o.y.size());
  if (!Fits(K, L)) return kTooLarge;
  std::vector<int> used = o.x;
  used.insert(used.end(), o.y.begin(), o.y.end());
  // The pass does no work of its own and is made for its missing-value check, because
  // ComputeKendallTau drops missing pairs silently. Under SKIP each cell then uses the pairs
  // complete for its own two variables, so cells may rest on different counts.
  const int status = WalkKept(used, [](int) {});
  if (status != 0) return status;
  for (int i = 0; i < K; ++i)
    for (int j = 0; j < L; ++j) {
      double se = 0.0;
      st.result()[i * L + j + 1] =
          ComputeKendallTau(o.x[static_cast<std::size_t>(i)], o.y[static_cast<std::size_t>(j)], se);
    }
  st.SetResultShape(K, L);
  return 0;
}

// COPY: row t holds observation t of the sample; skipped observations leave zeros.
int CopyData(MatrixStatement& st, const Operands& o) {
  const long long n = DataAreaShape.SampleCount;
  const int K = static_cast<int>(o.x.size());
  if (n < 1 || !Fits(n, K)) return kTooLarge;
  double* R = st.result();
  // The clearing must come before the walk, which writes only the rows it keeps. If observation 2
  // of 4 is skipped, row 2 remains zero and the others keep their places.
  std::fill(R + 1, R + 1 + n * K, 0.0);
  const Mat1<double> copy(R, static_cast<int>(n), K);
  const int status = WalkKept(o.x, [&](int t) {
    for (int j = 0; j < K; ++j) copy(t, j + 1) = Value(o.x[static_cast<std::size_t>(j)]);
  });
  if (status != 0) return status;
  st.SetResultShape(static_cast<int>(n), K);
  return 0;
}

// The moment functions proper.
// The sums of one pass over the kept rows: x'y (R), the sums of x and y, and, when the
// function needs them, x'x (XX) and y'y (YY); n is the count the moments divide by and m its
// degrees of freedom.
struct MomentSums {
  int K = 0;
  int L = 0;
  bool outer = false;
  std::size_t KK = 0;
  std::size_t KL = 0;
  // The matrices are held by rows from index 0: R is K x L, XX is K x K and YY is L x L.
  std::vector<double> sx, sy, R, XX, YY;
  double sum_w = 0.0;
  // Kept so that CenteredMoments walks exactly the observations that produced the sums and means.
  std::vector<int> used;
  double n = 0.0;
  double m = 0.0;
};

// The pass over the kept rows; the status of the walk.
int AccumulateMoments(int code, const Operands& o, MomentSums& ms) {
  // The caller must have set the dimensions, the two sizes and outer beforehand; n and m are
  // filled in after this pass, since n may be the sum of the weights.
  const int K = ms.K;
  const int L = ms.L;
  const bool outer = ms.outer;
  ms.sx.assign(static_cast<std::size_t>(K), 0.0);
  ms.sy.assign(static_cast<std::size_t>(L), 0.0);
  ms.R.assign(ms.KL, 0.0);
  ms.XX.assign(ms.KK, 0.0);
  ms.YY.assign(static_cast<std::size_t>(L) * L, 0.0);
  std::vector<double>&sx = ms.sx, &sy = ms.sy, &R = ms.R, &XX = ms.XX, &YY = ms.YY;
  double& sum_w = ms.sum_w;
  // For the other functions XX stays zero, and their finishing code does not read it.
  const bool need_xx = outer || code == kXlsq;
  ms.used = o.x;
  ms.used.insert(ms.used.end(), o.y.begin(), o.y.end());
  // The weights are tested for missing values like the data, so an observation with a missing
  // weight is reported or skipped as well.
  ms.used.push_back(o.w);
  ms.used.push_back(o.z);
  std::vector<double> x(static_cast<std::size_t>(K));
  std::vector<double> y(static_cast<std::size_t>(L));
  return WalkKept(ms.used, [&](int) {
    const double w = Value(o.w);
    const double z = Value(o.z);
    // For the outer products, x is in effect scaled by w and y by z before multiplying. With w = 2
    // and z = 3, the factors are 4 for x'x, 6 for x'y and 9 for y'y, which keeps the three blocks
    // consistent.
    const double c = outer ? w * z : w;
    for (int i = 0; i < K; ++i)
      x[static_cast<std::size_t>(i)] = Value(o.x[static_cast<std::size_t>(i)]);
    for (int j = 0; j < L; ++j)
      y[static_cast<std::size_t>(j)] = Value(o.y[static_cast<std::size_t>(j)]);
    sum_w += w;
    for (int i = 0; i < K; ++i)
      sx[static_cast<std::size_t>(i)] += c * x[static_cast<std::size_t>(i)];
    for (int j = 0; j < L; ++j)
      sy[static_cast<std::size_t>(j)] += c * y[static_cast<std::size_t>(j)];
    for (int i = 0; i < K; ++i) {
      const double cx = c * x[static_cast<std::size_t>(i)];
      for (int j = 0; j < L; ++j)
        R[static_cast<std::size_t>(i * L + j)] += cx * y[static_cast<std::size_t>(j)];
    }
    if (need_xx) {
      const double wx = outer ? w * w : w;
      for (int i = 0; i < K; ++i)
        for (int j = 0; j < K; ++j)
          XX[static_cast<std::size_t>(i * K + j)] +=
              wx * x[static_cast<std::size_t>(i)] * x[static_cast<std::size_t>(j)];
    }
    if (outer) {
      const double zz = z * z;
      for (int i = 0; i < L; ++i)
        for (int j = 0; j < L; ++j)
          YY[static_cast<std::size_t>(i * L + j)] +=
              zz * y[static_cast<std::size_t>(i)] * y[static_cast<std::size_t>(j)];
    }
  });
}

// The rows x cols matrix v as the result.
int PutMoments(MatrixStatement& st, const std::vector<double>& v, int rows, int cols) {
  if (!Fits(rows, cols)) return kTooLarge;
  // The whole vector is copied, so v must hold exactly rows * cols elements for the size test
  // above to cover it. The result area counts from 1.
  std::copy(v.begin(), v.end(), st.result() + 1);
  st.SetResultShape(rows, cols);
  return 0;
}

// XVCM, XCOR and SDEV: a second pass about the means.
int CenteredMoments(MatrixStatement& st, int code, const Operands& o, const MomentSums& ms) {
  const int K = ms.K;
  const int L = ms.L;
  const double n = ms.n;
  const double m = ms.m;
  // The means come from the first pass. Subtracting them before multiplying loses less precision
  // than taking the product of the means off large raw sums.
  std::vector<double> mx(static_cast<std::size_t>(K));
  std::vector<double> my(static_cast<std::size_t>(L));
  for (int i = 0; i < K; ++i)
    mx[static_cast<std::size_t>(i)] = ms.sx[static_cast<std::size_t>(i)] / n;
  for (int j = 0; j < L; ++j)
    my[static_cast<std::size_t>(j)] = ms.sy[static_cast<std::size_t>(j)] / n;
  std::vector<double> C(ms.KL, 0.0);
  std::vector<double> vx(static_cast<std::size_t>(K), 0.0);
  std::vector<double> vy(static_cast<std::size_t>(L), 0.0);
  const int status = WalkKept(ms.used, [&](int) {
    const double w = Value(o.w);
    for (int i = 0; i < K; ++i) {
      const double dx = Value(o.x[static_cast<std::size_t>(i)]) - mx[static_cast<std::size_t>(i)];
      vx[static_cast<std::size_t>(i)] += w * dx * dx;
      // SDEV needs just the squares of x, so the cross products are passed over.
      if (code == kSdev) continue;
      for (int j = 0; j < L; ++j)
        C[static_cast<std::size_t>(i * L + j)] +=
            w * dx * (Value(o.y[static_cast<std::size_t>(j)]) - my[static_cast<std::size_t>(j)]);
    }
    if (code == kXcor)
      for (int j = 0; j < L; ++j) {
        const double dy = Value(o.y[static_cast<std::size_t>(j)]) - my[static_cast<std::size_t>(j)];
        vy[static_cast<std::size_t>(j)] += w * dy * dy;
      }
  });
  if (status != 0) return status;
  if (code == kSdev) {
    // Negative weights can make a sum of squares negative, and the floor at zero keeps the root
    // from giving NaN.
    for (double& v : vx) v = std::sqrt(std::max(v, 0.0) / m);
    return PutMoments(st, vx, K, 1);
  }
  for (double& c : C) c /= m;
  if (code == kXcor)
    for (int i = 0; i < K; ++i)
      for (int j = 0; j < L; ++j) {
        // Both deviations use the divisor m that C has already been divided by, so it cancels. For
        // x = 1, 2, 3 and y = 2, 4, 6 the covariance is 2, the deviations are 1 and 2, and the
        // correlation is 1.
        const double d = std::sqrt(std::max(vx[static_cast<std::size_t>(i)], 0.0) / m) *
                         std::sqrt(std::max(vy[static_cast<std::size_t>(j)], 0.0) / m);
        double& c = C[static_cast<std::size_t>(i * L + j)];
        // A column without variation has deviation zero, and its correlations are set to 0 instead
        // of dividing by it.
        c = d > 0.0 ? c / d : 0.0;
      }
  return PutMoments(st, C, K, L);
}

// XPXI and XCPI: the inverse of x'y (or of its mean).
int InverseCrossProducts(MatrixStatement& st, int code, const Operands& o, MomentSums& ms) {
  const int K = ms.K;
  std::vector<double>& R = ms.R;
  if (K != ms.L) return kNonsquare;
  if (code == kXcpi)
    for (double& r : R) r /= ms.n;
  // Identical lists make R symmetric, which allows the positive definite inversion. Any other
  // pair, even the same variables in another order, takes the general one, whose array starts at
  // 1. The first path reports its own failure; the second returns the code for the caller to
  // report.
  if (o.y == o.x) {
    if (!InvertSymmetric(R, K, kSingular)) return matrixcalc::kAlreadyReported;
  } else {
    std::vector<double> A(ms.KK + 1);
    std::copy(R.begin(), R.end(), A.begin() + 1);
    if (!matrixcalc::InvertGeneralMatrix(A.data(), K)) return kSingular;
    std::copy(A.begin() + 1, A.end(), R.begin());
  }
  return PutMoments(st, R, K, K);
}

// XLSQ: the least-squares coefficients (x'x)^-1 x'y.
int LeastSquaresMoments(MatrixStatement& st, MomentSums& ms) {
  const int K = ms.K;
  const int L = ms.L;
  // XX is overwritten with its inverse, so the product below already uses (x'x)^-1. Both sums
  // carry the weight w, and each column of y gets its own column of coefficients.
  if (!InvertSymmetric(ms.XX, K, 0)) return kCollinear;
  std::vector<double> b(ms.KL, 0.0);
  for (int i = 0; i < K; ++i)
    for (int j = 0; j < L; ++j) {
      double s = 0.0;
      for (int k = 0; k < K; ++k)
        s += ms.XX[static_cast<std::size_t>(i * K + k)] * ms.R[static_cast<std::size_t>(k * L + j)];
      b[static_cast<std::size_t>(i * L + j)] = s;
    }
  return PutMoments(st, b, K, L);
}

// RCPM and RCPI: y'y less y'x (x'x)^-1 x'y (or its inverse).
int ResidualMoments(MatrixStatement& st, int code, MomentSums& ms) {
  const int K = ms.K;
  const int L = ms.L;
  const std::vector<double>& R = ms.R;
  // From here on XX holds the inverse, while R and YY keep their sums.
  if (!InvertSymmetric(ms.XX, K, 0)) return kCollinear;
  const std::vector<double>& XX = ms.XX;
  std::vector<double> P = ms.YY;
  for (int a = 0; a < L; ++a)
    for (int b = 0; b < L; ++b) {
      // Subtracts the part of y'y that x explains. For one x = 1, 2 and one y = 1, 3, the sums are
      // 5, 7 and 10, leaving 10 - 49/5 = 0.2.
      double s = 0.0;
      for (int i = 0; i < K; ++i)
        for (int k = 0; k < K; ++k)
          s += R[static_cast<std::size_t>(i * L + a)] * XX[static_cast<std::size_t>(i * K + k)] *
               R[static_cast<std::size_t>(k * L + b)];
      P[static_cast<std::size_t>(a * L + b)] -= s;
    }
  if (code == kRcpi && !InvertSymmetric(P, L, 0)) return kCollinear;
  return PutMoments(st, P, L, L);
}

// BHHH and BHHI: the outer products of [x, y] (or their inverse).
int OuterProductMoments(MatrixStatement& st, int code, const Operands& o, const MomentSums& ms) {
  const int K = ms.K;
  const int L = ms.L;
  // Without a given y, y repeats x, and adding it would make the matrix singular; the x'x block
  // alone is used.
  const int size = o.y_given ? K + L : K;
  if (!Fits(size, size)) return kTooLarge;
  std::vector<double> B(static_cast<std::size_t>(size) * size, 0.0);
  for (int i = 0; i < K; ++i)
    for (int j = 0; j < K; ++j)
      B[static_cast<std::size_t>(i * size + j)] = ms.XX[static_cast<std::size_t>(i * K + j)];
  if (o.y_given) {
    for (int i = 0; i < K; ++i)
      for (int j = 0; j < L; ++j) {
        // Each cross product goes to both sides of the diagonal to keep B symmetric. With K = 2
        // and L = 1, R[0] goes to B[2] and B[6].
        const double r = ms.R[static_cast<std::size_t>(i * L + j)];
        B[static_cast<std::size_t>(i * size + K + j)] = r;
        B[static_cast<std::size_t>((K + j) * size + i)] = r;
      }
    for (int i = 0; i < L; ++i)
      for (int j = 0; j < L; ++j)
        B[static_cast<std::size_t>((K + i) * size + K + j)] =
            ms.YY[static_cast<std::size_t>(i * L + j)];
  }
  if (code == kBhhi && !InvertSymmetric(B, size, kNotPositiveDefinite))
    return matrixcalc::kAlreadyReported;
  return PutMoments(st, B, size, size);
}

// CNUM: the condition number of x'y scaled to unit diagonal.
int ConditionNumberMoment(MatrixStatement& st, const MomentSums& ms) {
  const int K = ms.K;
  const std::vector<double>& R = ms.R;
  double* out = st.result();
  if (K != ms.L) return kNonsquare;
  std::vector<double> packed(static_cast<std::size_t>(K) * (K + 1) / 2 + 2 * K + 1, 0.0);
  for (int i = 0; i < K; ++i)
    if (R[static_cast<std::size_t>(i * K + i)] <= 1e-20) {
      out[1] = 1e30;
      st.SetResultShape(1, 1);
      return 0;
    }
  // The lower triangle is packed by rows from index 1; for K = 2 the order is (1,1), (2,1), (2,2).
  // Scaling makes the units of the variables irrelevant.
  std::size_t p = 1;
  for (int i = 0; i < K; ++i)
    for (int j = 0; j <= i; ++j)
      packed[p++] = R[static_cast<std::size_t>(i * K + j)] /
                    std::sqrt(R[static_cast<std::size_t>(i * K + i)] *
                              R[static_cast<std::size_t>(j * K + j)]);
  std::vector<double> vectors(ms.KK + static_cast<std::size_t>(K) + 1, 0.0);
  ComputeEigenJacobi(K, packed.data(), vectors.data());
  // After the call the eigenvalues are read from the first K places of packed, the largest first.
  const double largest = packed[1];
  const double smallest = packed[static_cast<std::size_t>(K)];
  // Eigenvalues of x'x are squares of the singular values of x, hence the root. For a scaled
  // off-diagonal of 0.6 they are 1.6 and 0.4, giving sqrt(4) = 2.
  out[1] = smallest > 0.0 ? std::sqrt(largest / smallest) : 1e30;
  st.SetResultShape(1, 1);
  return 0;
}

// Runs the common pass, settles the divisors, and hands the sums to the finishing step for the
// code. The finishing steps may change the sums in place, since they belong to this one call.
int MomentFunction(MatrixStatement& st, int code, const Operands& o) {
  MomentSums ms;
  ms.K = static_cast<int>(o.x.size());
  ms.L = static_cast<int>(o.y.size());
  ms.outer = IsOuterProductFunction(code);
  ms.KK = static_cast<std::size_t>(ms.K) * ms.K;
  ms.KL = static_cast<std::size_t>(ms.K) * ms.L;
  const int K = ms.K;
  const int L = ms.L;
  const int status = AccumulateMoments(code, o, ms);
  if (status != 0) return status;
  double n =
      (code == kXdot || code == kXcpm || code > FunctionCode("ROOT")) ? SampleSize() : ms.sum_w;
  // When no observation is kept the sum of the weights is 0; the floor at 1 then makes MEAN give 0
  // instead of 0/0.
  if (n < 1.0) n = 1.0;
  ms.n = n;
  ms.m = std::max(n - 1.0, 1.0);

  switch (code) {
    case kXdot:
      return PutMoments(st, ms.R, K, L);
    case kXcpm:
      for (double& r : ms.R) r /= n;
      return PutMoments(st, ms.R, K, L);
    case kMean: {
      std::vector<double> mean(static_cast<std::size_t>(K));
      for (int i = 0; i < K; ++i)
        mean[static_cast<std::size_t>(i)] = ms.sx[static_cast<std::size_t>(i)] / n;
      return PutMoments(st, mean, K, 1);
    }
    case kXvcm:
    case kXcor:
    case kSdev:
      return CenteredMoments(st, code, o, ms);
    case kXpxi:
    case kXcpi:
      return InverseCrossProducts(st, code, o, ms);
    case kXlsq:
      return LeastSquaresMoments(st, ms);
    case kRcpm:
    case kRcpi:
      return ResidualMoments(st, code, ms);
    case kBhhh:
    case kBhhi:
      return OuterProductMoments(st, code, o, ms);
    case kCnum:
      return ConditionNumberMoment(st, ms);
    default:
      break;
  }
  return kTooLarge;
}

}  // namespace

// LADB(X, y): the least absolute deviations coefficients of y on the members of X (K x 1; ONE
// among them is the intercept and comes first), with their sum of absolute deviations as
// SUMABSDV. At most 5,000 observations and 20 columns (371).
int LeastAbsoluteDeviations(MatrixStatement& st, const Operands& o) {
  const int n = DataAreaShape.SampleCount;
  const int k = static_cast<int>(o.x.size());
  if (n > kSvdRows || k > kSvdColumns) return kSvdLimit;
  if (k < 1 || n < k || o.extra == 0) return kNoDegreesOfFreedom;
  // The solution follows this order and not that of X: for the members AGE, ONE the first
  // coefficient is the intercept and the second belongs to AGE.
  std::vector<int> order;
  for (const int v : o.x)
    if (v == 1) order.push_back(v);
  for (const int v : o.x)
    if (v != 1) order.push_back(v);
  std::vector<int> used = order;
  used.push_back(o.extra);
  std::vector<double> x;
  std::vector<double> y;
  // Unlike the singular value data, skipped observations leave no zero rows here, because a zero
  // row would enter the fit as a real observation.
  const int status = WalkKept(used, [&](int) {
    for (const int v : order) x.push_back(v == 1 ? 1.0 : Value(v));
    y.push_back(Value(o.extra));
  });
  if (status != 0) return status;
  const int rows = static_cast<int>(y.size());
  // The first test used the full sample size; skipping may since have left fewer rows than
  // coefficients.
  if (rows < k) return kNoDegreesOfFreedom;
  std::vector<double> b(static_cast<std::size_t>(k), 0.0);
  double sum_abs = 0.0;
  if (!SolveLeastAbsoluteDeviations(rows, k, x.data(), y.data(), nullptr, b.data(), sum_abs))
    return kLadSolverFailed;
  ScalarTable.name[At(kScalarTheta)] = EngineName("SUMABSDV");
  SetResultScalar(kScalarTheta, sum_abs);
  double* R = st.result();
  for (int j = 0; j < k; ++j) R[j + 1] = b[static_cast<std::size_t>(j)];
  st.SetResultShape(k, 1);
  return 0;
}

// This list must agree with the dispatch in ComputeDataMatrixFunction and MomentFunction. A code
// accepted here but handled in neither ends as kTooLarge.
bool IsDataMomentFunction(int code) {
  switch (code) {
    case kRcpm:
    case kXdot:
    case kXcpm:
    case kXvcm:
    case kXcor:
    case kXlsq:
    case kCopy:
    case kMean:
    case kSdev:
    case kXpxi:
    case kXcpi:
    case kBhhh:
    case kRcpi:
    case kSvdx:
    case kNwst:
    case kCnum:
    case kCset:
    case kPrpn:
    case kSvdd:
    case k2nrm:
    case k2cnm:
    case kXtau:
    case kBhhi:
    case kLadb:
      return true;
    default:
      return false;
  }
}

// Reads the operands, then passes them to the function for the code. An error from reading is
// returned before any computing starts, and codes without a case of their own go to the shared
// moment pass.
int ComputeDataMatrixFunction(MatrixStatement& st, std::string_view term, int code) {
  Operands o;
  if (const int e = ReadOperands(st, term, code, o); e != 0) return e;
  if (IsSvdFunction(code)) return SingularValueFunction(st, code, o);
  switch (code) {
    case kNwst:
      return NeweyWestMatrix(st, o);
    case kPrpn:
      return Proportions(st, o);
    case kCset:
      return ScatterRows(st, o);
    case kXtau:
      return KendallMatrix(st, o);
    case kLadb:
      return LeastAbsoluteDeviations(st, o);
    case kCopy:
      return CopyData(st, o);
    default:
      return MomentFunction(st, code, o);
  }
}

double ComputeKendallTau(int a, int b, double& se) {
  std::vector<double> x;
  std::vector<double> y;
  WalkSample(DataAreaShape.SampleCount, [&](int) {
    if (IsOutsideForSubsample() != 0) return;
    const double u = Value(a);
    const double v = Value(b);
    // A pair is dropped when either value is missing, without an error and whatever the SKIP
    // setting.
    if (IsMissingValue(u) || IsMissingValue(v)) return;
    x.push_back(u);
    y.push_back(v);
  });
  const std::size_t n = x.size();
  se = 0.0;
  // With fewer than two pairs there is nothing to compare, and both tau and its standard error are
  // 0.
  if (n < 2) return 0.0;
  double s = 0.0;
  // Visits each of the n(n - 1)/2 pairs once, so the time grows with the square of n. For x = 1,
  // 2, 3 and y = 1, 3, 2 the products are 1, 1 and -1, and tau is 1/3.
  for (std::size_t i = 1; i < n; ++i)
    for (std::size_t j = 0; j < i; ++j) {
      const double sx = x[i] - x[j] > 0.0 ? 1.0 : -1.0;
      const double sy = y[i] - y[j] > 0.0 ? 1.0 : -1.0;
      s += sx * sy;
    }
  const double dn = static_cast<double>(n);
  // The standard error is the one for independent variables and depends on n alone; for n = 3 it
  // is sqrt(22/54), about 0.638.
  se = std::sqrt(2.0 * (2.0 * dn + 5.0) / (9.0 * dn * (dn - 1.0)));
  return s / (dn * (dn - 1.0) / 2.0);
}

}  // namespace tbk
