/*
 * Runs the FIREWORKS host initialiser. It starts with the common opening from host_init and ends
 * with its summary line. In between, it moves the spectator-sync component to this host and zeroes
 * the host's state words. It also clears what a previous load left, and does the stage-only
 * effects, ambience and water work when the host's stage id is the FIREWORKS one. Last come the
 * looping animations and the hidden ball. The name table, node bindings and switches are read
 * fresh on each call; nothing is cached between loads.
 */
#include "maps/extra_stages/init/fireworks_init.h"

#include <cstddef>
#include <cstring>

#include "common/host/host_address.h"
#include "maps/extra_stages/ball/ball_contact.h"
#include "maps/extra_stages/ball/fireworks_sync.h"
#include "maps/extra_stages/core/effect_slots.h"
#include "maps/extra_stages/core/extra_stages.h"
#include "maps/extra_stages/core/host_at.h"
#include "maps/extra_stages/core/stage_data.h"
#include "maps/extra_stages/effects/effect_host.h"
#include "maps/extra_stages/effects/fireworks_effects.h"
#include "maps/extra_stages/host/host_class.h"
#include "maps/extra_stages/host/host_kinds.h"
#include "maps/extra_stages/init/fireworks_bank.h"
#include "maps/extra_stages/init/fireworks_water.h"
#include "maps/extra_stages/init/host_init.h"
#include "maps/extra_stages/installer/install_hooks.h"
#include "maps/extra_stages/installer/install_state.h"
#include "maps/extra_stages/runtime/node_runtime.h"

