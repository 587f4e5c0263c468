// The commands that steer a running procedure -- DO loops, GOTO, DOIF, LABEL -- and the
// objects it declares LOCAL, end to end through the command loop. A probe command (HALT,
// whose routine the test installs) records what each pass saw; a second one (REORDER) adds 1
// to the scalar CNT, so that loop conditions can change; a third (SETCHOICE) records the
// local objects and the data as the procedure sees them.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fsrc/core/command_reader.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/records/local_objects.h"
#include "fsrc/core/records/panel_setup.h"
#include "fsrc/transform/panel_setup.h"
#include "fsrc/transform/procedure_labels.h"
#include "tests/engine/regress_harness.h"

namespace tbk {
namespace TBK_TEST_FILE {

using testing::RegressHarness;

constexpr double kAbsent = -12345.0;  // RegressHarness::Scalar's value for a missing scalar

// What one pass of the probe saw.
struct ProbePass {
  double i = 0.0;
  double cnt = 0.0;
  double k = 0.0;
  int i_slot = 0;
};
std::vector<ProbePass> passes;
int stop_after = 0;  // the probe raises StopFlag on this pass (0: never)

void Probe() {
  passes.push_back({RegressHarness::Scalar("I"), RegressHarness::Scalar("CNT"),
                    RegressHarness::Scalar("K"), FindScalar(EngineName("I"))});
  if (static_cast<int>(passes.size()) == stop_after) StopFlag.store(1);
}

void AddOneToX() {
  int err = 0;
  SetScalarByName(EngineName("CNT"), RegressHarness::Scalar("CNT") + 1.0, err);
}

struct LocalView {
  int a_slot = 0, b_slot = 0, user_slot = 0, fstat_slot = 0, m_slot = 0;
  double a = -1.0, m = -1.0;
  int w_slot = 0, x_slot = 0;
  std::vector<double> w, x;           // by row
  std::vector<std::string> namelist;  // the names of namelist Z's members
  EngineName panel_group;
};
std::vector<LocalView> views;

std::vector<double> Column(int v) {
  std::vector<double> c;
  if (v < 2) return c;
  for (int row = 1; row <= 6; ++row) c.push_back(FetchDataCell(row, v - 1));
  return c;
}

void ViewLocals() {
  LocalView v;
  v.a_slot = FindScalar(EngineName("A"));
  v.b_slot = FindScalar(EngineName("B"));
  v.user_slot = FindScalar(EngineName("USER"));
  v.fstat_slot = FindScalar(EngineName("F_STAT"));
  if (v.a_slot > 0) v.a = ScalarTable.value[At(v.a_slot)];
  v.m_slot = FindMatrix(EngineName("M"));
  const std::vector<double> m = RegressHarness::Matrix("M");
  if (m.size() == 1) v.m = m[0];
  v.w_slot = FindVariable(EngineName("W"));
  v.x_slot = FindVariable(EngineName("X"));
  v.w = Column(v.w_slot);
  v.x = Column(v.x_slot);
  const int z = FindNamelist(EngineName("Z"));
  for (int i = 1; z > 0 && i <= NamelistTable.size[At(z)]; ++i)
    v.namelist.push_back(VariableNameTable[At(NamelistTable.member[At(z)][At(i)])].str());
  if (PanelDefinition.group_variable > 0)
    v.panel_group = VariableNameTable[At(PanelDefinition.group_variable)];
  views.push_back(v);
}

// Six rows: G = 1 1 2 2 3 3, X = 1..6, Y = 2 4 5 9 11 12.
constexpr const char* kData =
    "READ;NOBS=6;NVAR=3;NAMES=g,x,y$\n"
    "1 1 2\n1 2 4\n2 3 5\n2 4 9\n3 5 11\n3 6 12\n";

class ProcedureControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    passes.clear();
    views.clear();
    stop_after = 0;
    CommandDispatchTable.general[kVerbHalt] = &Probe;
    CommandDispatchTable.general[kVerbReorder] = &AddOneToX;
    CommandDispatchTable.general[kVerbSetChoice] = &ViewLocals;
    h_.Run(kData);
    h_.bridge_.Clear();
  }
  void Run(const std::string& procedure, const std::string& rest) {
    h_.Run("PROC\n" + procedure + "ENDPROC\n" + rest);
  }
  std::vector<double> Values() const {
    std::vector<double> v;
    for (const ProbePass& p : passes) v.push_back(p.i);
    return v;
  }
  static void SetScalar(const char* name, double value) {
    int err = 0;
    SetScalarByName(EngineName(name), value, err);
  }
  // Runs one procedure; returns the first error line ("" when none).
  std::string RunAndFirstError(const std::string& procedure, const std::string& rest = "EXEC$\n") {
    passes.clear();
    h_.bridge_.Clear();
    Run(procedure, rest);
    const std::vector<std::string> e = h_.Errors();
    return e.empty() ? "" : e[0];
  }

