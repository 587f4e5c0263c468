// The fit of the mixed logit, its covariance, report and stored results (see mixed_logit.h).
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "fsrc/core/output.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/worker_pool.h"
#include "fsrc/core/workspace.h"
#include "fsrc/discrete/choice_data.h"
#include "fsrc/discrete/choice_effects.h"
#include "fsrc/discrete/choice_fit_steps.h"
#include "fsrc/discrete/choice_forms.h"
#include "fsrc/discrete/choice_layout.h"
#include "fsrc/discrete/choice_tables.h"
#include "fsrc/discrete/cluster_scores.h"
#include "fsrc/discrete/iia_test.h"
#include "fsrc/discrete/mixed_logit.h"
#include "fsrc/discrete/mnl.h"
#include "fsrc/discrete/nested_logit.h"
#include "fsrc/discrete/wtp_ratios.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/optimizer/criterion_blocks.h"
#include "fsrc/estimation/optimizer/free_parameter_search.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/records/prescan_records.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/estimation/results/likelihood_header.h"
#include "fsrc/estimation/results/matrix_block_display.h"
#include "fsrc/estimation/results/parameter_labels.h"
#include "fsrc/estimation/results/result_matrix_display.h"
#include "fsrc/numerics/packed_symmetric.h"
#include "fsrc/numerics/random.h"
#include "fsrc/numerics/views.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

constexpr int kRowWidth = 39;
// The largest matrix a command may create, in cells.
constexpr std::int64_t kLargestResultMatrix = 50000;
// Draws of the Cholesky terms that simulate the covariance of L L'.
constexpr int kCovarianceDraws = 1000;

// Position of element (r, c) in a lower triangle packed by rows, both counted from 1 and with r >=
// c, which the caller must arrange: Packed(3, 2) = 3 * 2 / 2 + 2 = 5. Slot 0 stays unused, so an
// array for order n needs Packed(n, n) + 1 places, 7 for n = 3.
std::size_t Packed(int r, int c) {
  return static_cast<std::size_t>(r) * static_cast<std::size_t>(r - 1) / 2 +
         static_cast<std::size_t>(c);
}

// Codes whose likelihood is not linear in the parameters through the draw: their covariance
// is the outer products of the scores.
bool CurvedCode(int code) {
  // A code that is not listed, an unknown one included, counts as not curved, so a new
  // distribution keeps the Hessian's covariance unless it is added here.
  switch (code) {
    case kMixLognormal:
    case kMixLogWeibull:
    case kMixErlang:
    case kMixGamma:
    case kMixBeta:
    case kMixLogistic:
    case kMixShiftedLognormal:
    case kMixLognormalPlus:
    case kMixCentredLognormal:
      return true;
    default:
      return false;
  }
}

// Decides how MixedCovariance starts. One curved random parameter is enough for true, and so are
// AR(1) terms or error components whose scales vary with variables. A false here is not final,
// because ChoiceCovarianceAt can still fall back to the outer products.
bool OuterProductCovariance(const MixedLogitSetupRecord& m) {
  if (m.ar1 != 0 || (m.ne > 0 && m.nhe > 0)) return true;
  for (int k = 1; k <= m.nr; ++k)
    if (CurvedCode(m.code[static_cast<std::size_t>(k)])) return true;
  return false;
}

// The line of the results box that names the kind of draws. A type other than 1, 2 or 3 is
// reported as pseudo random.
std::string DrawTypeLine(int type) {
  switch (type) {
    case 1:
      return "Used Halton sequences in simulations.";
    case 2:
      return "Used shuffled uniform draws in simulations";
    case 3:
      return "Used modified Latin hypercube sampling.";
    default:
      return "Pseudo random draws (Mersenne twister).";
  }
}

// The fit statistics and the notes in the results box, above the header's closing rule.
// bf: the estimates (the scale's moments are reported).
void PrintMixedFitTable(const ChoiceFitRecord& fit, double logL, double logl_start, int nfree,
                        bool bhhh, bool robust, const std::vector<double>& bf,
                        const std::vector<std::string>& iia_lines) {
  const MnlFitSummaryRecord& s = fit.sample;
  const MixedLogitSetupRecord& m = fit.mixed.setup;
  const MixedLogitSampleRecord& sample = fit.mixed.sample;
  // The last line in the page buffer must be the header's closing rule when this function is
  // called. It is lifted off here so that the rows below land inside the box, and it goes back as
  // the last step. A line printed between the header and this call would be taken for the rule.
  const std::string rule = OutputPageBuffer.line[At(OutputPageBuffer.count)];
  --OutputPageBuffer.count;
  // Takes the text by value, so that the literals and temporaries passed below become a named
  // string for AddBoxedTableRow.
  auto row = [](std::string text) { AddBoxedTableRow(text); };
  // Ranks and best/worst data get their own rows and no log likelihood comparison. The rows built
  // from logL and logl_start are for the other response forms only.
  if (sample.ranked != 0) {
    if (sample.ranked == 1) {
      row("Random parameters model uses ranks data");
    } else {
      row("Random parameters model uses best/worst");
      row(sample.sequential == 0        ? "Simultaneous choices of best and worst."
          : sample.first_stage_sign > 0 ? "Sequential choices are best then worst."
                                        : "Sequential choices are worst then best.");
    }
    row("Fit with constants only to get pseudoR2");
  } else {
    AddChoiceFitRows(fit, logL, logl_start, nfree);
    row(std::string("Response data are given as ") + (sample.response_form == 0 ? "ind. choices"
                                                      : sample.response_form == 1
                                                          ? "frequencies."
                                                          : "proportions."));
  }
  row(recio::FormatLine("('Replications for simulated probs. =',I4)", {m.draws}));
  row(DrawTypeLine(m.draw_type));
  if (m.panel != 0) {
    // The nonlinear-utility form with error components or its scale's random part: "NLM".
    const bool nlm = fit.layout.form.nlrp != 0 && (m.ne > 0 || m.nl_tau != 0);
    const std::string kind = nlm                                          ? "NLM"
                             : fit.layout.form.error_components_only != 0 ? "ECM"
                                                                          : "RPL";
    row(recio::FormatLine("(A3,' model with panel has',I8,' groups')",
                          {kind, static_cast<int>(sample.units.size())}));
    // A positive m.panel is itself the number of situations in a group. A negative one means that
    // the sizes vary, and the variable that holds them is named instead.
    if (m.panel > 0) {
      row(recio::FormatLine("('Fixed number of obsrvs./group= ',I8)", {m.panel}));
    } else {
      row(recio::FormatLine("('Variable number of obs./group =',A8)",
                            {std::string(m.group_size_name.padded())}));
    }
    if (fit.layout.form.regret != 0) row("Behavioral Model: Minimum Random Regret");
  }
  // In the scaled and nonlinear scale forms the nh variables act on the scale and not on the
  // spreads, so this row would be untrue there. The generalized form has them in its scale as
  // well, but with wording of its own.
  if (m.nh > 0 && m.scaled == 0 && m.nl_scale == 0 && fit.layout.form.error_components_only == 0)
    row(m.gmxl != 0 ? "Heteroscedastic scale factor in GMX" : "Heteroscedastic random parameters");
  if (m.gmxl != 0 && std::find(m.unscaled.begin(), m.unscaled.end(), 1) != m.unscaled.end())
    row("ASCs are not scaled in this SMNL model");
  if (m.scaled != 0 || m.gmxl != 0 || m.nl_scale != 0) {
    // The three forms are tried in a fixed order, and one of them supplies the moments. They get
    // bf, the estimates as the search left them, because the table's copy shows a free tau as tau,
    // while these functions work from the parameter's own value, its log.
    double mean = 0.0, sd = 0.0;
    if (m.scaled != 0)
      ScaleDrawMoments(fit.layout, fit.mixed, bf.data(), mean, sd);
    else if (m.nl_scale != 0)
      NonlinearScaleMoments(fit.layout, fit.mixed, bf.data(), mean, sd);
    else
      GmxlSigmaMoments(fit.layout, fit.mixed, bf.data(), mean, sd);
    row(recio::FormatLine("('Sample Mean of Sigma(i)     =',F10.5)", {mean}));
    row(recio::FormatLine("('Sample Std.Dev. of Sigma(i) =',F10.5)", {sd}));
  }
  if (bhhh) row("BHHH estimator used for asymp. variance");
  if (robust) row("Robust Covariance Matrix,  VC = <H>G<H>.");
  row(recio::FormatLine("('Number of obs.=',I6,', skipped',I5,' obs')",
                        {s.used + s.skipped, s.skipped}));
  for (const std::string& line : iia_lines) row(line);
  // The rule goes back only while the buffer has a line left for it. In a full buffer it is
  // dropped, so that the write stays inside the array.
  if (OutputPageBuffer.count < kPageBufferLines - 1)
    OutputPageBuffer.line[At(++OutputPageBuffer.count)] = rule;
}

