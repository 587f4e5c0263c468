// The random-effects ordered model (see random_effects_ordered.h).
#include "fsrc/choice/random_effects_ordered.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "fsrc/choice/free_parameters.h"
#include "fsrc/choice/probit_command.h"
#include "fsrc/choice/random_effects_probit.h"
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
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/keys/parameter_restrictions.h"
#include "fsrc/estimation/optimizer/optimizer.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/records/partials_model_setup.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/estimation/results/likelihood_header.h"
#include "fsrc/estimation/results/ordered_marginal_effects.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/panel_group_check.h"
#include "fsrc/numerics/views.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

constexpr int kIndexBlock = 1;
constexpr int kThresholdBlock = 2;
constexpr int kSigmaBlock = 3;
constexpr int kThresholdLabelSlot = 901;
constexpr int kNoFreeParameterError = 46;
constexpr int kPanelSizeError = 352;
constexpr double kInverseSqrt2 = 0.70710678118654752440;

int CriterionLink(OrderedLink link) {
  switch (link) {
    case OrderedLink::kNormal:
      return kOrderedNormalLink;
    case OrderedLink::kLogistic:
      return kOrderedLogisticLink;
    case OrderedLink::kExtremeValue:
      return kOrderedExtremeValueLink;
    case OrderedLink::kArctangent:
      return kOrderedArctangentLink;
    case OrderedLink::kGompertz:
      return kOrderedGompertzLink;
  }
  return kOrderedNormalLink;
}

// The sample of the criterion: the pooled rows, the groups of the panel, the scaled weights.
// False after a reported error.
bool BuildPanelSample(const OrderedPanelStage& in, ProbitSampleRecord& s) {
  const OrderedSampleRecord& o = *in.sample;
  int err = 0;
  // After a listwise deletion the groups are counted on the sample before it.
  if (in.listwise_deleted_rows.empty()) {
    int mode = kModelOrderedProbit, warned = 0, minT = 0, maxT = 0;
    CheckPanelGroupCounts(mode, warned, minT, maxT);
    if (mode != 0) return false;
  }
  s.K = in.K;
  s.N = o.N;
  s.y.assign(o.y.begin(), o.y.end());
  s.w = o.w;
  const int stride = o.K + o.kH;
  s.x.reserve(Z(o.N) * Z(in.K));
  for (int r = 0; r < o.N; ++r)
    for (int k = 0; k < in.K; ++k) s.x.push_back(o.x[Z(r) * Z(stride) + Z(k)]);
  RandomEffectsPanelRecord& p = s.panel;
  p.active = true;
  p.ordered = true;
  p.J = in.J;
  p.link = CriterionLink(in.link);
  if (!RandomEffectsGroupStarts(in.panel, o.N, in.listwise_deleted_rows, p.first, p.empty_groups)) {
    ReportError(kPanelSizeError, err);
    return false;
  }
  InstallRandomEffectsNodes(p);
  // The group weights (each group's last row) scaled to sum to the number of groups.
  if (in.weight_variable > 1) {
    double sum = 0.0;
    for (int g = 0; g < p.groups(); ++g) sum += s.w[Z(p.first[Z(g + 1)] - 1)];
    if (sum > 0.0)
      for (double& w : s.w) w *= p.groups() / sum;
  }
  s.active = true;
  return true;
}

// The fit from the pooled estimates and theta = 0.1 (or ;Start= and ;Rst=, read into the fit's
// table t, which s then carries to the criterion): b the full estimates, V their covariance
// (n x n by rows), logl. False after a reported failure.
bool FitPanelModel(const OrderedPanelStage& in, ProbitSampleRecord& s, ParameterRestrictionTable& t,
                   Vec& b, Vec& V, double& logl, int& nfree, int& singular) {
  const int n = in.K + in.J - 1;
  const std::size_t big = Z((n + 3) * (n + 3) + 1);
  b.assign(big, 0.0);
  Vec work(big, 0.0);
  V.assign(big, 0.0);
  for (int k = 1; k < n; ++k) b[Z(k)] = in.b[Z(k)];
  b[Z(n)] = 0.1;
  nfree = n;
  if (!ReadFreeStartValues(t, b.data(), n, big, nfree)) return false;
  s.restrictions = &t;
  double F = 0.0;
  if (!SearchRandomEffects(s, nfree, b, F)) return false;
  logl = -F;
  if (!RandomEffectsCovariance(s, nfree, b, V, work, singular)) return false;
  const bool restricted = ParametersRestricted(t, nfree, n);
  if (restricted) {
    ExpandFreeEstimates(t, nfree, n, b.data(), V.data(), work.data());
  }
  return true;
}

