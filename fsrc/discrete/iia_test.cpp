// The Hausman test of the independence of irrelevant alternatives (see iia_test.h).
#include "fsrc/discrete/iia_test.h"

#include <algorithm>
#include <span>

#include "fsrc/core/errors.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/workspace.h"
#include "fsrc/discrete/choice_layout.h"
#include "fsrc/discrete/choice_tables.h"
#include "fsrc/discrete/voskar_words.h"
#include "fsrc/numerics/chisq_f_t.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/packed_symmetric.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

// The names of the alternatives in list[1..count]: four of 8 characters and a blank, the
// fifth in 7; past five, a pointer to the tree display instead.
std::string NamesLine(const ChoiceSetTablesRecord& t, const Table<int, kMaxAlternatives>& list,
                      int count) {
  if (count > kMaxIiaTestNames) return "Use ;Show Tree with model to obtain list";
  std::string line;
  for (int i = 1; i <= count; ++i) {
    const std::string name(t.name[At(list[At(i)])].padded());
    line += i < kMaxIiaTestNames ? name + " " : name.substr(0, 7);
  }
  return line;
}

// A stored matrix by name into values (rows x columns); false when it is absent.
bool FetchMatrix(const char* name, std::vector<double>& values, int& rows, int& columns) {
  values.assign(Z(kMaxChoiceParameters) * Z(kMaxChoiceParameters), 0.0);
  int limit = static_cast<int>(values.size());
  MoveNamedMatrix(EngineName(name), 0, std::span<double>(values), rows, columns, limit);
  return limit == 0;
}

}  // namespace

void ReadIiaTestList(ChoiceSetTablesRecord& t) {
  t.iia_test_count = 0;
  const int pos = SubcommandValuePosition("IIA");
  if (pos <= 0 || t.iia_count > 0) return;
  DynamicTable<EngineName> names(Z(kMaxAlternatives) + 2);
  int count = -kMaxAlternatives;
  ReadNameList(pos, names, count);
  int e = 0;
  if (count > kMaxIiaTestNames) {
    ReportErrorText(1057, "More than 5 names in IIA list. Limit is 5.", e);
    count = kMaxIiaTestNames;
  }
  for (int i = 1; i <= count; ++i) {
    int found = 0;
    for (int a = 1; a <= t.nalt && found == 0; ++a)
      if (t.name[At(a)].upper() == names[Z(i)].upper()) found = a;
    if (found == 0) {
      ReportErrorText(1056, "Unidentified name in IIA list. Procedure omitted.", e);
      t.iia_test_count = 0;
      return;
    }
    t.iia_test_list[At(++t.iia_test_count)] = found;
  }
}

void FixExcludedConstants(ChoiceModelParameterLayoutRecord& L, const ChoiceSetTablesRecord& t) {
  auto fix = [&](int a) {
    const EngineName label("A_" + t.name[At(a)].upper().str().substr(0, 6));
    for (int k = 1; k <= L.k; ++k)
      if (L.label[At(k)].upper() == label) {
        if (L.fixed[At(k)] == 0 && L.asc_count > 0) --L.asc_count;
        L.start[At(k)] = 0.0;
        L.fixed[At(k)] = 1;
      }
  };
  for (int i = 1; i <= t.iia_test_count; ++i) fix(t.iia_test_list[At(i)]);
  for (int i = 1; i <= t.iia_count; ++i) fix(t.iia_list[At(i)]);
}

std::vector<std::string> TestIiaHausman(const ChoiceModelParameterLayoutRecord& L,
                                        const ChoiceSetTablesRecord& t,
                                        const std::vector<double>& b, const std::vector<double>& V,
                                        int KT, int K) {
  std::vector<std::string> lines;
  if (t.iia_count > 0) {
    lines.emplace_back("Restricted choice set. Excluded choices:");
    lines.push_back(NamesLine(t, t.iia_list, t.iia_count));
    return lines;
  }
  if (t.iia_test_count == 0) return lines;
  auto fail = [&](const char* reason) {
    lines.emplace_back("Could not carry out Hausman test for IIA.");
    lines.emplace_back(reason);
    return lines;
  };
  // The fit on the full choice set: BU and VU when they exist, else B and VARB.
  std::vector<double> bu, vu;
  int br = 0, bc = 0, vr = 0, vc = 0;
  if (!FetchMatrix("BU", bu, br, bc)) FetchMatrix("B", bu, br, bc);
  if (!FetchMatrix("VU", vu, vr, vc)) FetchMatrix("VARB", vu, vr, vc);
  if (br < K || bc != 1 || vr != vc || vr != br)
    return fail("Previous model is not the right dimension. ");
  // D = V - VU and d = b - bu over the first K parameters that the restricted fit estimates:
  // one it holds fixed (the constant of an excluded alternative) has no variance to compare.
  std::vector<int> used;
  for (int k = 1; k <= K; ++k)
    if (L.fixed[At(k)] == 0) used.push_back(k);
  const int m = static_cast<int>(used.size());
  if (m == 0) return fail("Difference matrix is not positive definite.");
  std::vector<double> D(Z(m) * Z(m + 1) / 2 + 1, 0.0), d(Z(m) + 1, 0.0), work(Z(m) + 1, 0.0);
  for (int i = 1; i <= m; ++i) {
    const int r = used[Z(i - 1)];
    d[Z(i)] = b[Z(r)] - bu[Z(r - 1)];
    for (int j = 1; j <= i; ++j) {
      const int c = used[Z(j - 1)];
      D[Z(i) * Z(i - 1) / 2 + Z(j)] = V[Z(r - 1) * Z(KT) + Z(c)] - vu[Z(r - 1) * Z(vc) + Z(c - 1)];
    }
  }
  double logdet = 0.0;
  int status = 0;
  InvertPackedSymmetricMatrix(logdet, m, D.data(), work.data(), 0, 0, status);
  // (A pivot that is not positive fails the inversion.)
  if (status != 0) return fail("Difference matrix is not positive definite.");
  double q = 0.0;
  for (int i = 1; i <= m; ++i)
    for (int j = 1; j <= m; ++j)
      q += d[Z(i)] * D[Z(std::max(i, j)) * Z(std::max(i, j) - 1) / 2 + Z(std::min(i, j))] * d[Z(j)];
  if (!(q > 0.0)) return fail("Chi-squared statistic is not positive.     ");
  double p = 0.0;
  ChiSquaredProbability(m, q, p);
  lines.emplace_back("Hausman test for IIA.  Excluded choices");
  lines.push_back(NamesLine(t, t.iia_test_list, t.iia_test_count));
  lines.push_back(recio::FormatLine("('ChiSqrd[',I2,'] =',F9.4,', Pr(C>c) =',F6.4)", {m, q, p}));
  return lines;
}

}  // namespace tbk
