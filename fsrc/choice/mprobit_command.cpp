// The MPROBIT driver (see mprobit_command.h).
#include "fsrc/choice/mprobit_command.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "fsrc/choice/free_parameters.h"
#include "fsrc/choice/mprobit_criterion.h"
#include "fsrc/choice/mprobit_effects.h"
#include "fsrc/core/command_buffer.h"
#include "fsrc/core/command_loop.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/records/panel_setup.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/variable_list.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/effects/predictions.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/keys/parameter_restrictions.h"
#include "fsrc/estimation/optimizer/criterion_blocks.h"
#include "fsrc/estimation/optimizer/optimizer.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/records/model_variable_list.h"
#include "fsrc/estimation/records/prescan_records.h"
#include "fsrc/estimation/results/cluster_covariance.h"
#include "fsrc/estimation/results/coefficient_table.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/estimation/results/likelihood_header.h"
#include "fsrc/estimation/results/parameter_labels.h"
#include "fsrc/estimation/results/separation_check.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/packed_symmetric.h"
#include "fsrc/numerics/views.h"
#include "platform/recio/format.h"

namespace tbk {
namespace {

constexpr int kParameterLimit = 340;
constexpr int kStoredSlopeLimit = 150;
// The correlations' row names take the label slots 901 .. 999.
constexpr int kFirstLabelSlot = 901;
constexpr int kLabelSlots = 99;
constexpr int kMissingEquationError = 587;
constexpr int kOutcomeValueError = 762;
constexpr int kUtilityNamelistError = 763;
constexpr int kUtilityCountError = 764;
constexpr int kUtilityOneError = 765;
constexpr int kUtilityNameError = 766;
constexpr int kSingularStartError = 131;
constexpr int kSingularCovarianceError = 143;
constexpr int kCriterionFailedError = 137;
constexpr int kNoFreeParameterError = 46;
constexpr int kTooLargeError = 215;
constexpr int kDefaultReplications = 50;

void NotAvailable(const std::string& form) {
  ReportFormNotAvailable("MPROBIT;" + form);
}

struct MprobitCommand {
  int M = 0;
  std::vector<int> y;                 // the outcomes
  std::vector<std::vector<int>> rhs;  // each equation's regressors
  bool selection = false;
  int panel = 0;  // ;Pds: T, or minus the variable that holds each row's count; 0 none
  int wv = 0;
  double scale = 1.0;
  bool rescale = false;
  int utility = 0;  // the ;Utility namelist's slot
  MultivariateProbitSample s;
  // The fit's restrictions, handed to the criterion with s.
  ParameterRestrictionTable restrictions;
  std::vector<int> rows;  // the data row of each sample row
  Vec means;              // 1..K1
  int K1 = 0, K2 = 0, NP = 0;
  Vec b, V;  // 1..NP; NP x NP by rows
  double logl = 0.0;
  bool restricted = false, converged = false;
};

// The list of equation i (1-based) from its ;EQi= text; false after a reported error.
bool ReadEquation(int i, std::vector<int>& list) {
  const ModelCommandSwitchesRecord& S = ModelCommandSwitches;
  const auto k = Z(i);
  const int from = S.function_position[k], to = S.function_end[k];
  list.clear();
  if (from <= 0 || to <= from) return true;
  const RestoreOnExit allowed(VariableListSwitches.expansion_allowed, 1);
  DynamicTable<int> found(kVariableNameSlots + 1, 0);
  int count = 0, e = kListModeQuiet;
  ParseVariableList(from, to - from, VariableNameTable.base(), kVariableNameSlots, count, found, e);
  if (e != 0) {
    int err = 0;
    ReportErrorText(211, "SURE or 3SLS;.. EQn variable list has an unknown variable.", err);
    return false;
  }
  for (int j = 1; j <= count; ++j) list.push_back(found[Z(j)]);
  return true;
}

// ;Utility=namelist: its slot, checked before anything is estimated; 0 when not given, -1
// after a reported error.
int ReadUtilityNamelist(int M) {
  std::string_view value;
  int pos = 0;
  if (!FindSubcommandValue("UTI", value, &pos)) return 0;
  int err = 0;
  // The name and its end within nine characters.
  if (value.empty() || value.size() > 8) {
    ReportErrorText(kUtilityNameError, "Did not find a valid name in UTILITY=name", err);
    return -1;
  }
  const int slot = FindNamelist(EngineName(value));
  if (slot == 0) {
    ReportErrorText(kUtilityNamelistError, "Cannot identify namelist in ;UTILITY=namelist", err);
    return -1;
  }
  const NamelistTableRecord& t = NamelistTable;
  if (t.size[At(slot)] != M) {
    ReportErrorText(kUtilityCountError, ";UTILITY=name must specify a namelist of NY names", err);
    return -1;
  }
  for (int j = 1; j <= M; ++j)
    if (t.member[At(slot)][At(j)] == 1) {
      ReportErrorText(kUtilityOneError, "The namelist in UTILITY=name may not contain ONE.", err);
      return -1;
    }
  return slot;
}

// The command's lists and forms; false after a reported error.
bool ReadMprobitCommand(MprobitCommand& c) {
  int err = 0;
  // ;List and ;Res are read and ignored: the model keeps only ;Keep's probabilities.
  const std::string form = FindUnbuiltOptimizerSubcommand(
      {"LHS", "EQ", "SEL", "PDS", "PTS", "KEE", "UTI", "WTS", "HAL", "MAR", "NBT", "LIS", "RES"});
  if (!form.empty()) {
    NotAvailable(form);
    return false;
  }
  ModelVariableListRecord& L = ModelVariableList;
  c.M = L.lhs_count;
  if (c.M < 1) {
    ReportError(kMissingEquationError, err);
    return false;
  }
  c.selection = FindShortSubcommand("SEL");
  c.panel = FindShortSubcommand("PDS") ? PanelSetup.period_word : 0;
  if (c.selection && c.panel != 0) {
    ReportErrorText(0, "Cannot have both :SEL and ;PDS in MPROBIT", err);
    return false;
  }
  // The equation table has room for 20 equations (190 correlations; the rows past the 99
  // label slots borrow free variable-name slots while the table is written).
  if (c.M > kMultivariateProbitEquationLimit) {
    ReportErrorText(
        kMissingEquationError,
        recio::FormatLine("('MPROBIT fits at most 20 equations; Lhs has',I3,'.')", {c.M}), err);
    return false;
  }
  if (c.panel > c.M) {
    ReportErrorText(
        99,
        recio::FormatLine("(';Pds=',I6,' is larger than the',I3,' equations.')", {c.panel, c.M}),
        err);
    return false;
  }
  for (int i = 1; i <= c.M; ++i) c.y.push_back(L.Entry(i));
  c.rhs.assign(Z(c.M), {});
  for (int i = 1; i <= c.M; ++i) {
    if (!ReadEquation(i, c.rhs[Z(i - 1)])) return false;
    if (c.rhs[Z(i - 1)].empty()) {
      ReportErrorText(kMissingEquationError,
                      recio::FormatLine("('You did not define EQ',I2.2,' for ',A8)",
                                        {i, PaddedVariableName(c.y[Z(i - 1)])}),
                      err);
      return false;
    }
    c.K1 += static_cast<int>(c.rhs[Z(i - 1)].size());
  }
  c.K2 = c.M * (c.M - 1) / 2;
  c.NP = c.K1 + c.K2;
  if (c.NP > kParameterLimit) {
    ReportError(kTooLargeError, err);
    return false;
  }
  c.utility = ReadUtilityNamelist(c.M);
  if (c.utility < 0) return false;
  c.wv = L.weight_variable;
  c.rescale = L.WeightsToMeanOne();
  c.scale = L.WeightScale();
  return true;
}

// Equation i is used by a row: all of them, except that under the selection rule the first
// M - 1 are used only where the last outcome is 1.
bool EquationUsed(const MprobitCommand& c, const double* y, int i) {
  return !c.selection || i == c.M || y[c.M - 1] > 0.5;
}

// The data pass: the outcome checks, the rows, the means and the start values (a quarter of
// each equation's least-squares coefficients, the correlations 0). False after a reported
// error.
bool LoadMprobitSample(MprobitCommand& c, const RandomParametersSetupRecord& random_parameters) {
  int err = 0;
  MultivariateProbitSample& s = c.s;
  s = MultivariateProbitSample{};
  s.M = c.M;
  s.selection = c.selection;
  s.panel = c.panel != 0;
  s.K1 = c.K1;
  for (const auto& r : c.rhs) s.count.push_back(static_cast<int>(r.size()));
  std::vector<int> list(c.y);
  const int at_weight = static_cast<int>(list.size());
  if (c.wv > 1) list.push_back(c.wv);
  const int at_size = static_cast<int>(list.size());
  if (c.panel < 0) list.push_back(-c.panel);
  const int at_x = static_cast<int>(list.size());
  for (const auto& r : c.rhs) list.insert(list.end(), r.begin(), r.end());
  c.means.assign(Z(c.NP + 1), 0.0);
  // Each equation's cross products and X'y.
  std::vector<Vec> xx(Z(c.M)), xy(Z(c.M));
  for (int i = 0; i < c.M; ++i) {
    const int k = s.count[Z(i)];
    xx[Z(i)].assign(Z(k * k + 1), 0.0);
    xy[Z(i)].assign(Z(k + 1), 0.0);
  }
  int bad_ordinal = 0, bad_variable = 0, bad_size = 0;
  double bad_value = 0.0;
  int selected = 0;
  WalkSampleValues(list, DataAreaShape.SampleCount, [&](int k, int row, const double* X) {
    for (int i = 1; i <= c.M; ++i) {
      if (!EquationUsed(c, X, i)) continue;
      const double v = X[i - 1];
      if (std::fabs(v) > 0.0001 && std::fabs(v - 1.0) > 0.0001) {
        bad_ordinal = k;
        bad_variable = c.y[Z(i - 1)];
        bad_value = v;
        return false;
      }
    }
    int Mo = c.M;
    if (c.panel > 0) Mo = c.panel;
    if (c.panel < 0) {
      const double v = X[at_size];
      if (!(v >= 1.0 && v < c.M + 1.0)) {
        bad_ordinal = k;
        bad_size = -c.panel;
        bad_value = v;
        return false;
      }
      Mo = static_cast<int>(v);
    }
    c.rows.push_back(row);
    s.Mo.push_back(Mo);
    for (int i = 1; i <= c.M; ++i) s.y.push_back(X[i - 1] > 0.5 ? 1.0 : 0.0);
    s.w.push_back((c.wv > 1 ? X[at_weight] : 1.0) * c.scale);
    const bool in_selection = !c.selection || X[c.M - 1] > 0.5;
    if (in_selection) ++selected;
    int at = 0;
    for (int i = 1; i <= c.M; ++i) {
      const int ki = s.count[Z(i - 1)];
      const double* x = X + at_x + at;
      for (int j = 0; j < ki; ++j) {
        s.x.push_back(x[j]);
        if (in_selection) c.means[Z(at + j + 1)] += x[j];
      }
      if (EquationUsed(c, X, i) && i <= Mo) {
        const double yi = X[i - 1] > 0.5 ? 1.0 : 0.0;
        Vec& A = xx[Z(i - 1)];
        for (int p = 0; p < ki; ++p) {
          xy[Z(i - 1)][Z(p + 1)] += x[p] * yi;
          for (int q = 0; q < ki; ++q) A[Z(p * ki + q + 1)] += x[p] * x[q];
        }
      }
      at += ki;
    }
    return true;
  });
  if (bad_ordinal != 0 && bad_variable != 0) {
    ReportErrorText(kOutcomeValueError,
                    recio::FormatLine("('Obs.',I5,' of ',A8,'=',F10.4,', not 0 or 1.')",
                                      {bad_ordinal, PaddedVariableName(bad_variable), bad_value}),
                    err);
    return false;
  }
  if (bad_ordinal != 0) {
    ReportErrorText(kOutcomeValueError,
                    recio::FormatLine("('Obs.',I5,' of ',A8,'=',F10.4,', not 1 to',I3,'.')",
                                      {bad_ordinal, PaddedVariableName(bad_size), bad_value, c.M}),
                    err);
    return false;
  }
  s.N = static_cast<int>(c.rows.size());
  if (s.N <= c.NP) {
    ReportError(130, err);
    return false;
  }
  if (c.rescale && !NormaliseWeightsToCount(s.w, s.N, err)) return false;
  // The means over the rows that use the equations (the selected rows under the rule).
  for (double& v : c.means) v /= std::max(selected, 1);
  c.b.assign(Z(c.NP + 1), 0.0);
  int at = 0;
  for (int i = 0; i < c.M; ++i) {
    const int k = s.count[Z(i)];
    Vec A = xx[Z(i)], work(Z(k + 1), 0.0);
    double logdet = 0.0;
    int singular = 0;
    InvertPackedSymmetricMatrix(logdet, k, A.data(), work.data(), 2, kSingularStartError, singular);
    if (singular != 0) return false;
    const Mat1<const double> inverse(A, k, k);
    for (int p = 1; p <= k; ++p) {
      double t = 0.0;
      for (int q = 1; q <= k; ++q) t += inverse(p, q) * xy[Z(i)][Z(q)];
      c.b[Z(at + p)] = 0.25 * t;
    }
    at += k;
  }
  s.replications = OptimizerSettings.ghk_replications;
  if (FindShortSubcommand("PTS") && random_parameters.draws_or_points > 0)
    s.replications = random_parameters.draws_or_points;
  if (s.replications <= 0) s.replications = kDefaultReplications;
  s.active = true;
  return true;
}

// Restrictions, the optimiser and the covariance (the inverse of the outer products, back to
// all NP parameters). False after a reported error.
bool FitMprobit(MprobitCommand& c) {
  MultivariateProbitSample& s = c.s;
  const int n = c.NP;
  const std::size_t big = Z((n + 2) * (n + 2) + 1);
  Vec b = c.b;
  b.resize(big, 0.0);
  int nfree = n;
  if (!ReadFreeStartValues(c.restrictions, b.data(), n, big, nfree)) return false;
  s.restrictions = &c.restrictions;
  const bool restricted = ParametersRestricted(c.restrictions, nfree, n);
  // The correlations the restriction map fixes are not differenced.
  s.fixed.assign(Z(c.K2), 0);
  const ParameterRestrictionTable& t = c.restrictions;
  if (t.active != 0)
    for (int k = 1; k <= c.K2 && c.K1 + k <= kRestrictedParameterLimit; ++k)
      s.fixed[Z(k - 1)] = t.map[Z(c.K1 + k)] <= 0 ? 1 : 0;
  double F = 0.0;
  SetExitCode(ExitCode::kSettingUp);
  if (!SearchFreeParameters(kMultivariateProbitCriterionCode, s, ChosenOptimizerMethod(kMethodBfgs),
                            nfree, b, &F))
    return false;
  Vec H, gg;
  if (!InvertCurvatureAtEstimates(kMultivariateProbitCriterionCode, s, nfree, big, b, H, gg, F,
                                  kCriterionFailedError))
    return false;
  Vec work(big, 0.0);
  StoreLmStatistic(gg.data(), H.data(), nfree);
  if (restricted) {
    ExpandFreeEstimates(c.restrictions, nfree, n, b.data(), H.data(), work.data());
  }
  c.b.assign(b.begin(), b.begin() + n + 1);
  c.V.assign(H.begin(), H.begin() + n * n + 1);
  c.logl = -F;
  c.restricted = restricted;
  c.converged = OptimizerExitValue == kOptExitNormal;
  return true;
}

// The correlation of equations i and j (j < i) in the parameter vector.
int CorrelationPosition(const MprobitCommand& c, int i, int j) {
  return c.K1 + (i - 1) * (i - 2) / 2 + j;
}

Vec CorrelationMatrix(const MprobitCommand& c) {
  Vec R(Z(c.M * c.M + 1), 0.0);
  for (int i = 1; i <= c.M; ++i) {
    R[Z((i - 1) * c.M + i)] = 1.0;
    for (int j = 1; j < i; ++j) {
      const double r = c.b[Z(CorrelationPosition(c, i, j))];
      R[Z((i - 1) * c.M + j)] = R[Z((j - 1) * c.M + i)] = r;
    }
  }
  return R;
}

// Up to count variable-name slots below the label slots that no outcome or regressor of the
// command uses, from 900 down: the slots that hold no variable first, then the others.
std::vector<int> BorrowedLabelSlots(const MprobitCommand& c, int count) {
  std::vector<int> slots;
  if (count <= 0) return slots;
  std::vector<char> used(Z(kFirstLabelSlot), 0);
  for (int v : c.y) used[Z(v)] = 1;
  for (const auto& list : c.rhs)
    for (int v : list) used[Z(v)] = 1;
  for (const bool empty_only : {true, false})
    for (int slot = kFirstLabelSlot - 1; slot > 1 && static_cast<int>(slots.size()) < count;
         --slot) {
      if (used[Z(slot)] != 0) continue;
      if (VariableNameTable[At(slot)].blank() != empty_only) continue;
      used[Z(slot)] = 1;
      slots.push_back(slot);
    }
  return slots;
}

// Names lent to variable-name slots for the rows of a table, each slot's own name put back
// when this goes out of scope.
class BorrowedNames {
 public:
  BorrowedNames() = default;
  BorrowedNames(const BorrowedNames&) = delete;
  BorrowedNames& operator=(const BorrowedNames&) = delete;
  ~BorrowedNames() { GiveBack(); }
  void GiveBack() {
    for (std::size_t i = held_.size(); i-- > 0;)
      VariableNameTable[At(held_[i].first)] = held_[i].second;
    held_.clear();
  }
  void Lend(int slot, const std::string& name) {
    held_.emplace_back(slot, VariableNameTable[At(slot)]);
    VariableNameTable[At(slot)] = EngineName(name);
  }

