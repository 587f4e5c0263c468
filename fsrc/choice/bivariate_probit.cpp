// The bivariate probit and incidental truncation driver (see bivariate_probit.h).
#include "fsrc/choice/bivariate_probit.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "fsrc/choice/bivariate_probit_criterion.h"
#include "fsrc/choice/bivariate_probit_results.h"
#include "fsrc/choice/choice_observation_terms.h"
#include "fsrc/choice/free_parameters.h"
#include "fsrc/choice/jacobian_covariance.h"
#include "fsrc/core/command_buffer.h"
#include "fsrc/core/command_loop.h"
#include "fsrc/core/command_reader.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/table.h"
#include "fsrc/core/variable_list.h"
#include "fsrc/core/verb_tables.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/keys/parameter_restrictions.h"
#include "fsrc/estimation/optimizer/least_squares_start.h"
#include "fsrc/estimation/optimizer/optimizer.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/records/model_variable_list.h"
#include "fsrc/estimation/records/prescan_records.h"
#include "fsrc/estimation/records/random_parameters_hooks.h"
#include "fsrc/estimation/results/cluster_covariance.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/estimation/results/parameter_labels.h"
#include "fsrc/estimation/results/separation_check.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/normal_logistic.h"
#include "fsrc/numerics/packed_symmetric.h"
#include "fsrc/numerics/views.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {
BivariateProbitWorkRecord BivariateProbitWork;
// 1 while the running model reads four cell shares; the variables of the cells (0,0), (0,1),
// (1,0), (1,1) in entries 1..4.
int CellSharesSwitch = 0;
std::array<int, 5> CellShareVariables{};

constexpr int kParameterLimit = 150;
constexpr int kTooLargeError = 215;
constexpr int kBadValueError = 88;
constexpr int kBadValueLineError = 455;
constexpr int kLhsCountError = 454;
constexpr int kShareSumError = 456;
constexpr int kSimultaneousError = 809;
constexpr int kStartValuesError = 113;
constexpr int kSingularCovarianceError = 143;
constexpr int kCriterionFailedError = 137;
constexpr int kNoFreeParameterError = 46;
constexpr double kShareSumTolerance = 0.001;
constexpr double kRhoStartBound = 0.95;
constexpr double kIncidentalRhoStart = 0.5;

void NotAvailable(const std::string& form) {
  const std::string verb =
      CurrentModelCode == kModelIncidentalTruncation ? "INCIDENTAL;"
      : CurrentModelCode == kModelTetrachoricCorrelation
          ? "TCOR;"
          : (CurrentModelCode == kModelProbit ? "PROBIT;" : "BIVARIATE PROBIT;");
  ReportFormNotAvailable(verb + form);
}

// The first request of the command this version does not carry out, as the user wrote it.
std::string UnbuiltForm() {
  if (NonlinearModelType == -1) return "FEM";
  if (FindShortSubcommand("RPM") || FindShortSubcommand("LCM")) return "RPM";
  return FindUnbuiltOptimizerSubcommand({"LHS", "RHS",  "RH1", "RH2",  "HF1", "HF2", "WTS",
                                         "CHO", "SEL",  "MOD", "HOL",  "LOA", "OLS", "TRE",
                                         "TAB", "PRIN", "LIS", "KEE",  "RES", "FIL", "PRO",
                                         "SUM", "MAR",  "CLU", "STRA", "FPC", "DES"});
}

// The model as the command gives it, then as the driver orders it.
struct BivariateModel : BivariateEquations {
  std::vector<int> listwise_deleted_rows;         // the command's (ModelCommandRecord)
  RandomParametersSetupRecord random_parameters;  // the command's too
  bool load = false;
  std::array<int, 5> cells{};
  int wv = 1;
  bool rescale = false;
  double scale = 1.0;
  // The sample and its means (per parameter row: regressors, variance variables).
  BivariateProbitSample s;
  // The fit's restrictions, handed to the criterion with s.
  ParameterRestrictionTable restrictions;
  Vec means;
  int count = 0;
  // The fit.
  std::size_t big = 0;
  Vec b, V;
  int nfree = 0;
  bool restricted = false;
  double logl = 0.0;
  int exit_code = 0;
};

