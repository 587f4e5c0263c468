// FRONTIER, keep stage: the held equation, the observation terms, the stored results and the
// set-up for partial effects.
#include "fsrc/limited/frontier_driver.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/command_loop.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/held_selection.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/records/panel_setup.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/optimizer/criterion_dispatch.h"
#include "fsrc/estimation/optimizer/free_parameter_search.h"
#include "fsrc/estimation/optimizer/least_squares_start.h"
#include "fsrc/estimation/optimizer/optimizer.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/records/lowess_frontier_hook.h"
#include "fsrc/estimation/records/model_variable_list.h"
#include "fsrc/estimation/records/prescan_records.h"
#include "fsrc/estimation/records/random_parameters_hooks.h"
#include "fsrc/estimation/records/simulation_draw_settings.h"
#include "fsrc/estimation/results/cluster_covariance.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/estimation/results/likelihood_header.h"
#include "fsrc/estimation/results/parameter_labels.h"
#include "fsrc/limited/dea_analysis.h"
#include "fsrc/limited/frontier_bc95.h"
#include "fsrc/limited/frontier_criterion.h"
#include "fsrc/limited/frontier_draws.h"
#include "fsrc/limited/frontier_efficiency.h"
#include "fsrc/limited/frontier_moments.h"
#include "fsrc/limited/frontier_options.h"
#include "fsrc/limited/frontier_pairwise.h"
#include "fsrc/limited/frontier_panel.h"
#include "fsrc/limited/frontier_polish.h"
#include "fsrc/limited/frontier_rayleigh.h"
#include "fsrc/limited/frontier_selection.h"
#include "fsrc/limited/frontier_skewness.h"
#include "fsrc/limited/frontier_start.h"
#include "fsrc/limited/frontier_table.h"
#include "fsrc/limited/frontier_variables.h"
#include "fsrc/numerics/kodde_palm.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/normal_ratio_term.h"
#include "fsrc/numerics/packed_symmetric.h"
#include "fsrc/numerics/transforms.h"
#include "fsrc/numerics/views.h"
#include "platform/recio/format.h"

#include "fsrc/limited/frontier_driver_internal.h"

