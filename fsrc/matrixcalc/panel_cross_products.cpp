// XTXP and XTXI over the panel of the last SETPANEL (see panel_cross_products.h).
#include "fsrc/matrixcalc/panel_cross_products.h"

#include <cmath>
#include <string>
#include <vector>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/records/panel_setup.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/workspace.h"
#include "fsrc/matrixcalc/matrix_functions.h"
#include "fsrc/matrixcalc/matrix_records.h"
#include "fsrc/matrixcalc/matrix_support.h"
#include "fsrc/numerics/packed_symmetric.h"
#include "fsrc/transform/create_command.h"
#include "fsrc/transform/panel_setup.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

// Evaluates the panel functions XTXP and XTXI for one MATRIX term. EvaluateXtxpFunction parses the
// arguments, has RefreshGroupSizes turn the group-size variable into a list of consecutive group
// lengths, then walks the sample group by group, adding each group's product to one matrix. That
// matrix goes to the statement's result buffer only at the end. A successful size refresh is
// remembered in the statement context, and the panel it finds is written to the global PanelSetup.
// Errors reported here come back as kAlreadyReported so that the caller does not report them
// twice.
constexpr int kPanelError = 451;
constexpr int kTooLarge = 193;

int Fail(std::string_view text) {
  ReportErrorText(kPanelError, text);
  return matrixcalc::kAlreadyReported;
}

// The group-size variable refreshed by GROUPSIZE through CREATE, then the group sizes read
// at each group's first observation. Returns 0 or kAlreadyReported.
int RefreshGroupSizes(MatrixStatementContextRecord& c, std::vector<int>& sizes) {
  const PanelDefinitionRecord& panel = PanelDefinition;
  if (c.GroupSizesRefreshed == 0) {
    // The outcome of the CREATE is judged by whether it raises this count. The refreshed flag is
    // set only after that check, so a failed refresh is tried again by the next call.
    const int errors = ReportCounts.errors;
    {
      // The inner block puts the command buffer back as soon as the CREATE has run, before an
      // error return can be taken.
      RestoreOnExit command(CommandBuffer);
      std::string text;
      // The A8 fields pad the names with blanks, which the loop drops while raising letters to
      // upper case: names NI and ID give NI=GROUPSIZE(ID)$.
      for (const char c : recio::FormatLine("(A8,'=GROUPSIZE(',A8,')$')",
                                            {panel.size_name.padded(), panel.group_name.padded()}))
        if (c != ' ') text += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      CommandBuffer.Assign(text);
      RunCreateCommand();
    }
    if (ReportCounts.errors != errors) return matrixcalc::kAlreadyReported;
    c.GroupSizesRefreshed = 1;
  }
  // Looked up after the CREATE, so that a variable it has just made is found.
  const int size_variable = FindVariable(panel.size_name);
  if (size_variable == 0) return Fail("Panel data set is not well formed. Check SETPANEL");
  const int n = DataAreaShape.SampleCount;
  std::vector<double> value(static_cast<std::size_t>(n) + 1, 0.0);
  WalkSample(n, [&](int t) {
    value[static_cast<std::size_t>(t)] = CurrentObservation[At(size_variable)];
  });
  sizes.clear();
  // Only the value in a group's first row is read. With values 3,3,3,2,2 the walk reads row 1
  // (size 3) and row 4 (size 2), then ends at t = 6.
  for (int t = 1; t <= n;) {
    const double s = value[static_cast<std::size_t>(t)];
    if (!(s >= 1.0))
      return Fail(
          recio::FormatLine("('counter <=0:',I6,'. Row=',I6,', group=',I6)",
                            {static_cast<long long>(s), t, static_cast<int>(sizes.size()) + 1}));
    const int size = static_cast<int>(s);
    // A group may end on the last row but not beyond it, so on success the sizes add up to exactly
    // n.
    if (t + size - 1 > n) return Fail("Panel data set is not well formed. Check SETPANEL");
    sizes.push_back(size);
    t += size;
  }
  // Set only once the whole sample has been split. The negative period word holds the number of
  // the size variable.
  PanelSetup.group_count = static_cast<int>(sizes.size());
  PanelSetup.period_word = -size_variable;
  return 0;
}

}  // namespace

bool IsPanelCrossProductFunction(int code) {
  return code == FunctionCode("XTXP") || code == FunctionCode("XTXI");
}