// The generalized form's groups: tau, gamma, the preference-space coefficients, ;SCV. (Heading
// 9 would mark rows 1..99 as the printer's period codes: gamma takes 13.)
void AddGmxlBlocks(const ChoiceModelParameterLayoutRecord& L, const MixedLogitSetupRecord& m,
                   std::vector<ParameterBlock>& blocks) {
  // A block is its first table row, its heading code and its title. tau_position and
  // gamma_position are rows themselves, while the fields ending in _first count the parameters
  // before a block, hence the + 1 on those: with wtp_first = 12 the block opens at row 13.
  blocks.push_back({m.tau_position, 8, "Variance parameter tau in GMX scale parameter"});
  blocks.push_back({m.gamma_position, 13, "Weighting parameter gamma in GMX model"});
  if (m.wtp != 0)
    blocks.push_back({m.wtp_first + 1, 10,
                      recio::FormatLine("('Coefficient on ',A8,' in preference space form')",
                                        {std::string(L.label[At(m.wtp)].padded())})});
  if (m.scv != 0)
    blocks.push_back({m.scv_first + 1, 11, "Covariance terms between RPs and sigma(i)"});
}

// The coefficient table's groups.
std::vector<ParameterBlock> MixedBlocks(const ChoiceModelParameterLayoutRecord& L,
                                        const MixedLogitSetupRecord& m, int K, int sd_rows,
                                        int cov_rows) {
  const ChoiceModelSwitchesRecord& c = L.form;
  std::vector<ParameterBlock> blocks;
  // The scaled logit has no random parameters, so its blocks are complete here and the function
  // returns early. Going on would add headings for spreads and Cholesky terms that this form does
  // not have.
  if (m.scaled != 0) {
    blocks = {{1, 1, "Attributes in the Utility Functions (beta)"}};
    if (m.t > 0)
      blocks.push_back({m.het_first + 1, 3, "Heterogeneity in mean, Parameter:Variable"});
    blocks.push_back({m.tau_position, 8, "Variance parameter tau in scaled MNL model"});
    if (m.nh > 0) blocks.push_back({m.hfn_first + 1, 14, "Heterogeneity in tau(i)"});
    return blocks;
  }
  const bool ec_only = c.error_components_only != 0;
  // With error components alone, the betas form a single block from row 1, and the spread,
  // Cholesky, AR(1) and scale headings further down are skipped as well.
  if (ec_only) {
    blocks.push_back({1, 1, "Attributes in the Utility Functions (beta)"});
  } else {
    const bool regret = c.regret != 0;
    // Without random parameters (nonlinear utilities without ;Fcn) only the nonrandom block:
    // headings that start on one row would stack their codes.
    if (m.nr > 0)
      blocks.push_back({1, 1,
                        m.reml != 0 ? "Random effects in utility functions"
                        : regret    ? "Random parameters in regret functions"
                                    : "Random parameters in utility functions"});
    if (m.nb > m.nr)
      blocks.push_back({m.nr + 1, 2,
                        regret ? "Nonrandom parameters in regret functions"
                               : "Nonrandom parameters in utility functions"});
  }
  if (m.t > 0) blocks.push_back({m.het_first + 1, 3, "Heterogeneity in mean, Parameter:Variable"});
  if (!ec_only) {
    if (m.nr > 0)
      blocks.push_back({m.spread_first + 1, 6,
                        m.corr != 0   ? "Diagonal values in Cholesky matrix, L."
                        : m.reml != 0 ? "Standard Deviations of Random Effects"
                                      : "Distns. of RPs. Std.Devs or limits of triangular"});
    if (m.corr != 0)
      blocks.push_back({m.chol_first + 1, 4, "Below diagonal values in L matrix. V = L*Lt"});
    if (m.ar1 != 0)
      blocks.push_back({m.ar_first + 1, 7, "Autocorrelation parameters for AR(1) model"});
    // The nonlinear form's scale terms and the ordinary ;HFN terms share hfn_first, so only one of
    // the two headings may be added.
    if (m.nl_scale != 0)
      blocks.push_back({m.hfn_first + 1, 7, "Heteroscedasticity in NLRPLRP scale factor"});
    else if (m.nh > 0)
      blocks.push_back({m.hfn_first + 1, 7,
                        m.gmxl != 0 ? "Heteroscedasticity in GMX scale factor"
                                    : "Heteroscedasticity in random parameters"});
  }
  if (m.gmxl != 0) AddGmxlBlocks(L, m, blocks);
  if (m.ne > 0)
    blocks.push_back({m.ec_first + 1, 15, "Standard deviations of latent random effects"});
  // (Heading 9 would mark rows 1..99 as the printer's period codes 9001..9099.)
  if (m.ne > 0 && m.nhe > 0)
    blocks.push_back({m.hfe_first + 1, 10, "Heterogeneity in variance of latent random effects"});
  // The derived rows follow the K parameters: with K = 10, three deviations and three covariances,
  // the deviations open at row 11 and the covariances at row 14.
  if (sd_rows > 0) blocks.push_back({K + 1, 5, "Standard deviations of parameter distributions"});
  if (cov_rows > 0) blocks.push_back({K + sd_rows + 1, 12, "Covariances of Random Parameters"});
  // A group without rows keeps nothing: drop blocks that start past the last row.
  const int last = K + sd_rows + cov_rows;
  std::erase_if(blocks, [&](const ParameterBlock& b) { return b.first > last; });
  return blocks;
}

// The factor F (n x n by rows) with F F' = A (n x n by rows) over the elements of positive
// variance (held parameters keep zero rows and columns). Empty when that block is not
// positive definite.
std::vector<double> FactorOf(int n, const std::vector<double>& A) {
  // Positions, from 0, of the elements with a positive variance. A held parameter has a zero row
  // and column, which would make the full matrix singular, so only these elements are factored.
  // Variances 0.04, 0 and 0.09 give the positions 0 and 2.
  std::vector<int> free;
  for (int i = 0; i < n; ++i)
    if (A[static_cast<std::size_t>(i) * n + i] > 0.0) free.push_back(i);
  const int f = static_cast<int>(free.size());
  // The packed matrix and the factor C are read from slot 1, which is why both have one place more
  // than their elements need.
  std::vector<double> packed(static_cast<std::size_t>(f) * (f + 1) / 2 + 1, 0.0),
      D(static_cast<std::size_t>(f) + 1), C(static_cast<std::size_t>(f) * f + 1);
  for (int i = 1; i <= f; ++i)
    for (int j = 1; j <= i; ++j)
      packed[Packed(i, j)] = A[static_cast<std::size_t>(free[static_cast<std::size_t>(i - 1)]) * n +
                               static_cast<std::size_t>(free[static_cast<std::size_t>(j - 1)])];
  int status = 0;
  // With no free element there is nothing to factor. The status stays 0 and the result is a matrix
  // of zeros, which callers can tell from the empty vector that stands for a failed factorization.
  if (f > 0) LdlDecomposePacked(packed.data(), D.data(), C.data(), f, status);
  if (status != 0) return {};
  std::vector<double> F(static_cast<std::size_t>(n) * n, 0.0);
  // Spreads the f x f factor over the full matrix. With n = 3 and the positions 0 and 2, element
  // (2, 1) of C lands in F[2 * 3 + 0]. The other rows and columns stay zero, so a held parameter
  // does not move in the simulated draws.
  for (int i = 0; i < f; ++i)
    for (int j = 0; j < f; ++j)
      F[static_cast<std::size_t>(free[static_cast<std::size_t>(i)]) * n +
        static_cast<std::size_t>(free[static_cast<std::size_t>(j)])] =
          C[static_cast<std::size_t>(i) * f + static_cast<std::size_t>(j) + 1];
  return F;
}

