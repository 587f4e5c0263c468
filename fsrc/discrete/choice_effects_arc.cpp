// Arc elasticities of a scenario (;Arc, see choice_effects.h): the model evaluated on every
// situation at the base attributes (with the base values of the {b}v specifications) and at
// the scenario's attributes; per situation, for every alternative k and coefficient b whose
// attribute changed, the arc elasticity of P(j) is dP * x-mid / (P-mid * dx), averaged over
// the situations (;Pwt: weighted by the base probability). Under the nonlinear utilities the
// attributes are the data variables the scenario changes, read from the alternatives' rows.
#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "fsrc/core/output.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/table.h"
#include "fsrc/core/workspace.h"
#include "fsrc/discrete/choice_data.h"
#include "fsrc/discrete/choice_effects.h"
#include "fsrc/discrete/choice_layout.h"
#include "fsrc/discrete/choice_predictions.h"
#include "fsrc/discrete/choice_scenario.h"
#include "fsrc/discrete/choice_tables.h"
#include "fsrc/discrete/mixed_logit.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/numerics/index.h"
#include "platform/recio/format.h"

namespace tbk {

ArcElasticityRecord ArcElasticities;

namespace {

constexpr int kArcAlternativeLimit = 300;
constexpr long long kArcCubeLimit = 150000;
constexpr double kShown = 1.0e-6;
constexpr int kGroup = 6;

// One situation as one pass saw it: P by alternative, X(a, b) by alternative and coefficient,
// and the coefficients whose attribute is coded absent.
struct ArcSituation {
  std::vector<double> P, X;
  std::vector<int> absent;
};

// Every usable situation with the scenario's change (arc_base: the base of the arc
// elasticities), alternatives outside the simulated set unavailable.
std::map<int, ArcSituation> ArcPass(ChoiceModelParameterLayoutRecord& L,
                                    const ChoiceSetTablesRecord& t,
                                    const MixedLogitModelRecord& mixed,
                                    const std::vector<double>& theta,
                                    const ChoiceScenario& scenario, const std::vector<int>& in,
                                    bool arc_base) {
  const std::vector<int>& variables = ArcElasticities.variables;
  const int nalt = t.nalt, nx = ArcElasticities.nx;
  std::map<int, ArcSituation> out;
  ArcSituation current;
  ForEachChoicePrediction(
      L, t, mixed, theta,
      [&](ChoiceSituationDataRecord& s) {
        for (int p = 1; p <= nalt; ++p)
          if (in[Z(t.tree_order[At(p)])] == 0) s.present[At(p)] = 0;
        ApplyChoiceScenario(L, t, scenario, s, arc_base);
        current.X.assign(Z(nalt + 1) * Z(nx + 1), 0.0);
        current.absent.assign(Z(nx) + 1, 0);
        for (int p = 1; p <= nalt; ++p) {
          if (s.present[At(p)] == 0) continue;
          const int a = t.tree_order[At(p)];
          for (int b = 1; b <= nx; ++b)
            current.X[Z(a) * Z(nx + 1) + Z(b)] =
                variables.empty() ? s.Attribute(p, b)
                                  : FetchDataCell(s.row_number[At(a)], variables[Z(b - 1)] - 1);
        }
        for (int b = 1; b <= nx && variables.empty(); ++b)
          current.absent[Z(b)] = L.absent_attributes != 0 && s.absent[At(b)] != 0 ? 1 : 0;
      },
      [&](const ChoiceSituationPrediction& s) {
        current.P.assign(Z(nalt) + 1, 0.0);
        for (int p = 1; p <= nalt; ++p)
          current.P[Z(t.tree_order[At(p)])] = s.present[Z(p)] != 0 ? s.probability[Z(p)] : 0.0;
        out[s.situation] = current;
      });
  return out;
}

// One situation's terms: for each j and each changed cell (alternative a, coefficient c).
void AddSituation(const ArcSituation& b0, const ArcSituation& b1, bool weighted,
                  std::vector<double>& weight_sum, ArcElasticityRecord& r) {
  for (int j = 1; j <= r.nalt; ++j) {
    const double p0 = b0.P[Z(j)], p1 = b1.P[Z(j)];
    const double dP = p1 - p0, Pm = 0.5 * (p0 + p1);
    const double w = weighted ? p0 : 1.0;
    weight_sum[Z(j)] += p0;
    if (std::abs(Pm) <= 0.0 || std::abs(dP) <= 0.0) continue;
    for (int a = 1; a <= r.nalt; ++a)
      for (int c = 1; c <= r.nx; ++c) {
        const std::size_t at = Z(a) * Z(r.nx + 1) + Z(c);
        const double dx = b1.X[at] - b0.X[at], xm = 0.5 * (b0.X[at] + b1.X[at]);
        if (std::abs(dx) <= 0.0 || std::abs(xm) <= 0.0 || b0.absent[Z(c)] != 0) continue;
        r.At(a, j, c) += w * (dP * xm) / (Pm * dx);
      }
  }
}

// The averaged cube of the two passes.
void AccumulateArcElasticities(const std::map<int, ArcSituation>& base,
                               const std::map<int, ArcSituation>& changed, bool weighted,
                               ArcElasticityRecord& r) {
  std::vector<double> weight_sum(Z(r.nalt) + 1, 0.0);
  for (const auto& [k, b0] : base) {
    const auto found = changed.find(k);
    if (found == changed.end()) continue;
    ++r.situations;
    AddSituation(b0, found->second, weighted, weight_sum, r);
  }
  for (int a = 1; a <= r.nalt; ++a)
    for (int j = 1; j <= r.nalt; ++j) {
      const double divisor = weighted ? weight_sum[Z(j)] : static_cast<double>(r.situations);
      if (divisor <= 0.0) continue;
      for (int c = 1; c <= r.nx; ++c) r.At(a, j, c) /= divisor;
    }
}

// Lines of items in groups of six: the first line under `first`, the rest under `more`.
void WriteGroups(const char* first, const char* more, const std::string& head,
                 const std::vector<recio::FormatItem>& items) {
  for (std::size_t from = 0; from < items.size() || from == 0; from += kGroup) {
    std::vector<recio::FormatItem> line;
    if (from == 0) line.push_back(head);
    for (std::size_t i = from; i < items.size() && i < from + kGroup; ++i) line.push_back(items[i]);
    WriteOutputLine(recio::FormatLine(from == 0 ? first : more, line));
    if (items.empty()) break;
  }
}

void PrintArcElasticities(const ChoiceModelParameterLayoutRecord& L, const ChoiceSetTablesRecord& t,
                          const ArcElasticityRecord& r) {
  const std::string rule(76, '-');
  WriteOutputLine(rule);
  WriteOutputLine("Estimated Arc Elasticities Based on the Specified Scenario. Rows in the table");
  WriteOutputLine("report 0.00 if the indicated attribute did not change in the scenario");
  WriteOutputLine("or if the average probability or average attribute was zero in the sample.");
  WriteOutputLine("Estimated values are averaged over all individuals used in the simulation.");
  WriteOutputLine("Rows of the table in which no changes took place are not shown.");
  WriteOutputLine(rule);
  WriteOutputLine("Attr Changed in | Change in Probability of Alternative");
  WriteOutputLine(rule);
  // The items refer to the texts: the names are kept here while the lines are written.
  std::vector<std::string> name_texts;
  for (int j = 1; j <= r.nalt; ++j) name_texts.push_back(ChoiceAlternativeName(t, j));
  const std::vector<recio::FormatItem> names(name_texts.begin(), name_texts.end());
  int rows = 0;
  for (int a = 1; a <= r.nalt; ++a) {
    double total = 0.0;
    for (int j = 1; j <= r.nalt; ++j)
      for (int c = 1; c <= r.nx; ++c) total += std::abs(r.At(a, j, c));
    if (total <= kShown) continue;
    const std::string name = ChoiceAlternativeName(t, a);
    WriteGroups("('Choice ',A8,' | ',6(A8,2X))", "('       ',8X,' | ',6(A8,2X))", name, names);
    for (int c = 1; c <= r.nx; ++c) {
      std::vector<recio::FormatItem> values;
      double row_total = 0.0;
      for (int j = 1; j <= r.nalt; ++j) {
        values.emplace_back(r.At(a, j, c));
        row_total += std::abs(r.At(a, j, c));
      }
      if (row_total <= kShown) continue;
      ++rows;
      const std::string label(r.variables.empty()
                                  ? L.label[At(c)].padded()
                                  : VariableNameTable[At(r.variables[Z(c - 1)])].padded());
      WriteGroups("('   x = ',A8,' | ',6(F8.3,2X))", "('       ',8X,' | ',6(F8.3,2X))", label,
                  values);
    }
  }
  if (rows > 1)
    WriteOutputLine(
        "Note, results above aggregate more than one change. They are not elasticities.");
  WriteOutputLine(rule);
  WriteOutputLine("");
}

}  // namespace

bool ReportArcElasticities(ChoiceModelParameterLayoutRecord& layout,
                           const ChoiceSetTablesRecord& tables, const MixedLogitModelRecord& mixed,
                           const std::vector<double>& theta, const ChoiceScenario& scenario,
                           const std::vector<int>& in) {
  ArcElasticityRecord& r = ArcElasticities;
  r = {};
  r.nalt = tables.nalt;
  r.nx = layout.nb;
  if (NonlinearUtilitiesInForce(layout.form)) {
    for (const ScenarioSpecification& spec : scenario.specs)
      if (std::find(r.variables.begin(), r.variables.end(), spec.attribute) == r.variables.end())
        r.variables.push_back(spec.attribute);
    r.nx = static_cast<int>(r.variables.size());
  }
  if (r.nalt > kArcAlternativeLimit ||
      static_cast<long long>(r.nalt) * r.nalt * r.nx > kArcCubeLimit) {
    WriteOutputLine("NALT > 300. Insufficient workspace to compute arc elasticities.");
    return false;
  }
  r.cube.assign(Z(r.nalt + 1) * Z(r.nalt + 1) * Z(r.nx + 1), 0.0);
  const auto base = ArcPass(layout, tables, mixed, theta, scenario, in, true);
  const auto changed = ArcPass(layout, tables, mixed, theta, scenario, in, false);
  AccumulateArcElasticities(base, changed, EffectsAveragingMode() == 2, r);
  PrintArcElasticities(layout, tables, r);
  return true;
}

void NoteArcWithoutScenario() {
  if (!FindShortSubcommand("ARC") || ModelCommandSwitches.Word(kScenarioPosition) > 0) return;
  WriteOutputLine("Note: ;Arc computes the arc elasticities of a ;Scenario. None was given,");
  WriteOutputLine("so no arc elasticities were computed.");
}

}  // namespace tbk