std::vector<int> ListEntries(int first, int count) {
  std::vector<int> v;
  for (int i = 0; i < count; ++i) v.push_back(ModelVariableList.Entry(first + i));
  return v;
}

// The last position (1-based) of v in list, 0 when absent.
int LastPosition(const std::vector<int>& list, int v) {
  for (int i = static_cast<int>(list.size()); i >= 1; --i)
    if (list[Z(i - 1)] == v) return i;
  return 0;
}

// The lists, forms and counts of the command. False after a reported error.
bool ReadBivariateCommand(BivariateModel& m) {
  ModelVariableListRecord& L = ModelVariableList;
  ModelCommandSwitchesRecord& S = ModelCommandSwitches;
  int err = 0;
  // BIVARIATE PROBIT with ;RPM, ;REM or ;LCM: the random-parameters driver takes the command
  // (partial observability, the selection form or the plain model).
  if (CurrentModelCode == kModelBivariateProbit && NonlinearModelType != -1 &&
      HandOnToRandomParameters(S.form(3) != 0               ? 26
                               : FindShortSubcommand("SEL") ? 18
                                                            : 25,
                               RecordOfDeletedRows(m.listwise_deleted_rows, m.random_parameters)))
    return false;
  // ;FEM: the selected bivariate probit by the fixed-effects estimator's two steps.
  if (CurrentModelCode == kModelBivariateProbit && HandOnToFixedEffects(18)) return false;
  const std::string form = UnbuiltForm();
  if (!form.empty()) {
    NotAvailable(form);
    return false;
  }
  const int model = CurrentModelCode;
  m.treatment = model == kModelProbit;
  m.tetrachoric = model == kModelTetrachoricCorrelation;
  m.w = model == kModelIncidentalTruncation ? 1 : 0;
  const int nl = L.lhs_count;
  std::vector<int> lhs = ListEntries(1, nl);
  m.rhs1 = ListEntries(nl + 1, L.rhs_count);
  m.rhs2 = ListEntries(nl + 1 + L.rhs_count, L.instrument_count);
  m.selection = FindShortSubcommand("SEL");
  // ;Model=Partial observability: the pre-scan's model-form word (any form named).
  m.partial = S.form(3) != 0;
  m.choice_based = S.form(5) == 1;
  m.hold = SubcommandGiven("HOL");
  m.load = NonlinearModelType == 2;
  if (!ReadSubcommandVariableList("HF1", m.hf1, nullptr) ||
      !ReadSubcommandVariableList("HF2", m.hf2, nullptr))
    return false;

  // The treatment hand-off: y on its regressors and d, d on the ;Rh2= list.
  if (m.treatment) {
    lhs.push_back(S.Word(kTreatmentVariable));
    m.rhs1.push_back(S.Word(kTreatmentVariable));
    m.selection = m.partial = m.choice_based = false;
    m.hf1.clear();
    m.hf2.clear();
  }
  if (m.tetrachoric) {
    m.rhs1 = {1};
    m.rhs2 = {1};
  }
  if (m.choice_based || m.w == 1 || m.hold) {
    m.hf1.clear();
    m.hf2.clear();
  }
  if (m.partial) {
    m.choice_based = m.hold = m.selection = false;
    m.load = false;
  }
  const int K1 = static_cast<int>(m.rhs1.size());
  const int K2 = static_cast<int>(m.rhs2.size());
  const int H = static_cast<int>(m.hf1.size() + m.hf2.size());
  m.n = K1 + K2 + m.w + 1 + H * (1 - m.w);
  if (m.n > kParameterLimit) {
    ReportError(kTooLargeError, err);
    return false;
  }
  if (K1 < 1 || K2 < 1) {
    NotAvailable(K1 < 1 ? "Rh1 (empty)" : "Rh2 (empty)");
    return false;
  }

  // The dependent variables.
  const int nlhs = static_cast<int>(lhs.size());
  if (m.w == 1) {
    m.y1 = lhs.empty() ? 0 : lhs[0];
    if (nlhs != 1) {
      ReportError(kLhsCountError, err);
      return false;
    }
  } else if (nlhs == 2) {
    m.y1 = lhs[0];
    m.y2 = lhs[1];
  } else if (nlhs == 4 && !m.selection && !m.partial) {
    m.shares = true;
    m.y1 = lhs[0];
    m.y2 = lhs[1];
    m.cells = {0, lhs[0], lhs[2], lhs[1], lhs[3]};
  } else {
    ReportErrorText(kLhsCountError, "This BIVARIATE probit model needs two LHS variables.", err);
    return false;
  }

  // Cell shares and partial observability predict no outcome pair: their prediction requests
  // are refused rather than left unread.
  if (m.w == 0 && (m.shares || m.partial))
    for (const char* key : {"LIS", "KEE", "RES", "PRO", "FIL"})
      if (FindShortSubcommand(key)) {
        NotAvailable(m.shares ? "List/Keep with shares" : "List/Keep (partial obs.)");
        return false;
      }

  // The recursive model: the outcome on the other side goes last in the second equation.
  if (m.w == 0 && H == 0 && !m.partial && !m.selection && !m.shares) {
    const int p2 = LastPosition(m.rhs1, m.y2);
    const int p1 = LastPosition(m.rhs2, m.y1);
    if (p1 > 0 && p2 > 0) {
      ReportErrorText(kSimultaneousError, "Fully simultaneous BVP model is not identified", err);
      return false;
    }
    if (p2 > 0) {
      std::swap(m.y1, m.y2);
      std::swap(m.rhs1, m.rhs2);
      m.rhs2.erase(m.rhs2.begin() + (p2 - 1));
      m.rhs2.push_back(m.y1);
    }
    if (p1 > 0) {
      m.rhs2.erase(m.rhs2.begin() + (p1 - 1));
      m.rhs2.push_back(m.y1);
    }
    if (p1 > 0 || p2 > 0) BivariateProbitWork.recursive_form = 1;
  }
  BivariateProbitWork.treatment_form = m.treatment ? 1 : 0;
  BivariateProbitWork.parameter_count = m.n;
  CellSharesSwitch = m.shares ? 1 : 0;
  CellShareVariables = m.cells;

  // Weights: a scale of 0 (as ;Choice leaves it) asks for weights of mean 1.
  m.wv = L.weight_variable;
  m.rescale = L.WeightsToMeanOne();
  m.scale = L.WeightScale();
  return true;
}

