// The ordered choice model with a binary selection or inflation equation, reports and keep
// stage: the header, the labels and the table, the published model, the zero-inflated effects
// and probabilities, the kept and listed predictions and the partial effects.
#include "fsrc/choice/ordered_selection_model.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "fsrc/choice/jacobian_covariance.h"
#include "fsrc/choice/ordered_predictions_list.h"
#include "fsrc/choice/ordered_selection_internal.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/held_selection.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/effects/fitted_function.h"
#include "fsrc/estimation/records/partials_model_setup.h"
#include "fsrc/estimation/results/cluster_covariance.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/estimation/results/likelihood_header.h"
#include "fsrc/estimation/results/ordered_marginal_effects.h"
#include "fsrc/numerics/mvn_probability.h"
#include "fsrc/numerics/views.h"
#include "platform/recio/format.h"

namespace tbk {

using namespace ordered_selection_internal;

namespace ordered_selection_internal {

// The reported vector after the fit: the selection model's rho turned over (Corr(u,e)), the
// held equation given the joint gamma and rho, the fixed effects' average constants.
void ReportedEstimates(const OrderedJointStage& in, const OrderedJointSample& s, JointFit& fit,
                       JointReport& rep) {
  HeldSelectionEquationRecord& h = HeldSelectionEquation;
  const int n = s.Parameters();
  Vec& b = fit.b;
  Vec& V = fit.V;
  // Turning rho over changes the sign of its covariances with the other parameters but not its
  // variance, so the loop stops before n and leaves V(n, n) alone: a covariance of 0.02 becomes
  // -0.02. After this the correlation to put into Phi2 is -rho for both forms.
  if (s.form == 2) {
    b[Z(n)] = -b[Z(n)];
    const Mat1<double> v(V, n, n);
    for (int i = 1; i < n; ++i) {
      v(i, n) = -v(i, n);
      v(n, i) = -v(n, i);
    }
  }
  // The report keeps pointers, not copies, so the stage and the sample must outlive it.
  rep.in = &in;
  rep.s = &s;
  rep.rho = b[Z(n)];
  rep.logl = fit.logl;
  rep.nfree = fit.nfree;
  // From here the held equation carries the joint gamma, and its variance word carries the
  // reported rho. The held vector counts from 0 and b from 1.
  for (int m = 1; m <= s.Ks; ++m) h.coefficient[Z(m - 1)] = b[Z(s.GammaAt() + m)];
  h.variance = rep.rho;
  // One entry more than n, and than n * n, because position 0 is an unused place in these 1-based
  // arrays.
  rep.br.assign(b.begin(), b.begin() + n + 1);
  rep.Vr.assign(V.begin(), V.begin() + n * n + 1);
  // Works on the copies, so fit.b keeps the dummies while br shrinks. That is why nr is read from
  // br's length and Gr is computed without dummies: with K = 3, J = 4, Ks = 2 and no threshold
  // terms, Gr is 5, gamma stands at 6 and 7, and rho at nr = 8.
  if (s.M > 0) AverageConstants(s, in.reg, rep.br, rep.Vr);
  rep.nr = static_cast<int>(rep.br.size()) - 1;
  rep.Gr = in.K + in.J - 2;
}

// The results box of the joint model.
void WriteJointHeader(const JointReport& rep, double logl0) {
  const OrderedJointSample& s = *rep.s;
  const bool fixed_effects = s.M > 0;
  const std::string title = fixed_effects ? "FE Ordered Probit Model with Selection."
                            : s.form == 4 ? "Zero Inflated Ordered Probit Model."
                                          : "Ordered Probit Model with Selection.";
  OutputPageBuffer.line[At(1)] = OutputLine(title);
  // The second count leaves out the thresholds, their covariate terms and one more: 8 free
  // parameters with J = 4 and no threshold terms give 8 - 2 - 0 - 1 = 5. It is held at 0 from
  // below.
  PrintModelResultsHeader(rep.nfree,
                          std::max(rep.nfree - s.Thresholds() - s.ThresholdTerms() - 1, 0), logl0,
                          rep.logl, rep.in->lhs);
  if (s.hopit == 1) AddResultsBoxLine("Variable Thresholds:muij=exp(tj+d*zi)");
  if (s.hopit == 2) AddResultsBoxLine("Variable Thresholds:muij=exp(tj+dj*zi)");
  if (fixed_effects) {
    AddResultsBoxLine(recio::FormatLine(
        "('Ordered Probit Fixed Effects (1 dropped, 4 -',I4,' not reported)')", {s.M - 1}));
    AddResultsBoxLine(recio::FormatLine(
        "('Selection Equation Fixed Effects (1 dropped, 4 -',I4,' not reported)')", {s.M - 1}));
  }
}

namespace {

// The threshold-covariate rows: form 1 by the variables' names, form 2 as d<j>_<name>; slot is
// the next free label slot.
void LabelThresholdTerms(const JointReport& rep, EstimationResult& r,
                         std::vector<EngineName>& labels, int& slot) {
  const OrderedJointSample& s = *rep.s;
  const std::vector<int>& hz = rep.in->request.hz;
  const int terms = s.ThresholdTerms();
  if (terms == 0) return;
  // The threshold terms start right after gamma, at Dr + 1, and rho follows the last of them.
  const int Dr = rep.Gr + s.Ks;
  EngineName zname;
  for (int p = 1; p <= terms; ++p) {
    // The terms run through all kT covariates for one threshold before the next. With kT = 2, p =
    // 3 gives the first covariate again and, below, threshold (3 - 1) / 2 + 1 = 2.
    const int v = hz[Z((p - 1) % s.kT)];
    // Under form 1 each covariate has one row, so its variable number can label it; form 2 repeats
    // the covariates for each threshold and needs a made-up label per row.
    if (s.hopit == 1) {
      r.codes[Z(Dr + p)] = v;
      continue;
    }
    GetVariableName(v, zname);
    // The name is cut to five characters so that the label, as in d2_INCOM, stays within eight.
    const std::string label =
        recio::FormatLine("('d',I1,'_',A5)", {(p - 1) / s.kT + 1, zname.str().substr(0, 5)});
    r.label_slots.push_back({slot, label});
    r.codes[Z(Dr + p)] = slot++;
    labels[Z(Dr + p)] = EngineName(label);
  }
  // Separate headings are used for up to five thresholds, with block codes 5 to 9; beyond that,
  // and under form 1, a single heading covers all the terms.
  if (s.hopit == 1 || s.Thresholds() >= 6) {
    r.blocks.push_back({Dr + 1, 4, "Heterogeneity in threshold parameters"});
    return;
  }
  for (int j = 1; j <= s.Thresholds(); ++j)
    r.blocks.push_back(
        {Dr + (j - 1) * s.kT + 1, 4 + j,
         recio::FormatLine("('Heterogeneity in threshold parameter mu(',I1,')')", {j})});
}

// The table: the index, the thresholds, the probit, the threshold terms, rho.
void LabelJointTable(const JointReport& rep, EstimationResult& r, std::vector<EngineName>& labels) {
  const HeldSelectionEquationRecord& h = HeldSelectionEquation;
  const OrderedJointSample& s = *rep.s;
  const int K = s.K;
  const int nr = rep.nr;
  const bool fixed_effects = s.M > 0;
  r.b = rep.br;
  r.V = rep.Vr;
  // WriteJointHeader has already written the results box, so the table goes without one.
  r.results_header = false;
  r.door = TableDoor::kPlain;
  r.stores_in_quiet_pass = true;
  r.codes.assign(Z(nr + 2), 0);
  labels.assign(Z(nr + 1), EngineName());
  for (int k = 1; k <= K; ++k) r.codes[Z(k)] = rep.in->reg[Z(k)];
  r.blocks.push_back({1, 1,
                      fixed_effects ? "Index Function for Ordered Probability"
                                    : "Index function for probability"});
  // Threshold rows have no variable number, so they take label slots from 901 on. The heading is
  // added with the first threshold, so a model with two outcomes has no such block.
  for (int j = 1; j <= s.Thresholds(); ++j) {
    const int slot = kThresholdLabelSlot + j - 1;
    std::string row = s.hopit != 0 ? recio::FormatLine("('Theta(',I1,')')", {j})
                                   : recio::FormatLine("('Mu(',I2.2,')',2X)", {j});
    r.label_slots.push_back({slot, row});
    r.codes[Z(K + j)] = slot;
    // The table row keeps the blanks of its format, while the stored label drops them: "Mu(01)  "
    // becomes "Mu(01)".
    row.erase(std::remove(row.begin(), row.end(), ' '), row.end());
    labels[Z(K + j)] = EngineName(row);
    if (j == 1) r.blocks.push_back({K + 1, 2, "Threshold parameters for index"});
  }
  for (int m = 1; m <= s.Ks; ++m) r.codes[Z(rep.Gr + m)] = h.variable[Z(m - 1)];
  r.blocks.push_back({rep.Gr + 1, 3,
                      fixed_effects ? "Probit Sample Selection Equation"
                      : s.form == 4 ? "Zero inflation probit probability "
                                    : "Selection equation"});
  // Slots go on after the thresholds, and LabelThresholdTerms moves slot past those it uses. With
  // J = 4, rho gets 903 if no term took a slot; form 2 with two covariates takes 903 to 906 and
  // leaves 907.
  int slot = kThresholdLabelSlot + s.Thresholds();
  LabelThresholdTerms(rep, r, labels, slot);
  const std::string rho_label = "Rho(u,e)";
  r.label_slots.push_back({slot, rho_label});
  r.codes[Z(nr)] = slot;
  labels[Z(nr)] = EngineName(rho_label);
  r.blocks.push_back({nr, 20, "Cor[u(probit),e(ordered probit)]"});
  // The regressors' means, unweighted and over all N rows, the unselected ones included; the other
  // rows keep 0.
  r.aux.assign(Z(nr + 4), 0.0);
  for (int o = 0; o < s.N; ++o)
    for (int k = 1; k <= K; ++k) r.aux[Z(k)] += s.x[Z(o) * Z(K) + Z(k - 1)] / s.N;
}

}  // namespace

// The stored results, the ;Table= entry and the set-up for PARTIALS: the probability of an
// outcome and of d = 1 (401) or of the ordered regime (402); the list holds the regressors,
// the probit's variables, Ks and J-2.
void PublishJointModel(const JointReport& rep, double logl0) {
  const HeldSelectionEquationRecord& h = HeldSelectionEquation;
  const OrderedJointSample& s = *rep.s;
  const OrderedJointStage& in = *rep.in;
  const int K = s.K;
  const int nr = rep.nr;
  const int Gr = rep.Gr;
  EstimationResult r;
  std::vector<EngineName> labels;
  LabelJointTable(rep, r, labels);
  r.clear_first = kScalarSsqrd;
  r.clear_last = kScalarTheta;
  // The last element of the nr x nr matrix is rho's variance: with nr = 8 it is element 64, stored
  // under the name VARRHO. With fixed effects the parameter count is the full one, dummies
  // included, not just K.
  r.scalars = {{kScalarNreg, static_cast<double>(s.N)},
               {kScalarKreg, static_cast<double>(s.M > 0 ? s.Parameters() : K)},
               {kScalarLogl, rep.logl},
               {kScalarRho, rep.rho},
               {kScalarTheta, rep.Vr[Z(nr * nr)], "VARRHO"}};
  if (s.Thresholds() > 0) {
    // The copy starts one place before the first threshold to keep the vector 1-based. With K = 3
    // and two thresholds it takes br[3] to br[5]; MU's elements are br[4] and br[5], and the first
    // place is filler.
    r.stored.third.assign(rep.br.begin() + K, rep.br.begin() + K + s.Thresholds() + 1);
    r.stored.third_name = "MU";
  }
  r.labels.list.assign(Z(nr + 1), 0);
  for (int k = 1; k <= K; ++k) r.labels.list[Z(k)] = in.reg[Z(k)];
  for (int m = 1; m <= s.Ks; ++m) r.labels.list[Z(Gr + m)] = h.variable[Z(m - 1)];
  r.labels.prefixed.push_back({1, K, "B", "", 1});
  r.labels.prefixed.push_back({Gr + 1, s.Ks, "G", "", 1});
  // Only form 1 needs this, because form 2's rows already received their d<j>_ names in
  // LabelThresholdTerms.
  if (s.hopit == 1) {
    for (int p = 1; p <= s.kT; ++p) r.labels.list[Z(Gr + s.Ks + p)] = in.request.hz[Z(p - 1)];
    r.labels.prefixed.push_back({Gr + s.Ks + 1, s.kT, "D", "", 1});
  }
  r.labels.names = std::move(labels);
  r.table_entry.label = "OrdPrSel";
  r.table_entry.statistics = {{"Log-L   ", rep.logl}, {"Log-L(0)", logl0}};
  r.table_entry.after_table = true;
  // With threshold covariates the stored t(j) are not the thresholds themselves, while
  // OrderedSelectionFittedValue reads them as such. No set-up is made then, and the type is put to
  // 0 below.
  const bool partials = s.hopit == 0;
  if (partials) {
    PartialsSetup& p = r.partials;
    p.b = rep.br;
    // The probit's variables follow the regressors directly at K + m, although their coefficients
    // stand at Gr + m, past the thresholds; OrderedSelectionFittedValue uses the same two starting
    // points.
    p.list.assign(Z(nr + 4), 0);
    for (int k = 1; k <= K; ++k) p.list[Z(k)] = in.reg[Z(k)];
    for (int m = 1; m <= s.Ks; ++m) p.list[Z(K + m)] = h.variable[Z(m - 1)];
    p.list[Z(nr + 1)] = s.Ks;
    p.list[Z(nr + 2)] = s.Thresholds();
    p.type = s.form == 4 ? FittedFunctionCode(FittedFunction::kZeroInflatedOrderedProbit)
                         : FittedFunctionCode(FittedFunction::kOrderedProbitSelection);
    p.m1 = K;
    p.m2 = nr;
  }
  PublishEstimates(r, [&] {
    if (partials) {
      PartialsModelSetup.y1 = in.y;
      PartialsModelSetup.outcome = 1;
    } else {
      PartialsModelSetup.type = 0;
    }
  });
}

// The zero-inflated model's effects of the ordered regime, with the thresholds at the means of
// their covariates (mu(j) = exp(t(j) + d(j)'zbar) with their delta-method covariance).
void ZeroInflatedEffects(const JointReport& rep) {
  const OrderedJointSample& s = *rep.s;
  const int K = s.K;
  const int nr = rep.nr;
  const int m = K + s.Thresholds();
  Vec bm(Z(m + 1), 0.0);
  for (int i = 1; i <= m; ++i) bm[Z(i)] = rep.br[Z(i)];
  // The Jacobian of (beta, mu) in the reported parameters: m rows, nr columns.
  Vec G(Z(m * nr + 1), 0.0);
  const Mat1<double> g(G, m, nr);
  // The identity part: beta passes through unchanged, and so do the thresholds when they have no
  // covariates.
  for (int i = 1; i <= m; ++i) g(i, i) = 1.0;
  if (s.hopit != 0) {
    Vec zbar(Z(s.kT + 1), 0.0);
    for (int o = 0; o < s.N; ++o)
      for (int q = 1; q <= s.kT; ++q) zbar[Z(q)] += s.tz[Z(o) * Z(s.kT) + Z(q - 1)] / s.N;
    const int Dr = rep.Gr + s.Ks;
    for (int j = 1; j <= s.Thresholds(); ++j) {
      // Form 1 shares one set of coefficients among all thresholds, so first stays at Dr; form 2
      // moves on by kT for each j.
      const int first = Dr + (s.hopit == 2 ? (j - 1) * s.kT : 0);
      double e = rep.br[Z(K + j)];
      for (int q = 1; q <= s.kT; ++q) e += rep.br[Z(first + q)] * zbar[Z(q)];
      const double mu = std::exp(e);
      // For mu = exp(t + d'z) the derivative in t is mu itself and in d(q) it is mu times zbar(q).
      // With t = 0.2, d = 0.5 and zbar = 1, mu is exp(0.7) = 2.014 and both derivatives are 2.014.
      // The diagonal 1 set above has to be replaced, not added to.
      bm[Z(K + j)] = mu;
      g(K + j, K + j) = mu;
      for (int q = 1; q <= s.kT; ++q) g(K + j, first + q) += mu * zbar[Z(q)];
    }
  }
  // The delta method, G Vr G', cuts the covariance down from all nr parameters to beta and the
  // thresholds.
  const Vec Vm = SparseJacobianCovariance(G, rep.Vr, m, nr);
  int mode = 0;
  PrintOrderedMarginalEffects(bm.data(), bm.data() + K, Vm.data(), rep.in->reg.data(), K, s.J - 1,
                              0, mode);
  const OrderedEffectsStoreRecord& store = OrderedEffectsStore;
  if (mode == 0 && store.count > 0) {
    int e = 0;
    StoreNamedMatrix(store.effect, EngineName("ORDE_ME"), store.count, store.outcomes, e);
  }
}

namespace {

// ;Keep=name's variable: found, or made as the next variable, every row missing; 0 after
// error 264.
int PrepareKeepVariable(const EngineName& name) {
  DataAreaShapeRecord& shape = DataAreaShape;
  int keep = FindVariable(name);
  // Number 1 is ONE, which cannot receive results, so it counts as not found along with lower
  // values.
  if (keep <= 1) {
    // Variable numbers run one ahead of the count because of ONE: with 10 variables the new one is
    // number 12, and 12 must not exceed ColumnsPerRow.
    if (shape.VariableCount + 2 > shape.ColumnsPerRow) {
      int err = 0;
      ReportError(kNoRoomForVariable, err);
      return 0;
    }
    ++shape.VariableCount;
    keep = shape.VariableCount + 1;
    SetVariableName(keep, name);
  }
  // Every row is cleared first, so rows outside the sample, or passed over for missing data, do
  // not keep values from an earlier use of the name. The cell calls take the variable number less
  // one.
  for (int row = 1; row <= std::max(shape.DataRowMark - 1, 0); ++row)
    SetDataCellMissing(row, keep - 1);
  return keep;
}

// The zero-inflated model's probabilities of the outcomes 0..J-1 at one observation.
void ZeroInflatedProbabilities(const JointReport& rep, const double* X, Vec& mu, Vec& P) {
  const HeldSelectionEquationRecord& h = HeldSelectionEquation;
  const OrderedJointSample& s = *rep.s;
  const std::vector<int>& reg = rep.in->reg;
  const std::vector<int>& hz = rep.in->request.hz;
  const Vec& br = rep.br;
  double xb = 0.0, zs = 0.0;
  for (int k = 1; k <= s.K; ++k) xb += br[Z(k)] * X[reg[Z(k)]];
  for (int m = 1; m <= s.Ks; ++m) zs += br[Z(rep.Gr + m)] * X[h.variable[Z(m - 1)]];
  const int Dr = rep.Gr + s.Ks;
  // Only mu[1] to mu[J-2] are set here. mu[0] must come in as 0 from the caller, since it is the
  // fixed first threshold used for outcome 0.
  for (int j = 1; j <= s.Thresholds(); ++j) {
    double e = br[Z(s.K + j)];
    const int first = Dr + (s.hopit == 2 ? (j - 1) * s.kT : 0);
    for (int q = 1; q <= (s.hopit != 0 ? s.kT : 0); ++q) e += br[Z(first + q)] * X[hz[Z(q - 1)]];
    mu[Z(j)] = s.hopit != 0 ? std::exp(e) : e;
  }
  double lower = 0.0;
  // Each cell is the difference of two joint probabilities, and the last upper bound is Phi(zs),
  // so the cells sum to Phi(zs). Adding Phi(-zs), the regime of zeros, to outcome 0 brings the
  // total to 1: with zs = 0 each part gives 0.5. The floor at 0 stops rounding from leaving a tiny
  // negative cell.
  for (int c = 0; c < s.J; ++c) {
    const double upper = c == s.J - 1 ? UnboundedNormalCdf(zs) : Phi2(mu[Z(c)] - xb, zs, -rep.rho);
    P[Z(c)] = std::max(upper - lower, 0.0);
    lower = upper;
  }
  P[0] += UnboundedNormalCdf(-zs);
}

}  // namespace

// ;Keep=name on the zero-inflated model: the most probable outcome of each observation.
void KeepMostProbableOutcome(const JointReport& rep) {
  const HeldSelectionEquationRecord& h = HeldSelectionEquation;
  const OrderedJointStage& in = *rep.in;
  const int keep = PrepareKeepVariable(in.request.keep_name);
  if (keep <= 1) return;
  // The outcome itself is in the list, so a row without it is passed over even though the
  // probabilities do not use it.
  std::vector<int> slots{in.y};
  for (int k = 1; k <= in.K; ++k) slots.push_back(in.reg[Z(k)]);
  for (int m = 0; m < h.count; ++m) slots.push_back(h.variable[Z(m)]);
  slots.insert(slots.end(), in.request.hz.begin(), in.request.hz.end());
  Vec mu(Z(in.J), 0.0), P(Z(in.J), 0.0);
  WalkSampleSlots(slots, DataAreaShape.SampleCount, [&](int, int row, const double* X) {
    for (int v : slots)
      if (IsMissingValue(X[v])) return true;
    ZeroInflatedProbabilities(rep, X, mu, P);
    // The first maximum is taken, so a tie goes to the lower outcome: (0.4, 0.4, 0.2) stores 0.
    const int best = static_cast<int>(std::max_element(P.begin(), P.end()) - P.begin());
    StoreDataCell(row, keep - 1, static_cast<double>(best));
    return true;
  });
}

// ;List and ;Crosstab: the joint probabilities (selection) or those of the two regimes.
void ListJointPredictions(const JointReport& rep) {
  const HeldSelectionEquationRecord& h = HeldSelectionEquation;
  const OrderedJointSample& s = *rep.s;
  const OrderedJointStage& in = *rep.in;
  OrderedSelectionTerms sel;
  sel.form = s.form == 2 ? 1 : 4;
  sel.dependent = in.request.held_dependent;
  sel.count = s.Ks;
  std::vector<int> held(Z(s.Ks + 1), 0);
  for (int m = 1; m <= s.Ks; ++m) held[Z(m)] = h.variable[Z(m - 1)];
  sel.variables = held.data();
  // The pointer stands one place before the first coefficient, so gamma[1] is br[Gr + 1]; tc.d is
  // set the same way. Both point into br, and the variable lists are local vectors, so the two
  // records are good only for this call.
  sel.gamma = rep.br.data() + rep.Gr;
  sel.r = -rep.rho;
  OrderedThresholdCovariates tc;
  std::vector<int> tz_list(Z(s.kT + 1), 0);
  for (int q = 1; q <= s.kT; ++q) tz_list[Z(q)] = in.request.hz[Z(q - 1)];
  tc.form = s.hopit;
  tc.count = s.kT;
  tc.variables = tz_list.data();
  tc.d = rep.br.data() + rep.Gr + s.Ks;
  ListOrderedPredictions(in.y, in.reg.data(), in.K, rep.br.data(), rep.br.data() + in.K,
                         kListNormal, in.J, &tc, &sel);
}

// LOGL_OBS (when the pre-scan made it): each observation's log likelihood at the estimates,
// unweighted, from the fitted criterion's terms (b the full estimates before rho is turned).
void KeepJointLogLikelihoods(const OrderedJointSample& s, const Vec& b) {
  const int logl_obs = FindVariable(EngineName("LOGL_OBS"));
  if (logl_obs <= 1) return;
  const int n = s.Parameters();
  // The selection criterion is written in r itself, the zero-inflated one in -rho, so only the
  // latter changes sign. b must still be as fitted: after ReportedEstimates the selection model
  // would get the wrong sign.
  const double r = s.form == 2 ? b[Z(n)] : -b[Z(n)];
  JointScore score(n);
  Vec mu;
  StoreObservationTerms(DataAreaShape.SampleCount, logl_obs, false, n,
                        [&](int k, ObservationTermsOut& out) {
                          // The walk counts observations from 1 and JointTerms from 0. Passing N
                          // ends it.
                          if (k > s.N) return false;
                          JointTerms(s, b.data(), r, k - 1, out.logl, score, mu);
                          return true;
                        });
}

}  // namespace ordered_selection_internal

// Takes the means over the selected observations once, then for each outcome computes the effects,
// their numerical Jacobian in the parameters, the covariance from it, and prints a table. The
// means are treated as constants, so the standard errors reflect only the parameters' covariance
// V.
void PrintSelectionPartialEffects(int y, const std::vector<int>& reg, int K, int J, const Vec& b,
                                  const Vec& V) {
  const HeldSelectionEquationRecord& h = HeldSelectionEquation;
  const int Ks = h.count;
  const int NP = K + (J - 2) + Ks + 1;
  const int d = h.first_word;
  // The means of the selected observations.
  Vec xbar(Z(K + 1), 0.0), wbar(Z(Ks + 1), 0.0);
  std::vector<int> slots{d};
  for (int k = 1; k <= K; ++k) slots.push_back(reg[Z(k)]);
  for (int m = 0; m < Ks; ++m) slots.push_back(h.variable[Z(m)]);
  int count = 0;
  WalkSampleSlots(slots, DataAreaShape.SampleCount, [&](int, int, const double* X) {
    if (!(X[d] > 0.5)) return true;
    ++count;
    for (int k = 1; k <= K; ++k) xbar[Z(k)] += X[reg[Z(k)]];
    for (int m = 1; m <= Ks; ++m) wbar[Z(m)] += X[h.variable[Z(m - 1)]];
    return true;
  });
  // Without a selected observation there are no means to evaluate at, and the divisions below
  // would be by zero.
  if (count == 0) return;
  for (double& v : xbar) v /= count;
  for (double& v : wbar) v /= count;
  // The full effects: regressors (not ONE) also in the selection list.
  std::vector<std::pair<int, int>> both;
  // ONE is left out because a constant has no partial effect. Each pair holds the variable's place
  // in the regressors and in the selection list.
  for (int k = 1; k <= K; ++k)
    for (int m = 1; m <= Ks; ++m)
      if (reg[Z(k)] != 1 && reg[Z(k)] == h.variable[Z(m - 1)]) both.emplace_back(k, m);
  const int E = K + Ks;
  EngineName yname, dname;
  GetVariableName(y, yname);
  GetVariableName(d, dname);
  // The effects on Phi2(a_hi, z; r) - Phi2(a_lo, z; r) at the parameters p (r = -rho).
  const auto effects = [&](const double* p, int j, Vec& e) {
    // For Phi2(a, z; r) the derivative in a is phi(a) Phi((z - ra)s) and in z it is phi(z) Phi((a
    // - rz)s), with s = 1 / sqrt(1 - r^2). D and Gz collect upper bound minus lower bound. With r
    // = 0, z = 0 and a = 0, outcome 0 has D = 0.3989 * 0.5 = 0.199, and a coefficient of 0.5 gives
    // a direct effect of about -0.1.
    double a0 = 0.0, z = 0.0;
    for (int k = 1; k <= K; ++k) a0 += p[k] * xbar[Z(k)];
    for (int m = 1; m <= Ks; ++m) z += p[K + J - 2 + m] * wbar[Z(m)];
    const double r = -p[NP];
    const double s = 1.0 / std::sqrt(1.0 - r * r);
    const auto mu = [&](int c) { return c == 0 ? 0.0 : p[K + c]; };
    double D = 0.0, Gz = 0.0;
    // The top outcome has no upper threshold: at infinity the density part is 0 and the
    // probability part is 1. In the same way outcome 0 has no lower bound to subtract. With J = 3,
    // outcome 1 uses mu(1) and mu(0), and outcome 2 only mu(1).
    if (j <= J - 2) {
      const double a = mu(j) - a0;
      D += UnboundedNormalPdf(a) * UnboundedNormalCdf((z - r * a) * s);
      Gz += UnboundedNormalCdf((a - r * z) * s);
    } else {
      Gz += 1.0;
    }
    if (j >= 1) {
      const double a = mu(j - 1) - a0;
      D -= UnboundedNormalPdf(a) * UnboundedNormalCdf((z - r * a) * s);
      Gz -= UnboundedNormalCdf((a - r * z) * s);
    }
    // phi(z) is common to both bounds, so it is multiplied in once at the end.
    Gz *= UnboundedNormalPdf(z);
    e.assign(Z(E + 1), 0.0);
    // The sign is negative because x'b is subtracted from the threshold. Since the D terms cancel
    // from one outcome to the next, a variable's direct effects sum to 0 over the outcomes.
    for (int k = 1; k <= K; ++k) e[Z(k)] = reg[Z(k)] == 1 ? 0.0 : -p[k] * D;
    for (int m = 1; m <= Ks; ++m)
      e[Z(K + m)] = h.variable[Z(m - 1)] == 1 ? 0.0 : p[K + J - 2 + m] * Gz;
  };
  for (int j = 0; j <= J - 1; ++j) {
    Vec e;
    effects(b.data(), j, e);
    // The Jacobian by central differences (E x NP by rows).
    Vec Jac(Z(E * NP + 1), 0.0);
    const Mat1<double> jac(Jac, E, NP);
    Vec p(b.begin(), b.begin() + NP + 1);
    for (int c = 1; c <= NP; ++c) {
      const double keep = p[Z(c)];
      // The step grows with the parameter but never falls below 1e-6, so a coefficient of 0 still
      // gets a usable one: 0.3 is moved by 1e-6 and 20 by 2e-5.
      const double step = 1e-6 * std::max(1.0, std::fabs(keep));
      Vec up, down;
      p[Z(c)] = keep + step;
      effects(p.data(), j, up);
      p[Z(c)] = keep - step;
      effects(p.data(), j, down);
      // Put back before the next column, so that each column varies one parameter alone.
      p[Z(c)] = keep;
      for (int a = 1; a <= E; ++a) jac(a, c) = (up[Z(a)] - down[Z(a)]) / (2 * step);
    }
    // The effects' covariance J V J'.
    const Vec C = SparseJacobianCovariance(Jac, V, E, NP);
    const Mat1<const double> cov(C, E, E);
    const int rows = E + static_cast<int>(both.size());
    EstimationResult t;
    t.b.assign(Z(rows + 1), 0.0);
    t.V.assign(Z(rows + 1), 0.0);
    // Only variances are handed to the table, which is why V has one entry per row and not a
    // square matrix.
    t.form = CovarianceForm::kVariances;
    t.codes.assign(Z(rows + 1), 0);
    t.aux.assign(Z(rows + 4), 0.0);
    for (int a = 1; a <= E; ++a) {
      t.b[Z(a)] = e[Z(a)];
      t.V[Z(a)] = cov(a, a);
    }
    for (int k = 1; k <= K; ++k) {
      t.codes[Z(k)] = reg[Z(k)];
      t.aux[Z(k)] = xbar[Z(k)];
    }
    for (int m = 1; m <= Ks; ++m) {
      t.codes[Z(K + m)] = h.variable[Z(m - 1)];
      t.aux[Z(K + m)] = wbar[Z(m)];
    }
    int row = E;
    // The full effect is the sum of two estimates, so their covariance enters twice: variances of
    // 0.04 and 0.01 with covariance 0.005 give 0.06.
    for (const auto& [k, m] : both) {
      ++row;
      t.b[Z(row)] = e[Z(k)] + e[Z(K + m)];
      t.V[Z(row)] = cov(k, k) + cov(K + m, K + m) + 2.0 * cov(k, K + m);
      t.codes[Z(row)] = reg[Z(k)];
      t.aux[Z(row)] = xbar[Z(k)];
    }
    t.blocks.push_back({1, 1, "Direct partial effect in ordered choice equation"});
    t.blocks.push_back({K + 1, 2, "Indirect partial effect in sample selection equation"});
    if (!both.empty())
      t.blocks.push_back({E + 1, 3, "Full partial effect = direct effect + indirect effect"});
    t.results_header = false;
    t.door = TableDoor::kPartialEffects;
    t.marker = 0;
    ClearPageBuffer();
    WriteOutputLine(recio::FormatLine("('+',69('-'),'+')"));
    WriteOutputLine(
        recio::FormatLine("('Partial effects of variables on P[',A8,' = ',I2,',',A8,' = 1]')",
                          {yname.padded(), j, dname.padded()}));
    PublishTable(t);
  }
}

// Evaluates one cell at a given index xb and leaves v untouched when it returns a nonzero code.
// For the zero-inflated type this is the ordered regime's part only; the regime of zeros is not
// added to outcome 0.
int OrderedSelectionFittedValue(const PartialsModelSetupRecord& s, const double* b, double xb,
                                double& v) {
  const int K1 = s.K1;
  const int top = s.second_counts[1];  // the highest outcome J - 1
  const int j = s.outcome;
  if (top < 1 || j < 0 || j > top) return kFittedOutOfRange;
  const int J2 = top - 1;
  double zg = 0.0;
  // Gamma begins after the K1 regressors and J2 thresholds, while its variables begin at K1 + 1 in
  // the list, which matches what PublishJointModel stores.
  if (!FittedIndex(b, K1 + J2 + 1, K1 + 1, s.K2, zg)) return kFittedMissing;
  if (!WithinFittedBound(zg) || !WithinFittedBound(xb)) return kFittedOutOfRange;
  // The reported rho is the last parameter and Phi2 takes its negative. The negated test also
  // refuses a NaN.
  const double r = -b[s.K];
  if (!(std::fabs(r) < 1.0)) return kFittedOutOfRange;
  // The bounds stand in for minus and plus infinity, so one formula serves the end outcomes too.
  // With top = 2 and J2 = 1, outcome 0 uses the lower bound and mu(0) = 0, and outcome 2 uses b[K1
  // + 1] and the upper bound.
  const auto mu = [&](int c) {
    if (c < 0) return -kFittedIndexBound;
    if (c > J2) return kFittedIndexBound;
    return c == 0 ? 0.0 : b[K1 + c];
  };
  v = Phi2(mu(j) - xb, zg, r) - Phi2(mu(j - 1) - xb, zg, r);
  return 0;
}

}  // namespace tbk
