// One command for each whole form that used to be refused: each now runs on a small data set
// and answers none of 890 (not available), 999 or 451 (refused options), and no other error.
// The numbers of each form are checked against R in the form's own test; this table only holds
// the forms to running. The slow simulated forms run a couple of iterations (a stopped search
// is a warning, 1236, which is allowed here).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/engine/regress_harness.h"

namespace tbk::testing {
namespace TBK_TEST_FILE {

struct FormCase {
  const char* name;
  const char* csv;   // under tests/oracle, row labels dropped; empty: `read` is a command
  const char* read;  // a READ of a file under the source tree, or empty
  const char* commands;
};

const FormCase kForms[] = {
    {"MIMIC", "", "tests/oracle/mixed/mimic_panel.csv",
     "MIMIC;Lhs=yp,yc,yr;Rhs=one,x1;Model=P,C,R;PTS=100;HALTON;Pds=4$"},
    {"latent-class frontier", "", "tests/scripts/frontier_panel.csv",
     "FRONTIER;Lhs=y;Rhs=one,x1,x2$\nFRONTIER;Lhs=y;Rhs=one,x1,x2;LCM;PTS=2;Pds=5;Maxit=3$"},
    {"dynamic random-effects multinomial logit", "", "tests/oracle/mixed/dynamic_mlogit_panel.csv",
     "CREATE;If(t=1)lag1=-999$\nCREATE;If(t=1)lag2=-999$\n"
     "MATRIX;BETAGAMA=[0.55,0.53,0.94,-0.11,-0.2,-0.53,0.11,1.18]$\n"
     "MATRIX;DELTA=[0.5,0.7,0.12,0.02]$\n"
     "LOGIT;Lhs=y;Rhs=one,x1;Rh2=lag1,lag2;RPM;PTS=10;HALTON;Pds=5;Maxit=2$"},
    {"nested multinomial logit", "choice/nested_mlogit.csv", "",
     "SAMPLE;1-500$\nLOGIT;Lhs=y;Rhs=one,x1,x2;Tree=Near(Y=00,Y=01),Far(Y=02,Y=03)$"},
    {"histogram with a kernel density", "", "examples/mtcars.csv", "HISTOGRAM;Rhs=mpg;Kernel$"},
    {"GLIM probit", "", "examples/mtcars.csv", "GLIM;Lhs=am;Rhs=one,wt;Model=Probit$"},
    {"GLIM Gompertz", "", "examples/mtcars.csv", "GLIM;Lhs=am;Rhs=one,wt;Model=Gompertz$"},
    {"GLIM complementary log-log", "", "examples/mtcars.csv",
     "GLIM;Lhs=am;Rhs=one,wt;Model=Cloglog$"},
    {"fixed-effects Poisson by ;Pds alone", "", "examples/mtcars.csv",
     "POISSON;Lhs=carb;Rhs=one,wt,hp;Pds=4$"},
    {"MPROBIT with 15 equations (correlations held at 0 to keep it short)",
     "choice/mprobit_wide.csv", "",
     "MPROBIT;Lhs=y01,y02,y03,y04,y05,y06,y07,y08,y09,y10,y11,y12,y13,y14,y15;Eq1=one,x;Eq2=one,x;"
     "Eq3=one,x;Eq4=one,x;Eq5=one,x;Eq6=one,x;Eq7=one,x;Eq8=one,x;Eq9=one,x;Eq10=one,x;"
     "Eq11=one,x;Eq12=one,x;Eq13=one,x;Eq14=one,x;Eq15=one,x;Pts=5;Maxit=1;Rst=c1,d1,c2,d2,c3,d3,"
     "c4,d4,c5,d5,c6,d6,c7,d7,c8,d8,c9,d9,c10,d10,c11,d11,c12,d12,c13,d13,c14,d14,c15,d15,0,0,0,0,"
     "0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,"
     "0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,"
     "0,0,0,0,0,0,0,0,0$"},
    {"NLRP utility through the row evaluator", "discrete/nlrp_panel.csv", "",
     "NLRP;Lhs=choice;Choices=a,b,c;Pds=6;Halton;Pts=20;Labels=b1,b3,b5;Start=-0.7,0.4,0.5;"
     "Maxit=2;Model:U(a,b,c)=u1;Fcn=b1(n);Fn1=u1=b3*x3+b5*x5+b1*Max(x1,x2)$"},
};

TEST(CompletedForms, EachRunsWithoutARefusal) {
  for (const FormCase& c : kForms) {
    SCOPED_TRACE(c.name);
    RegressHarness h(900 * 2100);
    if (*c.csv != '\0') RegressHarness::LoadCsv(c.csv);
    if (*c.read != '\0') h.Run(std::string("READ;FILE=\"") + TBK_SOURCE_DIR + "/" + c.read + "\"$");
    h.Run(c.commands);
    for (const std::string& line : h.Errors()) {
      EXPECT_EQ(line.rfind("Error", 0), std::string::npos) << line << "\n" << h.Dump();
      for (const char* code : {" 890:", " 999:", " 451:"})
        EXPECT_EQ(line.find(code), std::string::npos) << line;
    }
  }
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing
