// A writer of Direct3D 9 shader token streams (shader model 3), so the module's own
// shaders are made from readable instructions in the repository rather than kept as
// compiled blobs: the build machines have no shader compiler.
//
// Format notes: a stream is the version token, then instructions, then the end token.
// An instruction token holds the opcode in bits 0-15, the comparison of if_comp in bits
// 16-18 and the number of tokens that follow it in bits 24-27. A register token has bit
// 31 set, the register number in bits 0-10 and the register type split over bits 28-30
// (low three bits) and 11-12 (high two); a destination adds its write mask in bits 16-19
// and the saturate flag in bit 20, a source its swizzle in bits 16-23 (two bits a
// component, x first) and its modifier in bits 24-27. A comment is token 0xFFFE with
// its length in DWORDs in bits 16-30, followed by that many DWORDs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace vesk::extra::VoriZUR::shader {

inline constexpr uint32_t kPixelShader30 = 0xFFFF0300;
inline constexpr uint32_t kVertexShader30 = 0xFFFE0300;

enum class Opcode : uint32_t {
  Mov = 1,
  Add = 2,
  Mad = 4,
  Mul = 5,
  Rcp = 6,
  Min = 10,
  Max = 11,
  Dcl = 31,
  IfCompare = 41,
  EndIf = 43,
  TexKill = 65,
  TexLoad = 66,  // texld
  Def = 81,
  Cmp = 88,
  TexLoadLevel = 95,  // texldl: the level of detail is the coordinate's w
};

enum class RegisterType : uint32_t {
  Temp = 0,
  Input = 1,
  Const = 2,
  Output = 6,  // vs_3_0 outputs
  ColorOut = 8,
  Sampler = 10,
};

enum class Comparison : uint32_t { Greater = 1, Equal = 2, GreaterEqual = 3, Less = 4, NotEqual = 5, LessEqual = 6 };

enum class Modifier : uint32_t { None = 0, Negate = 1, Abs = 11, AbsNegate = 12 };

// Write masks.
inline constexpr uint32_t kX = 1, kY = 2, kZ = 4, kW = 8;
inline constexpr uint32_t kXY = kX | kY, kZW = kZ | kW, kXYZ = kX | kY | kZ, kXYZW = kXYZ | kW;

// Swizzles: which source component feeds x, y, z and w.
enum Component : uint32_t { X = 0, Y = 1, Z = 2, W = 3 };
constexpr uint32_t Swizzle(Component x, Component y, Component z, Component w) {
  return x | (y << 2) | (z << 4) | (w << 6);
}
inline constexpr uint32_t kNoSwizzle = Swizzle(X, Y, Z, W);
constexpr uint32_t Replicate(Component c) { return Swizzle(c, c, c, c); }

struct Destination {
  RegisterType type;
  uint32_t number;
  uint32_t mask = kXYZW;
  bool saturate = false;
};

struct Source {
  RegisterType type;
  uint32_t number;
  uint32_t swizzle = kNoSwizzle;
  Modifier modifier = Modifier::None;

  Source operator-() const {
    return {type, number, swizzle, modifier == Modifier::Abs ? Modifier::AbsNegate : Modifier::Negate};
  }
};

// Registers written as in a listing: R(3), C(24, Replicate(W)), -Abs(R(7, ...)).
constexpr Source R(uint32_t n, uint32_t swizzle = kNoSwizzle) { return {RegisterType::Temp, n, swizzle}; }
constexpr Source C(uint32_t n, uint32_t swizzle = kNoSwizzle) { return {RegisterType::Const, n, swizzle}; }
constexpr Source V(uint32_t n, uint32_t swizzle = kNoSwizzle) { return {RegisterType::Input, n, swizzle}; }
constexpr Source S(uint32_t n) { return {RegisterType::Sampler, n}; }
constexpr Source Abs(Source s) { return {s.type, s.number, s.swizzle, Modifier::Abs}; }
constexpr Destination RD(uint32_t n, uint32_t mask = kXYZW) { return {RegisterType::Temp, n, mask}; }
constexpr Destination Saturated(Destination d) { return {d.type, d.number, d.mask, true}; }

// Usages of a declared input or output.
enum class Usage : uint32_t { Position = 0, TexCoord = 5 };
enum class TextureType : uint32_t { Texture2D = 2 };

class ShaderWriter {
 public:
  explicit ShaderWriter(uint32_t version) : tokens_{version} {}

  // An arithmetic or texture instruction: the destination, then its sources.
  void Op(Opcode op, Destination d, std::initializer_list<Source> sources);
  // texkill: the pixel is dropped when a masked component of the register is below 0.
  void Kill(Destination d);
  // if_comp a, b (replicated swizzles) and its endif.
  void If(Comparison comparison, Source a, Source b);
  void EndIf();
  // A literal constant register.
  void Def(uint32_t constant, float x, float y, float z, float w);
  // dcl_usage of an input, or of a vs_3_0 output.
  void Declare(Usage usage, uint32_t index, Destination d);
  void DeclareSampler(uint32_t sampler, TextureType type);
  // A comment block: its four-character tag, then the DWORDs.
  void Comment(uint32_t tag, const std::vector<uint32_t>& body);

  // The stream with its end token.
  std::vector<uint32_t> Finish();

 private:
  static uint32_t Encode(Destination d);
  static uint32_t Encode(Source s);
  void Instruction(Opcode op, uint32_t control, size_t parameters);

  std::vector<uint32_t> tokens_;
};

// The constant table the shader compiler leaves in a comment ("CTAB"), naming the
// registers the caller sets, so tools and other plug-ins see names as for any shader.
enum class RegisterSet : uint16_t { Bool = 0, Int4 = 1, Float4 = 2, Sampler = 3 };
struct NamedRegister {
  const char* name;
  RegisterSet set;
  uint16_t index;
  uint16_t count;  // registers; an array of float4 takes one a element
};
inline constexpr uint32_t kConstantTableTag = 0x42415443;  // "CTAB"
std::vector<uint32_t> ConstantTable(uint32_t version, const char* target, std::initializer_list<NamedRegister> named);

}  // namespace vesk::extra::VoriZUR::shader
