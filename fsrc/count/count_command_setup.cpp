// The count model command, set-up stage: the variable lists, the data checks, the limits and
// the loaded sample.
#include "fsrc/count/count_command.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/records/held_selection.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "fsrc/count/count_command_internal.h"
#include "fsrc/count/count_driver_support.h"
#include "fsrc/count/count_effects.h"
#include "fsrc/count/count_limits.h"
#include "fsrc/count/count_model_form.h"
#include "fsrc/count/count_options.h"
#include "fsrc/count/count_sample.h"
#include "fsrc/count/count_two_step.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/optimizer/criterion_blocks.h"
#include "fsrc/estimation/optimizer/criterion_dispatch.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/numerics/transforms.h"
#include "platform/recio/format.h"

namespace tbk {

using namespace count_command_internal;

namespace count_command_internal {

// The variable lists (regressors, splitting or hurdle variables, dispersion list) and the
// settings of the count criteria. false after a report.
bool ReadCountLists(CountCommand& run) {
  const CountOptionsRecord& o = run.keys;
  ModelCommandSwitchesRecord& sw = ModelCommandSwitches;
  const int form = run.form;
  const ModelVariableListRecord& M = ModelVariableList;
  int& K = run.K;
  K = M.rhs_count;  // grows by the ;EPA= category dummies
  run.yv = M.entry[At(1)];
  const int yv = run.yv;
  if (K < 1) {
    ReportError(130);
    return false;
  }
  std::vector<int>& list = run.list;
  list.assign(Z(K + 1), 0);
  for (int k = 1; k <= K; ++k) {
    list[Z(k)] = M.entry[At(M.lhs_count + k)];
    if (list[Z(k)] == 1) run.has_one = true;
  }
  // The splitting variables of a zero-inflated model (none: the tau form).
  // The hurdle variables of a hurdle model (none given: the count regressors).
  run.zip_link = o.zero_altered;
  run.hurdle = o.hurdle != 0;
  std::vector<int>& split_list = run.split_list;
  split_list.assign(1, 0);
  if (run.zip_link != 0 || run.hurdle || run.heterogeneity)
    for (int m = 1; m <= M.instrument_count; ++m)
      split_list.push_back(M.entry[At(M.lhs_count + K + m)]);
  if (run.hurdle && M.instrument_count == 0) split_list = list;
  // The zero-inflated P form without a splitting list splits on ONE.
  if (run.zip_link != 0 && form == kCountGeneralizedPoissonP && M.instrument_count == 0)
    split_list.push_back(1);
  run.Msplit = static_cast<int>(split_list.size()) - 1;

  // The settings of this command.
  CountCriterionSettingsRecord& c = run.settings;
  c = CountCriterionSettingsRecord{};
  c.nbForm = run.nb_form == 1 ? 1 : 0;
  c.hasDispersion = std::min(1, form);
  // The dispersion list: the negative binomial with alpha(i) = alpha exp(delta'd(i)).
  std::vector<int>& dispersion = run.dispersion;
  if (!ReadVarianceList(dispersion)) return false;
  if (run.gp) {
    // The generalized Poisson dispersion begins with ONE.
    c.pFormPower = run.requested_form == kCountGeneralizedPoissonP1   ? 1.0
                   : run.requested_form == kCountGeneralizedPoissonP2 ? 2.0
                                                                      : 0.0;
    const auto one = std::find(dispersion.begin(), dispersion.end(), 1);
    if (one == dispersion.end())
      dispersion.insert(dispersion.begin(), 1);
    else
      std::iter_swap(dispersion.begin(), one);
    // Code 37 has no truncated form: a truncated fit would be reported as an untruncated one.
    if (o.truncation != 0) {
      ReportErrorText(451, "Generalized Poisson: truncation is not available.");
      return false;
    }
  }
  run.L = static_cast<int>(dispersion.size());
  const int L = run.L;
  if (L > 0) {
    c.hasDispersion = 1;
    c.dispersionVariableCount = L;
    for (int j = 1; j <= L && j <= kCountDispersionListSize; ++j)
      c.dispersionVariables[At(j)] = dispersion[Z(j - 1)];
  }
  c.exposureVariable = sw.Word(kExposureVariable) > 1 ? sw.Word(kExposureVariable) : 0;
  c.robustCovariance = sw.Word(kRobustSwitch) != 0 ? 1 : 0;
  c.dependentVariable = yv;
  if (form == kCountEndogenousStratification) {
    c.endogenousStratification = 1;
  }
  return true;
}

// The checks on the data (the count varies, the exposure is positive), the selection form's
// held probit, the sample design put aside and the room for the parameters. false after a
// report.
bool CheckCountData(CountCommand& run) {
  ModelCommandSwitchesRecord& sw = ModelCommandSwitches;
  CountCriterionSettingsRecord& c = run.settings;
  const int form = run.form;
  const int yv = run.yv;
  int& K = run.K;
  // The range of the count over the sample.
  double ymin = 1e10, ymax = -1e10;
  run.count = DataAreaShape.SampleCount;
  const int count = run.count;
  WalkSampleValues({yv}, count, [&](int, int, const double* v) {
    ymin = std::min(ymin, v[0]);
    ymax = std::max(ymax, v[0]);
  });
  if (ymax - ymin < 1.0) {
    ReportErrorText(793, "There is no variation in the LHS variable.!");
    return false;
  }
  // The exposure must be positive everywhere.
  if (c.exposureVariable > 1) {
    bool bad = false;
    WalkSampleValues({c.exposureVariable}, count, [&](int k, int row, const double* v) {
      const double e = v[0];
      if (e > 0.0) return true;
      ReportErrorOrText(793,
                        recio::FormatLine("('Exposure var:',A8,'=',F10.3,' at row,obs=',2I6)",
                                          {PaddedVariableName(c.exposureVariable), e, row, k}));
      bad = true;
      return false;
    });
    if (bad) return false;
  }
  if (form == kCountEndogenousStratification && ymin < 1.0) {
    ReportErrorText(793, "In truncation/endogenous model, y must be > 0.");
    return false;
  }
  // The two-step selection form needs the probit held by PROBIT;...;Hold (kind 1); its
  // inverse Mills ratio becomes the last regressor.
  run.selection = FindShortSubcommand("SEL") && !run.selection_models;
  const int Kdata = K;
  if (run.selection) {
    const HeldSelectionEquationRecord& held = HeldSelectionEquation;
    if (held.kind != 1 || held.coefficient.empty() || held.first_word <= 0) {
      ReportError(217);
      return false;
    }
    VariableNameTable[At(kMillsRatioSlot)] = EngineName("MlsRatio");
    run.list.push_back(kMillsRatioSlot);
    K = Kdata + 1;
  }
  run.design = SampleDesignWords{};
  run.design.Clear();
  run.effects = sw.Word(kMarketsPosition) != 0;
  int status = 0;
  CheckWorkspace(K + c.hasDispersion + run.L, kParameterLimit, status);
  return status == 0;
}

// The limits of censored and truncated counts. false after a report.
bool ReadCountLimits(CountCommand& run) {
  const CountOptionsRecord& o = run.keys;
  ModelCommandSwitchesRecord& sw = ModelCommandSwitches;
  CountCriterionSettingsRecord& c = run.settings;
  const ModelVariableListRecord& M = ModelVariableList;
  int upper_pos = 0, upper_end = 0;
  FindSubcommand("UPP", upper_pos, upper_end);
  CountLimitKeys k;
  k.value = c.limitValue;
  k.variable = c.limitVariable;
  const bool read = ReadCountLimitKeys(o.truncation != 0, sw.limits_entries, sw.limit_value[At(1)],
                                       sw.limit_variable[At(1)], upper_pos != 0, M.lhs_count,
                                       run.yv, M.lhs_count == 2 ? M.entry[At(2)] : 0, k);
  c.truncationSwitch = k.truncated;
  c.limitGiven = k.given;
  c.limitValue = k.value;
  c.limitVariable = k.variable;
  c.limitDirection = k.direction;
  if (!read) {
    ReportError(40);
    return false;
  }
  if (o.truncation == 0) c.integerLimit = 1;
  c.censoringSwitch = k.censored;
  if (k.indicatorVariable > 1) c.censoringIndicatorVariable = k.indicatorVariable;
  if (c.truncationSwitch == 0 && c.censoringSwitch == 0) c.limitValue = kNoCountLimit;
  return true;
}

namespace {

// LoadCountSample for a sample read from plain data columns, with no limit, selection or
// truncation that reads the loaded observation: each observation's values are copied in
// blocks on the worker pool, then the sums of the regressors and the moments of the count are
// taken over the observations in order, as the walk takes them. Returns 0, or 203 for a count
// that is negative or not a whole number.
int LoadPlainCountSample(CountCommand& run, const std::vector<int>& slots) {
  CountCriterionSettingsRecord& c = run.settings;
  const ModelVariableListRecord& M = ModelVariableList;
  const int K = run.K, L = run.L, Msplit = run.Msplit, yv = run.yv;
  CountSampleRecord& s = run.sample;
  // No observation is loaded: the limit words are the same for every observation.
  c.ObservationLimit = c.limitValue;
  LoadObservationLimit(c);
  const std::vector<int> rows = SampleRows(run.count);
  const std::size_t N = rows.size();
  // Each variable's place in slots (the first where it stands twice).
  auto at = [&](int v) {
    return static_cast<int>(std::find(slots.begin(), slots.end(), v) - slots.begin());
  };
  const int wv = M.weight_variable, ev = c.exposureVariable;
  const int y_at = at(yv), w_at = wv > 1 ? at(wv) : -1, e_at = ev > 1 ? at(ev) : -1;
  std::vector<int> x_at(Z(K)), d_at(Z(L)), z_at(Z(Msplit));
  for (int k = 1; k <= K; ++k) x_at[Z(k - 1)] = at(run.list[Z(k)]);
  for (int j = 1; j <= L; ++j) d_at[Z(j - 1)] = at(run.dispersion[Z(j - 1)]);
  for (int m = 1; m <= Msplit; ++m) z_at[Z(m - 1)] = at(run.split_list[Z(m)]);
  s.y.resize(N);
  s.w.resize(N);
  s.logExposure.resize(N);
  s.limit.assign(N, c.ObservationLimit);
  s.integerLimit.assign(N, c.integerLimit);
  s.direction.assign(N, c.limitDirection);
  s.row = rows;
  s.x.resize(N * Z(K));
  s.d.resize(N * Z(L));
  s.z.resize(N * Z(Msplit));
  std::vector<char> refused(N, 0);
  FillFromRowsInBlocks(rows, slots, [&](int i, const double* X) {
    const double y = X[y_at];
    const auto u = Z(i);
    if (y < 0.0 || std::fabs(y - std::round(y)) > 0.001) {
      refused[u] = 1;
      return;
    }
    s.y[u] = std::round(y);
    s.w[u] = (w_at >= 0 ? X[w_at] : 1.0) * M.weight_scale;
    s.logExposure[u] = e_at >= 0 ? std::log(X[e_at]) : 0.0;
    for (int k = 0; k < K; ++k) s.x[u * Z(K) + Z(k)] = X[x_at[Z(k)]];
    for (int j = 0; j < L; ++j) s.d[u * Z(L) + Z(j)] = X[d_at[Z(j)]];
    for (int m = 0; m < Msplit; ++m) s.z[u * Z(Msplit) + Z(m)] = X[z_at[Z(m)]];
  });
  if (std::find(refused.begin(), refused.end(), 1) != refused.end()) return 203;
  for (std::size_t i = 0; i < N; ++i) {
    for (int k = 1; k <= K; ++k) run.means[Z(k)] += s.x[i * Z(K) + Z(k - 1)];
    for (int j = 1; j <= L; ++j) run.dispersion_means[Z(j)] += s.d[i * Z(L) + Z(j - 1)];
    for (int m = 1; m <= Msplit; ++m) run.split_means[Z(m)] += s.z[i * Z(Msplit) + Z(m - 1)];
    const double yr = s.y[i], w = s.w[i];
    if (yr < 0.5) ++run.zeros;
    run.moments.sw += w;
    run.moments.sy += w * yr;
    run.moments.syy += w * yr * yr;
  }
  return 0;
}

}  // namespace

// The observations, loaded once into the count sample with the sums of their regressors and
// the moments of the count. false after a report.
bool LoadCountSample(CountCommand& run) {
  CountCriterionSettingsRecord& c = run.settings;
  const ModelVariableListRecord& M = ModelVariableList;
  const int K = run.K, L = run.L, Msplit = run.Msplit, yv = run.yv;
  const bool selection = run.selection;
  CountSampleRecord& s = run.sample;
  s = CountSampleRecord{};
  // What the count criteria read: the sample, the settings and the form of this command.
  run.count_data.form = run.form;
  s.K = K;
  s.L = L;
  run.dispersion_means.assign(Z(L + 1), 0.0);
  s.M = Msplit;
  run.split_means.assign(Z(Msplit + 1), 0.0);
  // The selection form keeps the held probit's variables beside the count's regressors.
  const HeldSelectionEquationRecord& held_probit = HeldSelectionEquation;
  run.Mheld = selection ? static_cast<int>(held_probit.variable.size()) : 0;
  const int Mheld = run.Mheld;
  if (selection) s.M = Mheld;
  run.held_means.assign(Z(Mheld + 1), 0.0);
  int bad = 0;
  const int base_direction = c.limitDirection;
  run.means.assign(Z(K + 4), 0.0);
  // The slots the pass reads; the selection form's regime and the limits read the loaded
  // observation.
  const int wv = M.weight_variable;
  std::vector<int> slots{yv};
  if (wv > 1) slots.push_back(wv);
  if (c.exposureVariable > 1) slots.push_back(c.exposureVariable);
  for (int k = 1; k <= K; ++k) slots.push_back(run.list[Z(k)]);
  for (int j = 1; j <= L; ++j) slots.push_back(run.dispersion[Z(j - 1)]);
  for (int m = 1; m <= Msplit; ++m) slots.push_back(run.split_list[Z(m)]);
  const bool load = selection || c.truncationSwitch != 0 || c.censoringSwitch != 0;
  const auto rows = Z(std::max(run.count, 0));
  for (std::vector<double>* v : {&s.y, &s.w, &s.logExposure, &s.limit}) v->reserve(rows);
  s.integerLimit.reserve(rows);
  s.direction.reserve(rows);
  s.row.reserve(rows);
  s.x.reserve(rows * Z(K));
  s.d.reserve(rows * Z(L));
  s.z.reserve(rows * Z(Msplit + Mheld));
  for (const std::vector<double>* v : {&s.y, &s.w, &s.logExposure, &s.limit, &s.x, &s.d, &s.z})
    AdviseLargeColumnPages(*v);
  for (const std::vector<int>* v : {&s.integerLimit, &s.direction, &s.row})
    AdviseLargeColumnPages(*v);
  bool parallel = !load && PlainColumns(slots);
  for (int v : slots) parallel = parallel && v >= 1 && v <= kObservationSlots;
  if (parallel) {
    bad = LoadPlainCountSample(run, slots);
  } else {
    WalkSampleSlots(
        slots, run.count,
        [&](int, int row, const double* X) {
          const double y = X[yv];
          // The selection form keeps the selected observations, with their ratio.
          double ratio = 0.0;
          if (selection) {
            const int d = HeldSelectionRegime();
            if (d == 0) return true;
            ratio = HeldRegimeMillsRatio(HeldSelectionIndex(), d);
          }
          if (y < 0.0 || std::fabs(y - std::round(y)) > 0.001) {
            bad = 203;
            return false;
          }
          c.limitDirection = base_direction;
          c.ObservationLimit = c.limitValue;
          LoadObservationLimit(c);
          const double yr = std::round(y);
          if (c.censoringSwitch != 0 && c.ObservationLimit < 1.0 && c.limitVariable == 0) {
            bad = 39;
            return false;
          }
          if (c.truncationSwitch != 0) {
            const bool low_bad = c.limitDirection == 0 && c.ObservationLimit < 0.0;
            const bool high_bad = c.limitDirection == 1 && c.ObservationLimit < 1.0;
            if (low_bad || high_bad) {
              bad = 39;
              return false;
            }
            const bool inside =
                c.limitDirection == 0 ? yr > c.ObservationLimit : yr <= c.ObservationLimit;
            if (!inside) return true;
          }
          const double w = (wv > 1 ? X[wv] : 1.0) * M.weight_scale;
          s.y.push_back(yr);
          s.w.push_back(w);
          s.logExposure.push_back(c.exposureVariable > 1 ? std::log(X[c.exposureVariable]) : 0.0);
          s.limit.push_back(c.ObservationLimit);
          s.integerLimit.push_back(c.integerLimit);
          s.direction.push_back(c.limitDirection);
          s.row.push_back(row);
          for (int k = 1; k <= K; ++k) {
            const double v = selection && k == K ? ratio : X[run.list[Z(k)]];
            s.x.push_back(v);
            run.means[Z(k)] += v;
          }
          for (int j = 1; j <= L; ++j) {
            const double v = X[run.dispersion[Z(j - 1)]];
            s.d.push_back(v);
            run.dispersion_means[Z(j)] += v;
          }
          for (int m = 1; m <= Msplit; ++m) {
            const double v = X[run.split_list[Z(m)]];
            s.z.push_back(v);
            run.split_means[Z(m)] += v;
          }
          for (int m = 1; m <= Mheld; ++m) {
            const double v = X[held_probit.variable[Z(m - 1)]];
            s.z.push_back(v);
            run.held_means[Z(m)] += v;
          }
          if (yr < 0.5) ++run.zeros;
          run.moments.sw += w;
          run.moments.sy += w * yr;
          run.moments.syy += w * yr * yr;
          return true;
        },
        load);
  }
  c.limitDirection = base_direction;
  if (bad == 203) {
    ReportError(203);
    SetExitCode(ExitCode::kCriterionNotComputable);
    return false;
  }
  if (bad != 0) {
    ReportError(bad);
    return false;
  }
  s.N = static_cast<int>(s.y.size());
  return true;
}

// ;EPA= category effects of a zero-inflated model: codes 1 .. C, every one present; categories
// 1 .. C-1 become dummy regressors of the count equation. false after a report.
bool AddCategoryDummies(CountCommand& run) {
  ModelCommandSwitchesRecord& sw = ModelCommandSwitches;
  CountCriterionSettingsRecord& c = run.settings;
  CountSampleRecord& s = run.sample;
  int& K = run.K;
  if (run.Msplit == 0) {
    ReportErrorText(451, "This estimator is not available for zip(tau) form");
    return false;
  }
  const int ev = sw.Word(kEpaVariable);
  // The codes of the estimating observations, read at their rows: the sample walk skips rows
  // (missing values with SKIP) that the observations' list does not hold.
  std::vector<int> present(251, 0), codes_by_row;
  bool out_of_range = false;
  for (int i = 0; i < s.N; ++i) {
    const double v = FetchDataCell(s.row[Z(i)], ev - 1);  // (the data area has no ONE column)
    const int code = IsMissingValue(v) ? 0 : static_cast<int>(v + 0.1);
    if (IsMissingValue(v) || v + 0.1 < 1.0 || code > 250) {
      out_of_range = true;
      break;
    }
    present[Z(code)] = 1;
    codes_by_row.push_back(code);
  }
  if (out_of_range) {
    ReportErrorText(451, ";EPA=variable. Variable must be in (1,...,250)");
    return false;
  }
  int distinct = 0;
  for (int code = 1; code <= 250; ++code) distinct += present[Z(code)];
  for (int code = 1; code <= distinct; ++code)
    if (present[Z(code)] == 0) {
      ReportErrorText(451, ";EPA=variable. Variable has an empty cell");
      return false;
    }
  // Categories 1 .. C-1 become dummy regressors of the count equation (name slots 500 + k).
  const int C = distinct;
  const int Kx = K + C - 1;
  const std::string stem = PaddedVariableName(ev).substr(0, 5);
  for (int k = 1; k < C; ++k) {
    VariableNameTable[At(kCategorySlotBase + k)] =
        EngineName(recio::FormatLine("(A5,I3.3)", {stem, k}));
    run.list.push_back(kCategorySlotBase + k);
  }
  std::vector<double> x(Z(s.N) * Z(Kx), 0.0);
  run.means.resize(Z(Kx + 4), 0.0);
  for (int i = 0; i < s.N; ++i) {
    for (int k = 0; k < K; ++k) x[Z(i) * Z(Kx) + Z(k)] = s.x[Z(i) * Z(K) + Z(k)];
    const int code = codes_by_row[Z(i)];
    if (code < C) {
      x[Z(i) * Z(Kx) + Z(K + code - 1)] = 1.0;
      run.means[Z(K + code)] += 1.0;
    }
  }
  s.x = std::move(x);
  s.K = Kx;
  c.categoryVariable = ev;
  c.categoryBound = C;
  run.epa_first = K + 1;
  run.epa_count = C - 1;
  K = Kx;
  return true;
}

// The means of the regressors, the splitting, held and dispersion variables; the sample made
// active. false after a report (too few observations for a truncated model).
bool FinishCountMeans(CountCommand& run) {
  CountSampleRecord& s = run.sample;
  const int K = run.K;
  if (run.settings.truncationSwitch != 0 && s.N <= K + 1) {
    ReportError(130);
    return false;
  }
  for (int k = 1; k <= K; ++k) run.means[Z(k)] /= std::max(1, s.N);
  for (int m = 1; m <= run.Msplit; ++m) run.split_means[Z(m)] /= std::max(1, s.N);
  for (int m = 1; m <= run.Mheld; ++m) run.held_means[Z(m)] /= std::max(1, s.N);
  for (int j = 1; j <= run.L; ++j) run.dispersion_means[Z(j)] /= std::max(1, s.N);
  s.active = true;
  return true;
}

}  // namespace count_command_internal

}  // namespace tbk
