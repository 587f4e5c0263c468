// FRONTIER, reports stage: the model's lines inside the results box and the efficiency
// estimates.
#include "fsrc/limited/frontier_driver.h"

#include <algorithm>
#include <cmath>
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

// The SC form's table: the shared coefficients of the scale function shown again under the
// list of u (after Sigmau_0), with the same variances and covariances.
void RepeatTiedCoefficients(FrontierCommand& c) {
  // The fit's order is K slopes, Mu_0, R scale coefficients, Sigmau_0 and Sigmav, so n = K + R +
  // 3; the table puts R more rows between Sigmau_0 and Sigmav. With K = 3 and R = 2, n is 8 and m
  // is 10: rows 1 to 7 map to themselves, rows 8 and 9 to the scale coefficients 5 and 6, and row
  // 10 to Sigmav at 8.
  const int n = c.n, K = c.d.K, R = c.d.R, m = n + R;
  // Row i of the table is row from(i) of the fit.
  auto from = [&](int i) { return i <= K + R + 2 ? i : i <= K + R + 2 + R ? i - R - 1 : i - R; };
  // Both arrays are 1-based with an unused element 0, hence the extra place in each size. They are
  // built apart from c.est and c.Vest because the copy reads rows of the old layout throughout.
  Vec est(Z(m) + 1, 0.0), V(Z(m) * Z(m) + 1, 0.0);
  const Mat1<double> v(V, m, m);
  const Mat1<const double> cv(c.Vest, n, n);
  for (int i = 1; i <= m; ++i) {
    est[Z(i)] = c.est[Z(from(i))];
    // A repeated coefficient repeats its whole row and column, so with R > 0 the widened matrix is
    // singular and must not be inverted as a whole.
    for (int j = 1; j <= m; ++j) v(i, j) = cv(from(i), from(j));
  }
  c.est = est;
  c.Vest = V;
  // From here c.n counts table rows while c.b, d.K and d.R still describe the fit. A second call
  // would widen the table by another R rows, so it may run only once for a fit.
  c.n = m;
}

// Evaluates the components of each fitted observation at c.b, the criterion's own parameters, and
// takes plain means without the weights d.w. The sv and su members are means of standard
// deviations, not roots of the mean variances: su2 values of 1 and 9 give a.su2 = 5 and a.su = 2,
// while the root of 5 is about 2.236.
FrontierAverages AverageComponents(const FrontierCommand& c) {
  FrontierAverages a;
  const int N = c.d.N;
  for (int i = 0; i < N; ++i) {
    const FrontierComponents k = FrontierObservationComponents(c.d, c.b.data(), i);
    a.sv2 += k.sv2;
    a.su2 += k.su2;
    a.sv += std::sqrt(k.sv2);
    a.su += std::sqrt(k.su2);
    a.scale_u += k.scale_u;
    a.scale_mu += k.scale_mu;
  }
  // N must be positive: with an empty sample each member would become 0/0, a NaN.
  for (double* v : {&a.sv2, &a.su2, &a.sv, &a.su, &a.scale_u, &a.scale_mu}) *v /= N;
  return a;
}

