// The utility specification and the free/full parameter map (see choice_layout.h).
#include "fsrc/discrete/choice_layout.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/text_utils.h"
#include "fsrc/core/workspace.h"
#include "fsrc/discrete/choice_tables.h"
#include "fsrc/discrete/gnl_model.h"
#include "fsrc/discrete/hev_model.h"
#include "fsrc/discrete/iia_test.h"
#include "fsrc/discrete/latent_class_logit.h"
#include "fsrc/discrete/mixed_logit.h"
#include "fsrc/discrete/multinomial_probit.h"
#include "fsrc/discrete/one_line_data.h"
#include "fsrc/discrete/two_step_nested.h"
#include "fsrc/discrete/voskar_words.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/records/prescan_records.h"
#include "platform/recio/format.h"

namespace tbk {

// Turns the command's utility lists into a numbered set of coefficients, with labels, starts,
// fixed flags and a table of the variable each alternative uses, then maps between that full set
// and the smaller free set. SetUpExtendedChoiceModel drives the set-up: it clears the layout,
// reads the lists, then the fixed and start values that refer to them, and hands over to the
// parameter routine of the model form in force. BuildParameterFreeMap needs final labels and fixed
// flags, because equal labels tie coefficients together. The expand and contract routines then
// work from its map. Failures travel through err, and a nonzero code ends the set-up.
bool RefuseUnbuiltForm(int& err, std::string& unbuilt, std::string_view form) {
  unbuilt = std::string(form);
  err = -1;
  return false;
}

namespace {

char Cmd(int p) {
  // A position outside the buffer reads as '$', the end mark of a command, so scans that stop at
  // '$' also stop at the buffer's end.
  return p >= 1 && p <= kCommandBufferLength ? CommandBuffer[p] : '$';
}

// Takes the first k characters, whatever the name suggests; callers pass 6, 5 or 3 so that the
// composed label fits in 8.
std::string Six(const EngineName& n, std::size_t k) {
  return n.str().substr(0, k);
}

// Returns the nonzero code, so a caller in a bool function can write Fail(...) == 0 to report and
// return false at once. With no text the message is left as it was.
int Fail(int& err, int code, std::string_view text = {}) {
  if (!text.empty()) SetChoiceModelMessage(text);
  err = code;
  return code;
}

// A new coefficient j with its label, start 0 and free.
void NewBeta(ChoiceModelParameterLayoutRecord& L, int j, const std::string& label) {
  // Labels are stored upper-cased and cut to 8 characters; the lookups here build their names the
  // same way before comparing.
  L.label[At(j)] = EngineName(UpperCased(label).substr(0, 8));
  L.start[At(j)] = 0.0;
  L.fixed[At(j)] = 0;
}

// The label of a constant of alternative a: "A_" and its name, rebuilt with a digit when it
// repeats an earlier label.
std::string ConstantLabel(const ChoiceModelParameterLayoutRecord& L, const ChoiceSetTablesRecord& t,
                          int a, int upto) {
  const EngineName& alt = t.name[At(a)];
  // Compares with coefficients 1 to upto - 1 only, in the form in which labels are stored. A
  // repeat matters because BuildParameterFreeMap treats equal labels as one parameter.
  auto used = [&](const std::string& s) {
    const EngineName n(UpperCased(s).substr(0, 8));
    for (int j = 1; j < upto; ++j)
      if (L.label[At(j)] == n) return true;
    return false;
  };
  std::string label = "A_" + Six(alt, 6);
  // Both shapes fill at most 8 characters: a second constant for TRAINS turns from A_TRAINS into
  // A_1TRAIN. The digit stops at 9, and that last label is returned without another test.
  for (int d = 1; used(label) && d <= 9; ++d) label = "A_" + std::to_string(d) + Six(alt, 5);
  return label;
}

// The attribute names of the one-line layout: ;Names=name,name,... (each cut to 8 characters;
// the list ends at the first ";" or "$").
std::vector<std::string> OneLineAttributeNames() {
  std::vector<std::string> names;
  const int from = SubcommandValuePosition("NAM");
  if (from <= 0) return names;
  std::string item;
  for (int p = from;; ++p) {
    const char c = Cmd(p);
    // The end mark also stores the item in hand, so "A,B;" gives two names. An empty item is kept
    // as an empty name, which holds the later names at their attribute positions.
    if (c == ',' || c == ';' || c == '$') {
      names.push_back(item.substr(0, 8));
      item.clear();
      if (c != ',') break;
      continue;
    }
    if (c != ' ') item += c;
  }
  return names;
}

// ;RHS and ;RH2.
bool ReadUtilityLists(ChoiceModelParameterLayoutRecord& L, const ChoiceSetTablesRecord& t,
                      int& err) {
  // The entry list holds the left-hand variables first, then ;RHS, then ;RH2. Entry 1 stands for
  // the constant, and is counted apart here because it expands into several coefficients.
  const ModelVariableListRecord& M = ModelVariableList;
  const int nalt = t.nalt;
  const int lhs = M.lhs_count;
  std::vector<int> rhs;
  int ones = 0;
  for (int i = 1; i <= M.rhs_count; ++i) {
    const int v = ModelVariableList.entry[At(lhs + i)];
    if (v == 1)
      ++ones;
    else
      rhs.push_back(v);
  }
  std::vector<int> rh2;
  for (int i = 1; i <= M.instrument_count; ++i)
    rh2.push_back(ModelVariableList.entry[At(lhs + M.rhs_count + i)]);
  // One row per individual: ;RHS gives each attribute as NALT variables, one per alternative.
  const bool one_line = OneLineLayout(t);
  // Here the position in the list decides which alternative a variable belongs to, so the list is
  // rebuilt with the 1 entries left in place, and no constants are derived from them.
  if (one_line) {
    rhs.clear();
    for (int i = 1; i <= M.rhs_count; ++i) rhs.push_back(ModelVariableList.entry[At(lhs + i)]);
    ones = 0;
    if (rhs.size() % static_cast<std::size_t>(nalt) != 0) {
      Fail(err, 61, "Number of RHS variables is not a multiple of # of choices.");
      return false;
    }
  }
  const int attributes = static_cast<int>(rhs.size()) / (one_line ? nalt : 1);
  const int nrhs = attributes + (ones == 1 ? nalt - 1 : 0);
  // With 4 alternatives, 2 attributes, the constant and one ;RH2 variable this gives 2 + 3 + 3 * 1
  // = 8. The size is tested before any coefficient is written, since the layout's tables are
  // filled by coefficient number.
  const long nb = nrhs + static_cast<long>(nalt - 1) * static_cast<long>(rh2.size());
  if (nb >= kMaxChoiceParameters + 1) {
    Fail(err, 60, "Model is too large: Number of betas up to 300.");
    return false;
  }
  int model = 0, model_end = 0;
  FindSubcommand("MOD", model, model_end);
  // Empty lists are accepted only when a MOD subcommand is found.
  if (nb == 0 && model == 0) {
    Fail(err, 20, "Found neither Model: nor Rhs/Rh2. Model is incomplete");
    return false;
  }
  // Attribute coefficients are numbered first, so they are 1 to regret_count; constants and ;RH2
  // terms follow.
  L.regret_count = attributes;
  int j = 0;
  if (one_line) {
    const std::vector<std::string> names = OneLineAttributeNames();
    for (j = 1; j <= attributes; ++j) {
      // An attribute beyond the end of the name list is labelled by its number, as in ATTRIB03.
      NewBeta(L, j,
              static_cast<std::size_t>(j) <= names.size()
                  ? names[static_cast<std::size_t>(j - 1)]
                  : recio::FormatLine("('ATTRIB',I2.2)", {j}));
      for (int a = 1; a <= nalt; ++a)
        L.Usage(a, j) = rhs[static_cast<std::size_t>((j - 1) * nalt + a - 1)];
    }
    // The loop leaves j one too high, and numbering must go on from the last attribute. Clearing
    // rhs keeps the general loop below from adding the same variables again.
    j = attributes;
    rhs.clear();
  }
  for (int v : rhs) {
    ++j;
    EngineName name;
    // The name is looked up by the absolute number, while the usage table keeps the entry with its
    // sign.
    GetVariableName(std::abs(v), name);
    NewBeta(L, j, name.str());
    for (int a = 1; a <= nalt; ++a) L.Usage(a, j) = v;
  }
  if (ones == 1) {
    for (int p = 1; p <= nalt - 1; ++p) {
      // The alternative last in tree order gets no constant and is the base for the others.
      const int a = t.tree_order[At(p)];
      ++j;
      NewBeta(L, j, ConstantLabel(L, t, a, j));
      L.Usage(a, j) = 1;
    }
  }
  // Here the base is the alternative with the highest number, not the last in tree order. Terms
  // run through all ;RH2 variables for one alternative before the next.
  for (int c = 1; c <= nalt - 1; ++c) {
    for (std::size_t i = 0; i < rh2.size(); ++i) {
      const int v = rh2[i];
      ++j;
      if (v == 1) {
        NewBeta(L, j, ConstantLabel(L, t, c, j));
      } else {
        EngineName var;
        GetVariableName(std::abs(v), var);
        const std::string digit = c <= 9 ? std::to_string(c) : std::string("*");
        // Three letters, an underscore, three letters and one character make 8; the "*" from
        // alternative 10 on keeps that length.
        NewBeta(L, j, Six(t.name[At(c)], 3) + "_" + Six(var, 3) + digit);
      }
      L.Usage(c, j) = v;
    }
  }
  L.nb = j;
  return true;
}

// ;FIX=name[value],...: the named coefficients keep the values.
bool ReadFixedValues(ChoiceModelParameterLayoutRecord& L, int pos, int& err) {
  constexpr std::string_view kBrackets = "Expected ;FIX=name[...]. Did not find [ or ].";
  int p = pos;
  for (;;) {
    int open = 0, close = 0;
    // A name has at most 8 characters, so the bracket must come within 9 positions of its start.
    // The value has a similar limit of 19 characters.
    for (int q = p; q <= p + 8 && Cmd(q) != ';' && Cmd(q) != '$'; ++q)
      if (Cmd(q) == '[') {
        open = q;
        break;
      }
    if (open == 0) return Fail(err, 62, kBrackets) == 0;
    for (int q = open + 1; q <= open + 20 && Cmd(q) != ';' && Cmd(q) != '$'; ++q)
      if (Cmd(q) == ']') {
        close = q;
        break;
      }
    if (close == 0) return Fail(err, 62, kBrackets) == 0;
    const EngineName name(UpperCased(std::string(CommandBuffer.View(p, open - 1))).substr(0, 8));
    int j = 0;
    for (int i = 1; i <= L.k; ++i)
      if (L.label[At(i)] == name) {
        j = i;
        break;
      }
    if (j == 0) return Fail(err, 63, "In ;FIX=name[...], name does not exist:" + name.str()) == 0;
    double value = 0.0;
    int ivalue = 0, bad = 0;
    // The closing bracket becomes '$' for a moment so that the number parser stops there. It is
    // put back before the result is tested, so an error also leaves the command text unchanged.
    const char kept = CommandBuffer[close];
    CommandBuffer[close] = '$';
    ParseNumericValue(open + 1, value, ivalue, 0, bad);
    CommandBuffer[close] = kept;
    if (bad != 0 || open + 1 == close)
      return Fail(err, 64, "Error in fixed parameter given for " + name.str()) == 0;
    L.start[At(j)] = value;
    L.fixed[At(j)] = 1;
    if (value != 0.0) L.fixed_nonzero = 1;
    // Only a comma directly after the bracket continues the list; anything else ends it
    // successfully.
    if (Cmd(close + 1) != ',') return true;
    p = close + 2;
  }
}

// ;START=values (a value beginning "LO" asks for the multinomial logit start and is no list).
bool ReadStartValues(ChoiceModelParameterLayoutRecord& L, int nalt, int pos, int& err) {
  if (std::toupper(Cmd(pos)) == 'L' && std::toupper(Cmd(pos + 1)) == 'O') return true;
  DynamicTable<double> values(kMaxChoiceParameters + 2, 0.0);
  int count = 0, status = -7;
  ParseValueSpec(pos, values, count, status);
  if (status != 0) return Fail(err, 65, "Wrong number of start values were given") == 0;
  // With 5 betas and 4 alternatives the accepted counts are 5 and 5 + 10 = 15. In both cases only
  // the first 5 are stored here as starts.
  if (count != L.nb && count != L.nb + nalt * (nalt + 1) / 2) {
    // A longer list may give the free parameters of a nested model (checked with them).
    L.start_list.assign(values.base() + 1, values.base() + 1 + count);
    return true;
  }
  for (int j = 1; j <= L.nb; ++j) L.start[At(j)] = values[At(j)];
  L.start_given = 1;
  return true;
}

// The constants: whether the model holds a full set of alternative-specific constants.
void CountConstants(ChoiceModelParameterLayoutRecord& L, int nalt) {
  bool shared = false;
  std::vector<int> own(static_cast<std::size_t>(nalt) + 1, 0);
  L.asc_count = 0;
  for (int j = 1; j <= L.nb; ++j) {
    int holders = 0, holder = 0;
    for (int a = 1; a <= nalt; ++a)
      if (L.Usage(a, j) == 1) {
        ++holders;
        holder = a;
      }
    if (holders >= 2) shared = true;
    if (holders == 1) {
      ++L.asc_count;
      own[static_cast<std::size_t>(holder)] = 1;
    }
  }
  int with_own = 0;
  for (int a = 1; a <= nalt; ++a) with_own += own[static_cast<std::size_t>(a)];
  // Alternatives are counted here, not coefficients: two constants on one alternative add 2 to
  // asc_count but 1 to with_own. With 4 alternatives a full set needs exactly 3 with their own.
  L.full_asc_set = (!shared && with_own == nalt - 1) ? 1 : 0;
  L.constants_only = (L.nb > 0 && L.asc_count == L.nb) ? 1 : 0;
}

}  // namespace

// Gives each full coefficient a positive free number or a negative index into the fixed values.
// Labels A, B, A, C with B fixed at 2 give the map 1, -1, 1, 2, two free parameters and
// fixed_value[1] = 2. Fixed entries are numbered first, so the second pass can tell them by their
// sign.
void BuildParameterFreeMap(const ChoiceModelParameterLayoutRecord& L, ParameterFreeMapRecord& F,
                           int& err) {
  F.nf = 0;
  F.fixed_count = 0;
  F.active = 0;
  for (int k = 1; k <= L.k; ++k) F.map[At(k)] = k;
  int f = 0;
  for (int k = 1; k <= L.k; ++k)
    if (L.fixed[At(k)] == 1) {
      ++f;
      F.map[At(k)] = -f;
      F.fixed_value[At(f)] = L.start[At(k)];
    }
  F.fixed_count = f;
  for (int k = 1; k <= L.k; ++k) {
    int earlier = 0;
    for (int j = 1; j < k; ++j)
      if (L.label[At(j)] == L.label[At(k)]) {
        earlier = j;
        break;
      }
    if (earlier > 0) {
      if (L.fixed[At(earlier)] != L.fixed[At(k)]) {
        Fail(err, 76, "Your model forces a free parameter equal to a fixed one.");
        return;
      }
      // A tied coefficient takes over the entry of the first one with its label, so the start or
      // fixed value of that first one counts. This works because earlier entries are already
      // final.
      F.map[At(k)] = F.map[At(earlier)];
      continue;
    }
    if (F.map[At(k)] >= 0) {
      ++F.nf;
      F.map[At(k)] = F.nf;
      F.free_start[At(F.nf)] = L.start[At(k)];
    }
  }
  // Zero means nothing is fixed or tied; the map is then the identity, and expanding or
  // contracting returns without touching its arrays.
  F.active = F.nf < L.k ? 1 : 0;
}

// The map copies starts and fixed values, so it is built after the USET step; an error there
// leaves the map as it was.
void ReadUsetAndBuildFreeMap(ChoiceModelParameterLayoutRecord& L, ParameterFreeMapRecord& F,
                             int& err) {
  ReadUsetStartValues(L, err);
  if (err != 0) return;
  BuildParameterFreeMap(L, F, err);
}

void CheckStartValueCount(const ChoiceModelParameterLayoutRecord& L,
                          const ParameterFreeMapRecord& F, int& err) {
  // A longer list passes and its surplus is ignored. A shorter one must be refused, because
  // FreeChoiceStartValues reads nf entries from it without a test.
  if (!L.start_list.empty() && static_cast<int>(L.start_list.size()) < F.nf)
    FailChoiceSetUp(err, 65, "Wrong number of start values were given");
}

// Works in place on v, counted from 1, with w as work space of the full size. Mode 1 expands a
// parameter vector; any other mode expands a symmetric matrix stored as its lower triangle by
// rows.
void ExpandChoiceModelParameters(const ParameterFreeMapRecord& F, double* v, double* w, int n,
                                 int mode) {
  if (F.active == 0) return;
  if (mode == 1) {
    for (int k = 1; k <= n; ++k) {
      const int m = F.map[At(k)];
      // With the map 1, -1, 1, 2 and fixed value 2, the free vector (7, 9) becomes (7, 2, 7, 9).
      // Writing straight into v would put 2 over the 9 that the fourth element still needs.
      w[k] = m > 0 ? v[m] : F.fixed_value[At(-m)];
    }
    std::copy(w + 1, w + n + 1, v + 1);
    return;
  }
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= i; ++j) {
      const int a = F.map[At(i)], b = F.map[At(j)];
      double x = 0.0;
      if (a > 0 && b > 0) {
        // Ties can make the map fall as the index rises, so the pair is put in order before the
        // triangle is addressed: (3, 2) is element 3 * 2 / 2 + 2 = 5. Rows and columns of fixed
        // coefficients stay zero.
        const int r = std::max(a, b), c = std::min(a, b);
        x = v[r * (r - 1) / 2 + c];
      }
      w[i * (i - 1) / 2 + j] = x;
    }
  std::copy(w + 1, w + n * (n + 1) / 2 + 1, v + 1);
}

