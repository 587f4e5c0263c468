// The individual results of a random-parameters fit (see random_parameters_individuals.h).
#include "fsrc/mixed/random_parameters_individuals.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fsrc/core/output.h"
#include "fsrc/core/records/imputation_state.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/effects/predictions.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/records/model_variable_list.h"
#include "fsrc/mixed/random_parameters_count_regimes.h"
#include "fsrc/mixed/random_parameters_effects.h"
#include "fsrc/mixed/random_parameters_frontier_results.h"
#include "fsrc/mixed/random_parameters_loglinear.h"
#include "fsrc/mixed/simulation_draws.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/negbin_x_terms.h"
#include "fsrc/numerics/normal_logistic.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

// The forms estimated in (c beta / sigma, theta = 1 / sigma): their conditional means are
// turned back into the coefficients' scale (the time-varying frontier holds that scale).
bool InverseScaleForm(const RandomParametersSample& S) {
  const PeriodDensity d = S.form.density;
  return d == PeriodDensity::kTobit || d == PeriodDensity::kTruncation ||
         d == PeriodDensity::kGrouped || d == PeriodDensity::kSurvival ||
         (d == PeriodDensity::kFrontierHalfNormal && !S.form.frontier_time_varying);
}

bool Vanished(const RandomParametersSample& S, int i) {
  return S.logl.size() != Z(S.N) || std::isnan(S.logl[Z(i - 1)]);
}

}  // namespace

void StoreRandomParameterIndividuals(const RandomParametersModelRecord& M,
                                     const RandomParametersFit& fit) {
  const RandomParametersSample& S = fit.sample;
  const int N = S.N, NRP = S.layout.NRP;
  RandomParametersIndividualsRecord& R = RandomParametersLastRun.individuals;
  R = RandomParametersIndividualsRecord{};
  if (NRP == 0 || N <= 0 || S.mean.size() != Z(N) * Z(NRP)) return;
  R.N = N;
  R.NRP = NRP;
  const double missing = MissingValueCode;
  double scale = 1.0;
  if (InverseScaleForm(S)) scale = fit.sign / fit.b[Z(S.layout.Core() + 1)];
  R.mean.assign(Z(N) * Z(NRP), missing);
  R.sd.assign(Z(N) * Z(NRP), missing);
  for (int i = 1; i <= N; ++i) {
    if (Vanished(S, i)) continue;
    for (int k = 0; k < NRP; ++k) {
      const std::size_t at = Z(i - 1) * Z(NRP) + Z(k);
      R.mean[at] = scale * S.mean[at];
      R.sd[at] = std::fabs(scale) * S.sd[at];
    }
  }
  // The copy the pass reads, in the estimation's own scale.
  R.copied = std::min(N, (kIndividualMeansCopyCapacity - 1) / NRP);
  R.copy.assign(Z(R.copied) * Z(NRP), 0.0F);
  for (std::size_t at = 0; at < R.copy.size(); ++at) R.copy[at] = static_cast<float>(S.mean[at]);
  // BETA_I and SDBETA_I: every random parameter, or the marked ones alone.
  std::vector<int> columns;
  for (int k = 1; k <= NRP; ++k)
    if (M.spec[Z(k)].dot != 0) columns.push_back(k);
  if (columns.empty())
    for (int k = 1; k <= NRP; ++k) columns.push_back(k);
  const int C = static_cast<int>(columns.size());
  if (N * C > kIndividualResultCapacity || IsImputationRunActive()) return;
  Vec beta(Z(N) * Z(C)), sd(Z(N) * Z(C));
  for (int i = 1; i <= N; ++i)
    for (int c = 0; c < C; ++c) {
      const std::size_t from = Z(i - 1) * Z(NRP) + Z(columns[Z(c)] - 1);
      beta[Z(i - 1) * Z(C) + Z(c)] = R.mean[from];
      sd[Z(i - 1) * Z(C) + Z(c)] = R.sd[from];
    }
  StoreNamedMatrix(beta, EngineName("BETA_I"), N, C);
  StoreNamedMatrix(sd, EngineName("SDBETA_I"), N, C);
}

bool IndividualPassIsBuilt(const RandomParametersModelRecord& M) {
  const BaseTypeSwitches& s = M.sw;
  if (s.frontier_like) return FrontierPassIsBuilt(M);
  if (M.latent_class != 0 || s.multinomial) return false;
  // The zero-inflated and hurdle counts, the on-site negative binomial, NB-X, the loglinear
  // forms, the grouped regression and the selection models.
  if (s.zero_inflated || s.hurdle || s.stratification || s.negbin_x || s.grouped || s.selection ||
      s.re_selection || IsLoglinearBaseType(M.type))
    return true;
  if (s.two_equations) return false;
  return s.binary_choice || s.poisson || s.negbin || s.linear || s.tobit || s.truncation ||
         s.ordered;
}

std::string UnbuiltIndividualRequest(const RandomParametersModelRecord& M) {
  // ;PAR=namelist (variables that receive the individual parameters) is the latent-class
  // form's; the random-parameters form keeps them in BETA_I.
  std::string_view value;
  int at = 0;
  if (FindSubcommandValue("PAR", value, &at) && at > 0) return "Par=";
  if (IndividualPassIsBuilt(M)) return {};
  constexpr std::pair<const char*, const char*> kKeys[] = {{"KEE", "Keep"}, {"RES", "Res"},
                                                           {"PRO", "Prob"}, {"LIS", "List"},
                                                           {"EFF", "Eff"},  {"TEC", "Techeff"}};
  for (const auto& [key, name] : kKeys)
    if (FindShortSubcommand(key)) return name;
  return {};
}

std::vector<double> IndividualParameters(const RandomParametersModelRecord& M,
                                         const RandomParametersFit& fit, int i) {
  const RandomParametersSample& S = fit.sample;
  const RandomParametersLayout& Y = S.layout;
  const RandomParametersIndividualsRecord& R = RandomParametersLastRun.individuals;
  Vec beta(fit.b.begin(), fit.b.begin() + Y.KX + 1);
  const bool copied = i <= R.copied && R.NRP == Y.NRP && !Vanished(S, i);
  for (int k = 1; k <= Y.NRP; ++k) {
    double& b = beta[Z(Y.Mean(k))];
    if (copied) {
      b = R.copy[Z(i - 1) * Z(Y.NRP) + Z(k - 1)];
      continue;
    }
    for (int m = 1; m <= Y.NZ; ++m)
      b += fit.b[Z(Y.MeanShift(k, m))] * S.z[Z(i - 1) * Z(Y.NZ) + Z(m - 1)];
    if (M.spec[Z(k)].distribution == kDrawLognormal) b = std::exp(b);
  }
  return beta;
}

namespace {

// The censored and truncated regressions on the estimation's outcome scale (the outcome times
// the sign): the probability of the observed range and the conditional mean.
void RegressionPeriod(bool tobit, double a, double sigma, double L, double U, double& P,
                      double& E) {
  constexpr double kInfinite = 1e10;
  const bool low = L > -kInfinite, high = U < kInfinite;
  const double zl = low ? (L - a) / sigma : 0.0, zu = high ? (U - a) / sigma : 0.0;
  const double Fl = low ? NormalCdf(zl) : 0.0, Fu = high ? NormalCdf(zu) : 1.0;
  const double fl = low ? NormalPdf(zl) : 0.0, fu = high ? NormalPdf(zu) : 0.0;
  P = Fu - Fl;
  const double body = sigma * (fl - fu);
  if (tobit) {
    E = P * a + body + (low ? L * Fl : 0.0) + (high ? U * (1.0 - Fu) : 0.0);
  } else {
    E = P > 0.0 ? a + body / P : a;
  }
}

// The selection models' selected period: Phi(g), g the selection index, and the regression's
// mean a + sigma rho lambda(g) in the user's scale (the estimation holds beta / sigma, theta =
// 1 / sigma and t with rho = t / sqrt(1 + t^2)).
void SelectedPeriod(double a, double g, const double* tail, double& P, double& E) {
  const double theta = tail[0], t = tail[1];
  const double rho = t / std::sqrt(1.0 + t * t);
  P = NormalCdf(g);
  const double lambda = P > 0.0 ? NormalPdf(g) / P : -g;
  E = (a + rho * lambda) / theta;
}

}  // namespace

