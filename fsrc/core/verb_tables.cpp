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

// Each named general verb number holds its verb.
static_assert(kGeneralVerbs[kVerbAnalyze] == "ANAL");
// The array is constexpr, so a wrong number stops the build instead of surfacing as a misread
// command. Each non-blank verb occurs once in the table, so its assertion pins the constant to one
// slot: DRAW can only be 2. Inserting a verb in the middle shifts the slots after it and makes
// their assertions fail.
static_assert(kGeneralVerbs[kVerbDraw] == "DRAW");
static_assert(kGeneralVerbs[kVerbList] == "LIST");
static_assert(kGeneralVerbs[kVerbMake] == "MAKE");
static_assert(kGeneralVerbs[kVerbRename] == "RENA");
static_assert(kGeneralVerbs[kVerbOpen] == "OPEN");
static_assert(kGeneralVerbs[kVerbRead] == "READ");
static_assert(kGeneralVerbs[kVerbCreate] == "CREA");
static_assert(kGeneralVerbs[kVerbCalculate] == "CALC");
static_assert(kGeneralVerbs[kVerbSample] == "SAMP");
static_assert(kGeneralVerbs[kVerbReject] == "REJE");
static_assert(kGeneralVerbs[kVerbModel] == "MODE");
static_assert(kGeneralVerbs[kVerbMatrix] == "MATR");
static_assert(kGeneralVerbs[kVerbExecute] == "EXEC");
static_assert(kGeneralVerbs[kVerbStop] == "STOP");
static_assert(kGeneralVerbs[kVerbSave] == "SAVE");
static_assert(kGeneralVerbs[kVerbLoad] == "LOAD");
// Weaker than its neighbours: slots 43 to 45 and 65 to 100 hold the same four blanks, so this
// shows only that the constant names some blank slot, not which one.
static_assert(kGeneralVerbs[kVerbBlank] == "    ");
static_assert(kGeneralVerbs[kVerbWrite] == "WRIT");
static_assert(kGeneralVerbs[kVerbClist] == "CLIS");
static_assert(kGeneralVerbs[kVerbRecode] == "RECO");
static_assert(kGeneralVerbs[kVerbInclude] == "INCL");
// The comparison is case-sensitive, so this holds for slot 27 and not for the lower-case "extr" in
// slot 23.
static_assert(kGeneralVerbs[kVerbExtract] == "EXTR");
static_assert(kGeneralVerbs[kVerbRows] == "ROWS");
static_assert(kGeneralVerbs[kVerbAppend] == "APPE");
static_assert(kGeneralVerbs[kVerbString] == "STRI");
static_assert(kGeneralVerbs[kVerbPens] == "PENS");
static_assert(kGeneralVerbs[kVerbDelete] == "DELE");
static_assert(kGeneralVerbs[kVerbReset] == "RESE");
// Slot 34, not the lower-case "data" of slot 26.
static_assert(kGeneralVerbs[kVerbData] == "DATA");
static_assert(kGeneralVerbs[kVerbTime] == "TIME");
static_assert(kGeneralVerbs[kVerbDate] == "DATE");
static_assert(kGeneralVerbs[kVerbPeriod] == "PERI");
static_assert(kGeneralVerbs[kVerbClose] == "CLOS");
static_assert(kGeneralVerbs[kVerbGoTo] == "GOTO");
static_assert(kGeneralVerbs[kVerbLabel] == "LABE");
static_assert(kGeneralVerbs[kVerbSetPanel] == "SETP");
static_assert(kGeneralVerbs[kVerbTags] == "TAGS");
// The blanks in slots 43 to 45 keep this verb at 46. Removing them would renumber it and the verbs
// that follow.
static_assert(kGeneralVerbs[kVerbDoIf] == "DOIF");
static_assert(kGeneralVerbs[kVerbDoUntil] == "DOUN");
static_assert(kGeneralVerbs[kVerbDoWhile] == "DOWH");
static_assert(kGeneralVerbs[kVerbDoFor] == "DOFO");
static_assert(kGeneralVerbs[kVerbEndDo] == "ENDD");
static_assert(kGeneralVerbs[kVerbLocal] == "LOCA");
static_assert(kGeneralVerbs[kVerbLast] == "LAST");
static_assert(kGeneralVerbs[kVerbDisplay] == "DISP");
static_assert(kGeneralVerbs[kVerbDefaults] == "DEFA");
static_assert(kGeneralVerbs[kVerbMerge] == "MERG");
static_assert(kGeneralVerbs[kVerbNoTime] == "NOTI");
static_assert(kGeneralVerbs[kVerbImport] == "IMPO");
static_assert(kGeneralVerbs[kVerbExport] == "EXPO");
static_assert(kGeneralVerbs[kVerbSetGroup] == "SETG");
static_assert(kGeneralVerbs[kVerbSetChoice] == "SETC");
static_assert(kGeneralVerbs[kVerbHalt] == "HALT");
static_assert(kGeneralVerbs[kVerbDefine] == "DEFI");
static_assert(kGeneralVerbs[kVerbCell] == "CELL");
static_assert(kGeneralVerbs[kVerbReorder] == "REOR");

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

