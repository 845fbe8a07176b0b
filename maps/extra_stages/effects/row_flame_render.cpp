// The row flames' draw: the modules of the actor's first list, placed in the actor's
// space and handed to the host's own builders and draw calls by module class.
#include <cstring>

#include "common/host/host_address.h"
#include "maps/extra_stages/core/host_at.h"
#include "maps/extra_stages/core/matrix4.h"
#include "maps/extra_stages/effects/effect_host.h"
#include "maps/extra_stages/effects/fireworks_flames.h"

namespace TarnMaps::ExtraStages {
namespace {

// Module classes (host offsets of their class tables) and what draws them: slot A draws
// GameCopiedModuleClass's modules as copies placed in actor space.
constexpr uint32_t kQuadOffsetModule = 0x98E544;  // slot A: its builder sits at +0xB4
// A module whose class table matches any of these is drawn as a quad in slot A; only the first
// uses the builder at +0xB4.
constexpr uint32_t kQuadModules[] = {kQuadOffsetModule, 0x96DDDC, kPhysicsClassTable};
constexpr uint32_t kTransformedSprite = 0x96CE98;  // slot B, M' = M x actor transform
constexpr uint32_t kPlainSprite = 0x96CF60;        // slot B, M' = M

// Module fields.
constexpr uint32_t kModuleActive = 0x04;
constexpr uint32_t kModuleScale = 0x10;
constexpr uint32_t kModuleSizeWord = 0x18;
constexpr uint32_t kModuleSize = 0x1C;
constexpr uint32_t kModulePosition = 0x30;
constexpr uint32_t kMatrixArgumentA = 0x90;  // slot A's third callback argument
constexpr uint32_t kMatrixArgumentB = 0xA0;  // slot B's
constexpr uint32_t kQuadBuilder = 0xB0;
constexpr uint32_t kQuadBuilderOffset = 0xB4;
constexpr uint32_t kSpriteBuilder = 0xC0;
// DrawCopied copies this many bytes of a module and changes only the position in the copy.
constexpr uint32_t kModuleCopyBytes = 184;

// Opaque records filled by the host builders; the quad record is passed by value to the draw call.
struct QuadRecord {
  uint8_t bytes[68];
};
struct SpriteRecord {
  uint8_t bytes[72];
};
struct SizePair {
  uint32_t word;
  float size;
};
struct Matrix {
  float m[16];
};

using BuildFn = void(VESK_THISCALL*)(uintptr_t builder, uintptr_t record, uintptr_t position, uintptr_t matrix,
                                     uintptr_t size);
using QuadDrawFn = void(VESK_CDECL*)(uint32_t argument, QuadRecord record);
using ConvertFn = void(VESK_THISCALL*)(uintptr_t converted, uintptr_t record);
using SpriteDrawFn = void(VESK_CDECL*)(uint32_t argument, uintptr_t record, uint32_t zero, uintptr_t minusZero);
using PhysicsFn = void(VESK_THISCALL*)(uintptr_t module, uint32_t argument);

enum class Slot { A, B };

// Compares a class table with the host's table at offset, made absolute by EffectHostAt.
bool IsClass(uint32_t table, uint32_t offset) { return table == static_cast<uint32_t>(EffectHostAt(offset)); }

SizePair ModuleSize(uintptr_t module) {
  // Example: size 2.0 and scale 1.5 give 3.0; the word is passed on unchanged.
  return {EffectWord(module + kModuleSizeWord), EffectFloat(module + kModuleSize) * EffectFloat(module + kModuleScale)};
}

struct Placed {
  float position[4];  // p'
  Matrix matrix;      // M'
  SizePair size;
};

// Gathers what a builder takes. third is passed to ModuleMatrix, and transformed multiplies that
// matrix by the actor transform instead of using it as is.
Placed Place(uintptr_t object, uintptr_t module, uint32_t third, bool transformed) {
  const auto* transform = reinterpret_cast<const float*>(object + kRowFlameTransform);
  Placed placed{};
  ActorSpacePosition(reinterpret_cast<const float*>(module + kModulePosition), transform,
                     reinterpret_cast<const float*>(object + kRowFlamePosition), placed.position);
  Matrix m{};
  ModuleMatrix(module, third, m.m);
  if (transformed) {
    MultiplyMatrix4(placed.matrix.m, m.m, transform);
  } else {
    placed.matrix = m;
  }
  placed.size = ModuleSize(module);
  return placed;
}

void DrawCopied(uintptr_t object, uintptr_t module, uint32_t argument) {
  // The module itself is left untouched; the host routine runs on a stack copy whose position
  // alone is moved into actor space.
  alignas(16) uint8_t copy[kModuleCopyBytes];
  std::memcpy(copy, reinterpret_cast<const void*>(module), sizeof copy);
  float position[4];
  ActorSpacePosition(reinterpret_cast<const float*>(module + kModulePosition),
                     reinterpret_cast<const float*>(object + kRowFlameTransform),
                     reinterpret_cast<const float*>(object + kRowFlamePosition), position);
  std::memcpy(copy + kModulePosition, position, sizeof position);
  // The copy's address is what the host routine receives as its module.
  HostAt<PhysicsFn>(GamePhysicsRoutine)(reinterpret_cast<uintptr_t>(copy), argument);
}

void DrawQuad(uintptr_t object, uintptr_t module, uint32_t table, uint32_t argument) {
  Placed placed = Place(object, module, kMatrixArgumentA, true);
  QuadRecord record{};
  // The kQuadOffsetModule class keeps its builder at 0xB4, the other quad classes keep theirs at
  // 0xB0.
  const uint32_t builder = IsClass(table, kQuadOffsetModule) ? kQuadBuilderOffset : kQuadBuilder;
  HostAt<BuildFn>(GameQuadBuild)(module + builder, reinterpret_cast<uintptr_t>(&record),
                                 reinterpret_cast<uintptr_t>(placed.position),
                                 reinterpret_cast<uintptr_t>(placed.matrix.m), reinterpret_cast<uintptr_t>(&placed.size));
  HostAt<QuadDrawFn>(GameQuadDraw)(argument, record);
}

void DrawSprite(uintptr_t object, uintptr_t module, bool transformed, uint32_t argument) {
  Placed placed = Place(object, module, kMatrixArgumentB, transformed);
  SpriteRecord out{};
  SpriteRecord converted{};
  // Transformed sprites use builder A and plain ones builder B; both get the same placed data.
  HostAt<BuildFn>(transformed ? GameSpriteBuildA : GameSpriteBuildB)(
      module + kSpriteBuilder, reinterpret_cast<uintptr_t>(&out), reinterpret_cast<uintptr_t>(placed.position),
      reinterpret_cast<uintptr_t>(placed.matrix.m), reinterpret_cast<uintptr_t>(&placed.size));
  // The built record is converted before drawing, and the draw then gets 0 and a pointer to -0.0f
  // as its last arguments.
  HostAt<ConvertFn>(GameSpriteConvert)(reinterpret_cast<uintptr_t>(&converted), reinterpret_cast<uintptr_t>(&out));
  const float minusZero = -0.0f;
  HostAt<SpriteDrawFn>(GameSpriteDraw)(argument, reinterpret_cast<uintptr_t>(&converted), 0,
                                       reinterpret_cast<uintptr_t>(&minusZero));
}

void DrawModule(Slot slot, uintptr_t object, uintptr_t module, uint32_t argument) {
  // A module's first word is its class table.
  const uint32_t table = EffectWord(module);
  if (slot == Slot::A) {
    if (IsClass(table, GameCopiedModuleClass)) {
      DrawCopied(object, module, argument);
      return;
    }
    // Checked after the copied class; a table that matches none of these is not drawn.
    for (uint32_t quad : kQuadModules) {
      if (IsClass(table, quad)) {
        DrawQuad(object, module, table, argument);
        return;
      }
    }
    return;
  }
  // Slot B draws only the two sprite classes; anything else is skipped.
  if (IsClass(table, kTransformedSprite) || IsClass(table, kPlainSprite)) {
    DrawSprite(object, module, IsClass(table, kTransformedSprite), argument);
  }
}

template <Slot slot>
void DrawFirstList(RenderPass& pass) {
  const uint32_t node = EffectWord(pass.object + kObjectNode);
  // The actor's node is looked up in the pass context before drawing, when it has one.
  if (node != 0) HostNodeLookupB(pass.context, node);
  const auto argument = static_cast<uint32_t>(pass.argument);
  // Only the first emitter's module list is walked; null modules and modules with a zero active
  // word are skipped.
  for (uint32_t link = EffectWord(pass.object + kBreakFirstEmitters[0] + kEmitterModules); link != 0;
       link = EffectWord(vesk::HostPointer(link) + kLinkNext)) {
    const uintptr_t module = vesk::HostPointer(EffectWord(vesk::HostPointer(link) + kLinkObject));
    if (module == 0 || EffectWord(module + kModuleActive) == 0) continue;
    DrawModule(slot, pass.object, module, argument);
  }
}

}  // namespace

// Draws through the local render context and returns 0.
uint32_t VESK_THISCALL RowFlameRenderA(uintptr_t object, uintptr_t argument) {
  RenderWithLocalContext(object, argument, DrawFirstList<Slot::A>);
  return 0;
}

uint32_t VESK_THISCALL RowFlameRenderB(uintptr_t object, uintptr_t argument) {
  RenderWithLocalContext(object, argument, DrawFirstList<Slot::B>);
  return 0;
}

}  // namespace TarnMaps::ExtraStages