// The population-averaged parameters: beta and the thresholds divided by s = sqrt(1 + Sigma^2)
// (c, 1-based, n-1 values) with their covariance carried by the Jacobian of (beta, mu)/s in
// (beta, mu, Sigma): 1/s on the diagonal and -c Sigma/s^2 in the Sigma column (Vc by rows).
void ScaleOrderedParameters(int n, const Vec& b, const Vec& V, Vec& c, Vec& Vc) {
  const int m = n - 1;
  const double sigma = b[Z(n)];
  const double s = std::sqrt(1.0 + sigma * sigma);
  const double a = 1.0 / s;
  Vec d(Z(m + 1), 0.0);
  c.assign(Z(m + 1), 0.0);
  for (int i = 1; i <= m; ++i) {
    c[Z(i)] = b[Z(i)] * a;
    d[Z(i)] = -b[Z(i)] * sigma / (s * s * s);
  }
  const Mat1<const double> v(V, n, n);
  Vc.assign(Z(m * m + 1), 0.0);
  const Mat1<double> vc(Vc, m, m);
  for (int i = 1; i <= m; ++i)
    for (int j = 1; j <= m; ++j)
      vc(i, j) = a * a * v(i, j) + a * d[Z(j)] * v(i, n) + d[Z(i)] * a * v(n, j) +
                 d[Z(i)] * d[Z(j)] * v(n, n);
}

// ;Marginal effects: the effects at the means of the scaled model; ORDE_ME as after the pooled
// model.
void ReportScaledOrderedEffects(const OrderedPanelStage& in, const Vec& c, const Vec& Vc) {
  int mode = 0;
  PrintOrderedMarginalEffects(c.data(), c.data() + in.K, Vc.data(), in.reg.data(), in.K, in.J - 1,
                              CriterionLink(in.link), mode);
  const OrderedEffectsStoreRecord& store = OrderedEffectsStore;
  if (mode == 0 && store.count > 0) {
    int e = 0;
    StoreNamedMatrix(store.effect, EngineName("ORDE_ME"), store.count, store.outcomes, e);
  }
}

// The set-up for PARTIALS: the probability of one outcome of the scaled model, by link (40
// normal, 42 logistic, 43 extreme value, 44 Gompertz, 45 arctangent), with no variance list
// and the J-2 free thresholds behind the list.
PartialsSetup ScaledOrderedPartials(const OrderedPanelStage& in, const Vec& c, const Vec& Vc) {
  const int m = in.K + in.J - 2;
  PartialsSetup p;
  p.b = c;
  p.b.resize(Z(m + 2), 0.0);
  p.V = Vc;
  p.list.assign(Z(m + 4), 0);
  for (int k = 1; k <= in.K; ++k) p.list[Z(k)] = in.reg[Z(k)];
  p.list[Z(m + 1)] = 0;
  p.list[Z(m + 2)] = std::max(in.J - 2, 0);
  p.type = FittedFunctionCode(OrderedFittedFunction(in.link));
  p.m1 = in.K;
  p.m2 = m;
  return p;
}

}  // namespace

