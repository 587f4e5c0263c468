// The full-information fit of the nested logit model, its covariance, report and stored
// results (see nested_logit.h).
#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "fsrc/core/errors.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "fsrc/discrete/choice_data.h"
#include "fsrc/discrete/choice_effects.h"
#include "fsrc/discrete/choice_fit_steps.h"
#include "fsrc/discrete/choice_forms.h"
#include "fsrc/discrete/choice_layout.h"
#include "fsrc/discrete/choice_scale_grid.h"
#include "fsrc/discrete/choice_tables.h"
#include "fsrc/discrete/cluster_scores.h"
#include "fsrc/discrete/discrete_options.h"
#include "fsrc/discrete/gnl_model.h"
#include "fsrc/discrete/hev_model.h"
#include "fsrc/discrete/iia_test.h"
#include "fsrc/discrete/mnl.h"
#include "fsrc/discrete/nested_logit.h"
#include "fsrc/discrete/voskar_words.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/optimizer/free_parameter_search.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/records/prescan_records.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/estimation/results/likelihood_header.h"
#include "fsrc/estimation/results/parameter_labels.h"
#include "fsrc/numerics/views.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

// Estimates nested logit models, with their HEV and GNL variants, by full-information maximum
// likelihood and reports them. FitNestedLogit evaluates the start values, runs the search and
// inverts the curvature at the estimates, falling back to outer products when that matrix is
// singular. Robust corrections act on the free parameters, cluster corrections on the expanded
// full vector. BuildNestedRows then turns that vector into table rows, adding derived quantities
// by the delta method, and PrintNestedFitTable fills the results box. The steps share global
// state: the optimizer settings, the page buffer, the situation store and the variable name slots,
// which the row builder overwrites before the table is published.
constexpr int kRowWidth = 39;
constexpr double kGumbelScale = 1.2825498;  // pi / sqrt(6)

// Place of element (r, c) in a lower triangle packed by rows, counted from 1: (4, 2) gives 4*3/2 +
// 2 = 8. The larger index has to come first, otherwise another element is addressed.
std::size_t Packed(int r, int c) {
  return static_cast<std::size_t>(r) * static_cast<std::size_t>(r - 1) / 2 +
         static_cast<std::size_t>(c);
}

void Row(std::string text) {
  AddBoxedTableRow(text);
}

// The running limb of running branch b.
int TreeLimbOfBranch(const ChoiceSetTablesRecord& t, int b) {
  // bb counts branches and l limbs through the whole tree, in trunk, limb, branch order. With one
  // trunk whose two limbs hold 2 and 3 branches, branch 4 is met in the second limb, so the result
  // is 2.
  int bb = 0, l = 0;
  for (int r = 1; r <= t.trunk_count; ++r)
    for (int ll = 1; ll <= t.limbs_per_trunk[At(r)]; ++ll) {
      ++l;
      for (int j = 1; j <= t.branches_per_limb[At(r)][At(ll)]; ++j)
        if (++bb == b) return l;
    }
  // A branch number beyond the tree falls back to the first limb.
  return 1;
}

// Form 3 shares the RU2 heading: its estimated IV parameters are shown under it, and the RU3
// values follow as a derived group of their own.
const char* IvHeading(int form) {
  if (form == 0) return "IV parameters (RU1), tau(b|l,r),sigma(l|r),phi(r)";
  if (form == 1) return "IV parameters, RU1 form = lambda(b|l),gamma(l)";
  return "IV parameters, RU2 form = mu(b|l),gamma(l)";
}