IndividualPeriodValues EvaluateIndividualPeriod(const RandomParametersModelRecord& M,
                                                const RandomParametersFit& fit, int t,
                                                const std::vector<double>& beta) {
  const RandomParametersSample& S = fit.sample;
  const RandomParametersLayout& Y = S.layout;
  const PeriodDensityForm& form = S.form;
  IndividualPeriodValues v;
  v.y = S.y[Z(t)];
  const double* x = S.x.data() + Z(t) * Z(Y.KX);
  double a = S.offset.empty() ? 0.0 : S.offset[Z(t)];
  // The two-index forms: a from equation 1's coefficients, a2 from equation 2's.
  double a2 = 0.0;
  for (int j = 1; j <= Y.KX; ++j) {
    const bool second = !S.equation.empty() && S.equation[Z(j - 1)] == 2;
    (second ? a2 : a) += x[j - 1] * beta[Z(j)];
  }
  v.index = a;
  const double* tail = fit.b.data() + Y.Core() + 1;
  // The period's constant parts: its censoring, regime values and trials.
  PeriodConstant c = PeriodConstantOf(form, v.y, tail, S.censor.empty() ? 0 : S.censor[Z(t)],
                                      S.bound.empty() ? 0 : S.bound[Z(t)]);
  if (!S.regime.empty()) c.regime = S.regime.data() + Z(t) * Z(form.regime);
  if (form.density == PeriodDensity::kLoglinear && !S.y2.empty()) c.trials = S.y2[Z(t)];
  // The probability (or density) of the outcome from the density of the period.
  auto density = [&] {
    Vec dtail(Z(std::max(PeriodDensityTail(form), 1)), 0.0);
    double dlda = 0.0;
    return std::exp(PeriodLogDensity(form, v.y, a, tail, false, dlda, dtail.data(), &c));
  };
  switch (form.density) {
    case PeriodDensity::kProbit:
      v.fitted = NormalCdf(a);
      v.prediction = a;
      break;
    case PeriodDensity::kLogit:
      v.fitted = 1.0 / (1.0 + std::exp(-a));
      v.prediction = a;
      break;
    case PeriodDensity::kArcTangent:
      v.fitted = 0.6366197723675814 * std::atan(std::exp(a));
      break;
    case PeriodDensity::kCompLogLog:
      v.fitted = -std::expm1(-std::exp(a));
      break;
    case PeriodDensity::kGompertz:
      v.fitted = std::exp(-std::exp(-a));
      break;
    case PeriodDensity::kOrdered:
      v.fitted = density();
      v.prediction = a;
      break;
    case PeriodDensity::kPoisson:
    case PeriodDensity::kNegativeBinomial: {
      v.fitted = density();
      const double lambda = std::exp(std::min(a, 100.0));
      v.prediction = form.truncated ? lambda / -std::expm1(-lambda) : lambda;
      // The on-site sample's mean 1 + (1 + theta) lambda.
      if (form.stratified) v.prediction = 1.0 + (1.0 + tail[0]) * lambda;
      break;
    }
    case PeriodDensity::kZeroInflatedCount:
    case PeriodDensity::kHurdleCount:
      v.fitted = density();
      v.prediction = CountRegimeMean(form, c, a, tail);
      break;
    case PeriodDensity::kLoglinear: {
      // The density of y and the regression's mean (the binomial's with the period's trials).
      v.fitted = density();
      MeanEffectsShape shape;
      if (LoglinearDensityTail(form) > 0) shape.ancillary = tail[0];
      shape.trials = c.trials;
      v.prediction = MeanEffectsScaleAt(LoglinearEffectsBase(form.loglinear),
                                        std::clamp(a, -40.0, 40.0), shape)
                         .E;
      break;
    }
    case PeriodDensity::kNegbinX:
      v.fitted = std::exp(NegbinXLogDensity(v.y, a, a2).logf);
      v.prediction = std::exp(std::min(a, 100.0));
      break;
    case PeriodDensity::kGrouped:
      // The mean of the latent regression in the observed cell where its probability is
      // positive; no fitted value, and no residual (y numbers the cell, not a value of the
      // latent scale).
      v.index = a / tail[0];
      v.fitted = v.residual = MissingValueCode;
      {
        double P = 0.0;
        RegressionPeriod(false, v.index, 1.0 / tail[0], S.lower[Z(t)], S.upper[Z(t)], P,
                         v.prediction);
        if (!(P > 0.0)) v.prediction = MissingValueCode;
      }
      return v;
    case PeriodDensity::kSelection:
    case PeriodDensity::kSelectionEffects: {
      // Selected periods only (the held model's rows hold the selection index as y2; the model
      // with random effects its indicator, the index from equation 2).
      const bool held = form.density == PeriodDensity::kSelection;
      v.index = a / tail[0];
      if (!held && !(S.y2[Z(t)] >= 0.5)) {
        v.kept = false;
        return v;
      }
      SelectedPeriod(a, held ? S.y2[Z(t)] : a2, tail, v.fitted, v.prediction);
      break;
    }
    case PeriodDensity::kTobit:
    case PeriodDensity::kTruncation: {
      // The index and outcome in the user's scale: the estimation holds c beta / sigma.
      const double sigma = 1.0 / tail[0], c = fit.sign;
      const double L = S.lower.empty() ? 0.0 : S.lower[Z(t)];
      const double U = S.upper.empty() ? 1e20 : S.upper[Z(t)];
      double E = 0.0;
      RegressionPeriod(form.density == PeriodDensity::kTobit, a * sigma, sigma, L, U, v.fitted, E);
      v.index = c * a * sigma;
      v.y = c * v.y;
      v.prediction = c * E;
      break;
    }
    default:
      v.fitted = a;
      v.prediction = a;
      break;
  }
  const bool by_threshold = form.density == PeriodDensity::kArcTangent ||
                            form.density == PeriodDensity::kCompLogLog ||
                            form.density == PeriodDensity::kGompertz;
  if (by_threshold) v.prediction = v.fitted > 0.5 ? 1.0 : 0.0;
  const bool by_probability = M.sw.binary_choice || form.density == PeriodDensity::kOrdered;
  v.residual = v.y - (by_probability ? v.fitted : v.prediction);
  return v;
}