// Sigma = L L' below the diagonal (packed by rows, (k, l) l < k) from the diagonal s and the
// below-diagonal terms c (by rows).
void LowerSigma(int R, const double* s, const double* c, std::vector<double>& out) {
  // Rebuilds L from its two parts. The below-diagonal terms are taken in the order (2,1), (3,1),
  // (3,2), ..., the same order as the Cholesky parameters of the layout, and the output and the
  // covariance labels follow it too.
  std::vector<double> Lm(static_cast<std::size_t>(R) * R, 0.0);
  int at = 0;
  for (int k = 0; k < R; ++k) {
    Lm[static_cast<std::size_t>(k) * R + k] = s[k];
    for (int l = 0; l < k; ++l) Lm[static_cast<std::size_t>(k) * R + l] = c[at++];
  }
  out.clear();
  for (int k = 1; k < R; ++k)
    for (int l = 0; l < k; ++l) {
      double v = 0.0;
      // L is zero above its diagonal, so the product stops at column l. With s = (2, 1) and c =
      // (0.5) the only output is 0.5 * 2 = 1.
      for (int j = 0; j <= l; ++j)
        v += Lm[static_cast<std::size_t>(k) * R + j] * Lm[static_cast<std::size_t>(l) * R + j];
      out.push_back(v);
    }
}

// The individuals' conditional means and deviations of the random coefficients at theta, and
// those of the ratios of the requests.
void IndividualMoments(const ChoiceModelParameterLayoutRecord& L,
                       const MixedLogitModelRecord& model, const std::vector<WtpRequest>& requests,
                       const std::vector<double>& theta, std::vector<double>& mean,
                       std::vector<double>& sd, std::vector<double>& wtp,
                       std::vector<double>& sdwtp) {
  const MixedLogitSetupRecord& m = model.setup;
  const MixedLogitSampleRecord& sample = model.sample;
  const int units = static_cast<int>(sample.units.size());
  const std::size_t nW = requests.size();
  // Results are stored by rows, one row per individual and counted from 0, while the evaluator's
  // vectors count from 1. Without random parameters, or without requests, the matrices concerned
  // are empty and their loops do nothing.
  mean.assign(static_cast<std::size_t>(units) * m.nr, 0.0);
  sd.assign(mean.size(), 0.0);
  wtp.assign(static_cast<std::size_t>(units) * nW, 0.0);
  sdwtp.assign(wtp.size(), 0.0);
  // The lanes claim individuals from this shared counter. An index is handed out once and its lane
  // writes to that individual's rows alone, so the matrices need no lock and do not depend on the
  // order of the claims.
  std::atomic<int> next{0};
  CriterionWorkerPool(CriterionLaneCount()).Run([&](int) {
    // One result record per lane, reused for the individuals it claims, so that lanes do not share
    // a buffer.
    MixedUnitResult r;
    for (int i = next.fetch_add(1); i < units; i = next.fetch_add(1)) {
      EvaluateMixedLogitUnit(L, model, sample.units[static_cast<std::size_t>(i)], theta.data(),
                             false, true, r, &requests);
      for (int k = 1; k <= m.nr; ++k) {
        mean[static_cast<std::size_t>(i) * m.nr + static_cast<std::size_t>(k - 1)] =
            r.mean[static_cast<std::size_t>(k)];
        sd[static_cast<std::size_t>(i) * m.nr + static_cast<std::size_t>(k - 1)] =
            r.sd[static_cast<std::size_t>(k)];
      }
      // The ratios in absolute value, as the conditional logit keeps them.
      for (std::size_t q = 1; q <= nW; ++q) {
        wtp[static_cast<std::size_t>(i) * nW + q - 1] = std::fabs(r.wtp_mean[q]);
        sdwtp[static_cast<std::size_t>(i) * nW + q - 1] = std::fabs(r.wtp_sd[q]);
      }
    }
  });
}

// The table of the error components' appearance in the utilities and their correlations.
void PrintErrorComponentTables(const ChoiceSetTablesRecord& t, const MixedLogitSetupRecord& m,
                               const std::vector<double>& bf) {
  const int J = t.nalt;
  // In m.member the component counts from 0 and the alternative from 1, hence e - 1 beside a in
  // the lookups of this function.
  WriteOutputLine("Appearance of Latent Random Effects in Utilities");
  std::string head = " Alternative  |";
  for (int e = 1; e <= m.ne; ++e) head += recio::FormatLine("(A2,I1,'|')", {std::string(" E"), e});
  WriteOutputLine(head);
  WriteOutputLine(std::string(head.size(), '-'));
  for (int a = 1; a <= J; ++a) {
    std::string line = "|  " + std::string(t.name[At(a)].padded()) + "   |";
    for (int e = 1; e <= m.ne; ++e)
      line += m.member[static_cast<std::size_t>(e - 1)][static_cast<std::size_t>(a)] != 0 ? " * |"
                                                                                          : "   |";
    WriteOutputLine(line);
  }
  // The correlation of the alternatives' random terms: the components plus the logit's
  // pi^2/6.
  std::vector<double> cov(static_cast<std::size_t>(J) * J, 0.0), cor(cov.size(), 0.0);
  // The variance of the logit's own extreme value error, about 1.645. It is independent across
  // alternatives, so it enters the diagonal only. That also keeps the divisor of the correlations
  // above zero for an alternative without components.
  const double gumbel = M_PI * M_PI / 6.0;
  for (int a = 1; a <= J; ++a)
    for (int c = 1; c <= J; ++c) {
      double v = a == c ? gumbel : 0.0;
      for (int e = 1; e <= m.ne; ++e)
        if (m.member[static_cast<std::size_t>(e - 1)][static_cast<std::size_t>(a)] != 0 &&
            m.member[static_cast<std::size_t>(e - 1)][static_cast<std::size_t>(c)] != 0) {
          // A component adds its variance to each pair of alternatives that both contain it, the
          // diagonal included. Two alternatives that share one component of deviation 1 get
          // covariance 1 and variances 2.645, a correlation of about 0.378.
          const double sE = bf[static_cast<std::size_t>(m.ec_first + e)];
          v += sE * sE;
        }
      cov[static_cast<std::size_t>((a - 1) * J + c - 1)] = v;
    }
  for (int a = 0; a < J; ++a)
    for (int c = 0; c < J; ++c)
      cor[static_cast<std::size_t>(a * J + c)] =
          cov[static_cast<std::size_t>(a * J + c)] /
          std::sqrt(cov[static_cast<std::size_t>(a * J + a)] *
                    cov[static_cast<std::size_t>(c * J + c)]);
  WriteOutputLine("Correlations of Error Components in Alternatives");
  std::vector<std::string> names;
  std::vector<int> idx;
  for (int a = 1; a <= J; ++a) {
    names.push_back(std::string(t.name[At(a)].padded()));
    idx.push_back(a);
  }
  PrintCorrelationMatrix(cor, J, J, idx, idx, names, " ", 0);
  int err = 0;
  StoreNamedMatrix(cor, EngineName("EC_CORR"), J, J, err);
}

}  // namespace

