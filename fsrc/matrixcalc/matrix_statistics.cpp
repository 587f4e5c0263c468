// The statistics statements of MATRIX (see matrix_statistics.h).
//
//   STAT "(" term "," term ["," namelist] ")"
//   DSTA "(" term {"," term} ["," namelist] ")"
//   HSMN "(" term "," term "," term "," term ")"
#include "fsrc/matrixcalc/matrix_statistics.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "fsrc/core/errors.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/imputation_state.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/results/coefficient_table.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/estimation/results/posting.h"
#include "fsrc/matrixcalc/hausman_whci.h"
#include "fsrc/matrixcalc/matrix_functions.h"
#include "fsrc/matrixcalc/matrix_limits.h"
#include "fsrc/matrixcalc/matrix_records.h"
#include "fsrc/matrixcalc/matrix_support.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

using matrixcalc::kAlreadyReported;

// Runs the three MATRIX statements that print statistics. Each entry function cuts the argument
// list out of the statement and has ReadOperands turn its terms into matrix table slots. STAT and
// DSTA copy the matrices out through Fetched::Load and build their lines in the shared page
// buffer, clearing it first, so anything still waiting there is lost; HSMN hands its slots to
// HausmanTestFunction. A nonzero return is a code the caller still has to report, or
// kAlreadyReported when that has been done.
constexpr int kHausmanError = 451;
constexpr int kStatNames = 218;
constexpr int kStatDimensions = 219;
constexpr int kPageMatrices = 23;
constexpr int kPageHeaderAt = 53;
constexpr int kDstaHeaderMode = 52;
// Ends the list of label codes of a STAT table, after the codes -1 to -K.
constexpr int kLastCode = -999;

// The list inside "NAME(...)": the text after the parenthesis without the closing one.
std::string_view ListOf(std::string_view statement) {
  return matrixcalc::FunctionArguments(statement);
}

// The position of the last comma at the top level of list, npos when there are fewer than
// two (a list of one or two items has no trailing namelist).
std::size_t LastOfSeveralCommas(std::string_view list) {
  // The three kinds of bracket share one depth, so the comma in A(1,2) does not count. "B,V,NL"
  // has two commas and gives position 3; "B,V" has one and gives npos, so V is not taken for a
  // namelist.
  int depth = 0, commas = 0;
  std::size_t last = std::string_view::npos;
  for (std::size_t p = 0; p < list.size(); ++p) {
    const char ch = list[p];
    if (ch == '(' || ch == '[' || ch == '{') ++depth;
    if ((ch == ')' || ch == ']' || ch == '}') && depth > 0) --depth;
    if (ch == ',' && depth == 0) {
      ++commas;
      last = p;
    }
  }
  return commas >= 2 ? last : std::string_view::npos;
}

int NamelistOf(MatrixStatement& st, std::string_view text) {
  // Text too long for a name is turned away before an EngineName is made from it; 0 means no
  // namelist.
  return text.empty() || text.size() > static_cast<std::size_t>(EngineName::kLength)
             ? 0
             : FindMatrixNamelist(st.context, EngineName(text));
}

// The MatrixTable slots of the terms of list; false when a term is not a matrix.
bool ReadOperands(MatrixStatement& st, std::string_view list, std::vector<int>& slots) {
  int count = 0;
  int status = 0;
  // ListOf removed the closing parenthesis, so it is put back for ExtractListItem. A list without
  // terms is refused even when status is 0.
  ExtractListItem(st, std::string(list) + ")", count, slots, status);
  return status == 0 && count >= 1;
}

// A matrix copied out of the table (v[1] the first element).
struct Fetched {
  std::vector<double> v;
  int rows = 0;
  int cols = 0;
  bool Load(int slot) {
    // FetchMatrixSlot needs room for MatrixResultLimit elements whatever the size of the matrix;
    // the extra one is the unused element 0.
    v.assign(static_cast<std::size_t>(MatrixResultLimit) + 1, 0.0);
    return matrixcalc::FetchMatrixSlot(slot, v.data(), rows, cols);
  }
};

