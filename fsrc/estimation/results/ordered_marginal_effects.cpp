// The marginal effects of ordered-choice models (see ordered_marginal_effects.h).
#include "fsrc/estimation/results/ordered_marginal_effects.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "fsrc/core/engine_name.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/imputation_state.h"
#include "fsrc/core/variable_list.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/results/coefficient_table.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/estimation/results/posting.h"
#include "fsrc/numerics/views.h"
#include "platform/recio/format.h"

namespace tbk {

// Refilled only at the end of a completed at-means call. Averaged calls, calls during an
// imputation run and calls that find no complete observation leave the earlier contents in place.
OrderedEffectsStoreRecord OrderedEffectsStore;

namespace {

constexpr double kInverseSqrt2 = 0.70710678118654752440;
constexpr double kInverseSqrt2Pi = 0.39894228040143267794;
// Used in place of infinity for the two open ends. An infinite argument would make some link
// formulas multiply zero by infinity and return NaN.
constexpr double kOuterBound = 100.0;
constexpr double kBinaryTolerance = 0.0001;
constexpr int kBoxWidth = 54;

// F(z), its density f and the density's slope df for the link code.
void Link(int link, double z, double& F, double& f, double& df) {
  switch (link) {
    case 0:
      // The erfc form keeps its precision far in the lower tail, where a form such as 1 - F(-z)
      // would round to zero.
      F = 0.5 * std::erfc(-z * kInverseSqrt2);
      f = kInverseSqrt2Pi * std::exp(-0.5 * z * z);
      df = -z * f;
      return;
    case 1: {
      F = 1.0 / (1.0 + std::exp(-z));
      f = F * (1.0 - F);
      df = (1.0 - 2.0 * F) * f;
      return;
    }
    case 2: {
      const double e = std::exp(z);
      // Equals 1 - exp(-e), but expm1 keeps the digits when e is tiny.
      F = -std::expm1(-e);
      f = std::exp(-e) * e;
      df = (1.0 - e) * f;
      return;
    }
    case 3: {
      const double e = std::exp(z);
      const double e2 = std::exp(2.0 * z);
      F = 2.0 / std::numbers::pi * std::atan(e);
      f = 2.0 / std::numbers::pi * e / (1.0 + e2);
      // Follows from differentiating f. At z = 0, e2 is 1 and the factor is 1 - 2/2 = 0, the peak
      // of the density.
      df = f * (1.0 - 2.0 * e2 / (1.0 + e2));
      return;
    }
    // Catches every link code not named above.
    default: {
      const double e = std::exp(-z);
      F = std::exp(-e);
      f = F * e;
      df = (e - 1.0) * f;
      return;
    }
  }
}

// One bound of an outcome cell: F, f and f' at z.
struct Bound {
  double F = 0.0, f = 0.0, df = 0.0;
};
Bound EvaluateBound(int link, double z) {
  Bound r;
  Link(link, z, r.F, r.f, r.df);
  return r;
}

std::string Dashes(int n) {
  return std::string(Z(n), '-');
}

// Describes one regressor over the sample. binary starts true and is withdrawn by the first value
// that is neither 0 nor 1. In the averaged mode no sample is read, so the mean, standard deviation
// and range stay 0.
struct RegressorStatistics {
  double mean = 0.0;
  double sd = 0.0;
  double range = 0.0;
  bool binary = true;
};

// Writes one block per regressor with one line per outcome. me and elasticity share the layout y *
// K + k, with element 0 unused. The averaged caller passes elasticities that are all zero.
void WriteSummary(const std::vector<RegressorStatistics>& st, const int* regressors, int K, int J,
                  int link, bool averaged, const Vec& me, const Vec& elasticity) {
  const std::string rule = "+" + Dashes(70) + "+";
  WriteOutputLine(rule);
  WriteOutputFormat("('| Summary of Marginal Effects for ','Ordered Probability Model ',A8,'   |')",
                    {link == 1 ? "(logit) " : "(probit)"});
  if (averaged) {
    WriteOutputFormat(
        "('| Effects are computed by averaging  ','over observs. during simulations. |')", {});
  } else {
    WriteOutputFormat(
        "('| Effects computed at means.  Effects',' for binary variables (*) are     |')", {});
    WriteOutputFormat(
        "('| computed as differences of probabilities, ','other variables at means.  |')", {});
  }
  WriteOutputFormat(
      "('| Binary variables change only by 1 unit so ','s.d. changes are not shown.|')", {});
  WriteOutputFormat(
      "('| Elasticities for binary variables=partial ','effect/probability = %chgP |')", {});
  WriteOutputLine(rule);
  for (int k = 1; k <= K; ++k) {
    if (regressors[k] == 1) continue;
    const RegressorStatistics& s = st[Z(k)];
    EngineName name;
    GetVariableName(regressors[k], name);
    const std::string plain(name.padded());
    // The marker takes one of the eight characters, so a name that fills the field loses its last
    // letter.
    const std::string shown = s.binary && !averaged ? ("*" + plain).substr(0, 8) : plain;
    const char* label = averaged ? " Regression " : s.binary ? "Binary(0/1) " : " Continuous ";
    WriteOutputLine(rule);
    WriteOutputFormat("('|',10X,A30,3X,A27,'|')",
                      {recio::FormatLine("(A12,'Variable ',A8)", {label, shown}),
                       recio::FormatLine("('Changes in ',A8,3X,'% chg')", {plain})});
    WriteOutputLine("|        " + Dashes(30) + "   " + Dashes(30));
    WriteOutputLine("Outcome   Effect  dPy<=nn/dX dPy>=nn/dX   1 StdDev   Low to High   Elast");
    WriteOutputLine("-------  " + Dashes(30) + "   " + Dashes(30));
    for (int y = 0; y <= J; ++y) {
      const double e = me[Z(y * K + k)];
      // Sums the effects up to and from outcome y, giving the changes in Prob[Y<=y] and
      // Prob[Y>=y]. With effects -0.10, 0.04 and 0.06, outcome 1 shows -0.06 and 0.10.
      double below = 0.0, above = 0.0;
      for (int q = 0; q <= y; ++q) below += me[Z(q * K + k)];
      for (int q = y; q <= J; ++q) above += me[Z(q * K + k)];
      std::string line = recio::FormatLine(
          "(A4,I2.2,2X,F9.5,2X,F9.5,2X,F9.5,3X,F8.5,2F11.5)",
          {"Y = ", y, e, below, above, s.sd * e, s.range * e, elasticity[Z(y * K + k)]});
      // The standard deviation column occupies characters 43 to 50 of the line (offset 42, length
      // 8) and is blanked to a dash for a binary regressor. A change to the format above must keep
      // this offset in step.
      if (s.binary && line.size() >= 50) line.replace(42, 8, "    -   ");
      WriteOutputLine(line);
    }
  }
  WriteOutputLine(Dashes(72));
}

}  // namespace

void PrintOrderedMarginalEffects(const double* b, const double* second, const double* V,
                                 const int* regressors, int K, int J, int link, int& mode) {
  // Returns before mode is touched, so the caller's mode word keeps its value here.
  if (IsImputationRunActive()) return;
  // The request has to be read before the next line reuses mode as the return status.
  const bool averaged = mode == kOrderedEffectsAveraged;
  mode = 0;
  const int rows = (J + 1) * K;
  // The entry for outcome y and regressor k is y * K + k, counted from 1: with K = 3, outcome 2
  // and regressor 1 use entry 7.
  Vec me(Z(rows + 1), 0.0), variance(Z(rows + 1), 0.0), elasticity(Z(rows + 1), 0.0);
  std::vector<RegressorStatistics> st(Z(K + 1));

  if (averaged) {
    for (int k = 1; k <= K; ++k) st[Z(k)].binary = false;
    // Each effect is the coefficient times the caller's averaged scale factor for the outcome. V
    // is not read in this mode and no standard errors are formed.
    for (int y = 0; y <= J; ++y)
      for (int k = 1; k <= K; ++k) me[Z(y * K + k)] = b[k] * second[y + 1];
    WriteSummary(st, regressors, K, J, link, true, me, elasticity);
    return;
  }

  // The statistics pass: complete observations only.
  Vec sum(Z(K + 1), 0.0), squares(Z(K + 1), 0.0), low(Z(K + 1), 1e10), high(Z(K + 1), -1e10);
  int n = 0;
  WalkSample(DataAreaShape.SampleCount, [&](int) {
    // Every regressor is checked before anything is added, so a row with one missing value
    // contributes to none of the sums.
    for (int k = 1; k <= K; ++k)
      if (IsMissingValue(CurrentObservation[At(regressors[k])])) return;
    for (int k = 1; k <= K; ++k) {
      const double x = CurrentObservation[At(regressors[k])];
      // One value such as 0.5 is enough to make the regressor continuous for the whole call.
      if (std::fabs(x) > kBinaryTolerance && std::fabs(x - 1.0) > kBinaryTolerance)
        st[Z(k)].binary = false;
      squares[Z(k)] += x * x;
      low[Z(k)] = std::min(low[Z(k)], x);
      high[Z(k)] = std::max(high[Z(k)], x);
      sum[Z(k)] += x;
    }
    ++n;
  });
  if (n < 1) {
    mode = 1;
    return;
  }
  Vec xbar(Z(K + 1), 0.0);
  for (int k = 1; k <= K; ++k) {
    RegressorStatistics& s = st[Z(k)];
    s.mean = xbar[Z(k)] = sum[Z(k)] / n;
    // The sample variance with divisor n - 1. One observation gives 0, and a slightly negative
    // value from rounding is turned into 0 on the next line.
    const double q = n > 1 ? (squares[Z(k)] - n * s.mean * s.mean) / (n - 1) : 0.0;
    s.sd = q > 0.0 ? std::sqrt(q) : 0.0;
    s.range = high[Z(k)] - low[Z(k)];
    // The constant is 1 in every row and would otherwise pass the 0/1 test.
    if (regressors[k] == 1) s.binary = false;
  }

  // The cell bounds c(0..J+1) and the index at the means.
  Vec c(Z(J + 2), 0.0);
  // c[1] keeps its initial 0, the first threshold, which is not passed in. For J = 3 the bounds
  // are -100, 0, mu1, mu2 and 100, and outcome y lies between c[y] and c[y+1].
  c[0] = -kOuterBound;
  for (int j = 1; j <= J - 1; ++j) c[Z(j + 1)] = second[j];
  c[Z(J + 1)] = kOuterBound;
  double xb = 0.0;
  for (int k = 1; k <= K; ++k) xb += b[k] * xbar[Z(k)];
  const int np = K + J - 1;
  Vec g(Z(np + 1), 0.0);
  for (int y = 0; y <= J; ++y) {
    // The free thresholds that bound the cell (0: none).
    const int lower_mu = y >= 2 ? K + y - 1 : 0;
    // Positions in g and V put the K coefficients first and the thresholds after them. With K = 3
    // and J = 3, outcome 2 is bounded by mu1 at position 4 and mu2 at position 5.
    const int upper_mu = y >= 1 && y <= J - 1 ? K + y : 0;
    for (int k = 1; k <= K; ++k) {
      const int row = y * K + k;
      std::fill(g.begin(), g.end(), 0.0);
      double P = 0.0;
      // The constant has no marginal effect, but its zero rows stay so that the y * K + k layout
      // holds.
      if (regressors[k] == 1) {
        elasticity[Z(row)] = 0.0;
        me[Z(row)] = 0.0;
        variance[Z(row)] = 0.0;
        continue;
      }
      if (!st[Z(k)].binary) {
        Bound lo = EvaluateBound(link, c[Z(y)] - xb), hi = EvaluateBound(link, c[Z(y + 1)] - xb);
        P = hi.F - lo.F;
        // An end cell has only one movable bound, so the density and slope at its open end are
        // dropped.
        if (y == 0) lo.f = lo.df = 0.0;
        if (y == J) hi.f = hi.df = 0.0;
        // The derivative of F(hi) - F(lo) with respect to the regressor. For a probit with J = 1,
        // y = 1, an index of 0 and b = 0.5, it is 0.5 * 0.3989 = 0.1995.
        me[Z(row)] = b[k] * (lo.f - hi.f);
        // The gradient of the effect with respect to each coefficient, through the index. The next
        // line adds the product-rule term for b[k] itself, so it must come after this loop.
        for (int m = 1; m <= K; ++m) g[Z(m)] = b[k] * (hi.df - lo.df) * xbar[Z(m)];
        g[Z(k)] += lo.f - hi.f;
        if (lower_mu != 0) g[Z(lower_mu)] = b[k] * lo.df;
        if (upper_mu != 0) g[Z(upper_mu)] = -b[k] * hi.df;
      } else {
        // Moves the index from the mean of regressor k to its value 1, then to 0. With xb = 0.4, b
        // = 0.5 and a mean of 0.3, x1 is 0.75 and x0 is 0.25.
        const double x1 = xb + b[k] * (1.0 - xbar[Z(k)]);
        const double x0 = x1 - b[k];
        Bound lo1 = EvaluateBound(link, c[Z(y)] - x1), hi1 = EvaluateBound(link, c[Z(y + 1)] - x1);
        Bound lo0 = EvaluateBound(link, c[Z(y)] - x0), hi0 = EvaluateBound(link, c[Z(y + 1)] - x0);
        if (y == 0) {
          lo1.F = lo1.f = lo0.F = lo0.f = 0.0;
        }
        if (y == J) {
          hi1.F = hi0.F = 1.0;
          hi1.f = hi0.f = 0.0;
        }
        const double P1 = hi1.F - lo1.F, P0 = hi0.F - lo0.F;
        me[Z(row)] = P1 - P0;
        // The midpoint of the two probabilities serves as the base of the percentage change.
        P = (P1 + P0) / 2.0;
        for (int m = 1; m <= K; ++m) g[Z(m)] = xbar[Z(m)] * ((hi0.f - lo0.f) - (hi1.f - lo1.f));
        // Regressor k is 1 in P1 and 0 in P0, not at its mean, so this overwrites the entry the
        // loop has just set.
        g[Z(k)] = lo1.f - hi1.f;
        if (lower_mu != 0) g[Z(lower_mu)] = lo0.f - lo1.f;
        if (upper_mu != 0) g[Z(upper_mu)] = hi1.f - hi0.f;
      }
      // The delta-method variance g'Vg, with the regressor means treated as fixed numbers.
      double v = 0.0;
      const Mat1<const double> Vm(V, np, np);
      for (int i = 1; i <= np; ++i) {
        double s = 0.0;
        for (int j = 1; j <= np; ++j) s += Vm(i, j) * g[Z(j)];
        v += g[Z(i)] * s;
      }
      variance[Z(row)] = v;
      // A cell with no probability gets an elasticity of 0 instead of a division by zero. An
      // effect of 0.1995 with P = 0.5 and a mean of 2 gives 0.798; a binary regressor is not
      // multiplied by its mean.
      double e = P > 0.0 ? me[Z(row)] / P : 0.0;
      if (!st[Z(k)].binary) e *= xbar[Z(k)];
      elasticity[Z(row)] = e;
    }
  }

  // The box and the table, one block per outcome under its title.
  DrawBoxFrame(0, kBoxWidth);
  for (std::string text : {std::string("Marginal effects for ordered probability model"),
                           std::string("M.E.s for dummy variables are Pr[y|x=1]-Pr[y|x=0]"),
                           std::string("Names for dummy variables are marked by *.")})
    AddBoxedTableRow(text);
  CloseBoxedTable();
  EstimationResult table;
  table.b = me;
  table.V = variance;
  // V holds one variance for each effect, not a matrix, so the table has to be told its form.
  table.form = CovarianceForm::kVariances;
  table.aux = elasticity;
  table.codes.assign(Z(rows + 1), 0);
  for (int y = 0; y <= J; ++y) {
    for (int k = 1; k <= K; ++k) table.codes[Z(y * K + k)] = regressors[k];
    // The block position is the second entry of the outcome, or its first when K = 1, so it never
    // runs into the next outcome. For K = 3 and y = 1 it is 5.
    table.blocks.push_back(
        {y * K + std::min(2, K), y + 1,
         recio::FormatLine("(14('-'),'[Partial effects on Prob[Y=',I2.2,'] at means]',14('-'))",
                           {y})});
  }
  table.results_header = false;
  table.door = TableDoor::kPartialEffects;
  PublishTable(table);

  if (ModelCommandSwitches.Word(kFullSwitch1) == 1)
    WriteSummary(st, regressors, K, J, link, false, me, elasticity);

  OrderedEffectsStoreRecord& store = OrderedEffectsStore;
  // Cleared before refilling, because count and effect are built up by adding to them.
  store = OrderedEffectsStoreRecord{};
  store.outcomes = J + 1;
  for (int k = 1; k <= K; ++k) {
    // Skipping the constant renumbers the regressors. For ONE and two others with J = 2, the store
    // holds 6 effects, and the last regressor's effect on outcome 1 is at 1 * 3 + 1 = 4.
    if (regressors[k] == 1) continue;
    ++store.count;
    for (int y = 0; y <= J; ++y) store.effect.push_back(me[Z(y * K + k)]);
  }
}

}  // namespace tbk
