// The results of the bivariate probit driver (see bivariate_probit_results.h).
#include "fsrc/choice/bivariate_probit_results.h"

#include <algorithm>
#include <string>
#include <vector>

#include "fsrc/choice/bivariate_probit_reports.h"
#include "fsrc/choice/free_parameters.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/held_selection.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/effects/predictions.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/prescan/product_terms.h"
#include "fsrc/estimation/records/model_variable_list.h"
#include "fsrc/estimation/records/partials_model_setup.h"
#include "fsrc/estimation/results/cluster_covariance.h"
#include "fsrc/estimation/results/coefficient_table.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/estimation/results/likelihood_header.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/views.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

// The name slots of the correlation's and sigma's rows.
constexpr int kSigmaSlot = 901;
constexpr int kRhoSlot = 902;
constexpr int kHeldTooLargeWarning = 1171;

// The set-up types of PARTIALS.
constexpr int kPartialsLinear = 1;
constexpr int kPartialsBivariate = 4;
constexpr int kPartialsRecursive = 47;
constexpr int kPartialsTreatment = 231;

// The name of variable v as an A8 field: eight characters, blank-filled on the right.

std::string Title(const BivariateFitView& f) {
  // The first form that holds decides the title, so the treatment and tetrachoric forms are tested
  // before the recursive flag, which only chooses between the last two titles.
  if (f.treatment) return "Probit with Endogenous Treatment Effect";
  if (f.tetrachoric) return "FIML Estimation of Tetrachoric Correlation";
  if (f.w == 1) return "ML Estimates of Incidental Truncation Model";
  return f.recursive ? "FIML - Recursive Bivariate Probit Model"
                     : "FIML Estimates of Bivariate Probit Model";
}

// The label for the results header. INCIDENTAL is named by its regression's y1 and the treatment
// model by its outcome y2. The other forms name both outcomes in the format's 3 + 2 + 3 = 8
// columns, which leaves three columns for each name.
EngineName Label(const BivariateFitView& f) {
  if (f.w == 1 || f.treatment) {
    EngineName name;
    GetVariableName(f.w == 1 ? f.y1 : f.y2, name);
    return name;
  }
  if (f.shares) return EngineName("Shares");
  return EngineName(
      recio::FormatLine("(A3,2X,A3)", {PaddedVariableName(f.y1), PaddedVariableName(f.y2)}));
}

// The results box with the lines of the form.
void WriteResultsBox(const BivariateFitView& f) {
  OutputPageBuffer.line[At(1)] = OutputLine(Title(f));
  PrintModelResultsHeader(f.n, 0, 0.0, f.logl, Label(f));
  if (f.selection) {
    AddResultsBoxLine(
        recio::FormatLine("('Selection model based on ',A8)", {PaddedVariableName(f.y2)}));
    // N counts the selected and the nonselected observations together, so the second figure is the
    // remainder: N = 1000 with 600 selected prints 400.
    AddResultsBoxLine(recio::FormatLine("('Selected obs.',I6,', Nonselected:',I6)",
                                        {f.selected, f.N - f.selected}));
  }
  if (f.choice_based) AddResultsBoxLine("Std. errs corrected for choice based sample");
  if (f.partial) AddResultsBoxLine("Meng & Schmidt Partial Observability Model");
  const int K1 = static_cast<int>(f.rhs1.size()), K2 = static_cast<int>(f.rhs2.size());
  if (!f.hf1.empty() || !f.hf2.empty()) {
    AddResultsBoxLine("Disturbance model is multiplicative het.");
    AddResultsBoxLine(
        recio::FormatLine("('Var. Parms follow ',I3,' slope estimates.')", {K1 + K2}));
    if (!f.hf1.empty())
      AddResultsBoxLine(recio::FormatLine(
          "('For e(',I1,'),',I3,' estimates follow ',A8)",
          {1, static_cast<int>(f.hf1.size()), PaddedVariableName(f.rhs2.back())}));
    if (!f.hf2.empty()) {
      // The variance estimates of e(2) come after those of e(1) when there are any, and otherwise
      // directly after the second equation's slopes. The variable named is therefore the last one
      // listed before the block.
      const int before = f.hf1.empty() ? f.rhs2.back() : f.hf1.back();
      AddResultsBoxLine(
          recio::FormatLine("('For e(',I1,'),',I3,' estimates follow ',A8)",
                            {2, static_cast<int>(f.hf2.size()), PaddedVariableName(before)}));
    }
  }
}

