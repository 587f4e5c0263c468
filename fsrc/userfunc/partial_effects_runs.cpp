// PARTIALS and SIMULATE, the runs of a specification: the grid of settings, one specification
// and the transition matrix.
#include "fsrc/userfunc/partial_effects_command.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/effects/observation_effects.h"
#include "fsrc/userfunc/compiled_user_functions.h"
#include "fsrc/userfunc/partial_effects_internal.h"
#include "platform/recio/format.h"

namespace tbk {

using namespace partial_effects_internal;

namespace {

// The scenario grid of a specification: rows per W value and Z point. false when the
// command ends. texts: the command's plot texts, for ;Plot.
bool RunGrid(const EffectItem& effect, Scenario base, const PlotRequestBlockRecord& texts) {
  const Options& o = St()->o;
  const int nw = std::max<int>(1, static_cast<int>(effect.w_values.size()));
  const Category* cat = effect.category >= 0 ? &St()->categories[Z(effect.category)] : nullptr;
  // Rows per Z point, or per category with the base last.
  const int nz = effect.z > 1 ? effect.points : cat != nullptr ? cat->Count() + 1 : 1;
  const bool has_w = !effect.w_values.empty();
  Vec stored;  // rows by Z point: Z, then per W value the average and the two limits
  std::vector<Vec> curves(Z(nw));
  for (int iw = 0; iw < nw; ++iw) {
    // A fresh copy per W value keeps the caller's D setting, while the Z and category settings of
    // the previous pass do not carry over.
    Scenario sc = base;
    if (has_w) {
      sc.has_w = true;
      sc.w_value = effect.w_values[Z(iw)];
      WriteOutputLine(kDashes69);
      WriteOutputFormat("(A8,'=',F6.2,1X,53('-'))", {VariableText(effect.w), sc.w_value});
      if (Z(iw) < effect.w_labels.size())
        WriteOutputFormat("(A8,'= ',A8,1X,50('-'))",
                          {VariableText(effect.w), effect.w_labels[Z(iw)]});
    }
    for (int iz = 1; iz <= nz; ++iz) {
      if (effect.z > 1) {
        sc.has_z = true;
        // Z is worked out from the row number instead of by repeated adding, so rounding does not
        // build up. With lo 10, step 5 and 3 points the rows are 10, 15 and 20.
        sc.z_value = effect.lo + (iz - 1) * effect.step;
      }
      if (cat != nullptr) {
        // For a grid over categories alone nz is Count() + 1: with 3 categories, rows 1 to 3 take
        // category 1 to 3 and row 4 takes 0, the base case.
        sc.category = iz < nz ? iz : 0;
        if (!o.summary && iz == 1)
          WriteOutputLine("Categorical variable equals value for all observations (others zero).");
        if (!o.summary && iz == nz)
          WriteOutputLine("Base case has all category variables set to zero for all observs.");
      }
      Result r;
      if (!ComputeRow(effect, sc, true, false, r)) return false;
      if (!o.summary) {
        if (cat != nullptr) {
          WriteOutputFormat(
              "(A8,I7,F11.5,F11.5,F8.2,2F12.5)",
              {iz == 1 ? cat->name : std::string(8, ' '), CategoryValue(*cat, sc.category), r.value,
               r.se, r.t, r.lower, r.upper});
        } else if (effect.z > 1) {
          WriteOutputFormat(
              "(A8,'=',F6.2,F11.5,F11.5,F8.2,2F12.5)",
              {VariableText(effect.z), sc.z_value, r.value, r.se, r.t, r.lower, r.upper});
        } else {
          // The literals are 15 characters long and the format gives them 14, hence the cut below:
          // three lose a trailing blank, and "Effect at means" prints as "Effect at mean".
          const std::string_view label = o.simulate
                                             ? (o.means ? "Fcn. at means. " : "Avg. Function  ")
                                             : (o.means ? "Effect at means" : "Average effect ");
          WriteOutputFormat(
              "(A14,F12.5,F11.5,F8.2,2F12.5)",
              {std::string(label.substr(0, 14)), r.value, r.se, r.t, r.lower, r.upper});
        }
      }
      // Four numbers per row, in the order Z, value, lower, upper, so point iz counted from 0
      // begins at 4 * iz. They are gathered in summary mode too, because the matrix and the plot
      // are still made then.
      curves[Z(iw)].insert(curves[Z(iw)].end(), {sc.z_value, r.value, r.lower, r.upper});
    }
  }
  if (effect.z > 1) {
    const int columns = 1 + 3 * nw;
    for (int iz = 0; iz < nz; ++iz) {
      // The Z column comes from the first curve because the W values share one Z grid, and the
      // inner loop therefore skips k = 0. For iz = 2 and k = 3 it reads element 11, the upper
      // limit of the third point.
      stored.push_back(curves[0][Z(4 * iz)]);
      for (int iw = 0; iw < nw; ++iw)
        for (int k = 1; k <= 3; ++k) stored.push_back(curves[Z(iw)][Z(4 * iz + k)]);
    }
    const EngineName name(o.simulate ? "_FUNCTN_" : "_PARTLS_");
    int err = 0;
    StoreNamedMatrix(stored, name, nz, columns, err);
    if (o.plot != 0) SendEffectsPlot(effect, nz, curves, texts);
  }
  return true;
}

}  // namespace

namespace partial_effects_internal {

// One specification: its passes over the subsample values, result rows and grid. false when
// the command ends.
bool RunSpecification(const EffectItem& effect, const PlotRequestBlockRecord& texts) {
  const Options& o = St()->o;
  const int nd = effect.d_values.empty() ? 1 : static_cast<int>(effect.d_values.size());
  if (!o.summary) WriteHeader(effect);
  if (o.did && !o.summary) WriteDidBox();
  for (int id = 0; id < nd; ++id) {
    Scenario sc;
    if (!effect.d_values.empty()) {
      sc.has_d = true;
      sc.d_value = effect.d_values[Z(id)];
      int count = 0;
      // The count serves the heading alone. Adding 0.1 before the cast absorbs small rounding
      // errors: a stored 2.9999999 becomes 3.0999999 and counts as 3, where plain truncation would
      // give 2. LoadMeans selects its rows by the same rule.
      WalkSample(DataAreaShape.SampleCount, [&](int) {
        if (Weight() > 0.0 && !IsMissingValue(X(effect.d)) &&
            static_cast<int>(X(effect.d) + 0.1) == sc.d_value)
          ++count;
      });
      if (!o.summary) {
        WriteOutputLine(kDashes69);
        WriteOutputFormat("('Subsample for this iteration is ',A8,' = ',I2,3X,'Observations: ',I7)",
                          {VariableText(effect.d), sc.d_value, count});
      }
    }
    Result r;
    for (std::size_t k = 0; k < St()->outcomes.size(); ++k) {
      const int outcome = St()->outcomes[k];
      // The outcome travels through this shared record, not through ComputeRow's arguments, so it
      // must be set first; a negative entry keeps the outcome already there.
      if (outcome >= 0) PartialsModelSetup.outcome = outcome;
      if (!ComputeRow(effect, sc, false, id == 0 && k == 0, r)) return false;
      std::string label = o.simulate ? (o.means ? "Func. at means" : "Avrg. Function")
                                     : (o.means ? "PE.Func(means)" : "APE. Function ");
      if (St()->outcome_loop)
        label = recio::FormatLine(
            o.simulate ? (o.means ? "('Pr(y=',I2,'|means)')" : "('Avg.Prob(y=',I2,')')")
                       : (o.means ? "('PE P(y=',I2,'|mns)')" : "('APE Prob(y=',I2,')')"),
            {outcome});
      if (!o.summary) WriteRow(label, r);
      if (o.quantiles && !o.kr && !o.summary) WriteQuantiles(r);
    }
    // The grid below has no outcome loop, so its rows are for the first outcome; without this line
    // they would be for the last.
    if (St()->outcome_loop) PartialsModelSetup.outcome = St()->outcomes.front();
    // A specification gives the summary one row, the last computed r, which is why several D
    // values or an outcome loop leave it out. The limit is tested before the row is added.
    if (nd == 1 && !o.simulate && o.summary && !St()->outcome_loop) {
      if (static_cast<int>(St()->summary.size()) >= kSummaryRowLimit)
        return RefuseWithText(kSpecErrorCode, "Summary holds at most 100 specifications");
      St()->summary.push_back({effect.kind == kEffectDiscreteChange ? "   *  " : "      ",
                               effect.name, r, effect.category});
    }
    if (!effect.w_values.empty() || effect.z > 1 || effect.category >= 0)
      if (!RunGrid(effect, sc, texts)) return false;
  }
  return true;
}

// Averages F over the sample, or takes it at the means, with each of the H group dummies switched
// on in turn. The effect of going from g to h is F[h] - F[g], with a standard error from the
// difference of the two gradients. Working arrays count from 1 and leave slot 0 unused, while the
// list d counts from 0. Returns false after an error, before the tables begin.
bool RunTransition(const EffectItem& effect) {
  const Options& o = St()->o;
  Model& m = St()->m;
  const int K = m.K;
  const int H = static_cast<int>(effect.transition.size());
  const std::vector<int>& d = effect.transition;
  Vec share(Z(H + 1), 0.0);
  // The shares of the groups.
  if (o.means) {
    double total = 0.0;
    for (int h = 1; h <= H; ++h) {
      share[Z(h)] = St()->mean[Z(d[Z(h - 1)])];
      if (share[Z(h)] < 1e-5) return SpecError(223);
      total += share[Z(h)];
    }
    // The dummies must cover the whole sample, with no group left out as a base: shares 0.2, 0.3
    // and 0.5 pass, while 0.2 and 0.3 alone total 0.5 and are refused.
    if (total < 0.99 || total > 1.01) return SpecError(223);
  } else {
    int counted = 0;
    bool bad = false, multiple = false;
    Vec count(Z(H + 1), 0.0);
    WalkSample(DataAreaShape.SampleCount, [&](int) {
      // Rows with no positive weight, or with a missing or negative dummy, are passed over. The
      // averaging pass further down applies the same tests, so shares and effects start from the
      // same rows.
      if (!(Weight() > 0.0)) return true;
      double sum = 0.0;
      for (int h = 1; h <= H; ++h) {
        const double v = X(d[Z(h - 1)]);
        if (IsMissingValue(v) || v < 0.0) return true;
      }
      for (int h = 1; h <= H; ++h) {
        const double v = X(d[Z(h - 1)]);
        if (std::fabs(v) > 1e-4 && std::fabs(v - 1.0) > 1e-4) bad = true;
        sum += v;
        if (v > 0.5) count[Z(h)] += 1.0;
      }
      // Two dummies switched on give a sum near 2, one gives about 1, so 1.5 separates the cases.
      if (sum > 1.5) multiple = true;
      ++counted;
      return !(bad || multiple);
    });
    if (bad) return SpecError(223);
    if (multiple) return SpecError(226);
    if (counted <= H) return SpecError(224);
    for (int h = 1; h <= H; ++h) {
      if (count[Z(h)] < 1.0) return SpecError(225);
      share[Z(h)] = count[Z(h)] / counted;
    }
  }
  // Per group h the average of F with dummy h = 1 (the others 0), and its gradient.
  std::vector<Sums> sums(Z(H + 1));
  for (Sums& s : sums) s.G.assign(Z(K + 1), 0.0);
  Vec g(Z(K + 1), 0.0);
  // Adds the current observation, with weight w, to the sums of the H groups. F and its gradients
  // are first held locally, and a failed evaluation for one group leaves without adding, so the
  // groups are averaged over the same rows and end with equal W.
  auto one = [&](double w) {
    Vec f(Z(H + 1), 0.0);
    std::vector<Vec> grads(Z(H + 1), Vec(Z(K + 1), 0.0));
    for (int h = 1; h <= H; ++h) {
      for (int k = 1; k <= H; ++k) X(d[Z(k - 1)]) = k == h ? 1.0 : 0.0;
      Scenario none;
      EffectItem fn;
      fn.kind = kEffectFunctionValue;
      ApplySettings(none, fn);
      double v = 0.0;
      if (!EvaluateHere(fn, m.b, K, v, grads[Z(h)])) return;
      f[Z(h)] = v;
    }
    for (int h = 1; h <= H; ++h) {
      Sums& s = sums[Z(h)];
      s.W += w;
      s.sv += w * f[Z(h)];
      for (int i = 1; i <= K; ++i) s.G[Z(i)] += w * grads[Z(h)][Z(i)];
    }
  };
  if (o.means) {
    LoadMeans(0, 0);
    one(1.0);
  } else {
    WalkSample(DataAreaShape.SampleCount, [&](int) {
      const double w = Weight();
      if (!(w > 0.0)) return;
      for (int h = 1; h <= H; ++h) {
        const double v = X(d[Z(h - 1)]);
        if (IsMissingValue(v) || v < 0.0) return;
      }
      one(w);
    });
  }
  // Group 1 can stand for the others because the lambda adds the same weight to them. The test
  // also keeps a zero W out of the divisions below, as when the evaluation at the means failed.
  if (sums[1].W < 0.5) return SpecError(197);
  Vec F(Z(H + 1), 0.0);
  std::vector<Vec> G(Z(H + 1), Vec(Z(K + 1), 0.0));
  for (int h = 1; h <= H; ++h) {
    F[Z(h)] = sums[Z(h)].sv / sums[Z(h)].W;
    for (int i = 1; i <= K; ++i) G[Z(h)][Z(i)] = sums[Z(h)].G[Z(i)] / sums[Z(h)].W;
  }
  // Delta method: the variance is the quadratic form of the gradient in V. The max keeps a
  // rounding result slightly below zero out of the square root. t is an absolute value, set to 0
  // when se is 0, as for a group's switch to itself.
  auto result = [&](const Vec& grad, double value) {
    Result r;
    r.value = value;
    r.se = std::sqrt(std::max(0.0, QuadraticForm(grad, m.V, K)));
    r.t = r.se > 0.0 ? std::fabs(value / r.se) : 0.0;
    r.lower = value - o.z * r.se;
    r.upper = value + o.z * r.se;
    return r;
  };
  std::vector<std::string> names;
  for (int h = 1; h <= H; ++h) names.push_back(VariableText(d[Z(h - 1)]));
  WriteOutputLine(kDashes69);
  WriteOutputFormat("(A16,' Analysis for ',A40)", {std::string("Partial Effects "), m.title});
  WriteOutputFormat("('Effects of switches between categories in ',A8,' (dummy variables)')",
                    {effect.list_name});
  WriteOutputLine(o.means ? "Results are computed at sample means of all variables"
                          : "Results are computed by average over sample observations");
  for (int h = 1; h <= H; h += 4) {
    std::vector<recio::FormatItem> items;
    for (int k = h; k <= std::min(H, h + 3); ++k) {
      items.emplace_back(names[Z(k - 1)]);
      items.emplace_back(share[Z(k)]);
    }
    WriteOutputFormat("(4(A8,'=',F6.4,3X))", items);
  }
  WriteOutputFormat("(A13,6X,A8,'   Standard')",
                    {std::string("User Function"), std::string("Partial ")});
  WriteOutputFormat("(A14,5X,A6,6X,'Error     |t|  ',I2,'% Confidence Interval')",
                    {std::string("From --> To   "), std::string("Effect"), o.percent});
  std::vector<Vec> entry(Z(H + 1), Vec(Z(H + 2), 0.0));
  Vec other_store;
  for (int g = 1; g <= H; ++g) {
    Vec other_grad(Z(K + 1), 0.0);
    double other = 0.0;
    for (int h = 1; h <= H; ++h) {
      Vec grad(Z(K + 1), 0.0);
      // F[h] and F[g] depend on the same estimates, so the gradients are subtracted before the
      // variance is taken; adding two separate variances would leave out their covariance.
      for (int i = 1; i <= K; ++i) grad[Z(i)] = G[Z(h)][Z(i)] - G[Z(g)][Z(i)];
      const Result r = result(grad, F[Z(h)] - F[Z(g)]);
      entry[Z(g)][Z(h)] = r.value;
      // Rows are appended in printed order, the zero diagonal included: H + 1 per starting group,
      // so 3 groups append 12.
      PartialEffectRows.value.push_back(r.value);
      PartialEffectRows.se.push_back(r.se);
      WriteOutputFormat("(A8,' ',A8,F9.5,F11.5,F8.2,2F12.5)",
                        {names[Z(g - 1)], names[Z(h - 1)], r.value, r.se, r.t, r.lower, r.upper});
      if (h == g) continue;
      // Shares are rescaled over the groups other than g: with 0.2, 0.3 and 0.5 and g = 1 the
      // weights are 0.375 and 0.625, so effects 0.10 and 0.20 give 0.1625. The gradient uses the
      // same weights, treating the shares as fixed numbers.
      const double wh = share[Z(h)] / (1.0 - share[Z(g)]);
      other += wh * r.value;
      for (int i = 1; i <= K; ++i) other_grad[Z(i)] += wh * grad[Z(i)];
    }
    const Result r = result(other_grad, other);
    entry[Z(g)][Z(H + 1)] = other;
    PartialEffectRows.value.push_back(r.value);
    PartialEffectRows.se.push_back(r.se);
    WriteOutputFormat(
        "(A8,' ',A8,F9.5,F11.5,F8.2,2F12.5)",
        {names[Z(g - 1)], std::string("(Other) *"), r.value, r.se, r.t, r.lower, r.upper});
  }
  WriteOutputLine("");
  WriteOutputLine("* (Other) = conditional share weighted average of all switch effects");
  WriteOutputLine("");
  const int rule = 65 + 7 * (H / 8) + 7 * (H / 9);
  WriteOutputLine(std::string(Z(rule), '-'));
  WriteOutputFormat("('Partial Effects Transition Matrix for ',A8)", {effect.list_name});
  WriteOutputFormat("('There are ',I2,' categories (sample %)')", {H});
  for (int h = 1; h <= std::min(H, 9); h += 3) {
    std::vector<recio::FormatItem> items;
    for (int k = h; k <= std::min({H, 9, h + 2}); ++k) {
      items.emplace_back(k);
      items.emplace_back(names[Z(k - 1)]);
      items.emplace_back(100.0 * share[Z(k)]);
    }
    WriteOutputFormat("(2X,3(I2.2,'=',A8,' (',F5.2,') '))", items);
  }
  WriteOutputLine("Entry = effect on outcome of switch from row category to column");
  WriteOutputLine("Switch to Other is unspecified switch out of row category");
  const std::string rule_line = "--------+" + std::string(70, '-');
  WriteOutputLine(rule_line);
  std::string columns(8, ' ');
  columns += '|';
  // A heading is 7 characters wide, as is an entry under the format 1X,F6.3, which keeps the
  // columns in line.
  for (int h = 1; h <= std::min(H, 9); ++h) columns += recio::FormatLine("(5X,I2.2)", {h});
  WriteOutputLine(columns + "  Other");
  for (int g = 1; g <= H; ++g) {
    std::string line = names[Z(g - 1)] + "|";
    for (int h = 1; h <= H + 1; ++h) line += recio::FormatLine("(1X,F6.3)", {entry[Z(g)][Z(h)]});
    WriteOutputLine(line);
  }
  WriteOutputLine(rule_line);
  WriteOutputLine("");
  return true;
}

}  // namespace partial_effects_internal

}  // namespace tbk