void EstimateRandomEffectsOrdered(const OrderedPanelStage& in) {
  const int K = in.K;
  const int J = in.J;
  const int n = K + J - 1;
  ProbitSampleRecord s;
  if (!BuildPanelSample(in, s)) return;
  Vec b, V;
  double logl = 0.0;
  int nfree = n, singular = 0;
  ParameterRestrictionTable restrictions;
  if (!FitPanelModel(in, s, restrictions, b, V, logl, nfree, singular)) return;

  KeepRandomEffectsLogLikelihoods(s, b.data(), DataAreaShape.SampleCount);
  // Sigma = |theta|/sqrt(2); its row and column of V carried by sign(theta)/sqrt(2), so that
  // the covariances keep the sign of the reported parameter.
  const double theta = b[Z(n)];
  const double sigma = std::fabs(theta) * kInverseSqrt2;
  const double d = (theta < 0.0 ? -1.0 : 1.0) * kInverseSqrt2;
  const Mat1<double> v(V, n, n);
  for (int i = 1; i <= n; ++i) {
    v(i, n) *= d;
    v(n, i) *= d;
  }
  b[Z(n)] = sigma;

  // The results box.
  const int groups = s.panel.groups();
  OutputPageBuffer.line[At(1)] = OutputLine("Random Effects Ordered Probability Model");
  PrintModelResultsHeader(nfree, 1, in.logl, logl, in.lhs);
  AddResultsBoxLine(
      recio::FormatLine("('Underlying probabilities based on ',A8)", {OrderedLinkName(in.link)}));
  AddRandomEffectsPanelLines(in.panel, groups, s.panel.empty_groups);

  // The table: the index, the thresholds Mu(01).., Sigma.
  EstimationResult r;
  r.b.assign(b.begin(), b.begin() + n + 1);
  r.V.assign(V.begin(), V.begin() + n * n + 1);
  r.results_header = false;
  r.door = TableDoor::kPlain;
  r.stores_in_quiet_pass = true;
  r.codes.assign(Z(n + 1), 0);
  std::vector<EngineName> labels(Z(n + 1));
  for (int k = 1; k <= K; ++k) r.codes[Z(k)] = in.reg[Z(k)];
  r.blocks.push_back({1, kIndexBlock, "Index function for probability"});
  for (int j = 1; j <= J - 2; ++j) {
    const int slot = kThresholdLabelSlot + j - 1;
    const std::string row = recio::FormatLine("('Mu(',I2.2,')',2X)", {j});
    r.label_slots.push_back({slot, row});
    r.codes[Z(K + j)] = slot;
    std::string label = row;
    label.erase(std::remove(label.begin(), label.end(), ' '), label.end());
    labels[Z(K + j)] = EngineName(label);
    if (j == 1)
      r.blocks.push_back({K + 1, kThresholdBlock, "Threshold parameters for index model"});
  }
  const int sigma_slot = kThresholdLabelSlot + std::max(J - 2, 0);
  r.label_slots.push_back({sigma_slot, "Sigma"});
  r.codes[Z(n)] = sigma_slot;
  labels[Z(n)] = EngineName("Sigma(u)");
  r.blocks.push_back({n, kSigmaBlock, "Std. Deviation of random effect"});
  r.aux.assign(Z(n + 1), 0.0);

  // The stored results: RHO = Sigma^2/(1 + Sigma^2) and its variance.
  const double var_sigma = V[Z(n * n)];
  const double rho = sigma * sigma / (1.0 + sigma * sigma);
  const double drho = 2.0 * sigma / ((1.0 + sigma * sigma) * (1.0 + sigma * sigma));
  r.exit_code = singular != 0 ? ExitCode::kSingularMatrix : ExitCode::kFinished;
  r.clear_first = kScalarSsqrd;
  r.clear_last = kScalarTheta;
  r.scalars = {{kScalarNreg, in.N},
               {kScalarKreg, static_cast<double>(K)},
               {kScalarLogl, logl},
               {kScalarRho, rho},
               {kScalarTheta, drho * drho * var_sigma, "VARRHO"}};
  if (J > 2) {
    r.stored.third.assign(b.begin() + K, b.begin() + K + J - 1);
    r.stored.third_name = "MU";
  }
  r.labels.list.assign(Z(n + 1), 0);
  for (int k = 1; k <= K; ++k) r.labels.list[Z(k)] = in.reg[Z(k)];
  r.labels.prefixed.push_back({1, K, "B", "", 1});
  r.labels.names = std::move(labels);
  r.table_entry.label = "OrdPrREM";
  r.table_entry.statistics = {{"Log-L   ", logl}, {"LogLNoRE", in.logl}, {"Rho     ", rho}};
  r.table_entry.after_table = true;
  Vec c, Vc;
  ScaleOrderedParameters(n, b, V, c, Vc);
  r.partials = ScaledOrderedPartials(in, c, Vc);
  PublishEstimates(r, [&] {
    PartialsModelSetup.y1 = in.y;
    PartialsModelSetup.outcome = 1;
  });
  if (ModelCommandSwitches.Word(kMarketsPosition) != 0) ReportScaledOrderedEffects(in, c, Vc);
  if (in.predictions) in.predictions(c, Vc);
}

}  // namespace tbk
