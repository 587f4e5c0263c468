// The Insert Command wizard's catalogue in the string table: the category names from 49999
// ("All") on, and the entries of category c (1 to 10) at 50000 + 100 c + k for k = 0, 1, ...
// up to the first number without a text. Each entry is the command's name, a line feed and a
// one-line description (none where the name stands alone). The Model Commands entries
// (51000 to 51047) are also the Model menu's prompts under the same numbers.
#pragma once

#include <string_view>

namespace tbk::res {

// Holds the wizard's texts as one flat table of number and text pairs, so that a category and its
// commands are found by arithmetic on the number alone. Category c has its name at 49999 + c and
// its first entry at 50000 + 100 c: Sample is c = 9, so its name is 50008 and its first command
// 50900. A reader counts k up from 0 and stops at the first number without a row, which for Sample
// is 50908, after eight commands. A hole in a run therefore hides the commands that follow it in
// that category.
struct CatalogueString {
  // The key of the row. A category has room for 100 numbers before the next one begins: Procedures
  // uses k = 0 to 15, and k = 100 there would be 50500, which is already CREATE in the next
  // category. From 51000 on the number is also a command id in res/commands.h, so renumbering such
  // a row parts the wizard's entry from its menu item.
  int id;
  // A view of a string literal, so it owns nothing and stays valid for the whole run. A name cut
  // out at the line feed is not null-terminated and needs its length, or a copy, before a C
  // function can take it. Rows such as 51010 have no line feed: find then returns npos, and npos +
  // 1 wraps to 0, so a description taken from there without a test would be the whole text again.
  std::string_view text;
};

// Also the base of the category names: adding c gives the name of category c, so c = 1 gives
// 50000, Environment, and c = 10 gives 50009, Model Commands. The entry formula does not apply to
// this one, since c = 0 would give 50000, a category's name and not a command.
inline constexpr int kStringCatalogueAll = 49999;

// The rows stand in ascending order of number, and a search that relies on this needs new rows put
// in by number too. A new command takes the number after the last of its category, for example
// 50204 in File System. The first word of a text does not identify a row: LOGIT begins 51014 and
// 51043, and SURVIVAL MODEL begins 51044 to 51046.
inline constexpr CatalogueString kCatalogueStrings[] = {
    {49999, "All"},
    {50000, "Environment"},
    {50001, "File System"},
    {50002, "Managing Work Areas"},
    {50003, "Procedures"},
    {50004, "Creating Variables"},
    {50005, "Matrices and Scalars"},
    {50006, "Entering data"},
    {50007, "Labelling Output"},
    {50008, "Sample"},
    {50009, "Model Commands"},
    // Environment.
    {50100, "STOP\nExit the program. (Keyboard only)"},
    // File System.
    {50200, "LOAD\nLoad a project file saved earlier."},
    {50201, "PAUSE\nPause while the output is read."},
    {50202, "SAVE\nSave the project in a file."},
    {50203, "WRITE\nWrite variables or matrices to a file."},
    // Managing Work Areas.
    {50300, "DELETE\nDelete variables, matrices, scalars or procedures."},
    {50301, "LIST\nList variables in the output window."},
    {50302, "NAMELIST\nDefine a name for a list of variables."},
    {50303, "RENAME\nGive a variable a new name."},
    {50304, "RESET\nDelete all data of all types and restart session."},
    // Procedures.
    {50400, "DEBUG\nShow each command of a procedure as it runs."},
    {50401, "DOFOR\nRepeat commands for each value of an index."},
    {50402, "DOUNTIL\nRepeat commands until a condition holds."},
    {50403, "DOWHILE\nRepeat commands while a condition holds."},
    {50404, "ENDDO\nEnd a DO loop."},
    {50405, "ENDPROC\nEnd the definition of a procedure."},
    {50406, "EXECUTE\nRun a stored procedure."},
    {50407, "FAST\nRun procedures without echoing their commands."},
    {50408, "GOTO\nGo to a label in a procedure."},
    {50409, "LABEL\nMark a place in a procedure."},
    {50410, "NODEBUG\nStop showing the commands of procedures."},
    {50411, "PROCEDURE\nBegin the definition of a procedure."},
    {50412, "SILENT\nSuppress the output of the commands that follow."},
    {50413, "SLOW\nEcho the commands of procedures as they run."},
    {50414, "NOSILENT\nShow the output of commands again."},
    {50415, "STRING\nStore a text in a string."},
    // Creating Variables.
    {50500, "CREATE\nCreate or transform variables."},
    {50501, "RECODE\nChange the values of a variable."},
    {50502, "SORT\nSort a variable and carry others with it."},
    // Matrices and Scalars.
    {50600, "CALCULATE\nCompute scalars."},
    {50601, "MATRIX\nCompute matrices."},
    // Entering data.
    {50700, "APPEND\nRead more observations at the end of the data."},
    {50701, "READ\nRead data from a file."},
    {50702, "ROWS\nSet the number of rows of the data area."},
    // Labelling Output.
    {50800, "REVIEW\nShow the commands run so far."},
    {50801, "TEXT\nWrite text to the output."},
    {50802, "TIMER\nReport the time each model takes."},
    {50803, "TITLE\nSet the title of the output."},
    {50804, "TYPE\nWrite text to the output window."},
    // Sample.
    {50900, "DATES\nSet the kind of observations and the first period."},
    {50901, "DRAW\nDraw a random sample of the observations."},
    {50902, "INCLUDE\nAdd observations that satisfy a condition to the sample."},
    {50903, "NOSKIP\nKeep observations with missing data in the sample."},
    {50904, "PERIOD\nSet the sample to a range of periods."},
    {50905, "REJECT\nRemove observations that satisfy a condition from the sample."},
    {50906, "SAMPLE\nSet the sample to a range of observations."},
    {50907, "SKIP\nSet switch so VOSKAR automatically skips missing data."},
    // Model Commands.
    {51000, "ARMAX\nBox-Jenkins ARIMA model with optional regressors."},
    {51001, "BIVARIATE PROBIT\nBivariate probit models."},
    {51002, "BOXCOX REGRESSION\nRegression with Box-Cox transformations."},
    {51003, "CROSSTAB\nCross tabulation of two variables."},
    {51004, "DISCRETE CHOICE\nConditional logit model for discrete choices."},
    {51005, "DSTATS\nDescriptive statistics."},
    {51006, "FINTEGRATE\nIntegrate a function numerically."},
    {51007, "FPLOT\nPlot a function."},
    {51008, "FRONTIER REGRESSION\nStochastic frontier models."},
    {51009, "GROUPED DATA REGRESSION\nRegression on grouped data."},
    {51010, "HISTOGRAM"},
    {51011, "HREG\nMLE for heteroskedastic regression model. Var[E] = exp(a'z_i)"},
    {51012, "IDENTIFY\nPlot autocorrelations and partial autocorrelations."},
    {51013, "INCIDENTAL TRUNCATION\nIncidental truncation models."},
    {51014, "LOGIT (Multinomial)\nMultinomial logit models."},
    {51015, "LOGNORMAL REGRESSION"},
    {51016, "MAXIMIZE\nMaximize a function."},
    {51017, "MINIMIZE\nMinimize a function."},
    {51018, "MPLOT\nPlot the elements of one matrix against those of another."},
    {51019, "MSCORE\nMaximum score estimation for binary choice data."},
    {51020, "NEGBIN\nNegative binomial regression."},
    {51021, "VOSKAR\nNested logit models."},
    {51022, "NLSURE\nNonlinear seemingly unrelated regressions."},
    {51023, "KERNEL\nKernel density estimation and nonparametric regression."},
    {51024, "NTOBIT\nTobit model with a normal mixture."},
    {51025, "ORDERED\nOrdered probability models."},
    {51026, "PROBIT\nBinary probit models."},
    {51027, "TOBIT\nCensored regression models."},
    {51028, "TRUNCATED REGRESSION"},
    {51029, "PLOT\nPlot variables against another or against the observations."},
    {51030, "POISSON\nPoisson regression for count data."},
    {51031, "REGRESS\nClassical regression. Least squares regression."},
    {51032, "SELECTION\nSample selection models."},
    {51033, "SURE\nSeemingly unrelated and multivariate regression."},
    {51034, "SWITCHING REGRESSIONS"},
    {51035, "TSCS\nTime series/cross section regressions."},
    {51036, "WALD\nWald tests of nonlinear restrictions."},
    {51037, "2SLS\nTwo stage least squares."},
    {51038, "3SLS\nThree stage least squares."},
    {51039, "MPROBIT\nMultivariate probit model."},
    {51040, "BTOBIT\nBivariate tobit model."},
    {51041,
     "SPLOT\nMultiple, simultaneous scatter plots. Each variable is plotted against all others."},
    {51042, "NLSQ"},
    {51043, "LOGIT (Binomial)\nBinary logit models."},
    {51044, "SURVIVAL MODEL (Parametric)\nParametric survival models."},
    {51045, "SURVIVAL MODEL (Nonparametric)\nKaplan-Meier and life table estimates."},
    {51046, "SURVIVAL MODEL (Semiparametric)\nProportional hazards models."},
    {51047, "VOSKAR (Multnomial Probit, HEV, RPL)"},
};

}  // namespace tbk::res
