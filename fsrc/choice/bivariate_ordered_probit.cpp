// The bivariate ordered probit driver (see bivariate_ordered_probit.h).
#include "fsrc/choice/bivariate_ordered_probit.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "fsrc/choice/binary_choice_reports.h"
#include "fsrc/choice/bivariate_ordered_criterion.h"
#include "fsrc/choice/free_parameters.h"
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
#include "fsrc/core/verb_tables.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/effects/predictions.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/keys/parameter_restrictions.h"
#include "fsrc/estimation/optimizer/optimizer.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/records/model_variable_list.h"
#include "fsrc/estimation/records/partials_model_setup.h"
#include "fsrc/estimation/results/coefficient_table.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/estimation/results/likelihood_header.h"
#include "fsrc/estimation/results/parameter_labels.h"
#include "fsrc/numerics/bivariate_normal.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/normal_logistic.h"
#include "fsrc/numerics/packed_symmetric.h"
#include "fsrc/numerics/views.h"
#include "platform/recio/format.h"

namespace tbk {
namespace {

constexpr int kModelError = 715;
constexpr int kLargestOutcome = 20;
constexpr int kRhoSlot = 950;
constexpr int kSingularCovarianceError = 143;
constexpr int kCriterionFailedError = 137;

void NotAvailable(const std::string& form) {
  const std::string verb = CurrentModelCode == kModelPolychoricCorrelation ? "PCOR;" : "ORDERED;";
  ReportFormNotAvailable(verb + form);
}

struct BivariateOrderedModel {
  bool pcor = false;
  bool recursive = false;
  int y1 = 0, y2 = 0;
  std::vector<int> rhs1, rhs2;
  int wv = 0;
  double scale = 1.0;
  BivariateOrderedSample s;
  // The fit's restrictions, handed to the criterion with s.
  ParameterRestrictionTable restrictions;
  std::vector<int> rows;                 // the data row of each sample observation
  int keep1 = -1, keep2 = -1, res = -1;  // data columns of the kept predictions (-1: none)
  Vec means;                             // 1..K1+K2
  Vec b, V;                              // NP; NP x NP by rows (rho itself last)
  double logl = 0.0;
};

bool ReadCommand(BivariateOrderedModel& m) {
  ModelVariableListRecord& L = ModelVariableList;
  m.pcor = CurrentModelCode == kModelPolychoricCorrelation;
  const std::string form = m.pcor ? FindUnbuiltOptimizerSubcommand({"LHS", "RHS", "RH2", "WTS"})
                                  : FindUnbuiltOptimizerSubcommand(
                                        {"LHS", "RHS", "RH2", "WTS", "KEE", "RES", "LIS", "FIL"});
  if (!form.empty()) {
    NotAvailable(form);
    return false;
  }
  if (m.pcor) {
    if (L.lhs_count != 1 || L.rhs_count != 1) {
      NotAvailable("Lhs and Rhs other than one variable each");
      return false;
    }
    m.y1 = L.Entry(1);
    m.y2 = L.Entry(2);
    m.rhs1 = {1};
    m.rhs2 = {1};
  } else {
    m.y1 = L.Entry(1);
    m.y2 = L.Entry(2);
    for (int i = 1; i <= L.rhs_count; ++i) m.rhs1.push_back(L.Entry(L.lhs_count + i));
    for (int i = 1; i <= L.instrument_count; ++i)
      m.rhs2.push_back(L.Entry(L.lhs_count + L.rhs_count + i));
    if (m.rhs1.empty() || m.rhs2.empty()) {
      NotAvailable("Rhs (empty)");
      return false;
    }
  }
  m.wv = L.weight_variable;
  m.scale = m.wv > 1 && L.weight_scale != 0.0 ? L.weight_scale : 1.0;
  return true;
}

// The data pass: the outcome checks, the counts, the means and the rows. False after a
// reported error.
bool LoadSample(BivariateOrderedModel& m, Vec& c1, Vec& c2) {
  BivariateOrderedSample& s = m.s;
  s = BivariateOrderedSample{};
  s.K1 = static_cast<int>(m.rhs1.size());
  s.K2 = static_cast<int>(m.rhs2.size());
  std::vector<int> list{m.y1, m.y2};
  if (m.wv > 1) list.push_back(m.wv);
  const int at_x = static_cast<int>(list.size());
  list.insert(list.end(), m.rhs1.begin(), m.rhs1.end());
  list.insert(list.end(), m.rhs2.begin(), m.rhs2.end());
  std::vector<int> n1(Z(kLargestOutcome + 1), 0), n2(Z(kLargestOutcome + 1), 0);
  std::string bad;
  int J1 = -1, J2 = -1;
  Vec sums(Z(s.K1 + s.K2 + 1), 0.0);
  m.rows.clear();
  WalkSampleValues(list, DataAreaShape.SampleCount, [&](int, int row, const double* X) {
    int v[2];
    for (int j = 0; j < 2; ++j) {
      v[j] = static_cast<int>(X[j] + 0.05);
      if (X[j] + 0.05 < 0.0 || v[j] > kLargestOutcome) {
        bad = "One of the LHS variables takes a value > 20.";
        return false;
      }
      if (std::fabs(v[j] - X[j]) > 0.0001) {
        bad = "Noninteger value found for one of the LHS variables";
        return false;
      }
    }
    ++n1[Z(v[0])];
    ++n2[Z(v[1])];
    m.rows.push_back(row);
    J1 = std::max(J1, v[0]);
    J2 = std::max(J2, v[1]);
    s.y1.push_back(v[0]);
    s.y2.push_back(v[1]);
    s.w.push_back((m.wv > 1 ? X[2] : 1.0) * m.scale);
    for (int k = 0; k < s.K1 + s.K2; ++k) {
      s.x.push_back(X[at_x + k]);
      sums[Z(k + 1)] += X[at_x + k];
    }
    return true;
  });
  if (!bad.empty()) {
    ReportErrorText(kModelError, bad);
    return false;
  }
  s.N = static_cast<int>(s.y1.size());
  if (s.N == 0) {
    int err = 0;
    ReportError(130, err);
    return false;
  }
  if (J1 * J2 == 1) {
    ReportErrorText(kModelError, "Both LHS variables are dichotomous. Use BIVARIATE PROBIT.");
    return false;
  }
  for (const auto& [y, n, J] : {std::tuple{m.y1, &n1, J1}, std::tuple{m.y2, &n2, J2}})
    for (int k = 0; k <= J; ++k)
      if ((*n)[Z(k)] == 0) {
        ReportErrorText(kModelError,
                        recio::FormatLine("(A8,' never takes value ',I2,' Model is inestimable.')",
                                          {PaddedVariableName(y), k}));
        return false;
      }
  if (J1 < 1 || J2 < 1) {
    ReportErrorText(kModelError,
                    recio::FormatLine("(A8,' never takes value ',I2,' Model is inestimable.')",
                                      {PaddedVariableName(J1 < 1 ? m.y1 : m.y2), 1}));
    return false;
  }
  s.J1 = J1;
  s.J2 = J2;
  m.means.assign(Z(s.K1 + s.K2 + 1), 0.0);
  for (int k = 1; k <= s.K1 + s.K2; ++k) m.means[Z(k)] = sums[Z(k)] / s.N;
  c1.assign(Z(J1 + 1), 0.0);
  c2.assign(Z(J2 + 1), 0.0);
  double run1 = 0.0, run2 = 0.0;
  for (int k = 0; k <= J1; ++k) c1[Z(k)] = (run1 += n1[Z(k)]) / s.N;
  for (int k = 0; k <= J2; ++k) c2[Z(k)] = (run2 += n2[Z(k)]) / s.N;
  s.active = true;
  return true;
}

// Start values reproducing each outcome's frequencies with a constant alone; rho 0.
void StartValues(BivariateOrderedModel& m, const Vec& c1, const Vec& c2) {
  const BivariateOrderedSample& s = m.s;
  const int n = s.NP();
  m.b.assign(Z(n + 1), 0.0);
  const auto fill = [&](const Vec& c, int at_b, int at_mu, int J, const std::vector<int>& rhs) {
    const auto one = std::find(rhs.begin(), rhs.end(), 1);
    const double b0 = InverseNormalCdfRaw(1.0 - c[0]);
    if (one != rhs.end()) m.b[Z(at_b + 1 + (one - rhs.begin()))] = b0;
    for (int k = 1; k <= J - 1; ++k) m.b[Z(at_mu + k)] = InverseNormalCdfRaw(c[Z(k)]) + b0;
  };
  fill(c1, 0, s.K1 + s.K2, s.J1, m.rhs1);
  fill(c2, s.K1, s.K1 + s.K2 + s.J1 - 1, s.J2, m.rhs2);
}

// ;Start=list in the order b1, mu1, b2, mu2 and (optionally) rho: false after a reported
// error.
bool ReadStartValues(BivariateOrderedModel& m) {
  const int pos = ModelCommandSwitches.start_position();
  if (pos <= 0) return true;
  const BivariateOrderedSample& s = m.s;
  const int n = s.NP();
  DynamicTable<double> values(Z(n + 8), 0.0);
  int given = 0, status = 0;
  ParseValueSpec(pos, values, given, status);
  if (status != 0) {
    ReportErrorText(kModelError, "Unuseable starting vector. Needs B1,MU1,B2,MU2 (RHO opt.)");
    return false;
  }
  if (given != n && given != n - 1) {
    ReportErrorText(kModelError, "The wrong number of starting values was found.");
    return false;
  }
  const double rho = given == n ? values[Z(n)] : 0.0;
  if (std::fabs(rho) >= 1.0) {
    ReportErrorText(kModelError, "Absolute value of start value for RHO is greater than 1.");
    return false;
  }
  const int K1 = s.K1, K2 = s.K2, T1 = s.J1 - 1, T2 = s.J2 - 1;
  int at = 0;
  for (int k = 1; k <= K1; ++k) m.b[Z(k)] = values[Z(++at)];
  for (int k = 1; k <= T1; ++k) m.b[Z(K1 + K2 + k)] = values[Z(++at)];
  for (int k = 1; k <= K2; ++k) m.b[Z(K1 + k)] = values[Z(++at)];
  for (int k = 1; k <= T2; ++k) m.b[Z(K1 + K2 + T1 + k)] = values[Z(++at)];
  m.b[Z(n)] = rho;
  return true;
}

bool Fit(BivariateOrderedModel& m) {
  BivariateOrderedSample& s = m.s;
  const int n = s.NP();
  const std::size_t big = Z((n + 2) * (n + 2) + 1);
  Vec b = m.b;
  b.resize(big, 0.0);
  // The start values were read before (rho, not theta). The correlation enters as
  // theta = atanh(rho), the last parameter, restricted or not: a value ;Rst= or ;Cml: fixes it
  // at is theta's.
  const RestoreOnExit start(ModelCommandSwitches.start_position(), 0);
  b[Z(n)] = std::atanh(b[Z(n)]);
  int nfree = n;
  {
    Vec bfree(big, 0.0);
    int status = 0;
    ParseRestrictionList(m.restrictions, b.data(), n, bfree.data(), nfree, status);
    if (status != 0) return false;
    for (int i = 1; i <= nfree; ++i) b[Z(i)] = bfree[Z(i)];
  }
  s.restrictions = &m.restrictions;
  const bool restricted = ParametersRestricted(m.restrictions, nfree, n);
  s.logl0 = 1e10;
  double F = 0.0;
  SetExitCode(ExitCode::kSettingUp);
  if (!SearchFreeParameters(kBivariateOrderedCriterionCode, s, ChosenOptimizerMethod(kMethodBfgs),
                            nfree, b, &F))
    return false;
  Vec H, gg;
  if (!InvertCurvatureAtEstimates(kBivariateOrderedCriterionCode, s, nfree, big, b, H, gg, F,
                                  kCriterionFailedError)) {
    ReportErrorText(kModelError, "Exiting from function computation with error.");
    return false;
  }
  Vec work(big, 0.0);
  StoreLmStatistic(gg.data(), H.data(), nfree);
  if (restricted) {
    // Back to all n parameters: a fixed parameter has no variance.
    ExpandFreeEstimates(m.restrictions, nfree, n, b.data(), H.data(), work.data());
  }
  // rho and its row and column of the covariance from theta.
  const double theta = b[Z(n)];
  const double rho = std::tanh(theta);
  const double d = 1.0 - rho * rho;
  b[Z(n)] = rho;
  const Mat1<double> v(H, n, n);
  for (int j = 1; j <= n; ++j) {
    v(n, j) *= d;
    v(j, n) *= d;
  }
  m.b.assign(b.begin(), b.begin() + n + 1);
  m.V.assign(H.begin(), H.begin() + n * n + 1);
  m.logl = -F;
  return true;
}

std::string Heading(const char* text, int y) {
  return recio::FormatLine(std::string("('") + text + "',A8)", {PaddedVariableName(y)});
}

// The cross tabulation of y1 by y2 (CROSSTAB, weighted as the model), run as a model command of
// its own; the model's switches, lists, set-up for partial effects and result scalars are
// those of this command again afterwards.
void CrossTabulateOutcomes(const BivariateOrderedModel& m) {
  const auto trimmed = [](int v) {
    std::string name = PaddedVariableName(v);
    name.erase(name.find_last_not_of(' ') + 1);
    return name;
  };
  std::string text = "LHS=" + trimmed(m.y1) + ";RHS=" + trimmed(m.y2);
  if (m.wv > 1) text += ";WTS=" + trimmed(m.wv);
  text += "$";
  const RestoreOnExit switches(ModelCommandSwitches);
  const RestoreOnExit lists(ModelVariableList);
  const RestoreOnExit partials(PartialsModelSetup);
  const RestoreOnExit scalars(ScalarTable.value);
  RunModelCommandText("CROSSTAB", text);
}

// The set-up of PARTIALS: the probability of an outcome pair (7, the recursive form 77), the
// joint probability of (1, 1) until ;Prob(...) asks for another. The list holds the regressors,
// then 0 for the thresholds and rho, then y1 and y2.
void SetUpPartials(const BivariateOrderedModel& m, EstimationResult& r) {
  const BivariateOrderedSample& s = m.s;
  const int n = s.NP();
  PartialsSetup& p = r.partials;
  p.type = FittedFunctionCode(m.recursive ? FittedFunction::kRecursiveBivariateOrderedProbit
                                          : FittedFunction::kBivariateOrderedProbit);
  p.b.assign(m.b.begin(), m.b.begin() + n + 1);
  p.V.assign(m.V.begin(), m.V.begin() + n * n + 1);
  p.list.assign(1, 0);
  p.list.insert(p.list.end(), m.rhs1.begin(), m.rhs1.end());
  p.list.insert(p.list.end(), m.rhs2.begin(), m.rhs2.end());
  p.list.resize(Z(n + 1), 0);
  p.list.push_back(m.y1);
  p.list.push_back(m.y2);
  p.list.push_back(0);
  p.m1 = s.K1;
  p.m2 = s.K2;
  PartialsModelSetupRecord& setup = PartialsModelSetup;
  setup.second_counts[1] = s.J1 - 1;
  setup.second_counts[2] = s.J2 - 1;
  setup.outcome_form = 1;
  setup.analysis_mode = kJointOutcomes;
  setup.value1 = setup.value2 = 1;
  setup.joint_forbidden = 0;
}

void Post(BivariateOrderedModel& m) {
  const BivariateOrderedSample& s = m.s;
  const int n = s.NP(), K1 = s.K1, K2 = s.K2, J1 = s.J1, J2 = s.J2;
  const bool constants = K1 == 1 && K2 == 1 && m.rhs1[0] == 1 && m.rhs2[0] == 1;
  OutputPageBuffer.line[At(1)] = OutputLine(m.pcor ? "Polychoric Correlation for Ordered Variables"
                                            : m.recursive ? "Recursive Semi-Ordered Probit Model"
                                                          : "Bivariate Ordered Probit Model");
  PrintModelResultsHeader(n, K1 + K2 - 1, s.logl0, m.logl, EngineName("BivOrdPr"));
  if (m.pcor) {
    AddResultsBoxLine(
        recio::FormatLine("(A8,' = 0, 1, ..., ',I2)", {PaddedVariableName(m.y1), J1}));
    AddResultsBoxLine(
        recio::FormatLine("(A8,' = 0, 1, ..., ',I2)", {PaddedVariableName(m.y2), J2}));
  }
  EstimationResult r;
  r.form = CovarianceForm::kUnclustered;
  r.results_header = false;
  const std::string corr =
      constants ? recio::FormatLine("('Polychoric Correlation for ',A8,' and ',A8)",
                                    {PaddedVariableName(m.y1), PaddedVariableName(m.y2)})
                : "Disturbance Correlation = RHO(1,2)";
  const char* index =
      constants ? "Mean inverse probability for " : "Index function for Probability Model for ";
  if (m.pcor) {
    // The two constants and rho.
    const std::vector<int> keep = {1, 2, n};
    r.b = {0.0};
    r.V.assign(10, 0.0);
    for (int i = 0; i < 3; ++i) {
      r.b.push_back(m.b[Z(keep[Z(i)])]);
      for (int j = 0; j < 3; ++j) r.V[Z(3 * i + j + 1)] = m.V[Z((keep[Z(i)] - 1) * n + keep[Z(j)])];
    }
    r.codes = {0, 1, 1, kRhoSlot};
    r.aux = {0.0, 1.0, 1.0, 0.0, 0.0, 0.0};
    r.blocks = {{1, 1, Heading(index, m.y1)}, {2, 2, Heading(index, m.y2)}, {3, 5, corr}};
    r.label_slots = {{kRhoSlot, "RHO(1,2)"}};
  } else {
    r.b = m.b;
    r.V = m.V;
    r.aux = m.means;
    r.aux.resize(Z(n + 5), 0.0);
    r.codes.assign(Z(n + 1), 0);
    int at = 0;
    for (int v : m.rhs1) r.codes[Z(++at)] = v;
    for (int v : m.rhs2) r.codes[Z(++at)] = v;
    int slot = kRhoSlot;
    for (int k = 1; k <= J1 - 1; ++k) {
      r.codes[Z(++at)] = ++slot;
      r.label_slots.push_back({slot, recio::FormatLine("(A4,'(',I2.2,')')", {"MU  ", k})});
    }
    for (int k = 1; k <= J2 - 1; ++k) {
      r.codes[Z(++at)] = ++slot;
      r.label_slots.push_back({slot, recio::FormatLine("(A4,'(',I2.2,')')", {"LMDA", k})});
    }
    r.codes[Z(n)] = kRhoSlot;
    r.label_slots.push_back({kRhoSlot, "RHO(1,2)"});
    r.blocks.push_back({1, 1, Heading(index, m.y1)});
    if (m.recursive) r.blocks.push_back({K1, 6, "Treatment (Binary) Variable"});
    r.blocks.push_back({K1 + 1, 2, Heading(index, m.y2)});
    if (J1 > 1)
      r.blocks.push_back(
          {K1 + K2 + 1, 3, Heading("Threshold Parameters for Probability Model for ", m.y1)});
    if (J2 > 1)
      r.blocks.push_back(
          {K1 + K2 + J1, 4, Heading("Threshold Parameters for Probability Model for ", m.y2)});
    r.blocks.push_back({n, 5, corr});
  }
  r.clear_first = kScalarSsqrd;
  r.clear_last = kScalarTheta;
  r.scalars = {{kScalarRho, m.b[Z(n)]},
               {kScalarKreg, static_cast<double>(K1 + K2)},
               {kScalarNreg, static_cast<double>(s.N)},
               {kScalarLogl, m.logl}};
  Vec thresholds{0.0};
  for (int k = 1; k <= J1 + J2 - 2; ++k) thresholds.push_back(m.b[Z(K1 + K2 + k)]);
  if (!m.pcor) {
    r.stored.k = K1 + K2;
    r.stored.b.assign(m.b.begin(), m.b.begin() + K1 + K2 + 1);
    r.stored.V = LeadingBlock(m.V, n, K1 + K2);
    r.table_entry.label = "BivOrdPr";
    r.table_entry.statistics = {{"Log-L   ", m.logl}, {"Log-L(0)", s.logl0}};
    r.table_entry.after_table = true;
  }
  r.stored.third = thresholds;
  r.stored.third_name = "THRESHLD";
  if (!m.pcor) SetUpPartials(m, r);
  // The label column of the table: the two outcomes.
  r.heading_labels = {EngineName(PaddedVariableName(m.y1)), EngineName(PaddedVariableName(m.y2))};
  // The cross tabulation of the outcomes follows the table (not after PCOR), before the
  // stored results.
  if (!PublishEstimates(r, [&] {
        if (!m.pcor) CrossTabulateOutcomes(m);
      }))
    return;
  MatrixTable.rows[At(3)] = J1 + J2 - 2;
  MatrixTable.columns[At(3)] = 1;
}

// ;Keep=name1,name2 and ;Res=name: the variables that receive the predicted y1, y2 and the
// predicted cell's probability, found or made (all missing) before estimation. False after a
// reported error.
bool PrepareKeptPredictions(BivariateOrderedModel& m) {
  if (m.pcor) return true;
  const int keep = KeepSlot(2), res = KeepSlot(1);
  if (keep != 0) {
    // The two names, separated by a comma within the first ten characters.
    int comma = 0;
    for (int p = keep; keep > 1 && p < keep + 10; ++p)
      if (CommandBuffer[p] == ',') {
        comma = p;
        break;
      } else if (CommandBuffer[p] == ';' || CommandBuffer[p] == '$') {
        break;
      }
    int first = keep, second = comma + 1, e1 = 1, e2 = 1;
    if (comma > keep) {
      FindOrCreateResultVariable(first, e1, ",");
      if (e1 == 0) FindOrCreateResultVariable(second, e2);
    }
    if (e1 != 0 || e2 != 0 || first == second) {
      ReportErrorText(kModelError, "Check setup for ;KEEP = name1,name2. Found an error.");
      return false;
    }
    m.keep1 = first;
    m.keep2 = second;
  }
  if (res != 0) {
    int column = res, e = 1;
    if (res > 1) FindOrCreateResultVariable(column, e);
    if (e != 0) {
      ReportErrorText(kModelError, "Check setup for ;RES = name. Found an error.");
      return false;
    }
    m.res = column;
  }
  return true;
}

// Each observation's cell probabilities (floored at 1e-20) at the estimates: the most probable
// joint outcome (the first of the largest) into the ;Keep variables, its probability into the
// ;Res variable, a line of the ;List; then their sums as the expected joint frequencies, with
// row and column totals, as a table of integers (y2's values across; transposed when y2 has
// more than eight values, refused when both have).
void PredictJointOutcomes(const BivariateOrderedModel& m) {
  const BivariateOrderedSample& s = m.s;
  const int n = s.NP(), K1 = s.K1, K2 = s.K2, J1 = s.J1, J2 = s.J2;
  const bool listing = ModelCommandSwitches.Word(kListSwitch) != 0;
  const double rho = m.b[Z(n)];
  if (listing) {
    const std::string rule(59, '-');
    for (const std::string& line :
         {std::string(), rule, std::string("Predictions for Bivariate Ordered Probit Model"),
          std::string("Predicted bivariate outcome has the highest probability"),
          recio::FormatLine("('Bivariate outcome (',A8,',',A8,'). RHO =',F8.5)",
                            {PaddedVariableName(m.y1), PaddedVariableName(m.y2), rho}),
          std::string("Observation   Actual   P(actual)  Predicted   P(predicted)"), rule})
      WriteOutputLine(line);
  }
  const auto T = [&](int at, int J, int k) {
    if (k <= 0) return -100.0;
    if (k == 1) return 0.0;
    if (k > J) return 100.0;
    return m.b[Z(at + k - 1)];
  };
  const int at1 = K1 + K2, at2 = at1 + J1 - 1;
  // The probability of cell (j1, j2) at the indices, floored at 1e-20.
  const auto cell_probability = [&](double a1, double a2, int j1, int j2) {
    const BivariateOrderedThresholdsRecord t{.upper1 = T(at1, J1, j1 + 1),
                                             .lower1 = T(at1, J1, j1),
                                             .upper2 = T(at2, J2, j2 + 1),
                                             .lower2 = T(at2, J2, j2)};
    double P = 0.0;
    BivariateRectangleProbability(a1, a2, rho, j1, J1, j2, J2, t, P);
    return std::max(P, 1e-20);
  };
  std::vector<Vec> cell(Z(J1 + 1), Vec(Z(J2 + 1), 0.0));
  for (int o = 0; o < s.N; ++o) {
    double best = -1.0, actual = 0.0;
    int best1 = 0, best2 = 0;
    const double* x = s.x.data() + Z(o) * Z(K1 + K2);
    double a1 = 0.0, a2 = 0.0;
    for (int k = 1; k <= K1; ++k) a1 += m.b[Z(k)] * x[k - 1];
    for (int k = 1; k <= K2; ++k) a2 += m.b[Z(K1 + k)] * x[K1 + k - 1];
    for (int j1 = 0; j1 <= J1; ++j1)
      for (int j2 = 0; j2 <= J2; ++j2) {
        const double P = cell_probability(a1, a2, j1, j2);
        cell[Z(j1)][Z(j2)] += P * s.w[Z(o)];
        if (P > best) {
          best = P;
          best1 = j1;
          best2 = j2;
        }
        if (j1 == s.y1[Z(o)] && j2 == s.y2[Z(o)]) actual = P;
      }
    const int row = m.rows[Z(o)];
    if (m.keep1 >= 1) StoreDataCell(row, m.keep1, best1);
    if (m.keep2 >= 1) StoreDataCell(row, m.keep2, best2);
    if (m.res >= 1) StoreDataCell(row, m.res, best);
    if (listing)
      WriteOutputLine(recio::FormatLine("(I5,I11,',',I2,F11.6,I8,',',I2,F15.6)",
                                        {row, s.y1[Z(o)], s.y2[Z(o)], actual, best1, best2, best}));
  }
  // ;Fill: the kept predictions also for every row of the data area outside the sample whose
  // regressors are present (the list and the table stay with the sample).
  if (ModelCommandSwitches.fill_switch() != 0 && (m.keep1 >= 1 || m.keep2 >= 1 || m.res >= 1)) {
    std::vector<char> in_sample(Z(DataAreaShape.RowCount + 2), 0);
    for (int row : m.rows)
      if (row >= 0 && row < static_cast<int>(in_sample.size())) in_sample[Z(row)] = 1;
    const RestoreOnExit every_row(EveryRowSwitch, 2);
    const int data_rows = std::min(DataAreaShape.ActiveRowCount, DataAreaShape.DataRowMark - 1);
    WalkSample(data_rows, [&](int) {
      const int row = DataAreaShape.CurrentRow;
      if (row >= 0 && row < static_cast<int>(in_sample.size()) && in_sample[Z(row)] != 0) return;
      const double* X = CurrentObservation.base();
      double a1 = 0.0, a2 = 0.0;
      for (int k = 1; k <= K1 + K2; ++k) {
        const int v = k <= K1 ? m.rhs1[Z(k - 1)] : m.rhs2[Z(k - K1 - 1)];
        if (IsMissingValue(X[v])) return;
        (k <= K1 ? a1 : a2) += m.b[Z(k)] * X[v];
      }
      double best = -1.0;
      int best1 = 0, best2 = 0;
      for (int j1 = 0; j1 <= J1; ++j1)
        for (int j2 = 0; j2 <= J2; ++j2) {
          const double P = cell_probability(a1, a2, j1, j2);
          if (P > best) {
            best = P;
            best1 = j1;
            best2 = j2;
          }
        }
      if (m.keep1 >= 1) StoreDataCell(row, m.keep1, best1);
      if (m.keep2 >= 1) StoreDataCell(row, m.keep2, best2);
      if (m.res >= 1) StoreDataCell(row, m.res, best);
    });
  }
  ModelCommandSwitches.fill_switch() = 0;
  if (J1 > 7 && J2 > 7) {
    ReportErrorText(kModelError, "Unable to display frequency table. Both dimensions > 8.");
    return;
  }
  const bool transposed = J2 > 7;
  const int rows = transposed ? J2 : J1, columns = transposed ? J1 : J2;
  const std::string across = PaddedVariableName(transposed ? m.y1 : m.y2),
                    down = PaddedVariableName(transposed ? m.y2 : m.y1);
  const auto value = [&](int r, int c) { return transposed ? cell[Z(c)][Z(r)] : cell[Z(r)][Z(c)]; };
  const auto whole = [](double v) { return static_cast<int>(v + 0.5); };
  std::string rule = "---------+-";
  for (int c = 0; c <= columns + 1; ++c) rule += "-------";
  const auto cells = [](const std::vector<int>& v) {
    std::string text;
    for (int x : v) text += recio::FormatLine("(I6,1X)", {x});
    return text;
  };
  const std::string dashes(45, '-');
  for (const std::string& line :
       {std::string(), dashes, std::string(" Predicted Frequencies for Joint Outcomes"),
        std::string(" Prediction = Sum of Predicted Probabilities"),
        std::string(" (Integer totals subject to rounding error.)"), dashes, std::string(), rule,
        recio::FormatLine("(9X,'|      ',A8)", {across}), rule})
    WriteOutputLine(line);
  std::string head = down + " | ";
  for (int c = 0; c <= columns; ++c) head += recio::FormatLine("(I6,1X)", {c});
  WriteOutputLine(head + " Total ");
  WriteOutputLine(rule);
  Vec column_total(Z(columns + 1), 0.0);
  double grand = 0.0;
  for (int r = 0; r <= rows; ++r) {
    std::vector<int> v;
    double total = 0.0;
    for (int c = 0; c <= columns; ++c) {
      v.push_back(whole(value(r, c)));
      total += value(r, c);
      column_total[Z(c)] += value(r, c);
    }
    grand += total;
    v.push_back(whole(total));
    WriteOutputLine(recio::FormatLine("(I5,4X,'| ')", {r}) + cells(v));
  }
  WriteOutputLine(rule);
  std::vector<int> v;
  for (int c = 0; c <= columns; ++c) v.push_back(whole(column_total[Z(c)]));
  v.push_back(whole(grand));
  WriteOutputLine("Total    | " + cells(v));
  WriteOutputLine(rule);
  WriteOutputLine("");
}

}  // namespace

void EstimateBivariateOrderedProbit() {
  SetExitCode(ExitCode::kSettingUp);
  BivariateOrderedModel m;
  if (!ReadCommand(m)) return;
  Vec c1, c2;
  if (!PrepareKeptPredictions(m)) return;
  if (!LoadSample(m, c1, c2)) return;
  StartValues(m, c1, c2);
  if (!ReadStartValues(m)) return;
  // The recursive form: y2 binary and in the first list, moved to its end (with its start
  // value).
  if (!m.pcor && m.s.J2 == 1) {
    const auto at = std::find(m.rhs1.rbegin(), m.rhs1.rend(), m.y2);
    if (at != m.rhs1.rend()) {
      const int c = static_cast<int>(m.rhs1.rend() - at) - 1;
      const int last = static_cast<int>(m.rhs1.size()) - 1;
      std::swap(m.rhs1[Z(c)], m.rhs1[Z(last)]);
      const int width = m.s.K1 + m.s.K2;
      for (int o = 0; o < m.s.N; ++o)
        std::swap(m.s.x[Z(o * width + c)], m.s.x[Z(o * width + last)]);
      std::swap(m.means[Z(c + 1)], m.means[Z(last + 1)]);
      std::swap(m.b[Z(c + 1)], m.b[Z(last + 1)]);
      m.recursive = true;
    }
  }
  if (!Fit(m)) return;
  Post(m);
  if (!m.pcor) PredictJointOutcomes(m);
}

}  // namespace tbk