// The coefficient label of element i: the namelist's i-th member, or the first five
// characters of the matrix's name, "_" and i in two digits.
EngineName CoefficientLabel(int i, const EngineName& matrix, int namelist,
                            const std::vector<EngineName>& saved) {
  // A namelist shorter than the coefficient vector labels the first elements, and the rest get the
  // stem form below.
  if (namelist != 0 && i <= NamelistTable.size[At(namelist)]) {
    const int v = NamelistTable.member[At(namelist)][At(i)];
    if (v >= 1 && v < static_cast<int>(saved.size())) return saved[static_cast<std::size_t>(v)];
    EngineName name;
    GetVariableName(v, name);
    return name;
  }
  // Five characters, the underscore and two digits fill a name of eight: element 3 of COEFFS
  // becomes COEFF_03.
  const std::string stem(matrix.trimmed().substr(0, 5));
  return EngineName(stem + "_" + recio::FormatLine("(I2.2)", {i}));
}

}  // namespace

int RunStatStatement(MatrixStatement& st, std::string_view statement) {
  std::string_view list = ListOf(statement);
  int namelist = 0;
  if (const std::size_t last = LastOfSeveralCommas(list); last != std::string_view::npos) {
    // The third item is cut off even when it names no namelist; namelist is then 0 and the labels
    // come from the matrix name.
    namelist = NamelistOf(st, list.substr(last + 1));
    list = list.substr(0, last);
  }
  std::vector<int> slots;
  if (!ReadOperands(st, list, slots) || slots.size() != 2) return kStatNames;
  const int bslot = slots[0], vslot = slots[1];
  // The estimates may lie in a row or a column, since the number of elements is what counts: 1 x 4
  // and 4 x 1 both need a 4 x 4 covariance matrix. The product is formed in long long so that it
  // cannot overflow int.
  const long long n =
      static_cast<long long>(MatrixTable.rows[At(bslot)]) * MatrixTable.columns[At(bslot)];
  if (MatrixTable.rows[At(vslot)] != n || MatrixTable.columns[At(vslot)] != n)
    return kStatDimensions;
  Fetched b, V;
  if (!b.Load(bslot) || !V.Load(vslot)) return kAlreadyReported;
  const int K = static_cast<int>(n);
  // The first K slots of the variable name table (ONE's slot too) carry the coefficient
  // labels while the table is written.
  std::vector<EngineName> saved(static_cast<std::size_t>(K) + 1);
  for (int i = 1; i <= K; ++i) saved[static_cast<std::size_t>(i)] = VariableNameTable[At(i)];
  const EngineName bname = MatrixTable.name[At(bslot)];
  EstimationResult r;
  // Element 0 is copied too, so that the estimates keep their numbering from 1.
  r.b.assign(b.v.begin(), b.v.begin() + K + 1);
  r.V = std::move(V.v);
  r.codes.assign(static_cast<std::size_t>(K) + 2, 0);
  for (int i = 1; i <= K; ++i) {
    r.label_slots.push_back({i, std::string(CoefficientLabel(i, bname, namelist, saved).padded())});
    // Code -i pairs with the label given to slot i just above. With the unused element 0 and the
    // end mark this takes K + 2 codes.
    r.codes[static_cast<std::size_t>(i)] = -i;
  }
  r.codes[static_cast<std::size_t>(K) + 1] = kLastCode;
  r.restore_label_slots = true;
  r.aux.assign(static_cast<std::size_t>(K) + 4, 0.0);
  r.door = TableDoor::kPlain;

  const int N = DataAreaShape.SampleCount;
  const std::string rule = "+---------------------------------------------------+";
  // The box has to be in the page buffer, with its count set, before PublishTable is called; this
  // function does not flush it.
  ClearPageBuffer();
  auto& line = OutputPageBuffer.line;
  line[1] = OutputLine(rule);
  line[2] = OutputLine(
      recio::FormatLine("('|Number of observations in current sample = ',I7,' |')", {N}));
  line[3] = OutputLine(
      recio::FormatLine("('|Number of parameters computed here       = ',I7,' |')", {K}));
  line[4] = OutputLine(
      recio::FormatLine("('|Number of degrees of freedom             = ',I7,' |')", {N - K}));
  line[5] = OutputLine(rule);
  OutputPageBuffer.count = 5;

  r.heading_labels = {EngineName(), EngineName("Matrix")};
  PublishTable(r);
  return 0;
}