// gnl is tested before the form, so a GNL model gets its own text whatever form is passed. A form
// outside 1 to 3 gets the text for no normalization.
std::vector<std::string> NormalizationNote(int form, bool gnl) {
  std::vector<std::string> lines = {
      "Nested logit random utility normalization ..................................."};
  if (gnl) {
    lines.insert(lines.end(), {"Prob(alt=j|br=B)       =[a(j|B)*exp(V(j))]^1/mu(B) /",
                               "              Sum(j=1,J)[a(j|B)*exp(V(j))]^(1/mu(B))",
                               "Prob(br=b)={Sum(j)[a(j|b)*exp(V(j))]^(1/mu(b))}^mu(b)/",
                               "           {Sum(br=1,B) of numerators over branches}"});
  } else if (form == 3) {
    lines.insert(lines.end(), {"Prob(alt=j|B,L) = exp[bX_j|B,L/(lmdaB|L)]/Sum",
                               "Prob(br=b|lmb=L)= exp[(1/tauL)(aY_b|L+tauL*IVb|L]/Sum",
                               "Prob(lmb=l)     = exp[cZ_l+IV]/Sum",
                               "IVs for degenerate branches: lmdab|L=1/tauL"});
  } else if (form == 2) {
    lines.insert(lines.end(), {"Prob(alt=j|br=B,lmb=L)= exp[muB*bX_j|B,L]/Sum",
                               "Prob(br=b |lmb=L)     = exp[gammaL(aY_b|L+IVB|L/mub|L)]/Sum",
                               "Prob(lmb=l)           = exp[cZ_l+IVl/gammal]/Sum.",
                               "IVs for degenerate branches normalized muB|L = 1."});
  } else if (form == 1) {
    lines.insert(lines.end(), {"In form RU1, IV parms are LmbdaB and GammaL",
                               "LmdaB|L need not=1 for degenerate branches",
                               "Prob(alt=j|b=B,l=L)=exp[bX_j|BL]/Sum (MNL)",
                               "Prob(br=B|lmb=L)=exp[LmdaB|L(aY_B|L+IVB|L)]/Sum"});
  } else {
    lines.insert(lines.end(), {"No normalization was imposed a priori. (Default form is RU1)",
                               "IV parameters for RU1 model are Tau(Br|Lmb), Sigma(Lmb|Trnk)",
                               "Prob(alt=j|br=B,lmb=L,trnk=T) = exp[bX_j|BLT]/Sum    (MNL)",
                               "Prob(br=b |lmb=L,trnk=T)      = exp[aY_b|LT+taub|LR*IVB|LT)]/Sum"});
  }
  return lines;
}

