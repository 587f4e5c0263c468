// FUNCTION and the set-up of the user-function commands, end to end: command text through the
// reader, the pre-scan and the user-function driver, with the values kept in variables, the
// total in LOGL, the report lines and the numbered errors of a refused set-up.
#include "fsrc/userfunc/user_function_command.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/userfunc/compiled_user_functions.h"
#include "tests/engine/regress_harness.h"

namespace tbk {
namespace TBK_TEST_FILE {

using testing::RegressHarness;

class FunctionCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::LoadColumns({"X", "W"}, {{1, 2, 3}, {1, 1, 2}});
    h_.bridge_.Clear();
  }
  // The values of a variable over the data rows.
  static std::vector<double> Column(const char* name) {
    const int v = FindVariable(EngineName(name));
    std::vector<double> c;
    if (v <= 1) return c;
    for (int r = 1; r <= DataAreaShape.RowCount; ++r) c.push_back(FetchDataCell(r, v - 1));
    return c;
  }
  std::vector<std::string> Errors() const {
    std::vector<std::string> e = h_.Errors();
    for (auto& s : e)
      while (!s.empty() && s.back() == ' ') s.pop_back();
    return e;
  }
  // Defines namelist name with the given variables.
  static void DefineNamelist(const char* name, const std::vector<const char*>& members) {
    const int n = ++NamelistTable.count;
    NamelistTable.name[At(n)] = EngineName(name);
    NamelistTable.size[At(n)] = static_cast<int>(members.size());
    for (std::size_t i = 0; i < members.size(); ++i)
      NamelistTable.member[At(n)][At(static_cast<int>(i) + 1)] =
          FindVariable(EngineName(members[i]));
  }

  RegressHarness h_;
};

TEST_F(FunctionCommandTest, KeepsValuesAndTotalsThemInLogl) {
  h_.Run("FUNCTION;Labels=a;Start=2;Fcn=a*x;Keep=f$");
  EXPECT_TRUE(Errors().empty()) << h_.Dump();
  EXPECT_EQ(Column("F"), (std::vector<double>{2, 4, 6}));
  EXPECT_DOUBLE_EQ(ResultScalar(kScalarLogl), 12.0);
  const std::vector<std::string> lines = h_.Lines();
  const std::vector<std::string> expected = {
      "|-> FUNCTION;Labels=a;Start=2;Fcn=a*x;Keep=f$", "",
      "==== [Evaluation of User Specified Function] ====",
      "Function values were saved in variable  F",
      "Total function value =    12.000000 was saved in scalar LOGL"};
  ASSERT_GE(lines.size(), expected.size() + 1);  // the run ends with its STOP
  EXPECT_EQ(std::vector<std::string>(lines.end() - 6, lines.end() - 1), expected);
  // An existing ;Keep variable is overwritten; weights multiply the total (W scaled to mean 1).
  h_.Run("FUNCTION;Labels=a;Start=1;Fcn=a*x^2;Keep=f;Wts=w$");
  const std::vector<double> f = Column("F");
  ASSERT_EQ(f.size(), 3u);
  for (int i = 0; i < 3; ++i)
    EXPECT_NEAR(f[static_cast<std::size_t>(i)], (i + 1.0) * (i + 1.0), 1e-14);
  EXPECT_NEAR(ResultScalar(kScalarLogl), (1 * 1 + 4 * 1 + 9 * 2) * 3.0 / 4.0, 1e-13);
}

TEST_F(FunctionCommandTest, UncomputableObservationsGetTheMissingCode) {
  // x - 2 is negative at the first observation.
  h_.Run("FUNCTION;Labels=a;Start=1;Fcn=a*LOG(x-1.5);Keep=g$");
  const std::vector<double> g = Column("G");
  ASSERT_EQ(g.size(), 3u);
  EXPECT_EQ(g[0], -999.0);
  EXPECT_DOUBLE_EQ(g[1], std::log(0.5));
  EXPECT_DOUBLE_EQ(g[2], std::log(1.5));
  EXPECT_DOUBLE_EQ(ResultScalar(kScalarLogl), std::log(0.5) + std::log(1.5));
  EXPECT_EQ(
      Errors(),
      (std::vector<std::string>{"Error    590: Obs.=     1 Cannot compute function: Logminus"}));
}