// The data pass: the checks of the outcomes, the sample rows and the means. False after a
// reported error.
bool LoadBivariateSample(BivariateModel& m) {
  int err = 0;
  BivariateProbitSample& s = m.s;
  s = BivariateProbitSample{};
  s.K1 = static_cast<int>(m.rhs1.size());
  s.K2 = static_cast<int>(m.rhs2.size());
  s.H1 = m.w == 0 ? static_cast<int>(m.hf1.size()) : 0;
  s.H2 = m.w == 0 ? static_cast<int>(m.hf2.size()) : 0;
  s.selection = m.selection;
  s.partial = m.partial;
  s.shares = m.shares;
  s.choice_based = m.choice_based;
  const int width = s.Width();
  std::vector<int> list{m.y1};
  const int at_y2 = static_cast<int>(list.size());
  if (m.w == 0) list.push_back(m.y2);
  const int at_cells = static_cast<int>(list.size());
  if (m.shares)
    for (int c = 1; c <= 4; ++c) list.push_back(m.cells[Z(c)]);
  const int at_weight = static_cast<int>(list.size());
  if (m.wv > 1) list.push_back(m.wv);
  const int at_x = static_cast<int>(list.size());
  for (const auto* part : {&m.rhs1, &m.rhs2, &m.hf1, &m.hf2})
    if (m.w == 0 || (part != &m.hf1 && part != &m.hf2))
      for (int v : *part) list.push_back(v);
  m.count = DataAreaShape.SampleCount;
  m.means.assign(Z(width + 3), 0.0);
  // The first bad value: which variable, the observation and the value.
  int bad_variable = 0, bad_ordinal = 0;
  double bad_value = 0.0, bad_sum = 0.0;
  bool bad_sum_found = false;
  WalkSampleValues(list, m.count, [&](int k, int, const double* X) {
    if (m.w == 0) {
      const double y1 = X[0], y2 = X[at_y2];
      const bool seen1 = !(m.selection && y2 < 0.5);
      if (m.shares) {
        double sum = 0.0;
        for (int c = 0; c < 4; ++c) {
          const double p = X[at_cells + c];
          if (p < 0.0 || p > 1.0) {
            bad_variable = m.cells[Z(c + 1)];
            bad_ordinal = k;
            bad_value = p;
            return false;
          }
          sum += p;
        }
        if (std::fabs(sum - 1.0) > kShareSumTolerance) {
          bad_sum_found = true;
          bad_ordinal = k;
          bad_sum = sum;
          return false;
        }
      } else {
        if (seen1 && (y1 < 0.0 || y1 > 1.0)) {
          bad_variable = m.y1;
          bad_ordinal = k;
          bad_value = y1;
          return false;
        }
        if (y2 < 0.0 || y2 > 1.0) {
          bad_variable = m.y2;
          bad_ordinal = k;
          bad_value = y2;
          return false;
        }
      }
      s.y2.push_back(y2);
    }
    s.y1.push_back(X[0]);
    if (m.shares) {
      // The cells (0,0), (0,1), (1,0), (1,1), in the order of CellShareVariables.
      for (int c = 0; c < 4; ++c) s.share.push_back(X[at_cells + c]);
    }
    s.w.push_back((m.wv > 1 ? X[at_weight] : 1.0) * m.scale);
    for (int j = 0; j < width; ++j) {
      s.x.push_back(X[at_x + j]);
      m.means[Z(j + 1)] += X[at_x + j];
    }
    return true;
  });
  if (bad_variable != 0) {
    ReportError(kBadValueError, err);
    EngineName name;
    GetVariableName(bad_variable, name);
    ReportErrorText(kBadValueLineError,
                    recio::FormatLine("(A8,': Obs. in sample=',I6,G14.5,14X)",
                                      {std::string(name.padded()), bad_ordinal, bad_value}),
                    err);
    return false;
  }
  if (bad_sum_found) {
    ReportErrorText(kShareSumError,
                    recio::FormatLine("('Obs=',I5,' Sum of Pij=',F6.4,'. Should be 1.')",
                                      {bad_ordinal, bad_sum}),
                    err);
    return false;
  }
  s.N = static_cast<int>(s.y1.size());
  if (s.N <= m.n) {
    ReportError(130, err);
    return false;
  }
  if (m.rescale && !NormaliseWeightsToCount(s.w, s.N, err)) return false;
  for (double& v : m.means) v /= s.N;
  if (m.selection)
    for (double y2 : s.y2) BivariateProbitWork.selected_count += y2 >= 0.5 ? 1 : 0;
  s.active = true;
  return true;
}