// The table's rows: every parameter but the IVs fixed by a single trunk or limb, then the
// derived standard deviations of forms 1 to 3 and the IV parameters of form 3, with their
// delta-method covariance; the row labels go into the name slots 1..R.
struct NestedTable {
  // Both count rows from 1 and cover parameters and derived rows alike; slot 0 of b is unused.
  std::vector<double> b, V;
  std::vector<ParameterBlock> blocks;
  // R counts all rows. The first stored_rows of them are parameters, the only ones that go into
  // the stored estimates.
  int R = 0, stored_rows = 0;
};
// Works in three passes: choose the parameters to show, append the derived quantities with their
// slopes, then compute each row's value and the covariance of each pair of rows. Besides returning
// the table it fills ns.row_labels and ns.stored_rows and overwrites the global name slots 1..R.
NestedTable BuildNestedRows(const ChoiceModelParameterLayoutRecord& L,
                            const ChoiceSetTablesRecord& t, NestedFitSummaryRecord& ns,
                            const std::vector<double>& bf, const std::vector<double>& Vfull) {
  // Only the lower triangle is held, so the pair is put in order before Packed sees it.
  auto cov = [&](int i, int j) { return Vfull[Packed(std::max(i, j), std::min(i, j))]; };
  // The rows: every parameter but the IVs fixed by a single trunk or limb, then the derived
  // standard deviations of forms 1 to 3.
  const int NB = t.branch_total, NL = t.limb_total, NT = t.trunk_count;
  const int form = t.random_utility_form;
  std::vector<int> rows;
  std::vector<ParameterBlock> blocks;
  // Derived rows: a value and its gradient over the full vector (at most two entries).
  using Derived = DerivedResultRow;
  std::vector<Derived> derived;
  int sd_rows = 0;
  ExtendedResultRows extended;
  // When this returns true, rows, headings and derived values come from extended, and the
  // tree-based steps below are switched off by !other_form. The covariate and Box-Cox steps can
  // still add rows.
  const bool other_form = BuildExtendedResultRows(L, t, bf, extended);
  if (other_form) {
    // The HEV and GNL forms: their own rows, groups and derived rows.
    rows = extended.rows;
    for (const ExtendedResultRows::Block& block : extended.blocks)
      blocks.push_back({block.first, block.number, block.heading});
    derived = extended.derived;
  }
  if (!other_form) blocks.push_back({1, 1, "Attributes in the Utility Functions (beta)"});
  int group = 1;
  const bool heterogeneity = L.nh > 0;
  // iv_first is the offset of the IV parameters, so this loop covers what lies before them. A
  // heading opens at the first parameter of a level: with nb = 3 and na = 2 the branch group
  // starts at k = 4. Levels without parameters open no group.
  for (int k = 1; k <= L.iv_first && !other_form; ++k) {
    if (k == L.nb + 1 && L.na > 0 && heterogeneity)
      blocks.push_back({k, 4, "Attributes of Branch Choice Equation"});
    else if (k == L.nb + 1 && L.na > 0)
      blocks.push_back({k, ++group, "Attributes of Branch Choice Equations (alpha)"});
    if (k == L.nb + L.na + 1 && L.ng > 0)
      blocks.push_back({k, ++group, "Attributes of Limb Choice Equations (gamma)"});
    if (k == L.nb + L.na + L.ng + 1 && L.nt > 0)
      blocks.push_back({k, ++group, "Attributes of Trunk Choice Equations (theta)"});
    rows.push_back(k);
  }
  // A tree of one branch (a Box-Cox logit without nests) shows no IV parameter.
  if (other_form) {
  } else if (heterogeneity) {
    blocks.push_back({static_cast<int>(rows.size()) + 1, 3, "Inclusive Value Parameters"});
    // With covariates in the IV parameters the groups use fixed numbers up to 4. Raising the
    // counter to 4 gives a later Box-Cox group the number 5 instead of one already taken.
    group = std::max(group, 4);
  } else if (NB > 1 || NL > 1 || NT > 1) {
    blocks.push_back({static_cast<int>(rows.size()) + 1, ++group, IvHeading(form)});
  }
  // Branch, limb and trunk IVs follow each other after iv_first. With 4 branches, 2 limbs and 1
  // trunk, the rows are iv_first + 1 to + 4, then + 5 and + 6, and the trunk's IV is left out.
  if ((NB > 1 || NL > 1 || NT > 1) && !other_form)
    for (int j = 1; j <= NB; ++j) rows.push_back(L.iv_first + j);
  if (!(NT == 1 && NL == 1) && !other_form)
    for (int j = 1; j <= NL; ++j) rows.push_back(L.iv_first + NB + j);
  if (NT > 1 && !other_form)
    for (int j = 1; j <= NT; ++j) rows.push_back(L.iv_first + NB + NL + j);
  if (heterogeneity) {
    blocks.push_back(
        {static_cast<int>(rows.size()) + 1, 2, "Covariates in Inclusive Value Parameters"});
    for (int h = 1; h <= L.nh; ++h) rows.push_back(L.cov_first + h);
  }
  // bcx_lambda is a parameter number, with 0 or less meaning there is none. It can be present
  // without any of the nbc parameters, so either one opens the group.
  if (L.nbc > 0 || L.bcx_lambda > 0) {
    blocks.push_back(
        {static_cast<int>(rows.size()) + 1, ++group, "Box-Cox Transformation Parameters"});
    for (int m = 1; m <= L.nbc; ++m) rows.push_back(L.bc_first + m);
    if (L.bcx_lambda > 0) rows.push_back(L.bcx_lambda);
  }
  // Taken before the derived rows are counted; this is the boundary between stored and merely
  // displayed rows.
  const int stored_rows = static_cast<int>(rows.size());
  if (form >= 1 && !other_form) {
    auto add = [&](int k) {
      double iv = bf[static_cast<std::size_t>(k)];
      // The prefix takes three characters and the parameter's name gives at most five, so the
      // label has at most 8.
      Derived d{EngineName("SD_" + L.label[At(k)].str().substr(0, 5)), 0.0, {}};
      // The IV parameter multiplies the scale here and divides it in the other cases. An IV of 0.5
      // gives 0.6413 with slope 1.2825 here, but 2.5651 with slope -5.1302 below.
      if (form == 2 && NL == 1) {
        // The reciprocal first: 1.2825498 / (1/IV).
        iv = std::max(iv, 1e-8);
        d.value = kGumbelScale * iv;
        d.slope = {{k, kGumbelScale}};
      } else {
        d.value = kGumbelScale / iv;
        d.slope = {{k, -kGumbelScale / (iv * iv)}};
      }
      derived.push_back(d);
    };
    for (int j = 1; j <= NB; ++j) add(L.iv_first + j);
    if (NL > 1)
      for (int j = 1; j <= NL; ++j) add(L.iv_first + NB + j);
  }
  // Marks where the standard deviations end and the RU3 rows begin. It stays 0 for HEV and GNL,
  // whose headings came with their own blocks.
  if (!other_form) sd_rows = static_cast<int>(derived.size());
  if (form == 3 && !other_form) {
    // The IV parameters of the RU3 form: 1/IV of each branch (times its limb's IV when there is
    // more than one limb) and 1/IV of each limb.
    for (int j = 1; j <= NB; ++j) {
      const int k = L.iv_first + j;
      const double ivb = bf[static_cast<std::size_t>(k)];
      Derived d{EngineName("R3_" + L.label[At(k)].str().substr(0, 5)), 1.0 / ivb, {}};
      if (NL > 1) {
        // j numbers branches across the whole tree, so the limb has to be looked up before its IV
        // can be addressed.
        const int kl = L.iv_first + NB + TreeLimbOfBranch(t, j);
        const double ivl = bf[static_cast<std::size_t>(kl)];
        // With a branch IV of 0.5 and a limb IV of 0.8 the value is 1.6. Its slopes are -0.8 /
        // 0.25 = -3.2 for the branch and 1 / 0.5 = 2 for the limb.
        d.value = ivl / ivb;
        d.slope = {{k, -ivl / (ivb * ivb)}, {kl, 1.0 / ivb}};
      } else {
        d.slope = {{k, -1.0 / (ivb * ivb)}};
      }
      derived.push_back(d);
    }
    if (NL > 1)
      for (int j = 1; j <= NL; ++j) {
        const int k = L.iv_first + NB + j;
        const double iv = bf[static_cast<std::size_t>(k)];
        derived.push_back({EngineName("R3_" + L.label[At(k)].str().substr(0, 5)),
                           1.0 / iv,
                           {{k, -1.0 / (iv * iv)}}});
      }
  }
  const int R = stored_rows + static_cast<int>(derived.size());
  // With 6 stored rows and 4 standard deviations, this group starts at row 7 and the RU3 group
  // below at row 11.
  if (sd_rows > 0)
    blocks.push_back(
        {stored_rows + 1, ++group, "Underlying standard deviation = pi/(IVparm*sqr(6))"});
  if (static_cast<int>(derived.size()) > sd_rows && !other_form)
    blocks.push_back(
        {stored_rows + sd_rows + 1, 8, "IV parameters, RU3 form, lambda(j|i),theta(i)    "});
  std::vector<double> rb(static_cast<std::size_t>(R) + 1, 0.0);
  std::vector<double> rV(static_cast<std::size_t>(R) * R + 1, 0.0);
  const Mat1<double> rv(rV, R, R);
  // Each row as a linear function of the full vector: (parameter, slope) pairs.
  std::vector<std::vector<std::pair<int, double>>> lin(static_cast<std::size_t>(R) + 1);
  for (int r = 1; r <= stored_rows; ++r) {
    // A parameter row has the single slope 1, so between two such rows the sum below reduces to
    // their own covariance.
    lin[static_cast<std::size_t>(r)] = {{rows[static_cast<std::size_t>(r - 1)], 1.0}};
    rb[static_cast<std::size_t>(r)] =
        bf[static_cast<std::size_t>(rows[static_cast<std::size_t>(r - 1)])];
  }
  for (std::size_t d = 0; d < derived.size(); ++d) {
    const int r = stored_rows + static_cast<int>(d) + 1;
    lin[static_cast<std::size_t>(r)] = derived[d].slope;
    rb[static_cast<std::size_t>(r)] = derived[d].value;
  }
  for (int i = 1; i <= R; ++i)
    for (int j = 1; j <= R; ++j) {
      double v = 0.0;
      // The delta method: the sum of slope times slope times covariance over both rows' entries.
      // For 1.2825 / IV at IV = 0.5 with variance 0.01, the row's variance is 5.1302 squared times
      // 0.01, about 0.263.
      for (const auto& [pi, si] : lin[static_cast<std::size_t>(i)])
        for (const auto& [pj, sj] : lin[static_cast<std::size_t>(j)]) v += si * sj * cov(pi, pj);
      // An IV held at 1 without a variance of its own shows none.
      if ((form == 2 || form == 3) && i == j &&
          std::fabs(rb[static_cast<std::size_t>(i)] - 1.0) < 1e-6 && v >= 1e20)
        v = 0.0;
      rv(i, j) = v;
    }
  // The row labels stand in the name slots 1..R while the table is posted.
  ns.row_labels.assign(static_cast<std::size_t>(R) + 1, EngineName());
  for (int r = 1; r <= stored_rows; ++r)
    ns.row_labels[static_cast<std::size_t>(r)] = L.label[At(rows[static_cast<std::size_t>(r - 1)])];
  for (std::size_t d = 0; d < derived.size(); ++d)
    ns.row_labels[static_cast<std::size_t>(stored_rows) + d + 1] = derived[d].label;
  // These slots are global, so names that stood in 1..R are gone after this call; ns.row_labels
  // keeps a copy of the labels.
  for (int r = 1; r <= R; ++r)
    VariableNameTable[At(r)] = ns.row_labels[static_cast<std::size_t>(r)];
  ns.stored_rows = stored_rows;
  NestedTable table;
  // rv looks into rV, so neither may be used once the vectors have been moved into the table.
  table.b = std::move(rb);
  table.V = std::move(rV);
  table.blocks = std::move(blocks);
  table.R = R;
  table.stored_rows = stored_rows;
  return table;
}