TEST_F(FunctionCommandTest, DerivativesGoIntoTheNamelist) {
  testing::LoadColumns({"X", "W", "D1", "D2"}, {{1, 2, 3}, {1, 1, 2}, {0, 0, 0}, {0, 0, 0}});
  DefineNamelist("DL", {"D1", "D2"});
  h_.Run("FUNCTION;Labels=a,b;Start=1.5,-0.4;Fcn=a*Exp(b*x);Keep=f;Derivatives=dl$");
  ASSERT_TRUE(Errors().empty()) << h_.Dump();
  const std::vector<double> d1 = Column("D1");
  const std::vector<double> d2 = Column("D2");
  for (int i = 0; i < 3; ++i) {
    const double x = i + 1.0;
    EXPECT_NEAR(d1[static_cast<std::size_t>(i)], std::exp(-0.4 * x), 1e-6);
    EXPECT_NEAR(d2[static_cast<std::size_t>(i)], 1.5 * x * std::exp(-0.4 * x), 1e-6);
  }
  const std::vector<std::string> lines = h_.Lines();
  const std::vector<std::string> tail = {"Derivatives were saved in variable list DL",
                                         "     Parameter  Derivative", "   1 A           D1",
                                         "   2 B           D2"};
  EXPECT_EQ(std::vector<std::string>(lines.end() - 5, lines.end() - 1), tail);
}

// ;Pds=3: the function of each group of three rows (its sum carried through the rows) goes
// into every row of the group, its derivative likewise; the total is over the groups.
TEST_F(FunctionCommandTest, PanelGroupsShareTheirValue) {
  testing::LoadColumns({"X", "D1"}, {{1, 2, 3, 4, 5, 6}, {0, 0, 0, 0, 0, 0}});
  DefineNamelist("D1L", {"D1"});
  h_.Run("FUNCTION;Labels=a;Start=3;Fcn=q=SUM(a*x)|q*q;Keep=f;Pds=3;Derivatives=d1l$");
  EXPECT_TRUE(Errors().empty()) << h_.Dump();
  // The groups' sums S are 6 and 15: values (3 S)^2 = 324 and 2025, d/da = 2 a S^2 = 216, 1350.
  EXPECT_EQ(Column("F"), (std::vector<double>{324, 324, 324, 2025, 2025, 2025}));
  EXPECT_DOUBLE_EQ(ResultScalar(kScalarLogl), 2349.0);
  const std::vector<double> d = Column("D1");
  ASSERT_EQ(d.size(), 6u);
  for (std::size_t i = 0; i < 6; ++i) EXPECT_NEAR(d[i], i < 3 ? 216.0 : 1350.0, 1e-5) << i;
  // A group in which the function fails at any row gets the missing code and no share of the
  // total: LOG(q - 3.5) fails at the first two rows (q = 1, 3) and never in the second group.
  h_.Run("FUNCTION;Labels=a;Start=1;Fcn=q=SUM(x)|LOG(q-3.5);Keep=g;Pds=3$");
  const double g2 = std::log(11.5);
  EXPECT_EQ(Column("G"), (std::vector<double>{-999, -999, -999, g2, g2, g2})) << h_.Dump();
  EXPECT_DOUBLE_EQ(ResultScalar(kScalarLogl), g2);
}

// One refused set-up: the command and the error lines it gives.
struct Refusal {
  const char* command;
  std::vector<std::string> errors;
};