  RegressHarness h_;
};

TEST_F(ProcedureControlTest, DoForRunsOncePerIndexValue) {
  SetScalar("A", 1.0);
  SetScalar("B", 1.0);
  struct Case {
    const char* control;
    std::vector<double> values;
  };
  const Case cases[] = {
      {"i=1,3,0.5", {1, 1.5, 2, 2.5, 3}},
      {"i=1,1", {1}},
      {"i=1,1,2", {1}},
      {"i=a,b", {1}},   // scalars, a = b: once
      {"i=a,b,2", {}},  // a step of 2 never reaches b
      {"i=10,1,-1", {10, 9, 8, 7, 6, 5, 4, 3, 2, 1}},
      {"i=3,1,-1", {3, 2, 1}},  // a negative step reaches its last value too
      {"i=1,2,0.1", {1, 1.1, 1.2, 1.3, 1.4, 1.5, 1.6, 1.7, 1.8, 1.9, 2}},
  };
  for (const Case& c : cases) {
    const std::string error =
        RunAndFirstError("DOFOR;1;" + std::string(c.control) + "$\nHALT$\nENDDO;1$\n", "EXEC$\n");
    EXPECT_EQ(error, "") << c.control;
    const std::vector<double> got = Values();
    ASSERT_EQ(got.size(), c.values.size()) << c.control << "\n" << h_.Dump();
    for (std::size_t k = 0; k < got.size(); ++k)
      EXPECT_NEAR(got[k], c.values[k], 1e-9) << c.control;
  }
}

TEST_F(ProcedureControlTest, DoForScalarBoundsAreReadAtEveryEntry) {
  // The inner loop runs to the outer index: 1, then 1 2, then 1 2 3.
  SetScalar("I", 0.0);
  RunAndFirstError("DOFOR;1;m=1,3$\nDOFOR;2;i=1,m$\nHALT$\nENDDO;2$\nENDDO;1$\n");
  EXPECT_EQ(Values(), (std::vector<double>{1, 1, 2, 1, 2, 3}));
  // A range error found at the loop's entry skips the loop; the procedure goes on.
  SetScalar("S", 0.0);
  const std::string error = RunAndFirstError("DOFOR;1;i=1,3,s$\nHALT$\nENDDO;1$\nHALT$\n");
  EXPECT_TRUE(error.starts_with("Error    267")) << error;
  EXPECT_EQ(passes.size(), 1u);
}