// The fit statistics and the notes in the results box, above the header's closing rule.
void PrintNestedFitTable(const ChoiceFitRecord& fit, double logL, int nfree, bool bhhh,
                         bool robust_asked, const std::vector<double>& theta,
                         const std::vector<std::string>& iia_lines) {
  const ChoiceModelParameterLayoutRecord& L = fit.layout;
  const ChoiceSetTablesRecord& t = fit.tables;
  const MnlFitSummaryRecord& s = fit.sample;
  const NestedFitSummaryRecord& ns = fit.full;
  const int NB = t.branch_total, NL = t.limb_total, NT = t.trunk_count;
  // The form printed is the one in ns.form_as_given, while the rows were laid out by
  // t.random_utility_form.
  const int form_reported = ns.form_as_given;
  {
    // The header left its closing rule last: the rows go above it.
    const std::string rule = OutputPageBuffer.line[At(OutputPageBuffer.count)];
    // Relies on PrintChoiceFitHeading having run just before; with another line last in the
    // buffer, that line would be removed instead.
    --OutputPageBuffer.count;
    // The adjustment factor is nn / (nn - nfree). With 800 available, 200 used and 10 free
    // parameters it is 600 / 590 = 1.0169. A log likelihood of -150 against -200 then gives R-sqrd
    // 0.25 and an adjusted value of 0.2373.
    const double nn = std::max(1.0, s.available - s.used);
    const double dd = std::max(1.0, nn - nfree);
    const double a = dd > 1.0 ? nn / dd : 0.0;
    auto fit_row = [&](const char* label, double l0) {
      Row(recio::FormatLine("(A15,1X,F10.4,1X,F6.4,1X,F6.4)",
                            {std::string(label), l0, 1.0 - logL / l0, 1.0 - a * logL / l0}));
    };
    Row(std::string(kRowWidth, '-'));
    Row("            Log likelihood R-sqrd R2Adj");
    const bool individual = ChoiceResponseForm() == 0 && t.choice_based_flag == 0;
    if (individual || ns.saved_constants_flag == 1) fit_row("No coefficients", ns.logl_none);
    // The sources are tried in order: the closed form for constants only, then a value saved from
    // an earlier fit, then a hint on how to obtain one.
    if (s.closed_form == 1) {
      fit_row("Constants only ", s.logl_constants);
    } else if (ns.saved_constants_flag == 1) {
      fit_row("Constants only ", ns.saved_constants);
    } else {
      Row("Constants only can be computed directly");
      Row("               Use VOSKAR ;...;RHS=ONE$");
    }
    int e = 0;
    // PSEUDOR2 is measured against the start values, not against constants only: -150 after a
    // start at -180 stores 0.1667.
    SetScalarByName(EngineName("PSEUDOR2"), 1.0 - logL / ns.logl_start, e);
    fit_row("At start values", ns.logl_start);
    Row("Note: R-sqrd = 1 - logL/Logl(constants)");
    // The geometric mean of the probabilities of the choices made: -150 over 200 observations
    // gives exp(-0.75) = 0.4724. The lower bound of 1 avoids a division by zero.
    Row(recio::FormatLine(
        "(A32,F7.4)", {"Root Likelihood:Geom. Mean of P^", std::exp(logL / std::max(1, s.used))}));
    if (L.full_asc_set == 0) {
      Row("Warning:  Model does not contain a full");
      Row("set of ASCs. R-sqrd is problematic. Use");
      Row("model setup with ;RHS=one to get LogL0.");
    }
    Row(std::string(kRowWidth, '-'));
    const char* rf = ChoiceResponseForm() == -1  ? "proportions."
                     : ChoiceResponseForm() == 1 ? "frequencies."
                                                 : "ind. choices";
    Row(std::string("Response data are given as ") + rf);
    if (fit.options.mcs != 0) {
      EngineName lhs;
      GetVariableName(ChoiceDataVariables().choice_variable, lhs);
      Row(recio::FormatLine("('LHS variable simulated: UIJ=',A8,' + uij')",
                            {std::string(lhs.padded())}));
      Row("Simulated outcome = j s.t. UIj = MAX(UIJ).");
    }
    if (ScaleGrid().active != 0)
      Row(recio::FormatLine("('Data scaling factor is   =',F13.5)", {ScaleGrid().factor}));
    const bool hev = fit.layout.form.hev == 1, gnl = fit.layout.form.gnl == 1;
    if (bhhh && t.choice_based_flag == 0 && !gnl) Row("BHHH estimator used for asymp. variance");
    if (t.choice_based_flag == 1)
      Row(bhhh ? "Unable to correct for CBS.Used BHHH est."
               : "CovMat corrected for choice based sample");
    if (robust_asked) Row("Robust Covariance Matrix,  VC = <H>G<H>.");
    // The highest level with more than one member decides: several trunks make 4 levels, several
    // limbs 3, several branches 2. GNL is reported with 2 whatever the counts are.
    const int levels = gnl ? 2 : NT > 1 ? 4 : NL > 1 ? 3 : NB > 1 ? 2 : 1;
    // A form of 0 means none was asked for and is printed as RU1, the default.
    if (!hev)
      Row(recio::FormatLine("('The model has',I2,' levels. Model form: RU',I1)",
                            {levels, std::max(1, form_reported)}));
    if (gnl) Row("GNL: Model uses random utility form RU1");
    // Each level's first coefficient lies one past the parameters of the levels before it, so the
    // label offsets add up from nb to na to ng.
    if (L.na > 0)
      Row(recio::FormatLine("('Coefs. for ',A6,' level begin with ',A8)",
                            {std::string("branch"), std::string(L.label[At(L.nb + 1)].padded())}));
    if (L.ng > 0)
      Row(recio::FormatLine(
          "('Coefs. for ',A6,' level begin with ',A8)",
          {std::string("limb  "), std::string(L.label[At(L.nb + L.na + 1)].padded())}));
    if (L.nt > 0)
      Row(recio::FormatLine(
          "('Coefs. for ',A6,' level begin with ',A8)",
          {std::string("trunk "), std::string(L.label[At(L.nb + L.na + L.ng + 1)].padded())}));
    if (L.nh > 0) Row("Variable IV parameters are denoted s_...");
    // With no iterations the reported values are the start values, so the stored LM statistic
    // tests the restrictions they embody.
    if (OptimizerSettings.iteration_limit == 0 && !hev) {
      Row("Use LMSTAT to test for nesting structure");
      Row("Degrees of freedom = no. of free IV parms");
    }
    // theta is the full vector, so bcx_lambda addresses it directly, even when the parameter is
    // held fixed.
    if (L.bcx_lambda > 0)
      Row(recio::FormatLine("('Box-Cox model. LAMBDA is ',A5,':',F11.5)",
                            {std::string(L.fixed[At(L.bcx_lambda)] != 0 ? "fixed" : " free"),
                             theta[static_cast<std::size_t>(L.bcx_lambda)]}));
    Row(recio::FormatLine("('Number of obs.=',I6,', skipped',I5,' obs')",
                          {s.used + s.skipped, s.skipped}));
    for (const std::string& line : iia_lines) Row(line);
    if (OutputPageBuffer.count < kPageBufferLines - 1)
      OutputPageBuffer.line[At(++OutputPageBuffer.count)] = rule;
  }
}

}  // namespace