namespace {

// The listing: per individual, lines of nine periods with the fitted values, each followed by
// the actual outcomes.
void WriteIndividualListing(const RandomParametersSample& S, const Vec& fitted, const Vec& y) {
  int Tmax = 0;
  for (int i = 1; i <= S.N; ++i) Tmax = std::max(Tmax, S.Periods(i));
  WriteOutputLine("");
  WriteOutputLine("Obs.  Periods Fitted probabilities and actual outcomes");
  // The items refer to the texts: they live for the whole call.
  const std::string head(12, '-'), group(7, '-');
  std::vector<recio::FormatItem> groups{head};
  for (int g = 0; g < std::min(Tmax, 9); ++g) groups.emplace_back(group);
  WriteOutputLine(recio::FormatLine("(A12,9A7)", groups));
  for (int i = 1; i <= S.N; ++i) {
    const int T = S.Periods(i), t0 = S.first[Z(i - 1)];
    for (int first = 1; first <= T; first += 9) {
      const int last = std::min(first + 8, T);
      // The lead: the individual's number (I4, 2X) on its first line, blanks on the others.
      std::string lead = first == 1 ? recio::FormatLine("(I4)", {i}) : std::string();
      lead.resize(6, ' ');
      std::vector<recio::FormatItem> line{first, last};
      std::vector<recio::FormatItem> actual{"Actual"};
      for (int t = first; t <= last; ++t) {
        line.emplace_back(fitted[Z(t0 + t - 1)]);
        actual.emplace_back(y[Z(t0 + t - 1)]);
      }
      WriteOutputLine(lead + recio::FormatLine("('|',I2.2,'-',I2.2,'|',F6.4,8F7.4)", line));
      WriteOutputLine(recio::FormatLine("(6X,A6,9F7.1)", actual));
    }
  }
}

}  // namespace