// Weighted least squares of y (rows with use set) on the K columns from `first` of the rows:
// the coefficients into b[1..K] and the standard error s. False when the moments are singular
// or there are too few rows.
bool SilentLeastSquares(const BivariateProbitSample& s, int first, int K, const Vec& y, double* b,
                        double& se) {
  const int width = s.Width();
  Vec A(Z(K * K + 1), 0.0), c(Z(K + 1), 0.0), work(Z(K + 1), 0.0);
  int used = 0;
  for (int i = 0; i < s.N; ++i) {
    const double* x = s.x.data() + Z(i) * Z(width) + Z(first) - 1;
    const double w = s.w[Z(i)];
    ++used;
    for (int r = 1; r <= K; ++r) {
      c[Z(r)] += w * x[r] * y[Z(i)];
      for (int q = 1; q <= r; ++q) A[Z(PackedIndex(r, q))] += w * x[r] * x[q];
    }
  }
  if (used <= K) return false;
  double logdet = 0.0;
  int singular = 0;
  InvertPackedSymmetricMatrix(logdet, K, A.data(), work.data(), 1, 0, singular);
  if (singular != 0) return false;
  const Mat1<const double> inverse(A, K, K);
  for (int r = 1; r <= K; ++r) {
    b[r] = 0.0;
    for (int q = 1; q <= K; ++q) b[r] += inverse(r, q) * c[Z(q)];
  }
  double ee = 0.0;
  for (int i = 0; i < s.N; ++i) {
    const double* x = s.x.data() + Z(i) * Z(width) + Z(first) - 1;
    double e = y[Z(i)];
    for (int k = 1; k <= K; ++k) e -= b[k] * x[k];
    ee += s.w[Z(i)] * e * e;
  }
  se = std::sqrt(ee / (used - K));
  return true;
}

