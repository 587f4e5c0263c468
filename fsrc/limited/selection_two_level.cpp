// Eligibility and choice for SELECT on two criteria (see selection_two_level.h).
#include "fsrc/limited/selection_two_level.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/results/results_boxes.h"
#include "fsrc/limited/limited_text.h"
#include "fsrc/numerics/index.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

// The values of a named matrix by rows, with its shape; false when there is none.
bool NamedMatrix(const char* name, std::vector<double>& values, int& rows, int& columns) {
  // A slot of zero or less means the name was not found; the outputs are then left as they were.
  const int slot = FindMatrix(EngineName(name));
  if (slot <= 0) return false;
  rows = MatrixTable.rows[At(slot)];
  columns = MatrixTable.columns[At(slot)];
  values.assign(Z(rows) * Z(columns), 0.0);
  for (int i = 0; i < rows * columns; ++i)
    values[Z(i)] = GetMatrixWorkElement(MatrixTable.start[At(slot)] + i);
  return true;
}

// Returns false in every case, so a caller can report the error and fail in one statement.
bool WrongSize(const char* name) {
  int err = 0;
  ReportErrorText(458, recio::FormatLine("(7HMatrix ,A8,19H is the wrong size,25X)", {name}), err);
  return false;
}

// DELTA1 and DELTA2 as vectors of KA and KB values (a row or a column).
bool ReadDeltas(int KA, int KB, TwoLevelSelection& out) {
  int r1 = 0, c1 = 0, r2 = 0, c2 = 0;
  // Both names are looked up before either result is tested, so one message covers a missing
  // first, second or both.
  const bool has1 = NamedMatrix("DELTA1", out.delta1, r1, c1);
  const bool has2 = NamedMatrix("DELTA2", out.delta2, r2, c2);
  if (!has1 || !has2) {
    int err = 0;
    ReportErrorText(337, "SELECT;bivar probit: Unable to find DELTA1 and/or DELTA2.", err);
    return false;
  }
  // The element count alone is not enough: with KA = 4, a 1 x 4 or 4 x 1 matrix passes but a 2 x 2
  // is refused.
  if (r1 * c1 != KA || (r1 != 1 && c1 != 1)) return WrongSize("DELTA1");
  if (r2 * c2 != KB || (r2 != 1 && c2 != 1)) return WrongSize("DELTA2");
  return true;
}

}  // namespace

int EligibilityCode(int variable) {
  const double v = CurrentObservation[At(variable)];
  if (IsMissingValue(v)) return -1;
  const long c = std::lround(v);
  return c == 0 || c == 1 ? static_cast<int>(c) : -1;
}

// Reads the coefficients, tabulates the coding over the sample, and reads the covariance last. The
// frequency box is written before incoherent data are refused, so the user can see the counts
// behind the error.
bool ReadTwoLevelSelection(int e1, int e2, int A, int B, int KA, int KB, TwoLevelSelection& out) {
  out.e1 = e1;
  out.e2 = e2;
  if (!ReadDeltas(KA, KB, out)) return false;
  // Counts by (e1, e2): A miscoded, B miscoded; and by the pattern e1 e2 A B.
  std::array<int, 4> miscoded_a{}, miscoded_b{};
  std::array<int, 16> pattern{};
  int miscoded_e1 = 0, miscoded_e2 = 0;
  bool incoherent = false;
  WalkSample(DataAreaShape.SampleCount, [&](int) {
    const int c1 = EligibilityCode(e1), c2 = EligibilityCode(e2);
    // An observation miscoded on both indicators is counted under each, then left out of the
    // remaining tables.
    if (c1 < 0) ++miscoded_e1;
    if (c2 < 0) ++miscoded_e2;
    if (c1 < 0 || c2 < 0) return;
    const int cell = 2 * c1 + c2;
    const int a = EligibilityCode(A);
    // B is examined only when A is valid, so an observation with both criteria miscoded is counted
    // under A alone.
    const int b = a < 0 ? 0 : EligibilityCode(B);
    if (a < 0) {
      ++miscoded_a[Z(cell)];
      return;
    }
    if (b < 0) {
      ++miscoded_b[Z(cell)];
      return;
    }
    // The four codes are read as binary digits: e1 = 1, e2 = 1, A = 0, B = 1 lands in element 13.
    ++pattern[Z(8 * c1 + 4 * c2 + 2 * a + b)];
    // A criterion equal to 1 without its eligibility is a contradiction. The walk goes on, so the
    // counts cover the full sample.
    if ((a == 1 && c1 == 0) || (b == 1 && c2 == 0)) incoherent = true;
  });
  const std::string n1 = TrimmedVariableName(e1), n2 = TrimmedVariableName(e2),
                    na = TrimmedVariableName(A), nb = TrimmedVariableName(B);
  std::vector<std::string> lines = {
      "Bivariate Probit Sample Selection Model", "Two level selection on eligibility and choice.",
      "Frequencies for eligibility and participation:",
      recio::FormatLine("('Eligibility  ',A8,2X,A8,'  Miscoded  ',A8,2X,A8)", {n1, n2, na, nb})};
  for (int cell = 0; cell < 4; ++cell)
    lines.push_back(recio::FormatLine(
        "(I17,I11,I20,I10)", {cell / 2, cell % 2, miscoded_a[Z(cell)], miscoded_b[Z(cell)]}));
  lines.push_back(recio::FormatLine("('Miscoded',I9,I11)", {miscoded_e1, miscoded_e2}));
  lines.push_back("Frequency Counts for correctly coded program participation");
  lines.push_back(recio::FormatLine("(11X,4(2X,A8),5X,'Count')", {n1, n2, na, nb}));
  // These nine patterns are exactly those where neither criterion is 1 without eligibility.
  // Pattern 10, for example, prints as 1 0 1 0.
  for (int p : {0, 4, 5, 8, 10, 12, 13, 14, 15}) {
    const std::string digits = {static_cast<char>('0' + p / 8), static_cast<char>('0' + p / 4 % 2),
                                static_cast<char>('0' + p / 2 % 2), static_cast<char>('0' + p % 2)};
    lines.push_back(recio::FormatLine(
        "(8X,4(9X,A1),I13)", {digits.substr(0, 1), digits.substr(1, 1), digits.substr(2, 1),
                              digits.substr(3, 1), pattern[Z(p)]}));
  }
  WriteFramedBox(lines, 77);
  if (incoherent) {
    int err = 0;
    ReportErrorText(338, "Selection data are incorrectly coded. Unable to continue.", err);
    return false;
  }
  const int m = KA + KB + 1;
  int rows = 0, columns = 0;
  // The order must match the first step's gA, gB, rho layout in size; a missing matrix and a
  // wrongly shaped one give the same error.
  if (!NamedMatrix("VDELTA", out.vdelta, rows, columns) || rows != m || columns != m) {
    int err = 0;
    ReportErrorText(459, "SELECT: Looking for and not finding VDELTA", err);
    return false;
  }
  return true;
}

}  // namespace tbk
