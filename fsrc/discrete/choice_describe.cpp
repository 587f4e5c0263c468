// The descriptive tables of each alternative's attributes and the crosstabs of actual against
// predicted choices of a choice model (see choice_post_estimation.h).
#include <algorithm>
#include <cmath>
#include <span>
#include <string>
#include <vector>

#include "fsrc/core/engine_name.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/imputation_state.h"
#include "fsrc/core/table.h"
#include "fsrc/core/workspace.h"
#include "fsrc/discrete/choice_data.h"
#include "fsrc/discrete/choice_layout.h"
#include "fsrc/discrete/choice_post_estimation.h"
#include "fsrc/discrete/choice_predictions.h"
#include "fsrc/discrete/choice_tables.h"
#include "fsrc/discrete/voskar_words.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/records/matrix_listing_hook.h"
#include "fsrc/estimation/records/prescan_records.h"
#include "fsrc/estimation/results/result_matrix_display.h"
#include "fsrc/numerics/index.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

// Describes the fitted data in two ways. For the attribute tables, DescriptiveTables lists the
// coefficients each alternative uses, GatherSums makes one pass over the choice situations to fill
// their weighted sums, and PrintBox turns the sums into means and standard deviations. For the
// crosstabs, Crosstabs adds each situation's actual choices times its predictions into two
// matrices, which ShowCrosstab prints and stores. Situations and predictions are indexed by tree
// position, the attribute sums by alternative number, and tree_order leads from the first to the
// second. ReportAlternativeStatistics picks the parts from the describe code.
constexpr int kRowsPerBox = 18;
constexpr int kMostCrosstabAlternatives = 100;
constexpr int kCrosstabTooLargeError = 379;
// A term code tells the variable and its transformation: 1 to 1000 is the variable itself, 1001 to
// 1900 the variable code - 1000 under the Bcx label, and -1 to -900 the logarithm of variable
// -code.
constexpr int kVariableCodes = 1000;
constexpr int kBoxCoxCodes = 1900;
constexpr int kLogCodes = 900;

std::string First(const EngineName& name, std::size_t n) {
  return std::string(name.padded()).substr(0, n);
}

// The label of a term code in the tables.
std::string TermLabel(int code) {
  // Code 12 gives the name of variable 12, code 1012 gives Bcx and the first five characters of
  // that name, and code -12 gives Log and the same five, so a prefixed label still fits the A8
  // field of the table.
  EngineName name;
  if (code >= 1 && code <= kVariableCodes) {
    GetVariableName(code, name);
    return std::string(name.padded());
  }
  if (code > kVariableCodes && code <= kBoxCoxCodes) {
    GetVariableName(code - kVariableCodes, name);
    return "Bcx" + First(name, 5);
  }
  if (code < 0 && code >= -kLogCodes) {
    GetVariableName(-code, name);
    return "Log" + First(name, 5);
  }
  // Reached by the codes outside the three ranges. Code 0 does not come here from the tables,
  // since DescriptiveTables lists no coefficient with that code.
  return "SumofVrs";
}

// One alternative's sums: per term n_m, S1..S4; N_all and N_c.
struct AlternativeSums {
  // Element m of each vector belongs to the coefficient number held in coefficient[m], so the six
  // vectors must keep the same length and order. s1 and s2 are the sums of x and x squared
  // weighted by n, s3 and s4 the same weighted by c.
  std::vector<int> coefficient;
  std::vector<double> n, s1, s2, s3, s4;
  double all = 0.0, chosen = 0.0;
};

// The weights n and c of alternative position p in the situation s just assembled.
void SituationWeights(const ChoiceSituationDataRecord& s, int nalt, int p, double& n, double& c) {
  // In form 1 the choice values of the present alternatives add up to the weight n, the same for
  // each of them, and c is the alternative's own value. Values 3, 5 and 2 give the second
  // alternative n = 10 and c = 5.
  if (ChoiceResponseForm() == 1) {
    n = 0.0;
    for (int q = 1; q <= nalt; ++q)
      if (s.present[At(q)] != 0) n += s.choice_value[At(q)];
    c = s.choice_value[At(p)];
  } else {
    // Otherwise a situation counts once: c is the alternative's choice value in form -1 and its
    // choice flag in the remaining form.
    n = 1.0;
    c = ChoiceResponseForm() == -1 ? s.choice_value[At(p)] : s.choice_flag[At(p)];
  }
}