// The rows of a pair of individual-level matrices (means and deviations, `name` and "SD" +
// name) that can be kept: each at most the largest matrix a command creates, both within the
// room left in the matrix work area (an existing pair's cells are reused). A cut is reported.
int KeptIndividualRows(const std::string& name, int rows, int columns) {
  const MatrixTableRecord& t = MatrixTable;
  const int last = t.count;
  // Cells left behind the last matrix in the work area. With an area of 1000 cells and a last
  // matrix of 10 x 5 that starts at cell 101, the next free cell is 151 and the room is 1001 - 151
  // = 850.
  std::int64_t room =
      kMatrixWorkAreaSize + 1 -
      (t.start[At(last)] + static_cast<std::int64_t>(t.rows[At(last)]) * t.columns[At(last)]);
  for (const std::string& n : {name, "SD" + name}) {
    const int slot = FindMatrix(EngineName(n));
    // An earlier pair of the same names will be replaced, so its cells count as room. Matrices in
    // the fixed slots are left out of this.
    if (slot > kFixedMatrixSlots)
      room += static_cast<std::int64_t>(t.rows[At(slot)]) * t.columns[At(slot)];
  }
  // Half the room for each matrix of the pair, and no more than the largest size allowed: with
  // room for 60000 cells and 4 columns, min(50000, 30000) / 4 = 7500 rows. The columns must not be
  // zero, which the callers in FitMixedLogit check first.
  const std::int64_t fit = std::min(kLargestResultMatrix, room / 2) / columns;
  if (rows <= fit) return rows;
  // A negative room would give a negative number of rows. It is cut to 0, on which FitMixedLogit
  // stores neither matrix.
  const int kept = static_cast<int>(std::max<std::int64_t>(fit, 0));
  WriteOutputLine(recio::FormatLine(
      "('Trying to save ',I5,'x',I2,' " + name + ". Only able to keep ',I5,' rows.')",
      {rows, columns, kept}));
  return kept;
}

bool ChoiceRobustRequested(const ChoiceModelSwitchesRecord& form) {
  return form.robust >= 1;
}

void ApplyChoiceRobustSandwich(std::vector<double>& Vp, const std::vector<double>& outer, int n) {
  // Both inputs hold the lower triangle only, so the indices are put in order before the lookup.
  auto at = [](const std::vector<double>& A, int i, int j) {
    return A[Packed(std::max(i, j), std::min(i, j))];
  };
  // V G is not symmetric even though both factors are, so the intermediate product needs the full
  // square.
  std::vector<double> VG(static_cast<std::size_t>(n) * n, 0.0);
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) {
      double v = 0.0;
      for (int q = 1; q <= n; ++q) v += at(Vp, i, q) * at(outer, q, j);
      VG[static_cast<std::size_t>((i - 1) * n + j - 1)] = v;
    }
  // The result is built apart because Vp is read until the last element is done. Only the lower
  // triangle is computed. For n = 1, with Vp = 0.5 and G = 3, the sandwich is 0.5 * 3 * 0.5 =
  // 0.75.
  std::vector<double> sandwich(Vp.size(), 0.0);
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= i; ++j) {
      double v = 0.0;
      for (int q = 1; q <= n; ++q)
        v += VG[static_cast<std::size_t>((i - 1) * n + q - 1)] * at(Vp, q, j);
      sandwich[Packed(i, j)] = v;
    }
  Vp = sandwich;
}

bool ChoiceUnitClusterCorrection(const MixedLogitSampleRecord& sample,
                                 const ChoiceUnitScore& unit_score, std::vector<double>& Vfull,
                                 int K) {
  // Checked first, so that a command without clusters does not pay for another evaluation of the
  // whole sample.
  if (!ChoiceClustersRequested()) return false;
  const int units = static_cast<int>(sample.units.size());
  // One row of K scores per individual. The lanes fill separate rows in parallel, and the
  // summation is left to the serial loop below.
  std::vector<double> scores(static_cast<std::size_t>(units) * K, 0.0);
  std::atomic<int> next{0};
  CriterionWorkerPool(CriterionLaneCount()).Run([&](int) {
    for (int i = next.fetch_add(1); i < units; i = next.fetch_add(1))
      unit_score(i, scores.data() + static_cast<std::size_t>(i) * K);
  });
  // The group accumulator must be started, fed and finished in this order before the correction
  // reads it. Feeding it on one thread, in the order of the individuals, keeps the rounding of the
  // sums the same for any number of lanes.
  StartGroupScoreProducts(K, units);
  for (int i = 0; i < units; ++i) {
    const MixedLogitUnit& u = sample.units[static_cast<std::size_t>(i)];
    // The first kept situation decides the cluster, so a panel group enters as one term even when
    // it has many situations. The score is passed unweighted, with the weight beside it.
    AccumulateGroupScoreProducts(u.first_kept, scores.data() + static_cast<std::size_t>(i) * K,
                                 u.weight);
  }
  FinishGroupScoreProducts();
  return ApplyPackedChoiceClusterCorrection(Vfull, K);
}

// The start: the logit's betas (random ones on their signed attributes, the lognormal kinds
// logged once; a value at or below 0 starts them at 0), the layout's other values; all of
// the layout's when ;START gave every parameter.
std::vector<double> MixedStartValues(const ChoiceModelParameterLayoutRecord& L,
                                     const MixedLogitSetupRecord& m,
                                     const std::vector<double>& start_in) {
  const int K = L.k;
  std::vector<double> start(start_in);
  // Parameters beyond those of start_in begin at 0. The vector counts from 1, and the two extra
  // places cover slot 0 and one behind the last parameter.
  start.resize(static_cast<std::size_t>(K) + 2, 0.0);
  // Values that the user gave for the full set are taken as they stand, so they are neither signed
  // nor logged: the mean of a lognormal parameter must already be given on the log scale.
  if (L.start_given == 2) {
    for (int k = 1; k <= K; ++k) start[static_cast<std::size_t>(k)] = L.start[At(k)];
  } else {
    for (int k = 1; k <= m.nr; ++k) {
      const auto kk = static_cast<std::size_t>(k);
      // A held parameter keeps its value exactly as given, without the sign or the log.
      if (L.fixed[At(k)] != 0) continue;
      // The sign comes before the log because the log needs the coefficient of the signed
      // attribute. A logit beta of -0.5 with sign -1 becomes 0.5 and starts a lognormal mean at ln
      // 0.5 = -0.693; a beta of 0.5 with that sign becomes -0.5 and starts it at 0.
      double b = start[kk] * m.sign[kk];
      const int code = m.code[kk];
      if (code == kMixLognormal || code == kMixLogWeibull || code == kMixExpTriangular ||
          code == kMixLogistic || code == kMixShiftedLognormal || code == kMixLognormalPlus)
        b = b > 0.0 ? std::log(b) : 0.0;
      start[kk] = b;
    }
  }
  // ;USE: the generalized model starts from the last random parameters fit where labels agree.
  if (m.gmxl != 0 && L.form.hybrid_choice != 0 && !StartFromRandomParametersFit(L, start))
    WriteOutputLine("No random parameters model was fit before ;USE. MNL start values used.");
  return start;
}

// Runs the criterion on buffers of its own and copies out what the caller asked for. The arrays
// count from 1, and grad and H may be null. F is written even when the return value is not 0, so
// the caller must test that value before using F.
int EvaluateChoiceCriterionAt(int code, const FreeParameterSearch& search, int n,
                              const double* base, bool curvature, double& F, double* grad,
                              double* H) {
  const std::size_t square = static_cast<std::size_t>(n + 2) * static_cast<std::size_t>(n + 2);
  // Without curvature a short vector stands in for H, which spares the search's plain gradient
  // calls the allocation of a square.
  std::vector<double> gs(static_cast<std::size_t>(n) + 3, 0.0),
      hs(curvature ? square + 1 : static_cast<std::size_t>(n) + 3, 0.0);
  CriterionOutput out{.g = Vec1<double>(gs.data(), n),
                      .H = Vec1<double>(hs.data(), curvature ? (n + 2) * (n + 2) : n)};
  EvaluateModelCriterion(code, {.curvature = curvature}, Vec1<const double>(base, n), out,
                         search.data);
  F = out.F;
  if (grad != nullptr) std::copy(gs.begin() + 1, gs.begin() + n + 1, grad + 1);
  // The whole buffer is copied, slot 0 included, so H must have room for (n + 2)^2 + 1 values: 26
  // for n = 3. The caller's H is left untouched when no curvature was asked for.
  if (H != nullptr && curvature) std::copy(hs.begin(), hs.end(), H);
  return out.err;
}

