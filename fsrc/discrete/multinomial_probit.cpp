// The multinomial probit form of the choice model (see multinomial_probit.h): its parameter
// blocks, ;EQC, the individuals of the sample, the simulated probability with its
// derivatives, and the criterion.
#include "fsrc/discrete/multinomial_probit.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/records/panel_setup.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/workspace.h"
#include "fsrc/discrete/choice_data.h"
#include "fsrc/discrete/choice_layout.h"
#include "fsrc/discrete/choice_tables.h"
#include "fsrc/discrete/choice_value_lists.h"
#include "fsrc/discrete/mnl.h"
#include "fsrc/discrete/voskar_words.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/optimizer/criterion_blocks.h"
#include "fsrc/estimation/records/prescan_records.h"
#include "fsrc/numerics/ghk.h"
#include "fsrc/numerics/halton.h"
#include "fsrc/numerics/normal_logistic.h"
#include "fsrc/numerics/random.h"
#include "fsrc/numerics/random_stream.h"

namespace tbk {

namespace {

// The probit's blocks of the current command (AddProbitParameters) and its individuals
// (BuildProbitUnits), read by the criterion, the fit, the predictions and the effects.
MultinomialProbitSetupRecord MultinomialProbitSetup;
ChoiceProbitSampleRecord ChoiceProbitSample;

// Up to this dimension the simulation points are Halton points (one prime per dimension), the
// same for every individual; above it each individual has uniforms of its own seed.
constexpr int kHaltonProbitDimensions = 25;
constexpr std::int64_t kHaltonFirstPoint = 10;
// The bound on the variance-function index exp(c'w) takes.
constexpr double kScaleIndexBound = 100.0;

// Names shorter than n come back whole, since substr stops at the end of the string.
std::string First(const EngineName& name, std::size_t n) {
  return name.str().substr(0, n);
}

// Appends one parameter at the next 1-based position, so the order of the calls in
// AddProbitParameters is the order of the parameter vector. Labels are cut to 8 characters, which
// the callers' own cuts just fill: "s[" plus 5 letters plus "]" makes 8, as does "r" plus 3
// letters, a comma and 3 more.
void AddParameter(ChoiceModelParameterLayoutRecord& L, const std::string& label, double start,
                  bool fixed) {
  // The count goes up first because positions start at 1; the three tables are then written at the
  // same index.
  ++L.k;
  L.label[At(L.k)] = EngineName(label.substr(0, 8)).upper();
  L.start[At(L.k)] = start;
  L.fixed[At(L.k)] = fixed ? 1 : 0;
}

// The position of pair (i, j), j < i, in a block of correlations by rows (1-based).
int PairIndex(int i, int j) {
  // Rows before i hold 0 + 1 + ... + (i - 2) pairs, and j counts within the row. Pair (2, 1) gives
  // 1, (3, 1) gives 2, (3, 2) gives 3 and (4, 2) gives 3 + 2 = 5. Callers must pass the larger
  // number first; with i < j the result would point at another pair.
  return (i - 1) * (i - 2) / 2 + j;
}

// ;EQC=list[value]: the correlations of every pair of listed alternatives held at value.
bool ReadEqualCorrelations(ChoiceModelParameterLayoutRecord& L, const ChoiceSetTablesRecord& t,
                           int& err) {
  // A result of 0 means that the subcommand is not given and nothing is held; a negative one leads
  // to the error for the missing bracket below.
  const int pos = SubcommandValuePosition("EQC");
  if (pos == 0) return true;
  const MultinomialProbitSetupRecord& m = MultinomialProbitSetup;
  int open = 0;
  // The search for the bracket ends at the semicolon or dollar sign that closes the subcommand, so
  // a bracket belonging to a later subcommand is not picked up.
  for (int p = std::max(pos, 1); p <= kCommandBufferLength; ++p) {
    const char c = CommandBuffer[p];
    if (c == ';' || c == '$') break;
    if (c == '[') {
      open = p;
      break;
    }
  }
  if (pos < 0 || open == 0)
    return FailChoiceSetUp(err, 75, "Error. Expected [ in ;EQC=list[value] not found.");
  int close = 0;
  for (int p = open + 1; p <= kCommandBufferLength; ++p) {
    const char c = CommandBuffer[p];
    if (c == ']') {
      close = p;
      break;
    }
    if (c == ';' || c == '$') break;
  }
  std::string number =
      close > 0 ? std::string(CommandBuffer.View(open + 1, close - 1)) : std::string();
  // Blanks go before the conversion, so that "[ 0.5 ]" reads as 0.5 and a bracket pair holding
  // just blanks counts as empty.
  number.erase(std::remove(number.begin(), number.end(), ' '), number.end());
  char* end = nullptr;
  // An empty text gets 2.0, a value outside the range of a correlation, and strtod is not called
  // on it.
  const double value = number.empty() ? 2.0 : std::strtod(number.c_str(), &end);
  // strtod must use up the whole text, so "0.5x" is refused. The range test is written as a
  // negation so that a NaN fails it too; -1 and 1 themselves are refused.
  if (number.empty() || end == nullptr || *end != '\0' || !(value > -1.0 && value < 1.0))
    return FailChoiceSetUp(err, 75, "Error:Value in EQC=list[value] is not a correlation.;");
  std::vector<int> listed;
  std::string item;
  // Resolves the name gathered in item to an alternative number and empties item for the next
  // name. Blanks are dropped and case is ignored. An empty name, as between two commas, stays at
  // found = 0 and gives the error for an unrecognized name.
  auto take = [&]() {
    std::string name;
    for (char c : item)
      if (c != ' ') name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    item.clear();
    int found = 0;
    for (int a = 1; a <= t.nalt && !name.empty(); ++a)
      if (t.name[At(a)].upper() == EngineName(name).upper()) found = a;
    if (found == 0)
      return FailChoiceSetUp(err, 75, "Error. Unrecognized alt name in ;EQC=list[value]");
    if (std::find(listed.begin(), listed.end(), found) != listed.end())
      return FailChoiceSetUp(err, 75, "Error. A name is repeated in ;EQC=list[value]");
    listed.push_back(found);
    return true;
  };
  for (int p = pos; p < open; ++p) {
    if (CommandBuffer[p] == ',') {
      if (!take()) return false;
    } else {
      item += CommandBuffer[p];
    }
  }
  // No comma follows the last name, so it is still in item when the loop ends and is taken here.
  if (!take()) return false;
  if (listed.size() < 2)
    return FailChoiceSetUp(err, 75, "Error:List needs more than 1 name in EQC=list[value]");
  // The test c < a visits each unordered pair once, with the larger number first as PairIndex
  // needs, whatever the order of the list. For alternatives 3, 1 and 2 the positions held are
  // cor_first + 1, + 2 and + 3.
  for (int a : listed)
    for (int c : listed)
      if (c < a) {
        const int k = m.cor_first + PairIndex(a, c);
        L.start[At(k)] = value;
        L.fixed[At(k)] = 1;
      }
  return true;
}

}  // namespace

// Decides from the switches alone whether the probit applies: its word must be set and none of the
// forms tested here may be. A ranked_data value other than 1 does not rule it out.
// AddProbitParameters later rewrites mnp as 10 q + 1, which is nonzero even for q = 0, so that
// rewrite does not change the answer.
bool ProbitFormInForce(const ChoiceModelSwitchesRecord& c) {
  return c.mnp != 0 && c.ranked_data != 1 && c.re_mnl == 0 && c.nlrp == 0 &&
         c.latent_class_count == 0 && c.latent_class == 0 && c.gnl == 0;
}

// Gives the label of the first requested option that the probit does not combine with, or an empty
// string when there is none. The switches are tested before the subcommands, so with several such
// options on one command the order here settles which is reported.
std::string UnbuiltProbitForm(const ChoiceModelSwitchesRecord& form) {
  const ChoiceModelSwitchesRecord& c = form;
  if (c.error_components != 0) return "ECM";
  if (c.generalized_mixed != 0 || c.scale_word != 0 || c.second_scale_word != 0) return "Scale";
  if (c.box_cox != 0) return "MNP with Box-Cox";
  if (c.regret != 0) return "RRM with MNP";
  if (c.separator != 0) return "Sep";
  if (c.stop_after_mnl != 0) return "Step with MNP";
  struct Key {
    const char* key;
    const char* form;
  };
  static constexpr Key kUnbuilt[] = {{"RPL", "RPL"},          {"FCN", "RPL"},
                                     {"WTP", "WTP with MNP"}, {"GME", "GME with MNP"},
                                     {"IIA", "IIA with MNP"}, {"USE", "Use"}};
  for (const Key& k : kUnbuilt) {
    // USE is also the beginning of USET, which the probit does accept (AddProbitParameters reads
    // it), so USE counts only when no USET is found.
    if (std::string_view(k.key) == "USE") {
      int uset = 0, end = 0;
      FindSubcommand("USET", uset, end);
      if (FindShortSubcommand("USE") && uset == 0) return k.form;
      continue;
    }
    if (FindShortSubcommand(k.key)) return k.form;
  }
  return {};
}

// One block has nalt deviations and nalt (nalt - 1) / 2 correlations, together nalt (nalt + 1) /
// 2. Random effects double it and AR1 adds one term per alternative. Four alternatives give 10,
// with random effects 20, with both 24. Held parameters are counted as well.
int ProbitCovarianceCount(int nalt, bool random_effects, bool ar1) {
  const int w = nalt * (nalt + 1) / 2;
  return w * (random_effects ? 2 : 1) + (ar1 ? nalt : 0);
}

// Lays the probit's blocks behind the utility coefficients: deviations, correlations, effect
// deviations and correlations, autocorrelations, variance-function coefficients. Each "first"
// field holds the position just before its block, so element a is at first + a. Starts and holds
// are then changed by ;EQC and the value lists, and the free map is built last. On an error err is
// set and the function returns at once, with the layout possibly part filled.
void AddProbitParameters(ChoiceModelParameterLayoutRecord& L, const ChoiceSetTablesRecord& t,
                         ParameterFreeMapRecord& F, const RandomParametersSetupRecord& rp,
                         int& err) {
  MultinomialProbitSetupRecord& m = MultinomialProbitSetup;
  // A reference into the layout: the switches cleared below change the form that L carries, not a
  // copy.
  ChoiceModelSwitchesRecord& c = L.form;
  err = 0;
  // Everything left by an earlier command is wiped, so the fields not set below fall back to their
  // defaults.
  m = MultinomialProbitSetupRecord();
  const int J = t.nalt;
  m.nalt = J;
  m.nb = L.nb;
  // The probit clears the other forms; its word is 10 q + 1, q the variance-function variables.
  for (int v : ModelCommandSwitches.variance_function_variables)
    if (v != 1) m.het_variable.push_back(v);
  m.q = static_cast<int>(m.het_variable.size());
  c.covariance_heterogeneity = c.hev = c.hev_heterogeneity = c.rp_heterogeneity = 0;
  c.random_parameter_count = c.error_components = 0;
  c.mnp = 10 * m.q + 1;
  m.replications = rp.DrawsOr(100);
  // The word is 0 without a panel. A negative word holds, with its sign turned, the number of the
  // variable that gives each group's size. Random effects and AR1 need a panel and are ignored
  // without one.
  m.panel = PanelSetup.period_word;
  if (m.panel < 0) GetVariableName(-m.panel, m.group_size_name);
  m.random_effects = m.panel != 0 && SubcommandValuePosition("REM") != 0 ? 1 : 0;
  m.ar1 = m.panel != 0 && SubcommandValuePosition("AR1") != 0 ? 1 : 0;
  // At this point the layout may hold utility coefficients alone; further parameters mean that a
  // nested structure has been set up.
  if (L.k != L.nb) {
    FailChoiceSetUp(err, 53, "Nested models are not available with HEV, RPL, MNP, SMNL ");
    return;
  }
  // The whole count is tested before the first parameter is added, because AddParameter itself
  // does not check for room.
  const int count = ProbitCovarianceCount(J, m.random_effects != 0, m.ar1 != 0) + m.q;
  if (L.k + count > kMaxChoiceParameters) {
    FailChoiceSetUp(err, 60, "Model is too large: Number of parameters up to 300.");
    return;
  }
  L.iv_first = L.k;
  // The deviations of the last two alternatives are held at 1 and, below, the correlations with
  // the last one at 0. Choices depend on differences of utilities alone, and their scale is
  // arbitrary, so a full covariance matrix could not be identified. With J = 4, two deviations and
  // the three correlations among the first three alternatives are free at first.
  m.sd_first = L.k;
  for (int a = 1; a <= J; ++a)
    AddParameter(L, "s[" + First(t.name[At(a)], 5) + "]", 1.0, a >= J - 1);
  m.cor_first = L.k;
  for (int i = 2; i <= J; ++i)
    for (int j = 1; j < i; ++j)
      AddParameter(L, "r" + First(t.name[At(j)], 3) + "," + First(t.name[At(i)], 3), 0.0, i == J);
  if (m.random_effects != 0) {
    // The effect of the last alternative is held at 0, which makes it the base for the others; the
    // rest start at 1.
    m.re_sd_first = L.k;
    for (int a = 1; a <= J; ++a)
      AddParameter(L, "c[" + First(t.name[At(a)], 5) + "]", a == J ? 0.0 : 1.0, a == J);
    // Effect correlations start held at 0, so they are estimated only if a value list below frees
    // them.
    m.re_cor_first = L.k;
    for (int i = 2; i <= J; ++i)
      for (int j = 1; j < i; ++j)
        AddParameter(L, "c" + First(t.name[At(j)], 3) + "," + First(t.name[At(i)], 3), 0.0, true);
  }
  if (m.ar1 != 0) {
    m.ar_first = L.k;
    for (int a = 1; a <= J; ++a)
      AddParameter(L, "ar[" + First(t.name[At(a)], 4) + "]", 0.0, a == J);
  }
  m.het_first = L.k;
  for (int v : m.het_variable) {
    EngineName name;
    GetVariableName(v, name);
    AddParameter(L, "c(" + First(name, 5) + ")", 0.0, false);
  }
  // Runs after the correlation block is laid out, since it writes starts and holds at positions
  // counted from cor_first.
  if (!ReadEqualCorrelations(L, t, err)) return;
  if (m.random_effects != 0) {
    // An effect correlation whose correlation is held at (about) 0 is held at 0.
    for (int i = 2; i <= J; ++i)
      for (int j = 1; j < i; ++j) {
        const int k = m.cor_first + PairIndex(i, j);
        if (L.fixed[At(k)] != 0 && L.start[At(k)] <= 1e-9) {
          const int e = m.re_cor_first + PairIndex(i, j);
          L.start[At(e)] = 0.0;
          L.fixed[At(e)] = 1;
        }
      }
  }
  // The value lists of the probit's blocks.
  const int pairs = J * (J - 1) / 2;
  // A negative position, like a missing subcommand, is passed on as 0.
  ApplyChoiceValueList(L, ValueListKind::kCorrelations, std::max(0, SubcommandValuePosition("COR")),
                       {m.cor_first, pairs}, err);
  if (err != 0) return;
  ValueListBlock sd{m.sd_first, J};
  sd.one_item_holds_at_one = true;
  ApplyChoiceValueList(L, ValueListKind::kStandardDeviations,
                       std::max(0, SubcommandValuePosition("SDV")), sd, err);
  if (err != 0) return;
  if (m.random_effects != 0) {
    // The one subcommand serves two blocks: its own position for the effect deviations, and a
    // second position derived from it for the effect correlations.
    const int rem = std::max(0, SubcommandValuePosition("REM"));
    ApplyChoiceValueList(L, ValueListKind::kEffectDeviations, rem, {m.re_sd_first, J}, err);
    if (err != 0) return;
    ApplyChoiceValueList(L, ValueListKind::kEffectCorrelations, EffectCorrelationListPosition(rem),
                         {m.re_cor_first, pairs}, err);
    if (err != 0) return;
  }
  if (m.ar1 != 0) {
    ApplyChoiceValueList(L, ValueListKind::kAutocorrelations,
                         std::max(0, SubcommandValuePosition("AR1")), {m.ar_first, J}, err);
    if (err != 0) return;
    // The last alternative's term stays held.
    L.fixed[At(m.ar_first + J)] = 1;
  }
  // Comes after every step above that holds or frees a parameter, because the map has to reflect
  // the final flags.
  ReadUsetAndBuildFreeMap(L, F, err);
  if (err != 0) return;
  CheckStartValueCount(L, F, err);
}

// ---------------------------------------------------------------- the individuals

namespace {

// The data situations of the pass: kept or not, and for the kept ones their place in the
// multinomial logit's store and the first data row.
struct NotedSituation {
  // The index into MnlSituationStore; -1 marks a situation that was not kept and therefore makes
  // its whole individual unusable.
  int kept_index = -1;
  double group_size = 0.0;  // the group-size variable's value
  std::vector<double> w;    // the variance-function variables' values
};
std::vector<NotedSituation> Noted;

// Adds the kept situation n to the individual u as its next period (its first: also the
// weight and the variance-function values). false when the situation makes u unusable.
bool AddProbitPeriod(const NotedSituation& n, bool first, ChoiceProbitUnit& u) {
  const MnlSituationStoreRecord& store = MnlSituationStore;
  const int k1 = store.k1;
  if (n.kept_index < 0) return false;
  const int s = n.kept_index;
  const auto S = static_cast<std::size_t>(s);
  // Period t takes the positions from period_first[t] up to period_first[t + 1] - 1 within the
  // individual; BuildProbitUnits adds the closing entry after the last period.
  u.period_first.push_back(static_cast<int>(u.alt.size()));
  int chosen = -1;
  for (int i = store.first[S]; i < store.first[S + 1]; ++i) {
    const auto I = static_cast<std::size_t>(i);
    // The chosen position counts within the individual, not within the store. If several responses
    // are nonzero the last one is taken; if none is, chosen stays -1 and the situation is
    // unusable.
    if (store.y[I] != 0.0) chosen = static_cast<int>(u.alt.size());
    u.alt.push_back(store.alt[I]);
    u.x.insert(u.x.end(), store.x.begin() + static_cast<std::ptrdiff_t>(I * k1),
               store.x.begin() + static_cast<std::ptrdiff_t>((I + 1) * k1));
  }
  u.chosen.push_back(chosen);
  bool usable = chosen >= 0;
  if (first) {
    u.first_kept = s;
    // The weight of the whole individual is the response total of its first situation. The
    // responses already carry the weight, so it is not applied a second time.
    u.weight = store.total[S];
    u.absent.assign(static_cast<std::size_t>(k1), 0);
    for (double z : n.w) {
      if (IsMissingValue(z)) usable = false;
      u.w.push_back(z);
    }
  }
  // The flags build up over the periods: an attribute absent in one period counts as absent for
  // the individual, and its coefficient then gets no derivative from this individual.
  for (int k = 0; k < k1; ++k)
    if (store.absent[S * k1 + static_cast<std::size_t>(k)] != 0)
      u.absent[static_cast<std::size_t>(k)] = 1;
  return usable;
}

}  // namespace

void ClearProbitSituations() {
  Noted.clear();
  ChoiceProbitSample = ChoiceProbitSampleRecord();
}

// Notes every data situation, kept or not, so that panel groups can be counted off in data order
// afterwards. AddProbitParameters must have run, as the variable numbers come from its set-up.
void NoteProbitSituation(int ordinal, bool kept) {
  // Ordinals start at 1. Entries created by the resize but not yet noted have kept_index -1 and so
  // count as not kept.
  if (static_cast<int>(Noted.size()) < ordinal) Noted.resize(static_cast<std::size_t>(ordinal));
  NotedSituation& s = Noted[static_cast<std::size_t>(ordinal - 1)];
  // The individual-level variables, from the situation's rows just read.
  const MultinomialProbitSetupRecord& m = MultinomialProbitSetup;
  const double* X = CurrentObservation.base();
  s.group_size = m.panel < 0 ? X[-m.panel] : 0.0;
  s.w.clear();
  for (int v : m.het_variable) s.w.push_back(X[v]);
  // The situation just kept is the last one in the store, so this call must come after
  // KeepAssembledSituation and before the next situation is kept.
  s.kept_index = kept ? MnlSituationStore.Situations() - 1 : -1;
}

// Cuts the noted situations into individuals of T consecutive ones and joins each group into one
// unit. One unusable situation drops the whole group, which is counted in skipped_groups. Needs
// the complete pass, since it reads both Noted and the filled store.
void BuildProbitUnits(int& err) {
  err = 0;
  const MultinomialProbitSetupRecord& m = MultinomialProbitSetup;
  ChoiceProbitSampleRecord& sample = ChoiceProbitSample;
  sample.units.clear();
  sample.skipped_groups = 0;
  const int S = static_cast<int>(Noted.size());
  int next = 0, individual = 0;
  while (next < S) {
    // The group size is read from the first situation of the group. It is limited to the
    // situations left, so a last group that claims 5 with 3 remaining gets T = 3.
    const int T = std::min(
        PanelGroupSituations(m.panel, Noted[static_cast<std::size_t>(next)].group_size), S - next);
    // Skipped individuals are numbered too, so the ordinal, which seeds the random points in
    // Uniforms, depends on the place in the data and not on which others were usable.
    ++individual;
    if (T * m.nalt > kMaxProbitPositions) {
      FailChoiceSetUp(err, 20, "Table overflow: panel group has T x NALT above 500.");
      return;
    }
    ChoiceProbitUnit u;
    u.ordinal = individual;
    bool usable = true;
    for (int t = 0; t < T && usable; ++t)
      usable = AddProbitPeriod(Noted[static_cast<std::size_t>(next + t)], t == 0, u);
    // The closing entry gives the last period its end; PeriodOf and the loops over positions read
    // period_first[t + 1].
    u.period_first.push_back(static_cast<int>(u.alt.size()));
    if (usable)
      sample.units.push_back(std::move(u));
    else
      ++sample.skipped_groups;
    // The whole group is stepped over, even when its reading stopped early, so the next individual
    // starts at its own first situation.
    next += T;
  }
  if (sample.units.empty())
    FailChoiceSetUp(err, 97, "Unusable LHS or IND variable in choice model setup");
}

// ---------------------------------------------------------------- the probability

namespace {

// The covariance of the NALT utilities of one period from deviations s (base s[1..J]) and
// correlations r by rows: S(a, c) by rows, 0-based.
void PeriodCovariance(int J, const double* s, const double* r, std::vector<double>& S) {
  S.assign(static_cast<std::size_t>(J) * J, 0.0);
  for (int a = 1; a <= J; ++a)
    for (int c = 1; c <= J; ++c) {
      const double rho = a == c ? 1.0 : r[PairIndex(std::max(a, c), std::min(a, c))];
      S[static_cast<std::size_t>((a - 1) * J + c - 1)] = s[a] * s[c] * rho;
    }
}

// Lower Cholesky factor of the n x n matrix A (by rows) into C; false when A is not positive
// definite.
bool Cholesky(int n, const std::vector<double>& A, std::vector<double>& C) {
  C.assign(static_cast<std::size_t>(n) * n, 0.0);
  for (int j = 0; j < n; ++j) {
    double d = A[static_cast<std::size_t>(j) * n + j];
    for (int k = 0; k < j; ++k)
      d -= C[static_cast<std::size_t>(j) * n + k] * C[static_cast<std::size_t>(j) * n + k];
    // A tiny pivot counts as singular, and a NaN fails the test as well. Only the lower triangle
    // of A is read.
    if (!(d > 1e-14)) return false;
    const double cjj = std::sqrt(d);
    C[static_cast<std::size_t>(j) * n + j] = cjj;
    for (int i = j + 1; i < n; ++i) {
      double v = A[static_cast<std::size_t>(i) * n + j];
      for (int k = 0; k < j; ++k)
        v -= C[static_cast<std::size_t>(i) * n + k] * C[static_cast<std::size_t>(j) * n + k];
      C[static_cast<std::size_t>(i) * n + j] = v / cjj;
    }
  }
  return true;
}

// GHK: P(X < b), X ~ N(0, C C'), from the uniforms u (R x n by replication) with the factor C.
double GhkProbability(int n, int R, const std::vector<double>& C, const double* b, const double* u,
                      std::vector<double>& z) {
  // The joint probability is built one dimension at a time. Given the earlier draws, dimension j
  // is below its bound with probability d; these d are multiplied and the products averaged over
  // the replications. With n = 1 no draw enters, and the result is simply the normal probability
  // of b[0] / c11, floored at 1e-10.
  z.assign(static_cast<std::size_t>(n), 0.0);
  const double smallest = std::exp(-35.0);
  const double c11 = C[0];
  // The first bound does not depend on any draw, so its probability is computed once for all
  // replications.
  const double d1 = std::max(NormalCdf(b[0] / c11), 1e-10);
  double p = 0.0;
  for (int r = 0; r < R; ++r) {
    const double* ur = u + static_cast<std::ptrdiff_t>(r) * n;
    double product = d1;
    double d = d1;
    for (int j = 0; j < n; ++j) {
      if (j > 0) {
        double mean = 0.0;
        for (int k = 0; k < j; ++k)
          mean += C[static_cast<std::size_t>(j) * n + k] * z[static_cast<std::size_t>(k)];
        d = std::max(NormalCdf((b[j] - mean) / C[static_cast<std::size_t>(j) * n + j]), 1e-10);
        product *= d;
      }
      // Scaling the uniform by d draws z from the normal truncated at its bound: with d = 0.3 and
      // u = 0.5, z is the 0.15 quantile. The clamp keeps the argument strictly between 0 and 1,
      // where the inverse is finite. The last dimension needs no draw because nothing is
      // conditioned on it.
      if (j < n - 1)
        z[static_cast<std::size_t>(j)] =
            InverseNormalCdfRaw(std::clamp(ur[j] * d, 1e-300, 1.0 - 1e-16));
    }
    // Each replication contributes at least exp(-35), about 6e-16, so the logarithm of the mean
    // stays finite.
    p += std::max(product, smallest);
  }
  return p / R;
}

// The simulation points of dimension n for individual `ordinal`.
const double* Uniforms(int n, int R, int ordinal, std::vector<double>& own) {
  // The Halton points are kept per thread and per dimension, and all are dropped when the number
  // of replications changes. A returned pointer therefore holds until this thread asks for another
  // R.
  static thread_local std::vector<std::vector<double>> halton;
  static thread_local int halton_r = 0;
  if (n <= kHaltonProbitDimensions) {
    if (halton_r != R) {
      halton.assign(kHaltonProbitDimensions + 1, {});
      halton_r = R;
    }
    std::vector<double>& h = halton[static_cast<std::size_t>(n)];
    if (h.empty()) {
      h.assign(static_cast<std::size_t>(R) * n, 0.0);
      FillGhkHaltonUniforms(R, n, kHaltonFirstPoint, h.data());
    }
    return h.data();
  }
  RandomGeneratorStateRecord g;
  // The seed depends on the ordinal alone (individual 1 gets 124, individual 2 gets 246,
  // individual 3 gets 370), so each evaluation sees the same points and the simulated probability
  // changes with the parameters, not with the draws.
  double seed = 123.0 * ordinal + 1.0;
  if (ordinal % 2 == 0) seed -= 1.0;
  SeedRandomState(g, seed);
  own.resize(static_cast<std::size_t>(R) * n);
  for (double& v : own) v = UniformFrom(g);
  return own.data();
}

// One individual's evaluation at theta: the utilities, the covariance of its positions, the
// differences and their factor.
struct ProbitEvaluation {
  const MultinomialProbitSetupRecord* m = nullptr;
  const ChoiceProbitUnit* unit = nullptr;
  // J alternatives, T periods, P positions (the alternatives present, over all periods) and n
  // differences. Each period gives one difference fewer than it has positions, so n = P - T: two
  // periods with 3 alternatives each give P = 6 and n = 4.
  int J = 0, T = 0, P = 0, n = 0;
  std::vector<double> U;       // by position
  std::vector<double> sigma;   // P x P
  std::vector<double> omega;   // n x n
  std::vector<double> factor;  // n x n
  std::vector<double> mu;      // n
  std::vector<int> row_ref;    // per difference row: the reference position
  std::vector<int> row_other;  // and the other position
  std::vector<double> S, SR, z, own;
  const double* u = nullptr;