// The kind is brought to exactly eight characters to fill the A8 field: "Index" gains three blanks
// and "Variance" already fits.
std::string EquationHeading(const std::string& kind, const std::string& name) {
  std::string field = kind;
  field.resize(8, ' ');
  return recio::FormatLine("(A8,' equation for ',A8)", {field, name});
}

// The rows of the table, its sections and its label slots.
void LabelTable(const BivariateFitView& f, EstimationResult& r) {
  const int K1 = static_cast<int>(f.rhs1.size()), K2 = static_cast<int>(f.rhs2.size());
  const int H1 = static_cast<int>(f.hf1.size()), H2 = static_cast<int>(f.hf2.size());
  const int n = f.n;
  std::vector<int>& codes = r.codes;
  // The codes count from 1, with element 0 unused and spare zeros after row n. Rows 1 to n - 1 or
  // n - 2 carry variable numbers, and the last one or two carry name slots instead.
  codes.assign(Z(n + 2), 0);
  int at = 1;
  // The four lists are laid end to end in the order of the estimates in b. The section starts
  // below, the PARTIALS list and the stored labels all count on this same order.
  for (const auto* part : {&f.rhs1, &f.rhs2, &f.hf1, &f.hf2})
    for (int v : *part) codes[Z(at++)] = v;
  codes[Z(n)] = kRhoSlot;
  if (f.w == 1) {
    codes[Z(n - 1)] = kSigmaSlot;
    r.label_slots = {{kSigmaSlot, "SIGMA(1)"}, {kRhoSlot, "RHO(1,2)"}};
    // Each block gives the row where a section starts, a section number and its heading. With K1 =
    // 3 and K2 = 2 there are n = 7 rows, and the sections start at rows 1, 4 and 6, where row 6 is
    // sigma and row 7 is rho.
    r.blocks = {{1, 1, "Regression Equation"},
                {K1 + 1, 2, "Selection Equation"},
                {n - 1, 5, "Disturbance correlation and std. dev."}};
    return;
  }
  r.label_slots = {{kRhoSlot, f.treatment ? "Rho(u,e)" : "RHO(1,2)"}};
  const std::string n1 = f.shares ? "Row_Var " : PaddedVariableName(f.y1);
  const std::string n2 = f.shares ? "Col_Var " : PaddedVariableName(f.y2);
  // This form has one constant in each equation, so its rows are fixed: the two alphas in rows 1
  // and 2 and the correlation in row 3.
  if (f.tetrachoric) {
    r.blocks = {
        {1, 1, recio::FormatLine("('Estimated alpha for P[',A8,'=1] = F(alpha)')", {n1})},
        {2, 2, recio::FormatLine("('Estimated alpha for P[',A8,'=1] = F(alpha)')", {n2})},
        {3, 5, recio::FormatLine("('Tetrachoric Correlation between ',A8,' and ',A8)", {n1, n2})}};
    return;
  }
  if (f.treatment)
    r.blocks.push_back(
        {1, 1, recio::FormatLine("('Index equation for treatment indicator ',A8)", {n1})});
  else
    r.blocks.push_back({1, 1, EquationHeading("Index", n1)});
  r.blocks.push_back({K1 + 1, 2, EquationHeading("Index", n2)});
  // The treatment indicator is the last regressor of the second equation, row K1 + K2. If it is
  // the only one, that row is also K1 + 1, which already starts the outcome's section, so it gets
  // no heading of its own.
  if (f.treatment && K2 > 1) r.blocks.push_back({K1 + K2, 6, "Endogenous treatment indicator"});
  // The variance sections appear only when their lists are filled. With K1 = 3, K2 = 4, H1 = 2 and
  // H2 = 1 they start at rows 8 and 10, and rho is row n = 11.
  if (H1 > 0) r.blocks.push_back({K1 + K2 + 1, 3, EquationHeading("Variance", n1)});
  if (H2 > 0) r.blocks.push_back({K1 + K2 + H1 + 1, 4, EquationHeading("Variance", n2)});
  r.blocks.push_back({n, 5, "Disturbance correlation"});
}