// Each named model number holds its model verb (a recode target holds the verb stored at its
// slot, whatever the verbs recoded to it).
static_assert(kModelVerbs[kModelVerbSlots] == "    ");
// This constant is a count, not a model number. EC2S stands only in slot 100, so the assertion
// fixes the count at 100, the highest model number for which ModelTitleEntry returns a stored
// title or its padding.
static_assert(kModelVerbs[kModelTitleSlots] == "EC2S");
// This is a width, checked the same way: MINI stands only in slot 20, so titles are 20 characters
// wide. The longest stored ones, such as "Arctan Binary Choice", fill that width exactly. A longer
// title would be cut by the resize in ModelTitleEntry.
static_assert(kModelVerbs[kModelTitleLength] == "MINI");
// Slot 1 is also where RecodeModelNumber sends REGR (32) and OLSQ (33).
static_assert(kModelVerbs[kModelLinearRegression] == "CRMO");
static_assert(kModelVerbs[kModelTwoStageLeastSquares] == "2SLS");
static_assert(kModelVerbs[kModelTobit] == "TOBI");
static_assert(kModelVerbs[kModelTruncation] == "TRUN");
static_assert(kModelVerbs[kModelPlot] == "PLOT");
static_assert(kModelVerbs[kModelProbit] == "PROB");
static_assert(kModelVerbs[kModelLogit] == "LOGI");
static_assert(kModelVerbs[kModelSwitchingRegression] == "SWIT");
static_assert(kModelVerbs[kModelBivariateProbit] == "BIVA");
static_assert(kModelVerbs[kModelOrderedProbit] == "ORDE");
static_assert(kModelVerbs[kModelDescriptiveStatistics] == "DSTA");
static_assert(kModelVerbs[kModelSelection] == "SELE");
static_assert(kModelVerbs[kModelNamelist] == "NAME");
static_assert(kModelVerbs[kModelDiscreteChoice] == "DISC");
static_assert(kModelVerbs[kModelSure] == "SURE");
static_assert(kModelVerbs[kModelHistogram] == "HIST");
static_assert(kModelVerbs[kModelCrosstab] == "CROS");
static_assert(kModelVerbs[kModelGroupedDataRegression] == "GROU");
static_assert(kModelVerbs[kModelLognormalRegression] == "LOGN");
// Slot 20, the number that NLSQ (40) is recoded to.
static_assert(kModelVerbs[kModelMinimize] == "MINI");
static_assert(kModelVerbs[kModelThreeStageLeastSquares] == "3SLS");
static_assert(kModelVerbs[kModelIncidentalTruncation] == "INCI");
static_assert(kModelVerbs[kModelFrontier] == "FRON");
static_assert(kModelVerbs[kModelSurvival] == "SURV");
static_assert(kModelVerbs[kModelSort] == "SORT");
static_assert(kModelVerbs[kModelPoisson] == "POIS");
static_assert(kModelVerbs[kModelIdentify] == "IDEN");
// A blank verb does not pin this number, because slots 132 to 150 would satisfy the assertion as
// well. Take care when changing the constant: a wrong value among those slots would still build.
static_assert(kModelVerbs[kModelPanelRegression] == "    ");
static_assert(kModelVerbs[kModelNonparametricRegression] == "NPRE");
static_assert(kModelVerbs[kModelMaximumScore] == "MSCO");
static_assert(kModelVerbs[kModelArmax] == "ARMA");
static_assert(kModelVerbs[kModelRegress] == "REGR");
static_assert(kModelVerbs[kModelOlsq] == "OLSQ");
static_assert(kModelVerbs[kModelMplot] == "MPLO");
static_assert(kModelVerbs[kModelTimeSeriesCrossSection] == "TSCS");
static_assert(kModelVerbs[kModelFplot] == "FPLO");
static_assert(kModelVerbs[kModelBoxCoxRegression] == "BOXC");
static_assert(kModelVerbs[kModelHeteroscedasticRegression] == "HREG");
static_assert(kModelVerbs[kModelWald] == "WALD");
static_assert(kModelVerbs[kModelNonlinearLeastSquares] == "NLSQ");
static_assert(kModelVerbs[kModelSplot] == "SPLO");
static_assert(kModelVerbs[kModelFunctionIntegration] == "FINT");
static_assert(kModelVerbs[kModelNonlinearSure] == "NLSU");
static_assert(kModelVerbs[kModelMaximize] == "MAXI");
static_assert(kModelVerbs[kModelVoskar] == "VOSK");
static_assert(kModelVerbs[kModelNegativeBinomial] == "NEGB");
static_assert(kModelVerbs[kModelNestedTobit] == "NTOB");
static_assert(kModelVerbs[kModelMultivariateProbit] == "MPRO");
static_assert(kModelVerbs[kModelBivariateTobit] == "BTOB");
static_assert(kModelVerbs[kModelGammaRegression] == "GAMM");
static_assert(kModelVerbs[kModelSpectralAnalysis] == "SPEC");
static_assert(kModelVerbs[kModelKernelDensity] == "KERN");
static_assert(kModelVerbs[kModelReviewTables] == "revi");
static_assert(kModelVerbs[kModelSemiparametric] == "SEMI");
static_assert(kModelVerbs[kModelComplementaryLogLog] == "COMP");
static_assert(kModelVerbs[kModelLogLinear] == "LOGL");
static_assert(kModelVerbs[kModelBurr] == "BURR");
static_assert(kModelVerbs[kModelGompertz] == "GOMP");
static_assert(kModelVerbs[kModelGeneralizedMethodOfMoments] == "GMME");
static_assert(kModelVerbs[kModelClassification] == "CLAS");
static_assert(kModelVerbs[kModelTables] == "TABL");
static_assert(kModelVerbs[kModelBinaryChoiceAnalysis] == "BINA");
static_assert(kModelVerbs[kModelQuantileRegression] == "QREG");
// Differs from the entry in slot 2 only by case. An upper-cased 2SLS matches slot 2, so looking up
// a typed verb does not yield 64.
static_assert(kModelVerbs[kModelPanelTwoStageLeastSquares] == "2sls");
static_assert(kModelVerbs[kModelMimic] == "MIMI");
static_assert(kModelVerbs[kModelPropensityScoreMatching] == "MATC");
static_assert(kModelVerbs[kModelGlim] == "GLIM");
static_assert(kModelVerbs[kModelOrderedLogit] == "OLOG");
static_assert(kModelVerbs[kModelHeteroscedasticLogit] == "HLOG");
static_assert(kModelVerbs[kModelGeneralizedNestedLogit] == "GVOS");
static_assert(kModelVerbs[kModelRandomParametersLogit] == "RPLO");
static_assert(kModelVerbs[kModelLatentClassLogit] == "LCLO");
static_assert(kModelVerbs[kModelMultinomialProbit] == "MNPR");
// The second alias stage turns ECLO into VOSK, so a verb that has passed through it looks up as
// model 45 and not as this slot, 74.
static_assert(kModelVerbs[kModelErrorComponentsLogit] == "ECLO");
static_assert(kModelVerbs[kModelVoco] == "VOCO");
static_assert(kModelVerbs[kModelContourPlot] == "CPLO");
static_assert(kModelVerbs[kModelLowess] == "LOWE");
static_assert(kModelVerbs[kModelSolve] == "SOLV");
static_assert(kModelVerbs[kModelFunction] == "FUNC");
static_assert(kModelVerbs[kModelGeneralizedMixedLogit] == "GMXL");
static_assert(kModelVerbs[kModelBoxCoxLogit] == "BCLO");
static_assert(kModelVerbs[kModelScaledMultinomialLogit] == "SMNL");
static_assert(kModelVerbs[kModelFractionalResponse] == "FRAC");
static_assert(kModelVerbs[kModelQcre] == "QCRE");
static_assert(kModelVerbs[kModelLatentClassRandomParameters] == "LCRP");
static_assert(kModelVerbs[kModelNonlinearRandomParameters] == "NLRP");
static_assert(kModelVerbs[kModelRandomParametersMinimize] == "RPMI");
static_assert(kModelVerbs[kModelRandomParametersMaximize] == "RPMA");
static_assert(kModelVerbs[kModelRandomRegretLogit] == "RRLO");
static_assert(kModelVerbs[kModelImpute] == "IMPU");
static_assert(kModelVerbs[kModelArctangent] == "ARCT");
static_assert(kModelVerbs[kModelPartialEffects] == "PART");
static_assert(kModelVerbs[kModelLiml] == "LIML");
static_assert(kModelVerbs[kModelDecomposition] == "DECO");
static_assert(kModelVerbs[kModelScaledLatentClassLogit] == "SLCL");
static_assert(kModelVerbs[kModelTreatmentEffects] == "TREA");
static_assert(kModelVerbs[kModelSimulate] == "SIMU");
static_assert(kModelVerbs[kModelTetrachoricCorrelation] == "TCOR");
static_assert(kModelVerbs[kModelErrorComponentsTwoStage] == "EC2S");
static_assert(kModelVerbs[kModelRandomEffectsTwoStage] == "RE2S");
static_assert(kModelVerbs[kModelFixedEffectsTwoStage] == "FE2S");
static_assert(kModelVerbs[kModelFirstDifferenceTwoStage] == "FD2S");
static_assert(kModelVerbs[kModelFrequencies] == "FREQ");
static_assert(kModelVerbs[kModelBoxPlot] == "BOXP");
static_assert(kModelVerbs[kModelProbabilityPlot] == "PPLO");
static_assert(kModelVerbs[kModelCorrelation] == "CORR");
static_assert(kModelVerbs[kModelQuantiles] == "QUAN");
static_assert(kModelVerbs[kModelAnalysisOfVariance] == "ANOV");
static_assert(kModelVerbs[kModelDogit] == "DOGI");
static_assert(kModelVerbs[kModelMeans] == "MEAN");
static_assert(kModelVerbs[kModelAlpha] == "ALPH");
static_assert(kModelVerbs[kModelBlpl] == "BLPL");
static_assert(kModelVerbs[kModelFixedEffectsMultinomialLogit] == "FEML");
static_assert(kModelVerbs[kModelRandomEffectsMultinomialLogit] == "REML");
static_assert(kModelVerbs[kModelSequentialLogit] == "SEQL");
static_assert(kModelVerbs[kModelRandomParametersNonlinear] == "RPNL");
static_assert(kModelVerbs[kModelRoster] == "ROST");
static_assert(kModelVerbs[kModelRandomParametersRandomRegret] == "RPRR");
static_assert(kModelVerbs[kModelLatentClassRandomRegret] == "LCRR");
static_assert(kModelVerbs[kModelBestWorstMultinomialLogit] == "BWMN");
static_assert(kModelVerbs[kModelBestWorstRandomParameters] == "BWRP");
static_assert(kModelVerbs[kModelInstrumentalOrderedProbit] == "IVOP");
static_assert(kModelVerbs[kModelRefg] == "REFG");
// Slot 125, which RecodeModelNumber maps to the MATC number, 66.
static_assert(kModelVerbs[kModelPsmatch] == "PSMA");
static_assert(kModelVerbs[kModelGrps] == "GRPS");
static_assert(kModelVerbs[kModelInstrumentalPoisson] == "IVPO");
static_assert(kModelVerbs[kModelInstrumentalNegbin] == "IVNE");
static_assert(kModelVerbs[kModelHybridChoiceLogit] == "HCLO");
static_assert(kModelVerbs[kModelMtmd] == "MTMD");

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
// These fall at positions 129 to 132 of the vocabulary, after the 26 distribution names, and hold
// four blanks like the unused slots of the verb tables.
constexpr int kBlankPositions = 4;
// The sum is 100 + 2 + 26 + 4 + 18 = 150. The closing 18 positions are filled from the start of
// the model table, CRMO to GROU. Adding a distribution name lengthens the sum, so another part
// must shrink by one to keep the total.
constexpr int kVocabularySize =
    kGeneralVerbSlots + kNeverMatchPositions + kDistributionNameCount + kBlankPositions + 18;