TEST_F(ProcedureControlTest, LoopTableErrorsEndExecuteBeforeAnythingRuns) {
  std::string eleven;
  for (int k = 1; k <= 11; ++k)
    eleven += "DOFOR;L" + std::to_string(k) + ";j" + std::to_string(k) + "=1,1$\n";
  for (int k = 11; k >= 1; --k) eleven += "ENDDO;L" + std::to_string(k) + "$\n";
  struct Case {
    std::string procedure;
    std::string error;
    std::string rest = "EXEC$\n";
  };
  const Case cases[] = {
      {"DOFOR;1;i=1,10,0$\nENDDO;1$\n",
       "Error    267: EXEC;RNAME=F,L,D. One of F<L & D<0 or F>L & D>0 or D=0."},
      {"DOFOR;1;i=1,32768$\nENDDO;1$\n",
       "Error    268: EXEC;RNAME=F,L,D.  excessive repetitions (over 30000!)"},
      {"DOFOR;1;i=5,1$\nENDDO;1$\n", "Error    267"},
      {eleven, "Error    448: More than 10 DOxx loops in PROC. Limit is 10."},
      {"DOFOR;i=1,3$\nENDDO;1$\n",
       "Error    449: DO... Syntax error. Expected DO..;label;control $"},
      {"DOUNTIL;1$\nENDDO;1$\n", "Error    449"},
      {"DOFOR;1;i=1$\nENDDO;1$\n", "Error    449"},
      {"DOFOR;1;i=1,2,3,4$\nENDDO;1$\n", "Error    449"},
      {"ENDDO;2$\n", "Error    650: ENDDO;2       $. No matching DO found."},
      {"DOWHILE;top;x<1$\n", "Error    651: DO...;TOP     ;...$ No matching ENDDO found."},
      {"DOFOR;1;i=1,2$\nDOFOR;1;j=1,2$\nENDDO;1$\nENDDO;1$\n",
       "Error    647: Label 1        is used twice in procedure."},
      {"DOFOR;1;i=1,2$\nENDDO;1$\nDOFOR;2;i=1,2$\nENDDO;2$\n",
       "Error    647: Loop index I        used in more than one DO."},
      {"DOFOR;1;RSQRD=1,2$\nENDDO;1$\n",
       "Error    648: Execute changes a protected scalar, S etc."},
      {"DOFOR;1;k=1,2$\nENDDO;1$\n", "Error    649: Loop index K        was used in EXEC command.",
       "EXEC;k=1,2$\n"},
  };
  for (const Case& c : cases) {
    const std::string error = RunAndFirstError(c.procedure + "HALT$\n", c.rest);
    EXPECT_TRUE(error.starts_with(c.error)) << c.procedure << "got: " << error;
    EXPECT_TRUE(passes.empty()) << c.procedure;
    EXPECT_EQ(ProcedureBuffer.current_command, 0);
  }
  // RHO (slot 5) and F_STAT (slot 15) may be indexes.
  EXPECT_EQ(RunAndFirstError("DOFOR;1;RHO=1,2$\nHALT$\nENDDO;1$\nDOFOR;2;F_STAT=1,2$\nENDDO;2$\n"),
            "");
  EXPECT_EQ(passes.size(), 2u);
}

TEST_F(ProcedureControlTest, DoUntilAndDoWhileTestTheirConditionAtTheTop) {
  SetScalar("CNT", 0.0);
  RunAndFirstError("DOUNTIL;1;cnt>=3$\nREORDER$\nHALT$\nENDDO;1$\n");
  ASSERT_EQ(passes.size(), 3u);
  EXPECT_EQ(passes[2].cnt, 3.0);

  SetScalar("CNT", 0.0);
  RunAndFirstError("DOWHILE;1;cnt<2$\nREORDER$\nHALT$\nENDDO;1$\n");
  EXPECT_EQ(passes.size(), 2u);

  // A condition that is false at once skips the body; the procedure goes on after ENDDO.
  SetScalar("CNT", 5.0);
  RunAndFirstError("DOWHILE;1;cnt<2$\nHALT$\nENDDO;1$\nREORDER$\nHALT$\n");
  ASSERT_EQ(passes.size(), 1u);
  EXPECT_EQ(passes[0].cnt, 6.0);
}