// The mixed logit's criterion at the free parameters.
int EvaluateMixedAt(const FreeParameterSearch& search, int n, const double* base, bool curvature,
                    double& F, double* grad, double* H) {
  return EvaluateChoiceCriterionAt(kMixedLogitCriterionCode, search, n, base, curvature, F, grad,
                                   H);
}

// Evaluates once at the estimates for F, g and the outer products, then replaces the products by a
// numerical Hessian unless bhhh is already set, and inverts what it has. Because F is minus the
// log likelihood, its Hessian at a minimum is positive definite and the inverse needs no change of
// sign. b must hold at least n + 2 values, since that many are copied.
bool ChoiceCovarianceAt(const FreeParameterSearch& search, int n, const std::vector<double>& b,
                        const ChoiceGradientEvaluator& evaluate, double& F, std::vector<double>& g,
                        std::vector<double>& outer, std::vector<double>& Vp, bool& bhhh,
                        int& error) {
  const std::size_t square = static_cast<std::size_t>(n + 2) * static_cast<std::size_t>(n + 2);
  std::vector<double> H(square + 1, 0.0);
  g.assign(static_cast<std::size_t>(n) + 2, 0.0);
  if (evaluate(b.data(), true, F, g.data(), H.data()) != 0) {
    SetExitCode(ExitCode::kCriterionNotComputable);
    SetChoiceModelMessage("Unable to compute function or gradient at estimates.");
    error = 27;
    return false;
  }
  // Kept before H is overwritten and inverted. It is both the fallback below and the middle of the
  // robust sandwich that the caller may form.
  outer = H;
  if (!bhhh) {
    std::vector<double> up(static_cast<std::size_t>(n) + 2), down(up.size()),
        x(b.begin(), b.begin() + n + 2);
    std::vector<double> Hs(static_cast<std::size_t>(n) * n, 0.0);
    bool ok = true;
    for (int j = 1; j <= n && ok; ++j) {
      const double x0 = x[static_cast<std::size_t>(j)];
      // The step is relative for large parameters, with a floor for those near zero: 0.002 at x0 =
      // 200, but 0.00001 at x0 = 0.3. Without the floor a parameter at 0 would have no step and
      // the quotient would divide by zero.
      const double h = std::max(1e-5 * std::fabs(x0), 1e-5);
      double f = 0.0;
      x[static_cast<std::size_t>(j)] = x0 + h;
      ok = evaluate(x.data(), false, f, up.data(), nullptr) == 0;
      x[static_cast<std::size_t>(j)] = x0 - h;
      ok = ok && evaluate(x.data(), false, f, down.data(), nullptr) == 0;
      // The saved value is put back, rather than h added again, so that rounding does not carry
      // over into the columns that follow.
      x[static_cast<std::size_t>(j)] = x0;
      // Column j of the Hessian. After a failed evaluation these numbers are meaningless, but ok
      // then ends the loop and the matrix is not used.
      for (int i = 1; i <= n; ++i)
        Hs[static_cast<std::size_t>((i - 1) * n + j - 1)] =
            (up[static_cast<std::size_t>(i)] - down[static_cast<std::size_t>(i)]) / (2.0 * h);
    }
    if (ok) {
      std::fill(H.begin(), H.end(), 0.0);
      // Differences of the gradient are not exactly symmetric, so the two estimates of an element
      // are averaged before the lower triangle is packed.
      for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= i; ++j)
          H[Packed(i, j)] = 0.5 * (Hs[static_cast<std::size_t>((i - 1) * n + j - 1)] +
                                   Hs[static_cast<std::size_t>((j - 1) * n + i - 1)]);
    } else {
      // H still holds the outer products here, because it is overwritten only when all the
      // differences were taken. Setting the flag is therefore enough to switch estimators.
      bhhh = true;
    }
  }
  int failed = 0;
  InvertOverFreeParameters(search, H.data(), 0, 0, failed);
  // A Hessian that does not invert gets a second attempt with the outer products, which must be
  // copied back because H was overwritten. When the outer products were already in use there is
  // nothing else to try, and the failure goes on to the error below.
  if (failed != 0 && !bhhh) {
    WriteOutputLine("BHHH estimator used for asymptotic covariance matrix.");
    bhhh = true;
    H = outer;
    InvertOverFreeParameters(search, H.data(), 0, 0, failed);
  }
  if (failed != 0) {
    SetExitCode(ExitCode::kSingularMatrix);
    SetChoiceModelMessage("Models - estimated variance matrix of estimates is singular ");
    error = 27;
    return false;
  }
  // Keeps slot 0 and the packed triangle and drops the rest of the work space: 7 values for n = 3.
  Vp.assign(H.begin(), H.begin() + static_cast<std::ptrdiff_t>(Packed(n, n)) + 1);
  return true;
}

// Expands the packed covariance to the full square that StoreLmStatistic takes. The gradient is a
// copy, so whatever that routine does to it stays out of the caller's vector.
void StoreChoiceLmStatistic(std::vector<double> g, const std::vector<double>& Vp, int n) {
  std::vector<double> Vf(static_cast<std::size_t>(n) * n + 1, 0.0);
  const Mat1<double> vf(Vf, n, n);
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) vf(i, j) = Vp[Packed(std::max(i, j), std::min(i, j))];
  StoreLmStatistic(g.data(), Vf.data(), n);
}

// With ;Robust the sandwich V G V, G the outer products of the individuals' scores (the inverse
// Hessian being V; with the outer products already the covariance, nothing changes). false with
// error set.
bool MixedCovariance(const ChoiceModelSwitchesRecord& form, const MixedLogitSetupRecord& m,
                     const FreeParameterSearch& search, int n, const std::vector<double>& b,
                     double& F, std::vector<double>& Vp, bool& bhhh, bool& robust, int& error) {
  // The outer products where the draws enter the coefficients nonlinearly, with AR(1), or
  // without iterations.
  bhhh = OuterProductCovariance(m) || OptimizerSettings.iteration_limit == 0;
  std::vector<double> g, bhhh_matrix;
  const ChoiceGradientEvaluator evaluate = [&](const double* base, bool curvature, double& Fx,
                                               double* grad, double* H) {
    return EvaluateMixedAt(search, n, base, curvature, Fx, grad, H);
  };
  if (!ChoiceCovarianceAt(search, n, b, evaluate, F, g, bhhh_matrix, Vp, bhhh, error)) return false;
  // Tested after the covariance is made, because ChoiceCovarianceAt may have turned bhhh on. With
  // V equal to the inverse of G, V G V is V again, so the box should not announce a robust matrix.
  robust = !bhhh && ChoiceRobustRequested(form);
  if (robust) ApplyChoiceRobustSandwich(Vp, bhhh_matrix, n);
  // Comes after the sandwich, so a robust request also changes the covariance behind the LM
  // statistic.
  StoreChoiceLmStatistic(g, Vp, n);
  return true;
}

// ;Cluster=: the individuals' scores at the estimates.
bool MixedClusterCorrection(const ChoiceModelParameterLayoutRecord& L,
                            const MixedLogitModelRecord& model, const std::vector<double>& bf,
                            std::vector<double>& Vfull, int K) {
  return ChoiceUnitClusterCorrection(
      model.sample,
      [&](int i, double* score) {
        // Local to the call, since the pool runs this function on several lanes at once.
        MixedUnitResult r;
        EvaluateMixedLogitUnit(L, model, model.sample.units[static_cast<std::size_t>(i)], bf.data(),
                               true, false, r);
        // Shifts the gradient from slots 1..K to 0..K-1. It copies to the end of r.g, so that
        // vector must hold exactly K + 1 values or it would run into the next individual's row.
        std::copy(r.g.begin() + 1, r.g.end(), score);
      },
      Vfull, K);
}

