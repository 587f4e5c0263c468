// The extended tobit's predictions and average partial effects (see
// double_hurdle_predictions.h).
#include "fsrc/limited/double_hurdle_predictions.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/effects/predictions.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/records/model_variable_list.h"
#include "fsrc/estimation/records/prescan_records.h"
#include "fsrc/limited/limited_options.h"
#include "fsrc/numerics/bivariate_normal.h"
#include "fsrc/numerics/normal_logistic.h"
#include "fsrc/numerics/views.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

// The 15-point rule over 14 steps of h (the weights sum to 14).
constexpr std::array<double, 15> kWeights = {0.2905619972, 1.539912853,  0.3033266023, 1.466074838,
                                             1.146540574,  0.5808175934, 0.976434777,  1.392661532,
                                             0.976434777,  0.5808175934, 1.146540574,  1.466074838,
                                             0.3033266023, 1.539912853,  0.2905619972};
// At this bound 1 - rho^2 is 0.001999, so r = 1/sqrt(1 - rho^2) peaks near 22.4 instead of
// becoming infinite as |rho| nears 1.
constexpr double kRhoLimit = 0.999;
constexpr double kIndexLimit = 8.0;
// Bounds the log of the variance factor, so exp(wd) stays between about 4.5e-5 and 22026 and si
// can neither overflow nor vanish through it.
constexpr double kVarianceLimit = 10.0;
// At or below this size theta counts as zero: the transformation divides by theta, and its limit
// there is the identity.
constexpr double kThetaThreshold = 1e-5;
// Observations with P at or below this are left out of everything that divides by P.
constexpr double kPositiveFloor = 1e-8;
constexpr int kListEvery = 500;

// 12 characters: F12.6 above 1e-5 in magnitude, else D12.4; "0.0000" below 1e-10.
std::string EffectCell(double value) {
  if (std::fabs(value) < 1e-10) return "      0.0000";
  return recio::FormatLine(std::fabs(value) > 1e-5 ? "(F12.6)" : "(D12.4)", {value});
}

std::string ErrorCell(double value) {
  return recio::FormatLine(value >= 1e-5 ? "(F12.6)" : "(D12.4)", {value});
}

// Always three characters, so the table rows keep their width. The negated test also sends a NaN
// error to the blank case. An effect of 0.5 with error 0.25 gives z = 2 and two stars.
std::string Stars(double effect, double se) {
  if (!(se > 0.0)) return "   ";
  const double z = std::fabs(effect / se);
  return z > 2.54 ? "***" : z > 1.96 ? "** " : z > 1.645 ? "*  " : "   ";
}

}  // namespace