TEST_F(FunctionCommandTest, RefusedSetUpsReportTheirErrors) {
  testing::LoadColumns({"X", "W", "D1"}, {{1, 2, 3}, {1, 1, 2}, {0, 0, 0}});
  DefineNamelist("DL", {"D1", "X"});
  DefineNamelist("D1L", {"D1"});
  DefineNamelist("DONE", {"ONE", "D1"});
  const std::string labels = "FUNCTION;Labels=99_b,52_c;Start=0;Fcn=b1;Keep=f$";
  std::string subfunctions = "FUNCTION;Labels=a;Start=1;Fcn=";
  for (int i = 1; i <= 50; ++i) subfunctions += "s" + std::to_string(i) + "=a|";
  subfunctions += "a;Keep=f$";
  const Refusal refusals[] = {
      {"FUNCTION;Labels=a;Start=2;Fcn=a*x$",
       {"Error    572: FUNCTION;... needs to include ;Keep=variable name."}},
      {"FUNCTION;Labels=a;Start=2;Fcn=a*x;Keep=f;Derivatives=nolist$",
       {"Error    572: ;Derivatives=namelist. Error in list name."}},
      {"FUNCTION;Labels=a,b;Start=2,1;Fcn=a*x;Keep=f;Derivatives=d1l$",
       {"Error    572: ;DERIVATIVES=namelist. Wrong # of names in list."}},
      {"FUNCTION;Labels=a,b;Start=2,1;Fcn=a*x;Keep=f;Derivatives=done$",
       {"Error    572: Derivatives namelist contains ONE or name of KEEP var."}},
      {"FUNCTION;Labels=a,b;Start=2,1;Fcn=a*x;Keep=x;Derivatives=dl$",
       {"Error    572: Derivatives namelist contains ONE or name of KEEP var."}},
      {"FUNCTION;Labels=x;Start=2;Fcn=x*x;Keep=f$",
       {"Error    575: Conflict: param. and variable have the same name: X"}},
      {labels.c_str(), {"Error    215: Model too large.K>150,>120 for SELE,>100 for 2SLS or MINI"}},
      {"FUNCTION;Labels=a,b;Start=2;Fcn=a*x;Keep=f$",
       {"Error    242: NLSQ:Wrong number of start values - need one for each label"}},
      {"FUNCTION;Labels=a;Fcn=a*x;Keep=f$",
       {"Error    208: MINIMIZE;...$  Start values not given or contain bad values"}},
      {subfunctions.c_str(), {"Error    572: Number of subfunctions must be less than 51."}},
      {"FUNCTION;Labels=a;Start=2;Fcn=pi=a*x|pi;Keep=f$",
       {"Error    572: Invalid subfunction name PI       is a RsvdWord."}},
      {"FUNCTION;Labels=a;Start=2;Fcn=w=a*x|w;Keep=f$",
       {"Error    572: Invalid subfunction name W        is a Variable."}},
      {"FUNCTION;Labels=a;Start=2;Fcn=a*x|a;Keep=f$",
       {"Error    572: Expected subfunction name to appear in FCN=...."}},
      {"MINIMIZE;Labels=a;Start=2$",
       {"Error    571: MINIMIZE/MAXIMIZE needs function definition with ;FCN=..."}},
      {"NLSQ;Labels=a;Start=2;Fcn=a*x$",
       {"Error    451: NLSQ must include ;INST if it does not include ;LHS"}},
      {"RPMAX;Labels=a(1|N);Start=1;Fcn=a*x$",
       {"Error    806: Start values are given in ;Labels=..."}},
      {"MINIMIZE;Labels=a;Start=2;Fcn=a*x;Derivatives=dl$",
       {"Error    999: The specification ;DER is not recognized."}},
  };
  h_.Run("FUNCTION$");  // the pre-scan's _SAMPLE_ marker exists from here on
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.command);
    h_.bridge_.Clear();
    h_.Run(r.command);
    EXPECT_EQ(Errors(), r.errors) << h_.Dump();
    // A refused command creates no ;Keep variable.
    EXPECT_EQ(FindVariable(EngineName("F")), 0);
  }
}

TEST_F(FunctionCommandTest, OtherCommandsOfTheFamilyAreNotAvailableAfterTheirSetUp) {
  h_.Run(
      "NLSQ;Lhs=x;Labels=a,b;Start=0,0;Fcn=(a-1)^2+(b-2)^2;Pds=3$\n"
      "MAXIMIZE;Labels=a;Start=0;Fcn=-(a-1)^2;Alg=Simplex$\n"
      "MINIMIZE;Labels=a;Start=0;Fcn=Q*a$");
  const std::vector<std::string> e = Errors();
  ASSERT_GE(e.size(), 3u);
  EXPECT_EQ(e[0], "Error    890: NLSQ;Pds is not available in this version.");
  // MAXIMIZE;Alg=SI is a linear program of named matrices: without them, error 383.
  EXPECT_EQ(e[1], "Error    383: LHS must supply 1 matrix, C, for simplex method.");
  EXPECT_EQ(e[2], "Error    759: Name in expr not label,variable,scalar,matrix,list,or FNi.");
  EXPECT_EQ(CompiledUserFunctions.ParameterCount, 0);
}