// The least-squares start of one equation: its box (with the heading when given) and, with
// ;OLS, its table, or its covariance into `covariance` for a table of both equations. use: the
// rows that enter.
bool EquationStart(const BivariateModel& m, int first, int K, const std::vector<int>& reg0,
                   const Vec& y, const std::vector<char>& use, int lhs, const std::string& heading,
                   double* start, Vec* covariance = nullptr) {
  LeastSquaresStartData d;
  d.N = m.s.N;
  d.width = m.s.Width();
  d.first = first;
  d.K = K;
  d.x = m.s.x.data();
  d.w = m.s.w.data();
  d.y = y;
  d.use = use;
  d.heading = heading;
  d.covariance = covariance;
  std::vector<int> reg{0};
  reg.insert(reg.end(), reg0.begin(), reg0.end());
  Vec means{0.0};
  for (int k = 1; k <= K; ++k) means.push_back(m.means[Z(first + k)]);
  EngineName name;
  GetVariableName(lhs, name);
  const bool table = covariance == nullptr && ModelCommandSwitches.Word(kOlsSwitch) != 0;
  return FitLeastSquaresStart(d, reg, name, means, table, start);
}

// ;OLS: the two start regressions in one table, each under "Index function for" its outcome,
// with their block-diagonal covariance.
void WriteStartTable(const BivariateModel& m, const Vec& b, const Vec& V1, const Vec& V2) {
  const int K1 = m.s.K1, K2 = m.s.K2, K = K1 + K2;
  EstimationResult r;
  r.b.assign(b.begin(), b.begin() + K + 1);
  r.V.assign(Z(K * K + 1), 0.0);
  const Mat1<double> v(r.V, K, K);
  const Mat1<const double> v1(V1, K1, K1), v2(V2, K2, K2);
  for (int i = 1; i <= K1; ++i)
    for (int j = 1; j <= K1; ++j) v(i, j) = v1(i, j);
  for (int i = 1; i <= K2; ++i)
    for (int j = 1; j <= K2; ++j) v(K1 + i, K1 + j) = v2(i, j);
  r.codes.assign(1, 0);
  r.codes.insert(r.codes.end(), m.rhs1.begin(), m.rhs1.end());
  r.codes.insert(r.codes.end(), m.rhs2.begin(), m.rhs2.end());
  r.codes.push_back(0);
  r.aux.assign(m.means.begin(), m.means.begin() + K + 1);
  r.aux.resize(Z(K + 5), 0.0);
  auto heading = [](int y) {
    EngineName name;
    GetVariableName(y, name);
    return recio::FormatLine("('Index function for ',A8)", {std::string(name.padded())});
  };
  r.blocks = {{1, 1, heading(m.y1)}, {K1 + 1, 2, heading(m.y2)}};
  r.door = TableDoor::kPlain;
  // The second box has been written; the table starts a page of its own.
  ClearPageBuffer();
  OutputPageBuffer.count = 0;
  PublishTable(r);
}

// Start values: least squares of each equation, then the correlation; ;Start= replaces them.
// load_now: ;Load found a full list (the held equation is stored without estimates). False
// after a reported error.
bool StartBivariateParameters(BivariateModel& m, bool& load_now) {
  ModelCommandSwitchesRecord& S = ModelCommandSwitches;
  int err = 0;
  BivariateProbitSample& s = m.s;
  const int K1 = s.K1, K2 = s.K2, n = m.n;
  m.big = Z((n + 3) * (n + 3) + 1);
  m.b.assign(m.big, 0.0);
  m.V.assign(m.big, 0.0);
  load_now = false;
  Vec& b = m.b;
  if (m.w == 1) {
    // INCIDENTAL: y on each list; sigma the first fit's s, rho from the second.
    SetExitCode(ExitCode::kSingularMatrix);
    const std::vector<char> all(Z(s.N), 1);
    if (!EquationStart(m, 0, K1, m.rhs1, s.y1, all, m.y1,
                       "OLS Estimates of Incidental Truncation Model", b.data()))
      return false;
    double se1 = 0.0, se2 = 0.0;
    Vec gamma(Z(K2 + 1), 0.0);
    if (!SilentLeastSquares(s, 0, K1, s.y1, b.data(), se1) ||
        !SilentLeastSquares(s, K1, K2, s.y1, gamma.data(), se2)) {
      ReportError(131, err);
      return false;
    }
    for (int k = 1; k <= K2; ++k) b[Z(K1 + k)] = gamma[Z(k)];
    b[Z(n - 1)] = se1;
    double rho = gamma[1] / se1;
    if (std::fabs(rho) >= 1.0) rho = std::copysign(kIncidentalRhoStart, rho);
    b[Z(n)] = rho;
    return true;
  }

  // ;Start=list: at least K1 + K2 values; a rho outside (-1, 1) is refused (it starts at 0).
  int given = 0;
  const int pos = S.start_position();
  if (pos > 0) {
    DynamicTable<double> values(kVariableListLimit + 2, 0.0);
    int status = 0;
    ParseValueSpec(pos, values, given, status);
    if (status != 0 || given < K1 + K2) {
      ReportError(kStartValuesError, err);
      return false;
    }
    if (given >= n && std::fabs(values[Z(n)]) >= 1.0) given = n - 1;
    given = std::min(given, n);
    for (int i = 1; i <= given; ++i) b[Z(i)] = values[Z(i)];
    BivariateProbitWork.start_count = given;
    if (m.load) {
      load_now = true;
      return true;
    }
  }
  if (given == 0) {
    SetExitCode(ExitCode::kSingularMatrix);
    if (m.shares) {
      if (S.Word(kOlsSwitch) != 0)
        WriteOutputLine("OLS estimates are not computed for proportions data.");
    } else {
      // Linear probability regressions; with ;Selection the first over the rows with y2 = 1.
      std::vector<char> use1(Z(s.N), 1);
      const std::vector<char> all(Z(s.N), 1);
      if (m.selection)
        for (int i = 0; i < s.N; ++i) use1[Z(i)] = s.y2[Z(i)] >= 0.5 ? 1 : 0;
      Vec V1, V2;
      if (!EquationStart(m, 0, K1, m.rhs1, s.y1, use1, m.y1,
                         "OLS Starting Estimates for Bivariate Probit", b.data(), &V1) ||
          !EquationStart(m, K1, K2, m.rhs2, s.y2, all, m.y2, "", b.data() + K1, &V2))
        return false;
      if (S.Word(kOlsSwitch) != 0) WriteStartTable(m, b, V1, V2);
      // The correlation from the generalized residuals of the second equation.
      double sgg = 0.0, sxg = 0.0;
      const int width = s.Width();
      for (int i = 0; i < s.N; ++i) {
        const double y2 = s.y2[Z(i)];
        if (m.selection && y2 < 0.5) continue;
        const double* x = s.x.data() + Z(i) * Z(width);
        double a = 0.0, c = 0.0;
        for (int k = 0; k < K1; ++k) a += x[k] * b[Z(k + 1)];
        for (int k = 0; k < K2; ++k) c += x[K1 + k] * b[Z(K1 + k + 1)];
        double pdf = 0.0, m0 = 0.0, m1 = 0.0;
        NormalCdfPdfMills(c, pdf, m0, m1);
        const double g = y2 * m1 + (1.0 - y2) * m0;
        sgg += g * g;
        sxg += (s.y1[Z(i)] - a) * g;
      }
      double rho = sgg > 0.0 ? sxg / sgg : 0.0;
      if (std::fabs(rho) >= kRhoStartBound) rho = std::copysign(kRhoStartBound, rho);
      b[Z(n)] = rho;
    }
    if (m.load) load_now = true;
  }
  return true;
}

