// The command language's vocabulary: the general verb table, the model verb table with the
// distribution names stored before it, the model title table, the verb aliases and the two
// lookups. The command reader finds a command's verb here; the command loop dispatches on the
// general slot number, and model verbs reach it as MODE with their model number.
//
// Entries are 4-character texts compared exactly (case included) after the reader has
// upper-cased the verb, so the few lower-case entries can never be matched: they hold their
// slots and keep the numbering.
#pragma once

#include <string>
#include <string_view>

namespace tbk {

inline constexpr int kGeneralVerbSlots = 100;
inline constexpr int kModelVerbSlots = 150;
inline constexpr int kDistributionNameCount = 26;
inline constexpr int kModelTitleSlots = 100;
inline constexpr int kModelTitleLength = 20;

// General verb numbers: the slot of each verb in the general verb table. The lower-case
// entries, the other blank slots and a few verbs no code names have no name.
inline constexpr int kVerbAnalyze = 1;
inline constexpr int kVerbDraw = 2;
inline constexpr int kVerbList = 3;
inline constexpr int kVerbMake = 4;
inline constexpr int kVerbRename = 5;
inline constexpr int kVerbOpen = 6;
inline constexpr int kVerbRead = 7;
inline constexpr int kVerbCreate = 8;
inline constexpr int kVerbCalculate = 9;
inline constexpr int kVerbSample = 10;
inline constexpr int kVerbReject = 11;
inline constexpr int kVerbModel = 12;  // MODE: every model verb
inline constexpr int kVerbMatrix = 13;
inline constexpr int kVerbExecute = 14;
inline constexpr int kVerbStop = 15;
inline constexpr int kVerbSave = 16;
inline constexpr int kVerbLoad = 17;
inline constexpr int kVerbBlank = 18;  // four blanks: an empty command
inline constexpr int kVerbWrite = 20;
inline constexpr int kVerbClist = 21;
inline constexpr int kVerbRecode = 24;
inline constexpr int kVerbInclude = 25;
inline constexpr int kVerbExtract = 27;
inline constexpr int kVerbRows = 28;
inline constexpr int kVerbAppend = 29;
inline constexpr int kVerbString = 30;
inline constexpr int kVerbPens = 31;
inline constexpr int kVerbDelete = 32;
inline constexpr int kVerbReset = 33;
inline constexpr int kVerbData = 34;
inline constexpr int kVerbTime = 35;
inline constexpr int kVerbDate = 36;
inline constexpr int kVerbPeriod = 37;
inline constexpr int kVerbClose = 38;
inline constexpr int kVerbGoTo = 39;
inline constexpr int kVerbLabel = 40;
inline constexpr int kVerbSetPanel = 41;
inline constexpr int kVerbTags = 42;
inline constexpr int kVerbDoIf = 46;
inline constexpr int kVerbDoUntil = 47;
inline constexpr int kVerbDoWhile = 48;
inline constexpr int kVerbDoFor = 49;
inline constexpr int kVerbEndDo = 50;
inline constexpr int kVerbLocal = 51;
inline constexpr int kVerbLast = 52;
inline constexpr int kVerbDisplay = 53;
inline constexpr int kVerbDefaults = 54;
inline constexpr int kVerbMerge = 55;
inline constexpr int kVerbNoTime = 56;
inline constexpr int kVerbImport = 57;
inline constexpr int kVerbExport = 58;
inline constexpr int kVerbSetGroup = 59;
inline constexpr int kVerbSetChoice = 60;
inline constexpr int kVerbHalt = 61;
inline constexpr int kVerbDefine = 62;
inline constexpr int kVerbCell = 63;
inline constexpr int kVerbReorder = 64;

// Model numbers: the slot of each model verb in the model verb table, which is also the slot
// of its title. Every slot with a title is named, and every later slot the code names. The
// panel forms of regression and 2SLS are reached only through the pre-scan's recode, and the
// REGR, OLSQ, NLSQ and PSMA slots never outlive RecodeModelNumber.
inline constexpr int kModelLinearRegression = 1;  // CRMO; also REGR and OLSQ after the recode
inline constexpr int kModelTwoStageLeastSquares = 2;
inline constexpr int kModelTobit = 3;
inline constexpr int kModelTruncation = 4;
inline constexpr int kModelPlot = 5;
inline constexpr int kModelProbit = 6;
inline constexpr int kModelLogit = 7;
inline constexpr int kModelSwitchingRegression = 8;
inline constexpr int kModelBivariateProbit = 9;
inline constexpr int kModelOrderedProbit = 10;
inline constexpr int kModelDescriptiveStatistics = 11;
inline constexpr int kModelSelection = 12;
inline constexpr int kModelNamelist = 13;
inline constexpr int kModelDiscreteChoice = 14;
inline constexpr int kModelSure = 15;
inline constexpr int kModelHistogram = 16;
inline constexpr int kModelCrosstab = 17;
inline constexpr int kModelGroupedDataRegression = 18;
inline constexpr int kModelLognormalRegression = 19;
inline constexpr int kModelMinimize = 20;  // also NLSQ after the recode
inline constexpr int kModelThreeStageLeastSquares = 21;
inline constexpr int kModelIncidentalTruncation = 22;
inline constexpr int kModelFrontier = 23;
inline constexpr int kModelSurvival = 24;
inline constexpr int kModelSort = 25;
inline constexpr int kModelPoisson = 26;
inline constexpr int kModelIdentify = 27;
inline constexpr int kModelPanelRegression = 28;  // blank verb: linear regression on a panel
inline constexpr int kModelNonparametricRegression = 29;
inline constexpr int kModelMaximumScore = 30;
inline constexpr int kModelArmax = 31;
inline constexpr int kModelRegress = 32;  // REGR: recoded to linear regression
inline constexpr int kModelOlsq = 33;     // OLSQ: recoded to linear regression
inline constexpr int kModelMplot = 34;
inline constexpr int kModelTimeSeriesCrossSection = 35;
inline constexpr int kModelFplot = 36;
inline constexpr int kModelBoxCoxRegression = 37;
inline constexpr int kModelHeteroscedasticRegression = 38;
inline constexpr int kModelWald = 39;
inline constexpr int kModelNonlinearLeastSquares = 40;  // NLSQ: recoded to minimization
inline constexpr int kModelSplot = 41;
inline constexpr int kModelFunctionIntegration = 42;
inline constexpr int kModelNonlinearSure = 43;
inline constexpr int kModelMaximize = 44;
inline constexpr int kModelVoskar = 45;
inline constexpr int kModelNegativeBinomial = 46;
inline constexpr int kModelNestedTobit = 47;
inline constexpr int kModelMultivariateProbit = 48;
inline constexpr int kModelBivariateTobit = 49;
inline constexpr int kModelGammaRegression = 50;
inline constexpr int kModelSpectralAnalysis = 51;
inline constexpr int kModelKernelDensity = 52;
inline constexpr int kModelReviewTables = 53;  // lower-case verb: reached by number only
inline constexpr int kModelSemiparametric = 54;
inline constexpr int kModelComplementaryLogLog = 55;
inline constexpr int kModelLogLinear = 56;
inline constexpr int kModelBurr = 57;
inline constexpr int kModelGompertz = 58;
inline constexpr int kModelGeneralizedMethodOfMoments = 59;
inline constexpr int kModelClassification = 60;
inline constexpr int kModelTables = 61;
inline constexpr int kModelBinaryChoiceAnalysis = 62;
inline constexpr int kModelQuantileRegression = 63;
inline constexpr int kModelPanelTwoStageLeastSquares = 64;  // lower-case verb: 2SLS on a panel
inline constexpr int kModelMimic = 65;
inline constexpr int kModelPropensityScoreMatching = 66;  // also PSMA after the recode
inline constexpr int kModelGlim = 67;
inline constexpr int kModelOrderedLogit = 68;
inline constexpr int kModelHeteroscedasticLogit = 69;
inline constexpr int kModelGeneralizedNestedLogit = 70;
inline constexpr int kModelRandomParametersLogit = 71;
inline constexpr int kModelLatentClassLogit = 72;
inline constexpr int kModelMultinomialProbit = 73;
inline constexpr int kModelErrorComponentsLogit = 74;
inline constexpr int kModelVoco = 75;
inline constexpr int kModelContourPlot = 76;
inline constexpr int kModelLowess = 77;
inline constexpr int kModelSolve = 78;
inline constexpr int kModelFunction = 79;
inline constexpr int kModelGeneralizedMixedLogit = 80;
inline constexpr int kModelBoxCoxLogit = 81;
inline constexpr int kModelScaledMultinomialLogit = 82;
inline constexpr int kModelFractionalResponse = 83;
inline constexpr int kModelQcre = 84;
inline constexpr int kModelLatentClassRandomParameters = 85;
inline constexpr int kModelNonlinearRandomParameters = 86;
inline constexpr int kModelRandomParametersMinimize = 87;
inline constexpr int kModelRandomParametersMaximize = 88;
inline constexpr int kModelRandomRegretLogit = 89;
inline constexpr int kModelImpute = 90;
inline constexpr int kModelArctangent = 91;
inline constexpr int kModelPartialEffects = 92;
inline constexpr int kModelLiml = 93;
inline constexpr int kModelDecomposition = 94;
inline constexpr int kModelScaledLatentClassLogit = 95;
inline constexpr int kModelTreatmentEffects = 96;
inline constexpr int kModelSimulate = 97;
inline constexpr int kModelTetrachoricCorrelation = 98;
inline constexpr int kModelErrorComponentsTwoStage = 100;
inline constexpr int kModelRandomEffectsTwoStage = 101;
inline constexpr int kModelFixedEffectsTwoStage = 102;
inline constexpr int kModelFirstDifferenceTwoStage = 103;
inline constexpr int kModelFrequencies = 104;
inline constexpr int kModelBoxPlot = 105;
inline constexpr int kModelProbabilityPlot = 106;
inline constexpr int kModelCorrelation = 107;
inline constexpr int kModelQuantiles = 108;
inline constexpr int kModelAnalysisOfVariance = 109;
inline constexpr int kModelDogit = 110;
inline constexpr int kModelMeans = 111;
inline constexpr int kModelAlpha = 112;
inline constexpr int kModelBlpl = 113;
inline constexpr int kModelFixedEffectsMultinomialLogit = 114;
inline constexpr int kModelRandomEffectsMultinomialLogit = 115;
inline constexpr int kModelSequentialLogit = 116;
inline constexpr int kModelRandomParametersNonlinear = 117;
inline constexpr int kModelRoster = 118;
inline constexpr int kModelRandomParametersRandomRegret = 119;
inline constexpr int kModelLatentClassRandomRegret = 120;
inline constexpr int kModelBestWorstMultinomialLogit = 121;
inline constexpr int kModelBestWorstRandomParameters = 122;
inline constexpr int kModelInstrumentalOrderedProbit = 123;
inline constexpr int kModelRefg = 124;
inline constexpr int kModelPsmatch = 125;  // PSMA: recoded to propensity score matching
inline constexpr int kModelGrps = 126;
inline constexpr int kModelInstrumentalPoisson = 128;
inline constexpr int kModelInstrumentalNegbin = 129;
inline constexpr int kModelHybridChoiceLogit = 130;
inline constexpr int kModelMtmd = 131;

// Slot contents, 1-based, always 4 characters (blank-padded); a blank text outside the range.
std::string_view GeneralVerbEntry(int slot);
std::string_view ModelVerbEntry(int slot);
std::string_view DistributionNameEntry(int k);
// The 20-character title of a model number (blank for 69 to 100 and outside the table).
std::string_view ModelTitleEntry(int model);

// A verb as the reader holds it: exactly 4 characters, blank-padded.
std::string PadVerb(std::string_view text);

// The reader's first alias stage (DUMP->SAVE, QUIT/EXIT->STOP, CLEA->CREA, MXCL->MATR).
std::string ApplyFirstVerbAlias(std::string_view verb);
// The second stage, on the complete command just before the lookup (CLEA->CREA, CLOG->DISC,
// MLOG/BLOG->LOGI, OPRO/MIOP->ORDE, BVPR->BIVA, MVPR->MPRO, ECLO->VOSK, CLCO->VOCO).
std::string ApplySecondVerbAlias(std::string_view verb);

// Result of the reader's lookup.
struct VerbLookup {
  bool found = false;    // known verb (general vocabulary or model verb)
  bool model = false;    // a model verb: the loop receives MODE
  int model_number = 0;  // slot of the model verb table, before the recodes
};

// The reader's lookup: for k = 1 to 150 the general vocabulary at position k (general slots,
// two never-matching positions, the distribution names, four blanks, model verbs 1 to 18)
// marks the verb as known, and the first model-table match at k ends the search.
VerbLookup LookUpReaderVerb(std::string_view verb);

// The loop's lookup: the first general slot 1 to 100 that matches, or 0.
int FindGeneralVerb(std::string_view verb);

// Recodes of model numbers after the lookup: REGR/OLSQ -> 1, NLSQ -> 20, PSMA -> 66.
int RecodeModelNumber(int model_number);

}  // namespace tbk
