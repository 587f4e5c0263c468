// Every key the choice-model command is documented to take, form by form, walked through the
// command's own reader (tests/engine/key_walk.h). Each form runs on a small generated sample:
// 60 choice situations of 3 alternatives (a, b, c), 4 situations per person.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fsrc/core/workspace.h"
#include "tests/engine/key_walk.h"
#include "tests/engine/regress_harness.h"

namespace tbk {
namespace TBK_TEST_FILE {

// Fills 180 rows in situation order, three per situation for a, b and c, from sines and cosines
// alone, so every call gives the same data. ID = s / 4 + 1 gives 15 persons of 4 situations and ST
// = s / 20 + 1 gives 3 strata of 5 persons, so no person lies in two strata. P1 and P2 start at
// zero; keys such as Prob=p1 and Classp=p1,p2 name them.
void LoadSample() {
  const std::vector<std::string> names = {"CHOICE", "RANK", "X1", "X2", "X3", "INC",
                                          "W",      "ID",   "ST", "P1", "P2"};
  std::vector<std::vector<double>> c(names.size());
  for (int s = 0; s < 60; ++s) {
    double u[3], x1[3], x2[3], x3[3];
    for (int j = 0; j < 3; ++j) {
      const int r = 3 * s + j;
      x1[j] = std::sin(0.7 * r) + 0.3 * std::cos(1.3 * r);
      x2[j] = std::cos(0.45 * r);
      x3[j] = std::sin(0.2 * r + 1.0);
      // The last sine is in no regressor, so x1, x2 and the alternative's shift 0.3 * j do not
      // predict the choice perfectly. Without it a fit could separate the choices and have no
      // finite maximum.
      u[j] = 0.8 * x1[j] - 0.5 * x2[j] + 0.3 * j + 1.4 * std::sin(2.1 * r + 0.5);
    }
    // Strict comparisons leave a tie with the lower index. Best and worst are the same alternative
    // only if all three utilities are equal.
    int best = 0, worst = 0;
    for (int j = 1; j < 3; ++j) {
      if (u[j] > u[best]) best = j;
      if (u[j] < u[worst]) worst = j;
    }
    for (int j = 0; j < 3; ++j) {
      // The entries must stand in the order of names. Utilities (0.2, 1.1, -0.4) give CHOICE 0, 1,
      // 0 and RANK 2, 1, 3. INC and W depend on s alone, so they are constant within a situation,
      // and W stays between 0.6 and 1.4, a positive weight.
      const double row[] = {j == best ? 1.0 : 0.0,
                            j == best ? 1.0 : (j == worst ? 3.0 : 2.0),
                            x1[j],
                            x2[j],
                            x3[j],
                            1.0 + 0.5 * std::sin(0.9 * s),
                            1.0 + 0.4 * std::cos(1.1 * s),
                            static_cast<double>(s / 4 + 1),
                            static_cast<double>(s / 20 + 1),
                            0.0,
                            0.0};
      // The loop runs to names.size(), so a name added without its entry in row would read past
      // the end of the array.
      for (std::size_t k = 0; k < names.size(); ++k) c[k].push_back(row[k]);
    }
  }
  testing::LoadColumns(names, c);
}

// The keys of the shared optimiser, the coefficient table and the clusters that every
// estimated form takes.
#define TBK_SHARED_KEYS                                                                        \
  "Wts=w", "Robust", "Cluster=id", "Cluster=id;Stratum=st", "Maxit=3", "Alg=BFGS", "Output=1", \
      "Tlg=0.0001", "Tlf=0.0001", "Tlb=0.0001", "Table=tb", "Show", "CheckData", "Describe"

// The post-estimation requests: predictions, result variables, effects, scenarios.
#define TBK_AFTER_KEYS                                                                            \
  "Prob=p1", "Keep=p1", "Utility=u1", "List", "Crosstab", "Effects:x1(*)", "Effects:x1(*);Means", \
      "Effects:x1(*);Full", "Effects:x1(*);Export", "Simulation", "Scenario:x1(a)=[*]1.1",        \
      "Scenario:x1(a)=[*]1.1;Arc", "Scenario:x1(a)=[*]1.1;Arc;Pwt", "K&R=20;Effects:x1(*)"

// Each family joins the opening of a command, without its closing $, to the key fragments for that
// form. A fragment may hold several keys, such as Cluster=id;Stratum=st, where one key is to be
// read together with another.
TEST(DiscreteKeyWalk, DocumentedKeysNeverLandInTheCatchAll) {
  const char* utilities = ";Lhs=choice;Choices=a,b,c;Rhs=x1,x2;Rh2=one";
  const std::string mnl = std::string("VOSKAR") + utilities;
  // This tree splits the alternatives into separate branches; the GNLO tree below puts b in both
  // t1 and t2, an overlap that the generalized form allows.
  const std::string nested = mnl + ";Tree=t1(a,b),t2(c)";
  const std::string hev = std::string("HLOG") + utilities;
  const std::string gnl = std::string("GNLO") + utilities + ";Tree=t1(a,b),t2(b,c)";
  const std::string probit = std::string("MNPR") + utilities + ";Pts=10;Maxit=3";
  const std::string mixed = "RPLO;Lhs=choice;Choices=a,b,c;Rhs=x1,x2;Fcn=x1(n);Pts=10;Halton";
  const std::string gmx = "GMXL;Lhs=choice;Choices=a,b,c;Rhs=x1,x2;Fcn=x1(n);Pts=10;Halton";
  const std::string smnl = "SMNL;Lhs=choice;Choices=a,b,c;Rhs=x1,x2;Pts=10;Halton";
  const std::string regret_mixed = "RPRR;Lhs=choice;Choices=a,b,c;Rhs=x1,x2;Fcn=x1(n);Pts=10";
  const std::string latent = "LCLO;Lhs=choice;Choices=a,b,c;Rhs=x1,x2;Pts=2;Pds=4";
  const std::string latent_rp = "LCRP;Lhs=choice;Choices=a,b,c;Rhs=x1,x2;Fcn=x1(n);Pts=2;Pds=4";
  // c_str() gives pointers into the named strings above. These live until the test returns, so the
  // pointers stay valid for the whole walk; a temporary string in their place could leave them
  // dangling.
  const testing::KeyFamily families[] = {
      {mnl.c_str(),
       {TBK_SHARED_KEYS,
        TBK_AFTER_KEYS,
        "Start=0,0,0,0",
        "Rst=b1,b2,b3,b4",
        "Cml:b(1)-b(2)=0",
        "Fix=x1[0.5]",
        "Start=LO",
        "IIA=c",
        "ASC",
        "CAL",
        "Scale(x1)=0.5,1.5,3",
        "RRM",
        "GME",
        "Wtp=x2/x1",
        "Ivb=i1",
        "Ind=i1",
        "Res=i1",
        "Cprob=c1",
        "Hat=h1",
        "Prl",
        "Pds=4",
        "Uma=50",
        "Uset:(x1)=0.5",
        "Model:U(a,b)=bx*x1+bz*x2/U(c)=bx*x1+bz*x2",
        "888:(x3,x1)",
        "Lcm;Pts=2",
        "Slc;Pts=2",
        "Bcl=x1",
        "Ecm=(a),(b,c)",
        "Fcn=x1(n)",
        "Gmx;Fcn=x1(n)",
        "Smn",
        "Mergerpsp(id=id,type=st)"}},
      {nested.c_str(),
       {"Ivset:(t1)=[1]", "RU1", "RU2", "RU3", "Hfn=inc", "Ivb=i1", "Ivl=l1", "Ivt=t1", "Cprob=c1",
        "Prob=p1", "List", "Effects:x1(*)", "Step=1", "Show", "IIA=c"}},
      {hev.c_str(),
       {"Hf1=inc", "Sdv=1,1,1", "Ivset:(a)=[1]", "Prob=p1", "List", "Effects:x1(*)", "Simulation",
        "Scenario:x1(a)=[*]1.1", "Start=0,0,0,0,1,1", "Wts=w", "Cluster=id"}},
      {gnl.c_str(),
       {"Rpl;Fcn=x1(n)", "Ecm=(a),(b,c)", "Gnl=inc", "Prob=p1", "List", "Effects:x1(*)", "Show",
        "Wts=w", "Robust"}},
      {probit.c_str(),
       {"Eqc=a,b[1]", "Cor", "Sdv=1,1,1", "Pds=4", "Pds=4;Rem", "Prob=p1", "List", "Effects:x1(*)",
        "Simulation", "Scenario:x1(a)=[*]1.1", "Wts=w", "Start=0,0,0,0", "Robust", "Cluster=id",
        "Cluster=id;Stratum=st"}},
      {mixed.c_str(),
       {TBK_SHARED_KEYS, TBK_AFTER_KEYS, "Pds=4", "Cor", "Pds=4;Ar1", "Ecm=(a),(b,c)", "Rpl=inc",
        "Hfn=inc", "Par", "Sdv=1", "Shuffle", "Draws=10", "Wtp=x2/x1", "Uset:(x1)=0.5",
        "Start=0,0,1", "Rst=b1,b2,b3", "Fix=x2[0.5]", "Smn"}},
      {gmx.c_str(),
       {"Tau=0.5", "Gamma=[0]", "Cen", "Scv", "Rpasc=one", "Use", "Pds=4", "Prob=p1", "List"}},
      {smnl.c_str(), {"Tau=0.5", "Pds=4", "Prob=p1", "List", "Effects:x1(*)"}},
      {regret_mixed.c_str(), {"Pds=4", "Prob=p1", "List", "Effects:x1(*)"}},
      {latent.c_str(),
       {"Ecm=(a),(b,c)", "Lcm=inc", "Par", "Classp=p1,p2", "Fix=x1[0.5]", "Start=0,0,0,0,0",
        "Wtp=x2/x1", "Prob=p1", "List", "Effects:x1(*)", "Simulation", "Scenario:x1(a)=[*]1.1",
        "CAL", "Robust", "Cluster=id", "Rrm", "Slc"}},
      {"VOSKAR;Lhs=rank;Choices=a,b,c;Rhs=x1,x2", {"Ranks", "Bestworst", "Bestworst;Seq=BW"}},
      {"VOSKAR;Lhs=x3;Choices=a,b,c;Rhs=x1,x2", {"MCS"}},
      {latent_rp.c_str(), {"Lcr", "Cor", "Prob=p1", "List", "Wts=w"}},
  };
  // LoadSample goes in as a function, so the walker can rebuild the data whenever it needs a fresh
  // sample.
  testing::WalkDocumentedKeys(families, LoadSample);
}

// ;Pds on a form whose situations enter the likelihood one by one is noted and changes
// nothing; the panel forms take it without the note.
TEST(DiscreteKeyWalk, PanelSettingOnSituationForms) {
  const char* note = "Note: ;Pds is not used by this model. Choice situations are independent.";
  const char* models[] = {"VOSKAR;Lhs=choice;Choices=a,b,c;Rhs=x1,x2;Rh2=one",
                          "VOSKAR;Lhs=choice;Choices=a,b,c;Rhs=x1,x2;Rh2=one;Tree=t1(a,b),t2(c)",
                          "HLOG;Lhs=choice;Choices=a,b,c;Rhs=x1,x2;Maxit=0"};
  testing::RegressHarness h;
  for (const char* model : models) {
    SCOPED_TRACE(model);
    LoadSample();
    // The output is cleared before each run, so that the checks on errors and on the note see the
    // text of that run alone.
    h.bridge_.Clear();
    h.Run(std::string(model) + "$");
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    // B and LOGL are copied now because the next command stores its own results under the same
    // names.
    const std::vector<double> b = testing::RegressHarness::Matrix("B");
    const double logl = testing::RegressHarness::Scalar("LOGL");
    h.bridge_.Clear();
    h.Run(std::string(model) + ";Pds=4$");
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    EXPECT_TRUE(h.Has(note)) << h.Dump();
    // The comparison is exact, with no tolerance: ;Pds must leave the arithmetic as it was, not
    // merely give a close fit.
    EXPECT_EQ(testing::RegressHarness::Matrix("B"), b);
    EXPECT_EQ(testing::RegressHarness::Scalar("LOGL"), logl);
  }
  LoadSample();
  h.bridge_.Clear();
  h.Run("RPLO;Lhs=choice;Choices=a,b,c;Rhs=x1,x2;Fcn=x1(n);Pts=10;Halton;Pds=4;Maxit=0$");
  EXPECT_FALSE(h.Has(note)) << h.Dump();
  // 60 situations at 4 per person make the 15 groups. The count shows that the panel setting was
  // used here, not just that the note is absent.
  EXPECT_TRUE(h.Has("RPL model with panel has      15 groups")) << h.Dump();
}

// The forms that another form clears run without them and say so: random parameters under the
// generalized nested logit, error components and the probit under latent classes, the probit
// under best/worst data. Each fit is the one without the cleared request.
TEST(DiscreteKeyWalk, ClearedFormsRunWithANote) {
  // plain is the fit that must result, with is the command carrying the request to be cleared, and
  // note is the text that must report it. In the last two cases the two commands also differ in
  // their verb, since MNPR itself is the request.
  const struct {
    const char* plain;
    const char* with;
    const char* note;
  } cases[] = {
      {"GNLO;Lhs=choice;Choices=a,b,c;Rhs=x1,x2;Tree=t1(a,b),t2(b,c);Maxit=0",
       "GNLO;Lhs=choice;Choices=a,b,c;Rhs=x1,x2;Tree=t1(a,b),t2(b,c);Maxit=0;Rpl;Fcn=x1(n)",
       "Note: GNL model. Random parameters, ECM and MNP are not used."},
      {"LCLO;Lhs=choice;Choices=a,b,c;Rhs=x1,x2;Pts=2;Pds=4;Maxit=0",
       "LCLO;Lhs=choice;Choices=a,b,c;Rhs=x1,x2;Pts=2;Pds=4;Maxit=0;Ecm=(a),(b,c)",
       "Note: Latent class model. ;ECM is not used."},
      {"VOSKAR;Lhs=choice;Choices=a,b,c;Rhs=x1,x2;Lcm;Pts=2;Pds=4;Maxit=0",
       "MNPR;Lhs=choice;Choices=a,b,c;Rhs=x1,x2;Lcm;Pts=2;Pds=4;Maxit=0",
       "Note: Latent class model. MNP is not used."},
      {"VOSKAR;Lhs=bw;Choices=a,b,c;Rhs=x1,x2;Bes", "MNPR;Lhs=bw;Choices=a,b,c;Rhs=x1,x2;Bes",
       "Note: Ranks, best/worst or REML data. MNP is not used."},
  };
  testing::RegressHarness h;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.with);
    LoadSample();
    // BW becomes 1 for the best, 2 for the worst and 0 for the middle alternative. It is made
    // again in each case because the sample has just been reloaded, and it must exist before the
    // commands with Lhs=bw run.
    h.Run("CREATE;bw=(rank=1)+2*(rank=3)$");
    h.bridge_.Clear();
    h.Run(std::string(c.plain) + "$");
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    const std::vector<double> b = testing::RegressHarness::Matrix("B");
    const double logl = testing::RegressHarness::Scalar("LOGL");
    h.bridge_.Clear();
    h.Run(std::string(c.with) + "$");
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    EXPECT_TRUE(h.Has(c.note)) << h.Dump();
    // Both commands run on the same loaded data, so exact equality shows that the cleared request
    // left no trace in the estimates.
    EXPECT_EQ(testing::RegressHarness::Matrix("B"), b);
    EXPECT_EQ(testing::RegressHarness::Scalar("LOGL"), logl);
  }
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
