/*
 * Builds Direct3D 9 shader token streams and the constant table that travels inside them as a
 * comment. ShaderWriter appends, per call, one instruction token followed by its encoded register
 * or literal tokens to a vector that starts with the version token. Finish returns a copy with the
 * end token added. ConstantTable computes every offset first, then writes the header, infos, types
 * and strings as bytes and returns them as whole DWORDs, ready to be a Comment body under the
 * table tag.
 */
#include "extra/skin/shader_tokens.h"

#include <cstring>
#include <string>

namespace vesk::extra::VoriZUR::shader {
namespace {

constexpr uint32_t kParameterBit = 0x80000000u;
constexpr uint32_t kTypeLowShift = 28;
constexpr uint32_t kTypeLowBits = 7;
// Shifting by 8 moves type bits 3-4 (mask 0x18) from positions 3-4 up to 11-12.
constexpr uint32_t kTypeHighShift = 11 - 3;  // type bits 3-4 land in bits 11-12
constexpr uint32_t kTypeHighBits = 0x18;
constexpr uint32_t kMaskShift = 16;
constexpr uint32_t kSaturate = 1u << 20;
constexpr uint32_t kSwizzleShift = 16;
constexpr uint32_t kModifierShift = 24;
constexpr uint32_t kControlShift = 16;
constexpr uint32_t kLengthShift = 24;
constexpr uint32_t kUsageIndexShift = 16;
constexpr uint32_t kTextureTypeShift = 27;
constexpr uint32_t kCommentOpcode = 0xFFFE;
constexpr uint32_t kCommentLengthShift = 16;
constexpr uint32_t kEndToken = 0x0000FFFF;

uint32_t RegisterBits(RegisterType type, uint32_t number) {
  const uint32_t t = static_cast<uint32_t>(type);
  // For Const register 24: 0x80000000, plus (2 & 7) << 28 = 0x20000000, plus (2 & 0x18) = 0, plus
  // 24 gives 0xA0000018. Sampler (10) puts 2 in bits 28-30 and 8 << 8 = 0x800 in bits 11-12.
  return kParameterBit | ((t & kTypeLowBits) << kTypeLowShift) | ((t & kTypeHighBits) << kTypeHighShift) | number;
}

uint32_t FloatBits(float value) {
  uint32_t bits = 0;
  // memcpy reinterprets the float without breaking aliasing rules; def literals need the raw IEEE
  // bit pattern.
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// Table layout, offsets from the start of the header (just after the tag).
constexpr uint32_t kHeaderBytes = 28;
constexpr uint32_t kInfoBytes = 20;
constexpr uint32_t kTypeBytes = 16;
constexpr char kCreator[] = "VoriZUR";
enum : uint16_t { kClassVector = 1, kClassObject = 4 };
enum : uint16_t { kTypeFloat = 3, kTypeSampler2D = 12 };
constexpr uint16_t kFloat4Columns = 4;

class ByteBlock {
 public:
  size_t Size() const { return bytes_.size(); }
  void U16(uint16_t v) { Put(&v, sizeof v); }
  void U32(uint32_t v) { Put(&v, sizeof v); }
  void Text(const char* s) { Put(s, std::strlen(s) + 1); }
  std::vector<uint32_t> Words() const {
    // Rounds up to whole DWORDs with the tail zero-filled: 30 bytes give 8 words, the last two
    // bytes zero.
    std::vector<uint32_t> words((bytes_.size() + 3) / 4, 0);
    std::memcpy(words.data(), bytes_.data(), bytes_.size());
    return words;
  }

 private:
  void Put(const void* p, size_t n) { bytes_.append(static_cast<const char*>(p), n); }
  std::string bytes_;
};

}  // namespace

uint32_t ShaderWriter::Encode(Destination d) {
  return RegisterBits(d.type, d.number) | (d.mask << kMaskShift) | (d.saturate ? kSaturate : 0);
}

uint32_t ShaderWriter::Encode(Source s) {
  return RegisterBits(s.type, s.number) | (s.swizzle << kSwizzleShift) |
         (static_cast<uint32_t>(s.modifier) << kModifierShift);
}

void ShaderWriter::Instruction(Opcode op, uint32_t control, size_t parameters) {
  // The parameter count lands in bits 24-27: mov with one source counts 2 and encodes as
  // 0x02000001.
  tokens_.push_back(static_cast<uint32_t>(op) | (control << kControlShift) |
                    (static_cast<uint32_t>(parameters) << kLengthShift));
}

void ShaderWriter::Op(Opcode op, Destination d, std::initializer_list<Source> sources) {
  Instruction(op, 0, 1 + sources.size());
  tokens_.push_back(Encode(d));
  for (const Source& s : sources) tokens_.push_back(Encode(s));
}

void ShaderWriter::Kill(Destination d) {
  Instruction(Opcode::TexKill, 0, 1);
  tokens_.push_back(Encode(d));
}

void ShaderWriter::If(Comparison comparison, Source a, Source b) {
  Instruction(Opcode::IfCompare, static_cast<uint32_t>(comparison), 2);
  tokens_.push_back(Encode(a));
  tokens_.push_back(Encode(b));
}

void ShaderWriter::EndIf() { Instruction(Opcode::EndIf, 0, 0); }

void ShaderWriter::Def(uint32_t constant, float x, float y, float z, float w) {
  // Five parameters: the constant register, then the four float bit patterns.
  Instruction(Opcode::Def, 0, 5);
  tokens_.push_back(Encode(Destination{RegisterType::Const, constant}));
  for (float value : {x, y, z, w}) tokens_.push_back(FloatBits(value));
}

void ShaderWriter::Declare(Usage usage, uint32_t index, Destination d) {
  Instruction(Opcode::Dcl, 0, 2);
  // The first dcl parameter holds the usage in its low bits and the usage index from bit 16.
  tokens_.push_back(kParameterBit | static_cast<uint32_t>(usage) | (index << kUsageIndexShift));
  tokens_.push_back(Encode(d));
}

void ShaderWriter::DeclareSampler(uint32_t sampler, TextureType type) {
  Instruction(Opcode::Dcl, 0, 2);
  tokens_.push_back(kParameterBit | (static_cast<uint32_t>(type) << kTextureTypeShift));
  tokens_.push_back(Encode(Destination{RegisterType::Sampler, sampler}));
}

void ShaderWriter::Comment(uint32_t tag, const std::vector<uint32_t>& body) {
  // The length counts the tag too: a body of 10 DWORDs gives (11 << 16) | 0xFFFE = 0x000BFFFE.
  tokens_.push_back(kCommentOpcode | (static_cast<uint32_t>(body.size() + 1) << kCommentLengthShift));
  tokens_.push_back(tag);
  tokens_.insert(tokens_.end(), body.begin(), body.end());
}

std::vector<uint32_t> ShaderWriter::Finish() {
  // Works on a copy, so the writer's own tokens stay without an end token and Finish can be called
  // again.
  std::vector<uint32_t> stream = tokens_;
  stream.push_back(kEndToken);
  return stream;
}

// Header {size, creator, version, count, infos, flags, target}, the infos {name, set,
// index, count, reserved, type, default}, one type {class, type, rows, columns,
// elements, members, member info} per info, then the strings.
std::vector<uint32_t> ConstantTable(uint32_t version, const char* target, std::initializer_list<NamedRegister> named) {
  // With two named registers the infos start at 28, the types at 28 + 2 * 20 = 68 and the strings
  // at 68 + 2 * 16 = 100; the creator text takes 8 bytes with its terminator, so the target sits
  // at 108 and the first name follows the target's terminator.
  const uint32_t count = static_cast<uint32_t>(named.size());
  const uint32_t infos = kHeaderBytes;
  const uint32_t types = infos + count * kInfoBytes;
  uint32_t strings = types + count * kTypeBytes;
  const uint32_t creator = strings;
  strings += sizeof kCreator;
  const uint32_t targetAt = strings;
  strings += static_cast<uint32_t>(std::strlen(target) + 1);

  ByteBlock block;
  // The header's first field is its own size; the flags are 0.
  for (uint32_t v : {kHeaderBytes, creator, version, count, infos, 0u, targetAt}) block.U32(v);
  uint32_t name = strings;
  uint32_t i = 0;
  for (const NamedRegister& r : named) {
    block.U32(name);
    block.U16(static_cast<uint16_t>(r.set));
    block.U16(r.index);
    block.U16(r.count);
    block.U16(0);
    // Each info points at its own type entry, written in the same order by the second loop.
    block.U32(types + i * kTypeBytes);
    block.U32(0);  // no default value
    // Names are written back to back in this order at the end, so each offset is the previous one
    // plus that name's length and terminator.
    name += static_cast<uint32_t>(std::strlen(r.name) + 1);
    ++i;
  }
  for (const NamedRegister& r : named) {
    const bool sampler = r.set == RegisterSet::Sampler;
    // A sampler is one sampler2D object element; a float4 range is a vector of 4 columns with one
    // element per register.
    block.U16(sampler ? kClassObject : kClassVector);
    block.U16(sampler ? kTypeSampler2D : kTypeFloat);
    block.U16(1);
    block.U16(sampler ? 1 : kFloat4Columns);
    block.U16(sampler ? 1 : r.count);
    block.U16(0);
    block.U32(0);
  }
  block.Text(kCreator);
  block.Text(target);
  for (const NamedRegister& r : named) block.Text(r.name);
  return block.Words();
}

}  // namespace vesk::extra::VoriZUR::shader
