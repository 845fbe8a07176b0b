// The variant's text rules over lines: what each rule adds and where, the lines that
// must not take it, the variant's own registers in a host shader and the marks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "extra/skin/skin_variant_rules.h"

namespace vesk::extra::VoriZUR {
namespace {

using Lines = std::vector<std::string>;

// Runs the rules over the lines and copies the resulting marks out when the caller asks for them.
Lines Rewrite(const Lines& lines, VariantMarks* marksOut = nullptr) {
  VariantMarks marks;
  Lines out = RewriteSkinLines(lines, marks);
  if (marksOut != nullptr) *marksOut = marks;
  return out;
}

Lines OutputLines(const std::string& y, const std::string& z) {
  return {"max r27.xyz, r27, c223.x",
          "mov r27.w, c222.x",
          "mov oC1, r27",
          "mul r28.xyz, r28, " + y,
          "mov r28.w, r30.w",
          "mov oC2, r28",
          "mad r29.xyz, r29, " + y + ", " + z,
          "mov r29.w, c223.y",
          "mov oC3, r29"};
}

// Each case shows the second and third operands carried over with their swizzles, and only the
// output mark set.
TEST(SkinVariantRules, TheFinalMadIntoOc0TakesTheNineLinesWithYAndZAsWritten) {
  const struct {
    std::string line, y, z;
  } cases[] = {
      {"mad oC0.xyz, r0, r1, r2", "r1", "r2"},
      {"mad oC0.xyz, r0.x, r1.xyz, r2.w", "r1.xyz", "r2.w"},
      {"mad oC0.xyz, r10, r11.y, r12", "r11.y", "r12"},
  };
  for (const auto& c : cases) {
    VariantMarks marks;
    Lines expected = OutputLines(c.y, c.z);
    expected.push_back(c.line);
    EXPECT_EQ(Rewrite({c.line}, &marks), expected) << c.line;
    EXPECT_TRUE(marks.output);
    EXPECT_FALSE(marks.blend || marks.depth);
  }
}

// The match is exact. Any of these changes stops the rule: a trailing comment, a constant operand,
// a .xyzw mask, a _pp modifier, a fourth operand or a leading space.
TEST(SkinVariantRules, AnOutputLineWithTrailingTextOrAConstantTakesNothing) {
  for (const std::string line : {"mad oC0.xyz, r0, r1, r2 // end", "mad oC0.xyz, r0, c1, r2", "mad oC0.xyz, r0, r1, c2",
                                 "mad oC0.xyz, c0, r1, r2", "mad oC0.xyzw, r0, r1, r2", "mad_pp oC0.xyz, r0, r1, r2",
                                 "mad oC0.xyz, r0, r1, r2, r3", " mad oC0.xyz, r0, r1, r2"}) {
    VariantMarks marks;
    EXPECT_EQ(Rewrite({line}, &marks), Lines{line}) << line;
    EXPECT_FALSE(marks.output) << line;
  }
}

// The mad writes r5, which is also its addend. So the three movs must come before it, for r29 to
// keep the value before the blend rather than the blended result.
TEST(SkinVariantRules, TheBlendLineFollowedByItsMaxTakesTheThreeMovLinesBeforeIt) {
  const Lines lines = {"mad r5.xyz, r1, r2.x, r5", "max r7.xyz, r5, c12.w"};
  VariantMarks marks;
  const Lines expected = {"mov r27.xyz, r1", "mov r28.xyz, r2.x", "mov r29.xyz, r5", "mad r5.xyz, r1, r2.x, r5",
                          "max r7.xyz, r5, c12.w"};
  EXPECT_EQ(Rewrite(lines, &marks), expected);
  EXPECT_TRUE(marks.blend);
  EXPECT_FALSE(marks.output || marks.depth);
}

// The rule needs all of these: the mad's addend is its own destination, the very next line is a
// max of that register against a constant, and the max has three operands.
TEST(SkinVariantRules, ABlendLineWithoutItsOwnAddendOrItsMaxTakesNothing) {
  const Lines cases[] = {
      {"mad r5.xyz, r1, r2.x, r6", "max r7.xyz, r5, c12.w"},  // another last operand
      {"mad r5.xyz, r1, r2.x, r5", "max r7.xyz, r6, c12.w"},  // the max of another register
      {"mad r5.xyz, r1, r2.x, r5", "max r7.xyz, r5, r12.w"},  // with a temporary
      {"mad r5.xyz, r1, r2.x, r5", "add r7.xyz, r5, c12.w"},  // another next line
      {"mad r5.xyz, r1, r2.x, r5", "max r7.xyz, r5, c12.w, r1"},
      {"max r7.xyz, r5, c12.w", "mad r5.xyz, r1, r2.x, r5"},  // the blend line last
  };
  for (const Lines& lines : cases) {
    VariantMarks marks;
    EXPECT_EQ(Rewrite(lines, &marks), lines) << lines[0] << " / " << lines[1];
    EXPECT_FALSE(marks.blend);
  }
}

// Only a dp4 with c37 as first source into one component matches; the mov copies that component
// into r30.w for oC2.w. c36, a .zw mask and a full mask are all rejected.
TEST(SkinVariantRules, TheDepthDp4TakesTheMovAfterIt) {
  VariantMarks marks;
  const Lines expected = {"dp4 r3.z, c37, r0", "mov r30.w, r3.z"};
  EXPECT_EQ(Rewrite({"dp4 r3.z, c37, r0"}, &marks), expected);
  EXPECT_TRUE(marks.depth);
  for (const std::string line : {"dp4 r3.z, c36, r0", "dp4 r3.zw, c37, r0", "dp4 r3, c37, r0"}) {
    EXPECT_EQ(Rewrite({line}), Lines{line}) << line;
  }
}

// Only the exact line ps_3_0 takes the def. It makes c223.x 0 for the clamp and c223.y 1 for
// oC3.w.
TEST(SkinVariantRules, TheHeaderTakesTheConstantsDefinition) {
  const Lines expected = {"ps_3_0", "def c223, 0, 1, 0, 0"};
  EXPECT_EQ(Rewrite({"ps_3_0"}), expected);
  EXPECT_EQ(Rewrite({"ps_2_0"}), Lines{"ps_2_0"});
  EXPECT_EQ(Rewrite({"ps_3_0 x"}), Lines{"ps_3_0 x"});
}

// The rule applies at each match, so the second dp4 gets its own mov into r30.w.
TEST(SkinVariantRules, EveryMatchingLineTakesItsRule) {
  const Lines lines = {"dp4 r3.z, c37, r0", "dp4 r4.x, c37, r1"};
  const Lines expected = {"dp4 r3.z, c37, r0", "mov r30.w, r3.z", "dp4 r4.x, c37, r1", "mov r30.w, r4.x"};
  EXPECT_EQ(Rewrite(lines), expected);
}

// Spaces, tabs and CR are trimmed at both ends, and empty lines and lines starting with "//" are
// dropped. A lone "/" is not a comment and stays.
TEST(SkinVariantRules, TheTextIsTrimmedAndCommentsAndEmptyLinesDropped) {
  const Lines expected = {"ps_3_0", "mov r0, c1", "/", "mov oC0, r0"};
  EXPECT_EQ(SplitShaderText("  // comment\r\n\tps_3_0 \r\n\r\n  mov r0, c1\t\n/\n//\nmov oC0, r0"), expected);
}

// Reserved are r27 to r30, c222 and c223, matched on the whole register number: c2220 and c22
// don't count. r26, r31 and oC1 are free.
TEST(SkinVariantRules, OnlyTheVariantsOwnRegistersAreReserved) {
  const struct {
    const char* line;
    bool reserved;
  } cases[] = {
      {"mov r26, r0", false},          {"mov r31, r0", false},
      {"mov r0, c221", false},         {"mov r0, c224", false},
      {"mov oC1, r0", false},          {"dcl_texcoord1 v1", false},
      {"texld r0, v0, s0", false},     {"mov r27, r0", true},
      {"mov r0.xyz, r30.w", true},     {"add r0, r1, r28.x", true},
      {"mad r0, r1, r29, r2", true},   {"mul r0, c222.x, r1", true},
      {"def c223, 0, 1, 0, 0", true},  {"mov r0, c2220", false},
      {"mov r0, c22", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(UsesReservedRegisters({"ps_3_0", c.line}), c.reserved) << c.line;
  }
}

// Each text lacks one pattern, or uses r27 beforehand. The line gives 0 or 1 for each mark, in the
// order depth, blend, output. On failure the output text is left as the caller passed it.
TEST(SkinVariantRules, EachMissingMarkGivesItsLine) {
  const std::string depth = "dp4 r3.z, c37, r0\n";
  const std::string blend = "mad r5.xyz, r1, r2.x, r5\nmax r7.xyz, r5, c12.w\n";
  const std::string output = "mad oC0.xyz, r0, r1, r2\n";
  const struct {
    std::string text, line;
  } cases[] = {
      {"ps_3_0\n" + blend + output, "Variante ps_d5b400 : motifs absents (profondeur 0 melange 1 sortie 1)"},
      {"ps_3_0\n" + depth + output, "Variante ps_d5b400 : motifs absents (profondeur 1 melange 0 sortie 1)"},
      {"ps_3_0\n" + depth + blend, "Variante ps_d5b400 : motifs absents (profondeur 1 melange 1 sortie 0)"},
      {"ps_3_0\n", "Variante ps_d5b400 : motifs absents (profondeur 0 melange 0 sortie 0)"},
      {"ps_3_0\nmov r27, r0\n" + depth + blend + output, "Variante ps_d5b400 : registres reserves deja utilises"},
  };
  for (const auto& c : cases) {
    std::string assembly = "unchanged", failure;
    EXPECT_FALSE(EditSkinShaderText(c.text, "ps_d5b400", assembly, failure));
    EXPECT_EQ(failure, c.line);
    EXPECT_EQ(assembly, "unchanged");
  }
}

// Comments and indentation go, the def follows the header at once, and each rule inserts its
// lines. Every line of the result ends with a newline, the last one included.
TEST(SkinVariantRules, AWholeShaderBecomesTheVariantText) {
  const std::string text =
      "//\n// Generated\nps_3_0\n  def c12, 0, 0, 0, 0\n  dp4 r3.z, c37, r0\n  mad r5.xyz, r1, r2.x, r5\n"
      "  max r7.xyz, r5, c12.w\n  mad oC0.xyz, r7, r4, r6\n  mov oC0.w, c0.x\n";
  const std::string expected =
      "ps_3_0\ndef c223, 0, 1, 0, 0\ndef c12, 0, 0, 0, 0\ndp4 r3.z, c37, r0\nmov r30.w, r3.z\n"
      "mov r27.xyz, r1\nmov r28.xyz, r2.x\nmov r29.xyz, r5\nmad r5.xyz, r1, r2.x, r5\nmax r7.xyz, r5, c12.w\n"
      "max r27.xyz, r27, c223.x\nmov r27.w, c222.x\nmov oC1, r27\nmul r28.xyz, r28, r4\nmov r28.w, r30.w\n"
      "mov oC2, r28\nmad r29.xyz, r29, r4, r6\nmov r29.w, c223.y\nmov oC3, r29\nmad oC0.xyz, r7, r4, r6\n"
      "mov oC0.w, c0.x\n";
  std::string assembly, failure;
  ASSERT_TRUE(EditSkinShaderText(text, "ps_d5b400", assembly, failure)) << failure;
  EXPECT_EQ(assembly, expected);
}

}  // namespace
}  // namespace vesk::extra::VoriZUR