// The fit: restrictions, the optimiser, the covariance (the inverse of the outer products,
// the sandwich for a choice-based sample), rho and its variance back from theta. False after
// a reported error.
bool FitBivariateModel(BivariateModel& m) {
  int err = 0;
  BivariateProbitSample& s = m.s;
  const int n = m.n;
  Vec& b = m.b;
  Vec& V = m.V;
  const int code = m.w == 0 ? kBivariateProbitCriterionCode : kIncidentalTruncationCriterionCode;
  // Restrictions over the n parameters (rho itself while they are in force).
  int& nfree = m.nfree;
  nfree = n;
  if (!ReadFreeStartValues(m.restrictions, b.data(), n, m.big, nfree)) return false;
  s.restrictions = &m.restrictions;
  m.restricted = ParametersRestricted(m.restrictions, nfree, n);
  s.transformed = m.w == 0 && !m.restricted;
  if (s.transformed) b[Z(n)] = std::log((1.0 + b[Z(n)]) / (1.0 - b[Z(n)]));
  double F = 0.0;
  {
    // Unless ;Alg= names a method: BFGS for the binary family, BHHH on the outer products for
    // INCIDENTAL, whose likelihood is flat along the selection index.
    const RestoreOnExit method(OptimizerSettings.method,
                               ChosenOptimizerMethod(m.w == 1 ? kMethodBhhh : kMethodBfgs));
    const RestoreOnExit start(ModelCommandSwitches.start_position(), 0);
    SetExitCode(ExitCode::kSettingUp);
    if (!SearchFreeParameters(code, s, std::nullopt, nfree, b, &F)) return false;
  }

  // The outer products at the estimates, inverted.
  Vec H, gg;
  if (!InvertCurvatureAtEstimates(code, s, nfree, m.big, b, H, gg, F, kCriterionFailedError))
    return false;
  Vec work(m.big, 0.0);
  V.assign(H.begin(), H.begin() + static_cast<std::ptrdiff_t>(nfree * nfree + 1));
  V.resize(m.big, 0.0);
  StoreLmStatistic(gg.data(), V.data(), nfree);

  // rho and its variance from theta.
  if (s.transformed) {
    const double rho = BivariateProbitRho(b[Z(n)], true);
    const double d = 0.5 * (1.0 - rho * rho);
    b[Z(n)] = rho;
    const Mat1<double> v(V, n, n);
    for (int j = 1; j <= n; ++j) {
      v(n, j) *= d;
      v(j, n) *= d;
    }
  }

  // A choice-based sample: V := (G V G)^-1 with G the exact Hessian; V stays as it was when
  // the product cannot be inverted.
  if (m.choice_based && m.w == 0 && s.analytic_hessian.size() > Z(nfree * (nfree + 1) / 2)) {
    Vec G(Z(nfree * nfree + 1), 0.0);
    const Mat1<double> g(G, nfree, nfree);
    for (int i = 1; i <= nfree; ++i)
      for (int j = 1; j <= nfree; ++j)
        g(i, j) = s.analytic_hessian[Z(PackedIndex(std::max(i, j), std::min(i, j)))];
    // G is symmetric: G V G is G V G', with room for the inverse.
    Vec GVG = JacobianCovariance(G, V.data(), nfree, nfree);
    GVG.resize(m.big, 0.0);
    PackSymmetricMatrix(GVG.data(), nfree);
    double logdet = 0.0;
    int bad = 0;
    InvertPackedSymmetricMatrix(logdet, nfree, GVG.data(), work.data(), 1, 0, bad);
    if (bad == 0) {
      std::copy(GVG.begin(), GVG.begin() + nfree * nfree + 1, V.begin());
    } else {
      ReportError(447, err);
    }
  }

  // Back to all n parameters.
  if (m.restricted) {
    ExpandFreeEstimates(m.restrictions, nfree, n, b.data(), V.data(), work.data());
  }
  m.logl = -F;
  return true;
}

// LOGL_OBS and, with ;Cluster=, the cluster sums of the weighted scores (in the reported
// parameters: the slopes and rho) at the estimates.
void KeepObservationTerms(const BivariateModel& m) {
  const BivariateProbitSample& s = m.s;
  const int n = m.n;
  KeepChoiceObservationTerms(
      s.N, s.w.data(), n, m.count, ClusterSampleSpecRecord::cluster() != 0, [&] {
        return [&](int o, double& ell, Vec& G) {
          std::fill(G.begin(), G.end(), 0.0);
          if (m.w == 0)
            BivariateProbitRowTerms(s, m.b.data(), m.b[Z(n)], o, ell, G.data());
          else
            IncidentalTruncationRowTerms(s, m.b.data(), o, ell, G.data());
          return true;
        };
      });
}