void GatherSums(ChoiceModelParameterLayoutRecord& L, const ChoiceSetTablesRecord& t,
                std::vector<AlternativeSums>& sums) {
  // Each call of AssembleChoiceSetData moves on to the next block, so without the rewind this pass
  // would start where an earlier walk stopped.
  RewindChoiceSituations();
  ChoiceSituationDataRecord s;
  for (int k = 1; k <= ChoiceDataVariables().situations; ++k) {
    int skip = 0, reason = 0;
    AssembleChoiceSetData(L, t, s, skip, reason);
    if (skip != 0) continue;
    for (int p = 1; p <= t.nalt; ++p) {
      if (s.present[At(p)] == 0) continue;
      // p is a tree position while sums is kept by alternative number, hence the step through
      // tree_order.
      AlternativeSums& a = sums[Z(t.tree_order[At(p)])];
      double n = 0.0, c = 0.0;
      SituationWeights(s, t.nalt, p, n, c);
      a.all += n;
      a.chosen += c;
      for (std::size_t m = 0; m < a.coefficient.size(); ++m) {
        const double x = s.Attribute(p, a.coefficient[m]);
        // A missing value or the absent code -888 is left out of this term's sums alone; the other
        // terms of the row are still added.
        if (!IsNotMissingValue(x) || std::fabs(x - kAbsentAttributeValue) <= 0.0001) continue;
        a.n[m] += n;
        a.s1[m] += n * x;
        a.s2[m] += n * x * x;
        a.s3[m] += c * x;
        a.s4[m] += c * x * x;
      }
    }
  }
}

void PrintBox(const ChoiceModelParameterLayoutRecord& L, const ChoiceSetTablesRecord& t,
              const std::vector<double>& theta, int alt, const AlternativeSums& a,
              std::size_t first, bool show, bool& new_page) {
  const std::string name(t.name[At(alt)].padded());
  std::vector<std::string> lines;
  const std::string rule = "+" + std::string(73, '-') + "+";
  lines.push_back(rule);
  lines.push_back("|" + std::string(13, ' ') + "Descriptive Statistics for Alternative " + name +
                  "  " + (first == 0 ? std::string(7, ' ') : "(cont.)") + "    |");
  lines.push_back(recio::FormatLine(
      "('|',5X,'Utility Function',10X,'| (CBS wt = ',F7.5,') |',1X,'Observations chose |')",
      {t.sampling_weight[At(alt)]}));
  lines.push_back(
      recio::FormatLine("('|',5X,'Coefficient',15X,'| All ',F10.1,' obs.|',1X,A8,F10.1,' |')",
                        {a.all, name, a.chosen}));
  lines.push_back("| Name          Value  Variable | Mean      Std. Dev.| Mean      Std.Dev. |");
  lines.push_back("| " + std::string(19, '-') + "  " + std::string(8, '-') + " | " +
                  std::string(19, '-') + "+" + std::string(19, '-') + " |");
  for (std::size_t m = first; m < a.coefficient.size() && m < first + kRowsPerBox; ++m) {
    const int k = a.coefficient[m];
    const double nm = a.n[m];
    // With values 1, 2, 3 and unit weights, S1 = 6 and S2 = 14, so the mean is 2 and the deviation
    // sqrt((14 - 3 * 4) / 2) = 1. The absolute value keeps a tiny negative difference from
    // rounding out of the square root, and the tests on nm avoid a division by zero.
    const double mean = nm > 0.0 ? a.s1[m] / nm : 0.0;
    const double sd =
        nm > 1.0 ? std::sqrt(std::fabs(a.s2[m] - nm * mean * mean) / (nm - 1.0)) : 0.0;
    const double meanc = a.chosen > 0.0 ? a.s3[m] / a.chosen : 0.0;
    const double sdc =
        a.chosen > 1.0 ? std::sqrt(std::fabs(a.s4[m] - a.chosen * meanc * meanc) / (a.chosen - 1.0))
                       : 0.0;
    lines.push_back(recio::FormatLine("('| ',A8,F11.4,2X,A8,' | ',F8.3,F11.3,'| ',F8.3,F10.3,' |')",
                                      {std::string(L.label[At(k)].padded()), theta[Z(k)],
                                       TermLabel(L.Usage(alt, k)), mean, sd, meanc, sdc}));
  }
  lines.push_back(rule);
  if (!show) return;
  // new_page is the caller's flag: the first box written gets the results header, and each later
  // one only a blank line.
  if (new_page)
    WriteResultsHeader(0);
  else
    WriteOutputLine("");
  new_page = false;
  for (const std::string& line : lines) WriteOutputLine(line);
}