// LookUpReaderVerb uses one counter for both tables. With unequal lengths it would either leave
// the end of the vocabulary unread or ask VocabularyEntry for a position past its last segment.
static_assert(kVocabularySize == kModelVerbSlots, "the vocabulary runs beside the model table");

// Maps a position from 1 to 150 onto the segment that holds it. Each subtraction turns k into a
// 1-based index within the next segment, so the order of the tests must match the order of the sum
// above. Position 105 becomes 5, then 3, and gives GOMP; position 133 becomes 33, 31, 5 and then
// 1, and gives CRMO. The caller must keep k in range, since nothing here checks it.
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

// One replacement rule. The typed side is compared with a verb already cut or padded to four
// characters, so a shorter spelling needs trailing blanks here or it can never match. The
// replacement is returned as it stands and must have four characters too.
struct Alias {
  Entry typed;
  Entry becomes;
};

// None of these replacements appears as a typed form in the second table, so a verb changed here
// passes through the second stage unaltered.
constexpr std::array<Alias, 5> kFirstStageAliases = {{
    {"DUMP", "SAVE"},
    {"QUIT", "STOP"},
    {"EXIT", "STOP"},
    {"CLEA", "CREA"},
    {"MXCL", "MATR"},
}};

// Several rows redirect words that the tables also hold. CLOG is a distribution name, but after
// this stage it looks up as DISC, model 14. MIOP and ECLO have model slots of their own, 127 and
// 74, yet become ORDE (10) and VOSK (45). Applying this table therefore changes which model such a
// verb selects, not just its spelling.
constexpr std::array<Alias, 11> kSecondStageAliases = {{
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
    {"GNLO", "GVOS"},  // the generalized nested logit under its short name
}};