BivariateFitView ViewOf(const BivariateModel& m) {
  BivariateFitView v;
  static_cast<BivariateEquations&>(v) = m;
  // Both equations a constant only: the tetrachoric correlation, however the command named it.
  v.tetrachoric =
      m.tetrachoric || (m.w == 0 && m.rhs1 == std::vector<int>{1} && m.rhs2 == std::vector<int>{1});
  v.recursive = BivariateProbitWork.recursive_form != 0;
  if (m.w != 0) {
    v.hf1.clear();
    v.hf2.clear();
  }
  v.N = m.s.N;
  v.b = &m.b;
  v.V = &m.V;
  v.means = &m.means;
  v.logl = m.logl;
  v.selected = BivariateProbitWork.selected_count;
  return v;
}

}  // namespace

// The separation check of the binary forms over the rows of the fit: each equation its own
// outcome and regressors (under ;Selection the first equation over the rows with y2 = 1), the
// certain fit over both.
void CheckBivariateSeparation(const BivariateModel& m) {
  const BivariateProbitSample& s = m.s;
  if (m.w != 0 || m.shares || m.partial || s.N < 1) return;
  std::vector<int> outcome1(Z(s.N)), outcome2(Z(s.N));
  Vec w1(Z(s.N)), w2(Z(s.N));
  for (int o = 0; o < s.N; ++o) {
    outcome1[Z(o)] = s.y1[Z(o)] > 0.5 ? 1 : 0;
    outcome2[Z(o)] = s.y2[Z(o)] > 0.5 ? 1 : 0;
    w2[Z(o)] = s.w[Z(o)];
    w1[Z(o)] = m.selection && outcome2[Z(o)] == 0 ? 0.0 : s.w[Z(o)];
  }
  std::vector<int> reg1{0}, reg2{0};
  reg1.insert(reg1.end(), m.rhs1.begin(), m.rhs1.end());
  reg2.insert(reg2.end(), m.rhs2.begin(), m.rhs2.end());
  std::array<ChoiceFitCheck, 2> eq;
  for (int e = 0; e < 2; ++e) {
    ChoiceFitCheck& f = eq[Z(e)];
    f.N = s.N;
    f.K = e == 0 ? s.K1 : s.K2;
    f.stride = s.Width();
    f.x = s.x.data() + (e == 0 ? 0 : s.K1);
    f.outcome = e == 0 ? outcome1 : outcome2;
    f.w = e == 0 ? w1 : w2;
    f.regressor = e == 0 ? reg1 : reg2;
    f.data_check = !m.restricted;
    f.n = m.n;
    f.first = e == 0 ? 0 : s.K1;
    f.V = m.V.data();
    f.converged = OptimizerExitValue == kOptExitNormal;
  }
  eq[0].log_likelihood = m.logl;
  WarnOfSeparation(eq);
}

bool IsProbitTreatmentForm() {
  const ModelVariableListRecord& L = ModelVariableList;
  ModelCommandSwitchesRecord& S = ModelCommandSwitches;
  return CurrentModelCode == kModelProbit && S.Word(kTreatmentSwitch) != 0 &&
         S.Word(kTreatmentVariable) > 1 && L.lhs_count == 1 && L.instrument_count > 0;
}

void EstimateBivariateProbit(ModelCommandRecord& command) {
  BivariateProbitWork = BivariateProbitWorkRecord{};
  CellSharesSwitch = 0;
  CellShareVariables = {};
  SetExitCode(ExitCode::kSettingUp);
  // Incidental truncation is never clustered: ;Cluster= is dropped.
  if (CurrentModelCode == kModelIncidentalTruncation) ClusterSampleSpecRecord::cluster() = 0;
  BivariateModel m;
  m.listwise_deleted_rows = command.listwise_deleted_rows;
  m.random_parameters = command.random_parameters;
  if (!ReadBivariateCommand(m)) return;
  if (!LoadBivariateSample(m)) return;
  bool load_now = false;
  if (!StartBivariateParameters(m, load_now)) return;
  if (load_now) {
    // ;Load: the held equation from the start values, without estimates or output; its
    // covariance region is zero.
    std::fill(m.V.begin(), m.V.end(), 0.0);
    StoreBivariateHold(ViewOf(m));
    return;
  }
  if (!FitBivariateModel(m)) return;
  KeepObservationTerms(m);
  PostBivariateProbitResults(ViewOf(m));
  CheckBivariateSeparation(m);
}

}  // namespace tbk
