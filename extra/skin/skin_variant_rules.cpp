/*
 * Rewrites the text of a ps_3_0 disassembly into a variant that also writes oC1 to oC3. The text
 * is split into trimmed lines with blank and comment lines dropped. It is refused if it already
 * uses r27 to r30 or c222 to c223. Lines are then added around three patterns: a dp4 with c37,
 * whose result is saved into r30.w; a mad followed by a max, whose operands are copied to r27 to
 * r29; and the mad that writes oC0.xyz, before which the three extra outputs are written from
 * those registers. A def of c223 is added after the header, and the build succeeds only when all
 * three patterns were found.
 */
#include "extra/skin/skin_variant_rules.h"

#include <cstdio>
#include <cstdlib>
#include <regex>

namespace vesk::extra::VoriZUR {
namespace {

constexpr char kBlanks[] = " \t\r";
constexpr char kHeader[] = "ps_3_0";
constexpr char kHeaderConstants[] = "def c223, 0, 1, 0, 0";
constexpr int kFirstReservedTemp = 27, kLastReservedTemp = 30;
constexpr int kFirstReservedConst = 222, kLastReservedConst = 223;

// Compiled on first use and kept for the process: the rules run again after every
// failed build that a device reset allows to retry.
struct Patterns {
  // Matches each lowercase r or c followed by digits at a word boundary, such as "r28" in
  // "r28.xyz", but not the C of "oC0".
  std::regex reserved{R"(\b([rc])(\d+))", std::regex::ECMAScript};
  std::regex output{R"(mad oC0\.xyz, (r\d+(?:\.\w+)?), (r\d+(?:\.\w+)?), (r\d+(?:\.\w+)?))", std::regex::ECMAScript};
  // Group 1 is the destination and group 4 the added operand; the rule needs them to be the same
  // register.
  std::regex blend{R"(mad (r\d+)\.xyz, (r\d+(?:\.\w+)?), (r\d+(?:\.\w+)?), (r\d+))", std::regex::ECMAScript};
  std::regex depth{R"(dp4 (r\d+)\.(\w), c37, .*)", std::regex::ECMAScript};
};

const Patterns& ThePatterns() {
  // Never deleted, so the compiled patterns stay usable for the life of the process.
  static const Patterns* const patterns = new Patterns;
  return *patterns;
}

bool Reserved(const std::string& kind, const std::string& digits) {
  // Digits too large for a long give LONG_MAX, which is outside both reserved ranges.
  const long number = std::strtol(digits.c_str(), nullptr, 10);
  if (kind == "r") return number >= kFirstReservedTemp && number <= kLastReservedTemp;
  return number >= kFirstReservedConst && number <= kLastReservedConst;
}

// The max that follows the blend line takes its destination register with a constant.
bool FollowsBlend(const std::string& next, const std::string& blendTarget) {
  // blendTarget is "r" plus digits, so it holds no regex metacharacters.
  const std::regex max(R"(max r\d+\.xyz, )" + blendTarget + R"(, c\d+\.\w)", std::regex::ECMAScript);
  return std::regex_match(next, max);
}

void AddOutputRuleLines(const std::string& y, const std::string& z, std::vector<std::string>& out) {
  // c223.x is 0 under the added def, so the max clamps negative diffuse to zero.
  out.push_back("max r27.xyz, r27, c223.x");
  out.push_back("mov r27.w, c222.x");
  out.push_back("mov oC1, r27");
  out.push_back("mul r28.xyz, r28, " + y);
  // r30.w holds the depth that the dp4 rule saved earlier in the shader.
  out.push_back("mov r28.w, r30.w");
  out.push_back("mov oC2, r28");
  out.push_back("mad r29.xyz, r29, " + y + ", " + z);
  // c223.y is 1 under the added def.
  out.push_back("mov r29.w, c223.y");
  out.push_back("mov oC3, r29");
}

}  // namespace

std::vector<std::string> SplitShaderText(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // The test includes size, so a last line without a newline is kept: "a\nb" gives "a", then "b",
  // then stops at start 4.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    const size_t first = line.find_first_not_of(kBlanks);
    // Trimming includes '\r', so CRLF text gives the same lines as LF text.
    line = first == std::string::npos ? std::string() : line.substr(first, line.find_last_not_of(kBlanks) - first + 1);
    const bool comment = line.size() >= 2 && line.compare(0, 2, "//") == 0;
    if (!line.empty() && !comment) lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

bool UsesReservedRegisters(const std::vector<std::string>& lines) {
  const std::regex& pattern = ThePatterns().reserved;
  for (const std::string& line : lines) {
    for (std::sregex_iterator it(line.begin(), line.end(), pattern), end; it != end; ++it) {
      if (Reserved((*it)[1].str(), (*it)[2].str())) return true;
    }
  }
  return false;
}

std::vector<std::string> RewriteSkinLines(const std::vector<std::string>& lines, VariantMarks& marks) {
  const Patterns& p = ThePatterns();
  std::vector<std::string> out;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    std::smatch m;
    if (std::regex_match(line, m, p.output)) {
      AddOutputRuleLines(m[2].str(), m[3].str(), out);
      marks.output = true;
    }
    if (std::regex_match(line, m, p.blend) && m[4].str() == m[1].str() && i + 1 < lines.size() &&
        FollowsBlend(lines[i + 1], m[1].str())) {
      // The copies come before the mad, so r29 receives the old value of the destination register,
      // which the mad then overwrites.
      out.push_back("mov r27.xyz, " + m[2].str());
      out.push_back("mov r28.xyz, " + m[3].str());
      out.push_back("mov r29.xyz, " + m[1].str());
      marks.blend = true;
    }
    out.push_back(line);
    // Emitted after the dp4 so that r30.w takes its result.
    if (std::regex_match(line, m, p.depth)) {
      out.push_back("mov r30.w, " + m[1].str() + "." + m[2].str());
      marks.depth = true;
    }
    // Puts the def right after the header so that c223 is defined before any use.
    if (line == kHeader) out.push_back(kHeaderConstants);
  }
  return out;
}

bool EditSkinShaderText(const std::string& disassembly, const char* label, std::string& assembly,
                        std::string& failure) {
  char text[256];
  // The label is cut with the rest if the message exceeds the buffer.
  const std::vector<std::string> lines = SplitShaderText(disassembly);
  if (UsesReservedRegisters(lines)) {
    std::snprintf(text, sizeof text, "Variante %s : registres reserves deja utilises", label);
    failure = text;
    return false;
  }
  VariantMarks marks;
  const std::vector<std::string> rewritten = RewriteSkinLines(lines, marks);
  // Each pattern may match more than once; only the absence of one refuses the variant.
  if (!marks.depth || !marks.blend || !marks.output) {
    std::snprintf(text, sizeof text, "Variante %s : motifs absents (profondeur %d melange %d sortie %d)", label,
                  marks.depth ? 1 : 0, marks.blend ? 1 : 0, marks.output ? 1 : 0);
    failure = text;
    return false;
  }
  assembly.clear();
  // Every line, including the last, ends with a newline.
  for (const std::string& line : rewritten) assembly += line + "\n";
  return true;
}

}  // namespace vesk::extra::VoriZUR