void RunIndividualPass(const RandomParametersModelRecord& M, const RandomParametersFit& fit) {
  if (M.sw.frontier_like) return RunFrontierIndividualPass(M, fit);
  const bool listing = FindShortSubcommand("LIS") && !IsImputationRunActive();
  const bool keep = KeepSlot(1) != 0 || KeepSlot(2) != 0 || KeepSlot(3) != 0;
  if ((!listing && !keep) || !IndividualPassIsBuilt(M)) return;
  const RandomParametersSample& S = fit.sample;
  const std::size_t periods = S.y.size();
  Vec y(periods), fitted(periods), prediction(periods), residual(periods), index(periods);
  for (int i = 1; i <= S.N; ++i) {
    if (S.Periods(i) == 0) continue;
    const Vec beta = IndividualParameters(M, fit, i);
    for (int t = S.first[Z(i - 1)]; t < S.first[Z(i)]; ++t) {
      IndividualPeriodValues v = EvaluateIndividualPeriod(M, fit, t, beta);
      if (!v.kept) v.fitted = v.prediction = v.residual = MissingValueCode;
      y[Z(t)] = v.y;
      fitted[Z(t)] = v.fitted;
      prediction[Z(t)] = v.prediction;
      residual[Z(t)] = v.residual;
      index[Z(t)] = v.index;
    }
  }
  // The grouped regression has no fitted value: its listing shows the cell means.
  if (listing)
    WriteIndividualListing(S, S.form.density == PeriodDensity::kGrouped ? prediction : fitted, y);
  if (!keep) return;
  // ;Keep the prediction, ;Res the residual, ;Prob the fitted value, by the sample's ordinal;
  // rows without a kept period hold the missing-value code.
  const int N = DataAreaShape.SampleCount;
  Vec aux(Z(5 * N + 1), MissingValueCode);
  for (std::size_t t = 0; t < periods; ++t) {
    const int k = S.ordinal[t];
    if (k < 1 || k > N) continue;
    aux[Z(k)] = y[t];
    aux[Z(N + k)] = prediction[t];
    aux[Z(2 * N + k)] = residual[t];
    aux[Z(3 * N + k)] = index[t];
    aux[Z(4 * N + k)] = fitted[t];
  }
  StoreSuppliedPredictions(M, aux);
}

void StoreSuppliedPredictions(const RandomParametersModelRecord& M,
                              const std::vector<double>& aux) {
  std::vector<int> list(1, 0);
  list.insert(list.end(), M.regressors.begin(), M.regressors.end());
  Vec b(list.size(), 0.0);
  ModelVariableListRecord& L = ModelVariableList;
  const RestoreOnExit y_word(L.lhs_count, M.dependent);
  const RestoreOnExit kind_word(L.instrument_count, static_cast<int>(kPredictSuppliedValues));
  const RestoreOnExit columns(PredictionModelWords.supplied_index_columns, 1);
  // ;List is the model's own listing.
  const RestoreOnExit no_listing(ModelCommandSwitches.Word(kListSwitch), 0);
  ComputePredictionsAndResiduals(list.data(), b.data(), aux.data());
}

}  // namespace tbk