void DescriptiveTables(ChoiceModelParameterLayoutRecord& L, const ChoiceSetTablesRecord& t,
                       const std::vector<double>& theta, bool show) {
  const int n = t.nalt;
  std::vector<AlternativeSums> sums(Z(n) + 1);
  for (int a = 1; a <= n; ++a) {
    AlternativeSums& s = sums[Z(a)];
    bool positive = false;
    for (int k = 1; k <= L.nb; ++k) {
      const int code = L.Usage(a, k);
      if (code == 0) continue;
      positive = positive || code > 0;
      s.coefficient.push_back(k);
    }
    // An alternative with no positive code gets no box: with its list empty, the printing loop
    // below does not run for it.
    if (!positive) s.coefficient.clear();
    // The sums are sized only now that the list is final, because GatherSums adds into them by
    // index without growing them.
    for (auto* v : {&s.n, &s.s1, &s.s2, &s.s3, &s.s4}) v->assign(s.coefficient.size(), 0.0);
  }
  GatherSums(L, t, sums);
  bool new_page = true;
  for (int a = 1; a <= n; ++a) {
    const AlternativeSums& s = sums[Z(a)];
    // With 40 terms the boxes start at 0, 18 and 36, and the last holds four lines.
    for (std::size_t first = 0; first < s.coefficient.size(); first += kRowsPerBox)
      PrintBox(L, t, theta, a, s, first, show, new_page);
  }
}

void ShowCrosstab(const ChoiceSetTablesRecord& t, const std::vector<double>& X, int J,
                  bool probabilities) {
  const std::string rule = "+" + std::string(62, '-') + "+";
  auto boxed = [&](const std::string& text) {
    std::string line = "|" + text;
    // Padding to 63 characters and adding the closing bar gives 64, the width of the rule.
    line.resize(63, ' ');
    WriteOutputLine(line + "|");
  };
  WriteOutputLine(rule);
  boxed(probabilities ? "Cross tabulation of actual choice vs. predicted P(j)"
                      : "Cross tabulation of actual y(ij) vs. predicted y(ij)");
  boxed("Row indicator is actual, column is predicted.");
  if (probabilities) {
    boxed("Predicted total is F(k,j,i)=Sum(i=1,...,N) P(k,j,i).");
    boxed("Column totals may be subject to rounding error.");
  } else {
    boxed("Predicted total is N(k,j,i)=Sum(i=1,...,N) Y(k,j,i).");
    boxed("Predicted y(ij)=1 is the j with largest probability.");
  }
  WriteOutputLine(rule);
  std::vector<EngineName> names;
  // Rows and columns of X are tree positions, so the names must be taken in tree order, with the
  // total last.
  for (int p = 1; p <= J; ++p) names.push_back(t.name[At(t.tree_order[At(p)])]);
  names.push_back(EngineName("Total"));
  std::vector<int> codes;
  // The row codes are followed by the column codes in one list: J = 3 gives 1 2 3 4 1 2 3 4. The
  // listing below takes the first J + 1 of them for both.
  for (int twice = 0; twice < 2; ++twice)
    for (int i = 1; i <= J + 1; ++i) codes.push_back(i);
  const EngineName title(probabilities ? "XTab_Prb" : "XTab_Frq");
  DisplayResultMatrix(X, J + 1, J + 1, names, codes, title);
  ListMatrixInOutputFile(X, J + 1, J + 1, names, std::span<const int>(codes).first(Z(J + 1)),
                         std::span<const int>(codes).first(Z(J + 1)), EngineName("Crosstab"));
  StoreNamedMatrix(X, EngineName(probabilities ? "XTAB_PRB" : "XTAB_FRQ"), J + 1, J + 1);
}