// The title, variance and test lines inside the results box.
void ReportFrontierModel(const FrontierCommand& c, const FrontierAverages& a, int nfree) {
  const FrontierSample& d = c.d;
  ClearPageBuffer();
  // The half normal title is the default; the homoscedastic and heteroscedastic half normal forms
  // both keep it, as no test below matches them.
  const char* title = "Normal-Half Normal Stoch.Frontier Model";
  if (d.form == FrontierForm::kTruncated || d.form == FrontierForm::kHetTruncated)
    title = "Normal-TruncatedNormal Stoch. Fr. Model";
  if (d.form == FrontierForm::kExponential) title = "Normal-Exponential Stoc. Frontier Model";
  if (d.form == FrontierForm::kScaling) title = "Amsler et al. SF Scaling Frontier Model";
  if (d.form == FrontierForm::kBc95) title = "Battese Coelli 95 Stoch. Frontier Model";
  if (d.form == FrontierForm::kRayleigh) title = "Normal - Rayleigh Stoch. Frontier Model";
  if (d.form == FrontierForm::kGamma) title = "Normal-Gamma Stochastic Frontier  Model";
  OutputPageBuffer.line[1] = OutputLine(title);
  PrintModelResultsHeader(nfree, 0, 0.0, c.logL, c.lhs);
  // This object spans the body of the box: the PutBoxLine calls come after it is made and before
  // its Close at the end, so a new line belongs between the two.
  const ResultsBoxLines box_lines;
  // True when the variances can differ between observations, in which case the averaged standard
  // deviations are printed too. The scaling form looks at the list of u alone; the other
  // conditional forms look at both lists.
  const bool het =
      d.form == FrontierForm::kHetHalfNormal || d.form == FrontierForm::kHetTruncated ||
      ((d.form == FrontierForm::kExponential || d.form == FrontierForm::kGamma) && d.U + d.V > 0) ||
      (d.form == FrontierForm::kScaling && d.U > 0) ||
      (d.form == FrontierForm::kRayleigh && d.U + d.V > 0);
  const double sv2 = a.sv2, su2 = a.su2;
  if (d.form == FrontierForm::kExponential || d.form == FrontierForm::kGamma) {
    PutBoxLine(d.form == FrontierForm::kGamma ? "Normal-Gamma frontier model"
                                              : "Exponential frontier model");
    if (d.U > 0) PutBoxLine("Theta_i is heterogeneous:theta*exp[-d*z(i)]");
    if (d.V > 0) PutBoxLine("Sigma(v,i)=Sigma(v)*exp[c*w(i)]");
  }
  if (d.form == FrontierForm::kScaling) {
    PutBoxLine("Stochastic Frontier Scaling Model");
    PutBoxLine(ReportLine("('Mean scale factor for ',A4,' =',F13.4)", {"E[u]", a.scale_mu}));
    PutBoxLine(ReportLine("('Mean scale factor for ',A4,' =',F13.4)", {"V[u]", a.scale_u}));
  }
  // The last argument is false for the exponential, Rayleigh and gamma forms, the same three that
  // get no confidence bounds in FrontierEfficiencies.
  PutFrontierVarianceLines(sv2, su2,
                           d.form != FrontierForm::kExponential &&
                               d.form != FrontierForm::kRayleigh && d.form != FrontierForm::kGamma);
  if (het) {
    PutBoxLine(ReportLine("('Sample average of StdDev[',A1,']=',F11.5)", {"v", a.sv}));
    PutBoxLine(ReportLine("('Sample average of StdDev[',A1,']=',F11.5)", {"u", a.su}));
    PutBoxLine("Variances averaged over observations");
  }
  PutBoxLine(c.S > 0.0 ? "Stochastic Production Frontier, e = v-u"
                       : "Stochastic Cost Frontier Model, e = v+u");
  if (d.form == FrontierForm::kBc95) PutBoxLine("Battese/Coelli 1995 truncated normal model");
  // The base stratum has no shift of its own, so the groups number one more than the shifts: 3
  // shifts print as 4 groups.
  if (c.shifts > 0)
    PutBoxLine(ReportLine("('Stratified by ',A8,',',I4,' groups')",
                          {std::string(c.strata_name.padded()), c.shifts + 1}));
  // Tests against no inefficiency.
  int hu = 0;
  // Counts the variables in the variance of u, leaving out variable 1, the constant ONE, since a
  // constant adds no heteroscedasticity. The other forms loop over an empty list. The conditional
  // expression makes a temporary vector, which the range-for keeps alive until the loop ends.
  for (int v : (d.form == FrontierForm::kExponential || d.form == FrontierForm::kGamma ||
                d.form == FrontierForm::kHetHalfNormal || d.form == FrontierForm::kHetTruncated ||
                d.form == FrontierForm::kScaling || d.form == FrontierForm::kRayleigh)
                   ? c.hfu
                   : std::vector<int>{})
    if (v != 1) ++hu;
  // The mean's list is counted with its constant, unlike the list of u above. The scaling form
  // counts its R scale coefficients and Mu_0.
  const int mean_count = d.form == FrontierForm::kTruncated ||
                                 d.form == FrontierForm::kHetTruncated ||
                                 d.form == FrontierForm::kBc95
                             ? static_cast<int>(c.rh2.size())
                         : d.form == FrontierForm::kScaling ? d.R + 1
                                                            : 0;
  // The final 1 is for sigma(u) itself. A truncated model whose mean list is ONE and two variables
  // has mean_count = 3 and hu = 0, so df = 4; a plain half normal has df = 1.
  const int df = mean_count + hu + 1;
  PutBoxLine("-----[ Tests vs. No Inefficiency ]-----");
  PutBoxLine("LR test for inefficiency vs. OLS v only");
  PutBoxLine("Deg. freedom for sigma-squared(u):    1");
  PutBoxLine(ReportLine("('Deg. freedom for ',A19,I3)", {"heteroscedasticity:", hu}));
  PutBoxLine(ReportLine("('Deg. freedom for ',A19,I3)", {"truncation mean:   ", mean_count}));
  PutBoxLine(ReportLine("('Deg. freedom for ',A19,I3)", {"inefficiency model:", df}));
  PutBoxLine(ReportLine("('LogL when sigma(u)=0        ',F11.5)", {c.lnL_ls}));
  // Twice the gain over least squares: log likelihoods of -100 and -103 give 6. The null value
  // sigma(u) = 0 lies on the edge of the parameter space, so the statistic is set against
  // Kodde-Palm critical values, not the ordinary chi-squared ones.
  PutBoxLine(ReportLine("('Chi-sq=2*[LogL(SF)-LogL(LS)] =',F9.3)", {2.0 * (c.logL - c.lnL_ls)}));
  PutBoxLine(ReportLine("('Kodde-Palm C*: 95%:',F6.3,',  99%:',F7.3)",
                        {KoddePalmCriticalValue(df, 0.05), KoddePalmCriticalValue(df, 0.01)}));
  PutBoxLine("LM test for sigma(u) = 0 based on ols e");
  // Because s^6 is s2ml cubed, the code needs no square root. With N = 600, m3_ols = 0.025 and
  // s2ml = 0.25, s^3 is 0.125, the ratio is 0.2 and the statistic is 100 * 0.04 = 4.
  PutBoxLine(ReportLine("('Chi-sq[1]=(N/6)*[m3/s^3]^2 ',F12.3)",
                        {d.N * c.m3_ols * c.m3_ols / (6.0 * c.s2ml * c.s2ml * c.s2ml)}));
  PutBoxLine("Wald tests based on MLEs shown in table");
  box_lines.Close();
}