// Forms the clamped indexes first, then P with its derivatives in closed form, and last the
// integrals E, IB and IC by quadrature over u from 0 to W. IB and IC are what the caller needs to
// differentiate E without integrating again.
DoubleHurdleMoments EvaluateDoubleHurdleMoments(const ExtendedTobitSample& s, const double* p,
                                                const double* x, const double* z, const double* v,
                                                double y, double ymax) {
  DoubleHurdleMoments m;
  const int K = s.K;
  // The last slot before the hurdle coefficients. With K = 3, nh = 2 and nq = 2, b fills 1 to 3,
  // sigma 4, d 5 to 6, a 7 to 8, and rho, when present, is at 9.
  const int at_gamma = K + 1 + s.nh;
  double rho = 0.0;
  if (s.hurdle && s.correlated) rho = std::clamp(p[at_gamma + s.nq + 1], -kRhoLimit, kRhoLimit);
  m.r = 1.0 / std::sqrt(1.0 - rho * rho);
  m.rho_r = rho * m.r;
  for (int k = 1; k <= K; ++k) m.xb += p[k] * x[k - 1];
  double zg = 0.0, wd = 0.0;
  if (s.hurdle)
    for (int j = 1; j <= s.nq; ++j) zg += p[at_gamma + j] * v[j - 1];
  for (int j = 1; j <= s.nh; ++j) wd += p[K + 1 + j] * z[j - 1];
  m.si = std::exp(std::clamp(wd, -kVarianceLimit, kVarianceLimit)) * p[K + 1];
  const double a = std::clamp(m.xb / m.si, -kIndexLimit, kIndexLimit);
  if (s.hurdle) {
    double f = 0.0, Px = 0.0, px = 0.0, Py = 0.0, py = 0.0;
    BivariateNormalCdfGrad(std::clamp(zg, -kIndexLimit, kIndexLimit), a, rho, m.P, f, m.Pz, m.Pa,
                           Px, px, Py, py);
  } else {
    // Without a participation equation every latent positive is observed.
    m.P = NormalCdf(a);
    // Pz keeps its initial zero here, so the hurdle column of the probability effects is zero
    // without a hurdle.
    m.Pa = NormalPdf(a);
  }
  // Theta is the last parameter whenever the IHS form is on, whichever of the other parts are
  // present.
  const double theta = s.ihs ? p[s.Parameters()] : 0.0;
  const bool transformed = std::fabs(theta) > kThetaThreshold;
  // This is asinh(theta u)/theta written out with the logarithm; J below is its derivative in u,
  // the Jacobian that carries the density from the transformed scale back to y.
  const auto T = [&](double u) {
    return transformed ? std::log(theta * u + std::sqrt(1.0 + theta * theta * u * u)) / theta : u;
  };
  const auto J = [&](double u) {
    return transformed ? 1.0 / std::sqrt(1.0 + theta * theta * u * u) : 1.0;
  };
  // The upper limit: 8 scales above the index on the transformed scale, carried back to y
  // by the slope of the transformation at ymax (exact without it).
  const double D = transformed ? std::max(J(ymax), 1e-7) : 1.0;
  // Without the transformation ymax cancels and W = xb + 8 si: xb = 2 and si = 1 give 10. An index
  // more than 8 scales below zero gives W = 0, and then all three integrals are zero.
  const double W = std::max(0.0, ymax + (m.xb + 8.0 * m.si - T(ymax)) / D);
  const double h = W / 14.0;
  // Phi(q) and phi(q) of the participation given e; without a hurdle 1 and 0.
  const auto node = [&](double u, double& e, double& f, double& Pq, double& pq) {
    // e is the standardized residual at outcome u. The participation probability is conditional on
    // it, with mean shift rho e and scale 1/r, which is why r multiplies the sum.
    e = (T(u) - m.xb) / m.si;
    f = NormalPdf(e) / m.si;
    if (s.hurdle) {
      double l0 = 0.0, l1 = 0.0;
      Pq = NormalCdfPdfMills((rho * e + zg) * m.r, pq, l0, l1);
    } else {
      Pq = 1.0;
      pq = 0.0;
    }
  };
  for (int k = 0; k < 15; ++k) {
    const double u = k * h;
    double e = 0.0, f = 0.0, Pq = 0.0, pq = 0.0;
    node(u, e, f, Pq, pq);
    // The common part of the three integrands: weight, density of u and u itself. The node at u =
    // 0 therefore adds nothing.
    const double common = kWeights[At(k)] * f * u * J(u);
    m.E += common * Pq;
    // The sign is negative by convention: the derivative of the density in xb is e f / si, so the
    // caller negates IB again when it forms the effect on E.
    m.IB -= common * e * Pq;
    m.IC += common * pq;
  }
  // The weights sum to 14 and h is W/14, so a constant integrand of 1 would give exactly W.
  m.E *= h;
  m.IB *= h;
  m.IC *= h;
  double f = 0.0, Pq = 0.0, pq = 0.0;
  // Only the residual at the observed outcome is wanted, stored in ey; the other three outputs are
  // discarded.
  node(y, m.ey, f, Pq, pq);
  return m;
}