// The set-up of PARTIALS: the bivariate probit (4), the recursive model (47), the treatment
// model (231); INCIDENTAL keeps its regression equation as a linear function (1).
void SetUpPartials(const BivariateFitView& f, EstimationResult& r) {
  const int K1 = static_cast<int>(f.rhs1.size()), K2 = static_cast<int>(f.rhs2.size());
  PartialsSetup& p = r.partials;
  const Vec& b = *f.b;
  // Element 0 is a placeholder, so that the variables count from 1 like the coefficients in p.b.
  p.list.assign(1, 0);
  for (const auto* part : {&f.rhs1, &f.rhs2, &f.hf1, &f.hf2})
    p.list.insert(p.list.end(), part->begin(), part->end());
  p.list.resize(Z(f.n + 3), 0);
  if (f.w == 1) {
    const Vec& V = *f.V;
    p.type = kPartialsLinear;
    p.b.assign(b.begin(), b.begin() + K1 + 2);
    // The copy runs one element past the regression's K1 coefficients and so picks up the first
    // selection coefficient. It is zeroed because only the regression equation belongs to this
    // linear function, as in the K1 by K1 block of V below.
    p.b[Z(K1 + 1)] = 0.0;
    p.V = LeadingBlock(V, f.n, K1);
    p.m1 = p.m2 = K1;
    return;
  }
  p.b.assign(b.begin(), b.begin() + f.n + 1);
  // The outcomes PARTIALS;Prob(...) may name, and the joint probability of (1, 1) until it does
  // (the treatment model: y1 is the treatment, y2 the outcome).
  PartialsModelSetupRecord& s = PartialsModelSetup;
  s.outcome_form = 1;
  s.y1 = f.shares ? 0 : f.y1;
  s.y2 = f.shares ? 0 : f.y2;
  s.analysis_mode = kJointOutcomes;
  s.value1 = s.value2 = 1;
  s.joint_forbidden = 0;
  if (f.treatment) {
    p.type = kPartialsTreatment;
    p.m1 = K1;
    // Unlike the other types, the treatment set-up passes the whole parameter count here, not the
    // second equation's K2.
    p.m2 = f.n;
  } else if (f.recursive) {
    p.type = kPartialsRecursive;
    p.m1 = K1;
    p.m2 = K2;
  } else {
    p.type = kPartialsBivariate;
    p.m1 = K1;
    p.m2 = K2;
    // Together with m1 and m2 these two counts give the lengths of the four lists that were joined
    // in p.list.
    PartialsModelSetup.second_counts[1] = static_cast<int>(f.hf1.size());
    PartialsModelSetup.second_counts[2] = static_cast<int>(f.hf2.size());
  }
}

