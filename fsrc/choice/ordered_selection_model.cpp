// The ordered probit joined to the held probit (see ordered_selection_model.h).
#include "fsrc/choice/ordered_selection_model.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "fsrc/choice/choice_options.h"
#include "fsrc/choice/ordered_selection_internal.h"
#include "fsrc/core/command_loop.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/records/held_selection.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/results/cluster_covariance.h"
#include "fsrc/numerics/mvn_probability.h"

namespace tbk {

using namespace ordered_selection_internal;

namespace ordered_selection_internal {

namespace {

// Codes the checks below hand to ReportError and ReportErrorText. kIndexLimit is no error code: it
// is the highest index value accepted and sets the length of the table of seen values.
constexpr int kHeldEquationMissing = 217;
constexpr int kCensoringRefused = 591;
constexpr int kIndexError = 451;
constexpr int kIndexLimit = 450;
constexpr int kBadKeepName = 403;
void NotAvailable(const std::string& form) {
  ReportFormNotAvailable("ORDERED;" + form);
}

// ;DFE=index: integers 1..450 with every value up to the largest present. False after error
// 451.
bool CheckFixedEffectsIndex(int index) {
  int err = 0;
  bool bad = false;
  std::vector<char> seen(Z(kIndexLimit + 1), 0);
  int M = 0;
  WalkSampleSlots({index}, DataAreaShape.SampleCount, [&](int, int, const double* X) {
    const double v = X[index];
    // Stored values may be slightly off an integer: 2.95 gives floor(3.05) = 3 and passes, 2.85
    // gives 2 and fails the 0.1 test. The test is written negated so that a NaN fails too, and it
    // must come before the cast and the use of i as a position in seen.
    const double i = std::floor(v + 0.1);
    if (!(std::fabs(v - i) < 0.1) || i < 1.0 || i > kIndexLimit) {
      bad = true;
      return false;
    }
    seen[Z(static_cast<int>(i))] = 1;
    M = std::max(M, static_cast<int>(i));
    return true;
  });
  if (bad) {
    ReportErrorText(kIndexError, "Index must be integers 1,... up to 450 or less", err);
    return false;
  }
  // M is the largest value met, so a gap shows as an unmarked entry: 1, 2, 4 gives M = 4 with
  // seen[3] still 0. The joint model has a dummy for each individual 2..M, and one without
  // observations would have nothing to estimate it.
  for (int i = 1; i <= M; ++i)
    if (seen[Z(i)] == 0) {
      ReportErrorText(kIndexError, "Index must take all integer values up to max", err);
      return false;
    }
  return true;
}

}  // namespace

}  // namespace ordered_selection_internal

// Settles the form first, then refuses what that form cannot carry, and walks the data only once
// the command itself is accepted. Form 0 returns before the held equation is looked at, so a plain
// ordered fit needs no held probit.
bool ReadOrderedJointRequest(const OrderedJointChecks& c, const ChoiceOptionsRecord& keys,
                             OrderedJointRequest& q) {
  ModelCommandSwitchesRecord& S = ModelCommandSwitches;
  int err = 0;
  q = OrderedJointRequest{};
  const int limits = S.limits_count();
  // Two limits mean ;ZIOP whatever else is given; one limit counts as selection only when SEL is
  // present, otherwise the form is 0 and the plain model stands alone.
  const bool ziop = limits == 2;
  const bool selection = limits == 1 && FindShortSubcommand("SEL");
  q.form = ziop ? 2 : (selection ? 1 : 0);
  q.correlated = keys.correlation != 0;
  q.dfe = keys.dfe_variable;
  if (q.form == 0) {
    if (q.correlated) NotAvailable("Correlated without ZIOP");
    if (q.dfe != 0) NotAvailable("DFE without Selection");
    return !q.correlated && q.dfe == 0;
  }
  if (q.correlated && !ziop) {
    NotAvailable("Correlated with Selection");
    return false;
  }
  if (q.dfe != 0 && ziop) {
    NotAvailable("DFE with ZIOP");
    return false;
  }
  // The held equation must be one binary probit: the other kinds keep other things in the
  // dependent-variable word (a count for the two-equation kinds).
  const HeldSelectionEquationRecord& h = HeldSelectionEquation;
  // Later steps read coefficient and variable at 0..count-1 without further tests, so both vectors
  // must be at least count long here.
  if (h.kind != 1 || h.count < 1 || static_cast<int>(h.coefficient.size()) < h.count ||
      static_cast<int>(h.variable.size()) < h.count) {
    ReportError(kHeldEquationMissing, err);
    return false;
  }
  if (c.censoring != 0) {
    ReportErrorText(kCensoringRefused, "Cannot censor data with selection or ZIOP model.", err);
    return false;
  }
  // One message is given however many conflicts there are: a later test overwrites an earlier one,
  // so Het together with Pds is reported as Pds.
  std::string with;
  if (!c.normal_link) with = "this link";
  if (c.grouped) with = "grouped shares";
  if (c.het) with = "Het";
  if (c.strata) with = "Str";
  if (c.panel) with = "Pds";
  // KEE is refused for selection only, since under ;ZIOP it names the variable read at the end of
  // this function.
  if (FindShortSubcommand("RES") || FindShortSubcommand("PRO") ||
      (FindShortSubcommand("KEE") && !ziop))
    with = ziop ? "Res or Prob" : "Keep, Res or Prob";
  if (S.Word(kRobustSwitch) != 0 || ClusterSampleSpecRecord::cluster() != 0)
    with = "Robust or Cluster";
  std::string_view ckr;
  if (keys.ren != 0 || keys.bra != 0 || FindShortSubcommand("HAZ") ||
      FindSubcommandValue("CKR", ckr))
    with = "Ren, Brant, Hazard or CKR";
  if (!with.empty()) {
    NotAvailable(std::string(ziop ? "ZIOP" : "Selection") + " with " + with);
    return false;
  }
  q.held_dependent = h.first_word;
  if (q.dfe != 0 && !CheckFixedEffectsIndex(q.dfe)) return false;
  // ;ZIOP;Keep=name: the variable that receives the most probable outcome.
  std::string_view kept;
  if (ziop && FindSubcommandValue("KEEP", kept)) {
    std::string name(kept);
    // Blanks inside the name are dropped before the length test, so "my var" becomes MYVAR.
    // Without the subcommand keep_name stays blank, and EstimateOrderedJointModel then skips that
    // step.
    name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
    if (name.empty() || name.size() > 8) {
      ReportError(kBadKeepName, err);
      return false;
    }
    q.keep_name = EngineName(name).upper();
  }
  return true;
}

namespace ordered_selection_internal {

namespace {

// The joint sample from the current sample. False after a reported error.
bool BuildJointSample(const OrderedJointStage& in, OrderedJointSample& s, int& M) {
  const HeldSelectionEquationRecord& h = HeldSelectionEquation;
  const OrderedJointRequest& q = in.request;
  int err = 0;
  // The request's codes differ from the sample's: 1 becomes 2 (selection) and ;ZIOP's 2 becomes 4.
  s.form = q.form == 1 ? 2 : 4;
  s.K = in.K;
  s.J = in.J;
  s.Ks = h.count;
  s.hopit = q.hopit;
  s.kT = static_cast<int>(q.hz.size());
  const int wv = in.weight_variable;
  std::vector<int> slots{in.y, q.held_dependent};
  if (wv > 1) slots.push_back(wv);
  if (q.dfe != 0) slots.push_back(q.dfe);
  for (int k = 1; k <= in.K; ++k) slots.push_back(in.reg[Z(k)]);
  for (int m = 0; m < h.count; ++m) slots.push_back(h.variable[Z(m)]);
  slots.insert(slots.end(), q.hz.begin(), q.hz.end());
  bool bad_outcome = false;
  M = 0;
  WalkSampleSlots(slots, DataAreaShape.SampleCount, [&](int, int, const double* X) {
    const bool selected = X[q.held_dependent] > 0.5;
    // Under selection an observation with d = 0 keeps -1 and its outcome is not checked; zero
    // inflation needs a valid outcome on every row.
    int y = -1;
    if (s.form == 4 || selected) {
      const double v = X[in.y];
      // With J = 4 the accepted range is 0 up to but not including 4, and the cast drops a
      // fraction. The negated comparison also turns away a NaN.
      if (!(v >= 0.0) || v >= in.J) {
        bad_outcome = true;
        return false;
      }
      y = static_cast<int>(v);
    }
    if (q.dfe != 0) {
      // The same rounding as in CheckFixedEffectsIndex, so that the individual stored is the one
      // that was checked.
      const int i = static_cast<int>(std::floor(X[q.dfe] + 0.1));
      s.person.push_back(i);
      M = std::max(M, i);
    }
    s.y.push_back(y);
    s.w.push_back((wv > 1 ? X[wv] : 1.0) * in.weight_scale);
    // Appending in this order puts regressor k of observation o (from 0) at x[o * K + k - 1]; zs
    // and tz follow the same scheme, and the means in the reports rely on it.
    for (int k = 1; k <= in.K; ++k) s.x.push_back(X[in.reg[Z(k)]]);
    for (int m = 0; m < h.count; ++m) s.zs.push_back(X[h.variable[Z(m)]]);
    for (int v : q.hz) s.tz.push_back(X[v]);
    return true;
  });
  if (bad_outcome) {
    ReportError(311, err);
    return false;
  }
  s.N = static_cast<int>(s.y.size());
  s.M = M;
  if (in.rescale && !NormaliseWeightsToCount(s.w, s.N, err)) return false;
  return true;
}

}  // namespace

}  // namespace ordered_selection_internal

void EstimateOrderedJointModel(const OrderedJointStage& in) {
  const HeldSelectionEquationRecord& h = HeldSelectionEquation;
  OrderedJointSample s;
  int M = 0;
  if (!BuildJointSample(in, s, M)) return;
  // With two outcomes J - 2 is 0, so there is no threshold for the covariates to act on.
  if (s.hopit != 0 && in.J < 3) {
    NotAvailable(s.hopit == 1 ? "HO1 with two outcomes" : "HO2 with two outcomes");
    return;
  }
  // The fixed effects' average constants need ONE in both equations.
  if (s.M > 0) {
    bool ones = false, held_one = false;
    for (int k = 1; k <= in.K; ++k) ones = ones || in.reg[Z(k)] == 1;
    for (int m = 0; m < s.Ks; ++m) held_one = held_one || h.variable[Z(m)] == 1;
    if (!ones || !held_one) {
      NotAvailable("DFE without ONE in both equations");
      return;
    }
  }
  JointFit fit;
  if (!StartJointFit(in, s, fit)) return;
  if (!FitJointModel(s, s.form == 4 && !in.request.correlated, fit)) return;
  // Must run before ReportedEstimates, which turns the sign of the selection model's rho inside
  // fit.b; these terms need the value as fitted.
  KeepJointLogLikelihoods(s, fit.b);
  JointReport rep;
  ReportedEstimates(in, s, fit, rep);
  // The base log likelihood is that of two separate models, the ordered one and the binary one,
  // added together.
  const double logl0 = in.logl0 + BinaryLogL0(s);
  WriteJointHeader(rep, logl0);
  PublishJointModel(rep, logl0);
  // With fixed effects br holds average constants in place of the dummies, and the model ends with
  // its table and stored results.
  if (s.M > 0) return;
  // ;Marginal effects: the selection model's direct, indirect and full effects; the zero
  // inflated model's effects of the ordered regime.
  if (ModelCommandSwitches.Word(kMarketsPosition) != 0) {
    if (s.form == 2)
      PrintSelectionPartialEffects(in.y, in.reg, in.K, in.J, rep.br, rep.Vr);
    else
      ZeroInflatedEffects(rep);
  }
  if (!in.request.keep_name.blank()) KeepMostProbableOutcome(rep);
  ListJointPredictions(rep);
}

}  // namespace tbk