// Callers here store into a variable only when its number is above 1, and pass the number less one
// as the data column.
int ResultVariable(std::string_view name) {
  return FrontierResultVariable(name);
}

std::string_view SubcommandText(std::string_view key) {
  return FrontierSubcommandText(key);
}

int InefficiencyVariable(const FrontierCommand& c) {
  return FrontierInefficiencyVariable(c.keys);
}

int EfficiencyVariable(const FrontierCommand& c) {
  return FrontierEfficiencyVariable(c.keys, c.S);
}

// The efficiency estimates: the result variables and the listing (every observation of the
// sample; one left out of the fit lists as not selected and gets the missing-value code in
// every requested variable).
void FrontierEfficiencies(const FrontierCommand& c) {
  const FrontierSample& d = c.d;
  const int res = ResultVariable(SubcommandText("RES"));
  const int keep = ResultVariable(SubcommandText("KEE"));
  const int ineff = InefficiencyVariable(c);
  const int eff = EfficiencyVariable(c);
  int lower = 0, upper = 0;
  const FrontierOptionsRecord& o = c.keys;
  // The span holds the two bound names parted by a comma. Without a comma, substr(0, npos) takes
  // the whole text as the lower name and upper stays 0, which turns the bounds off below.
  if (o.confidence_name_start > 0 && o.confidence_name_end >= o.confidence_name_start) {
    const std::string span(CommandBuffer.View(o.confidence_name_start, o.confidence_name_end));
    const std::size_t comma = span.find(',');
    lower = ResultVariable(span.substr(0, comma));
    if (comma != std::string::npos) upper = ResultVariable(span.substr(comma + 1));
  }
  const bool list = SubcommandGiven("LIS");
  if (res + keep + ineff + eff + lower + upper == 0 && !list) return;
  const double level = o.confidence_code == 5 ? 0.95 : o.confidence_code == 9 ? 0.99 : 0.90;
  // Bounds need both names, a form whose estimate below comes from
  // FrontierConditionalInefficiency, and an efficiency or inefficiency variable, since that choice
  // decides the scale they are stored on.
  const bool bounds = lower > 1 && upper > 1 && d.form != FrontierForm::kExponential &&
                      d.form != FrontierForm::kRayleigh && d.form != FrontierForm::kGamma &&
                      (eff > 1 || ineff > 1);
  if (list) WriteFrontierListingHeading();
  const double missing = GetMissingValueCode();
  const int K = d.K;
  std::vector<int> slots{c.y};
  slots.insert(slots.end(), c.reg.begin(), c.reg.end());
  WalkSampleSlots(slots, DataAreaShape.SampleCount, [&](int k, int row, const double* X) {
    // Turns the 1-based sample position into the 0-based fitted observation; a position past the
    // end of the vector counts as skipped, like a -1.
    const int i = k < static_cast<int>(c.loaded_at.size()) ? c.loaded_at[Z(k)] : -1;
    if (i < 0) {
      for (int v : {res, keep, ineff, eff, lower, upper})
        if (v > 1) SetDataCellMissing(row, v - 1);
      if (list) {
        // An observation can be left out of the fit although y and the regressors are all present;
        // its fitted value and residual are then still listed. One missing value among them leaves
        // both at the missing code.
        double f = missing, e = missing;
        bool have = !IsMissingValue(X[c.y]);
        for (int j = 0; j < K && have; ++j) have = !IsMissingValue(X[c.reg[Z(j)]]);
        if (have) {
          f = 0.0;
          for (int j = 0; j < K; ++j) f += c.est[Z(j) + 1] * X[c.reg[Z(j)]];
          e = X[c.y] - f;
        }
        // The columns up to e take 6 + 4 + 9 + 12 + 13 + 9 = 53 characters, so the cut at 53 drops
        // the two zero placeholders and the note takes their place.
        const std::string line =
            ReportLine("(I6,I4,I9,F12.4,F13.4,3F9.4)", {k, 1, row, X[c.y], f, e, 0.0, 0.0});
        WriteOutputLine(ReportLine("(A53,2X,'--- Not selected')", {line.substr(0, 53)}));
      }
      return true;
    }
    double f = 0.0;
    const double* x = d.x.data() + Z(i) * Z(K);
    for (int j = 0; j < K; ++j) f += c.est[Z(j) + 1] * x[j];
    const double y = d.y[Z(i)];
    const double e = y - f;
    // The components are read from c.b, while the slopes above come from c.est, which holds the
    // reported parameterisation and may have repeated rows.
    const FrontierComponents comp = FrontierObservationComponents(d, c.b.data(), i);
    const double u = d.form == FrontierForm::kExponential
                         ? ExponentialConditionalInefficiency(e, c.S, comp.sv2, comp.theta)
                     : d.form == FrontierForm::kRayleigh
                         ? ComputeNormalRatioTerm(c.S, 1.0, e, comp.su2, comp.sv2)
                     : d.form == FrontierForm::kGamma
                         ? FrontierGammaInefficiency(d, c.b.data(), i)
                         : FrontierConditionalInefficiency(e, c.S, comp.sv2, comp.su2, comp.mu);
    const double te = StoreFrontierRow(row, {res, keep, ineff, eff}, e, f, u);
    if (bounds) {
      double lo = 0.0, hi = 0.0;
      FrontierInefficiencyBounds(e, c.S, comp.sv2, comp.su2, comp.mu, level, lo, hi);
      // exp(-u) falls as u rises, so the ends swap: lo = 0.1 and hi = 0.5 store about 0.607 as the
      // lower and 0.905 as the upper efficiency. If both kinds of variable are requested, the
      // bounds are those of the efficiency.
      if (eff > 1) {
        StoreDataCell(row, lower - 1, std::exp(-hi));
        StoreDataCell(row, upper - 1, std::exp(-lo));
      } else {
        StoreDataCell(row, lower - 1, lo);
        StoreDataCell(row, upper - 1, hi);
      }
    }
    if (list)
      WriteOutputLine(ReportLine("(I6,I4,I9,F12.4,F13.4,3F9.4)", {k, 1, row, y, f, e, u, te}));
    return true;
  });
}

// FRONTIER;Select's ;Eff= and ;Techeff= (;Costeff=): E[u|e] and exp(-E[u|e]) by data row.
void StoreSelectionEfficiencies(const FrontierOptionsRecord& keys, const std::vector<int>& rows,
                                const std::vector<double>& u) {
  const int ineff = FrontierInefficiencyVariable(keys);
  // No FrontierCommand is at hand here, so the sign comes from the command switches; zero counts
  // as production.
  const int eff =
      FrontierEfficiencyVariable(keys, ModelCommandSwitches.Real(kCostSign) < 0.0 ? -1.0 : 1.0);
  // The shorter of the two vectors ends the loop.
  for (std::size_t o = 0; o < rows.size() && o < u.size(); ++o) {
    // An estimate at or below -100 is handled as missing, so it never reaches the exponential.
    const bool have = !IsMissingValue(u[o]) && u[o] > -100.0;
    for (int v : {ineff, eff}) {
      if (v <= 1) continue;
      if (!have)
        SetDataCellMissing(rows[o], v - 1);
      else
        StoreDataCell(rows[o], v - 1, v == ineff ? u[o] : std::exp(-u[o]));
    }
  }
}

}  // namespace frontier_driver_internal

}  // namespace tbk