// The stored results: the scalars, B and VARB, B_BPROBT, the labels and the ;TABLE= entry.
void SetStoredResults(const BivariateFitView& f, EstimationResult& r) {
  const Vec& b = *f.b;
  const Vec& V = *f.V;
  const int n = f.n;
  const int K1 = static_cast<int>(f.rhs1.size()), K2 = static_cast<int>(f.rhs2.size());
  const int H1 = static_cast<int>(f.hf1.size()), H2 = static_cast<int>(f.hf2.size());
  r.clear_first = kScalarSsqrd;
  r.clear_last = kScalarTheta;
  // V is stored by rows from element 1, so the variance of rho, V(n, n), is element n * n: element
  // 49 for n = 7.
  r.scalars = {{kScalarRho, b[Z(n)]},
               {kScalarTheta, V[Z(n * n)], "VARRHO"},
               {kScalarLogl, f.logl},
               {kScalarKreg, static_cast<double>(n)},
               {kScalarNreg, static_cast<double>(f.N)}};
  if (f.w == 1) r.scalars.push_back({kScalarS, b[Z(n - 1)]});
  if (f.w == 0) {
    // beta1 with gamma1 beside beta2 with gamma2, the shorter column padded with zeros.
    const int rows = std::max(K1 + H1, K2 + H2);
    Vec& t = r.stored.third;
    // The matrix has two columns and is stored by rows from element 1, so odd elements belong to
    // equation 1 and even ones to equation 2. With K1 = 3, H1 = 1, K2 = 2 and H2 = 0 it has 4 rows
    // and 9 elements, counting the unused element 0.
    t.assign(Z(2 * rows + 1), 0.0);
    for (int i = 1; i <= K1; ++i) t[Z(2 * (i - 1) + 1)] = b[Z(i)];
    // In b both equations' slopes come before either variance list, whereas here gamma1 follows
    // beta1 directly. In the example above, gamma1(1) is b(6) and goes to row 4 of column 1,
    // element 7.
    for (int i = 1; i <= H1; ++i) t[Z(2 * (K1 + i - 1) + 1)] = b[Z(K1 + K2 + i)];
    for (int i = 1; i <= K2; ++i) t[Z(2 * (i - 1) + 2)] = b[Z(K1 + i)];
    for (int i = 1; i <= H2; ++i) t[Z(2 * (K2 + i - 1) + 2)] = b[Z(K1 + K2 + H1 + i)];
    r.stored.third_name = "B_BPROBT";
  }
  StoredLabels& l = r.labels;
  // This copies the codes, so LabelTable must have filled them before this function runs.
  l.list = r.codes;
  l.names.assign(Z(n + 1), EngineName());
  if (f.w == 0) {
    // The first two numbers of each entry are the block's first row and its length, in the order
    // of b. Rho and sigma belong to no block and are named one by one.
    l.prefixed.push_back({1, K1, "", "B1", 2});
    l.prefixed.push_back({K1 + 1, K2, "", "B2", 2});
    if (H1 > 0) l.prefixed.push_back({K1 + K2 + 1, H1, "", "C1", 2});
    if (H2 > 0) l.prefixed.push_back({K1 + K2 + H1 + 1, H2, "", "C2", 2});
    l.names[Z(n)] = EngineName("R12");
  } else {
    l.prefixed.push_back({1, K1, "B", "", 1});
    l.prefixed.push_back({K1 + 1, K2, "A", "", 1});
    l.names[Z(n - 1)] = EngineName("REU");
    l.names[Z(n)] = EngineName("RHO");
  }
  r.table_entry.label = f.w == 0 ? "BivrPrbt" : "Incidntl";
  r.table_entry.statistics = {{"Log-L   ", f.logl}};
  r.table_entry.after_table = true;
}

}  // namespace

