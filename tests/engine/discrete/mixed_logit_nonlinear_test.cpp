// The nonlinear-utility mixed logit's specification: the labels, start values, ;FIX, the
// functions, Model:, ;888 and ;WTP with their errors 1121..1144, and the table it reads. The
// model itself answers 890 after a sound specification.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fsrc/discrete/mixed_logit_nonlinear.h"
#include "tests/engine/regress_harness.h"

namespace tbk::testing {
namespace {

// The variables the specifications name, on a few rows (the check reads no data).
constexpr const char* kData = "SAMPLE;1-9$\r\nCREATE;choice=0;x1=1;x2=1;x3=1;x5=1$\r\n";
constexpr const char* kHead = "NLRP;Lhs=choice;Choices=a,b,c;Labels=b1,b2;Start=0.5,-1";
constexpr const char* kFunction = ";Fn1=u1=b1*x1+b2*x3;Model:U(a,b,c)=u1";

TEST(NonlinearUtilitySpec, ErrorsOfTheSpecification) {
  std::string pairs = ";888:";
  for (int k = 1; k <= 26; ++k) pairs += std::string(k > 1 ? "/" : "") + "(x1,b1)";
  struct Case {
    std::string options;
    int code;
    const char* text;
  };
  const std::vector<Case> cases = {
      {"NLRP;Lhs=choice;Choices=a,b,c;Labels=b1,b2,b3;Start=0,0" + std::string(kFunction), 1123,
       "No. of start values must equal no. of labels."},
      {"NLRP;Lhs=choice;Choices=a,b,c;Labels=b1,b2" + std::string(kFunction), 1124,
       "NLRPLogit requires ;Start=starting values."},
      {"NLRP;Lhs=choice;Choices=a,b,c;Labels=b1,b2;Start=0,x" + std::string(kFunction), 1125,
       "Error reading starting values for NLRPLogit"},
      {"NLRP;Lhs=choice;Choices=a,b,c;Labels=b1,x2;Start=0,0" + std::string(kFunction), 1127,
       "Invalid parameter name (;label) X2       is a Variable."},
      {std::string(kHead) + ";Fix=b7" + kFunction, 1126,
       "Error in ;FIX=list of labels for NLRPLogit."},
      {std::string(kHead) + ";Fn1=x1=b1*x1;Model:U(a,b,c)=x1", 1128,
       "Fn. name conflicts with var. or other name."},
      {std::string(kHead) + ";Fn1=(b1*x1+b2*x3;Model:U(a,b,c)=u1", 1134,
       "Expected ;Fnj=function name=function defnn."},
      {std::string(kHead) + ";Fn1=b2=b1*x1;Model:U(a,b,c)=b2", 1135,
       "Alternative function name may not use a label"},
      {std::string(kHead) + ";Fn1=u1=b1*(x1+b2*x3;Model:U(a,b,c)=u1", 1129,
       "Unbalanced parentheses in function defn."},
      {std::string(kHead) + ";Fn1=u1=b1*x1+b2*x3", 1132,
       "Expected to find ;Model:U(...) = name / ..."},
      {std::string(kHead) + ";Fn1=u1=b1*x1+b2*x3;Model:U(a,b,c)=u9", 1133,
       "Utility spec uses a function not in the table"},
      {std::string(kHead) + ";Fn1=u1=b1*x1+b2*x3;Model:U(a,b,c)=u1[u1", 1136,
       "Expected ending ] in name[...] was not found"},
      {std::string(kHead) + ";Fn1=u1=b1*x1+b2*x3;Model:U(a,b,c)=u1[u5]", 1137,
       "Unknown name appears in list in name[list]"},
      {std::string(kHead) + kFunction + ";Wtp=x1", 1138,
       "WTP spec must be tvar/cvar or alt[tvar/cvar]."},
      {std::string(kHead) + kFunction + ";Wtp=d[x1/x3]", 1139, "Alt name in WTP spec is unknown"},
      {std::string(kHead) + kFunction + ";Wtp=x2/x3", 1140,
       "T variable name in  Tvar/Cvar is not in model"},
      {std::string(kHead) + kFunction + ";Wtp=x1/x5", 1141,
       "C variable name in  Tvar/Cvar is not in model"},
      {std::string(kHead) + kFunction + ";888(x1,b1)", 1142,
       "Expected ;888:(xname,blabel) colon not found"},
      {std::string(kHead) + kFunction + ";888:(x1,b9)", 1143,
       "Expected (xname,bname) found incorrect specs."},
      {std::string(kHead) + kFunction + pairs, 1144,
       "Table full,25 specs for 888:(xname,bname)/..."},
  };
  for (const Case& c : cases) {
    RegressHarness h;
    h.Run(kData + c.options + "$");
    EXPECT_TRUE(h.HasError(c.code, c.text)) << c.options << "\n" << h.Dump();
    EXPECT_FALSE(h.HasError(890, "")) << c.options;
  }
  // The count line before 1123.
  RegressHarness h;
  h.Run(kData + cases[0].options + "$");
  EXPECT_TRUE(h.Has("   3 labels were given;   2 starting values.")) << h.Dump();
}

// A sound specification is read into its table, then the model answers 890.
TEST(NonlinearUtilitySpec, ReadsTheTableThenAnswers890) {
  RegressHarness h;
  h.Run(kData + std::string(kHead) +
        ";Fix=b2;Fn1=u1=b1*x1+b2*x3;Fn2=u2=exp(b1*x1);Model:U(a,b)=u1[u2]/U(c)=u2[.]"
        ";888:(x1,b1)/(x3,b2);Wtp=x1/x3,-c[x3/x1];Fcn=b1(n)$");
  EXPECT_TRUE(h.HasError(890, "VOSKAR;NLRP is not available in this version.")) << h.Dump();
  const NonlinearUtilitySpecRecord& s = NonlinearUtilitySpec;
  EXPECT_EQ(s.labels, (std::vector<std::string>{"B1", "B2"}));
  EXPECT_EQ(s.start, (std::vector<double>{0.5, -1.0}));
  EXPECT_EQ(s.fixed, (std::vector<int>{0, 1}));
  EXPECT_EQ(s.functions, (std::vector<std::string>{"U1", "U2"}));
  EXPECT_EQ(s.alternative_function, (std::vector<int>{0, 1, 1, 2}));
  // a and b: u1 with u2 included; c: u2 alone.
  EXPECT_EQ(s.included[1], (std::vector<char>{0, 1, 1}));
  EXPECT_EQ(s.included[2], (std::vector<char>{0, 1, 1}));
  EXPECT_EQ(s.included[3], (std::vector<char>{0, 0, 1}));
  ASSERT_EQ(s.absent.size(), 2U);
  EXPECT_EQ(s.absent[1], (std::pair<std::string, int>{"X3", 2}));
  EXPECT_EQ(s.wtp_count, 2);
}

}  // namespace
}  // namespace tbk::testing
