// The tables of the effects of a choice model under ;FULL (see choice_effects.h): the
// explanation of the decomposition for nested models, one boxed table per entry, and the
// elasticity tables of the characteristic summaries and of one-branch models.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>
#include <vector>

#include "fsrc/core/output.h"
#include "fsrc/core/workspace.h"
#include "fsrc/discrete/choice_effects.h"
#include "fsrc/discrete/choice_forms.h"
#include "fsrc/discrete/choice_tables.h"
#include "fsrc/discrete/multinomial_probit.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/numerics/index.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

// Resizing cuts as well as pads, so a string longer than n loses its tail and the columns after it
// stay in place.
std::string Padded(std::string s, std::size_t n) {
  s.resize(n, ' ');
  return s;
}

std::string Attribute(const ChoiceEffectSpec& spec) {
  return Padded(std::string(VariableNameTable[At(spec.variable)].padded()), 8);
}

// A box of the given width around the lines.
void TextBox(const std::vector<std::string>& lines, int width) {
  // The width passed in is only a minimum. Four columns go to the two bars and their inner blanks,
  // so a 72-character line widens a 70-column box to 76. Lines must not be cut here because Padded
  // would drop their ends.
  for (const std::string& l : lines) width = std::max(width, static_cast<int>(l.size()) + 4);
  const std::string rule = "+" + std::string(Z(width - 2), '-') + "+";
  WriteOutputLine(rule);
  for (const std::string& l : lines) WriteOutputLine("| " + Padded(l, Z(width - 4)) + " |");
  WriteOutputLine(rule);
}

void ExplainDecomposition(const ChoiceModelSwitchesRecord& form, bool draws) {
  const ChoiceEffectsRecord& E = ChoiceEffects;
  const int mode = E.request.averaging_mode;
  // Under these forms there is no tree to decompose over, so the text gives F directly as
  // dP(j)/dU(J) instead of the four nested terms.
  const bool one_level = form.hev != 0 || form.gnl != 0 || ProbitFormInForce(form);
  std::vector<std::string> lines = {mode == 1   ? "Partial effects computed at data means."
                                    : mode == 2 ? "Partial effects = prob. weighted avg.  "
                                                : "Partial effects = average over observations",
                                    "",
                                    "dlnP[alt=j,br=b,lmb=l,tr=r]",
                                    "---------------------------- = D(k:J,B,L,R) = delta(k)*F",
                                    "dx(k):alt=J,br=B,lmb=L,tr=R]",
                                    "",
                                    "delta(k) = coefficient on x(k) in U(J|B,L,R)"};
  if (!one_level) {
    for (const char* l : {"F = (r=R)  (l=L) (b=B) [(j=J)-P(J|BLR)]",
                          " +  (r=R)  (l=L) [(b=B) -P(B|LR)]P(J|BLR)t(B|LR)",
                          " +  (r=R) [(l=L)-P(L|R)] P(B|LR) P(J|BLR)t(B|LR)s(L|R)",
                          " + [(r=R) -P(R)] P(L|R)  P(B|IR) P(J|BIR)t(B|LR)s(L|R)f(R)", "",
                          "P(J|BLR)=Prob[choice=J |branch=B,limb=L,trunk=R]",
                          "P(B|LR), P(L|R), P(R) defined likewise.",
                          "(n=N) = 1 if n=N, 0 else, for n=j,b,l,r and N=J,B,L,R."})
      lines.emplace_back(l);
  } else {
    lines.emplace_back("In the HEV/MNP model,#B =#L =#R = 1. No nesting.");
    if (form.gnl != 0) lines.emplace_back("In the GNL model, the nesting is probabilistic.");
    lines.emplace_back("F = dP(j)/dU(J).");
  }
  lines.emplace_back("Elasticity = x(k) * D(j|B,L,R)");
  lines.emplace_back("Marginal effect = P(JBLR)*D = P(J|BLR)P(B|LR)P(L|R)P(R)D");
  if (form.hev == 0) lines.emplace_back("F is decomposed into the 4 parts in the tables.");
  // The longest nested line, the one ending in f(R), has 58 characters and with its borders fills
  // the 62 columns exactly. A longer line would widen the box past its minimum.
  TextBox(lines, draws ? 68 : 62);
}