// The reverse of the expansion, in place on f: mode 0 takes values, mode 1 sums a gradient and
// mode 2 sums a second-derivative matrix. Another mode changes nothing.
void ContractChoiceModelParameters(const ParameterFreeMapRecord& F, double* f, int n, double* w,
                                   int nf, int mode) {
  if (F.active == 0) return;
  if (mode == 2) {
    std::fill(w + 1, w + nf * (nf + 1) / 2 + 1, 0.0);
    for (int k = 1; k <= n; ++k)
      for (int i = 1; i <= n; ++i) {
        const int a = F.map[At(k)], b = F.map[At(i)];
        // Runs over all ordered pairs but keeps the lower triangle of the free matrix. If
        // coefficients 1 and 3 are tied, their diagonal element becomes f11 + 2 * f13 + f33, as
        // the chain rule requires.
        if (a <= 0 || b <= 0 || b > a) continue;
        const int r = std::max(k, i), c = std::min(k, i);
        w[a * (a - 1) / 2 + b] += f[r * (r - 1) / 2 + c];
      }
    std::copy(w + 1, w + nf * (nf + 1) / 2 + 1, f + 1);
    return;
  }
  if (mode == 0) {
    // Tied coefficients share one value, so the first holder is taken and nothing is added: (7, 2,
    // 7, 9) goes back to (7, 9).
    for (int j = 1; j <= nf; ++j)
      for (int k = 1; k <= n; ++k)
        if (F.map[At(k)] == j) {
          w[j] = f[k];
          break;
        }
  } else if (mode == 1) {
    // Derivatives of tied coefficients add up and those of fixed ones drop out: with the map 1,
    // -1, 1, 2 the gradient (1, 5, 2, 4) becomes (3, 4).
    std::fill(w + 1, w + nf + 1, 0.0);
    for (int k = 1; k <= n; ++k)
      if (F.map[At(k)] > 0) w[F.map[At(k)]] += f[k];
  } else {
    return;
  }
  std::copy(w + 1, w + nf + 1, f + 1);
}

