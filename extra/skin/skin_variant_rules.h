// The text rules that turn the assembly of one of the game's skin pixel shaders into
// the variant that also writes the skin's light, albedo factor, remaining colour and
// depth into render targets 1 to 3. Plain functions over lines: the D3DX calls that
// give and take the text live apart.
#pragma once

#include <string>
#include <vector>

namespace vesk::extra::VoriZUR {

// Splits at every "\n", trims space, tab and carriage return at both ends, and drops
// empty lines and comment lines ("//" and more).
std::vector<std::string> SplitShaderText(const std::string& text);

// A line names r27 to r30, c222 or c223: the variant's own registers.
bool UsesReservedRegisters(const std::vector<std::string>& lines);

struct VariantMarks {
  bool depth = false;
  bool blend = false;
  bool output = false;
};

// The lines with the output, blend, depth and header rules applied to every line
// that matches them; the marks tell which rules found their line.
std::vector<std::string> RewriteSkinLines(const std::vector<std::string>& lines, VariantMarks& marks);

// The whole edit of one row's disassembly: true with the text to assemble (every line
// followed by "\n"), or false with the failure's line for the row's label.
bool EditSkinShaderText(const std::string& disassembly, const char* label, std::string& assembly,
                        std::string& failure);

}  // namespace vesk::extra::VoriZUR