 private:
  std::vector<std::pair<int, EngineName>> held_;
};

// ;Keep=name: each row's simulated probability of its outcomes; ;Utility=namelist: the M
// indices (missing for the equations a row outside the selected sample does not use).
void KeepMprobitValues(const MprobitCommand& c) {
  const MultivariateProbitSample& s = c.s;
  if (KeepSlot(2) != 0) {
    ModelCommandSwitchesRecord& sw = ModelCommandSwitches;
    const RestoreOnExit list_word(sw.Word(kListSwitch), 0);
    // Only the ;Keep variable is made: the other keep slots are off for the call.
    const RestoreOnExit res(KeepSlot(1), 0);
    const RestoreOnExit prob(KeepSlot(3), 0);
    const RestoreOnExit group(KeepSlot(4), 0);
    const RestoreOnExit cprob(KeepSlot(5), 0);
    const RestoreOnExit iv_name(KeepSlot(6), 0);
    const RestoreOnExit kind(ModelVariableList.instrument_count, static_cast<int>(kPredictNone));
    std::vector<int> list{0};
    list.insert(list.end(), c.rhs[0].begin(), c.rhs[0].end());
    ComputePredictionsAndResiduals(list.data(), c.b.data(), nullptr);
    const int keep = KeepSlot(2);
    if (keep >= 2) {
      // The probabilities in blocks on the pool, then stored in row order.
      Vec P(Z(s.N), 0.0);
      CriterionBlockSums unused(0, false);
      SumCriterionOverBlocks(s.N, unused, [&](int first, int last, CriterionBlockSums&) {
        for (int o = first; o < last; ++o)
          P[Z(o)] = MultivariateProbitRowProbability(s, c.b.data(), o);
        return 0;
      });
      for (int o = 0; o < s.N; ++o) StoreDataCell(c.rows[Z(o)], keep - 1, P[Z(o)]);
    }
  }
  if (c.utility > 0) {
    const NamelistTableRecord& t = NamelistTable;
    for (int o = 0; o < s.N; ++o) {
      const double* x = s.x.data() + Z(o) * Z(s.K1);
      const bool outside = c.selection && s.y[Z(o * c.M + c.M - 1)] < 0.5;
      int at = 0;
      for (int i = 1; i <= c.M; ++i) {
        double a = 0.0;
        for (int k = 1; k <= s.count[Z(i - 1)]; ++k) a += c.b[Z(at + k)] * x[at + k - 1];
        at += s.count[Z(i - 1)];
        const int v = t.member[At(c.utility)][At(i)];
        StoreDataCell(c.rows[Z(o)], v - 1, outside && i < c.M ? GetMissingValueCode() : a);
      }
    }
  }
}

// LOGL_OBS, when it exists: w ln P of each row at the estimates (the last evaluation's).
void KeepObservationLogLikelihoods(const MprobitCommand& c) {
  const int logl_obs = FindVariable(EngineName("LOGL_OBS"));
  if (logl_obs <= 1 || c.s.logl.size() != Z(c.s.N)) return;
  StoreObservationTerms(DataAreaShape.SampleCount, logl_obs, false, c.NP,
                        [&](int k, ObservationTermsOut& out) {
                          if (k > c.s.N) return false;
                          out.logl = c.s.logl[Z(k - 1)];
                          return true;
                        });
}

void PostMprobitResults(MprobitCommand& c) {
  const int M = c.M, n = c.NP;
  OutputPageBuffer.line[At(1)] =
      OutputLine(recio::FormatLine("('Multivariate Probit Model:',I3,' equations.')", {M}));
  PrintModelResultsHeader(n, 0, 0.0, c.logl, EngineName("MVProbit"));
  AddResultsBoxLine(
      recio::FormatLine("('Replications for simulated probs. =',I4)", {c.s.replications}));
  if (c.selection) AddResultsBoxLine("The last equation is a selection rule.");

  EstimationResult r;
  r.b = c.b;
  r.V = c.V;
  r.form = CovarianceForm::kUnclustered;
  r.results_header = false;
  r.aux = c.means;
  r.aux.resize(Z(n + 5), 0.0);
  r.codes.assign(Z(n + 1), 0);
  int at = 0;
  for (int i = 1; i <= M; ++i) {
    const auto& rhs = c.rhs[Z(i - 1)];
    const std::string heading =
        c.selection && i == M
            ? recio::FormatLine("('Index function for selection rule by ',A8)",
                                {PaddedVariableName(c.y[Z(i - 1)])})
            : recio::FormatLine("('Index function for ',A8)", {PaddedVariableName(c.y[Z(i - 1)])});
    r.blocks.push_back({at + 1, i, heading});
    for (int v : rhs) r.codes[Z(++at)] = v;
  }
  // The correlations' rows: the first 99 take the label slots 901 .. 999; the rest (more
  // than 14 equations) borrow variable-name slots that no row of the table names, from 900
  // down, slots that hold no variable first, their names put back after the table.
  const std::vector<int> borrowed = BorrowedLabelSlots(c, c.K2 - kLabelSlots);
  BorrowedNames borrowed_names;
  int k = 0;
  for (int i = 2; i <= M; ++i)
    for (int j = 1; j < i; ++j) {
      const std::string name = recio::FormatLine("('R(',I2.2,',',I2.2,')')", {j, i});
      const int slot = k < kLabelSlots ? kFirstLabelSlot + k : borrowed[Z(k - kLabelSlots)];
      r.codes[Z(c.K1 + ++k)] = slot;
      if (slot >= kFirstLabelSlot)
        r.label_slots.push_back({slot, name});
      else
        borrowed_names.Lend(slot, name);
    }
  if (c.K2 > 0) r.blocks.push_back({c.K1 + 1, std::max(10, M + 1), "Correlation coefficients"});

  SetLikelihoodScalars(r, c.K1, c.s.N, c.logl);
  const Vec omega = CorrelationMatrix(c);
  const bool large = c.K1 > kStoredSlopeLimit;
  Vec slopes(c.b.begin(), c.b.begin() + c.K1 + 1);
  const Vec slope_V = LeadingBlock(c.V, n, c.K1);
  if (large) {
    r.stored.store = false;
  } else {
    r.stored.k = c.K1;
    r.stored.b = slopes;
    r.stored.V = slope_V;
    r.stored.third = omega;
    r.stored.third_name = "OMEGA";
  }
  StoredLabels& l = r.labels;
  l.list = r.codes;
  l.names.assign(Z(n + 1), EngineName());
  at = 0;
  for (int i = 1; i <= M; ++i)
    for (int v : c.rhs[Z(i - 1)]) {
      std::string field = PaddedVariableName(v).substr(0, 4);
      l.names[Z(++at)] = EngineName(recio::FormatLine("('B',I2.2,'_',A4)", {i, field}));
    }
  k = 0;
  for (int i = 2; i <= M; ++i)
    for (int j = 1; j < i; ++j)
      l.names[Z(c.K1 + ++k)] = EngineName(recio::FormatLine("('R',I2.2,I2.2)", {j, i}));
  r.table_entry.label = "MVProbit";
  r.table_entry.statistics = {{"Log-L   ", c.logl}};
  r.table_entry.after_table = true;
  // The label column of the table (the effects' tables take it too).
  r.heading_labels = MprobitTableHeading();
  const bool published = PublishEstimates(r);
  // The table and the ;Table= entry have read the borrowed names.
  borrowed_names.GiveBack();
  if (!published) return;
  int err = 0;
  if (large) {
    StoreNamedMatrix(std::span<const double>(omega.data() + 1, Z(M * M)), EngineName("OMEGA"), M, M,
                     err);
    if (err == 0)
      StoreNamedMatrix(std::span<const double>(slopes.data() + 1, Z(c.K1)), EngineName("B_"), c.K1,
                       1, err);
    if (err == 0)
      StoreNamedMatrix(std::span<const double>(slope_V.data() + 1, Z(c.K1 * c.K1)),
                       EngineName("VARB_"), c.K1, c.K1, err);
    if (err == 0) WriteOutputLine("Large B and VARB matrices stored as B_ and VARB_");
  } else {
    MatrixTable.rows[At(3)] = M;
    MatrixTable.columns[At(3)] = M;
  }
  KeepObservationLogLikelihoods(c);
  KeepMprobitValues(c);
  if (FindShortSubcommand("MAR")) {
    MprobitEffectsInput in{.M = M,
                           .y = c.y,
                           .rhs = c.rhs,
                           .K1 = c.K1,
                           .b = c.b,
                           .V = c.V,
                           .means = c.means,
                           .replications = c.s.replications,
                           .bootstrap = ModelCommandSwitches.form(2)};
    ReportMultivariateProbitEffects(in);
    // The replications the effects took.
    ModelCommandSwitches.form(2) = std::max(in.bootstrap, 50);
  }
}

// The separation check after the results: each equation its outcome and regressors over the
// rows of the sample (under ;Sel the others over the rows the selection rule keeps), the
// certain fit over all; after a fit that failed (a singular covariance, say) the data alone.
// The periods of a panel are not equations of their own: not checked.
void CheckMprobitSeparation(const MprobitCommand& c, bool fitted) {
  if (c.panel != 0) return;
  std::vector<SampleOutcomes> rows;
  for (int i = 1; i <= c.M; ++i)
    rows.push_back(ReadSampleOutcomes(c.y[Z(i - 1)], c.rhs[Z(i - 1)], OutcomeOrdering::kOrdered, 2,
                                      c.selection && i < c.M ? c.y[Z(c.M - 1)] : 0));
  std::vector<ChoiceFitCheck> eq;
  int first = 0;
  for (int i = 1; i <= c.M; ++i) {
    eq.push_back(SampleFitCheck(rows[Z(i - 1)], 2, OutcomeOrdering::kOrdered, c.NP, first,
                                fitted ? c.V.data() : nullptr, fitted && c.converged));
    eq.back().data_check = !c.restricted;
    first += static_cast<int>(c.rhs[Z(i - 1)].size());
  }
  if (fitted) eq.front().log_likelihood = c.logl;
  WarnOfSeparation(eq);
}

}  // namespace

void RunMultivariateProbit(ModelCommandRecord& command) {
  SetExitCode(ExitCode::kSettingUp);
  MprobitCommand c;
  if (!ReadMprobitCommand(c)) return;
  if (!LoadMprobitSample(c, command.random_parameters)) return;
  if (!FitMprobit(c)) {
    CheckMprobitSeparation(c, false);
    return;
  }
  PostMprobitResults(c);
  CheckMprobitSeparation(c, true);
}

}  // namespace tbk