// The boxed table of one entry.
void EntryBox(const ChoiceSetTablesRecord& t, const ChoiceEffectSpec& spec,
              const ChoiceEffectEntry& e, const ChoiceEffectResult& r) {
  const ChoiceEffectsRecord& E = ChoiceEffects;
  const bool draws = E.draws_ran;
  // Both forms are seven characters wide, so one set of formats serves two box widths. The text
  // before the edge fills 72 columns, which puts the bar in column 73 without draws and in column
  // 79 with them, matching the 71 or 77 dashes plus two corners below.
  const std::string edge = draws ? "      |" : "|      ";
  const std::string rule = "+" + std::string(draws ? 77 : 71, '-') + "+";
  const bool means = E.request.averaging_mode == 1;
  WriteOutputLine(rule);
  WriteOutputFormat(
      "('| ',A10,1X,A12,A27,20X,A7)",
      {EffectKindLabel(e.kind), std::string(12, ' '),
       std::string(means ? "computed at sample means. " : "averaged over observations."), edge});
  WriteOutputFormat("('| Effects on probabilities of all choices in the',' model:',17X,A7)",
                    {edge});
  WriteOutputFormat("('| * indicates direct ',A10,' effect of the',' attribute.',16X,A7)",
                    {EffectKindLabel(e.kind), edge});
  WriteOutputFormat("('| Total effect mean and standard deviation averaged over sample. ',7X,A7)",
                    {edge});
  if (draws)
    WriteOutputFormat(
        "('| Std. error is the standard error of the estimator of the mean.  ',6X,A7)", {edge});
  // CheckIndirectEntries sets heterogeneity to the 1-based position of the variable among the
  // model's covariance heterogeneity variables. Such an attribute acts through an IV parameter and
  // not through a utility function, so the line is worded differently.
  if (e.heterogeneity != 0)
    WriteOutputFormat("('| Attribute is ',A8,' in IV parm in P(',A8,')',5X,18X,A7)",
                      {Attribute(spec), ChoiceAlternativeName(t, e.alt), edge});
  else
    WriteOutputFormat(
        "('| Attribute is ',A8,' in choice ',A8,A12,18X,A7)",
        {Attribute(spec), ChoiceAlternativeName(t, e.alt), std::string(12, ' '), edge});
  if (E.nested) {
    WriteOutputFormat("('|',24X,'Decomposition of Effect if Nest',2X,'Total--Effect ',A7)", {edge});
    WriteOutputFormat("('|',24X,'Trunk   Limb   Branch   Choice ',3X,'Mean  St.Dev ',A7)", {edge});
  }
  WriteOutputLine(rule);
  // Zero stands for no group printed yet, so the first alternative shown opens its own headings.
  int trunk = 0, limb = 0, branch = 0;
  // Walking in tree order keeps the alternatives of a group together, as the change tests below
  // need. Branches 1, 1, 2 give a heading before the first and third rows; in an order such as 1,
  // 2, 1 the heading of branch 1 would appear twice.
  for (int p = 1; p <= t.nalt; ++p) {
    const int a = t.tree_order[At(p)];
    // Skipping comes before the headings, so a branch whose alternatives are all excluded gets no
    // heading.
    if (ExcludedFromEffects(t, a)) continue;
    // The star marks the alternative whose own attribute changes; the other rows are cross
    // effects.
    const std::string mark = a == e.alt ? "*" : " ";
    if (!E.nested) {
      if (draws)
        WriteOutputFormat(
            "('| ',A1,'     Choice=',A8,F16.4,F10.4,'   |',F6.3)",
            {mark, ChoiceAlternativeName(t, a), r.mean[Z(a)], r.sem[Z(a)], r.se[Z(a)]});
      else
        WriteOutputFormat("('| ',A1,'     Choice=',A8,F16.4,F10.4,'   |',F6.3)",
                          {mark, ChoiceAlternativeName(t, a), r.mean[Z(a)], r.sem[Z(a)]});
      continue;
    }
    // With a single trunk the heading would tell nothing, so it is left out.
    if (t.trunk_count > 1 && t.trunk_of[At(a)] != trunk)
      WriteOutputFormat(
          "('| Trunk=',A8,56X,A7)",
          {Padded(std::string(t.trunk_name[At(t.trunk_of[At(a)])].padded()), 8), edge});
    // Limb headings appear only when there are more limbs than trunks, that is, when the limb
    // level splits some trunk.
    if (t.limb_total > t.trunk_count && t.limb_of[At(a)] != limb)
      WriteOutputFormat("('| Limb=',A8,57X,A7)",
                        {Padded(std::string(t.limb_name[At(t.limb_of[At(a)])].padded()), 8), edge});
    if (t.branch_of[At(a)] != branch)
      WriteOutputFormat(
          "('|    Branch=',A8,52X,A7)",
          {Padded(std::string(t.branch_name[At(t.branch_of[At(a)])].padded()), 8), edge});
    // The three current groups are updated only after all the heading tests, which compare this
    // alternative with the row before it.
    trunk = t.trunk_of[At(a)];
    limb = t.limb_of[At(a)];
    branch = t.branch_of[At(a)];
    // The parts are stored from the choice level upwards, 0 for choice to 3 for trunk, and are
    // printed in reverse to fall under the Trunk, Limb, Branch, Choice headings.
    const auto& q = r.parts[Z(a)];
    // With draws the row also carries the standard error, and narrower spacing brings its bar to
    // column 79. Without draws the bar falls in column 73.
    if (draws)
      WriteOutputFormat("('| ',A1,5X,A7,A8,2F7.3,2F8.3,F10.3,1X,F6.3,F8.3,'|')",
                        {mark, std::string("Choice="), ChoiceAlternativeName(t, a), q[3], q[2],
                         q[1], q[0], r.mean[Z(a)], r.sem[Z(a)], r.se[Z(a)]});
    else
      WriteOutputFormat("('| ',A1,5X,A7,A8,2F7.3,2F8.3,F11.3,1X,F6.3,' |',F6.3)",
                        {mark, std::string("Choice="), ChoiceAlternativeName(t, a), q[3], q[2],
                         q[1], q[0], r.mean[Z(a)], r.sem[Z(a)]});
  }
  WriteOutputLine(rule);
}