  int PeriodOf(int p) const {
    int t = 0;
    while (unit->period_first[static_cast<std::size_t>(t) + 1] <= p) ++t;
    return t;
  }

  void Utilities(const double* theta) {
    const int nb = m->nb;
    U.assign(static_cast<std::size_t>(P), 0.0);
    for (int p = 0; p < P; ++p) {
      double v = 0.0;
      for (int k = 0; k < nb; ++k)
        v += theta[k + 1] * unit->x[static_cast<std::size_t>(p) * nb + static_cast<std::size_t>(k)];
      U[static_cast<std::size_t>(p)] = v;
    }
  }

  // The covariance of the positions and of the differences; false when it cannot be used.
  bool Covariance(const double* theta, double scale) {
    PeriodCovariance(J, theta + m->sd_first, theta + m->cor_first, S);
    if (m->random_effects != 0)
      PeriodCovariance(J, theta + m->re_sd_first, theta + m->re_cor_first, SR);
    sigma.assign(static_cast<std::size_t>(P) * P, 0.0);
    for (int p = 0; p < P; ++p) {
      const int tp = PeriodOf(p);
      const int a = unit->alt[static_cast<std::size_t>(p)];
      for (int q = 0; q < P; ++q) {
        const int tq = PeriodOf(q);
        const int c = unit->alt[static_cast<std::size_t>(q)];
        const std::size_t ac = static_cast<std::size_t>((a - 1) * J + c - 1);
        // Two positions of the same period share the period covariance. Random effects add theirs
        // to every pair, also across periods, since the effect stays with the individual.
        double v = tp == tq ? S[ac] : 0.0;
        if (m->random_effects != 0) v += SR[ac];
        if (m->ar1 != 0 && tp != tq) {
          // The coefficient belongs to the alternative of the later period, whichever of p and q
          // that is, so sigma stays symmetric. With 0.5 and periods 1 and 3 the covariance is 0.25
          // times that within a period.
          const double rho = theta[m->ar_first + (tq < tp ? a : c)];
          v += std::pow(rho, std::abs(tp - tq)) * S[ac];
        }
        // The scale multiplies the variance, not the deviation, and covers the random-effects and
        // AR1 parts too.
        sigma[static_cast<std::size_t>(p) * P + q] = v * scale;
      }
    }
    omega.assign(static_cast<std::size_t>(n) * n, 0.0);
    auto at = [&](int p, int q) { return sigma[static_cast<std::size_t>(p) * P + q]; };
    for (int r = 0; r < n; ++r)
      for (int s = 0; s < n; ++s) {
        const int cr = row_ref[static_cast<std::size_t>(r)],
                  kr = row_other[static_cast<std::size_t>(r)];
        const int cs = row_ref[static_cast<std::size_t>(s)],
                  ks = row_other[static_cast<std::size_t>(s)];
        // The covariance of (other - chosen) for rows r and s. With independent unit variances and
        // one period of three alternatives the diagonal is 1 + 1 = 2 and the off-diagonal 1, from
        // the shared chosen alternative.
        omega[static_cast<std::size_t>(r) * n + s] =
            at(cr, cs) - at(cr, ks) - at(kr, cs) + at(kr, ks);
      }
    return Cholesky(n, omega, factor);
  }