namespace tbk {

namespace frontier_driver_internal {

// The equation later models read from the held record: the heteroscedastic half normal as kind
// -8 (b, the coefficients of the variance of u, the first of v's; the regressors then the list
// of u) and the truncated model as kind -9 (b, the mean parameters, lambda, sigma; the
// regressors then the mean list). first_word holds K, count the length of the second list.
void HoldFrontierEquation(const FrontierCommand& c) {
  const FrontierSample& d = c.d;
  const bool het = d.form == FrontierForm::kHetHalfNormal;
  if (!het && d.form != FrontierForm::kTruncated) return;
  const int K = d.K;
  HeldSelectionEquationRecord h;
  h.kind = het ? -8 : -9;
  h.first_word = K;
  // The stratum shifts have no variable of the held list: they stay out.
  const std::vector<int>& second = het ? c.hfu : c.rh2;
  const int listed = static_cast<int>(second.size());
  h.count = listed;
  h.variable = c.reg;
  h.variable.insert(h.variable.end(), second.begin(), second.end());
  h.coefficient.assign(c.est.begin() + 1, c.est.begin() + 1 + K);
  if (het) {
    const auto gu = c.est.begin() + 1 + K + d.V;
    h.coefficient.insert(h.coefficient.end(), gu, gu + listed);
    h.coefficient.push_back(c.est[Z(K) + 1]);
  } else {
    const auto delta = c.est.begin() + 1 + K;
    h.coefficient.insert(h.coefficient.end(), delta, delta + listed);
    h.coefficient.insert(h.coefficient.end(), c.est.end() - 2, c.est.end());
  }
  HeldSelectionEquation = h;
}

// LOGL_OBS and, with a cluster setting, each observation's weighted score in the reported
// parameterisation into the cluster sums.
void KeepFrontierObservationTerms(const FrontierCommand& c) {
  const FrontierSample& d = c.d;
  if (!d.keep_terms && !d.keep_scores) return;
  const int n = c.n, K = d.K, R = d.R;
  const int logl_obs = d.keep_terms ? FindVariable(EngineName("LOGL_OBS")) : 0;
  StoreObservationTerms(
      DataAreaShape.SampleCount, logl_obs, d.keep_scores, n, [&](int k, ObservationTermsOut& out) {
        const int i = k < static_cast<int>(c.loaded_at.size()) ? c.loaded_at[Z(k)] : -1;
        out.store = i >= 0 && d.keep_terms;
        if (i < 0) {
          if (d.keep_scores)
            for (int j = 1; j <= n; ++j) out.g[j] = 0.0;
          return true;
        }
        if (d.keep_terms) out.logl = d.term[Z(i)];
        if (!d.keep_scores) return true;
        const double w = d.w[Z(i)];
        const double* s = d.score.data() + Z(i) * Z(n);
        for (int j = 1; j <= n; ++j) out.g[j] = w * s[j - 1];
        if (d.form == FrontierForm::kTruncated) {
          const double lambda = c.b[Z(K + R) + 1], theta = c.b[Z(K + R) + 2];
          double sl = out.g[K + R + 1], ss = -theta * theta * out.g[n];
          for (int j = K + 1; j <= K + R; ++j) {
            const double delta = c.b[Z(j)];
            sl -= out.g[j] * delta / lambda;
            ss -= out.g[j] * delta * theta;
            out.g[j] *= theta / lambda;
          }
          out.g[K + R + 1] = sl;
          out.g[n] = ss;
        } else if (d.form == FrontierForm::kScaling) {
          for (int j : {K + R + 2, n}) out.g[j] /= c.est[Z(j)];
        }
        return true;
      });
}

namespace {

// The stratum shifts (rows first.. of the table) leave B and VARB for the matrix ALPHA.
void MoveStrataToAlpha(const FrontierCommand& c, int first, EstimationResult& r) {
  const int n = static_cast<int>(r.b.size()) - 1, last = first + c.shifts - 1;
  std::vector<int> keep;
  for (int i = 1; i <= n; ++i)
    if (i < first || i > last) keep.push_back(i);
  const int m = static_cast<int>(keep.size());
  r.stored.k = m;
  r.stored.b.assign(Z(m) + 1, 0.0);
  r.stored.V.assign(Z(m) * Z(m) + 1, 0.0);
  const Mat1<double> sv(r.stored.V, m, m);
  const Mat1<const double> rv(r.V, n, n);
  std::vector<int> codes(Z(m) + 1, 0);
  std::vector<EngineName> names(Z(m) + 1);
  for (int i = 1; i <= m; ++i) {
    const int from = keep[Z(i - 1)];
    r.stored.b[Z(i)] = r.b[Z(from)];
    codes[Z(i)] = r.codes[Z(from)];
    names[Z(i)] = r.labels.names[Z(from)];
    for (int j = 1; j <= m; ++j) sv(i, j) = rv(from, keep[Z(j - 1)]);
  }
  r.stored.third.assign(r.b.begin() + first - 1, r.b.begin() + last + 1);
  r.stored.third[0] = 0.0;
  r.stored.third_name = "ALPHA";
  r.labels.names = names;
  r.labels.list = codes;
  r.table_entry.k = m;
  r.table_entry.codes = codes;
}

// A fit run on behalf of another routine (command number 0) stores its coefficients without
// the last two parameters (the compound error's variance parameters) in B and VARB, unless the
// command carries ;Par; the heteroscedastic and scaling forms keep every parameter.
bool StoresVarianceParameters(const FrontierSample& d) {
  return CurrentCommandNumber != 0 || FindShortSubcommand("PAR") ||
         d.form == FrontierForm::kHetHalfNormal || d.form == FrontierForm::kHetTruncated ||
         d.form == FrontierForm::kScaling;
}

// B and VARB without their last two parameters (after the strata have left them, if any).
void LeaveOutVarianceParameters(EstimationResult& r) {
  const bool stored = r.stored.k > 0;
  const Vec& b = stored ? r.stored.b : r.b;
  const Vec& V = stored ? r.stored.V : r.V;
  const int n = stored ? r.stored.k : static_cast<int>(r.b.size()) - 1;
  const int m = n - 2;
  if (m < 1) return;
  Vec kept_b(b.begin(), b.begin() + m + 1), kept_V(Z(m) * Z(m) + 1, 0.0);
  const Mat1<double> kv(kept_V, m, m);
  const Mat1<const double> v(V, n, n);
  for (int i = 1; i <= m; ++i)
    for (int j = 1; j <= m; ++j) kv(i, j) = v(i, j);
  r.stored.k = m;
  r.stored.b = std::move(kept_b);
  r.stored.V = std::move(kept_V);
  if (r.labels.names.size() > Z(m) + 1) r.labels.names.resize(Z(m) + 1);
  if (r.labels.list.size() > Z(m) + 1) r.labels.list.resize(Z(m) + 1);
}

// The set-up for partial effects of the fitted efficiency: the list holds a variable for each
// row of the table (ONE for the rows of the variance parameters and the constant mean), then
// y, K and a spare word; the integer (1 + form) S goes with it. The het lists go to the
// set-up's two frontier lists in the order of their coefficients. The scaling model keeps
// none.
void SetFrontierPartials(const FrontierCommand& c, EstimationResult& r) {
  const FrontierSample& d = c.d;
  using F = FittedFunction;
  // Each form's fitted function and form number, whether the mean's list follows the
  // regressors, and the order of its het lists (u's first or v's first; none).
  enum class HetLists { kNone, kUFirst, kVFirst };
  struct FormPartials {
    FrontierForm form;
    F type;
    int number;
    bool mean_list;
    HetLists het;
  };
  static constexpr FormPartials kForms[] = {
      {FrontierForm::kHalfNormal, F::kFrontierEfficiency, 0, false, HetLists::kNone},
      {FrontierForm::kExponential, F::kFrontierEfficiency, kExponentialForm, false,
       HetLists::kUFirst},
      {FrontierForm::kHetHalfNormal, F::kFrontierHeteroscedastic, 0, false, HetLists::kVFirst},
      {FrontierForm::kTruncated, F::kFrontierTruncatedNormal, kTruncatedForm, true,
       HetLists::kNone},
      {FrontierForm::kRayleigh, F::kFrontierRayleigh, kRayleighForm, false, HetLists::kVFirst},
      {FrontierForm::kBc95, F::kFrontierTruncationModel, kBc95Form, true, HetLists::kNone},
      {FrontierForm::kHetTruncated, F::kFrontierTruncatedHet, kTruncatedForm, true,
       HetLists::kUFirst},
      {FrontierForm::kGamma, F::kFrontierNormalGamma, kGammaForm, false, HetLists::kUFirst}};
  const auto* p = std::find_if(std::begin(kForms), std::end(kForms),
                               [&d](const FormPartials& f) { return f.form == d.form; });
  if (p == std::end(kForms)) return;  // the scaling model
  F type = p->type;
  // The exponential form with het lists has its own fitted function.
  if (d.form == FrontierForm::kExponential && d.U + d.V > 0) type = F::kFrontierExponentialHet;
  const int form = p->number;
  std::vector<int> list(c.reg.begin(), c.reg.end());
  if (p->mean_list) list.insert(list.end(), c.rh2.begin(), c.rh2.end());
  std::vector<int> first, second;
  if (p->het == HetLists::kUFirst) {
    first = c.hfu;
    second = c.hfv;
  } else if (p->het == HetLists::kVFirst) {
    first = c.hfv;
    second = c.hfu;
  }
  if (type == F::kFrontierNormalGamma) {
    // Each observation draws again as the fit drew it (the buffer's uniforms are the fit's).
    PartialsModelSetup.gamma_draws = d.draws;
    PartialsModelSetup.gamma_draws.stored_count = 0;
    PartialsModelSetup.gamma_draws.uniforms.clear();
    PartialsModelSetup.gamma_generator = d.generator.generator;
  }
  const int n = static_cast<int>(r.b.size()) - 1;
  list.resize(Z(n), 1);
  list.insert(list.begin(), 0);
  list.insert(list.end(), {c.y, d.K, 0});
  r.partials.type = FittedFunctionCode(type);
  r.partials.list = list;
  r.partials.m1 = n;
  r.partials.m2 = (1 + form) * static_cast<int>(c.S);
  PartialsModelSetupRecord& s = PartialsModelSetup;
  const std::vector<int>* lists[2] = {&first, &second};
  for (int l = 0; l < 2; ++l) {
    s.frontier_lists[Z(l)] = {static_cast<int>(lists[l]->size())};
    s.frontier_lists[Z(l)].insert(s.frontier_lists[Z(l)].end(), lists[l]->begin(), lists[l]->end());
  }
}

}  // namespace

// The coefficient table's rows, blocks and labels, and the stored results.
void PublishFrontier(FrontierCommand& c, const FrontierAverages& a) {
  const FrontierSample& d = c.d;
  const int n = c.n, K = d.K, R = d.R, U = d.U, V = d.V;
  EstimationResult r;
  r.b = c.est;
  r.V = c.Vest;
  FrontierTableRows rows(r, n);
  // The stratum shifts, labelled by five letters of the variable's name and the stratum.
  const int first_shift = 1 + K +
                          (d.form == FrontierForm::kTruncated       ? R - c.shifts
                           : d.form == FrontierForm::kHetHalfNormal ? V + U - c.shifts
                                                                    : 0);
  auto shifts = [&] {
    const std::string name(c.strata_name.padded().substr(0, 5));
    for (int s = 1; s <= c.shifts; ++s) {
      const std::string label = ReportLine("(A5,I3.3)", {name, s});
      rows.Named(label, label);
    }
  };
  rows.Heading("Deterministic Component of Stochastic Frontier Model");
  for (int k = 0; k < K; ++k) rows.Variable(c.reg[Z(k)], c.means[Z(k) + 1]);
  switch (d.form) {
    case FrontierForm::kHalfNormal:
      rows.Heading("Variance parameters for compound error");
      rows.Named("Lambda", "LAMBDA");
      rows.Named("Sigma", "SIGMA");
      break;
    case FrontierForm::kTruncated:
      rows.Heading("Offset [mean=mu(i)] parameters in one sided error");
      if (c.rh2.size() == 1 && c.rh2[0] == 1)
        rows.Named("Mu", "MU_SIGMA");
      else
        for (int v : c.rh2) rows.Variable(v);
      shifts();
      rows.Heading("Variance parameters for compound error");
      rows.Named("Lambda", "LAMBDA");
      rows.Named("Sigma", "SIGMA");
      break;
    case FrontierForm::kExponential:
    case FrontierForm::kGamma:
      rows.ExponentialVariances(d.form == FrontierForm::kGamma, c.hfu);
      rows.List("Heterogeneity in sigma(v) for exp/gamma model", c.hfv);
      break;
    case FrontierForm::kHetHalfNormal:
      rows.Section("Parameters in variance of v (symmetric)", c.hfv);
      rows.Section("Parameters in variance of u (one sided)", c.hfu);
      shifts();
      break;
    case FrontierForm::kHetTruncated:
      rows.Section("Mean of underlying truncated distribution", c.rh2);
      rows.Heading("Scale parms. for random components of e(i)");
      rows.Named("ln_sgmaU", "LN_SGMAU");
      rows.Named("ln_sgmaV", "LN_SGMAV");
      rows.List("Heteroscedasticity in variance of truncated u(i)", c.hfu);
      rows.List("Heteroscedasticity in variance of symmetric v(i)", c.hfv);
      break;
    case FrontierForm::kRayleigh:
      rows.RayleighVariances(c.hfv, c.hfu);
      break;
    case FrontierForm::kBc95:
      rows.Section("Offset [mean=z(i)*delta] parameters in one sided error", c.rh2);
      rows.Heading("Variance parameters for compound error");
      rows.Named("Gamma", "GAMMA");
      rows.Named("SigmaSqd", "SIGMASQD");
      break;
    case FrontierForm::kScaling:
      rows.Heading("Mean of Truncated Distribution, Mu then scale");
      rows.Named("Mu_0", "MU_0");
      for (int v : c.rh2) rows.Variable(v);
      rows.Heading("Standard Deviation of u: Sigma(u) then scale");
      rows.Named("Sigmau_0", "SIGMAU_0");
      for (int v : d.tied ? c.tied : c.hfu) rows.Variable(v);
      rows.Heading("Standard deviation of v");
      rows.Named("Sigmav", "SIGMAV");
      break;
  }
  // The stored results.
  StoreFrontierResults(r, a.sv2, a.su2, c.sdy, c.ybar, K, d.N, c.logL);
  if (d.form == FrontierForm::kExponential || d.form == FrontierForm::kGamma)
    r.scalars.push_back({kScalarTheta, c.b[Z(K) + 1]});
  const bool keep_variances = StoresVarianceParameters(d);
  if (c.shifts > 0)
    r.after_table = [&c, first_shift, keep_variances](EstimationResult& res) {
      MoveStrataToAlpha(c, first_shift, res);
      if (!keep_variances) LeaveOutVarianceParameters(res);
    };
  else
    SetFrontierPartials(c, r);
  if (c.shifts == 0 && !keep_variances)
    r.after_table = [](EstimationResult& res) { LeaveOutVarianceParameters(res); };
  PublishEstimates(r, [&] {
    int err = 0;
    SetScalarByName(EngineName("SIGMAU"), std::sqrt(a.su2), err);
    SetScalarByName(EngineName("SIGMAV"), std::sqrt(a.sv2), err);
    if (d.form == FrontierForm::kGamma) SetScalarByName(EngineName("PGAMMA"), c.b[Z(K) + 2], err);
    if (d.form == FrontierForm::kTruncated && c.rh2.size() == 1 && c.rh2[0] == 1)
      SetScalarByName(EngineName("MU"), c.est[Z(K) + 1], err);
    // A panel model's efficiencies are those of its last stage.
    if (!c.panel) FrontierEfficiencies(c);
  });
}

// COLS: the table of the shifted least-squares coefficients and the stored efficiencies.
void PublishCorrectedLeastSquares(FrontierCommand& c) {
  const FrontierSample& d = c.d;
  const int K = d.K;
  CorrectedLeastSquares(c);
  Vec cov;
  {
    // The least-squares covariance, s^2 (X'WX)^-1.
    const std::size_t packed = Z(K) * Z(K + 1) / 2 + 1;
    Vec A(packed + Z(K) * Z(K), 0.0), work(Z(K) + 1, 0.0);
    for (int i = 0; i < d.N; ++i) {
      const double* x = d.x.data() + Z(i) * Z(K);
      for (int r = 1; r <= K; ++r)
        for (int q = 1; q <= r; ++q) A[Z(PackedIndex(r, q))] += d.w[Z(i)] * x[r - 1] * x[q - 1];
    }
    double logdet = 0.0;
    int singular = 0;
    InvertPackedSymmetricMatrix(logdet, K, A.data(), work.data(), 1, 0, singular);
    const double s2 = c.s2ml * d.N / (d.N - K);
    cov.assign(Z(K) * Z(K) + 1, 0.0);
    for (std::size_t e = 1; e < cov.size(); ++e) cov[e] = s2 * A[e];
  }
  const int one = ConstantIndex(c);
  c.est = c.ols;
  if (one >= 0) c.est[Z(one) + 1] += c.S > 0.0 ? c.emax : c.emin;
  // The efficiencies: u = max e - e (production) or e - min e (cost).
  const int res = ResultVariable(SubcommandText("RES"));
  const int ineff = InefficiencyVariable(c);
  const int eff = EfficiencyVariable(c);
  for (int i = 0; i < d.N; ++i) {
    double e = d.y[Z(i)];
    for (int j = 0; j < K; ++j) e -= c.ols[Z(j) + 1] * d.x[Z(i) * Z(K) + Z(j)];
    const double u = c.S > 0.0 ? c.emax - e : e - c.emin;
    const int row = c.rows[Z(i)];
    if (res > 1) StoreDataCell(row, res - 1, e);
    if (ineff > 1) StoreDataCell(row, ineff - 1, u);
    if (eff > 1) StoreDataCell(row, eff - 1, std::exp(-u));
  }
  EstimationResult r;
  r.b = c.est;
  r.V = cov;
  r.codes.assign(Z(K) + 1, 0);
  r.aux = c.means;
  for (int k = 1; k <= K; ++k) r.codes[Z(k)] = c.reg[Z(k - 1)];
  r.blocks = {{1, 1, "Deterministic COLS Frontier Function"}};
  r.least_squares = true;
  r.exit_code = ExitCode::kFinished;
  PublishEstimates(r);
}

}  // namespace frontier_driver_internal

}  // namespace tbk
