// The verb tables and their lookups: slot numbers, the entries that can never match, the
// aliases and the model recodes.
#include "fsrc/core/verb_tables.h"

#include <gtest/gtest.h>

namespace tbk {
namespace TBK_TEST_FILE {

// Entries are compared as whole strings with their blank padding, four characters for a verb or
// distribution name and twenty for a title, so the trailing blanks in the expected text count.
TEST(VerbTables, StoredEntriesKeepTheirSlots) {
  EXPECT_EQ(GeneralVerbEntry(1), "ANAL");
  EXPECT_EQ(GeneralVerbEntry(12), "MODE");
  EXPECT_EQ(GeneralVerbEntry(18), "    ");
  EXPECT_EQ(GeneralVerbEntry(19), "show");
  EXPECT_EQ(GeneralVerbEntry(64), "REOR");
  EXPECT_EQ(GeneralVerbEntry(65), "    ");
  EXPECT_EQ(ModelVerbEntry(28), "    ");
  EXPECT_EQ(ModelVerbEntry(53), "revi");
  EXPECT_EQ(ModelVerbEntry(64), "2sls");
  EXPECT_EQ(ModelVerbEntry(131), "MTMD");
  EXPECT_EQ(ModelVerbEntry(132), "    ");
  EXPECT_EQ(DistributionNameEntry(10), "NB1 ");
  EXPECT_EQ(DistributionNameEntry(26), "ARCT");
  EXPECT_EQ(ModelTitleEntry(40), "SPLOT               ");
  EXPECT_EQ(ModelTitleEntry(41), "Nonlinear LstSqr    ");
  // These two slots hold the same title, so they are checked against each other.
  EXPECT_EQ(ModelTitleEntry(67), ModelTitleEntry(58));
  EXPECT_EQ(ModelTitleEntry(68), "Arctan Binary Choice");
  EXPECT_EQ(ModelTitleEntry(69), std::string(20, ' '));
}

TEST(VerbTables, ReaderLookup) {
  struct Case {
    const char* verb;
    bool found;
    bool model;
    // The number before any recode, 0 when the verb is not a model: REGR gives 32 here, and
    // RecodeModelNumber later turns 32 into 1.
    int model_number;
  };
  const Case cases[] = {
      {"REGR", true, true, 32},  {"NLSQ", true, true, 40}, {"PSMA", true, true, 125},
      {"CREA", true, false, 0},  {"LINE", true, false, 0},  // a distribution name only
      {"SHOW", false, false, 0}, {"show", true, false, 0},  // only the stored lower case
      {"XYZW", false, false, 0}, {"PROB", true, true, 6},   // model verb beats distribution
      {"GAMM", true, true, 50},  {"EXPO", true, false, 0},  // general and distribution
      {"MIOP", true, true, 127},                            // reachable only by the recode
  };
  // The verb is added to each failure message because the loop would otherwise not show which row
  // failed.
  for (const Case& c : cases) {
    const VerbLookup r = LookUpReaderVerb(c.verb);
    EXPECT_EQ(r.found, c.found) << c.verb;
    EXPECT_EQ(r.model, c.model) << c.verb;
    EXPECT_EQ(r.model_number, c.model_number) << c.verb;
  }
}

// The result is the slot number, with 0 for no match. LINE and REGR are found by LookUpReaderVerb
// but give 0 here, since neither is a general verb.
TEST(VerbTables, LoopLookupSearchesGeneralSlotsOnly) {
  EXPECT_EQ(FindGeneralVerb("MODE"), 12);
  EXPECT_EQ(FindGeneralVerb("STOP"), 15);
  EXPECT_EQ(FindGeneralVerb("    "), 18);  // slots 43 to 45 are never found
  EXPECT_EQ(FindGeneralVerb("EXTR"), 27);  // 23 is the lower-case extr
  EXPECT_EQ(FindGeneralVerb("DATA"), 34);
  EXPECT_EQ(FindGeneralVerb("LINE"), 0);
  EXPECT_EQ(FindGeneralVerb("REGR"), 0);
}

TEST(VerbTables, AliasesAndRecodes) {
  EXPECT_EQ(ApplyFirstVerbAlias("DUMP"), "SAVE");
  EXPECT_EQ(ApplyFirstVerbAlias("QUIT"), "STOP");
  EXPECT_EQ(ApplyFirstVerbAlias("EXIT"), "STOP");
  EXPECT_EQ(ApplyFirstVerbAlias("MXCL"), "MATR");
  // The two alias steps differ: MIOP passes the first unchanged and becomes ORDE only in the
  // second.
  EXPECT_EQ(ApplyFirstVerbAlias("MIOP"), "MIOP");
  EXPECT_EQ(ApplySecondVerbAlias("MIOP"), "ORDE");
  EXPECT_EQ(ApplySecondVerbAlias("ECLO"), "VOSK");
  EXPECT_EQ(ApplySecondVerbAlias("GNLO"), "GVOS");
  EXPECT_EQ(ApplySecondVerbAlias("CLCO"), "VOCO");
  EXPECT_EQ(ApplySecondVerbAlias("BLOG"), "LOGI");
  EXPECT_EQ(ApplySecondVerbAlias("REGR"), "REGR");
  // The recode is many to one: 32 and 33 both give 1, so the result does not tell which verb was
  // given. A number without a recode, such as 10, comes back as it is.
  EXPECT_EQ(RecodeModelNumber(32), 1);
  EXPECT_EQ(RecodeModelNumber(33), 1);
  EXPECT_EQ(RecodeModelNumber(40), 20);
  EXPECT_EQ(RecodeModelNumber(125), 66);
  EXPECT_EQ(RecodeModelNumber(10), 10);
  // Short verbs are filled with blanks to the four characters of the table entries.
  EXPECT_EQ(PadVerb("AB"), "AB  ");
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