TEST_F(ProcedureControlTest, GotoJumpsWhenItsConditionHoldsAndDoifWhenItDoesNot) {
  SetScalar("CNT", 0.0);
  // cnt = 0: GOTO goes on with the next command, DOIF jumps past it.
  RunAndFirstError("GOTO;5;cnt>0$\nHALT$\nLABEL;5$\nHALT$\n");
  EXPECT_EQ(passes.size(), 2u);
  RunAndFirstError("DOIF;5;cnt>0$\nHALT$\nLABEL;5$\nHALT$\n");
  EXPECT_EQ(passes.size(), 1u);
  RunAndFirstError("GOTO;5$\nHALT$\nLABEL;5$\nHALT$\n");
  EXPECT_EQ(passes.size(), 1u);
  // A jump back makes a loop; a label may be a scalar's value.
  SetScalar("CNT", 0.0);
  SetScalar("TOP", 7.0);
  RunAndFirstError("LABEL;top$\nREORDER$\nHALT$\nGOTO;7;cnt<3$\n");
  EXPECT_EQ(passes.size(), 3u);
  // Only ten labels are indexed: a GOTO to the eleventh does nothing.
  std::string labels;
  for (int k = 1; k <= 10; ++k) labels += "LABEL;" + std::to_string(k) + "$\n";
  RunAndFirstError(labels + "GOTO;11$\nHALT$\nLABEL;11$\nHALT$\n");
  EXPECT_EQ(passes.size(), 2u);
  // Labels that are not indexed, unreadable labels and conditions that cannot hold leave the
  // procedure running in order.
  RunAndFirstError("GOTO;99$\nGOTO;zz$\nHALT$\n");
  EXPECT_EQ(passes.size(), 1u);
}

TEST_F(ProcedureControlTest, AnEndlessLoopEndsAtTheStopRequest) {
  stop_after = 50;
  RunAndFirstError("LOCAL;scalar=a$\nLABEL;1$\nHALT$\nGOTO;1$\n", "EXEC$\n");
  EXPECT_EQ(passes.size(), 50u);
  EXPECT_EQ(ProcedureBuffer.current_command, 0);
  EXPECT_TRUE(LocalObjectList.empty());
  EXPECT_EQ(FindScalar(EngineName("A")), 0);
  StopFlag.store(0);
}

TEST_F(ProcedureControlTest, OutsideAProcedureTheCommandsDoNothing) {
  h_.bridge_.Clear();
  h_.Run(
      "GOTO;1$\nDOIF;1;x>0$\nDOFOR;1;i=1,3$\nENDDO;1$\nDOUNTIL;1;x>0$\nLOCAL;scalar=q$\nHALT$\n");
  EXPECT_TRUE(h_.Errors().empty()) << h_.Dump();
  EXPECT_EQ(passes.size(), 1u);
  EXPECT_EQ(FindScalar(EngineName("Q")), 0);
  EXPECT_EQ(FindScalar(EngineName("I")), 0);
}

TEST_F(ProcedureControlTest, LocalScalarsAndMatricesLiveOnlyWhileTheProcedureRuns) {
  SetScalar("USER", 7.5);
  const std::vector<double> u = {1, 2, 3, 4};
  StoreNamedMatrix(u, EngineName("U"), 2, 2);
  ASSERT_EQ(FindScalar(EngineName("USER")), 16);
  RunAndFirstError("LOCAL;scalar=a,b;matrix=m$\nSETCHOICE$\n");
  ASSERT_EQ(views.size(), 1u) << h_.Dump();
  const LocalView& v = views[0];
  EXPECT_EQ(v.a_slot, 16);
  EXPECT_EQ(v.b_slot, 17);
  EXPECT_EQ(v.a, 0.0);
  EXPECT_EQ(v.user_slot, 18);
  EXPECT_EQ(v.fstat_slot, 15);  // the result scalars stay where models post them
  EXPECT_EQ(v.m_slot, 5);
  EXPECT_EQ(v.m, 0.0);
  // After the run: the locals are gone, the user's scalars and matrices as they were.
  EXPECT_TRUE(LocalObjectList.empty());
  EXPECT_EQ(FindScalar(EngineName("A")), 0);
  EXPECT_EQ(FindScalar(EngineName("B")), 0);
  EXPECT_EQ(FindMatrix(EngineName("M")), 0);
  EXPECT_EQ(FindScalar(EngineName("USER")), 16);
  EXPECT_EQ(RegressHarness::Scalar("USER"), 7.5);
  EXPECT_EQ(FindScalar(EngineName("F_STAT")), 15);
  EXPECT_EQ(RegressHarness::Matrix("U"), u);
  EXPECT_EQ(FindMatrix(EngineName("U")), 5);
}