std::vector<double> FullChoiceParameters(const ParameterFreeMapRecord& F, const double* b, int n,
                                         int K) {
  std::vector<double> full(static_cast<std::size_t>(K) + 2, 0.0), work(full.size(), 0.0);
  // b counts from 0 and the result from 1, with element 0 unused. When no coefficient is fixed or
  // tied, this copy is already the full vector.
  std::copy(b, b + n, full.begin() + 1);
  ExpandChoiceModelParameters(F, full.data(), work.data(), K, 1);
  return full;
}

void FreeChoiceStartValues(const ChoiceModelParameterLayoutRecord& L,
                           const ParameterFreeMapRecord& F, const std::vector<double>& start,
                           std::vector<double>& b) {
  const int K = L.k;
  const int n = F.nf;
  std::vector<double> f(start), w(f.size() + 2, 0.0);
  f.resize(static_cast<std::size_t>(K) + 2, 0.0);
  // Contracts a copy, so the caller's full starts survive. b counts from 1 and must already have
  // room for element nf.
  ContractChoiceModelParameters(F, f.data(), K, w.data(), n, 0);
  for (int j = 1; j <= n; ++j) b[static_cast<std::size_t>(j)] = f[static_cast<std::size_t>(j)];
  // A list held back by ReadStartValues is in free order and replaces the contracted values
  // entirely.
  if (!L.start_list.empty())
    for (int j = 1; j <= n; ++j)
      b[static_cast<std::size_t>(j)] = L.start_list[static_cast<std::size_t>(j - 1)];
}