void Crosstabs(ChoiceModelParameterLayoutRecord& layout, const ChoiceSetTablesRecord& t,
               const MixedLogitModelRecord& mixed, const std::vector<double>& theta) {
  const int J = t.nalt;
  if (J > kMostCrosstabAlternatives) {
    int e = 0;
    ReportErrorText(kCrosstabTooLargeError,
                    "Crosstabs in VOSKAR Mult Choice Models must have J <= 100.", e);
    return;
  }
  const int size = J + 1;
  std::vector<double> XP(Z(size) * Z(size), 0.0), XF(XP.size(), 0.0);
  ForEachChoicePrediction(layout, t, mixed, theta, {}, [&](const ChoiceSituationPrediction& s) {
    const ChoiceSituationDataRecord& d = *s.data;
    std::vector<double> y(Z(size) + 1, 0.0), Pn(Z(size) + 1, 0.0), ind(Z(size) + 1, 0.0);
    double sy = 0.0, sp = 0.0;
    int predicted = 0, chosen = 0;
    for (int r = 1; r <= J; ++r) {
      if (s.present[Z(r)] == 0) continue;
      y[Z(r)] = ChoiceResponseForm() == 0 ? d.choice_flag[At(r)] : d.choice_value[At(r)];
      if (chosen == 0 && y[Z(r)] != 0.0) chosen = r;
      sy += y[Z(r)];
      sp += s.probability[Z(r)];
      // The strict comparison keeps the first position on ties: probabilities 0.4, 0.4, 0.2
      // predict position 1.
      if (predicted == 0 || s.probability[Z(r)] > s.probability[Z(predicted)]) predicted = r;
    }
    // The situation counts with the sampling weight of its first position with a nonzero response,
    // times its own weight when a weight variable is set: 0.8 and 1.5 give 1.2. A product within
    // 0.0001 of zero is replaced by 1.
    double W = chosen > 0 ? t.sampling_weight[At(t.tree_order[At(chosen)])] : 1.0;
    if (ChoiceDataVariables().weight_variable != 1) W *= d.weight;
    if (std::fabs(W) <= 0.0001) W = 1.0;
    for (int c = 1; c <= J; ++c) Pn[Z(c)] = sp > 0.0 ? s.probability[Z(c)] / sp : 0.0;
    // The extra last elements, 1 here and in ind and sy in y, let the product loop below fill the
    // total row and column with no separate summing.
    Pn[Z(size)] = 1.0;
    if (predicted > 0) ind[Z(predicted)] = 1.0;
    ind[Z(size)] = 1.0;
    y[Z(size)] = sy;
    for (int r = 1; r <= size; ++r)
      for (int c = 1; c <= size; ++c) {
        // With W = 1, y = (0, 1, 0) and Pn = (0.2, 0.5, 0.3), row 2 and the total row each gain
        // 0.2, 0.5, 0.3 and a total of 1.
        XP[Z(r - 1) * Z(size) + Z(c - 1)] += W * y[Z(r)] * Pn[Z(c)];
        XF[Z(r - 1) * Z(size) + Z(c - 1)] += W * y[Z(r)] * ind[Z(c)];
      }
  });
  // Each cell is rounded by itself, totals included, so cells of 2.4 and 2.4 show as 2 and 2 under
  // a total of 5.
  for (double& v : XP) v = std::floor(v + 0.5);
  WriteResultsHeader(0);
  ShowCrosstab(t, XP, J, true);
  ShowCrosstab(t, XF, J, false);
}

}  // namespace

void ReportAlternativeStatistics(ChoiceModelParameterLayoutRecord& layout,
                                 const ChoiceSetTablesRecord& tables,
                                 const MixedLogitModelRecord& mixed,
                                 const std::vector<double>& theta) {
  // Code 1 asks for the attribute tables alone, 11 for tables and crosstabs, and another nonzero
  // code for the crosstabs alone. Nothing is reported during an imputation run.
  const int word = ModelCommandSwitches.describe_code();
  if (word == 0 || IsImputationRunActive()) return;
  const bool tables_requested = word == 1 || word == 11;
  // The tables list the attributes by coefficient; nonlinear utility functions read the data
  // rows and have none, so they get the crosstabs only (said, not silently dropped).
  if (layout.form.nlrp == 0)
    DescriptiveTables(layout, tables, theta, tables_requested);
  else if (tables_requested)
    WriteOutputLine("Note: ;Describe has no attribute tables for nonlinear utility functions.");
  if (word != 1) Crosstabs(layout, tables, mixed, theta);
}

}  // namespace tbk