// The table's rows: every parameter, spreads made positive (with their Cholesky row), the
// error components' deviations as absolute values; for correlated parameters the deviations
// sqrt(sum of the squared row of L) by the delta method and the covariances below the
// diagonal of L L' with their simulated covariance.
struct MixedTable {
  // Counts from 1. It differs from the raw estimates in the spreads, the Cholesky terms, the error
  // components' scales and tau; the other parameters are copied unchanged.
  std::vector<double> rb;      // the K parameters as shown
  std::vector<double> tb, tV;  // all rows, and their covariance (by rows)
  // rows = K + sd_rows + cov_rows, and the rows stand in that order. Both extra groups are empty
  // without ;COR.
  int rows = 0, sd_rows = 0, cov_rows = 0;
  // Names of the rows after the K parameters, counted from 0: entry e belongs to row K + e + 1.
  std::vector<EngineName> extra_label;
};

// Turns the raw estimates into what the table shows, on copies, so that bf and Vfull remain what
// is stored and evaluated. The order of the steps matters: tied spreads take their real value
// before signs are tested, and the derived deviations and covariances are computed last, from the
// values already adjusted.
MixedTable BuildMixedTable(const ChoiceModelParameterLayoutRecord& L,
                           const MixedLogitSetupRecord& m, const std::vector<double>& bf,
                           const std::vector<double>& Vfull) {
  const int K = L.k;
  MixedTable out;
  // The table's rows: every parameter, spreads made positive (with their Cholesky row), the
  // error components' deviations as absolute values.
  std::vector<double> rV(static_cast<std::size_t>(K) * K + 1, 0.0);
  const Mat1<double> rv(rV, K, K);
  // The square form lets a parameter's row and column be scaled without working out which half of
  // the triangle an element is in.
  for (int i = 1; i <= K; ++i)
    for (int j = 1; j <= K; ++j) rv(i, j) = Vfull[Packed(std::max(i, j), std::min(i, j))];
  std::vector<double> rb(bf.begin(), bf.begin() + K + 1);
  // Row k becomes f times itself: b_k := f b_k and V := J V J' with J the identity but f at k.
  auto scale = [&](int k, double f) {
    rb[static_cast<std::size_t>(k)] *= f;
    // At j = k both statements hit the diagonal, so the variance takes f twice and the covariances
    // once. With f = -1 the variance is unchanged and the covariances change sign; with f = 0.5 a
    // variance of 0.04 becomes 0.01.
    for (int j = 1; j <= K; ++j) {
      rv(k, j) *= f;
      rv(j, k) *= f;
    }
  };
  auto turn = [&](int k) { scale(k, -1.0); };
  // A spread tied to its mean is estimated as the mean: the row shows the spread itself, the
  // tie value times the mean, with its delta-method variance.
  for (int k = 1; k <= m.nr; ++k)
    if (m.tie[static_cast<std::size_t>(k)] != 0)
      scale(m.spread_first + k, m.tie_value[static_cast<std::size_t>(k)]);
  for (int k = 1; k <= m.nr; ++k)
    if (rb[static_cast<std::size_t>(m.spread_first + k)] < 0.0) {
      turn(m.spread_first + k);
      if (m.corr != 0)
        for (int l = 1; l < k; ++l) turn(m.chol_first + (k - 1) * (k - 2) / 2 + l);
    }
  for (int e = 1; e <= m.ne; ++e)
    if (rb[static_cast<std::size_t>(m.ec_first + e)] < 0.0) turn(m.ec_first + e);
  // The scaled logit estimates log tau: the row shows tau, its variance tau^2 times the log's.
  if ((m.scaled != 0 || m.gmxl != 0) && L.fixed[At(m.tau_position)] == 0) {
    // The derivative of exp(x) is exp(x), so tau is the delta-method factor. scale also multiplies
    // the log itself by tau, which is no use as an estimate, so the next line but one puts tau
    // there. A log of -0.5 with variance 0.04 shows as 0.6065 with variance 0.0147. A held tau is
    // already tau and is left out.
    const double tau = std::exp(rb[static_cast<std::size_t>(m.tau_position)]);
    scale(m.tau_position, tau);
    rb[static_cast<std::size_t>(m.tau_position)] = tau;
  }
  // Correlated parameters: the deviations sqrt(sum of the squared row of L) by the delta method,
  // and the covariances below the diagonal of L L' with their simulated covariance.
  std::vector<double> extra_b;
  // For each deviation row, the parameters it depends on, as pairs of table position and
  // derivative.
  std::vector<std::vector<std::pair<int, double>>> extra_slope;
  std::vector<EngineName> extra_label;
  int sd_rows = 0, cov_rows = 0;
  std::vector<double> cov_values, cov_cov;
  if (m.corr != 0) {
    for (int k = 1; k <= m.nr; ++k) {
      // A constant coefficient gets no deviation row, so sd_rows can be smaller than nr. Its
      // position in the Cholesky block stays, which keeps the indices below regular.
      if (m.code[static_cast<std::size_t>(k)] == kMixConstant) continue;
      std::vector<std::pair<int, double>> terms = {
          {m.spread_first + k, rb[static_cast<std::size_t>(m.spread_first + k)]}};
      for (int l = 1; l < k; ++l) {
        // Cholesky terms are stored by rows below the diagonal, and the k - 1 rows above hold (k -
        // 1)(k - 2) / 2 of them. For k = 3 and l = 1 that is 1 + 1, the second term.
        const int c = m.chol_first + (k - 1) * (k - 2) / 2 + l;
        terms.emplace_back(c, rb[static_cast<std::size_t>(c)]);
      }
      double ss = 0.0;
      for (const auto& t : terms) ss += t.second * t.second;
      const double sd = std::sqrt(ss);
      // Replaces each value by the derivative of the square root of the sum of squares, l / sd. A
      // row of 0.3 and 0.4 has sd 0.5 and slopes 0.6 and 0.8. A row of zeros has no derivative,
      // and its slopes are set to 0.
      for (auto& t : terms) t.second = sd > 0.0 ? t.second / sd : 0.0;
      extra_b.push_back(sd);
      extra_slope.push_back(terms);
      // The prefix and six characters of the parameter's label make a name of at most eight
      // characters.
      extra_label.push_back(EngineName("sd" + L.label[At(k)].str().substr(0, 6)).upper());
      ++sd_rows;
    }
    // The Cholesky elements (diagonal, then below) and their covariance block.
    const int R = m.nr;
    // Table positions of the elements of L, the diagonal first and then the terms below it.
    // LowerSigma is later given x and x + R, so this order must stay as it is.
    std::vector<int> pos;
    for (int k = 1; k <= R; ++k) pos.push_back(m.spread_first + k);
    for (int c = 1; c <= R * (R - 1) / 2; ++c) pos.push_back(m.chol_first + c);
    const int P = static_cast<int>(pos.size());
    std::vector<double> A(static_cast<std::size_t>(P) * P);
    for (int i = 0; i < P; ++i)
      for (int j = 0; j < P; ++j)
        A[static_cast<std::size_t>(i) * P + j] =
            rv(pos[static_cast<std::size_t>(i)], pos[static_cast<std::size_t>(j)]);
    std::vector<double> Fm = FactorOf(P, A);
    // When the block cannot be factored, the draws all equal the estimates, and the simulated
    // covariance comes out as zero apart from rounding. The covariances themselves are still
    // shown.
    if (Fm.empty()) Fm.assign(static_cast<std::size_t>(P) * P, 0.0);
    std::vector<double> est(static_cast<std::size_t>(P)), x(est.size()), z(est.size() + 1);
    for (int i = 0; i < P; ++i)
      est[static_cast<std::size_t>(i)] =
          rb[static_cast<std::size_t>(pos[static_cast<std::size_t>(i)])];
    const int C = R * (R - 1) / 2;
    std::vector<double> mean(static_cast<std::size_t>(C), 0.0),
        cross(static_cast<std::size_t>(C) * C, 0.0), sig;
    for (int d = 0; d < kCovarianceDraws; ++d) {
      // The values are read from z[1], while the other vectors here count from 0. The estimates
      // plus F z then have the covariance F F', which is the block A.
      DrawRandomVector(z.data(), P, 0);
      for (int i = 0; i < P; ++i) {
        double v = est[static_cast<std::size_t>(i)];
        for (int j = 0; j < P; ++j)
          v += Fm[static_cast<std::size_t>(i) * P + j] * z[static_cast<std::size_t>(j) + 1];
        x[static_cast<std::size_t>(i)] = v;
      }
      LowerSigma(R, x.data(), x.data() + R, sig);
      for (int i = 0; i < C; ++i) {
        // The factor 0.001 is one over kCovarianceDraws, so the two must be changed together for
        // the sums to remain averages.
        mean[static_cast<std::size_t>(i)] += 0.001 * sig[static_cast<std::size_t>(i)];
        for (int j = 0; j < C; ++j)
          cross[static_cast<std::size_t>(i) * C + j] +=
              0.001 * sig[static_cast<std::size_t>(i)] * sig[static_cast<std::size_t>(j)];
      }
    }
    // The values shown come from the estimates themselves. The draws supply only the covariance,
    // since their mean carries simulation noise.
    LowerSigma(R, est.data(), est.data() + R, cov_values);
    cov_cov.assign(static_cast<std::size_t>(C) * C, 0.0);
    // The mean product less the product of the means. With a single random parameter C is 0, and
    // there are no covariance rows to fill.
    for (int i = 0; i < C; ++i)
      for (int j = 0; j < C; ++j)
        cov_cov[static_cast<std::size_t>(i) * C + j] =
            cross[static_cast<std::size_t>(i) * C + j] -
            mean[static_cast<std::size_t>(i)] * mean[static_cast<std::size_t>(j)];
    cov_rows = C;
    for (int k = 2; k <= R; ++k)
      for (int l = 1; l < k; ++l)
        extra_label.push_back(EngineName("Cov" + std::to_string(k) + "_" + std::to_string(l)));
  }
  const int rows = K + sd_rows + cov_rows;
  std::vector<double> tb(static_cast<std::size_t>(rows) + 1, 0.0),
      tV(static_cast<std::size_t>(rows) * rows + 1, 0.0);
  const Mat1<double> tv(tV, rows, rows);
  for (int k = 1; k <= K; ++k) tb[static_cast<std::size_t>(k)] = rb[static_cast<std::size_t>(k)];
  for (int i = 1; i <= K; ++i)
    for (int j = 1; j <= K; ++j) tv(i, j) = rv(i, j);
  // With w the slopes of a deviation, its covariances with the parameters are w'V and those
  // between two deviations are w'V u. The inner loop stops at f = e and mirrors each value, so the
  // matrix stays symmetric.
  for (int e = 0; e < sd_rows; ++e) {
    const int row = K + e + 1;
    tb[static_cast<std::size_t>(row)] = extra_b[static_cast<std::size_t>(e)];
    // Var and covariances with the parameters: slope' V.
    for (int j = 1; j <= K; ++j) {
      double v = 0.0;
      for (const auto& [p, w] : extra_slope[static_cast<std::size_t>(e)]) v += w * rv(p, j);
      tv(row, j) = v;
      tv(j, row) = v;
    }
    for (int f = 0; f <= e; ++f) {
      double v = 0.0;
      for (const auto& [p, w] : extra_slope[static_cast<std::size_t>(e)])
        for (const auto& [q, u] : extra_slope[static_cast<std::size_t>(f)]) v += w * u * rv(p, q);
      const int col = K + f + 1;
      tv(row, col) = v;
      tv(col, row) = v;
    }
  }
  // The covariance rows get only their own block. Their elements with the parameters and the
  // deviations are not simulated and stay at the zeros of the initial matrix.
  for (int i = 0; i < cov_rows; ++i) {
    const int row = K + sd_rows + i + 1;
    tb[static_cast<std::size_t>(row)] = cov_values[static_cast<std::size_t>(i)];
    for (int j = 0; j < cov_rows; ++j)
      tv(row, K + sd_rows + j + 1) = cov_cov[static_cast<std::size_t>(i) * cov_rows + j];
  }
  out.rb = rb;
  out.tb = tb;
  out.tV = tV;
  out.rows = rows;
  out.sd_rows = sd_rows;
  out.cov_rows = cov_rows;
  out.extra_label = extra_label;
  return out;
}