std::string Lower(std::string s) {
  // The cast to unsigned char is needed because tolower is undefined for negative values other
  // than EOF, which a plain char may hold.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Each text is exactly 27 characters, blanks included, so what follows starts in the same column
// for every title. Kind 1 is a request written with parentheses, kind 2 one with brackets.
// Probability-weighted averages, mode 2, take the average wording too.
std::string Title27(int kind) {
  const bool means = ChoiceEffects.request.averaging_mode == 1;
  if (kind == 1) return means ? "Elasticity at means     of " : "Average elasticity      of ";
  return means ? "Partial effect at means on " : "Average partial effect  on ";
}

void PrintElasticityTable(const ChoiceSetTablesRecord& t, const std::vector<int>& list,
                          const ChoiceEffectResult& r, const std::string& title) {
  // Eight dashes put the plus in column 9, under the bar that follows the A8 choice name, and the
  // whole rule is 77 wide like the line above the title.
  const std::string rule = "--------+" + std::string(68, '-');
  WriteOutputLine(std::string(77, '-'));
  WriteOutputLine(Padded(title, 80));
  WriteOutputLine(rule);
  WriteOutputLine("        |    Average       Sample Standard      Sample       Sample");
  WriteOutputLine("  Choice|  Elasticity         Deviation         Minimum      Maximum");
  WriteOutputLine(rule);
  for (int a : list) {
    // The test keeps a zero, slightly negative or NaN variance away from the square root and
    // prints 0 instead.
    const double v = r.variance[Z(a)];
    WriteOutputFormat("(A8,'|',F11.5,F17.5,F18.6,F13.5)",
                      {Lower(ChoiceAlternativeName(t, a)), r.mean[Z(a)],
                       v > 0.0 ? std::sqrt(v) : 0.0, r.minimum[Z(a)], r.maximum[Z(a)]});
  }
  WriteOutputLine(rule);
}

// The Krinsky-Robb results of one table: per choice the averaged effect with its standard
// error over the draws, as a coefficient table whose rows carry the choice names.
void PrintDrawsTable(const ChoiceSetTablesRecord& tables, const std::vector<int>& list,
                     const ChoiceEffectResult& r) {
  constexpr int kFirstLabelSlot = 901;
  EstimationResult t;
  const std::size_t n = list.size();
  // The arrays are used from 1 to n, hence the extra element; slot 0 stays unused.
  t.b.assign(n + 1, 0.0);
  t.V.assign(n + 1, 0.0);
  t.codes.assign(n + 1, 0);
  t.form = CovarianceForm::kVariances;
  for (std::size_t i = 1; i <= n; ++i) {
    // Results are indexed by alternative number, table rows by position in the list. If
    // alternative 2 is excluded, row 2 shows alternative 3.
    const int a = list[i - 1];
    const int slot = kFirstLabelSlot + static_cast<int>(i) - 1;
    t.b[i] = r.mean[Z(a)];
    // The table is declared to hold variances, so the standard error is squared here.
    t.V[i] = r.se[Z(a)] * r.se[Z(a)];
    // The negative code ties the row to its label slot: row 1 gets -901 and row 2 gets -902,
    // matching the slots filled below.
    t.codes[i] = -slot;
    std::string name = ChoiceAlternativeName(tables, a);
    // For an all-blank name the search returns npos, and npos + 1 wraps to 0, so the whole name is
    // erased.
    name.erase(name.find_last_not_of(' ') + 1);
    t.label_slots.push_back({slot, name});
  }
  t.restore_label_slots = true;
  t.door = TableDoor::kDirect;
  t.results_header = false;
  // The table opens with the page buffer, which still holds the model's results box.
  ClearPageBuffer();
  PublishTable(t);
}

}  // namespace