void ReadParameterLabelList(ChoiceModelParameterLayoutRecord& L, int position, int& count,
                            int& err) {
  constexpr int kLabelLimit = 150;
  std::vector<EngineName> labels;
  err = 0;
  count = 0;
  int p = position;
  for (;;) {
    std::string item;
    while (Cmd(p) != ',' && Cmd(p) != ';' && Cmd(p) != '$') item += Cmd(p++);
    const std::size_t underscore = item.find('_');
    int copies = 0;
    // Digits before the first underscore ask for numbered copies: 3_GAM gives "GAM 1", "GAM 2" and
    // "GAM 3", the blank holding the place of a second digit. Other items, such as B_COST, are
    // plain labels.
    if (underscore != std::string::npos && underscore > 0 &&
        std::all_of(item.begin(), item.begin() + static_cast<std::ptrdiff_t>(underscore),
                    [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; })) {
      // More than three digits cannot be within the limit, so they are refused without a
      // conversion that could overflow.
      copies = underscore <= 3 ? std::stoi(item.substr(0, underscore)) : kLabelLimit + 1;
      if (copies < 1 || copies > kLabelLimit) {
        Fail(err, 72, "num_symbol, num negative or greater than 150");
        return;
      }
      const std::string stem = item.substr(underscore + 1, 6);
      for (int i = 1; i <= copies; ++i) {
        std::string digits = std::to_string(i);
        if (digits.size() < 2) digits = " " + digits;
        labels.emplace_back(UpperCased(stem + digits));
      }
    } else {
      labels.emplace_back(UpperCased(item.substr(0, 8)));
    }
    if (static_cast<int>(labels.size()) > kLabelLimit) {
      Fail(err, 71, "Too many parameters in list (over 150)");
      return;
    }
    if (Cmd(p) != ',') break;
    ++p;
  }
  // Each label is tested against the reserved words and the names already in use; the first clash
  // ends the call with count still 0 and no label stored.
  for (const EngineName& label : labels) {
    std::string kind;
    if (label == EngineName("PI") || label == EngineName("N"))
      kind = "RsrvdWrd";
    else if (FindVariable(label) > 0)
      kind = "Variable";
    else if (FindScalar(label) > 0)
      kind = "ScalarNm";
    else if (FindMatrix(label) > 0)
      kind = "MatrixNm";
    else if (FindNamelist(label) > 0)
      kind = "Namelist";
    if (!kind.empty()) {
      Fail(
          err, 77,
          "Invalid parameter name (;label) " + std::string(label.padded()) + " is a " + kind + ".");
      return;
    }
  }
  count = static_cast<int>(labels.size());
  for (int j = 1; j <= count; ++j) L.label[At(j)] = labels[static_cast<std::size_t>(j - 1)];
}