void StoreBivariateHold(const BivariateFitView& f) {
  HeldSelectionEquationRecord& h = HeldSelectionEquation;
  h = HeldSelectionEquationRecord{};
  const Vec& b = *f.b;
  const Vec& V = *f.V;
  const Vec& means = *f.means;
  const int K1 = static_cast<int>(f.rhs1.size()), K2 = static_cast<int>(f.rhs2.size());
  const int n = f.n;
  const Mat1<const double> cov(V, n, n);
  int err = 0;
  if (f.treatment) {
    // The treatment equation, as a probit.
    h.first_word = f.y1;
    h.count = K1;
    // The covariance is packed as the lower triangle by rows: (1,1), (2,1), (2,2), (3,1) and so
    // on, which makes K1(K1 + 1)/2 elements.
    for (int i = 1; i <= K1; ++i) {
      h.coefficient.push_back(b[Z(i)]);
      h.variable.push_back(f.rhs1[Z(i - 1)]);
      h.means.push_back(means[Z(i)]);
      for (int j = 1; j <= i; ++j) h.covariance.push_back(cov(i, j));
    }
    h.kind = 1;
    RegisterInteractionTerms();
    return;
  }
  const int m = K1 + K2 + 1;
  // The third test counts the means along with the packed triangle. With K1 = 3 and K2 = 2, m is 6
  // and the need is 21 + 5 = 26 elements.
  if (m > kHeldCoefficientCapacity || K1 + K2 > kHeldVariableCapacity ||
      m * (m + 1) / 2 + K1 + K2 > kHeldCovarianceCapacity) {
    ReportRegisteredError(kHeldTooLargeWarning, err);
    return;
  }
  HeldHeaderCopy = HeldHeaderCopyRecord{};
  // The meaning of first_word depends on kind: here it is the first equation's number of
  // coefficients, but for the treatment equation above it is the number of a variable. Code that
  // reads the record has to look at kind first.
  h.first_word = K1;
  h.count = K2;
  h.selection_variable1 = f.y1;
  h.selection_variable2 = f.y2;
  for (int v : f.rhs1) h.variable.push_back(v);
  for (int v : f.rhs2) h.variable.push_back(v);
  for (int i = 1; i <= m; ++i) {
    h.coefficient.push_back(b[Z(i)]);
    for (int j = 1; j <= i; ++j) h.covariance.push_back(cov(i, j));
  }
  for (int i = 1; i <= K1 + K2; ++i) h.means.push_back(means[Z(i)]);
  // For this kind the variance field carries rho, the last estimate.
  h.variance = b[Z(n)];
  h.kind = -1;
  HeldHeaderCopy.first_count = K1;
  HeldHeaderCopy.second_count = K2;
  HeldHeaderCopy.first_dependent = f.y1;
  HeldHeaderCopy.second_dependent = f.y2;
  HeldHeaderCopy.variable = h.variable;
  RegisterInteractionTerms();
}

// ;List, ;Keep=, ;Res= and ;Fill: the bivariate model's predicted pair (y1 kept in ;Res, y2 in
// ;Keep), the probability of the observed pair (;Prob) and the density at the two indices;
// INCIDENTAL's regression corrected for the selection, x'b + rho sigma phi(z)/Phi(z).
void KeepBivariatePredictions(const BivariateFitView& f) {
  const int K1 = static_cast<int>(f.rhs1.size()), K2 = static_cast<int>(f.rhs2.size());
  std::vector<int> list{0};
  for (const auto* part : {&f.rhs1, &f.rhs2, &f.hf1, &f.hf2})
    list.insert(list.end(), part->begin(), part->end());
  list.resize(Z(f.n + 2), 0);
  Vec b(f.b->begin(), f.b->begin() + f.n + 1);
  b.resize(Z(f.n + 2), 0.0);
  ModelVariableListRecord& L = ModelVariableList;
  PredictionModelWordsRecord& m = PredictionModelWords;
  // These shared words are set for the prediction call only, and each guard puts its old value
  // back when the function ends. The guards must stay named variables, since a temporary would
  // restore its word at once. The words do not hold what their names say: lhs_count takes the
  // number of variable y1, instrument_count the kind of prediction and first_variable K2.
  const RestoreOnExit y_word(L.lhs_count, f.y1);
  const RestoreOnExit k_word(L.rhs_count, K1);
  const RestoreOnExit kind_word(
      L.instrument_count,
      static_cast<int>(f.w == 0 ? kPredictBivariateBinary : kPredictSelectionCorrected));
  const RestoreOnExit a_word(L.first_variable, K2);
  const RestoreOnExit g_word(L.group_word, f.w == 0 ? f.y2 : 0);
  const RestoreOnExit selection(m.selection_switch, f.selection ? 1 : 0);
  const RestoreOnExit h1(m.heteroscedasticity_count1, static_cast<int>(f.hf1.size()));
  const RestoreOnExit h2(m.heteroscedasticity_count2, static_cast<int>(f.hf2.size()));
  // These two have no guard and keep their values after the call. The second is rho in every form,
  // but the first is sigma only for INCIDENTAL. In the binary family it is just the estimate that
  // stands before rho.
  PredictionParameters[1] = b[Z(f.n - 1)];
  PredictionParameters[2] = b[Z(f.n)];
  ComputePredictionsAndResiduals(list.data(), b.data(), f.V->data());
}