TEST_F(FunctionCommandTest, EvaluationErrorsAreCountedPerCommand) {
  testing::LoadColumns({"X"}, {{1, 2, 3, 4, 5, 6, 7, 8}});
  h_.Run("FUNCTION;Labels=a;Start=-8;Fcn=a^(1/3);Keep=f$");
  std::vector<std::string> expected;
  for (int i = 1; i <= 5; ++i)
    expected.push_back("Error    590: Obs.=     " + std::to_string(i) +
                       " Cannot compute function: -to_-pwr");
  expected.push_back("Error    590: Additional errors are occurring....");
  EXPECT_EQ(Errors(), expected);
  EXPECT_EQ(Column("F"), std::vector<double>(8, -999.0));
  // The next command counts afresh.
  h_.bridge_.Clear();
  h_.Run("FUNCTION;Labels=a;Start=-8;Fcn=a^(1/3);Keep=f$");
  EXPECT_EQ(Errors(), expected);
}

TEST_F(FunctionCommandTest, GivenCovarianceMatrixIsChecked) {
  // WALD's functions are read from ;Fn1= ...; the driver is called as the loop would after
  // the pre-scan.
  const double values[] = {1, 0.5, 0.5, 2};
  StoreNamedMatrix(values, EngineName("V2"), 2, 2);
  const double three[] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  StoreNamedMatrix(three, EngineName("V3"), 3, 3);
  // An accepted form gives VARWALD by rows: A - B has the variance 1 + 2 - 2 (0.5) = 2 under V2
  // and its packed form, 1 + 1 under rows and columns 3 and 1 of the identity; with the
  // parameters themselves as the functions VARWALD is the given matrix (the selected rows and
  // columns; the packed lower triangle made symmetric).
  struct Case {
    const char* text;
    const char* error;
    std::vector<double> varwald;
  };
  const Case cases[] = {
      {"LABELS=A,B;START=1,2;FN1=A-B;COVARIANCE=V3$",
       "Error    405: WALD test. VC matrix specified is wrong size or not square."},
      {"LABELS=A,B;START=1,2;FN1=A-B;COVARIANCE=V3[1,2$",
       "Error    406: WALD test.Expected NAME[list] did not find square brackets."},
      {"LABELS=A,B;START=1,2;FN1=A-B;COVARIANCE=QQ[1,2]$",
       "Error    407: WALD test.Found NAME[list].NAME is not in matrix name table"},
      {"LABELS=A,B;START=1,2;FN1=A-B;COVARIANCE=1,2$",
       "Error    405: WALD test. VC matrix specified is wrong size or not square."},
      {"LABELS=A,B;START=1,2$",
       "Error    427: NLSUR or WALD. You must specify eqns with ;Fn1=...;Fn2=..."},
      {"LABELS=A,B;START=1,2;FN1=A-B;COVARIANCE=V2$", nullptr, {2}},
      {"LABELS=A,B;START=1,2;FN1=A-B;COVARIANCE=V3[3,1]$", nullptr, {2}},
      {"LABELS=A,B;START=1,2;FN1=A-B;COVARIANCE=1,0.5,2$", nullptr, {2}},
      {"LABELS=A,B;START=1,2;FN1=A;FN2=B;COVARIANCE=V3[3,1]$", nullptr, {1, 0, 0, 1}},
      {"LABELS=A,B;START=1,2;FN1=A;FN2=B;COVARIANCE=1,0.5,2$", nullptr, {1, 0.5, 0.5, 2}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.text);
    h_.bridge_.Clear();
    ResetModelCommandSwitches();
    CommandBuffer.Assign(k.text);
    CurrentModelCode = kModelWald;
    ModelCommandRecord command;
    RunUserFunctionCommand(command);
    if (k.error == nullptr) {
      EXPECT_TRUE(Errors().empty()) << h_.Dump();
      const int slot = FindMatrix(EngineName("VARWALD"));
      ASSERT_GT(slot, 0);
      for (std::size_t i = 0; i < k.varwald.size(); ++i)
        EXPECT_NEAR(GetMatrixWorkElement(MatrixTable.start[At(slot)] + static_cast<int>(i)),
                    k.varwald[i], 1e-8);
      continue;
    }
    ASSERT_EQ(Errors().size(), 1u) << h_.Dump();
    EXPECT_EQ(Errors()[0], k.error);
  }
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