// Runs in a fixed order: create the kept variables, walk the sample once to list, store and sum,
// then, for the marginal effects only, write the averages, the values at the means and the three
// tables. The walk is needed even when only one of these outputs is asked for.
void ListDoubleHurdlePredictions(const LimitedCommand& cmd, const std::vector<double>& V) {
  ModelCommandSwitchesRecord& S = ModelCommandSwitches;
  const bool mar = S.Word(kMarketsPosition) != 0;
  const bool any_keep = KeepSlot(1) != 0 || KeepSlot(2) != 0;
  if (!mar && !any_keep && S.Word(kListSwitch) == 0) return;
  const ExtendedTobitSample& s = cmd.xs;
  const int K = s.K, nh = s.nh, nq = s.hurdle ? s.nq : 0, np = s.Parameters(), N = s.N;
  // The kept variables are created (and set to missing) by the shared routine.
  {
    // Padded working copies of the variable list and estimates for the shared routine, with a zero
    // matrix in place of the covariance; the command itself is not touched.
    std::vector<int> list(cmd.list.begin(), cmd.list.begin() + K + 1);
    list.resize(list.size() + 2, 0);
    std::vector<double> b(cmd.est);
    b.resize(b.size() + 2, 0.0);
    const std::vector<double> none(At(np) * At(np) + 1, 0.0);
    const RestoreOnExit y_word(ModelVariableList.lhs_count, cmd.controls.y_variable);
    const RestoreOnExit k_word(ModelVariableList.rhs_count, K);
    const RestoreOnExit kind_word(ModelVariableList.instrument_count, kPredictNone);
    // The list switch is off only inside this block, so the shared routine does not list. The
    // guards must end before the switch is read again below, or this model's own listing would be
    // lost.
    const RestoreOnExit list_word(S.Word(kListSwitch), 0);
    ComputePredictionsAndResiduals(list.data(), b.data(), none.data());
  }
  const bool listing = S.Word(kListSwitch) != 0 && OutputSwitches.OutputSuppressed == 0;
  // The slot holds the variable number plus one: 5 means variable 4. Values below 2 give 0, which
  // turns the storing off.
  const int res_var = KeepSlot(1) >= 2 ? KeepSlot(1) - 1 : 0;
  const int keep_var = KeepSlot(2) >= 2 ? KeepSlot(2) - 1 : 0;
  // rows[i] is the data row of loaded observation i, so this walk has to visit the sample in the
  // order in which s was loaded.
  std::vector<int> rows;
  rows.reserve(At(N));
  WalkSampleSlots({cmd.controls.y_variable}, N, [&](int, int row, const double*) {
    rows.push_back(row);
    return true;
  });
  const double* p = cmd.est.data();
  const auto xi = [&](int i) { return s.x.data() + At(i) * At(K); };
  const auto zi = [&](int i) { return s.z.data() + At(i) * At(nh); };
  const auto vi = [&](int i) { return s.v.data() + At(i) * At(nq); };
  // Starting from zero keeps ymax at least 0 even when no outcome is positive, as the moments
  // function requires.
  double ymax = 0.0;
  for (double y : s.y) ymax = std::max(ymax, y);
  EngineName yname;
  GetVariableName(cmd.controls.y_variable, yname);
  const std::string yn(yname.padded());
  if (listing) {
    WriteOutputLine("" + std::string(64, '-'));
    WriteOutputFormat("('Predictions of ',A8,' by Double Hurdle Model')", {yn});
    WriteOutputFormat("('Obs.   Actual',6X,'Prob[',A8,' > 0]  E[',A8,'| +]',2X,'E[',A8,']')",
                      {yn, yn, yn});
    WriteOutputLine("" + std::string(64, '-'));
  }
  // Multipliers (regression, hurdle, variance) of the three tables.
  std::array<std::array<double, 3>, 3> mult{};
  double sumP = 0.0, sumE = 0.0, sumEP = 0.0;
  int positive = 0;
  // The reciprocal of the sample size, not a count; zero for an empty sample.
  const double n = N > 0 ? 1.0 / N : 0.0;
  for (int i = 0; i < N; ++i) {
    const double y = s.y[At(i)];
    const DoubleHurdleMoments m = EvaluateDoubleHurdleMoments(s, p, xi(i), zi(i), vi(i), y, ymax);
    sumP += m.P;
    sumE += m.E;
    if (m.P > kPositiveFloor) {
      sumEP += m.E / m.P;
      ++positive;
    }
    const int q = i + 1;
    // Observations 500, 1000 and so on are listed, so a smaller sample shows only the heading.
    if (listing && q % kListEvery == 0) {
      if (m.P > kPositiveFloor)
        WriteOutputFormat("(I6,1X,F10.4,7X,F9.5,7X,F11.5,5X,F11.5)", {q, y, m.P, m.E / m.P, m.E});
      else
        WriteOutputFormat("(I6,'  Probability of positive estimate is 0.0')", {q});
    }
    if (keep_var != 0 && At(i) < rows.size()) StoreDataCell(rows[At(i)], keep_var, m.E);
    if (res_var != 0 && At(i) < rows.size()) StoreDataCell(rows[At(i)], res_var, y - m.E);
    // Derivatives of P in xb, in the hurdle index and in the log of si. The last follows from a =
    // xb/si, whose derivative in log si is -a.
    const std::array<double, 3> dP = {m.Pa / m.si, m.Pz, -(m.Pa / m.si) * m.xb};
    // The derivative of E in xb works through the amount density (IB) and, when rho is not zero,
    // through the participation probability (rho_r IC).
    const double u = m.rho_r * m.IC + m.IB;
    const std::array<double, 3> dE = {-u / m.si, m.r * m.IC, -(u * m.ey + m.E)};
    for (int c = 0; c < 3; ++c) {
      mult[0][At(c)] += n * dP[At(c)];
      mult[1][At(c)] += n * dE[At(c)];
      // The quotient rule for E/P. With E = 2, P = 0.5, dE = 1 and dP = 0.1 the term is (1 - 4 *
      // 0.1) / 0.5 = 1.2. These are plain sums, divided by the count of positive cases only after
      // the loop.
      if (m.P > kPositiveFloor) mult[2][At(c)] += (dE[At(c)] - (m.E / m.P) * dP[At(c)]) / m.P;
    }
  }
  if (!mar) return;
  const char* heading = "Prob[y > 0]         E[y]        E[y|y>0]      E[y]/Prob[y0]";
  const char* values = "(F12.6,2X,F11.4,2X,F14.4,5X,F14.4)";
  WriteOutputLine("Results averaged over sample observations");
  WriteOutputLine(heading);
  const double meanP = N > 0 ? sumP / N : 0.0, meanE = N > 0 ? sumE / N : 0.0;
  // The third figure averages the ratios, the fourth is the ratio of the averages. For P of 0.5
  // and 0.25 with E of 1 and 1 they are 3 and 2.667.
  WriteOutputFormat(values, {meanP, meanE, positive > 0 ? sumEP / positive : 0.0,
                             meanP != 0.0 ? meanE / meanP : 0.0});
  // At the data means.
  const auto column_mean = [&](const std::vector<double>& data, int width, int j) {
    double sum = 0.0;
    for (int i = 0; i < N; ++i) sum += data[At(i) * At(width) + At(j)];
    return N > 0 ? sum / N : 0.0;
  };
  std::vector<double> xm(At(K)), zm(At(nh)), vm(At(nq));
  for (int k = 0; k < K; ++k) xm[At(k)] = column_mean(s.x, K, k);
  for (int j = 0; j < nh; ++j) zm[At(j)] = column_mean(s.z, nh, j);
  for (int j = 0; j < nq; ++j) vm[At(j)] = column_mean(s.v, nq, j);
  const DoubleHurdleMoments at_means = EvaluateDoubleHurdleMoments(
      s, p, xm.data(), zm.data(), vm.data(), column_mean(s.y, 1, 0), ymax);
  WriteOutputLine("Results computed at data means");
  WriteOutputLine(heading);
  // At a single point the two versions of E/P coincide, so the same value fills both columns.
  const double ratio = at_means.P != 0.0 ? at_means.E / at_means.P : 0.0;
  WriteOutputFormat(values, {at_means.P, at_means.E, ratio, ratio});
  if (positive > 0)
    for (double& c : mult[2]) c /= positive;
  // The variables of the three lists, each once; ONE has no row.
  std::vector<int> unions(cmd.list.begin() + 1, cmd.list.begin() + K + 1);
  for (int w : cmd.z_list)
    if (std::find(unions.begin(), unions.end(), w) == unions.end()) unions.push_back(w);
  if (s.hurdle)
    for (int w : cmd.hurdle_list)
      if (std::find(unions.begin(), unions.end(), w) == unions.end()) unions.push_back(w);
  // The 1-based place of w counted from `first`, or 0 when absent. For {5, 1, 7} with first = 1, w
  // = 7 gives 2, which is directly its index among the coefficients.
  const auto position = [](const std::vector<int>& from, int first, int w) {
    const auto it = std::find(from.begin() + first, from.end(), w);
    return it == from.end() ? 0 : static_cast<int>(it - from.begin()) + 1 - first;
  };
  const char* titles[] = {"Average Partial Effects on Probability of Positive Outcome",
                          "Average Partial Effects on Unconditional Expected Value",
                          "Average Partial Effects on Conditional (on positive) Expected Value"};
  const std::string dashes = std::string(71, '-');
  for (int t = 0; t < 3; ++t) {
    WriteOutputLine("");
    WriteOutputLine(dashes);
    WriteOutputLine("Average Partial Effects in Inverse Hyperbolic Sine Double Hurdle Model");
    WriteOutputLine("Partial effects are added for variables common to components.");
    WriteOutputLine(dashes);
    WriteOutputLine(titles[t]);
    WriteOutputLine(dashes);
    WriteOutputLine("Variable    Regression    Hurdle   Variance    Total Effect   Std.Error");
    WriteOutputLine(dashes);
    const std::array<double, 3>& c = mult[At(t)];
    for (int w : unions) {
      if (w == 1) continue;  // ONE
      const int kx = position(cmd.list, 1, w);
      const int kz = position(cmd.z_list, 0, w);
      const int kv = s.hurdle ? position(cmd.hurdle_list, 0, w) : 0;
      // The gradient of the total effect in the parameters, with the multipliers c held fixed. A
      // variable in several equations fills several entries, so their covariances enter its
      // standard error.
      std::vector<double> g(At(np) + 1, 0.0);
      double reg = 0.0, hur = 0.0, var = 0.0;
      if (kx > 0) {
        reg = p[kx] * c[0];
        g[At(kx)] = c[0];
      }
      if (kz > 0) {
        var = p[K + 1 + kz] * c[2];
        g[At(K + 1 + kz)] = c[2];
      }
      if (kv > 0) {
        hur = p[K + 1 + nh + kv] * c[1];
        g[At(K + 1 + nh + kv)] = c[1];
      }
      double gvg = 0.0;
      const Mat1<const double> v(V, np, np);
      for (int a = 1; a <= np; ++a)
        for (int b = 1; b <= np; ++b) gvg += g[At(a)] * v(a, b) * g[At(b)];
      // The absolute value keeps the root real should the quadratic form come out negative.
      const double total = reg + hur + var, se = std::sqrt(std::fabs(gvg));
      EngineName name;
      GetVariableName(w, name);
      std::string label(name.padded());
      // Blanks are removed and the name is set flush right in 8 columns; a longer name is not cut.
      label.erase(std::remove(label.begin(), label.end(), ' '), label.end());
      label = std::string(label.size() < 8 ? 8 - label.size() : 0, ' ') + label;
      WriteOutputLine("" + label + EffectCell(reg) + EffectCell(hur) + EffectCell(var) +
                      EffectCell(total) + ErrorCell(se) + Stars(total, se));
    }
    WriteOutputLine(dashes);
  }
}

}  // namespace tbk