// Makes a single pass and returns at the first match, so a replacement is not itself looked up
// again. The verb is padded first, which lets a long form match: CLEAR is cut to CLEA and becomes
// CREA. A verb without an alias still comes back in its four-character form, so callers get the
// same shape either way.
std::string ApplyAlias(std::string_view verb, const auto& aliases) {
  std::string v = PadVerb(verb);
  for (const Alias& a : aliases)
    if (v == a.typed) return std::string(a.becomes);
  return v;
}

}  // namespace

// A slot outside 1 to 100 gives four blanks instead of an out-of-bounds read, so the result cannot
// tell a bad slot from an unused one. The view refers to a string literal and stays valid for the
// whole run.
std::string_view GeneralVerbEntry(int slot) {
  return slot >= 1 && slot <= kGeneralVerbSlots ? kGeneralVerbs[slot] : "    ";
}

// Returns the verb as stored, including the lower-case ones, and does no recoding: slot 32 gives
// REGR although RecodeModelNumber maps 32 to 1.
std::string_view ModelVerbEntry(int slot) {
  return slot >= 1 && slot <= kModelVerbSlots ? kModelVerbs[slot] : "    ";
}

// Short names keep their padding, so entry 10 is "NB1 " with its trailing blank. Compare it with a
// name that has been through PadVerb.
std::string_view DistributionNameEntry(int k) {
  return k >= 1 && k <= kDistributionNameCount ? kDistributionNames[k] : "    ";
}