TEST_F(ProcedureControlTest, LocalScalarsKeepTheLoopIndexesInStep) {
  // The index I is made at EXECUTE, before LOCAL moves the user's scalars up by one.
  RunAndFirstError("LOCAL;scalar=a$\nDOFOR;1;i=1,3$\nHALT$\nENDDO;1$\n", "EXEC;k=1,2$\n");
  EXPECT_EQ(Values(), (std::vector<double>{1, 2, 3, 1, 2, 3}));
  ASSERT_EQ(passes.size(), 6u);
  EXPECT_EQ(passes[3].k, 2.0);  // the EXECUTE loop scalar was stepped, too
  EXPECT_EQ(RegressHarness::Scalar("A"), kAbsent);
}

TEST_F(ProcedureControlTest, LocalDeclarationErrors) {
  struct Case {
    const char* local;
    const char* error;
  };
  const Case cases[] = {
      {"LOCAL;scalar=ONE$", "Error    498: Name in LOCAL declaration is a reserved Variable name."},
      {"LOCAL;scalar=LOGL$",
       "Error    498: Name in LOCAL declaration is a reserved Scalars  name."},
      {"LOCAL;matrix=b$", "Error    498: Name in LOCAL declaration is a reserved Matrices name."},
      {"LOCAL;variable=one$",
       "Error    498: Name in LOCAL declaration is a reserved Variable name."},
      {"LOCAL;variable=varb$", "Error    489: CONFLICT"},  // a matrix's name
      {"LOCAL;scalar=p1,p2,p3,p4,p5,p6,p7,p8,p9,p10,p11$",
       "Error    498: LOCAL;type=list. Too many (> 10) items in list"},
      {"LOCAL;variable=v1,v2,v3,v4,v5,v6,v7,v8,v9,v10,v11$",
       "Error    498: LOCAL;type=list. Too many (> 10) items in list"},
      {"LOCAL;table=a$", "Error    498: LOCAL;type=list$ Type must be matrix, scalar or variable."},
      {"LOCAL;scalar$", "Error    498: LOCAL;=list...$ Did not find equals sign."},
      {"LOCAL;scalar=a;scalar=q$",
       "Error    498: LOCAL;type=list.... Type appears more than once."},
      {"LOCAL;scalar=abcdefghi$", "Error    498: Name given in LOCAL;type=list is > 8 characters."},
      {"LOCAL;scalar=2a$", "Error    498: Invalid name specified in LOCAL declaration"},
      {"LOCAL;scalar=a,,b$", "Error    498: Invalid name specified in LOCAL declaration"},
      {"LOCAL;variable=rsqrd$", "Error    489: CONFLICT"},  // a scalar's name
  };
  for (const Case& c : cases) {
    const std::string error = RunAndFirstError(std::string(c.local) + "\nHALT$\n");
    EXPECT_TRUE(error.starts_with(c.error)) << c.local << " got: " << error;
    EXPECT_EQ(ScalarTable.count, 15) << c.local;  // nothing was made, nothing is left
    EXPECT_TRUE(LocalObjectList.empty());
  }
}