TableHeadingLabels BivariateTableHeading(const BivariateFitView& f) {
  if (f.w == 1) return {EngineName(), EngineName(PaddedVariableName(f.y1))};
  if (f.shares) return {EngineName("Row_Var"), EngineName("Col_Var")};
  return {EngineName(PaddedVariableName(f.y1)), EngineName(PaddedVariableName(f.y2))};
}

void PostBivariateProbitResults(const BivariateFitView& f) {
  WriteResultsBox(f);
  EstimationResult r;
  r.b.assign(f.b->begin(), f.b->begin() + f.n + 1);
  r.V.assign(f.V->begin(), f.V->begin() + f.n * f.n + 1);
  r.aux = *f.means;
  r.aux.resize(Z(f.n + 5), 0.0);
  // WriteResultsBox has already printed the header and the box, so the table is told not to print
  // its own.
  r.results_header = false;
  // With ;Cluster= the table replaces V by the sandwich of the scores KeepObservationTerms summed.
  r.form = ClusterSampleSpecRecord::cluster() != 0 ? CovarianceForm::kFull
                                                   : CovarianceForm::kUnclustered;
  // The order matters: SetStoredResults copies the codes that LabelTable fills.
  LabelTable(f, r);
  SetUpPartials(f, r);
  SetStoredResults(f, r);
  // This recovers the row count of the two-column B_BPROBT from its length, so 9 elements give 4
  // rows. INCIDENTAL stores no such matrix and gets 0.
  const int rows = f.w == 0 ? (static_cast<int>(r.stored.third.size()) - 1) / 2 : 0;
  const bool marginal = ModelCommandSwitches.Word(kMarketsPosition) != 0;
  const bool summary = ModelCommandSwitches.Word(kSumSwitch) != 0;
  r.heading_labels = BivariateTableHeading(f);
  // The reports are passed as a callback for PublishEstimates to run. If it returns false, nothing
  // below happens: the matrix dimensions are not set, the held equation is neither cleared nor
  // replaced, and no predictions are made.
  if (!PublishEstimates(r, [&] {
        // The three conditions on marginal exclude each other, so a fit gets exactly one of these
        // effect reports.
        if (marginal && f.w == 0 && f.recursive) DecomposeRecursiveEffects(f);
        if (marginal && f.w == 1) ReportIncidentalTruncationEffects(f);
        if (marginal && f.w == 0 && !f.recursive) ReportConditionalMeanEffects(f);
        if (summary && f.w == 0 && !f.partial && !f.shares) ReportJointFrequencyTables(f);
        // The forms that predict no pair of outcomes say so instead of the tables.
        if (summary && (f.w == 1 || f.partial || f.shares))
          WriteOutputLine(std::string("No joint frequency table: ") +
                          (f.w == 1    ? "incidental truncation"
                           : f.partial ? "partial observability"
                                       : "proportions data") +
                          " predicts no pair of outcomes.");
      }))
    return;
  // The dimensions match the layout built in SetStoredResults, two columns by rows.
  if (rows > 0) {
    MatrixTable.rows[At(3)] = rows;
    MatrixTable.columns[At(3)] = 2;
  }
  // The held equation: kept on request, otherwise what was held before is cleared; the
  // partial-observability model leaves it, INCIDENTAL never holds.
  if (f.partial) return;
  // Partial observability has returned by now, so it gets no predictions either.
  HeldSelectionEquation.kind = 0;
  if (f.hold && f.w == 0) StoreBivariateHold(f);
  // Proportions data have no outcome variables for a predicted pair to be compared with, so this
  // step is left out for them.
  if (!f.shares) KeepBivariatePredictions(f);
}

}  // namespace tbk