// After the table: the error components' tables, the heterogeneity matrix and the
// correlations of the random parameters.
void PrintMixedMatrices(const ChoiceModelParameterLayoutRecord& L, const ChoiceSetTablesRecord& t,
                        const MixedLogitSetupRecord& m, const std::vector<double>& rb,
                        const std::vector<double>& bf) {
  if (m.ne > 0) PrintErrorComponentTables(t, m, rb);
  if (m.t > 0) {
    // The heterogeneity in the means as a matrix: random parameters by ;RPL variables.
    std::vector<double> delta(static_cast<std::size_t>(m.nr) * m.t);
    // The terms are stored parameter by parameter, with the variables running fastest: with m.t =
    // 2, the first variable of the second parameter is het_first + 3. The table leaves these terms
    // unchanged, so bf and rb agree here.
    for (int k = 1; k <= m.nr; ++k)
      for (int j = 1; j <= m.t; ++j)
        delta[static_cast<std::size_t>((k - 1) * m.t + j - 1)] =
            bf[static_cast<std::size_t>(m.het_first + (k - 1) * m.t + j)];
    WriteOutputLine("Parameter Matrix for Heterogeneity in Means.");
    DisplayResultMatrix(delta, m.nr, m.t, {}, {}, EngineName("Delta_RP"));
  }
  if (m.corr != 0) {
    // The correlations of the random parameters, Sigma(i, j) / (sd_i sd_j).
    const int R = m.nr;
    std::vector<double> Lm(static_cast<std::size_t>(R) * R, 0.0), cor(Lm.size(), 0.0);
    for (int k = 1; k <= R; ++k) {
      Lm[static_cast<std::size_t>((k - 1) * R + k - 1)] =
          rb[static_cast<std::size_t>(m.spread_first + k)];
      for (int l = 1; l < k; ++l)
        Lm[static_cast<std::size_t>((k - 1) * R + l - 1)] =
            rb[static_cast<std::size_t>(m.chol_first + (k - 1) * (k - 2) / 2 + l)];
    }
    std::vector<double> S(Lm.size(), 0.0);
    for (int i = 0; i < R; ++i)
      for (int j = 0; j < R; ++j)
        for (int q = 0; q < R; ++q)
          S[static_cast<std::size_t>(i * R + j)] +=
              Lm[static_cast<std::size_t>(i * R + q)] * Lm[static_cast<std::size_t>(j * R + q)];
    for (int i = 0; i < R; ++i)
      for (int j = 0; j < R; ++j) {
        // A parameter whose row of L is zero has no variance. Its correlations, the diagonal one
        // included, are set to 0 instead of being divided by zero.
        const double d = std::sqrt(S[static_cast<std::size_t>(i * R + i)] *
                                   S[static_cast<std::size_t>(j * R + j)]);
        cor[static_cast<std::size_t>(i * R + j)] =
            d > 0.0 ? S[static_cast<std::size_t>(i * R + j)] / d : 0.0;
      }
    WriteOutputLine("Correlation Matrix for Random Parameters");
    std::vector<std::string> names;
    std::vector<int> idx;
    for (int k = 1; k <= R; ++k) {
      names.push_back(std::string(L.label[At(k)].padded()));
      idx.push_back(k);
    }
    PrintCorrelationMatrix(cor, R, R, idx, idx, names, " ", 0);
  }
}