int RunDstaStatement(MatrixStatement& st, std::string_view statement) {
  std::string_view list = ListOf(statement);
  // A trailing namelist is left out of the list.
  if (const std::size_t last = list.rfind(',');
      last != std::string_view::npos && NamelistOf(st, list.substr(last + 1)) != 0)
    list = list.substr(0, last);
  std::vector<int> slots;
  if (!ReadOperands(st, list, slots)) return kStatNames;
  Fetched a;
  std::size_t k = 0;
  // k runs on from page to page: 30 matrices give a page of 23 and one of 7, each under its own
  // two heading lines.
  while (k < slots.size()) {
    ClearPageBuffer();
    auto& line = OutputPageBuffer.line;
    line[1] = OutputLine("DESCRIPTIVE STATISTICS FOR MATRIX ELEMENTS");
    line[2] =
        OutputLine("Matrix        Mean     Standard Deviation     Rows    Columns     Elements");
    int count = 2;
    for (int shown = 0; shown < kPageMatrices && k < slots.size(); ++shown, ++k) {
      const int slot = slots[k];
      if (!a.Load(slot)) return kAlreadyReported;
      const long long m = static_cast<long long>(a.rows) * a.cols;
      double sum = 0.0;
      for (long long i = 1; i <= m; ++i) sum += a.v[static_cast<std::size_t>(i)];
      const double mean = sum / static_cast<double>(m);
      double ss = 0.0;
      for (long long i = 1; i <= m; ++i) {
        const double e = a.v[static_cast<std::size_t>(i)] - mean;
        ss += e * e;
      }
      // The divisor is m - 1, held at 1 for a single element so that its deviation is 0 and not
      // 0/0. The elements 1, 2, 3, 4 have mean 2.5 and ss 5, giving sqrt(5/3), about 1.29.
      const double sd = std::sqrt(ss / static_cast<double>(std::max(m - 1, 1LL)));
      line[At(++count)] = OutputLine(
          recio::FormatLine("(A8,E14.5,E16.5,I12,I10,I12)",
                            {MatrixTable.name[At(slot)].padded(), mean, sd, a.rows, a.cols, m}));
    }
    OutputPageBuffer.count = count;
    // During an imputation run the page is built but neither headed nor flushed here.
    if (!IsImputationRunActive()) {
      // A full page has 25 lines, so with 28 already written the sum reaches 53 and a new header
      // goes out first.
      if (count + OutputFileState.lines_written >= kPageHeaderAt)
        WriteResultsHeader(kDstaHeaderMode);
      FlushPageBuffer();
    }
  }
  return 0;
}

int RunHausmanStatement(MatrixStatement& st, std::string_view statement) {
  std::vector<int> slots;
  // FunctionArguments drops five characters without looking at them, so the parenthesis is checked
  // here, after the length test that makes index 4 valid.
  if (statement.size() < 5 || statement[4] != '(' || !ReadOperands(st, ListOf(statement), slots)) {
    ReportErrorText(kHausmanError, "List in HSMN(b1,v1,b2,v2) unidentified name");
    return kAlreadyReported;
  }
  if (slots.size() != 4) {
    ReportErrorText(kHausmanError, "Hausman test HSMN(...) requires 4 matrices");
    return kAlreadyReported;
  }
  // The order is that of the statement: b1, v1, b2, v2.
  const std::array<int, 4> four = {slots[0], slots[1], slots[2], slots[3]};
  return HausmanTestFunction(four);
}

}  // namespace tbk