int EvaluateXtxpFunction(MatrixStatement& st, std::string_view term, int code) {
  if (PanelDefinition.defined == 0) return Fail("XTXP command must be preceded by SETPANEL.");
  std::string_view args = matrixcalc::FunctionArguments(term);
  // The values after "|": theta = a1, or the random-effects theta of s2e = a1, s2u = a2.
  int values = 0;
  double a1 = 0.0;
  double a2 = 0.0;
  // The bar part is cut off before the names are split, because its values may be separated by
  // commas too.
  if (const std::size_t bar = args.find('|'); bar != std::string_view::npos) {
    DynamicTable<double> v(8);
    if (!matrixcalc::ReadTextValueList(args.substr(bar + 1), v, values, false) || values < 1 ||
        values > 2)
      return Fail("XTXP(...|a1,a2) needs 1 or 2 values");
    a1 = v[1];
    a2 = values == 2 ? v[2] : 0.0;
    // With two values, both being positive keeps a1 / (a1 + T a2) strictly between 0 and 1, so the
    // square root is defined. The negated comparisons also reject NaN.
    if (!(a1 > 0.0) || (values == 2 && !(a2 > 0.0)))
      return Fail("XTXP(...|a1[a2]). Both terms must be positive.");
    args = args.substr(0, bar);
  }
  std::vector<std::string_view> names;
  for (std::size_t from = 0;;) {
    const std::size_t comma = args.find(',', from);
    names.push_back(args.substr(from, comma == std::string_view::npos ? args.npos : comma - from));
    if (comma == std::string_view::npos) break;
    from = comma + 1;
  }
  std::vector<int> A;
  std::vector<int> B;
  int residual = 0;
  if (names.size() > 3 || !matrixcalc::NamelistOrVariable(st.context, names[0], A, true))
    return Fail("Unknown name in XTXP( list ...)");
  if (names.size() >= 2) {
    if (!matrixcalc::NamelistOrVariable(st.context, names[1], B, true))
      return Fail("Unknown name in XTXP( list ...)");
  } else {
    // With one name the product is A'A.
    B = A;
  }
  if (names.size() == 3) {
    std::vector<int> e;
    if (!matrixcalc::NamelistOrVariable(st.context, names[2], e, true))
      return Fail("Unknown name in XTXP( list ...)");
    // The list lookup above also accepts a namelist, so the name must be found as a variable as
    // well. Its length is tested before an EngineName is built from it.
    if (names[2].size() > static_cast<std::size_t>(EngineName::kLength) ||
        FindVariable(EngineName(names[2])) == 0)
      return Fail("Third name in XTXP(**,**,**...) must be a variable");
    residual = e[0];
  }
  const int ka = static_cast<int>(A.size());
  const int kb = static_cast<int>(B.size());
  if (code == FunctionCode("XTXI") && ka != kb)
    return Fail("Result of this function is not square. Cannot invert.");
  // Multiplied as long long so that the product cannot overflow int, and tested before the CREATE
  // runs or the matrix is allocated.
  if (static_cast<long long>(ka) * kb > MatrixResultLimit) return kTooLarge;
  std::vector<int> sizes;
  if (const int status = RefreshGroupSizes(st.context, sizes); status != 0) return status;

  std::vector<double> M(static_cast<std::size_t>(ka) * kb, 0.0);
  std::vector<double> rows_a;
  std::vector<double> rows_b;
  std::vector<double> e;
  // Closes one group: finds its column means, takes theta times them from its rows and adds the
  // product to M. The row buffers hold just this group, by rows, so element i of row t in A is at
  // t * ka + i.
  auto finish = [&] {
    const int T = static_cast<int>(e.size());
    double theta = 1.0;
    if (values == 1) theta = a1;
    // For example a1 = 1, a2 = 1 and T = 3 give 1 - sqrt(1/4) = 0.5. Theta depends on T, so it is
    // worked out anew for each group.
    if (values == 2) theta = 1.0 - std::sqrt(a1 / (a1 + T * a2));
    std::vector<double> abar(static_cast<std::size_t>(ka), 0.0);
    std::vector<double> bbar(static_cast<std::size_t>(kb), 0.0);
    for (int t = 0; t < T; ++t) {
      for (int i = 0; i < ka; ++i)
        abar[static_cast<std::size_t>(i)] += rows_a[static_cast<std::size_t>(t * ka + i)] / T;
      for (int j = 0; j < kb; ++j)
        bbar[static_cast<std::size_t>(j)] += rows_b[static_cast<std::size_t>(t * kb + j)] / T;
    }
    // A second pass, since the means are complete only after every row of the group has been
    // added.
    for (int t = 0; t < T; ++t) {
      for (int i = 0; i < ka; ++i)
        rows_a[static_cast<std::size_t>(t * ka + i)] -= theta * abar[static_cast<std::size_t>(i)];
      for (int j = 0; j < kb; ++j)
        rows_b[static_cast<std::size_t>(t * kb + j)] -= theta * bbar[static_cast<std::size_t>(j)];
    }
    if (residual != 0)
      matrixcalc::AddWeightedSumProducts(T, ka, kb, e, rows_a, rows_b, M);
    else
      matrixcalc::AddCrossProducts(T, ka, kb, rows_a, rows_b, M);
    // Emptied so that the next group starts at row 0 and its T counts its own rows only.
    rows_a.clear();
    rows_b.clear();
    e.clear();
  };
  auto add_row = [&] {
    for (const int v : A) rows_a.push_back(CurrentObservation[At(v)]);
    for (const int v : B) rows_b.push_back(CurrentObservation[At(v)]);
    // Pushed even without a residual, because the length of e is the group's row count.
    e.push_back(residual != 0 ? CurrentObservation[At(residual)] : 0.0);
  };
  matrixcalc::WalkPanelGroups(DataAreaShape.SampleCount, sizes, add_row, finish);
  // The inverse is taken once, of the sum over all groups. The sweep works on a table whose first
  // element is at index 1, hence the extra slot and the shifted copies.
  if (code == FunctionCode("XTXI")) {
    std::vector<double> full(M.size() + 1);
    std::copy(M.begin(), M.end(), full.begin() + 1);
    SweepInvertSymmetric(full.data(), ka);
    std::copy(full.begin() + 1, full.end(), M.begin());
  }
  std::copy(M.begin(), M.end(), st.result() + 1);
  st.SetResultShape(ka, kb);
  return 0;
}

}  // namespace tbk