// Contracts the start to the free parameters, searches, makes the covariance, expands both to the
// K full parameters and reports. The report and the stored results are reached only when the
// earlier steps succeed. Failures of the set-up, the first evaluation or the search go through
// MarkChoiceFitFailed, while MixedCovariance sets the error itself.
void FitMixedLogit(ChoiceFitRecord& fit, const std::vector<double>& start_in, int& error) {
  const ChoiceModelParameterLayoutRecord& L = fit.layout;
  const MnlFitSummaryRecord& s = fit.sample;
  const MixedLogitModelRecord& model = fit.mixed;
  const MixedLogitSetupRecord& m = model.setup;
  const int K = L.k;
  const int n = fit.free_map.nf;
  error = 0;
  if (L.start_given == 2)
    WriteOutputLine("Using user supplied start value instead of MNL results.");
  const std::vector<double> start = MixedStartValues(L, m, start_in);
  const std::size_t square = static_cast<std::size_t>(n + 2) * static_cast<std::size_t>(n + 2);
  // Counts from 1 and is much longer than the n free parameters; ChoiceCovarianceAt relies on at
  // least n + 2 places.
  std::vector<double> b(square + static_cast<std::size_t>(K) + 2, 0.0), g(b.size() + 3, 0.0);
  {
    // The contraction works in place: f enters as the K full values and leaves with the free ones
    // in f[1..n], which are all that is copied to b.
    std::vector<double> f(start), w(f.size() + 2, 0.0);
    ContractChoiceModelParameters(fit.free_map, f.data(), K, w.data(), n, 0);
    for (int j = 1; j <= n; ++j) b[static_cast<std::size_t>(j)] = f[static_cast<std::size_t>(j)];
  }
  // Stays in the function's own scope because evaluations read it through search.data until the
  // covariance is done.
  const MixedCriterionData data{model, fit.free_map, fit.layout, fit.tables};
  FreeParameterSearch search = ChoiceFreeSearch(kMixedLogitCriterionCode, data, n);
  if (!SetUpFreeParameters(search, b.data())) return MarkChoiceFitFailed(error);
  const int nfree = search.nfree;
  auto evaluate = [&](const double* base, bool curvature, double& F, double* grad, double* H) {
    return EvaluateMixedAt(search, n, base, curvature, F, grad, H);
  };
  double logl_start = 0.0;
  {
    double F0 = 0.0;
    // A first evaluation without gradient or curvature. It gives the log likelihood at the start
    // for the box, and it stops the command before the search if the start values cannot be
    // evaluated.
    if (evaluate(b.data(), false, F0, nullptr, nullptr) != 0) {
      SetExitCode(ExitCode::kCriterionNotComputable);
      return MarkChoiceFitFailed(error);
    }
    logl_start = -F0;
  }
  double F = 0.0;
  // The chosen method holds until the function is left. The object restores the old setting on
  // each return path, so an error exit does not change the method of later commands.
  const RestoreOnExit method(OptimizerSettings.method, ChosenOptimizerMethod(kMethodBfgs));
  if (!RunChoiceSearch(search, b, F)) return MarkChoiceFitFailed(error);
  std::vector<double> Vp;
  bool bhhh = false, robust = false;
  if (!MixedCovariance(L.form, m, search, n, b, F, Vp, bhhh, robust, error)) return;
  std::vector<double> bf, Vfull;
  ExpandChoiceFit(fit.free_map, b, Vp, n, K, bf, Vfull);
  const double logL = -F;
  // The correction changes Vfull in place, so it must come before the covariance is kept,
  // tabulated or used in the Hausman test.
  const bool cluster_corrected = MixedClusterCorrection(L, model, bf, Vfull, K);
  KeepChoiceFitCovariance(Vfull, K, true);
  // The moments of the individuals at the estimates (before any sign is turned for the table).
  std::vector<double> beta_i, sdbeta_i, wtp_i, sdwtp_i;
  // Ratios need the same pass over the individuals, so it runs when either output was asked for.
  if (m.individual_parameters != 0 || !fit.wtp.empty())
    IndividualMoments(L, model, fit.wtp, bf, beta_i, sdbeta_i, wtp_i, sdwtp_i);

  const MixedTable table = BuildMixedTable(L, m, bf, Vfull);
  const std::vector<double>& rb = table.rb;
  const int rows = table.rows, sd_rows = table.sd_rows, cov_rows = table.cov_rows;
  LabelChoiceFitRows(L, fit.full, true);
  // The K parameters are labelled first, and the names of the derived rows are written behind
  // them.
  for (int e = 0; e < sd_rows + cov_rows; ++e)
    VariableNameTable[At(K + e + 1)] = table.extra_label[static_cast<std::size_t>(e)];

  ChoiceFormWords words;
  words.one_branch = 1;
  words.error_components = m.ne > 0 ? 1 : 0;
  PrintChoiceFitHeading(L.form, s, words, nfree, s.logl_none, logL);
  // The Hausman test of the betas against the stored fit on the full choice set, while B and
  // VARB still hold that fit.
  const std::vector<double> Vsquare = Unpacked(Vfull, K);
  // The test runs while the arguments are evaluated, so its lines are ready before the box is
  // filled. It covers the nb betas and uses the raw estimates with their covariance.
  PrintMixedFitTable(fit, logL, logl_start, nfree, bhhh, robust, bf,
                     TestIiaHausman(L, fit.tables, bf, Vsquare, K, L.nb));
  SetExitCode(ExitCode::kFinished);

  // The result carries two sets: the table's rows with the derived ones, for display, and the K
  // raw estimates with their covariance. With K = 10 and three correlated parameters the table has
  // 16 rows, but the second set still has 10 parameters.
  EstimationResult r = ChoiceFitResult(
      L.form, table.tb, table.tV, rows, MixedBlocks(L, m, K, sd_rows, cov_rows),
      std::vector<double>(bf.begin(), bf.begin() + K + 1), Vsquare, K, logL, s.logl_none, s.used);
  PublishEstimates(r, [&] {
    if (cluster_corrected) ReportChoiceClusterCorrection(fit.tables.nalt, s.used);
    PrintMixedMatrices(L, fit.tables, m, rb, bf);
  });
  const int units = static_cast<int>(model.sample.units.size());
  int err = 0;
  // Rows are individuals, as many as the matrix work area can keep (the first ones).
  if (m.individual_parameters != 0 && m.nr > 0) {
    // The matrices are laid out by rows, so passing a smaller number of rows keeps the first
    // individuals intact. The zero test avoids storing an empty matrix.
    const int kept = KeptIndividualRows("BETA_I", units, m.nr);
    if (kept > 0) {
      StoreNamedMatrix(beta_i, EngineName("BETA_I"), kept, m.nr, err);
      StoreNamedMatrix(sdbeta_i, EngineName("SDBETA_I"), kept, m.nr, err);
    }
  }
  if (!fit.wtp.empty()) {
    const int nW = static_cast<int>(fit.wtp.size());
    const int kept = KeptIndividualRows("WTP_I", units, nW);
    if (kept > 0) {
      StoreNamedMatrix(wtp_i, EngineName("WTP_I"), kept, nW, err);
      StoreNamedMatrix(sdwtp_i, EngineName("SDWTP_I"), kept, nW, err);
    }
  }
  NestedFitSummaryRecord& ns = fit.full;
  ns.logl = logL;
  // The raw estimates, with log tau and unturned signs, since they must fit the criterion's own
  // parameters.
  ns.estimates = bf;
  // Reached only by a completed fit, so a failed one does not replace the values that a later ;USE
  // starts from.
  KeepRandomParametersFit(L, m, bf);
}

}  // namespace tbk