// The effects must already be computed, since this only reads the shared ChoiceEffects record. The
// explanation comes first, then the tables in the order of the specifications.
void PrintChoiceEffectsTables(const ChoiceModelSwitchesRecord& form,
                              const ChoiceSetTablesRecord& t) {
  const ChoiceEffectsRecord& E = ChoiceEffects;
  std::vector<int> list;
  // This list keeps the alternatives in numeric order for the elasticity and draws tables, while
  // EntryBox applies the same exclusion in tree order.
  for (int a = 1; a <= t.nalt; ++a)
    if (!ExcludedFromEffects(t, a)) list.push_back(a);
  if (E.nested || form.hev != 0 || form.gnl != 0 || ProbitFormInForce(form))
    ExplainDecomposition(form, E.draws_ran);
  for (std::size_t k = 0; k < E.specs.size(); ++k) {
    const ChoiceEffectSpec& spec = E.specs[k];
    // A characteristic summary replaces the separate boxes of its entries with one table. Its
    // results are found by specification number k, those of ordinary entries by entry number.
    if (spec.summary != 0) {
      const std::string title =
          Title27(spec.kind) + "choice probabilities with respect to " + Attribute(spec);
      // The title has 27 + 37 + 8 = 72 characters, so TextBox draws 76 columns with either
      // minimum.
      TextBox({title}, E.draws_ran ? 76 : 70);
      if (E.draws_ran) PrintDrawsTable(t, list, E.summaries[k]);
      PrintElasticityTable(t, list, E.summaries[k], title);
      continue;
    }
    for (int i = 0; i < spec.entry_count; ++i) {
      // Entries of all specifications share one zero-based array, each specification owning a
      // consecutive run. With first_entry 3 and entry_count 2 the loop visits 3 and 4.
      const int e = spec.first_entry + i;
      const ChoiceEffectEntry& en = E.entries[Z(e)];
      EntryBox(t, spec, en, E.results[Z(e)]);
      // For a nested model the box with its decomposition is the whole report of the entry; the
      // tables below are for models of one branch.
      if (E.nested) continue;
      const std::string title = Title27(en.kind) + "prob(alt) wrt " + Attribute(spec) + " in " +
                                ChoiceAlternativeName(t, en.alt);
      TextBox({title}, 70);
      if (E.draws_ran) PrintDrawsTable(t, list, E.results[Z(e)]);
      PrintElasticityTable(t, list, E.results[Z(e)], title);
    }
  }
}

}  // namespace tbk
