// The verb tables as stored, with their lookups and the reader's verb aliases. The tables are
// constant data; the lookups are small loops over them.
#include "fsrc/core/verb_tables.h"

#include <array>

namespace tbk {
namespace {

using Entry = std::string_view;

// General verbs, slots 1 to 100 (index 0 unused). Slot 18 and 43 to 45 are four blanks; the
// lower-case entries 19, 22, 23 and 26 never match an upper-cased verb.
constexpr std::array<Entry, kGeneralVerbSlots + 1> kGeneralVerbs = {
    "",     "ANAL", "DRAW", "LIST", "MAKE", "RENA", "OPEN", "READ", "CREA", "CALC",
    "SAMP",                                                                          //  1-10
    "REJE", "MODE", "MATR", "EXEC", "STOP", "SAVE", "LOAD", "    ", "show", "WRIT",  // 11-20
    "CLIS", "libr", "extr", "RECO", "INCL", "data", "EXTR", "ROWS", "APPE", "STRI",  // 21-30
    "PENS", "DELE", "RESE", "DATA", "TIME", "DATE", "PERI", "CLOS", "GOTO", "LABE",  // 31-40
    "SETP", "TAGS", "    ", "    ", "    ", "DOIF", "DOUN", "DOWH", "DOFO", "ENDD",  // 41-50
    "LOCA", "LAST", "DISP", "DEFA", "MERG", "NOTI", "IMPO", "EXPO", "SETG", "SETC",  // 51-60
    "HALT", "DEFI", "CELL", "REOR", "    ", "    ", "    ", "    ", "    ", "    ",  // 61-70
    "    ", "    ", "    ", "    ", "    ", "    ", "    ", "    ", "    ", "    ",  // 71-80
    "    ", "    ", "    ", "    ", "    ", "    ", "    ", "    ", "    ", "    ",  // 81-90
    "    ", "    ", "    ", "    ", "    ", "    ", "    ", "    ", "    ", "    ",  // 91-100
};

// Distribution names of GLIM;Model=, stored between the general verbs and the model verbs.
constexpr std::array<Entry, kDistributionNameCount + 1> kDistributionNames = {
    "",     "PROB", "LOGI", "GOMP", "CLOG", "BURR", "LINE", "POIS", "LOGN",
    "NEGB", "NB1 ", "NB2 ", "NBP ", "POLY", "GP  ", "PGAM", "GAMM", "BETA",
    "NORM", "WEIB", "RAYL", "INVE", "BINO", "GEOM", "POWE", "EXPO", "ARCT",
};

// Model verbs, slots 1 to 150 (index 0 unused); the slot is the model number. Slot 28 is
// blank, 53 and 64 are lower case, 132 to 150 blank.
constexpr std::array<Entry, kModelVerbSlots + 1> kModelVerbs = {
    "",     "CRMO", "2SLS", "TOBI", "TRUN", "PLOT", "PROB", "LOGI", "SWIT", "BIVA",
    "ORDE",                                                                          //   1-10
    "DSTA", "SELE", "NAME", "DISC", "SURE", "HIST", "CROS", "GROU", "LOGN", "MINI",  //  11-20
    "3SLS", "INCI", "FRON", "SURV", "SORT", "POIS", "IDEN", "    ", "NPRE", "MSCO",  //  21-30
    "ARMA", "REGR", "OLSQ", "MPLO", "TSCS", "FPLO", "BOXC", "HREG", "WALD", "NLSQ",  //  31-40
    "SPLO", "FINT", "NLSU", "MAXI", "VOSK", "NEGB", "NTOB", "MPRO", "BTOB", "GAMM",  //  41-50
    "SPEC", "KERN", "revi", "SEMI", "COMP", "LOGL", "BURR", "GOMP", "GMME", "CLAS",  //  51-60
    "TABL", "BINA", "QREG", "2sls", "MIMI", "MATC", "GLIM", "OLOG", "HLOG", "GVOS",  //  61-70
    "RPLO", "LCLO", "MNPR", "ECLO", "VOCO", "CPLO", "LOWE", "SOLV", "FUNC", "GMXL",  //  71-80
    "BCLO", "SMNL", "FRAC", "QCRE", "LCRP", "NLRP", "RPMI", "RPMA", "RRLO", "IMPU",  //  81-90
    "ARCT", "PART", "LIML", "DECO", "SLCL", "TREA", "SIMU", "TCOR", "PCOR", "EC2S",  //  91-100
    "RE2S", "FE2S", "FD2S", "FREQ", "BOXP", "PPLO", "CORR", "QUAN", "ANOV", "DOGI",  // 101-110
    "MEAN", "ALPH", "BLPL", "FEML", "REML", "SEQL", "RPNL", "ROST", "RPRR", "LCRR",  // 111-120
    "BWMN", "BWRP", "IVOP", "REFG", "PSMA", "GRPS", "MIOP", "IVPO", "IVNE", "HCLO",  // 121-130
    "MTMD", "    ", "    ", "    ", "    ", "    ", "    ", "    ", "    ", "    ",  // 131-140
    "    ", "    ", "    ", "    ", "    ", "    ", "    ", "    ", "    ", "    ",  // 141-150
};

// Model titles by model number, as stored (40 and 41 in this order, 67 repeating 58).
constexpr std::array<Entry, 69> kModelTitles = {
    "",
    "Linear Regression",
    "Two Stage Lst.Sqr",
    "Tobit - Censored",
    "Truncation",
    "Plotter",
    "Probit",
    "Logit",
    "Switching Regr",
    "Bivariate Probit",
    "Ordered Probit",
    "Dstat",
    "Selection",
    "Namelist",
    "Discrete Choice",
    "SURE",
    "Histogram",
    "Crosstab",
    "Grouped Data Regr",
    "Lognormal Regr",
    "Minimization",
    "3 Stage Lst.Sqr.",
    "Incidental Trunc.",
    "Frontier",
    "Survival",
    "Sort",
    "Poisson Regr.",
    "Identify",
    "Panel Regression",
    "NonParametric Reg.",
    "Maximum Score",
    "ARMAX",
    "Linear Regression",
    "Linear Regression",
    "MPLOT",
    "Time Series Cros.",
    "FPLOT",
    "Box Cox Regr.",
    "Hetero. Regr.",
    "Wald",
    "SPLOT",
    "Nonlinear LstSqr",
    "Function Integrate",
    "Nonlinear SURE",
    "Maximization",
    "VOSKAR/Disc Choice",
    "Negative Binomial",
    "Nested Tobit",
    "Multivariate Probit",
    "Bivariate Tobit",
    "Gamma (Count) Regr.",
    "Spectral Analysis",
    "Kernel Density",
    "Review Tables",
    "Semiparametric (K&S)",
    "CompLogLog Model",
    "LogLinear Models",
    "Burr Binary Choice",
    "Gompertz Binary Ch.",
    "GMME - GM Moments",
    "Classification",
    "Tables - DSTATS",
    "Analyze Binary Ch",
    "Quantile Regression",
    "Panel 2SLS",
    "MIMIC Models",
    "PScore Matching",
    "Gompertz Binary Ch.",
    "Arctan Binary Choice",
};

// The general vocabulary the reader walks beside the model table: 150 positions.
constexpr int kNeverMatchPositions = 2;
constexpr int kBlankPositions = 4;
constexpr int kVocabularySize =
    kGeneralVerbSlots + kNeverMatchPositions + kDistributionNameCount + kBlankPositions + 18;
static_assert(kVocabularySize == kModelVerbSlots, "the vocabulary runs beside the model table");

Entry VocabularyEntry(int k) {
  if (k <= kGeneralVerbSlots) return kGeneralVerbs[k];
  k -= kGeneralVerbSlots;
  if (k <= kNeverMatchPositions) return {};  // never equal to a 4-character verb
  k -= kNeverMatchPositions;
  if (k <= kDistributionNameCount) return kDistributionNames[k];
  k -= kDistributionNameCount;
  if (k <= kBlankPositions) return "    ";
  k -= kBlankPositions;
  return kModelVerbs[k];
}

struct Alias {
  Entry typed;
  Entry becomes;
};

constexpr std::array<Alias, 5> kFirstStageAliases = {{
    {"DUMP", "SAVE"},
    {"QUIT", "STOP"},
    {"EXIT", "STOP"},
    {"CLEA", "CREA"},
    {"MXCL", "MATR"},
}};

constexpr std::array<Alias, 10> kSecondStageAliases = {{
    {"CLEA", "CREA"},
    {"CLOG", "DISC"},
    {"MLOG", "LOGI"},
    {"BLOG", "LOGI"},
    {"OPRO", "ORDE"},
    {"MIOP", "ORDE"},
    {"BVPR", "BIVA"},
    {"MVPR", "MPRO"},
    {"ECLO", "VOSK"},
    {"CLCO", "VOCO"},
}};

std::string ApplyAlias(std::string_view verb, const auto& aliases) {
  std::string v = PadVerb(verb);
  for (const Alias& a : aliases)
    if (v == a.typed) return std::string(a.becomes);
  return v;
}

}  // namespace

std::string_view GeneralVerbEntry(int slot) {
  return slot >= 1 && slot <= kGeneralVerbSlots ? kGeneralVerbs[slot] : "    ";
}

std::string_view ModelVerbEntry(int slot) {
  return slot >= 1 && slot <= kModelVerbSlots ? kModelVerbs[slot] : "    ";
}

std::string_view DistributionNameEntry(int k) {
  return k >= 1 && k <= kDistributionNameCount ? kDistributionNames[k] : "    ";
}

std::string_view ModelTitleEntry(int model) {
  static const std::array<std::string, kModelTitleSlots + 1> padded = [] {
    std::array<std::string, kModelTitleSlots + 1> t;
    for (int i = 1; i <= kModelTitleSlots; ++i) {
      t[i] = i < static_cast<int>(kModelTitles.size()) ? std::string(kModelTitles[i]) : "";
      t[i].resize(kModelTitleLength, ' ');
    }
    return t;
  }();
  static const std::string blank(kModelTitleLength, ' ');
  return model >= 1 && model <= kModelTitleSlots ? std::string_view(padded[model])
                                                 : std::string_view(blank);
}

std::string PadVerb(std::string_view text) {
  std::string v(text.substr(0, 4));
  v.resize(4, ' ');
  return v;
}

std::string ApplyFirstVerbAlias(std::string_view verb) {
  return ApplyAlias(verb, kFirstStageAliases);
}

std::string ApplySecondVerbAlias(std::string_view verb) {
  return ApplyAlias(verb, kSecondStageAliases);
}

VerbLookup LookUpReaderVerb(std::string_view verb) {
  const std::string v = PadVerb(verb);
  VerbLookup result;
  for (int k = 1; k <= kModelVerbSlots; ++k) {
    if (VocabularyEntry(k) == v) result.found = true;
    if (kModelVerbs[k] == v) {
      result.found = true;
      result.model = true;
      result.model_number = k;
      return result;
    }
  }
  return result;
}

int FindGeneralVerb(std::string_view verb) {
  const std::string v = PadVerb(verb);
  for (int slot = 1; slot <= kGeneralVerbSlots; ++slot)
    if (kGeneralVerbs[slot] == v) return slot;
  return 0;
}

int RecodeModelNumber(int model_number) {
  switch (model_number) {
    case 32:  // REGR
    case 33:  // OLSQ
      return 1;
    case 40:  // NLSQ
      return 20;
    case 125:  // PSMA
      return 66;
    default:
      return model_number;
  }
}

}  // namespace tbk