  // The bounds are chosen minus other utility, the opposite sign to the error differences in
  // omega: an alternative loses when its error difference stays below this bound.
  void Differences() {
    mu.assign(static_cast<std::size_t>(n), 0.0);
    for (int r = 0; r < n; ++r)
      mu[static_cast<std::size_t>(r)] =
          U[static_cast<std::size_t>(row_ref[static_cast<std::size_t>(r)])] -
          U[static_cast<std::size_t>(row_other[static_cast<std::size_t>(r)])];
  }

  // Reads factor from Covariance, mu from Differences and the points u. When only one of them
  // changes, only its step has to be repeated, which the derivatives below rely on.
  double Probability() { return GhkProbability(n, m->replications, factor, mu.data(), u, z); }
};

double ScaleIndex(const MultinomialProbitSetupRecord& m, const ChoiceProbitUnit& unit,
                  const double* theta) {
  double v = 0.0;
  for (int j = 0; j < m.q; ++j)
    v += theta[m.het_first + 1 + j] * unit.w[static_cast<std::size_t>(j)];
  return v;
}

}  // namespace

const MultinomialProbitSetupRecord& ProbitSetup() {
  return MultinomialProbitSetup;
}

const ChoiceProbitSampleRecord& ProbitSample() {
  return ChoiceProbitSample;
}

// Simulates the probability of all the choices of one individual together. With derivatives, d
// must point to a vector; it is sized to L.k + 1 with element 0 unused, and zero for parameters
// not moved. theta is read from element 1. Status 1 means that the variance index is out of bounds
// or the covariance cannot be factored; the probability is then 0.
double ComputeMultinomialProbitProbability(const ChoiceModelParameterLayoutRecord& L,
                                           const MultinomialProbitSetupRecord& m,
                                           const ChoiceProbitUnit& unit, const double* theta,
                                           bool derivatives, std::vector<double>* d, int& status,
                                           const ParameterFreeMapRecord* free_map) {
  status = 0;
  ProbitEvaluation e;
  e.m = &m;
  e.unit = &unit;
  e.J = m.nalt;
  e.T = static_cast<int>(unit.chosen.size());
  e.P = static_cast<int>(unit.alt.size());
  for (int t = 0; t < e.T; ++t)
    for (int p = unit.period_first[static_cast<std::size_t>(t)];
         p < unit.period_first[static_cast<std::size_t>(t) + 1]; ++p)
      if (p != unit.chosen[static_cast<std::size_t>(t)]) {
        e.row_ref.push_back(unit.chosen[static_cast<std::size_t>(t)]);
        e.row_other.push_back(p);
      }
  e.n = static_cast<int>(e.row_ref.size());
  if (derivatives) d->assign(static_cast<std::size_t>(L.k) + 1, 0.0);
  // A situation with one present alternative is certain.
  if (e.n == 0) return 1.0;
  const double index = ScaleIndex(m, unit, theta);
  if (std::fabs(index) > kScaleIndexBound) {
    status = 1;
    return 0.0;
  }
  const double scale = m.q > 0 ? std::exp(index) : 1.0;
  e.u = Uniforms(e.n, m.replications, unit.ordinal, e.own);
  e.Utilities(theta);
  if (!e.Covariance(theta, scale)) {
    status = 1;
    return 0.0;
  }
  e.Differences();
  const double P = e.Probability();
  if (!derivatives) return P;
  std::vector<double>& D = *d;
  // The utilities: the differences move, the covariance's factor stays.
  std::vector<double> dU(static_cast<std::size_t>(e.P), 0.0);
  // By the chain rule the coefficients need just one derivative per position, taken by central
  // differences at 2 simulations each and without a new factor, however many coefficients there
  // are.
  const std::vector<double> U0 = e.U;
  for (int p = 0; p < e.P; ++p) {
    const double x = U0[static_cast<std::size_t>(p)];
    // The step is relative with a floor: a utility of 2 moves by 2e-4, one of 0.001 by 1e-6.
    const double h = std::max(std::fabs(x) * 1e-4, 1e-6);
    e.U[static_cast<std::size_t>(p)] = x + h;
    e.Differences();
    const double up = e.Probability();
    e.U[static_cast<std::size_t>(p)] = x - h;
    e.Differences();
    const double down = e.Probability();
    e.U[static_cast<std::size_t>(p)] = x;
    dU[static_cast<std::size_t>(p)] = (up - down) / (2.0 * h);
  }
  // Puts mu back to the unmoved utilities; the covariance derivatives below reuse it and would
  // otherwise start from the last shifted value.
  e.Differences();
  for (int k = 1; k <= m.nb; ++k) {
    // The derivative stays 0 for an attribute flagged absent in some period of this individual.
    if (unit.absent[static_cast<std::size_t>(k - 1)] != 0) continue;
    double g = 0.0;
    for (int p = 0; p < e.P; ++p)
      g += unit.x[static_cast<std::size_t>(p) * m.nb + static_cast<std::size_t>(k - 1)] *
           dU[static_cast<std::size_t>(p)];
    D[static_cast<std::size_t>(k)] = g;
  }
  // The covariance parameters and the variance-function coefficients that the map leaves
  // free: each moved both ways with the same points.
  std::vector<double> th(theta, theta + L.k + 1);
  for (int k = m.sd_first + 1; k <= L.k; ++k) {
    // Held parameters are passed over because each one moved costs two factorizations and two
    // simulations. Without an active map all of them are moved.
    if (free_map != nullptr && free_map->active != 0 && free_map->map[At(k)] <= 0) continue;
    const double x = th[static_cast<std::size_t>(k)];
    const double h = std::max(std::fabs(x) * 1e-4, 1e-6);
    double side[2] = {0.0, 0.0};
    for (int s = 0; s < 2; ++s) {
      th[static_cast<std::size_t>(k)] = s == 0 ? x + h : x - h;
      // The scale is worked out again on each side because the moved parameter may itself be a
      // variance-function coefficient.
      const double sc = m.q > 0 ? std::exp(ScaleIndex(m, unit, th.data())) : 1.0;
      side[s] = e.Covariance(th.data(), sc) ? e.Probability() : 0.0;
    }
    th[static_cast<std::size_t>(k)] = x;
    D[static_cast<std::size_t>(k)] = (side[0] - side[1]) / (2.0 * h);
  }
  return P;
}

// ---------------------------------------------------------------- the criterion

namespace {

// err 141 / 142 for covariance parameters outside their ranges, else 0.
int CheckProbitRanges(const double* theta) {
  const MultinomialProbitSetupRecord& m = MultinomialProbitSetup;
  const int J = m.nalt, pairs = J * (J - 1) / 2;
  for (int a = 1; a <= J; ++a)
    if (!(theta[m.sd_first + a] > 0.0)) return 141;
  for (int i = 1; i <= pairs; ++i)
    if (!(std::fabs(theta[m.cor_first + i]) < 1.0)) return 142;
  if (m.random_effects != 0) {
    for (int a = 1; a <= J; ++a)
      if (theta[m.re_sd_first + a] < 0.0) return 141;
    for (int i = 1; i <= pairs; ++i)
      if (!(std::fabs(theta[m.re_cor_first + i]) < 1.0)) return 142;
  }
  if (m.ar1 != 0)
    for (int a = 1; a <= J; ++a)
      if (!(std::fabs(theta[m.ar_first + a]) < 1.0)) return 142;
  return 0;
}

}  // namespace

void ComputeMultinomialProbitCriterion(const CriterionRequest& request, Vec1<const double> b,
                                       CriterionOutput& out, const ProbitCriterionData& data) {
  const ChoiceProbitSampleRecord& sample = data.sample;
  const ParameterFreeMapRecord& free_map = data.free_map;
  const ChoiceModelParameterLayoutRecord& L = data.layout;
  const int n = b.size();
  const int K = L.k;
  out.err = 0;
  std::vector<double> full = FullChoiceParameters(free_map, b.begin(), n, K);
  std::vector<double> work(full.size(), 0.0);
  out.err = CheckProbitRanges(full.data());
  // Out-of-range parameters end the evaluation with just err set; F, g and H are not written.
  if (out.err != 0) return;
  const bool hess = request.curvature;
  const int units = static_cast<int>(sample.units.size());
  CriterionBlockSums total(K, hess);
  SumCriterionOverBlocks(units, total, [&](int first, int last, CriterionBlockSums& t) {
    // The derivative vector belongs to the block, so blocks share no working storage and add to
    // their own sums t.
    std::vector<double> d;
    for (int i = first; i < last; ++i) {
      const ChoiceProbitUnit& u = sample.units[static_cast<std::size_t>(i)];
      int status = 0;
      const double P = ComputeMultinomialProbitProbability(
          L, MultinomialProbitSetup, u, full.data(), true, &d, status, &free_map);
      if (status != 0 || P <= 1e-30) continue;
      t.F += u.weight * std::log(P);
      for (int k = 1; k <= K; ++k) {
        // Dividing by P turns the derivative of the probability into that of its logarithm, the
        // individual's score.
        d[static_cast<std::size_t>(k)] /= P;
        t.g[static_cast<std::size_t>(k)] += u.weight * d[static_cast<std::size_t>(k)];
      }
      // The Hessian is approximated by the weighted sum of outer products of the scores, so no
      // second derivatives are simulated. It needs the division by P above to have been done.
      if (hess) AddWeightedOuterProduct(t.H.data(), K, u.weight, d.data());
    }
    return 0;
  });
  // The sums belong to the log likelihood while the optimiser minimizes, hence the sign change
  // here and in g1. The outer products already have the sign of the Hessian of F and are copied
  // unchanged.
  out.F = -total.F;
  std::vector<double> g1(static_cast<std::size_t>(K) + 2, 0.0);
  for (int k = 1; k <= K; ++k)
    g1[static_cast<std::size_t>(k)] = -total.g[static_cast<std::size_t>(k)];
  const int nf = free_map.active != 0 ? n : K;
  // Carries the gradient from the K full parameters to the free ones in place; the first n
  // elements from index 1 are then the result.
  ContractChoiceModelParameters(free_map, g1.data(), K, work.data(), nf, 1);
  std::copy(g1.begin() + 1, g1.begin() + n + 1, out.g.begin());
  if (hess) {
    const int packed = K * (K + 1) / 2;
    std::vector<double> P(static_cast<std::size_t>(packed) + 2, 0.0), wk(P.size(), 0.0);
    std::copy(total.H.begin() + 1, total.H.begin() + 1 + packed, P.begin() + 1);
    // The same step for the packed matrix, where the last argument 2 replaces the 1 used for a
    // vector. With K = 5 and n = 3, 15 packed elements go in and the first 6 are copied out.
    ContractChoiceModelParameters(free_map, P.data(), K, wk.data(), nf, 2);
    std::copy(P.begin() + 1, P.begin() + 1 + static_cast<std::ptrdiff_t>(n) * (n + 1) / 2,
              out.H.begin());
  }
}

}  // namespace tbk