void SetUpExtendedChoiceModel(ChoiceModelParameterLayoutRecord& L, ChoiceSetTablesRecord& t,
                              MixedLogitSetupRecord& mixed, ParameterFreeMapRecord& free_map,
                              const DiscreteOptionsRecord& options, int& err,
                              std::string& unbuilt) {
  // Everything the readers below add to or leave unset is cleared first, so that no usage, label
  // or start of an earlier call remains.
  err = 0;
  std::fill(L.usage.begin(), L.usage.end(), 0);
  std::fill(L.branch_usage.begin(), L.branch_usage.end(), 0);
  std::fill(L.limb_usage.begin(), L.limb_usage.end(), 0);
  std::fill(L.trunk_usage.begin(), L.trunk_usage.end(), 0);
  L.term_sets.clear();
  L.start_list.clear();
  L.nested = 0;
  L.iv_first = 0;
  unbuilt.clear();
  L.nb = L.na = L.ng = L.nt = L.k = 0;
  L.start_given = 0;
  L.fixed_nonzero = 0;
  for (int j = 1; j <= kMaxChoiceParameters; ++j) {
    L.label[At(j)] = EngineName();
    L.start[At(j)] = 0.0;
    L.fixed[At(j)] = 0;
  }
  const int lhs = ModelVariableList.lhs_count;
  if (lhs < 1 || lhs > 3) {
    Fail(err, 16);
    return;
  }
  if (!ReadUtilityLists(L, t, err)) return;
  // ReadFixedValues searches labels 1 to k, so k must be set before it runs; with k at 0 each name
  // would be reported as missing.
  L.k = L.nb;
  const int fix = SubcommandValuePosition("FIX");
  // Under latent classes ;FIX ties classes (latent_class_logit_spec.cpp).
  const bool latent = LatentClassLogitInForce(L.form);
  if (fix > 0 && !latent && !ReadFixedValues(L, fix, err)) return;
  const int start = SubcommandValuePosition("STA");
  if (start > 0 && !ReadStartValues(L, t.nalt, start, err)) return;
  ReadModelForm(L, t, err, unbuilt);
  if (err != 0) return;
  if (L.form.stop_after_mnl == 2 && !AddSecondStepInclusiveValue(L, t)) {
    err = kChoiceSetUpReported;
    return;
  }
  CountConstants(L, t.nalt);
  ReadIiaTestList(t);
  FixExcludedConstants(L, t);
  // From here the first form that applies lays out its own parameters and ends the set-up. The
  // order of these tests therefore decides which routine serves a model with several switches set.
  if (L.form.mnp != 0) {
    AddProbitParameters(L, t, free_map, options.random_parameters, err);
    return;
  }
  if (latent) return AddLatentClassParameters(L, t, mixed, free_map, options, err, unbuilt);
  if (MixedLogitFormInForce(L.form))
    return AddMixedLogitParameters(L, t, mixed, free_map, options, err, unbuilt);
  // The forms that the nested kernel computes fit by full information also with one branch.
  const bool extended =
      L.form.box_cox > 0 || (L.form.covariance_heterogeneity > 0 && L.form.hev == 0);
  L.nh = L.nbc = L.bcx_lambda = 0;
  L.bc_of.clear();
  L.chooser_variable.clear();
  L.hev_g = 0;
  // The heteroscedastic extreme value model and the generalized nested logit lay out their
  // own parameters after the betas.
  if (L.form.hev == 1) return AddHevParameters(L, t, free_map, err);
  if (L.form.gnl == 1)
    return AddGnlParameters(L, t, free_map, options.random_parameters, err, unbuilt);
  // More than one branch, limb or trunk, or any coefficient above the alternatives, needs the
  // nested layout. A single-branch Box-Cox model comes here too, through extended.
  if (t.branch_total > 1 || t.limb_total > 1 || t.trunk_count > 1 || L.na + L.ng + L.nt > 0 ||
      extended) {
    AddIvParameters(L, t, free_map, err);
    return;
  }
  // The plain model has no parameters beyond the betas, so a list that did not match their number
  // has nothing left to match.
  if (!L.start_list.empty()) {
    Fail(err, 65, "Wrong number of start values were given");
    return;
  }
  ReadUsetAndBuildFreeMap(L, free_map, err);
}

}  // namespace tbk
