// The covariance heterogeneity and Box-Cox parameters and the form names (see choice_forms.h).
#include "fsrc/discrete/choice_forms.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/text_utils.h"
#include "fsrc/core/workspace.h"
#include "fsrc/discrete/choice_layout.h"
#include "fsrc/discrete/choice_tables.h"
#include "fsrc/discrete/voskar_words.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/prescan/prescan.h"

namespace tbk {

// The Box-Cox transform (x^l - 1)/l: x = 4 with l = 0.5 gives (2 - 1)/0.5 = 2. A negative x gives
// 0 instead of a power that may not exist.
double BoxCoxTransform(double x, double l) {
  if (x < 0.0) return 0.0;
  // Near l = 0 the quotient tends to 0/0, so its limit log(x) is used; at x = 0, where the log is
  // infinite, the result is 0.
  if (std::fabs(l) < 1e-6) return x > 0.0 ? std::log(x) : 0.0;
  return (std::pow(x, l) - 1.0) / l;
}

// First and second derivatives of the transform with respect to l, not x. For x = e and l = 1, t
// is e - 1, so d1 = 1 and d2 = e - 2. Both are zero for x <= 0, where the log is not defined.
void BoxCoxDerivatives(double x, double l, double& d1, double& d2) {
  d1 = d2 = 0.0;
  if (x <= 0.0) return;
  const double lx = std::log(x);
  if (std::fabs(l) < 1e-6) {
    // The limits as l goes to 0, from the series t = lx + l lx^2/2 + l^2 lx^3/6 + ...
    d1 = lx * lx / 2.0;
    d2 = lx * lx * lx / 3.0;
    return;
  }
  // t = (x^l - 1)/l: t' = (x^l lx - t)/l, t'' = (x^l lx^2 - 2 t')/l.
  const double xl = std::pow(x, l);
  const double t = (xl - 1.0) / l;
  // d1 must be ready before d2, which is built from it.
  d1 = (xl * lx - t) / l;
  d2 = (xl * lx * lx - 2.0 * d1) / l;
}

namespace {

// Appends one free parameter, whose number is the new L.k. The label is cut to eight characters.
// There is no bound check here, so callers compare with kMaxChoiceParameters before the first
// call.
void AddParameter(ChoiceModelParameterLayoutRecord& L, const std::string& label, double start) {
  ++L.k;
  L.label[At(L.k)] = EngineName(label.substr(0, 8));
  L.start[At(L.k)] = start;
  L.fixed[At(L.k)] = 0;
}

// Covariance heterogeneity: one "s_" coefficient per variance variable other than ONE, for a
// tree of two levels with two or more branches.
bool AddHeterogeneityParameters(ChoiceModelParameterLayoutRecord& L, const ChoiceSetTablesRecord& t,
                                int& err) {
  L.cov_variable.clear();
  for (int v : ModelCommandSwitches.variance_function_variables)
    if (v != 1) L.cov_variable.push_back(v);
  if (L.cov_variable.empty())
    return FailChoiceSetUp(err, 77, "Covariance heterogeneity model needs nonconstant variables.");
  if (t.limb_total > 1 || t.trunk_count > 1)
    return FailChoiceSetUp(err, 78, "Covariance heterogeneity model is only for 2 level models. ");
  if (t.branch_total < 2)
    return FailChoiceSetUp(err, 78, "Covariance heterogeneity model needs 2 or more branches.   ");
  if (L.k + static_cast<int>(L.cov_variable.size()) > kMaxChoiceParameters)
    return FailChoiceSetUp(err, 60, "Model is too large: Number of parameters up to 300.");
  // The count before the additions, so the new parameters are cov_first + 1 to cov_first + nh:
  // with 5 parameters and two variables cov_first is 5 and the new ones are 6 and 7.
  L.cov_first = L.k;
  for (int v : L.cov_variable) {
    EngineName name;
    GetVariableName(v, name);
    // The prefix and six characters of the name fill the eight that a label holds. Names alike in
    // their first six characters get the same label.
    AddParameter(L, "s_" + name.str().substr(0, 6), 0.0);
  }
  L.nh = static_cast<int>(L.cov_variable.size());
  return true;
}

// Box-Cox: ;BCL=list names ;RHS variables whose coefficients get a "bc" parameter each.
bool AddBoxCoxParameters(ChoiceModelParameterLayoutRecord& L, int nalt, int& err) {
  const ModelVariableListRecord& M = ModelVariableList;
  const int pos = SubcommandValuePosition("BCL");
  if (pos <= 0)
    return FailChoiceSetUp(err, 52, "Box-Cox logit model command must include ;BCL=list");
  if (M.rhs_count == 0)
    return FailChoiceSetUp(err, 52, "BCL=list must be used with RHS=list in command.");
  std::vector<int> rhs;
  for (int i = 1; i <= M.rhs_count; ++i) {
    // The right-hand variables follow the left-hand ones in one list, so with lhs_count 2 the
    // first is entry 3. The sign is dropped below so that variables compare by number alone.
    const int v = M.entry[At(M.lhs_count + i)];
    if (v == 1) return FailChoiceSetUp(err, 52, "ONE must be in RH2, not RHS for Box-Cox model");
    rhs.push_back(std::abs(v));
  }
  DynamicTable<EngineName> names(kMaxChoiceParameters + 2);
  int count = -kMaxChoiceParameters;
  ReadNameList(pos, names, count);
  L.bc_of.assign(static_cast<std::size_t>(kMaxChoiceParameters) + 1, 0);
  std::vector<int> coefficients;
  for (int i = 1; i <= count; ++i) {
    const int v = FindVariable(names[static_cast<std::size_t>(i)].upper());
    bool listed = false;
    // The test v > 1 keeps out variable 1, the constant ONE, and results of zero or less.
    for (int r : rhs) listed = listed || (v > 1 && r == v);
    int coefficient = 0;
    // Looks for the first coefficient that multiplies this variable in each alternative. With
    // three alternatives, a coefficient that uses it in only two does not qualify, and the command
    // is refused.
    for (int k = 1; listed && k <= L.nb && coefficient == 0; ++k) {
      bool all = true;
      for (int a = 1; a <= nalt; ++a) all = all && L.Usage(a, k) == v;
      if (all) coefficient = k;
    }
    if (coefficient == 0)
      return FailChoiceSetUp(err, 52, "ALL vars in BCL=list must appear in your RHS=list");
    // A name listed twice adds nothing the second time. bc_of holds, for each coefficient, its
    // place from 1 among the Box-Cox parameters, or 0 for none.
    if (L.bc_of[static_cast<std::size_t>(coefficient)] == 0) {
      coefficients.push_back(coefficient);
      L.bc_of[static_cast<std::size_t>(coefficient)] = static_cast<int>(coefficients.size());
    }
  }
  if (coefficients.empty())
    return FailChoiceSetUp(err, 52, "Box-Cox logit model command must include ;BCL=list");
  if (L.k + static_cast<int>(coefficients.size()) > kMaxChoiceParameters)
    return FailChoiceSetUp(err, 60, "Model is too large: Number of parameters up to 300.");
  L.bc_first = L.k;
  // Each parameter starts at 1, where the transform is x - 1 and the utility is still linear in x.
  // As with cov_first, bc_first is the count before these parameters.
  for (int k : coefficients) AddParameter(L, "bc" + L.label[At(k)].str().substr(0, 6), 1.0);
  L.nbc = static_cast<int>(coefficients.size());
  return true;
}

// Positions outside the buffer read as '$', so a scan past either end gets a character and not a
// bad index.
char Cmd(int p) {
  return p >= 1 && p <= kCommandBufferLength ? CommandBuffer[p] : '$';
}

// Empty items are kept: "a,,b" gives three parts, the middle one empty, and an empty text gives
// one empty part. The callers depend on this to refuse a missing name, value or group.
std::vector<std::string> Split(const std::string& t, char sep) {
  std::vector<std::string> parts;
  std::string item;
  for (char c : t) {
    if (c == sep) {
      parts.push_back(TrimmedText(item));
      item.clear();
    } else {
      item += c;
    }
  }
  parts.push_back(TrimmedText(item));
  return parts;
}

// One group "(names)=values" or "(names)=[values]".
bool ReadUsetGroup(ChoiceModelParameterLayoutRecord& L, const std::string& group, int& err) {
  const std::size_t close = group.find(')');
  // Without a closing bracket eq becomes npos as well, so the test below fails the group before
  // the positions are used to cut the text. Only blanks may stand between ")" and "=".
  const std::size_t eq = close == std::string::npos ? close : group.find('=', close);
  if (group.empty() || group[0] != '(' || eq == std::string::npos ||
      TrimmedText(group.substr(close + 1, eq - close - 1)) != "")
    return FailChoiceSetUp(err, 67, "Syntax problem in ;USET:(names list)= list of values.");
  std::vector<int> targets;
  for (const std::string& name : Split(group.substr(1, close - 1), ',')) {
    int found = 0;
    // A name must have one to eight characters, as a longer one could match no label. Case does
    // not matter, and the first parameter with the label is taken.
    if (!name.empty() && name.size() <= 8)
      for (int k = 1; k <= L.k && found == 0; ++k)
        if (L.label[At(k)].upper() == EngineName(name).upper()) found = k;
    if (found == 0)
      return FailChoiceSetUp(err, 68, ";USET: list of parms contains an unrecognized name.");
    targets.push_back(found);
  }
  std::string values = TrimmedText(group.substr(eq + 1));
  // Square brackets hold the parameters at their values: "(b1,b2)=[0.5,1]" sets both fixed flags,
  // while the same list without brackets only gives start values and clears the flags.
  const bool fixed = !values.empty() && values.front() == '[';
  if (fixed) {
    if (values.back() != ']')
      return FailChoiceSetUp(err, 69, "Problem reading values in ;USET:... list of values");
    values = values.substr(1, values.size() - 2);
  }
  std::vector<double> numbers;
  for (const std::string& v : Split(values, ',')) {
    char* stop = nullptr;
    const double x = std::strtod(v.c_str(), &stop);
    // The whole item must be a number: "1.5x" stops strtod at the x and is refused, as is an empty
    // item.
    if (v.empty() || stop == nullptr || *stop != '\0')
      return FailChoiceSetUp(err, 69, "Problem reading values in ;USET:... list of values");
    numbers.push_back(x);
  }
  // A difference in length only warns. The error goes to the local e, so err stays clear and the
  // set-up goes on with the pairs that exist: three names with two values leave the third
  // parameter as it was.
  if (numbers.size() != targets.size()) {
    int e = 0;
    ReportErrorText(1070, "Warning, ;IUSET: # values not equal to # names", e);
  }
  const std::size_t n = std::min(numbers.size(), targets.size());
  for (std::size_t i = 0; i < n; ++i) {
    L.start[At(targets[i])] = numbers[i];
    L.fixed[At(targets[i])] = fixed ? 1 : 0;
  }
  if (n > 0) L.start_given = 1;
  return true;
}

}  // namespace

// Shared between commands: KeepPreviousChoiceModel refills it after a fit, and ReadUsetStartValues
// searches it for missing start values.
PreviousChoiceModelRecord PreviousChoiceModel;

// Replaces the whole record. Label and estimate always grow together behind an unused element 0,
// so one index serves both, and the loop ends at the shorter of the layout and the estimates.
void KeepPreviousChoiceModel(const ChoiceModelParameterLayoutRecord& L,
                             const std::vector<double>& estimate) {
  PreviousChoiceModelRecord& p = PreviousChoiceModel;
  p.label.assign(1, EngineName());
  p.estimate.assign(1, 0.0);
  for (int k = 1; k <= L.k && static_cast<std::size_t>(k) < estimate.size(); ++k) {
    p.label.push_back(L.label[At(k)]);
    p.estimate.push_back(estimate[static_cast<std::size_t>(k)]);
  }
}

void ReadUsetStartValues(ChoiceModelParameterLayoutRecord& L, int& err) {
  err = 0;
  int key = 0, end = 0;
  FindSubcommand("USET", key, end);
  if (key != 0) {
    // Steps over the four letters of the keyword; blanks may follow before the colon.
    int p = key + 4;
    while (p < end && Cmd(p) == ' ') ++p;
    if (Cmd(p) != ':') {
      FailChoiceSetUp(err, 67, "Syntax problem in ;USET:(names list)= list of values.");
      return;
    }
    std::string text;
    for (int q = p + 1; q < end; ++q) text += Cmd(q);
    // Groups are separated by "/" and applied as they are read, so a parameter named in two groups
    // keeps the later value. A faulty group stops the reading, but the groups before it have
    // already been stored.
    for (const std::string& group : Split(text, '/'))
      if (!ReadUsetGroup(L, group, err)) return;
  }
  // The start values left missing: the layout's start values then serve every fit.
  const PreviousChoiceModelRecord& prev = PreviousChoiceModel;
  // Runs with or without ;USET. A start value marked missing is replaced by the last kept estimate
  // with the same label, or by 0 if there is none.
  for (int k = 1; k <= L.k; ++k) {
    double& start = L.start[At(k)];
    if (!IsMissingValue(start)) continue;
    L.start_given = 1;
    start = 0.0;
    for (std::size_t j = 1; j < prev.label.size(); ++j)
      if (prev.label[j].upper() == L.label[At(k)].upper()) {
        start = prev.estimate[j];
        break;
      }
  }
}

// Searches the terms at all four levels of the tree, from alternatives up to trunks, and stops at
// the first Box-Cox term.
bool AnyBoxCoxCell(const ChoiceModelParameterLayoutRecord& L, const ChoiceSetTablesRecord& t) {
  for (int a = 1; a <= t.nalt; ++a)
    for (int k = 1; k <= L.nb; ++k)
      if (IsBoxCoxTerm(L.Usage(a, k))) return true;
  for (int b = 1; b <= t.branch_total; ++b)
    for (int k = 1; k <= L.na; ++k)
      if (IsBoxCoxTerm(L.BranchUsage(b, k))) return true;
  for (int l = 1; l <= t.limb_total; ++l)
    for (int k = 1; k <= L.ng; ++k)
      if (IsBoxCoxTerm(L.LimbUsage(l, k))) return true;
  for (int r = 1; r <= t.trunk_count; ++r)
    for (int k = 1; k <= L.nt; ++k)
      if (IsBoxCoxTerm(L.TrunkUsage(r, k))) return true;
  return false;
}

void AddFormParameters(ChoiceModelParameterLayoutRecord& L, const ChoiceSetTablesRecord& t,
                       int& err) {
  const ChoiceModelSwitchesRecord& c = L.form;
  err = 0;
  // Clears what an earlier set-up left in the layout, so forms not chosen now show zero
  // parameters. The parameters themselves are appended at L.k, so the utility coefficients must be
  // in place first.
  L.cov_first = L.nh = 0;
  L.bc_first = L.nbc = L.bcx_lambda = 0;
  L.bc_of.clear();
  L.cov_variable.clear();
  if (c.covariance_heterogeneity > 0 && c.hev == 0 && !AddHeterogeneityParameters(L, t, err))
    return;
  // BCX() terms of the Model: form take the one LAMBDA; ;BCL=list its own parameters.
  const bool bcx = AnyBoxCoxCell(L, t);
  // Without BCX() terms a Box-Cox model must give its list, and AddBoxCoxParameters reports one
  // that is absent. With such terms the list is optional, and both kinds of parameter may be
  // added.
  if (c.box_cox > 0 && (!bcx || SubcommandValuePosition("BCL") > 0) &&
      !AddBoxCoxParameters(L, t.nalt, err))
    return;
  if (!bcx) return;
  if (L.k + 1 > kMaxChoiceParameters) {
    FailChoiceSetUp(err, 60, "Model is too large: Number of parameters up to 300.");
    return;
  }
  AddParameter(L, "LAMBDA", 1.0);
  // This is the number of the LAMBDA parameter itself, whereas cov_first and bc_first hold the
  // number before their first parameter.
  L.bcx_lambda = L.k;
}

// Settles conflicting requests by switching forms off, and the order decides which one wins:
// ranked data or random effects first clear the other forms, a latent class request then cancels
// nlrp, and nlrp, if still on, cancels the rest, gnl included.
void MakeChoiceFormsConsistent(ChoiceModelSwitchesRecord& c, ChoiceFormExtras& x) {
  if (c.ranked_data == 1 || c.re_mnl != 0) {
    c.error_components = c.latent_class_count = c.covariance_heterogeneity = 0;
    c.hev = c.mnp = c.gnl = c.nlrp = c.generalized_mixed = c.box_cox = 0;
    x.random_utility_form = x.scale_grid = x.excluded_count = 0;
  }
  if (c.latent_class_count != 0) c.nlrp = 0;
  if (c.nlrp == 1) {
    c.latent_class_count = c.covariance_heterogeneity = c.mnp = c.gnl = 0;
    c.generalized_mixed = c.scale_word = c.hev = c.stop_after_mnl = c.box_cox = 0;
    x.random_utility_form = x.scale_grid = x.excluded_count = 0;
    x.bfgs = 1;
  }
  if (c.latent_class_count != 0 && c.gnl == 0) {
    c.error_components = c.covariance_heterogeneity = c.hev = c.mnp = c.gnl = 0;
    if (c.latent_class_rp == 0) c.random_parameter_count = c.random_parameter_draws = 0;
    int classes = x.latent_class_request;
    // These requests carry their size in the last digit: 103 sets draw_count to -3 and gives 1 <<
    // 3 = 8 classes, so 102 to 104 mean 4, 8 and 16.
    if (classes >= 102 && classes <= 104) {
      x.draw_count = 100 - classes;
      classes = 1 << (classes - 100);
      c.latent_class_rp = 0;
      x.class_list_words = 0;
    }
    // A count of 1 or less, or above 30, is replaced by 3.
    c.latent_class_count = classes <= 1 || classes > 30 ? 3 : classes;
  }
  if (c.latent_class_rp != 0) x.class_list_words = 0;
  if (c.gnl == 1) {
    c.random_parameter_count = c.random_parameter_draws = 0;
    c.error_components = c.covariance_heterogeneity = c.hev = c.mnp = c.nlrp = 0;
    x.excluded_count = 0;
  }
}

// Returns 53 with a message for a refused combination and 0 otherwise. The tests do not stop at
// the first problem, so when several apply the last message is the one reported.
int CheckChoiceFormCombinations(const ChoiceModelSwitchesRecord& c, const ChoiceFormFacts& f,
                                std::string& message) {
  const bool random = c.random_parameter_count > 0 || c.nlrp == 1;
  const bool extended = c.hev == 1 || random || c.mnp > 0 || c.latent_class_count > 0 ||
                        c.gnl == 1 || c.scale_word != 0;
  message.clear();
  // The restrictions below concern only the extended forms; a plain or nested logit passes here.
  if (!extended) return 0;
  if (f.scale_grid != 0) message = "Scaling option is not available with HEV/RPL/MNP/GNL/LCM model";
  if (c.ranked_data != 0 && !random)
    message = "Ranks data may not be used with with HEV/MNP/GNL/LCM/NLRP model";
  // A tree is accepted with latent classes or gnl and refused with the other extended forms.
  if (f.tree_given != 0 && c.latent_class_count == 0 && c.gnl == 0)
    message = "Nested models are not available with HEV, RPL, MNP, SMNL ";
  if (f.choice_based != 0 && c.gnl == 0 && !random)
    message = "Choice based sampling not useable in HEV, RPL, MNP or LCM model";
  return message.empty() ? 0 : 53;
}

// Each test that holds overwrites the title, so the order is a ranking with the last match on top.
// Random parameters with latent_class_rp 1 end as the latent class mixed title, even if
// generalized_mixed is 1 too.
std::string ChoiceModelResultsTitle(const ChoiceModelSwitchesRecord& c, const ChoiceFormWords& w) {
  std::string title = "FIML Nested Multinomial Logit Model";
  if (c.hev == 1) title = "Heteroskedastic Extreme Value Model";
  if (c.covariance_heterogeneity > 0) title = "Covariance Heterogeneity Model";
  if (c.mnp > 0) title = "Multinomial Probit Model";
  if (c.gnl == 1) title = "Generalized Nested Logit Model";
  if (c.latent_class_count > 0) title = "Latent Class Logit Model";
  // The range -2 to -4 is the one MakeChoiceFormsConsistent produces for class requests 102 to
  // 104.
  if (w.draw_count <= -2 && w.draw_count >= -4) title = "Endog. Attrib. Choice LC Model";
  if (c.box_cox > 0) title = "Box-Cox Nested Logit Model";
  if (c.random_parameter_count > 0) {
    title = "Random Parameters Multinom. Logit Model";
    if (c.error_components_only == 1) title = "Error Components (Random Effects) model";
    if (w.error_components != 0 && c.error_components_only == 0)
      title = "Random Parms/Error Compnts. Logit Model";
    if (c.generalized_mixed == 1) title = "Generalized Mixed (RP) Logit Model";
    if (c.latent_class_rp == 1) title = "Latent Class Mixed (RP) Logit Model";
    if (c.regret != 0) title = "Random Parameters Random Regret Model";
    if (c.nlrp == 1) title = "Nonlinear Utility Mixed Logit Model";
    if (c.re_mnl != 0) title = "Random Effects Multinomial Logit Model";
  }
  if (c.hybrid == 1) title = "Hybrid Choice Mixed Logit Model";
  // The product is positive only when both the scaling switch and a class count are set.
  if (c.scaled_latent_class * c.latent_class_count > 0) title = "Scaled Latent Class MNL Model";
  if (c.scaled_mnl_switch != 0) title = "Scaled Multinomial Logit Model";
  return title;
}

// Ranks the forms differently from ChoiceModelResultsTitle: here covariance heterogeneity, probit
// and latent class come after the hybrid form and replace its title, while there the hybrid title
// replaces theirs. A change to one order does not carry over to the other.
std::string ChoiceModelSimulationTitle(const ChoiceModelSwitchesRecord& c,
                                       const ChoiceFormWords& w) {
  std::string title = "FIML: Nested Multinomial Logit Model";
  const bool random = c.random_parameter_count > 0 || c.error_components > 0;
  // The one-level title needs a single branch and none of these forms; error components alone
  // already count as random here.
  if (w.one_branch != 0 && c.hev == 0 && !random && c.covariance_heterogeneity == 0 && c.mnp == 0)
    title = "Discrete Choice (One Level) Model";
  if (c.hev == 1) title = "Heteroskedastic Extreme Value Model";
  if (random) {
    title = "Random Parameters Multinom. Logit Model";
    if (w.error_components != 0 && c.error_components_only == 0)
      title = "Random Parameters/Er.Cmp. Logit Model";
    if (c.generalized_mixed == 1) title = "Generalized Mixed (RP) Logit Model";
    if (c.regret != 0) title = "Random Parameters Random Regret Model";
  }
  if (c.hybrid == 1) title = "Hybrid Choice Multinomial Logit Model";
  if (c.re_mnl != 0) title = "Random Effects Multinomial Logit Model";
  if (c.covariance_heterogeneity > 0) title = "Covariance Heterogeneity Model";
  if (c.mnp > 0) title = "Multinomial Probit Model";
  if (c.latent_class_count > 0) title = "Latent Class Multi. Logit Model";
  if (w.draw_count <= -2 && w.draw_count >= -4) title = "Endogenous Attrib. Choice LC Model";
  if (c.gnl == 1) title = "Generalized Nested Logit Model";
  if (c.latent_class_rp == 1) title = "Latent Class Mixed Logit Model";
  if (c.nlrp == 1) title = "Nonlinear Utility Mixed Logit Model";
  return title;
}

// The label of the stored table entry in ChoiceFitResult. Each name fills eight characters, one
// with a trailing blank, and the last match wins: Box-Cox with random parameters gives "B-CLogit",
// not "RP Logit".
std::string ChoiceModelShortName(const ChoiceModelSwitchesRecord& c) {
  std::string name = "NstdLogt";
  if (c.hev == 1) name = "HetExVlu";
  if (c.covariance_heterogeneity > 0) name = "CovHetro";
  if (c.random_parameter_count > 0 && c.error_components_only == 0) name = "RP Logit";
  if (c.error_components_only == 1) name = "EC Logit";
  if (c.mnp > 0) name = "MltProbt";
  if (c.gnl == 1) name = "GVOskar ";
  if (c.latent_class_count > 0) name = "LCMLogit";
  if (c.generalized_mixed == 1) name = "GMXLogit";
  if (c.box_cox > 0) name = "B-CLogit";
  if (c.latent_class_rp == 1) name = "LCRPLogt";
  if (c.nlrp == 1) name = "NLRPLogt";
  if (c.scaled_mnl_switch != 0) name = "SclLogit";
  return name;
}

}  // namespace tbk