TEST_F(ProcedureControlTest, LocalVariablesComeFirstAndGoBackAtTheEnd) {
  NamelistTable.count = 1;
  NamelistTable.name[1] = EngineName("Z");
  NamelistTable.size[1] = 2;
  NamelistTable.member[1][1] = FindVariable(EngineName("X"));
  NamelistTable.member[1][2] = FindVariable(EngineName("Y"));
  PanelDefinition.group_variable = FindVariable(EngineName("G"));
  PanelDefinition.size_variable = FindVariable(EngineName("Y"));
  PanelDefinition.group_name = EngineName("G");
  PanelDefinition.size_name = EngineName("Y");
  PanelDefinition.defined = 1;
  PanelSetup.period_word = -PanelDefinition.size_variable;
  const std::vector<double> x = {1, 2, 3, 4, 5, 6};
  ASSERT_EQ(FindVariable(EngineName("X")), 3);
  RunAndFirstError("LOCAL;variable=w$\nSETCHOICE$\n");
  ASSERT_EQ(views.size(), 1u) << h_.Dump();
  const LocalView& v = views[0];
  EXPECT_EQ(v.w_slot, 2);
  EXPECT_EQ(v.w, std::vector<double>(6, 0.0));
  EXPECT_EQ(v.x_slot, 4);
  EXPECT_EQ(v.x, x);
  EXPECT_EQ(v.namelist, (std::vector<std::string>{"X", "Y"}));
  EXPECT_EQ(v.panel_group, EngineName("G"));
  // After the run every variable is in its former column; the set-ups name the same data.
  EXPECT_EQ(FindVariable(EngineName("W")), 0);
  EXPECT_EQ(DataAreaShape.VariableCount, 3);
  EXPECT_EQ(FindVariable(EngineName("X")), 3);
  EXPECT_EQ(Column(3), x);
  const int z = FindNamelist(EngineName("Z"));
  ASSERT_GT(z, 0);
  EXPECT_EQ(NamelistTable.member[At(z)][1], 3);
  EXPECT_EQ(NamelistTable.member[At(z)][2], 4);
  EXPECT_EQ(PanelDefinition.group_variable, 2);
  EXPECT_EQ(PanelDefinition.size_variable, 4);
  EXPECT_EQ(PanelSetup.period_word, -4);
}

TEST_F(ProcedureControlTest, ALocalVariableShadowsTheDataVariableOfItsName) {
  RunAndFirstError("LOCAL;variable=x$\nCREATE;x=5$\nSETCHOICE$\n");
  ASSERT_EQ(views.size(), 1u) << h_.Dump();
  EXPECT_EQ(views[0].x_slot, 2);
  EXPECT_EQ(views[0].x, std::vector<double>(6, 5.0));
  EXPECT_EQ(FindVariable(EngineName("X")), 3);
  EXPECT_EQ(Column(3), (std::vector<double>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(DataAreaShape.VariableCount, 3);
}

TEST_F(ProcedureControlTest, LocalsOutliveNoRun) {
  // Kept from run to run of one EXECUTE (a second LOCAL does nothing), gone at its end.
  RunAndFirstError("LOCAL;scalar=a$\nSETCHOICE$\n", "EXEC;N=2$\n");
  ASSERT_EQ(views.size(), 2u);
  EXPECT_EQ(views[1].a_slot, 16);
  EXPECT_EQ(FindScalar(EngineName("A")), 0);
  // A run ended by an error.
  const std::string error =
      RunAndFirstError("LOCAL;scalar=a;variable=w$\nREJECT;x>0$\nSETCHOICE$\n", "EXEC;N=3$\n");
  EXPECT_TRUE(error.starts_with("Error     29")) << error;
  EXPECT_TRUE(LocalObjectList.empty());
  EXPECT_EQ(FindScalar(EngineName("A")), 0);
  EXPECT_EQ(FindVariable(EngineName("W")), 0);
  EXPECT_EQ(DataAreaShape.VariableCount, 3);
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
