// The Power Blow toggle models: the 47 the cliffhanger also uses, and five more.
#include <gtest/gtest.h>

#include <cstring>

#include "extra/costume/events/tables/power_blow_models.h"

namespace vesk::extra {
namespace {

TEST(PowerBlowModels, FortySevenNamesPlusFiveForThePowerBlowAlone) {
  const auto models = PowerBlowToggleModels();
  ASSERT_EQ(models.size(), 47u);
  EXPECT_STREQ(models[0], "MARIE_DLCU_028");
  EXPECT_STREQ(models[8], "NYOTENGU_DLCU_028");
  EXPECT_STREQ(models[46], "RIG_DLCU_016");
  for (const char* name : models) EXPECT_TRUE(IsPowerBlowToggleModel(name)) << name;
  for (const char* name : {"PHASE4_DLCU_035", "AKIRA_DLCU_012", "JACKY_DLCU_012", "PAI_DLCU_011", "SARAH_DLCU_011"}) {
    EXPECT_TRUE(IsPowerBlowToggleModel(name)) << name;
    for (const char* listed : models) EXPECT_STRNE(listed, name);
  }
}

TEST(PowerBlowModels, OnlyTheExactBytesMatch) {
  char copy[] = "HONOKA_DLCU_041";  // another buffer: bytes, not pointers, are compared
  EXPECT_TRUE(IsPowerBlowToggleModel(copy));
  for (const char* name : {"HONOKA_DLCU_04", "HONOKA_DLCU_0411", "honoka_dlcu_041", "AKIRA_DLCU_011", ""})
    EXPECT_FALSE(IsPowerBlowToggleModel(name)) << name;
  EXPECT_FALSE(IsPowerBlowToggleModel(nullptr));
}

}  // namespace
}  // namespace vesk::extra