// Gives fixed-width titles, so a caller can place them in columns without measuring them. Numbers
// outside 1 to 100 give a blank title of the same width.
std::string_view ModelTitleEntry(int model) {
  // Built once, on the first call, and not changed afterwards. The returned views point into these
  // strings, so the array must stay static; a local one would leave every caller with a dangling
  // view.
  static const std::array<std::string, kModelTitleSlots + 1> padded = [] {
    std::array<std::string, kModelTitleSlots + 1> t;
    for (int i = 1; i <= kModelTitleSlots; ++i) {
      // The stored titles end at 68 while the padded table runs to 100, so this test prevents
      // reading past the stored array. Models 69 to 100 get an empty string, which the resize
      // turns into 20 blanks.
      t[i] = i < static_cast<int>(kModelTitles.size()) ? std::string(kModelTitles[i]) : "";
      t[i].resize(kModelTitleLength, ' ');
    }
    return t;
  }();
  static const std::string blank(kModelTitleLength, ' ');
  return model >= 1 && model <= kModelTitleSlots ? std::string_view(padded[model])
                                                 : std::string_view(blank);
}

// Reduces a word to the four-character form used by the tables: REGRESS becomes "REGR", NB1
// becomes "NB1 ", and an empty word becomes four blanks. Starting the substring at 0 is valid even
// for empty text. Case is left alone, so the caller must upper-case the verb first.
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

// Decides whether a word is known at all and whether it is a model verb, by walking the vocabulary
// and the model table side by side. SAMP is found at position 10 but matches no model slot, so
// only found is set. REGR matches model slot 32, which is returned unrecoded.
VerbLookup LookUpReaderVerb(std::string_view verb) {
  const std::string v = PadVerb(verb);
  VerbLookup result;
  for (int k = 1; k <= kModelVerbSlots; ++k) {
    // No return here, because a model match further on takes precedence over a plain vocabulary
    // match. A blank verb shows this: it is found at position 18 as an unused general slot, then
    // at model slot 28, and comes back as model 28. Callers that do not want this must deal with
    // empty input beforehand.
    if (VocabularyEntry(k) == v) result.found = true;
    if (kModelVerbs[k] == v) {
      result.found = true;
      result.model = true;
      result.model_number = k;
      return result;
    }
  }
  // Reached when no model slot matched. The result then reports a general verb or distribution
  // name through found alone, or is still in its initial state for an unknown word.
  return result;
}

// Searches the general table only, so a model verb or distribution name such as PROB gives 0. The
// scan starts at 1, which leaves 0 free to mean not found. A blank verb is not reported as
// missing: it matches the first blank slot and gives 18.
int FindGeneralVerb(std::string_view verb) {
  const std::string v = PadVerb(verb);
  for (int slot = 1; slot <= kGeneralVerbSlots; ++slot)
    if (kGeneralVerbs[slot] == v) return slot;
  return 0;
}

// Merges model numbers that share an implementation number: 32 and 33 become 1, 40 becomes 20, and
// 125 becomes 66. No target is itself a case, so applying the function twice changes nothing
// further. Other values, including 0 and numbers outside the table, pass through unchecked.
int RecodeModelNumber(int model_number) {
  switch (model_number) {
    case kModelRegress:
    case kModelOlsq:
      return kModelLinearRegression;
    case kModelNonlinearLeastSquares:
      return kModelMinimize;
    case kModelPsmatch:
      return kModelPropensityScoreMatching;
    default:
      return model_number;
  }
}

}  // namespace tbk