// Vectors have the n free parameters up to ExpandChoiceFit and all K after it; mixing the two
// sizes addresses the wrong elements. On failure error is set and the function returns before the
// tables are built.
void FitNestedLogit(ChoiceFitRecord& fit, const std::vector<double>& start, int& error) {
  const ChoiceModelParameterLayoutRecord& L = fit.layout;
  const ChoiceSetTablesRecord& t = fit.tables;
  const MnlFitSummaryRecord& s = fit.sample;
  NestedFitSummaryRecord& ns = fit.full;
  const int K = L.k;
  const int n = fit.free_map.nf;
  const int form_reported = ns.form_as_given;
  error = 0;
  int err = 0;
  const std::size_t square = static_cast<std::size_t>(n + 2) * static_cast<std::size_t>(n + 2);
  std::vector<double> b(square + static_cast<std::size_t>(K) + 2, 0.0), g(b.size() + 3, 0.0);
  // The free start values: the full start contracted, or a ;START list of the free ones.
  FreeChoiceStartValues(fit.layout, fit.free_map, start, b);
  const NestedCriterionData data{NestedSituationStore, fit.free_map, fit.layout, fit.tables};
  FreeParameterSearch search = ChoiceFreeSearch(kVoskarFimlCriterionCode, data, n);
  if (!SetUpFreeParameters(search, b.data())) return MarkChoiceFitFailed(error);
  const int nfree = search.nfree;
  // The log likelihood at the start values (for the "At start values" row).
  double F = 0.0;
  {
    std::vector<double> gs(static_cast<std::size_t>(n) + 3, 0.0),
        hs(static_cast<std::size_t>(n) + 3, 0.0);
    CriterionOutput out{.g = Vec1<double>(gs.data(), n), .H = Vec1<double>(hs.data(), n)};
    EvaluateModelCriterion(kVoskarFimlCriterionCode, {}, Vec1<const double>(b.data(), n), out,
                           search.data);
    // Taken while b still holds the start values, as the search overwrites them. The sign turns
    // the minimised criterion back into a log likelihood.
    ns.logl_start = -out.F;
  }
  // BFGS from the multinomial logit start, where the Hessian is seldom definite, unless the
  // command chose a method.
  const RestoreOnExit method(OptimizerSettings.method, ChosenOptimizerMethod(kMethodBfgs));
  if (!RunChoiceSearch(search, b, F)) return MarkChoiceFitFailed(error);
  // The covariance: the Hessian at the estimates (the outer products at the start values when
  // no iteration ran), or the outer products when the Hessian is singular.
  std::vector<double> H(square + 1, 0.0);
  // Evaluates at the current b and overwrites g, H and F. It is called a second time, under
  // another iteration limit, when the first matrix cannot be inverted.
  auto evaluate = [&](bool curvature) {
    CriterionOutput out{.g = Vec1<double>(g.data(), n),
                        .H = Vec1<double>(H.data(), (n + 2) * (n + 2))};
    EvaluateModelCriterion(kVoskarFimlCriterionCode, {.curvature = curvature},
                           Vec1<const double>(b.data(), n), out, search.data);
    F = out.F;
    return out.err;
  };
  if (evaluate(true) != 0) {
    SetExitCode(ExitCode::kCriterionNotComputable);
    SetChoiceModelMessage("Unable to compute function or gradient at estimates.");
    error = 27;
    return;
  }
  // True from the outset when no iteration is allowed, since H then holds outer products already.
  // A singular matrix has no further fallback in that case.
  bool bhhh = OptimizerSettings.iteration_limit == 0;
  // Copied because the fallback evaluation below may write g again before the LM statistic is
  // formed.
  std::vector<double> gkeep(g.begin(), g.begin() + n + 2);
  int failed = 0;
  InvertOverFreeParameters(search, H.data(), 0, 0, failed);
  if (failed != 0 && !bhhh) {
    WriteOutputLine("BHHH estimator used for asymptotic covariance matrix.");
    bhhh = true;
    // The failed inversion worked in place and may have left partial results, so H is cleared
    // before it is filled again.
    H.assign(H.size(), 0.0);
    const int kept_limit = OptimizerSettings.iteration_limit;
    // The criterion returns outer products in place of the Hessian when the limit is 0. The limit
    // is lowered for this one call and put back straight after it, so the user's setting survives
    // a failure too.
    OptimizerSettings.iteration_limit = 0;
    const int e = evaluate(true);
    OptimizerSettings.iteration_limit = kept_limit;
    // An evaluation error counts as a failed covariance and skips the inversion; otherwise the
    // inversion reports its own outcome.
    failed = e;
    if (e == 0) InvertOverFreeParameters(search, H.data(), 0, 0, failed);
  }
  if (failed != 0) {
    // The hint about the tree is given only where there is more than one branch, as a single
    // branch has no nesting to check.
    if (t.branch_total > 1)
      ReportErrorText(1026, "Singular VC may mean model is unidentified. Check tree.", err);
    SetExitCode(ExitCode::kSingularMatrix);
    SetChoiceModelMessage("Models - estimated variance matrix of estimates is singular ");
    error = 27;
    return;
  }
  // The packed triangle with its unused slot 0: n = 4 gives Packed(4, 4) = 10, so 11 values are
  // copied.
  std::vector<double> Vp(H.begin(), H.begin() + static_cast<std::ptrdiff_t>(Packed(n, n)) + 1);
  const bool robust_asked = fit.layout.form.robust >= 1;
  const bool clustered = ChoiceClustersRequested();
  // The sandwich needs an inverse Hessian in Vp, so it is skipped when outer products were used.
  // With clusters it is skipped as well, because their own correction is applied to the full
  // covariance below.
  if ((robust_asked || t.choice_based_flag == 1) && !bhhh && !clustered) {
    // The outer products of the evaluation at the estimates.
    ApplyScoreSandwich(fit.free_map, L.k, Vp, n, NestedSituationStore.robust_outer_products);
  }
  // LMSTAT = g'Vg at the reported values.
  StoreLmStatistic(gkeep.data(), Unpacked(Vp, n).data(), n);

  // The full vectors.
  std::vector<double> bf, Vfull;
  ExpandChoiceFit(fit.free_map, b, Vp, n, K, bf, Vfull);
  const double logL = -F;
  // ;Cluster=: V := V M V over the full parameters before the rows are formed.
  const bool cluster_corrected = clustered && ApplyPackedChoiceClusterCorrection(Vfull, K);

  // Kept after the cluster correction, so that later users of the covariance get the corrected
  // one.
  KeepChoiceFitCovariance(Vfull, K, true);
  const NestedTable table = BuildNestedRows(L, t, ns, bf, Vfull);
  const int R = table.R, stored_rows = table.stored_rows;
  const std::vector<double>& rb = table.b;
  const std::vector<double>& rV = table.V;
  // Title, header, fit table and notes.
  ChoiceFormWords words;
  words.draw_count = fit.options.random_parameters.draw_count[1];
  words.one_branch = t.branch_total == 1 ? 1 : 0;
  PrintChoiceFitHeading(L.form, s, words, nfree, ns.logl_none, logL);
  // The IIA lines are worked out as an argument, before the box is reopened, and become its last
  // rows.
  PrintNestedFitTable(fit, logL, nfree, bhhh, robust_asked, bf,
                      TestIiaHausman(L, t, bf, Unpacked(Vfull, K), K, L.nb));
  SetExitCode(ExitCode::kFinished);

  // B and VARB: the first stored_rows rows of the table.
  std::vector<double> stored_V(static_cast<std::size_t>(stored_rows) * stored_rows + 1, 0.0);
  // The leading block of the R by R matrix is copied element by element, because the shorter
  // matrix has another stride and a straight copy would misplace its rows.
  const Mat1<double> sv(stored_V, stored_rows, stored_rows);
  const Mat1<const double> rv(rV, R, R);
  for (int i = 1; i <= stored_rows; ++i)
    for (int j = 1; j <= stored_rows; ++j) sv(i, j) = rv(i, j);
  // The table shows all R rows, while the stored vector is cut to slot 0 and the first stored_rows
  // values, leaving the derived rows out.
  EstimationResult r =
      ChoiceFitResult(fit.layout.form, rb, rV, R, table.blocks,
                      std::vector<double>(rb.begin(), rb.begin() + stored_rows + 1),
                      std::move(stored_V), stored_rows, logL, ns.logl_none, s.used);
  // The normalisation note belongs to trees with nests.
  const bool gnl = fit.layout.form.gnl == 1;
  const std::vector<std::string> note = t.branch_total > 1 || gnl
                                            ? NormalizationNote(form_reported, gnl)
                                            : std::vector<std::string>{};
  // The GNL allocations with their standard errors, at the sample mean of the characteristic.
  if (gnl) ComputeGnlAllocations(bf.data(), GnlCharacteristicMean(), Vfull.data());
  // The notes follow in a fixed order: normalization, cluster report, GNL allocations. The
  // allocation table receives only t, so the allocations have to be computed before this call.
  PublishEstimates(r, [&] {
    for (const std::string& line : note) WriteOutputLine(line);
    if (cluster_corrected) ReportChoiceClusterCorrection(t.nalt, s.used);
    if (gnl) PrintGnlAllocationTable(t);
  });
  // Written only once the fit has succeeded; after a failure logl and estimates keep what they
  // held, although logl_start may already be new.
  ns.logl = logL;
  ns.estimates = bf;
  KeepNestedLogLikelihoods(L, t, bf.data());
}

}  // namespace tbk