namespace TarnMaps::ExtraStages {
namespace {

using NodeEnableFn = void(VESK_THISCALL*)(uintptr_t node, uintptr_t on);
using AnimPlayFn = void(VESK_THISCALL*)(uintptr_t animation, uintptr_t a, uintptr_t b, uintptr_t c, float e);
using NodeShowFn = void(VESK_CDECL*)(uintptr_t renderObject, uintptr_t visible, uintptr_t display);

// Each name-table entry is one 32-bit host address of the node's name text.
constexpr uint32_t kNameBytes = 4;

uint32_t HostStageId(uintptr_t host) { return EffectWord(host + offsetof(Ps4Host, hostStageId)); }

uintptr_t AnimationOf(uintptr_t node) { return vesk::HostPointer(EffectWord(node + kNodeAnimation)); }

// The ball is disabled, unlike the other animated nodes, and then its animation is set looping and
// played. It returns early when the node is unbound, not "MOT_", or has no animation.
void StartBallAnim(uintptr_t host) {
  const uintptr_t node = NodeAt(host, kBallNodeIndex);
  if (node == 0 || !AnimatedNodeName(kBallNodeIndex)) return;
  HostAt<NodeEnableFn>(GameNodeEnable)(node, 0);
  const uintptr_t animation = AnimationOf(node);
  if (animation == 0) return;
  MarkAnimationLooping(animation);
  // The ball's play target is 1 only with BallTargetAnim on, and 0 otherwise. The other nodes
  // always get 1.
  const uintptr_t target = GimmickSwitch(EsKey::Gimmicks_FIREWORKS_BallTargetAnim) ? 1 : 0;
  HostAt<AnimPlayFn>(GameNodeAnimPlay)(animation, 0, target, 0, 0.0f);
}

// Hides the ball by calling the host's show function with visible 0 on the host's display. It runs
// after the animation step, and does nothing when the node or its render object is null.
void HideBall(uintptr_t host) {
  const uintptr_t node = NodeAt(host, kBallNodeIndex);
  if (node == 0) return;
  const uintptr_t render = vesk::HostPointer(EffectWord(node + kNodeRenderObject));
  if (render != 0) HostAt<NodeShowFn>(GameNodeShow)(render, 0, host + kHostDisplay);
}

// Appends a fresh effects row keyed by the host's low 32 bits, then resets the coconut state for
// that same key.
void StartEffectsState(uintptr_t host) {
  FireworksEffectsRows().push_back(FreshEffectsRow(static_cast<uint32_t>(host)));
  ResetCoconuts(static_cast<uint32_t>(host));
}

}  // namespace

bool AnimatedNodeName(uint32_t index) {
  const auto names = TableBytes(HostSpecOf(HostKind::Fireworks).nodeNames);
  // Node i needs 4 * i bytes of table, because it reads entry i - 1. For example, index 3 reads
  // bytes 8 to 11 and needs at least 12 bytes. Index 0 is always refused.
  if (index == 0 || kNameBytes * size_t{index} > names.size()) return false;
  uint32_t name = 0;
  std::memcpy(&name, names.data() + kNameBytes * (index - 1), sizeof name);
  const char* text = reinterpret_cast<const char*>(vesk::HostPointer(name));
  // Only the four prefix characters are compared, because sizeof counts the terminator. A null
  // name pointer counts as not animated.
  return text != nullptr && std::strncmp(text, kAnimatedPrefix, sizeof kAnimatedPrefix - 1) == 0;
}

uint32_t StartFireworksAnims(uintptr_t host) {
  StartBallAnim(host);
  uint32_t started = 0;
  // Covers nodes 2 through 113 inclusive. Node 1, the ball, is handled by StartBallAnim
  // beforehand.
  for (uint32_t index = kFirstAnimatedNode; index <= kLastAnimatedNode; ++index) {
    const uintptr_t node = NodeAt(host, index);
    if (node == 0 || !AnimatedNodeName(index)) continue;
    // Node 102 is disabled and skipped, so it is not counted in the started total.
    if (index == kStillAnimatedNode) {
      HostAt<NodeEnableFn>(GameNodeEnable)(node, 0);
      continue;
    }
    HostAt<NodeEnableFn>(GameNodeEnable)(node, 1);
    const uintptr_t animation = AnimationOf(node);
    MarkAnimationLooping(animation);
    if (animation != 0) HostAt<AnimPlayFn>(GameNodeAnimPlay)(animation, 1, 1, 0, 0.0f);
    // The count rises for every enabled node, whether or not it has an animation to play.
    ++started;
  }
  return started;
}

void VESK_CDECL InitFireworksHost(uintptr_t host) {
  // A null host returns before any host memory is touched.
  if (host == 0) return;
  const HostInitRun run = OpenHostInit(host, HostKind::Fireworks);
  BindHostBodies(host, kVariantFireworks);
  // The sync component is always released first. A new one is installed for this host only when
  // FindHostRow has a row for it.
  ReleaseFireworksSyncComponent();
  if (FindHostRow(host) != nullptr) InstallFireworksSyncComponent(host);
  PutEffectWord(host + offsetof(Ps4Host, stateBits), 0);
  PutEffectWord(host + offsetof(Ps4Host, word16C), 0);
  ConsoleAudioBlock(host, HostKind::Fireworks);
  const char* solidText = SolidBlock(host, HostKind::Fireworks);
  RemoveFireworksEffectActors(host);
  const bool stage18 = HostStageId(host) == kFireworksStageId;
  if (stage18 && GimmickSwitch(EsKey::Gimmicks_FIREWORKS_Effects)) StartEffectsState(host);
  // Banks are dropped on every load, even with AmbientResearch off or on another stage. Any bank
  // the host still holds then comes only from the read just below.
  DropAmbientBanks(host);
  if (stage18 && GimmickSwitch(EsKey::Gimmicks_FIREWORKS_AmbientResearch)) LoadAmbientBank(host);
  if (stage18 && EsSwitch(EsKey::Gimmicks_FIREWORKS_Water)) SetUpFireworksWater(host);
  const bool anims = GimmickSwitch(EsKey::Gimmicks_FIREWORKS_Anims);
  // With Anims off the count stays 0 and the looping line below is not logged.
  const uint32_t started = anims ? StartFireworksAnims(host) : 0;
  HideBall(host);
  LogBallDiag(host, "init-hidden");
  if (anims) EsLogf("FIREWORKS: %u animated objects looping.", started);
  // FIREWORKS passes an empty kind text. Only the solid block's text follows the op counts.
  LogHostInitSummary(HostKind::Fireworks, run, "", solidText);
}

}  // namespace TarnMaps::ExtraStages
