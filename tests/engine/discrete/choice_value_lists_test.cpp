// The value lists of the extended choice models: what each item does to its parameter, the
// one-item form, the ranges of each kind and the three errors.
#include <gtest/gtest.h>

#include <string>

#include "fsrc/core/command_buffer.h"
#include "fsrc/discrete/choice_layout.h"
#include "fsrc/discrete/choice_tables.h"
#include "fsrc/discrete/choice_value_lists.h"

namespace tbk::testing {
namespace TBK_TEST_FILE {

// A layout of six parameters P1..P6, free, starting at 0.5; blocks apply to 3..5.
void FreshLayout(ChoiceModelParameterLayoutRecord& L) {
  L = ChoiceModelParameterLayoutRecord();
  L.k = 6;
  for (int k = 1; k <= 6; ++k) {
    L.label[At(k)] = EngineName("P" + std::to_string(k));
    L.start[At(k)] = 0.5;
    L.fixed[At(k)] = 0;
  }
}

// The list text applied to a fresh layout L.
int Apply(ChoiceModelParameterLayoutRecord& L, ValueListKind kind, const std::string& text,
          ValueListBlock block = {2, 3}) {
  FreshLayout(L);
  CommandBuffer.Assign(text);
  int err = -1;
  ApplyChoiceValueList(L, kind, 1, block, err);
  return err;
}

TEST(ChoiceValueLists, ItemsHoldFreeOrLabelTheirParameters) {
  ChoiceModelParameterLayoutRecord L;
  ASSERT_EQ(Apply(L, ValueListKind::kCorrelations, "0.3, (-0.2),tie;Rhs=x$"), 0);
  EXPECT_EQ(L.fixed[3], 1);
  EXPECT_DOUBLE_EQ(L.start[3], 0.3);
  EXPECT_EQ(L.fixed[4], 0);
  EXPECT_DOUBLE_EQ(L.start[4], -0.2);
  EXPECT_EQ(L.fixed[5], 0);
  EXPECT_EQ(L.label[5], EngineName("TIE"));
  EXPECT_DOUBLE_EQ(L.start[5], 0.5);
  // Parameters outside the block are untouched.
  EXPECT_EQ(L.label[2], EngineName("P2"));
  EXPECT_EQ(L.label[6], EngineName("P6"));
  EXPECT_EQ(L.fixed[6], 0);

  // One item applies to every parameter; equal names tie them through the free map.
  ASSERT_EQ(Apply(L, ValueListKind::kAutocorrelations, "rho$"), 0);
  for (int k = 3; k <= 5; ++k) EXPECT_EQ(L.label[At(k)], EngineName("RHO"));
  int err = 0;
  ParameterFreeMapRecord F;
  BuildParameterFreeMap(L, F, err);
  ASSERT_EQ(err, 0);
  EXPECT_EQ(F.nf, 4);
  EXPECT_EQ(F.map[3], F.map[5]);

  // The probit's deviations given one item: all held at 1 under the first label.
  ValueListBlock sd{2, 3};
  sd.one_item_holds_at_one = true;
  ASSERT_EQ(Apply(L, ValueListKind::kStandardDeviations, "(2)$", sd), 0);
  for (int k = 3; k <= 5; ++k) {
    EXPECT_EQ(L.fixed[At(k)], 1);
    EXPECT_DOUBLE_EQ(L.start[At(k)], 1.0);
    EXPECT_EQ(L.label[At(k)], EngineName("P3"));
  }
}

TEST(ChoiceValueLists, RangesAndErrorsByKind) {
  struct Case {
    ValueListKind kind;
    const char* text;
    bool spreads;
    int err;
  };
  using enum ValueListKind;
  const Case cases[] = {
      {kCorrelations, "0.99,-0.99,0$", false, 0},
      {kCorrelations, "1,0,0$", false, 73},
      {kCorrelations, "0,(-1),0$", false, 73},
      {kEffectCorrelations, "0,0,1.5$", false, 73},
      {kAutocorrelations, "-1$", false, 73},
      {kStandardDeviations, "1,0,2$", false, 73},
      {kStandardDeviations, "1,0,2$", true, 0},
      {kStandardDeviations, "1,-0.1,2$", true, 73},
      {kEffectDeviations, "1,1,0$", false, 73},
      {kEffectDeviations, "1,1,2/0.5$", false, 0},
      {kVarianceTerms, "-5,0,3$", false, 0},
      {kErrorComponents, "-2$", false, 0},
      // A separator must come within 12 characters of an item's start.
      {kVarianceTerms, "1.000000000000000,2,3$", false, 72},
      {kCorrelations, "0.1 0.2 0.3 0.4 0.5 $", false, 72},
      {kCorrelations, "0.1,(0.2,0.3$", false, 72},
      {kCorrelations, "0.1,,0.3$", false, 72},
      {kCorrelations, "0.1,toolongname,0.3$", false, 72},
      // Neither one item nor one per parameter.
      {kCorrelations, "0.1,0.2$", false, 74},
      {kCorrelations, "0.1,0.2,0.3,0.4$", false, 74},
  };
  ChoiceModelParameterLayoutRecord L;
  for (const Case& c : cases) {
    ValueListBlock block{2, 3};
    block.spreads = c.spreads;
    EXPECT_EQ(Apply(L, c.kind, c.text, block), c.err) << c.text;
    const char* text = c.err == 72   ? "Expected ,;$ in COR/SDV/HFN/REM/AR1/SDE=list"
                       : c.err == 73 ? "Invalid value given for correl. or std.dev."
                       : c.err == 74 ? ";COR/SDV=list did not give enough values"
                                     : nullptr;
    if (text != nullptr) {
      EXPECT_EQ(ChoiceModelMessage().find(text), 0U) << c.text;
    }
  }
}

TEST(ChoiceValueLists, RandomEffectListsShareOneValue) {
  CommandBuffer.Assign("REM=2,(1),1/0.2,c12,0;Pds=4$");
  EXPECT_EQ(EffectCorrelationListPosition(5), 13);
  EXPECT_EQ(EffectCorrelationListPosition(0), 0);
  CommandBuffer.Assign("REM=2,(1),1;Pds=4/2$");
  EXPECT_EQ(EffectCorrelationListPosition(5), 0);
  ChoiceModelParameterLayoutRecord L;
  FreshLayout(L);
  CommandBuffer.Assign("REM=2,(1),1/0.2,c12,0;Pds=4$");
  int err = 0;
  ApplyChoiceValueList(L, ValueListKind::kEffectDeviations, 5, {0, 3}, err);
  ASSERT_EQ(err, 0);
  ApplyChoiceValueList(L, ValueListKind::kEffectCorrelations, 13, {3, 3}, err);
  ASSERT_EQ(err, 0);
  EXPECT_EQ(L.fixed[1], 1);
  EXPECT_DOUBLE_EQ(L.start[1], 2.0);
  EXPECT_EQ(L.fixed[2], 0);
  EXPECT_DOUBLE_EQ(L.start[4], 0.2);
  EXPECT_EQ(L.label[5], EngineName("C12"));
  EXPECT_EQ(L.fixed[6], 1);
  EXPECT_DOUBLE_EQ(L.start[6], 0.0);
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing
