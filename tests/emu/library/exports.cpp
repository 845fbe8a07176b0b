// The exports of vesk_emu.dll: product routines under plain C names, so that the
// emulator tests find them by name in both builds. Each wrapper only forwards, except
// the few that set up a scenario's state, which say so.
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <span>
#include <vector>

#include "common/code/call_chain.h"
#include "common/code/entry_chain.h"
#include "common/code/x86_code.h"
#include "common/memory/guarded.h"
#include "common/steam/steam_access.h"
#include "core/display/high_fps_stub.h"
#include "core/display/intro_outro_stubs.h"
#include "core/display/ultrawide_regles.h"
#include "core/display/zirizad_dessin.h"
#include "core/fixes/aot_fix.h"
#include "core/fixes/aot_stubs.h"
#include "core/input/controllers.h"
#include "core/input/keyboard.h"
#include "core/lobby/arcade_console.h"
#include "core/lobby/chat/lobby_chat_stubs.h"
#include "core/lobby/connfilter/connfilter_stubs.h"
#include "core/lobby/fiche_stub.h"
#include "core/lobby/invitations/lobby_clones.h"
#include "core/lobby/invitations/lobby_stub.h"
#include "core/lobby/joinfix/join_fix.h"
#include "core/lobby/name/lobby_name_champ.h"
#include "core/lobby/rematch/rematch.h"
#include "core/lobby/rematch/rematch_stub.h"
#include "core/options/mod_options_stubs.h"
#include "core/replay/replay_crochets.h"
#include "core/replay/replay_stubs.h"
#include "core/stages/stage_select_handlers.h"
#include "core/stages/stage_select_stubs.h"
#include "core/stages/stage_slots_code.h"
#include "extra/burst/open_burst.h"
#include "extra/cosmetic/cosmetic.h"
#include "extra/cosmetic/custom_titles.h"
#include "extra/costume/effects/schoolgirl_particles.h"
#include "extra/costume/events/event_host.h"
#include "extra/costume/events/render/event_stubs.h"
#include "extra/costume/footer/footer_entries.h"
#include "extra/costume/glue/costume_stubs.h"
#include "extra/kit/host_access.h"
#include "extra/kit/rng_hooks.h"
#include "extra/music/console_music.h"
#include "extra/physics/ps4_pressure.h"
#include "extra/physics/saving_detour.h"
#include "extra/physics/soft_body.h"
#include "extra/physics/velo/body_bounce.h"
#include "extra/physics/velo/velo_changes.h"
#include "extra/physics/velo/velo_engine.h"
#include "extra/physics/velo/velo_entries.h"
#include "extra/physics/velo/velo_menu.h"
#include "extra/skin/vori_zur.h"
#include "extra/training/vozoro_zudozivu/logic/pad_copy.h"
#include "maps/crimson/crimson_stubs.h"
#include "maps/extra_stages/ball/fireworks_sync.h"
#include "maps/extra_stages/init/titan_sync.h"
#include "maps/extra_stages/driver/gimmick_driver.h"
#include "maps/extra_stages/driver/titan_barrel.h"
#include "maps/extra_stages/installer/install_state.h"
#include "maps/extra_stages/runtime/node_runtime.h"
#include "maps/extra_stages/slots/interface_slots.h"
#include "maps/extra_stages/scenes/console_scenes.h"
#include "maps/extra_stages/scenes/scene_traces.h"
#include "maps/extra_stages/ball/ball_contact.h"
#include "maps/extra_stages/ball/redirected_class.h"
#include "maps/extra_stages/scene_effects/scene_routines.h"
#include "maps/crimson_vfx/pixel_upload.h"
#include "maps/danger_zone/availability_stub.h"
#include "maps/danger_zone/dnz_preview.h"
#include "maps/danger_zone/name_stub.h"
#include "maps/extra_stages/audio/console_audio.h"
#include "maps/extra_stages/core/extra_stages.h"
#include "maps/extra_stages/effects/effect_actors.h"
#include "maps/extra_stages/effects/light_actor.h"
#include "maps/extra_stages/effects/sky_burst.h"
#include "maps/extra_stages/effects/sky_show.h"
#include "maps/extra_stages/driver/fireworks_steps.h"
#include "maps/extra_stages/runtime/group_step.h"
#include "maps/extra_stages/azuchi2/petal_field.h"
#include "maps/extra_stages/azuchi2/roof_answers.h"
#include "maps/extra_stages/azuchi2/roof_host.h"
#include "maps/extra_stages/azuchi2/roof_nodes.h"
#include "maps/extra_stages/azuchi2/roof_update.h"
#include "maps/extra_stages/azuchi2/sky_fog.h"
#include "maps/extra_stages/host/host_class.h"
#include "maps/extra_stages/host/stage_interface.h"
#include "maps/extra_stages/installer/plan/host_sites.h"
#include "maps/extra_stages/menu/answer_code.h"
#include "maps/extra_stages/menu/stage_pools.h"
#include "maps/random_stages/filter_code.h"
#include "maps/random_stages/random_stages.h"
#include "rollback/frame/settings.h"
#include "rollback/frame/shared_state.h"
#include "rollback/indicator/present_images.h"
#include "rollback/loop/hooks/loop_rows.h"
#include "rollback/loop/hooks/loop_stubs.h"
#include "rollback/loop/hooks/update_hook.h"
#include "rollback/loop/state/loop_state.h"
#include "rollback/maths/det_maths.h"
#include "rollback/maths/det_replacements.h"
#include "rollback/maths/maths_stubs.h"
#include "rollback/memory/host_memory.h"
#include "rollback/net/online/online_phase.h"
#include "rollback/net/online/online_state.h"
#include "rollback/net/online/pad_stubs.h"
#include "rollback/net/service/sound_relays.h"
#include "rollback/objects/hooks/object_stubs.h"
#include "rollback/net/stream/stream.h"
#include "rollback/net/stream/stream_stubs.h"
#include "rollback/plugin/device_hook.h"
#include "rollback/scene/scene_state.h"
#include "rollback/scene/scene_stubs.h"
#include "rollback/takeover/checkpoints/scene_rebuild.h"
#include "rollback/takeover/control/takeover_state.h"
#include "rollback/takeover/hooks/help_line.h"
#include "rollback/takeover/hooks/takeover_stubs.h"

#define EMU_EXPORT extern "C" __declspec(dllexport)

// The library's own entry point: no plug-in's start-up runs when it loads (without it
// the linker would take VeskRollback's from its library).
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }

namespace {

// A byte builder's result into the caller's buffer (256 bytes at least); its length.
size_t CopyOut(const std::vector<uint8_t>& bytes, uint8_t* out) {
  for (size_t i = 0; i < bytes.size(); ++i) out[i] = bytes[i];
  return bytes.size();
}

}  // namespace

#if defined(__i386__)
// Assembly routines and their labels, exported as they are; the reference pulls the
// routine's object out of the static library.
#define EMU_EXPORT_SYMBOL(name) \
  __asm__(".section .drectve\n.ascii \" -export:" #name "\"\n.section .rdata\n.long _" #name "\n.text")

EMU_EXPORT_SYMBOL(vesk_guarded_copy);
EMU_EXPORT_SYMBOL(vesk_guarded_copy_vector);
EMU_EXPORT_SYMBOL(vesk_guarded_invoke);
EMU_EXPORT_SYMBOL(vesk_WriteCodeBytesRegs);
EMU_EXPORT_SYMBOL(tarn_DnzPreviewHook);
EMU_EXPORT_SYMBOL(tarn_BarrelKindHook);
EMU_EXPORT_SYMBOL(tarn_BarrelMotionHook);
EMU_EXPORT_SYMBOL(vesk_restoring_invoke);
EMU_EXPORT_SYMBOL(ActorStateHook);
EMU_EXPORT_SYMBOL(ScopedEngineHook);
EMU_EXPORT_SYMBOL(ActorUpdateWrapper);
EMU_EXPORT_SYMBOL(Velo_ClampBStub);
EMU_EXPORT_SYMBOL(Velo_PressStub);
EMU_EXPORT_SYMBOL(BuildVeloMenu);
EMU_EXPORT_SYMBOL(VeloChoiceLabel);
EMU_EXPORT_SYMBOL(VeloChoiceConfirm);
EMU_EXPORT_SYMBOL(VeloMenuRefresh0);
EMU_EXPORT_SYMBOL(VeloMenuRefresh1);
EMU_EXPORT_SYMBOL(VeloMenuRefresh2);
EMU_EXPORT_SYMBOL(PhysicsModeSetHook);
EMU_EXPORT_SYMBOL(PhysicsModeGetHook);
EMU_EXPORT_SYMBOL(BreastBounceHook);
// The interface-slot trace's common entry, reached from a slot's stub.
EMU_EXPORT_SYMBOL(VtTraceStub);

// Product functions exported under a plain name as they are (their own calling
// convention, no wrapper in between): the effect actors' standard slots (this-call)
// and the light's position callback.
#define EMU_EXPORT_AS(name, symbol) \
  __asm__(".section .drectve\n.ascii \" -export:" #name "=" #symbol "\"\n.section .rdata\n.long _" #symbol "\n.text")
EMU_EXPORT_AS(DestroyBreakActor, _ZN8TarnMaps11ExtraStages17DestroyBreakActorEjj);
EMU_EXPORT_AS(UpdateBreakActor, _ZN8TarnMaps11ExtraStages16UpdateBreakActorEjj);
EMU_EXPORT_AS(RenderBreakActor, _ZN8TarnMaps11ExtraStages16RenderBreakActorEjj);
EMU_EXPORT_AS(StopBreakActor, _ZN8TarnMaps11ExtraStages14StopBreakActorEjj);
EMU_EXPORT_AS(LightFollowMatrix, _ZN8TarnMaps11ExtraStages17LightFollowMatrixEPfPKfS3_);
// The break effects' slots: the trail's draw (slot 2) and the hit effect's update (slot 1).
EMU_EXPORT_AS(ForwardEffectSlot, _ZN8TarnMaps11ExtraStages17ForwardEffectSlotEjj);
EMU_EXPORT_AS(UpdateHitEffect, _ZN8TarnMaps11ExtraStages15UpdateHitEffectEjj);
// The FIREWORKS sky burst's deleting destructor, class slot 0 (this-call, u32 flags).
EMU_EXPORT_AS(SkyBurstDestroy, _ZN8TarnMaps11ExtraStages15SkyBurstDestroyEjj);
// The scene-event kinds' slots (this-call, one stack argument they remove).
EMU_EXPORT_AS(RenderSceneActor2, _ZN8TarnMaps11ExtraStages17RenderSceneActor2Ejj);
EMU_EXPORT_AS(StopSceneActor3, _ZN8TarnMaps11ExtraStages15StopSceneActor3Ejj);
EMU_EXPORT_AS(UpdateSceneActor5, _ZN8TarnMaps11ExtraStages17UpdateSceneActor5Ejj);
// Its update (slot 1, the step record) and stop (slot 5) slots, this-call.
EMU_EXPORT_AS(SkyBurstUpdate, _ZN8TarnMaps11ExtraStages14SkyBurstUpdateEjj);
EMU_EXPORT_AS(SkyBurstStop, _ZN8TarnMaps11ExtraStages12SkyBurstStopEjj);
// The grouped pixel-constant uploader: this-call, three stack arguments it removes.
EMU_EXPORT_AS(MappedPixelUploadHook, _ZN8TarnMaps10CrimsonVfx21MappedPixelUploadHookEjjjj);
// The console audio's replacement of the host's shared fall-row function: cdecl, the
// sound as a u16 on the stack.
EMU_EXPORT_AS(SharedFallRowHook, _ZN8TarnMaps11ExtraStages17SharedFallRowHookEt);
// The TITAN spectator-sync callbacks: cdecl (record, bit reader or writer).
EMU_EXPORT_AS(TitanSyncRead, _ZN8TarnMaps11ExtraStages13TitanSyncReadEjj);
EMU_EXPORT_AS(TitanSyncWrite, _ZN8TarnMaps11ExtraStages14TitanSyncWriteEjj);
// The console stages' per-frame driver (cdecl: host, f32 step), the TITAN hit reaction
// (cdecl: host, a1, hit node id, side, u8 replay) and the wagon node event's post
// (cdecl: host).
EMU_EXPORT_AS(UpdateGimmicks, _ZN8TarnMaps11ExtraStages14UpdateGimmicksEjf);
EMU_EXPORT_AS(TitanHitReaction, _ZN8TarnMaps11ExtraStages16TitanHitReactionEjijih);
EMU_EXPORT_AS(PostWagonNodeEvent, _ZN8TarnMaps11ExtraStages18PostWagonNodeEventEj);
// The console-stage host classes' teardown (slot 2, this-call, no argument) and update
// (slot 6, this-call, the f32 step it removes).
EMU_EXPORT_AS(HostTeardown, _ZN8TarnMaps11ExtraStages12HostTeardownEj);
EMU_EXPORT_AS(HostUpdate, _ZN8TarnMaps11ExtraStages10HostUpdateEjf);
// The AZUCHI2 roof host's own teardown (slot 2) and update (slot 6), continuing into the
// two above.
EMU_EXPORT_AS(TeardownAzuchi2, _ZN8TarnMaps11ExtraStages15TeardownAzuchi2Ej);
EMU_EXPORT_AS(UpdateAzuchi2, _ZN8TarnMaps11ExtraStages13UpdateAzuchi2Ejf);
// The console stages' stage-interface slots: this-call on the interface object, the
// callee removing the stack arguments (slot 9's height in ST0).
EMU_EXPORT_AS(GroundHeightSlot, _ZN8TarnMaps11ExtraStages16GroundHeightSlotEjffh);
EMU_EXPORT_AS(TitanBreakSlot, _ZN8TarnMaps11ExtraStages14TitanBreakSlotEjjjjjjj);
EMU_EXPORT_AS(TitanVolume, _ZN8TarnMaps11ExtraStages11TitanVolumeEjjj);
EMU_EXPORT_AS(PowerBlowPlacementSlot, _ZN8TarnMaps11ExtraStages22PowerBlowPlacementSlotEjjjj);
EMU_EXPORT_AS(GroundNormalSlot, _ZN8TarnMaps11ExtraStages16GroundNormalSlotEjffjj);
EMU_EXPORT_AS(FireworksGroundMaterial, _ZN8TarnMaps11ExtraStages23FireworksGroundMaterialEjff);
EMU_EXPORT_AS(FireworksContact, _ZN8TarnMaps11ExtraStages16FireworksContactEjjjj);
EMU_EXPORT_AS(FireworksHitReaction, _ZN8TarnMaps11ExtraStages20FireworksHitReactionEjjjijjj);
// The FIREWORKS row flames' draw, class slot 2 (this-call: object, render argument).
EMU_EXPORT_AS(RowFlameRenderA, _ZN8TarnMaps11ExtraStages15RowFlameRenderAEjj);
// The console scenes' script command 5 (fastcall: the host's script context in ECX) and
// the AZUCHI2 landing answer of interface slot 87 (this-call, two stack arguments it
// removes).
#define EMU_EXPORT_FASTCALL_AS(name, symbol) \
  __asm__(".section .drectve\n.ascii \" -export:" #name "=" symbol "\"\n.section .rdata\n.long " symbol "\n.text")
EMU_EXPORT_FASTCALL_AS(ChainScene5, "@_ZN8TarnMaps11ExtraStages11ChainScene5Ej@4");
EMU_EXPORT_AS(Azuchi2LandingSlot, _ZN8TarnMaps11ExtraStages18Azuchi2LandingSlotEjjj);
// The AZUCHI2 sky fog hook: a Direct3D 9 device method (stdcall, the callee removing 28 bytes).
EMU_EXPORT_AS(SkyDomeDrawHook, _ZN8TarnMaps11ExtraStages15SkyDomeDrawHookEP16IDirect3DDevice917_D3DPRIMITIVETYPEijjjj@28);
// The scenes' call hooks: cdecl, every argument handed on to the host callee.
EMU_EXPORT_AS(CameraRecipeHook, _ZN8TarnMaps11ExtraStages16CameraRecipeHookEjjj);
EMU_EXPORT_AS(BallReactionHook, _ZN8TarnMaps11ExtraStages16BallReactionHookEjjjjjjjj);
EMU_EXPORT_AS(SceneSelectorHook, _ZN8TarnMaps11ExtraStages17SceneSelectorHookEjj);
// The ceiling gates: cdecl call hooks too.
EMU_EXPORT_AS(CeilingGateA, _ZN8TarnMaps11ExtraStages12CeilingGateAEjjjj);
EMU_EXPORT_AS(CeilingGateB, _ZN8TarnMaps11ExtraStages12CeilingGateBEjjj);
// The console start-position lookup (this-call on the lookup's table, the requested id
// on the stack it removes), the AZUCHI2 floor host's slot 9 (this-call, x, z and a word
// it removes, the height in ST0) and its factory (cdecl, four arguments).
EMU_EXPORT_AS(ConsoleStartPosition, _ZN8TarnMaps11ExtraStages20ConsoleStartPositionEjj);
EMU_EXPORT_AS(FloorHeightSlot, _ZN8TarnMaps11ExtraStages15FloorHeightSlotEjffj);
EMU_EXPORT_AS(FloorDojoFactory, _ZN8TarnMaps11ExtraStages16FloorDojoFactoryEjjjj);
// The Schoolgirl effect's update and draw slots and its children's draw wrappers:
// this-call, one stack argument they remove.
EMU_EXPORT_AS(SchoolgirlEmitterUpdate, _ZN4vesk5extra23SchoolgirlEmitterUpdateEjj);
EMU_EXPORT_AS(SchoolgirlEmitterDraw, _ZN4vesk5extra21SchoolgirlEmitterDrawEjj);
EMU_EXPORT_AS(SphereDrawWrapper, _ZN4vesk5extra17SphereDrawWrapperEjj);
EMU_EXPORT_AS(RibbonDrawWrapper, _ZN4vesk5extra17RibbonDrawWrapperEjj);
// VeskRollback's hook functions that its emitted stubs and the host's patched calls enter,
// exported so that their objects are linked and the convention rows can enter them.
EMU_EXPORT_AS(UpperFlowFilter, _ZN4vesk8rollback15UpperFlowFilterEv);
EMU_EXPORT_AS(ObjectEventFilter, _ZN4vesk8rollback17ObjectEventFilterEjjj);
EMU_EXPORT_AS(SceneCommandFilter, _ZN4vesk8rollback18SceneCommandFilterEj);
EMU_EXPORT_AS(SequenceLaunchFilter, _ZN4vesk8rollback20SequenceLaunchFilterEjjjj);
EMU_EXPORT_AS(SequenceEndFilter, _ZN4vesk8rollback17SequenceEndFilterEj);
EMU_EXPORT_AS(CinematicRequestFilter, _ZN4vesk8rollback22CinematicRequestFilterEv);
EMU_EXPORT_AS(ZoneSwitchNote, _ZN4vesk8rollback14ZoneSwitchNoteEjj);
EMU_EXPORT_AS(DoubleFreeFilter, _ZN4vesk8rollback16DoubleFreeFilterEjjj);
EMU_EXPORT_AS(RenderStackRemove, _ZN4vesk8rollback17RenderStackRemoveEj);
EMU_EXPORT_FASTCALL_AS(CourtBreakGuard, "@_ZN4vesk8rollback15CourtBreakGuardEjjj@12");
EMU_EXPORT_AS(SoundDedupFilter, _ZN4vesk8rollback16SoundDedupFilterEjj);
EMU_EXPORT_AS(AllocationEnter, _ZN4vesk8rollback15AllocationEnterEjj);
EMU_EXPORT_AS(AllocationLeave, _ZN4vesk8rollback15AllocationLeaveEj);
EMU_EXPORT_AS(HelpLineHook, _ZN4vesk8rollback12HelpLineHookEjjj);
EMU_EXPORT_AS(NotePrompt, _ZN4vesk8rollback10NotePromptEj);
EMU_EXPORT_AS(InputBefore, _ZN4vesk8rollback11InputBeforeEv);
EMU_EXPORT_AS(InputAfter, _ZN4vesk8rollback10InputAfterEv);
EMU_EXPORT_AS(ReaderAfter, _ZN4vesk8rollback11ReaderAfterEv);
#endif

EMU_EXPORT uint32_t ComputeSettingsFingerprint(const wchar_t* settingsPath, const wchar_t* gimmicksPath) {
  return vesk::rollback::ComputeSettingsFingerprint(settingsPath, gimmicksPath);
}

EMU_EXPORT void ResetFingerprint() { vesk::rollback::ResetFingerprint(); }

EMU_EXPORT void FoldFingerprint(const wchar_t* name, uint32_t value) { vesk::rollback::FoldFingerprint(name, value); }

EMU_EXPORT uint32_t FingerprintState() { return vesk::rollback::FingerprintState(); }

EMU_EXPORT void ExpertAddressList(const wchar_t* name, const wchar_t* text, uint32_t* out, uint32_t* count) {
  vesk::rollback::ExpertAddressList(name, text, out, count);
}

// Scenario: the skin module working with the device at the given address, its settings
// at their defaults (the scattering on), as the install leaves it.
EMU_EXPORT void SkinPassScenario(uintptr_t device) {
  vesk::extra::VoriZUR::UseDevice(reinterpret_cast<IDirect3DDevice9*>(device), {});
}

EMU_EXPORT void StepPressure(vesk::extra::PS4Pressure::PressureSlot* slot,
                             const vesk::extra::PS4Pressure::PressureTuning* tuning,
                             vesk::extra::PS4Pressure::PressureOutcome* outcome) {
  *outcome = vesk::extra::PS4Pressure::StepPressure(*slot, *tuning);
}

EMU_EXPORT bool GuardedRead(void* destination, uintptr_t source, size_t n) {
  return vesk::GuardedRead(destination, source, n);
}

EMU_EXPORT bool GuardedInvoke(vesk::GuardedFunction fn, void* context) { return vesk::GuardedInvoke(fn, context); }

EMU_EXPORT bool GuardedReadU32(uintptr_t address, uint32_t* value) { return vesk::GuardedReadU32(address, value); }

EMU_EXPORT bool GuardedStoreU32(uintptr_t address, uint32_t value) { return vesk::GuardedStoreU32(address, value); }

EMU_EXPORT bool GuardedCompareExchangeU64(uintptr_t address, uint64_t expected, uint64_t desired, bool* exchanged) {
  return vesk::GuardedCompareExchangeU64(address, expected, desired, exchanged);
}

EMU_EXPORT bool WriteCodeUntorn(uintptr_t address, const uint8_t* expected, const uint8_t* replacement, size_t n) {
  return vesk::WriteCodeUntorn(address, expected, replacement, n);
}

EMU_EXPORT size_t BuildSavingBlock(uintptr_t blockAddress, uintptr_t handler, const uint8_t* displaced, size_t n,
                                   uintptr_t site, uint8_t* out) {
  return CopyOut(vesk::extra::BuildSavingBlock(blockAddress, handler, displaced, n, site), out);
}

EMU_EXPORT size_t BuildStepCountStub(uintptr_t at, uintptr_t hook, uint8_t* out) {
  return CopyOut(vesk::rollback::BuildStepCountStub(at, hook), out);
}

EMU_EXPORT size_t BuildFightStepGate(uintptr_t at, uintptr_t heldFlag, const uint8_t* head, uintptr_t continuation,
                                     uint8_t* out) {
  return CopyOut(vesk::rollback::BuildFightStepGate(at, heldFlag, head, continuation), out);
}

EMU_EXPORT size_t BuildFightStepCallStub(uintptr_t at, uintptr_t replacedTarget, uintptr_t hook, uint8_t* out) {
  return CopyOut(vesk::rollback::BuildFightStepCallStub(at, replacedTarget, hook), out);
}

EMU_EXPORT size_t StageSlotsDetourTrampoline(uintptr_t at, const uint8_t* head, size_t n, uintptr_t resume, uint8_t* out) {
  return ::BuildDetourTrampoline(at, head, n, resume, out);
}

// The title-screen drawing: its two host routines, and the routine itself for the test
// to enter as the host's title-text call does.
EMU_EXPORT void ZirizadOredoCibles(uintptr_t titre, uintptr_t mesure) { ZirizadOredo_Cibles(titre, mesure); }

EMU_EXPORT uintptr_t ZirizadOredoDessin() { return reinterpret_cast<uintptr_t>(&ZirizadOredo_Dessiner); }

// The ConnFilter stubs, built for the address they stand at.
EMU_EXPORT size_t BuildConnFilterItemTextStub(uintptr_t at, uintptr_t pageCreer, uint8_t* out) {
  return CopyOut(ConnFilter_OctetsTexteItem(at, pageCreer), out);
}
EMU_EXPORT size_t BuildConnFilterPageTextStub(uintptr_t at, uintptr_t pageCreer, uintptr_t txtConn, uintptr_t txtRegion,
                                              uint8_t* out) {
  return CopyOut(ConnFilter_OctetsTextePage(at, pageCreer, txtConn, txtRegion), out);
}
EMU_EXPORT size_t BuildConnFilterPageStub(uintptr_t at, uintptr_t pageFn, uintptr_t apresPage, uint8_t* out) {
  return CopyOut(ConnFilter_OctetsPage(at, pageFn, apresPage), out);
}
EMU_EXPORT size_t BuildConnFilterLoadStub(uintptr_t at, uintptr_t chargerFn, uintptr_t apresCharger, uint8_t* out) {
  return CopyOut(ConnFilter_OctetsCharger(at, chargerFn, apresCharger), out);
}
EMU_EXPORT size_t BuildConnFilterValidationStub(uintptr_t at, uintptr_t ranger, uint8_t* out) {
  return CopyOut(ConnFilter_OctetsRanger(at, ranger), out);
}
EMU_EXPORT size_t BuildConnFilterKickStub(uintptr_t at, uintptr_t ejecter, uintptr_t suite, uint8_t* out) {
  return CopyOut(ConnFilter_OctetsChasser(at, ejecter, suite), out);
}

// The LobbyChat entries in front of the host's class-table routines.
EMU_EXPORT size_t BuildLobbyChatEntry(uintptr_t at, uintptr_t note, uintptr_t cell, uintptr_t passEcx, uint8_t* out) {
  return CopyOut(LobbyChat_OctetsEntree(at, note, cell, passEcx != 0), out);
}

// The IntroOutroSkip entries at the intro call, the win-pose and KO slots and GameNextStep,
// and the block that replays GameNextStep's start.
EMU_EXPORT size_t BuildIntroOutroIntroEntry(uintptr_t at, uintptr_t body, uintptr_t cell, uint8_t* out) {
  return CopyOut(IntroOutroSkip_Intro(at, body, cell), out);
}
EMU_EXPORT size_t BuildIntroOutroPoseEntry(uintptr_t at, uintptr_t body, uintptr_t cell, uint8_t* out) {
  return CopyOut(IntroOutroSkip_Pose(at, body, cell), out);
}
EMU_EXPORT size_t BuildIntroOutroKoAEntry(uintptr_t at, uintptr_t body, uintptr_t cell, uint8_t* out) {
  return CopyOut(IntroOutroSkip_KoA(at, body, cell), out);
}
EMU_EXPORT size_t BuildIntroOutroKoBEntry(uintptr_t at, uintptr_t body, uintptr_t cell, uint8_t* out) {
  return CopyOut(IntroOutroSkip_KoB(at, body, cell), out);
}
EMU_EXPORT size_t BuildIntroOutroStepEntry(uintptr_t at, uintptr_t note, uintptr_t cell, uint8_t* out) {
  return CopyOut(IntroOutroSkip_Etape(at, note, cell), out);
}
EMU_EXPORT size_t BuildIntroOutroStepReplay(uintptr_t at, uintptr_t back, uint8_t* out) {
  return CopyOut(IntroOutroSkip_Suite(at, back), out);
}

EMU_EXPORT size_t BuildCardEntry(uintptr_t at, uintptr_t envoi, uintptr_t cell, uint8_t* out) {
  return CopyOut(Fiche_EntreeEnvoi(at, envoi, cell), out);
}

// The chained entry jump of the console-stage fixes, on the machine's memory.
EMU_EXPORT uintptr_t ChainEntryJump(uintptr_t hostBase, uintptr_t site, const uint8_t* expected, size_t n,
                                    uintptr_t stub, uintptr_t* continuation) {
  return vesk::ChainEntryJump(hostBase, site, expected, n, stub, continuation);
}

// The power-blow fix's entries, and its hooks put in on the host at base as its worker
// does it: one bit per hook (1 skip, 2 render lock, 4 wall, 8 hit slot, 16 hit call).
EMU_EXPORT size_t BuildSceneSkipEntry(uintptr_t at, uintptr_t body, uintptr_t cell, uint8_t* out) {
  return CopyOut(AoTFix_Saut(at, body, cell), out);
}

EMU_EXPORT size_t BuildCinematicEntry(uintptr_t at, uintptr_t body, uintptr_t cell, uint8_t* out) {
  return CopyOut(AoTFix_Arret(at, body, cell), out);
}

EMU_EXPORT size_t BuildStageStepEntry(uintptr_t at, uintptr_t body, uintptr_t cell, uint8_t* out) {
  return CopyOut(AoTFix_Mur(at, body, cell), out);
}

EMU_EXPORT size_t BuildHitCallEntry(uintptr_t at, uintptr_t body, uintptr_t cell, uint8_t* out) {
  return CopyOut(AoTFix_Plafond(at, body, cell), out);
}

EMU_EXPORT uint32_t InstallAoTFixHooks(uintptr_t base) {
  const PoseAoT pose = AoTFix_Installer(base);
  return (pose.saut ? 1u : 0u) | (pose.arret ? 2u : 0u) | (pose.mur ? 4u : 0u) | (pose.degats ? 8u : 0u) |
         (pose.coup ? 16u : 0u);
}

// The mod options' entries in front of the host's menu, text and input code.
EMU_EXPORT size_t BuildModOptionsAnswerEntry(uintptr_t at, uintptr_t handler, uintptr_t cell, uint32_t retour,
                                             uint8_t* out) {
  return CopyOut(ModOptions_EntreeReponse(at, handler, cell, static_cast<uint16_t>(retour)), out);
}
EMU_EXPORT size_t BuildModOptionsTextEntry(uintptr_t at, uintptr_t handler, uintptr_t cell, uint32_t retour,
                                           uint8_t* out) {
  return CopyOut(ModOptions_EntreeTexte(at, handler, cell, static_cast<uint16_t>(retour)), out);
}
EMU_EXPORT size_t BuildModOptionsChoiceEntry(uintptr_t at, uintptr_t handler, uintptr_t cell, uint8_t* out) {
  return CopyOut(ModOptions_EntreeChoix(at, handler, cell), out);
}
EMU_EXPORT size_t BuildModOptionsSoundEntry(uintptr_t at, uintptr_t handler, uintptr_t cell, uint32_t retour,
                                            uint8_t* out) {
  return CopyOut(ModOptions_EntreeSon(at, handler, cell, static_cast<uint16_t>(retour)), out);
}
EMU_EXPORT size_t BuildModOptionsFrameEntry(uintptr_t at, uintptr_t key, uintptr_t frame, uintptr_t cell,
                                            uint8_t* out) {
  return CopyOut(ModOptions_EntreeCadre(at, key, frame, cell), out);
}
EMU_EXPORT size_t BuildModOptionsAnimatorEntry(uintptr_t at, uintptr_t handler, uintptr_t cell, uint8_t* out) {
  return CopyOut(ModOptions_EntreeAnimateur(at, handler, cell), out);
}
EMU_EXPORT size_t BuildModOptionsPadsEntry(uintptr_t at, uintptr_t handler, uintptr_t retour, uintptr_t cell,
                                           uint8_t* out) {
  return CopyOut(ModOptions_EntreeManettes(at, handler, retour, cell), out);
}
EMU_EXPORT size_t BuildModOptionsBuildEntry(uintptr_t at, uintptr_t handler, uintptr_t cell, uint8_t* out) {
  return CopyOut(ModOptions_EntreeMenu(at, handler, cell), out);
}
// The options screen's entries in front of the host's Random Filter and menu code.
EMU_EXPORT size_t BuildModOptionsDecisionEntry(uintptr_t at, uintptr_t handler, uintptr_t cell, uint32_t constante,
                                               uint32_t reponse, uint32_t retour, uint8_t* out) {
  return CopyOut(ModOptions_EntreeDecision(at, handler, cell, constante, reponse, static_cast<uint16_t>(retour)), out);
}
EMU_EXPORT size_t BuildModOptionsCursorEntry(uintptr_t at, uintptr_t flag, uint32_t line, uintptr_t cell, uint8_t* out) {
  return CopyOut(ModOptions_EntreeCurseur(at, flag, line, cell), out);
}
EMU_EXPORT size_t BuildModOptionsNameEntry(uintptr_t at, uintptr_t handler, uintptr_t cell, uint32_t set, uint32_t retour,
                                           uint8_t* out) {
  return CopyOut(ModOptions_EntreeNom(at, handler, cell, static_cast<uint8_t>(set), static_cast<uint16_t>(retour)), out);
}
EMU_EXPORT size_t BuildModOptionsPlayEntry(uintptr_t at, uintptr_t handler, uintptr_t cell, uint8_t* out) {
  return CopyOut(ModOptions_EntreeJeu(at, handler, cell), out);
}

// The replay menu's hooks: its stubs, and how it takes over a host function's start.
EMU_EXPORT size_t BuildReplayUpdateStub(uintptr_t at, uintptr_t before, uintptr_t cell, uintptr_t after, uint8_t* out) {
  return CopyOut(ReplayMenu_OctetsMiseAJour(at, before, cell, after), out);
}

EMU_EXPORT size_t BuildReplayWatchStub(uintptr_t at, uintptr_t before, uintptr_t cell, uint8_t* out) {
  return CopyOut(ReplayMenu_OctetsVision(at, before, cell), out);
}

EMU_EXPORT size_t BuildReplayTextStub(uintptr_t at, uintptr_t function, uint8_t* out) {
  return CopyOut(ReplayMenu_OctetsTexte(at, function), out);
}

EMU_EXPORT size_t BuildSoundFilterStub(uintptr_t at, uintptr_t mute, uintptr_t cell, uint8_t* out) {
  return CopyOut(ReplayMenu_OctetsFiltreSon(at, mute, cell), out);
}

EMU_EXPORT uintptr_t ReplayMenuPoserSaut(uintptr_t site, const uint8_t* expected, size_t n, uintptr_t hook,
                                         uint32_t* cell) {
  return ReplayMenu_PoserSaut(site, expected, n, hook, cell);
}

EMU_EXPORT uintptr_t ReplayMenuDevantSaut(uintptr_t site, uintptr_t hook, uint32_t* cell) {
  return ReplayMenu_DevantSaut(site, hook, cell);
}

EMU_EXPORT size_t BuildHighFpsForwardEntry(uintptr_t at, uintptr_t avant, uintptr_t cellule, uint8_t* out) {
  return CopyOut(HighFps_EntreeTransmise(at, avant, cellule), out);
}

EMU_EXPORT size_t BuildHighFpsEdxEntry(uintptr_t at, uintptr_t fonction, uint8_t* out) {
  return CopyOut(HighFps_EntreeEdxGarde(at, fonction), out);
}

// The Rematch module on the host at base, as its starter and worker set it up: 1 when
// all ten entries went in.
EMU_EXPORT int RematchInstaller(uintptr_t base, uint32_t imageSize) {
  Rematch_Preparer(base);
  return Rematch_Installer(imageSize) ? 1 : 0;
}

// The ArcadeConsole module on the host at base, every switch on, its worker run once.
EMU_EXPORT void ArcadeConsoleInstaller(uintptr_t base) {
  ArcadeConsole_Preparer(base, {});
  ArcadeConsole_Poser();
}

EMU_EXPORT size_t BuildRematchSkipEntry(uintptr_t at, uintptr_t sauter, uint32_t identifiant, uintptr_t cellule,
                                        uint8_t* out) {
  return CopyOut(Rematch_OctetsSaut(at, sauter, identifiant, cellule), out);
}

// Ultrawide's hook block for `at`: the site's `length` bytes at `bytes` (a rel32 at
// `rel32Offset`, -1 for none), calling handler, back to site + length.
EMU_EXPORT size_t BuildUltrawideBlock(uintptr_t at, uintptr_t site, const uint8_t* bytes, uint32_t length,
                                      int32_t rel32Offset, uintptr_t handler, uint8_t* out) {
  return CopyOut(Ultrawide_OctetsBloc(at, site, std::span<const uint8_t>(bytes, length), rel32Offset, handler), out);
}

// Ultrawide's handler `which` (0 resolution, 1 camera, 2 .. 5 Hud1 .. Hud4); 0 past them.
EMU_EXPORT uintptr_t UltrawideHandler(uint32_t which) {
  constexpr GestionnaireUltrawide kHandlers[] = {&Ultrawide_Resolution, &Ultrawide_Camera, &Ultrawide_Hud1,
                                                 &Ultrawide_Hud2,      &Ultrawide_Hud3,   &Ultrawide_Hud4};
  return which < std::size(kHandlers) ? reinterpret_cast<uintptr_t>(kHandlers[which]) : 0;
}

// Scenario: no size forced, and the host's resolution code seen with width x height.
EMU_EXPORT void UltrawideSee(uint32_t width, uint32_t height) {
  Ultrawide_Regler(false, {});
  UltrawideRegistres seen = {};
  seen.edx = width;
  seen.edi = height;
  Ultrawide_Resolution(&seen);
}

EMU_EXPORT size_t BuildLobbyEntry(uintptr_t at, uintptr_t handler, const uint8_t* stock, uintptr_t back, uint8_t* out) {
  return CopyOut(Lobby_StubEntree(at, handler, std::span<const uint8_t, kOctetsEntree>(stock, kOctetsEntree), back), out);
}

// Clone `which` (0 A, 1 B, 2 C) of the host routine at host, for the block at `at`, into
// out (0x2000 bytes): that length, or 0.
EMU_EXPORT size_t BuildLobbyClone(uint32_t which, const uint8_t* host, uintptr_t hostBase, uintptr_t at,
                                  uint32_t entryTable, uint8_t* out) {
  if (which >= kNombreClones) return 0;
  const ModeleClone& clone = kClonesMenu[which];
  const bool built = Lobby_PreparerClone(clone, std::span<const uint8_t>(host, clone.taille), hostBase, at, entryTable,
                                         std::span<uint8_t, kTailleBlocClone>(out, kTailleBlocClone));
  return built ? kTailleBlocClone : 0;
}

// The JoinFix module on the host at base, with its settings at their defaults, hooking
// entry 20 of the interface's method table as its worker does: 1 when it went in.
EMU_EXPORT int JoinFixInstaller(uintptr_t base, void* objet) {
  JoinFix_Preparer(base);
  return JoinFix_PoserCrochet(objet) ? 1 : 0;
}

// The room name's row hook over GameRoomRowText of the host at base, as its worker
// places it: 1 when it went in.
EMU_EXPORT long InstallLobbyNameRow(uintptr_t base) { return LobbyName_PoserListe(base); }
// One round of the room name's watch over the host's room text field.
EMU_EXPORT void WatchLobbyNameField(uintptr_t base) { LobbyName_Surveiller(base, 1); }

// The address of the module's table of menu entry ids.
EMU_EXPORT uintptr_t LobbyMenuEntryTable() { return reinterpret_cast<uintptr_t>(kTableEntreesMenu); }

EMU_EXPORT size_t BuildAllocationHookStub(uintptr_t at, uintptr_t enter, uint8_t* out) {
  return CopyOut(vesk::rollback::BuildAllocationHookStub(at, enter), out);
}

EMU_EXPORT size_t BuildPostAllocationStub(uintptr_t at, uintptr_t leave, uint8_t* out) {
  return CopyOut(vesk::rollback::BuildPostAllocationStub(at, leave), out);
}

EMU_EXPORT size_t BuildObjectRecordStub(uintptr_t at, uintptr_t record, const uint8_t* prologue, size_t n,
                                        uintptr_t continuation, uint8_t* out) {
  return CopyOut(vesk::rollback::BuildObjectRecordStub(at, record, prologue, n, continuation), out);
}

EMU_EXPORT size_t BuildLocalPassStub(uintptr_t at, uintptr_t localPass, const uint8_t* tail, uintptr_t autoLinkTarget,
                                     uintptr_t continuation, uint8_t* out) {
  namespace Stubs = vesk::extra::CostumeStubs;
  const std::span<const uint8_t, Stubs::kDlcTailLength> bytes(tail, Stubs::kDlcTailLength);
  return CopyOut(Stubs::LocalPassStub(at, localPass, bytes, autoLinkTarget, continuation), out);
}

EMU_EXPORT size_t BuildCommonLoadStub(uintptr_t at, uintptr_t applySizes, const uint8_t* load, uintptr_t continuation,
                                      uint8_t* out) {
  namespace Stubs = vesk::extra::CostumeStubs;
  const std::span<const uint8_t, Stubs::kCommonLoadLength> bytes(load, Stubs::kCommonLoadLength);
  return CopyOut(Stubs::CommonLoadStub(at, applySizes, bytes, continuation), out);
}

EMU_EXPORT size_t BuildTrampoline(uintptr_t at, const uint8_t* displaced, size_t n, uintptr_t continuation,
                                  uint8_t* out) {
  return CopyOut(vesk::extra::CostumeStubs::Trampoline(at, std::span(displaced, n), continuation), out);
}

// ConsoleMusic's menu-names entry, and the module's passes run afresh on the emulated
// host (names as the defaults, nothing logged). Bit 0: detour, 1: nodes, 2: menu,
// 3: diagnostics.
EMU_EXPORT size_t BuildMenuNamesStub(uintptr_t at, uintptr_t answer, uintptr_t textLookup, uint8_t* out) {
  return CopyOut(vesk::extra::ConsoleMusic::MenuNamesStub(at, answer, textLookup), out);
}

EMU_EXPORT size_t BuildDiagTrampoline(uintptr_t at, const uint8_t* displaced, uintptr_t continuation, uint8_t* out) {
  uint8_t bytes[vesk::extra::ConsoleMusic::kDiagSiteLength];
  std::memcpy(bytes, displaced, sizeof bytes);
  return CopyOut(vesk::extra::ConsoleMusic::BuildDiagTrampoline(at, bytes, continuation), out);
}

EMU_EXPORT size_t BuildSoundProbeEntry(uintptr_t at, uintptr_t handler, uint32_t trampolineCell, uint8_t* out) {
  return CopyOut(vesk::extra::ConsoleMusic::BuildSoundProbeEntry(at, handler, trampolineCell), out);
}

EMU_EXPORT uint32_t ConsoleMusicPasses(uint32_t passes, uint32_t menu, uint32_t logRequests) {
  namespace Music = vesk::extra::ConsoleMusic;
  static Music::Settings settings;
  settings.menu = menu != 0;
  settings.logRequests = logRequests != 0;
  for (size_t k = 0; k < Music::kOwnTracks; ++k) {
    for (size_t i = 0; Music::kDefaultNames[k][i] != L'\0'; ++i) {
      settings.names[k][i] = Music::kDefaultNames[k][i];
      settings.namesUtf8[k][i] = static_cast<char>(Music::kDefaultNames[k][i]);  // the defaults are ASCII
    }
  }
  Music::Module& module = Music::TheModule();
  module.Reset(reinterpret_cast<uintptr_t>(GetModuleHandleA(nullptr)), settings, nullptr);
  for (uint32_t pass = 0; pass < passes; ++pass) module.Pass(pass);
  return (module.DetourInstalled() ? 1u : 0u) | (module.NodesInstalled() ? 2u : 0u) | (module.MenuPatched() ? 4u : 0u) |
         (module.DiagnosticsOn() ? 8u : 0u);
}

// The cosmetic thread's title hook (answer as TitleAnswer), and its texture hook with the
// function it calls first.
EMU_EXPORT size_t BuildTitleHookStub(uintptr_t at, uint32_t answer, uintptr_t table, uintptr_t trampolineCell,
                                     uint8_t* out) {
  namespace Cosmetic = vesk::extra::Cosmetic;
  return CopyOut(Cosmetic::TitleHookStub(at, static_cast<Cosmetic::TitleAnswer>(answer), table, trampolineCell), out);
}

EMU_EXPORT uintptr_t CosmeticTextureHook(uintptr_t previous) {
  vesk::extra::Cosmetic::SetPreviousTextureLoadForTests(previous);
  return reinterpret_cast<uintptr_t>(&Cosmetic_TextureHook);
}

EMU_EXPORT size_t BuildScriptRuleStub(uintptr_t at, uint32_t call, uintptr_t callee, const uint8_t* displaced, size_t n,
                                      uintptr_t continuation, uint8_t* out) {
  namespace Stubs = vesk::extra::CostumeStubs;
  return CopyOut(Stubs::ScriptRuleStub(at, static_cast<Stubs::ScriptCall>(call), callee, std::span(displaced, n),
                                       continuation),
                 out);
}

EMU_EXPORT size_t BuildCostumeJumpPatch(uintptr_t site, uintptr_t target, size_t n, uint8_t* out) {
  return CopyOut(vesk::extra::CostumeStubs::JumpPatch(site, target, n), out);
}

EMU_EXPORT size_t BuildCostumeCallPatch(uintptr_t site, uintptr_t target, uint8_t* out) {
  return CopyOut(vesk::extra::CostumeStubs::CallPatch(site, target), out);
}

EMU_EXPORT size_t BuildResetObserverThunk(uintptr_t at, uintptr_t before, uintptr_t trampoline, uintptr_t after,
                                          uint8_t* out) {
  return CopyOut(vesk::extra::EventStubs::ResetObserverThunk(at, before, trampoline, after), out);
}

EMU_EXPORT void SetCostumeHostBase(uintptr_t base) { vesk::extra::SetCostumeHostBase(base); }

EMU_EXPORT uint32_t HostSoundEntry(uint32_t event, uint32_t zero) { return vesk::extra::HostSoundEntry(event, zero); }

EMU_EXPORT void HostTransitionBurst(uint32_t* result, uint32_t actor, uint32_t clock, const float* position,
                                    uint32_t effectList) {
  vesk::extra::HostTransitionBurst(result, actor, clock, position, effectList);
}

EMU_EXPORT size_t BuildFooterUpdateEntry(uintptr_t at, uintptr_t host, uintptr_t after, uint8_t* out) {
  return CopyOut(vesk::extra::Footer::BuildFooterUpdateEntry(at, host, after), out);
}

EMU_EXPORT size_t BuildFooterTextEntry(uintptr_t at, uintptr_t trampoline, uintptr_t after, uint8_t* out) {
  return CopyOut(vesk::extra::Footer::BuildFooterTextEntry(at, trampoline, after), out);
}

EMU_EXPORT bool ShimBytes(const vesk::extra::NativeEffectRngTls::ShimAddresses* at, uint8_t* out) {
  return vesk::extra::NativeEffectRngTls::ShimBytes(
      *at, *reinterpret_cast<uint8_t(*)[vesk::extra::NativeEffectRngTls::kShimSize]>(out));
}

EMU_EXPORT bool BuildJumpPatch(uintptr_t site, uintptr_t target, size_t n, uint8_t* out) {
  return vesk::BuildJumpPatch(site, target, n, out);
}

EMU_EXPORT uintptr_t ReadCallTarget(uintptr_t site) { return vesk::ReadCallTarget(site); }

EMU_EXPORT bool RedirectCallSite(uintptr_t hostBase, uint32_t hostSize, uintptr_t site, uintptr_t expectedTarget,
                                 uintptr_t newTarget, uintptr_t* previous) {
  return vesk::RedirectCallSite(hostBase, hostSize, site, expectedTarget, newTarget, previous);
}

EMU_EXPORT bool ExchangeRel32Target(uintptr_t site, uint8_t opcode, uintptr_t expectedTarget, uintptr_t newTarget,
                                    bool* exchanged) {
  return vesk::ExchangeRel32Target(site, opcode, expectedTarget, newTarget, exchanged);
}

EMU_EXPORT uint32_t ChainCallSite(uintptr_t hostBase, uintptr_t site, uintptr_t stock, uintptr_t hook,
                                   uintptr_t* chain) {
  return static_cast<uint32_t>(vesk::ChainCallSite(hostBase, site, stock, hook, chain));
}

EMU_EXPORT void SetHostBase(uintptr_t base) { vesk::rollback::SetHostBase(base); }

// The keyboard's event hook chained at the host's call of its event routine.
EMU_EXPORT void KeyboardInstall(uintptr_t base) { Clavier_Poser(base); }

// Scenario: the takeover's base, with the zone sites known.
EMU_EXPORT void BeginTakeoverSceneScenario(uintptr_t base) {
  vesk::rollback::SetTakeoverHostBase(base);
  vesk::rollback::TakeoverZoneSitesKnown = 1;
}

// Scenario: the help line's hook continues into `lookup`, as the install leaves it.
EMU_EXPORT void SetHelpLineContinuation(uintptr_t lookup) { vesk::rollback::HelpLineContinuation.store(lookup); }

EMU_EXPORT bool CallTank(uint32_t site, uint32_t tank) { return vesk::rollback::CallTank(site, tank); }

EMU_EXPORT bool RebuildScene(uint32_t zone) { return vesk::rollback::RebuildScene(zone); }

EMU_EXPORT bool ObjectStreamIn(uint32_t object, uint32_t methodTable, uint32_t stream) {
  return vesk::rollback::ObjectStreamIn(object, methodTable, stream);
}

EMU_EXPORT bool ObjectStreamOut(uint32_t object, uint32_t methodTable, uint32_t stream) {
  return vesk::rollback::ObjectStreamOut(object, methodTable, stream);
}

EMU_EXPORT bool HookPresentSlot(uintptr_t* methodTable) { return vesk::rollback::HookPresentSlot(methodTable); }

EMU_EXPORT bool PlaceCreateDeviceHook(uintptr_t* methodTable) {
  return vesk::rollback::PlaceCreateDeviceHook(methodTable);
}

EMU_EXPORT bool PlaceVoiceMethodHooks(uintptr_t* methodTable) {
  return vesk::rollback::PlaceVoiceMethodHooks(methodTable);
}

EMU_EXPORT bool PlaceSetEventHook(uint32_t* slot, uintptr_t kernel32SetEvent, uintptr_t kernelbaseSetEvent) {
  return vesk::rollback::PlaceSetEventHook(slot, kernel32SetEvent, kernelbaseSetEvent);
}

EMU_EXPORT void* FriendsFromClient() { return vesk::steam::FriendsFromClient(); }

EMU_EXPORT uint64_t CallForIdWith2(void* object, int index, uint64_t lobby, int member) {
  return vesk::steam::CallForId(object, index, lobby, member);
}

// The extra-stage installer's relays, emitted by the product's code cursor at `at`.
EMU_EXPORT size_t BuildLevelCountRelay(uintptr_t at, uintptr_t hostBase, uint8_t* out) {
  TarnMaps::ExtraStages::CodeCursor cursor(out, static_cast<uint32_t>(at), 256);
  TarnMaps::ExtraStages::EmitLevelCountRelay(cursor, hostBase);
  return cursor.Overrun() ? 0 : cursor.Used();
}

EMU_EXPORT size_t BuildPetalRelay(uintptr_t at, uintptr_t body, const uint8_t* displaced, uintptr_t hostBase,
                                  uint8_t* out) {
  TarnMaps::ExtraStages::CodeCursor cursor(out, static_cast<uint32_t>(at), 256);
  TarnMaps::ExtraStages::EmitPetalRelay(cursor, static_cast<uint32_t>(body), displaced, hostBase);
  return cursor.Overrun() ? 0 : cursor.Used();
}

// Danger Zone's availability stub, and the jump over the host function's prologue.
EMU_EXPORT size_t BuildDnzAvailabilityStub(uintptr_t at, uintptr_t site, uint8_t* out) {
  return CopyOut(TarnMaps::DangerZone::BuildAvailabilityStub(at, site), out);
}

EMU_EXPORT bool BuildDnzSiteJump(uintptr_t site, uintptr_t stub, uint8_t* out) {
  return TarnMaps::DangerZone::BuildMenuSiteJump(site, stub, out);
}

EMU_EXPORT size_t BuildDnzNameStub(uintptr_t at, uintptr_t site, uintptr_t text, uint8_t* out) {
  return CopyOut(TarnMaps::DangerZone::BuildNameStub(at, site, text), out);
}

EMU_EXPORT bool BuildDnzNameSiteJump(uintptr_t site, uintptr_t stub, uint8_t* out) {
  return TarnMaps::DangerZone::BuildNameSiteJump(site, stub, out);
}

// The Crimson part's stubs: the name and availability answers for stage 44 in front of
// the Danger Zone stubs, and the stage-load stub in front of the host's load.
// Crimson-VFX's uploader: the trampoline to the stock uploader, the six bytes over its
// entry and what the hook needs to know.
EMU_EXPORT size_t BuildUploadTrampoline(uintptr_t at, uintptr_t site, uint8_t* out) {
  return CopyOut(TarnMaps::CrimsonVfx::BuildUploadTrampoline(at, site), out);
}

EMU_EXPORT bool BuildUploaderPatch(uintptr_t site, uintptr_t hook, uint8_t* out) {
  uint8_t patch[TarnMaps::CrimsonVfx::kUploaderPatchBytes];
  if (!TarnMaps::CrimsonVfx::BuildUploaderPatch(site, hook, patch)) return false;
  for (size_t i = 0; i < sizeof patch; ++i) out[i] = patch[i];
  return true;
}

EMU_EXPORT void SetUploadTarget(uintptr_t stock, uintptr_t hostBase, uintptr_t device, uint32_t budget) {
  TarnMaps::CrimsonVfx::SetUploadTarget({stock, hostBase, device, budget});
}

EMU_EXPORT size_t BuildCrimsonNameStub(uintptr_t at, uintptr_t target, uintptr_t text, uint8_t* out) {
  return CopyOut(TarnMaps::Crimson::BuildCrimsonNameStub(at, target, text), out);
}

EMU_EXPORT size_t BuildCrimsonAvailabilityStub(uintptr_t at, uintptr_t target, uint8_t* out) {
  return CopyOut(TarnMaps::Crimson::BuildCrimsonAvailabilityStub(at, target), out);
}

EMU_EXPORT size_t BuildCrimsonStageLoadStub(uintptr_t at, uintptr_t hook, uintptr_t site, uint8_t* out) {
  return CopyOut(TarnMaps::Crimson::BuildStageLoadStub(at, hook, site), out);
}

// The Random part's page code: trampolines, argument thunks, the picker and list stubs;
// its hooks by index, and the host functions they go on to, set by the test.
EMU_EXPORT size_t BuildRandomTrampoline(uintptr_t at, uintptr_t site, const uint8_t* stock, uint32_t length,
                                        uint8_t* out) {
  return CopyOut(TarnMaps::RandomStages::BuildTrampolineCode(at, site, std::span<const uint8_t>(stock, length)), out);
}

EMU_EXPORT size_t BuildRandomHookThunk(uintptr_t at, uintptr_t hook, uint32_t arguments, uint8_t* out) {
  return CopyOut(TarnMaps::RandomStages::BuildHookThunkCode(at, hook, arguments), out);
}

EMU_EXPORT size_t BuildRandomPickerStub(uintptr_t at, uintptr_t hook, uint8_t* out) {
  return CopyOut(TarnMaps::RandomStages::BuildPickerStub(at, hook), out);
}

EMU_EXPORT size_t BuildRandomFilterListStub(uintptr_t at, uintptr_t hook, uintptr_t taken, uintptr_t fallThrough,
                                            uint8_t* out) {
  return CopyOut(TarnMaps::RandomStages::BuildFilterListStub(at, hook, taken, fallThrough), out);
}

// 0 FilterValueToStage, 1 FilterCodeFor, 2 FilterRowFor, 3 StageToFilterValue,
// 4 StageAvailableHook, 5 RandomPickHook.
EMU_EXPORT uintptr_t RandomStagesHook(uint32_t which) {
  namespace R = TarnMaps::RandomStages;
  const uintptr_t hooks[] = {reinterpret_cast<uintptr_t>(&R::FilterValueToStage),
                             reinterpret_cast<uintptr_t>(&R::FilterCodeFor),
                             reinterpret_cast<uintptr_t>(&R::FilterRowFor),
                             reinterpret_cast<uintptr_t>(&R::StageToFilterValue),
                             reinterpret_cast<uintptr_t>(&R::StageAvailableHook),
                             reinterpret_cast<uintptr_t>(&R::RandomPickHook)};
  return which < std::size(hooks) ? hooks[which] : 0;
}

// The host image the picker's allowed bytes lie in.
EMU_EXPORT void SetRandomStagesHostBase(uintptr_t base) { TarnMaps::RandomStages::BoundExports().hostBase = base; }

// The same indices: the host function (its trampoline) the hook goes on to.
EMU_EXPORT void SetRandomStagesHostCall(uint32_t which, uintptr_t function) {
  TarnMaps::RandomStages::HostCalls& host = TarnMaps::RandomStages::Host();
  if (which == 0) host.filterStageOf = reinterpret_cast<decltype(host.filterStageOf)>(function);
  if (which == 1) host.filterTextId = reinterpret_cast<decltype(host.filterTextId)>(function);
  if (which == 2) host.textLookup = reinterpret_cast<decltype(host.textLookup)>(function);
  if (which == 3) host.filterValueOf = reinterpret_cast<decltype(host.filterValueOf)>(function);
  if (which == 4) host.stageAvailable = reinterpret_cast<decltype(host.stageAvailable)>(function);
  if (which == 5) host.randomPick = reinterpret_cast<decltype(host.randomPick)>(function);
}

// The preview's tracks from a DNZPreview.kvsd image, and the redirected call.
EMU_EXPORT bool LoadDnzPreviewTracks(const uint8_t* image, size_t size) {
  vesk::KvSD file;
  return file.Decoder(image, size) && TarnMaps::DangerZone::BuildPreviewTracks(file);
}

EMU_EXPORT bool InstallDnzPreview() { return TarnMaps::DangerZone::InstallDnzPreview(); }

// The stage-select answers, the AZUCHI alias code and the stage-load pool chain.
EMU_EXPORT size_t BuildMenuAnswers(uintptr_t at, uint32_t text, uintptr_t fallback, uint8_t* out) {
  TarnMaps::ExtraStages::CodeCursor cursor(out, static_cast<uint32_t>(at), 256);
  TarnMaps::ExtraStages::EmitNameAnswer(cursor, 44, text);
  TarnMaps::ExtraStages::EmitAvailabilityAnswer(cursor, 45);
  TarnMaps::ExtraStages::EmitLevelCountAnswer(cursor, 67);
  TarnMaps::ExtraStages::EmitThumbnailAnswer(cursor, 43, 55);
  cursor.PutRel32(vesk::kOpJump, static_cast<uint32_t>(fallback));
  return cursor.Overrun() ? 0 : cursor.Used();
}

EMU_EXPORT size_t BuildAliasMap(uintptr_t at, uint32_t azuchi1, uint32_t azuchi2, uintptr_t function, uint8_t* out) {
  TarnMaps::ExtraStages::CodeCursor cursor(out, static_cast<uint32_t>(at), 256);
  TarnMaps::ExtraStages::EmitAliasMap(cursor, azuchi1, azuchi2);
  cursor.PutRel32(vesk::kOpJump, static_cast<uint32_t>(function));
  return cursor.Overrun() ? 0 : cursor.Used();
}

EMU_EXPORT size_t BuildAliasOpening(uintptr_t at, uint32_t azuchi1, uint32_t azuchi2, uint8_t* out) {
  TarnMaps::ExtraStages::CodeCursor cursor(out, static_cast<uint32_t>(at), 256);
  TarnMaps::ExtraStages::EmitAliasOpening(cursor, azuchi1, azuchi2);
  return cursor.Overrun() ? 0 : cursor.Used();
}

EMU_EXPORT size_t BuildPoolChain(uintptr_t at, uint32_t hook, uint32_t crimsonHook, uintptr_t hostBase, uint8_t* out) {
  TarnMaps::ExtraStages::CodeCursor cursor(out, static_cast<uint32_t>(at), 256);
  TarnMaps::ExtraStages::EmitPoolChain(cursor, hook, crimsonHook, hostBase);
  return cursor.Overrun() ? 0 : cursor.Used();
}

// The deterministic maths, inputs first and the output last. Floating-point values
// pass through memory: the two conventions put them in different places, pointers in
// the same.
EMU_EXPORT void DetSinCos(const float* angle, float* sineCosine) {
  vesk::rollback::DetSinCos(*angle, &sineCosine[0], &sineCosine[1]);
}

EMU_EXPORT void DetAtan2Core(const double* y, const double* x, double* out) {
  *out = vesk::rollback::DetAtan2Core(*y, *x);
}

EMU_EXPORT void DetAtanSeries(const double* z, double* out) { *out = vesk::rollback::DetAtanSeries(*z); }

EMU_EXPORT void DetFloor(const double* x, double* out) { *out = vesk::rollback::DetFloor(*x); }

EMU_EXPORT void MultiplyMatrices(const vesk::rollback::DetMatrix* m1, const vesk::rollback::DetMatrix* m2,
                                 vesk::rollback::DetMatrix* out) {
  vesk::rollback::MultiplyMatrices(out, m1, m2);
}

// The inverse, then the determinant after it.
EMU_EXPORT bool InvertMatrix(const vesk::rollback::DetMatrix* m, vesk::rollback::DetMatrix* out) {
  return vesk::rollback::InvertMatrix(out, reinterpret_cast<float*>(out + 1), m);
}

EMU_EXPORT void RotationAxisMatrix(const vesk::rollback::DetVector3* axis, const float* angle,
                                   vesk::rollback::DetMatrix* out) {
  vesk::rollback::RotationAxisMatrix(out, axis, *angle);
}

EMU_EXPORT void QuaternionFromMatrix(const vesk::rollback::DetMatrix* m, vesk::rollback::DetQuaternion* out) {
  vesk::rollback::QuaternionFromMatrix(out, m);
}

EMU_EXPORT void PlaneThroughPoints(const vesk::rollback::DetVector3* p1, const vesk::rollback::DetVector3* p2,
                                   const vesk::rollback::DetVector3* p3, vesk::rollback::DetPlane* out) {
  vesk::rollback::PlaneThroughPoints(out, p1, p2, p3);
}

// The maths stubs, and what they hand on to with the switch on (the product's own
// functions: the same shapes).
EMU_EXPORT uintptr_t DetMathSwitchAddress() { return reinterpret_cast<uintptr_t>(&vesk::rollback::DetMathSwitch); }

EMU_EXPORT uintptr_t DetCosValueAddress() { return reinterpret_cast<uintptr_t>(&vesk::rollback::DetCosValue); }

EMU_EXPORT uintptr_t DetAtan2StoreAddress() { return reinterpret_cast<uintptr_t>(&vesk::rollback::DetAtan2Store); }

EMU_EXPORT size_t BuildDetCosStub(uintptr_t at, uintptr_t switchCell, uintptr_t value, uint8_t* out) {
  return CopyOut(vesk::rollback::BuildDetCosStub(at, switchCell, value), out);
}

EMU_EXPORT size_t BuildDetSinStub(uintptr_t at, uintptr_t switchCell, uintptr_t value, uint8_t* out) {
  return CopyOut(vesk::rollback::BuildDetSinStub(at, switchCell, value), out);
}

EMU_EXPORT size_t BuildDetAtan2Stub(uintptr_t at, uintptr_t switchCell, uintptr_t store, uint8_t* out) {
  return CopyOut(vesk::rollback::BuildDetAtan2Stub(at, switchCell, store), out);
}

// The D3DX replacements (stdcall) and the switch and replaced functions they read.
EMU_EXPORT uintptr_t DetMatrixMultiplyAddress() {
  return reinterpret_cast<uintptr_t>(&vesk::rollback::DetMatrixMultiply);
}

EMU_EXPORT void SetReplacedD3dx(uint32_t which, uint32_t function) { vesk::rollback::ReplacedD3dx[which] = function; }

// The scene-event stubs.
EMU_EXPORT size_t BuildKoTrampoline(uintptr_t at, uintptr_t notFatal, uintptr_t fatal, uintptr_t armed,
                                    uintptr_t count, uint8_t* out) {
  return CopyOut(vesk::rollback::BuildKoTrampoline(at, notFatal, fatal, armed, count), out);
}

EMU_EXPORT size_t BuildSoundEntryWrapper(uintptr_t at, uintptr_t filter, uintptr_t continuation,
                                         uintptr_t alternative, uint8_t* out) {
  return CopyOut(vesk::rollback::BuildSoundEntryWrapper(at, filter, continuation, alternative), out);
}

EMU_EXPORT size_t BuildObjectEventStub(uintptr_t at, uint32_t slotOffset, uintptr_t filter, uint8_t* out) {
  return CopyOut(vesk::rollback::BuildObjectEventStub(at, static_cast<uint8_t>(slotOffset), filter), out);
}

EMU_EXPORT size_t BuildUpperFlowStub(uintptr_t at, uintptr_t filter, uintptr_t hostTarget, uint8_t* out) {
  return CopyOut(vesk::rollback::BuildUpperFlowStub(at, filter, hostTarget), out);
}

EMU_EXPORT size_t BuildSceneCommandStub(uintptr_t at, uint32_t entry, uintptr_t filter, uintptr_t previous,
                                        uint8_t* out) {
  return CopyOut(vesk::rollback::BuildSceneCommandStub(at, entry, filter, previous), out);
}

EMU_EXPORT size_t BuildHeapFreeStub(uintptr_t at, uintptr_t filter, const uint8_t* head, size_t n,
                                    uintptr_t continuation, uint8_t* out) {
  return CopyOut(vesk::rollback::BuildHeapFreeStub(at, filter, {head, n}, continuation), out);
}

EMU_EXPORT size_t BuildSequenceLaunchStub(uintptr_t at, uintptr_t filter, const uint8_t* head, size_t n,
                                          uintptr_t continuation, uint8_t* out) {
  return CopyOut(vesk::rollback::BuildSequenceLaunchStub(at, filter, {head, n}, continuation), out);
}

EMU_EXPORT size_t BuildCinematicRequestStub(uintptr_t at, uintptr_t filter, const uint8_t* head, size_t n,
                                            uintptr_t continuation, uint8_t* out) {
  return CopyOut(vesk::rollback::BuildCinematicRequestStub(at, filter, {head, n}, continuation), out);
}

EMU_EXPORT size_t BuildSequenceEndStub(uintptr_t at, uintptr_t filter, uintptr_t endPath, uintptr_t keepRunning,
                                       uint8_t* out) {
  return CopyOut(vesk::rollback::BuildSequenceEndStub(at, filter, endPath, keepRunning), out);
}

EMU_EXPORT size_t BuildZoneSwitchStub(uintptr_t at, uintptr_t filter, const uint8_t* head, size_t n,
                                      uintptr_t continuation, uint8_t* out) {
  return CopyOut(vesk::rollback::BuildZoneSwitchStub(at, filter, {head, n}, continuation), out);
}

// The extra-stage part's host base (the part thread sets it in the game).
EMU_EXPORT void SetExtraStagesHostBase(uintptr_t base) { TarnMaps::ExtraStages::SetHostBase(base); }

// The TITAN sync record and the live TITAN host its callbacks check.
EMU_EXPORT uintptr_t TitanSyncRecordAddress() { return reinterpret_cast<uintptr_t>(&TarnMaps::ExtraStages::TitanSync()); }
EMU_EXPORT void SetTitanHostWord(uint32_t host) { TarnMaps::ExtraStages::TitanHost() = host; }
EMU_EXPORT bool InstallFireworksSync(uintptr_t host) { return TarnMaps::ExtraStages::InstallFireworksSyncComponent(host); }
// What the FIREWORKS sync record holds of the last record read: body count, player,
// launches, finishes, delay, the four row bytes (one a byte, low first), finish by
// contact and the pending mark.
EMU_EXPORT void FireworksSyncDecoded(uint32_t* out) {
  const TarnMaps::ExtraStages::FireworksSyncState& record = TarnMaps::ExtraStages::FireworksSync();
  const uint32_t row = record.row[0] | record.row[1] << 8 | record.row[2] << 16 | static_cast<uint32_t>(record.row[3]) << 24;
  const uint32_t fields[] = {record.bodyCount, record.player, record.launches, record.finishes,
                             static_cast<uint32_t>(record.delay), row, record.finishByContact, record.pending};
  for (size_t i = 0; i < std::size(fields); ++i) out[i] = fields[i];
}
// Scenario of the barrel reaction: TITAN installed at the host stage id, its live host,
// and the barrel hooks aimed at the host functions of the part's host base.
EMU_EXPORT void SetTitanBarrelScenario(uint32_t titanStage, uint32_t host) {
  using namespace TarnMaps::ExtraStages;
  SetStageId(ConsoleStage::Titan, titanStage);
  HostReadyBytes()[titanStage] = 1;
  TitanHost() = host;
  AimBarrelHooks(HostBase());
}
// A host row of the node runtime (the body block a host address), as the binding makes it.
EMU_EXPORT void AddHostRow(uint32_t host, uint32_t block, uint32_t count, uint32_t variant) {
  TarnMaps::ExtraStages::HostRows().push_back({host, block, count, variant, TarnMaps::ExtraStages::kBallStart});
}

// The console start points as the install fills them, with the stage's id given and its
// host ready; the console record's address.
EMU_EXPORT uint32_t BeginStartPositionScenario(uint32_t stage, uint32_t hostStageId) {
  using namespace TarnMaps::ExtraStages;
  ReadGimmickSwitch(EsKey::Gimmicks_CONSOLE_StartPositions);
  FillConsoleStartPoints();
  SetStageId(static_cast<ConsoleStage>(stage), hostStageId);
  HostReadyBytes()[hostStageId] = 1;
  return HostWordOf(&ConsoleStartPoints()[stage]);
}
// The AZUCHI2 floor host as the install leaves it: the height and the controller before
// it; the floor copy's slots.
EMU_EXPORT uint32_t SetAzuchi2Floor(uint32_t heightBits, uint32_t previousController) {
  TarnMaps::ExtraStages::Azuchi2Floor& floor = TarnMaps::ExtraStages::Azuchi2FloorState();
  std::memcpy(&floor.height, &heightBits, sizeof floor.height);
  floor.previousController = previousController;
  return TarnMaps::ExtraStages::HostWordOf(floor.copy.slots);
}

// The console scenes as an install leaves them: the registered count, scenes A and B
// and the native slot 87 kept.
EMU_EXPORT void SetChainedScenes(uint32_t count, uint32_t sceneA, uint32_t sceneB, uint32_t keptSlot) {
  TarnMaps::ExtraStages::SetChainedScenesForTest(count, sceneA, sceneB, keptSlot);
}

// The interface-slot trace: one slot's stub, the slot it continues into, its count of
// calls, and every count back to 0.
EMU_EXPORT size_t BuildVtSlotStub(uintptr_t at, uint32_t slot, uintptr_t target, uint8_t* out) {
  return CopyOut(TarnMaps::ExtraStages::BuildVtSlotStub(at, slot, target), out);
}
EMU_EXPORT void SetVtTraceTarget(uint32_t slot, uint32_t target) {
  TarnMaps::ExtraStages::SetVtTraceTarget(slot, target);
}
EMU_EXPORT int32_t VtTraceCalls(uint32_t slot) { return TarnMaps::ExtraStages::VtTraceCalls(slot); }
EMU_EXPORT void ResetDiagnosticTraces() { TarnMaps::ExtraStages::ResetDiagnosticTraces(); }

// The FIREWORKS ball: the redirected module class record (a record of the caller's) and
// the contact box test.
EMU_EXPORT uint32_t BuildRedirectedClass(uint32_t* record, uint32_t newTarget) {
  return TarnMaps::ExtraStages::BuildRedirectedClass(reinterpret_cast<TarnMaps::ExtraStages::ModuleClassRecord*>(record),
                                                     newTarget);
}
EMU_EXPORT uint32_t BallContactTest(uintptr_t host, uint32_t player, uint32_t armed) {
  return TarnMaps::ExtraStages::BallContactTest(host, player, static_cast<uint8_t>(armed));
}

// The FIREWORKS sky burst's physics routine copy: made once, then its address.
EMU_EXPORT uint32_t BuildPhysicsRoutineCopy() { return TarnMaps::ExtraStages::BuildPhysicsRoutineCopy() ? 1 : 0; }
EMU_EXPORT uint32_t PhysicsRoutineCopy() { return TarnMaps::ExtraStages::PhysicsRoutineCopy(); }
// And the copy of the routine its B modules draw through.
EMU_EXPORT uint32_t PrepareBurstRoutineB() { return TarnMaps::ExtraStages::PrepareBurstRoutineB() ? 1 : 0; }
EMU_EXPORT uint32_t BurstRoutineBCopy() { return TarnMaps::ExtraStages::BurstRoutineBCopy(); }

// The ball's launch delay and a sky launcher's values; floats as their bits, so that
// both builds take them in integer registers or stack words alike.
EMU_EXPORT int32_t BallLaunchDelayBits(uint32_t kind, uint32_t timeBits) {
  float time;
  std::memcpy(&time, &timeBits, sizeof time);
  return TarnMaps::ExtraStages::BallLaunchDelay(static_cast<uint8_t>(kind), time);
}
namespace {
const float* g_skyScript = nullptr;
uint32_t g_skyDrawn = 0;
float SkyScripted() { return g_skyScript[g_skyDrawn++]; }
}  // namespace
// in: six values, dx, dz; out: timer, distance, x, y, z, kind, cue (seven words).
EMU_EXPORT void SkyLaunchCase(uint32_t launcher, const float* in, uint32_t* out) {
  g_skyScript = in;
  g_skyDrawn = 0;
  const TarnMaps::ExtraStages::LaunchDraws d = TarnMaps::ExtraStages::DrawLaunch(launcher, &SkyScripted, in[6], in[7]);
  const float floats[4] = {d.distance, d.offset[0], d.offset[1], d.offset[2]};
  out[0] = static_cast<uint32_t>(d.timer);
  std::memcpy(out + 1, floats, sizeof floats);
  out[5] = d.kind;
  out[6] = d.cue;
}

// The TITAN scene effects' routine copies: made once, then their addresses (0: A, 1: B,
// 2: C) and the class record A that copies A and B name.
EMU_EXPORT uint32_t PrepareSceneRoutines() { return TarnMaps::ExtraStages::PrepareSceneRoutines() ? 1 : 0; }
EMU_EXPORT uint32_t SceneRoutineCopy(uint32_t index) {
  const TarnMaps::ExtraStages::SceneRoutines& copies = TarnMaps::ExtraStages::SceneRoutineCopies();
  const uint32_t words[3] = {copies.copyA, copies.copyB, copies.copyC};
  return index < 3 ? words[index] : 0;
}
EMU_EXPORT uintptr_t SceneModuleClassAAddress() {
  return reinterpret_cast<uintptr_t>(&TarnMaps::ExtraStages::SceneModuleClassA());
}

// The console stages' light actor, and the class table its first build makes.
EMU_EXPORT uintptr_t SpawnLightActor(uintptr_t node, const float* position, uintptr_t owner, uint32_t mode,
                                     const float* matrix) {
  return TarnMaps::ExtraStages::SpawnLightActor(node, position, owner, mode, matrix);
}

EMU_EXPORT const void* LightActorClass() { return &TarnMaps::ExtraStages::LightActorClass(); }

// The console-stage host classes, built from the host's Dojo class into a record of the
// caller's; no interface slot overrides.
EMU_EXPORT uint32_t CloneDojoInit(uintptr_t hostBase, uint8_t* record) {
  return TarnMaps::ExtraStages::CloneDojoInit(hostBase, record);
}

EMU_EXPORT uint32_t BuildPs4HostClass(uintptr_t hostBase, uint8_t* record, const uint8_t* source, uint32_t nodeNames,
                                      uint32_t firstNodeId, uint32_t endNodeId, uint32_t initialiser,
                                      uint32_t teardown, uint32_t update) {
  return TarnMaps::ExtraStages::BuildPs4HostClass(hostBase, record, source,
                                                  {nodeNames, firstNodeId, endNodeId, initialiser},
                                                  {teardown, update}, {});
}

// The AZUCHI2 roof host: its class built into a record of the caller's with every entry
// at one address (the switches as the settings stand-in serves them), its private
// interface table, and its node ops on a host object of the caller's.
EMU_EXPORT uint32_t InitAzuchi2Host(uintptr_t hostBase, uint8_t* record, const uint8_t* source, uint32_t entry) {
  using namespace TarnMaps::ExtraStages;
  static PatchQueue queue;
  Azuchi2Entries e;
  for (const void** field : {&e.update, &e.teardown, &e.floor, &e.floorNormal, &e.contact, &e.centre, &e.groundBelow,
                             &e.fallStart, &e.surface, &e.nearestAnchor, &e.landing, &e.fallLanding, &e.sceneImpact,
                             &e.wallCommand, &e.angularQuery, &e.level, &e.levelTable, &e.tileSlot, &e.torchCount,
                             &e.torchVolume}) {
    *field = reinterpret_cast<const void*>(uintptr_t{entry});
  }
  queue.Clear();
  return InitAzuchi2Host(hostBase, record, source, queue, e);
}

EMU_EXPORT const void* Azuchi2InterfaceTable() { return TarnMaps::ExtraStages::Azuchi2InterfaceTable().slots; }

// The roof's answers: its two script handlers kept over their natives (the switches as
// the settings stand-in serves them; nothing written), and the entry addresses.
EMU_EXPORT void GateAzuchi2Commands(uintptr_t hostBase) {
  using namespace TarnMaps::ExtraStages;
  PatchQueue queue;
  ReadGimmickSwitch(EsKey::Gimmicks_AZUCHI2_Tiles);
  ReadGimmickSwitch(EsKey::Gimmicks_AZUCHI2_Fall);
  GateTileImpacts(hostBase, queue, reinterpret_cast<const void*>(&Azuchi2Answers::Azuchi2SceneImpact));
  GateWallCommand(hostBase, queue, reinterpret_cast<const void*>(&Azuchi2Answers::Azuchi2WallCommand));
}
EMU_EXPORT const void* Azuchi2SceneImpactEntry() {
  return reinterpret_cast<const void*>(&TarnMaps::ExtraStages::Azuchi2Answers::Azuchi2SceneImpact);
}
EMU_EXPORT const void* Azuchi2WallCommandEntry() {
  return reinterpret_cast<const void*>(&TarnMaps::ExtraStages::Azuchi2Answers::Azuchi2WallCommand);
}
EMU_EXPORT const void* Azuchi2FloorEntry() {
  return reinterpret_cast<const void*>(&TarnMaps::ExtraStages::Azuchi2Answers::Azuchi2Floor);
}

// The places of the roof's stage variant bind and select and of its sound cue (host
// offsets of the caller's, as recording them would give), the fall record the wall
// break needs, and the host that holds the AZUCHI2 sound set.
EMU_EXPORT void SetAzuchi2Places(uint32_t bind, uint32_t select, uint32_t cue) {
  TarnMaps::ExtraStages::Azuchi2HostFunctions functions;
  functions.stageVariantBind = bind;
  functions.stageVariantSelect = select;
  functions.soundCue = cue;
  TarnMaps::ExtraStages::SetAzuchi2HostFunctionsForTest(functions);
}
EMU_EXPORT void AddAzuchi2FallRecord(uintptr_t host) { TarnMaps::ExtraStages::AddFallRecord(host); }
EMU_EXPORT void SetAzuchi2SoundOwner(uint32_t host) {
  TarnMaps::ExtraStages::Azuchi2SoundSet& sounds = TarnMaps::ExtraStages::Azuchi2Sounds();
  sounds.installed = true;
  sounds.host = host;
}

// Where the roof host's update and teardown continue: host code of the caller's in place
// of the console-stage host's own slots.
EMU_EXPORT void SetAzuchi2HostSlots(uint32_t update, uint32_t teardown) {
  using namespace TarnMaps::ExtraStages;
  static Azuchi2HostSlots slots;
  slots = {reinterpret_cast<decltype(slots.update)>(uintptr_t{update}),
           reinterpret_cast<decltype(slots.teardown)>(uintptr_t{teardown})};
  SetAzuchi2HostSlotsForTest(&slots);
}

// The AZUCHI2 petal field's reserve and allocator (the host calls the allocator's class
// slots, this-call), and its count of unserved calls.
EMU_EXPORT uintptr_t DedicatedPetalAllocator() { return TarnMaps::ExtraStages::DedicatedPetalAllocator(); }
EMU_EXPORT uintptr_t PetalReserveBase() { return TarnMaps::ExtraStages::PetalReserve().base; }
EMU_EXPORT uint32_t UnexpectedAllocatorCalls() { return TarnMaps::ExtraStages::UnexpectedAllocatorCalls(); }

// The AZUCHI2 sky fog's hook put into slot 82 of the device the renderer object holds,
// and its flag.
EMU_EXPORT uint32_t InstallSkyFogHook() { return TarnMaps::ExtraStages::InstallSkyFogHook() ? 1 : 0; }
EMU_EXPORT void SetSkyFogActive(uint32_t active) { TarnMaps::ExtraStages::SetSkyFogActive(active != 0); }

EMU_EXPORT uint32_t RunAzuchi2Ops(uintptr_t host, const void* ops, uint32_t count) {
  return TarnMaps::ExtraStages::RunAzuchi2Ops(host, static_cast<const TarnMaps::ExtraStages::Azuchi2Op*>(ops), count);
}

// The online phase's rows of the start-up table, and what their stubs and the redirected
// call lead to (the 64-bit reference calls those directly, cdecl).
EMU_EXPORT bool InstallPadCopyStub(uintptr_t base) { return vesk::rollback::InstallPadCopyStub(base); }

EMU_EXPORT bool InstallPadFiberStub(uintptr_t base) { return vesk::rollback::InstallPadFiberStub(base); }

EMU_EXPORT bool InstallNetcodeCall(uintptr_t base) { return vesk::rollback::InstallNetcodeCall(base); }

EMU_EXPORT void PadFeedHook() { vesk::rollback::PadFeedHook(); }

EMU_EXPORT void NetcodeStepFrom(uintptr_t self, uint32_t argument) { vesk::rollback::NetcodeStep(self, 0, argument); }

// A phase begun as the match begins it once the start is agreed, with the match's flags
// up and a transport of this library's own (an opponent, no other member, nothing sent
// or received) and a clock that stands still.
EMU_EXPORT void BeginOnlineScenario(uint32_t opponentLow, uint32_t opponentHigh, uint32_t start, uint32_t current) {
  namespace rb = vesk::rollback;
  static uint64_t opponent = 0;
  opponent = uint64_t{opponentHigh} << 32 | opponentLow;
  rb::Transport.send = [](uint64_t, const void*, uint32_t, int) { return true; };
  rb::Transport.read = [](void*, uint32_t, int, uint64_t*) { return -1; };
  rb::Transport.accept = [](uint64_t) {};
  rb::Transport.available = [] { return true; };
  rb::Transport.opponent = [] { return opponent; };
  rb::Transport.members = [](uint64_t*, long*) { return 0u; };
  rb::Transport.setOpponent = [](uint64_t) {};
  rb::OnlineClock = [] { return 1000u; };
  rb::MatchLatch.store(1);
  rb::OnlineFightSeen.store(1);
  rb::OnlineFightArmed.store(1);
  rb::BeginOnlinePhase(opponent, start);
  rb::PhaseArmed.store(1);
  rb::CurrentFrame = current;
}

// The inputs of one frame in the phase's rings: local, received from the opponent, and
// the opponent's input that a step used.
EMU_EXPORT void SetOnlineInputs(uint32_t frame, uint32_t local, uint32_t received, uint32_t used) {
  vesk::rollback::LocalRing[frame] = local;
  vesk::rollback::ReceivedRing[frame] = received;
  vesk::rollback::UsedRing[frame] = used;
}

// How far the local ring is filled and the opponent's inputs arrived.
EMU_EXPORT void SetOnlineProgress(uint32_t lastLocalFilled, uint32_t lastRemote) {
  vesk::rollback::Phase.lastLocalFilled = lastLocalFilled;
  vesk::rollback::LastRemoteFrame = lastRemote;
}

// The spectators' stream rows, and the stream's state they start from.
EMU_EXPORT bool InstallSpectatorZoneReceived(uintptr_t base) {
  return vesk::rollback::InstallSpectatorZoneReceived(base);
}

EMU_EXPORT bool InstallSpectatorStageZoneSend(uintptr_t base) {
  return vesk::rollback::InstallSpectatorStageZoneSend(base);
}

EMU_EXPORT bool InstallSpectatorStreamWrite(uintptr_t base) {
  return vesk::rollback::InstallSpectatorStreamWrite(base);
}

EMU_EXPORT bool InstallSpectatorStreamStep(uintptr_t base) {
  return vesk::rollback::InstallSpectatorStreamStep(base);
}

EMU_EXPORT void SetConfirmedStream(bool on) { vesk::rollback::FluxSpectateurConfirme = on ? 1 : 0; }

EMU_EXPORT void SetPrePhaseZone(uint32_t zone) { vesk::rollback::PrePhaseZone.store(zone); }

EMU_EXPORT uint32_t StreamSentZone() { return vesk::rollback::Stream.sentZone; }

// Vozoro Zudozivu's hold of the host's pads.
EMU_EXPORT uint32_t TakePads() { return static_cast<uint32_t>(vesk::extra::VozoroZudozivu::TakePads()); }

EMU_EXPORT void ReleasePads() { vesk::extra::VozoroZudozivu::ReleasePads(); }

EMU_EXPORT void SetPadsHeld(bool held) { vesk::extra::VozoroZudozivu::SetPadsHeld(held); }

EMU_EXPORT uintptr_t PadCopyHookAddress() { return vesk::extra::VozoroZudozivu::PadCopyHookAddress(); }

// The burst's patches as its worker builds them for the host at hostBase (which the
// hooks then use): patch index's address, and its replacement bytes into out.
EMU_EXPORT size_t BurstPatch(uintptr_t hostBase, uint32_t index, uint32_t* address, uint8_t* out) {
  namespace OpenBurst = vesk::extra::OpenBurst;
  OpenBurst::Bind(hostBase);
  OpenBurst::PatchList list;
  if (!OpenBurst::BuildPatches(list, hostBase) || index >= list.size()) return 0;
  *address = list[index].address;
  return CopyOut(list[index].replacement, out);
}

// The burst as a load that merged its three textures at these indices leaves it, for the
// host at hostBase.
EMU_EXPORT void BurstTexturesMerged(uintptr_t hostBase, uint32_t chip, uint32_t sliver, uint32_t shard) {
  namespace OpenBurst = vesk::extra::OpenBurst;
  OpenBurst::Bind(hostBase);
  OpenBurst::ModuleState& state = OpenBurst::State();
  state.textureIndex[0] = chip;
  state.textureIndex[1] = sliver;
  state.textureIndex[2] = shard;
  state.ready = 1;
}

EMU_EXPORT size_t BuildReaderHookStub(uintptr_t at, uintptr_t readerCell, uintptr_t returnCell, uintptr_t afterStub,
                                      const uint8_t* head, size_t n, uintptr_t continuation, uint8_t* out) {
  return CopyOut(
      vesk::rollback::BuildReaderHookStub(at, readerCell, returnCell, afterStub, {head, n}, continuation), out);
}

EMU_EXPORT size_t BuildInputHookStub(uintptr_t at, uintptr_t before, uintptr_t returnCell, uintptr_t afterStub,
                                     const uint8_t* head, size_t n, uintptr_t continuation, uint8_t* out) {
  return CopyOut(vesk::rollback::BuildInputHookStub(at, before, returnCell, afterStub, {head, n}, continuation), out);
}

EMU_EXPORT size_t BuildAfterStub(uintptr_t at, uintptr_t after, uintptr_t returnCell, uint8_t* out) {
  return CopyOut(vesk::rollback::BuildAfterStub(at, after, returnCell), out);
}

EMU_EXPORT size_t BuildNoteStub(uintptr_t at, uintptr_t note, bool passEcx, const uint8_t* head, size_t n,
                                uintptr_t continuation, uint8_t* out) {
  return CopyOut(vesk::rollback::BuildNoteStub(at, note, passEcx, {head, n}, continuation), out);
}

EMU_EXPORT size_t BuildHeadTrampoline(uintptr_t at, const uint8_t* head, size_t n, uintptr_t continuation,
                                      uint8_t* out) {
  return CopyOut(vesk::rollback::BuildHeadTrampoline(at, {head, n}, continuation), out);
}

// The stage-select hooks of the stage slots, each built for the address given, with the
// tables, handlers and cells the test lays out.
EMU_EXPORT size_t BuildStageFullStateStub(uintptr_t at, uintptr_t handler, uintptr_t cell, uint8_t* out) {
  return CopyOut(StageSlots_OctetsEtatComplet(at, handler, cell), out);
}

EMU_EXPORT size_t BuildStageEcxEdxStub(uintptr_t at, uintptr_t handler, uint8_t* out) {
  return CopyOut(StageSlots_OctetsEcxEdx(at, handler), out);
}

// The stage slots' detour of a host function entry, on the machine's memory: the
// continuation goes into the cell; 0 when nothing was placed.
EMU_EXPORT uintptr_t StageSlotsDetour(uintptr_t base, uint32_t offset, const uint8_t* expected, size_t n,
                                      uintptr_t hook, uintptr_t* cell) {
  return StageSlots_DetourA(base, offset, expected, n, hook, [](const char*, long, long, long) {}, cell);
}

EMU_EXPORT size_t BuildStagePreviewStub(uintptr_t at, uintptr_t noPreview, uintptr_t aliasTo, uintptr_t bgStage,
                                        uintptr_t openNoPreview, uintptr_t handler, uintptr_t cell, uint8_t* out) {
  return CopyOut(StageSlots_OctetsApercu(at, {noPreview, aliasTo, bgStage, openNoPreview}, handler, cell), out);
}

EMU_EXPORT size_t BuildStageOpenStub(uintptr_t at, uintptr_t noPreview, uintptr_t aliasTo, uintptr_t bgStage,
                                     uintptr_t openNoPreview, uintptr_t skipCell, uint8_t* out) {
  return CopyOut(StageSlots_OctetsOuverture(at, {noPreview, aliasTo, bgStage, openNoPreview}, skipCell), out);
}

EMU_EXPORT size_t BuildStageConfirmStub(uintptr_t at, uintptr_t aliasTo, uintptr_t cell, uint8_t* out) {
  return CopyOut(StageSlots_OctetsConfirmation(at, aliasTo, cell), out);
}

EMU_EXPORT size_t BuildStageUnlockStub(uintptr_t at, uintptr_t forceUnlock, uintptr_t cell, uint8_t* out) {
  return CopyOut(StageSlots_OctetsDeverrouillage(at, forceUnlock, cell), out);
}

// The effect actors' sine and cosine; the angle as its bits, so that both builds take it
// in an integer register or stack word alike.
EMU_EXPORT void SinCosApprox(uint32_t angleBits, float* sine, float* cosine) {
  float angle;
  std::memcpy(&angle, &angleBits, sizeof angle);
  TarnMaps::ExtraStages::SinCosApprox(angle, sine, cosine);
}

// One update of the body bounce spring, laid out alike in both builds (no pointers, no
// floating-point argument): the spring, anchor and constants in; the spring, offset and
// length out.
struct BodySpringCase {
  vesk::extra::BodySpring spring;
  float anchor[3];
  float frames, stiffness, damping, maxOffset, gain;
  float out[3];
  float length;
};
EMU_EXPORT void BodySpringStepCase(BodySpringCase* c) {
  c->length = vesk::extra::BodySpringStep(c->spring, c->anchor, c->frames, c->stiffness, c->damping, c->maxOffset,
                                          c->gain, c->out);
}

// Scenario: what the Velo engine's installer would set, the continuations of the three
// engine hooks and the two switches the actor update reads.
EMU_EXPORT void SetVeloLinks(uint32_t actorState, uint32_t scopedEngine, uint32_t actorUpdate, uint32_t velo,
                             uint32_t bodyBounce) {
  VeloActorStateTrampoline = actorState;
  VeloScopedEngineTrampoline = scopedEngine;
  VeloActorUpdateContinuation = actorUpdate;
  VeloFlag = static_cast<uint8_t>(velo);
  VeloBodyBounceEnabled = static_cast<uint8_t>(bodyBounce);
}

// Scenario: what the SoftBody worker sets before it redirects the host's call (the host
// update it keeps, the PS4 flag; no bone, no contact line), then the redirect itself.
EMU_EXPORT uint32_t SoftBodyRedirect(uint32_t site, uint32_t update, uint32_t ps4) {
  SoftBodyActorUpdate = update;
  vesk::extra::SoftBody::HookSettings settings;
  settings.ps4 = ps4 != 0;
  vesk::extra::SoftBody::SetHookSettings(settings);
  return vesk::extra::SoftBody::RedirectActorUpdateCall(site) ? 1 : 0;
}

// The actor the Velo engine recorded for a body object.
EMU_EXPORT uint32_t VeloSlotActor(uint32_t object) { return vesk::extra::ActorSlotFor(object).actor; }

// Scenario: what InstallMenuHooks would set, the continuations of the menu detours and
// the mode word's address, and the Velo mode on or off.
EMU_EXPORT void SetVeloMenuLinks(uint32_t layoutLoad, uint32_t label, uint32_t confirm, uint32_t refresh0,
                                 uint32_t refresh1, uint32_t refresh2, uint32_t setter, uint32_t modeWord,
                                 uint32_t velo) {
  VeloLayoutLoadTrampoline = layoutLoad;
  VeloChoiceLabelTrampoline = label;
  VeloChoiceConfirmTrampoline = confirm;
  VeloRefreshTrampolines[0] = refresh0;
  VeloRefreshTrampolines[1] = refresh1;
  VeloRefreshTrampolines[2] = refresh2;
  VeloModeSetterTrampoline = setter;
  VeloPhysicsModeAddress = modeWord;
  VeloFlag = static_cast<uint8_t>(velo);
}

EMU_EXPORT uint32_t VeloFlagNow() { return VeloFlag; }

// The Velo installer's prologue hook: the trampoline, and the queued replacement copied
// to out (nothing when none was queued).
EMU_EXPORT uint32_t VeloHookPrologue(uint32_t site, const char* hexText, uint32_t target, uint8_t* out) {
  const size_t before = vesk::extra::ChangeList().size();
  const uintptr_t trampoline = vesk::extra::HookPrologue(site, hexText, target);
  if (vesk::extra::ChangeList().size() == before) return static_cast<uint32_t>(trampoline);
  const std::vector<uint8_t>& replacement = vesk::extra::ChangeList().back().replacement;
  std::memcpy(out, replacement.data(), replacement.size());
  return static_cast<uint32_t>(trampoline);
}

// The Gamepad module's controller half on the host at base, as its worker sets it up:
// one Xbox-list device and one ignored device (0: none), SplitTriggers, one layout for
// layoutDevice with its 32 targets (null: none), the host's read call as expected;
// XInputGetState at xinput (0: none). Then the device-search hook and the open hook:
// 1 when the open hook went in.
EMU_EXPORT int GamepadInstaller(uintptr_t base, uint32_t xbox, uint32_t ignore, int split, uint32_t layoutDevice,
                                const int8_t* targets, uintptr_t xinput) {
  static uintptr_t s_xinput = 0;
  s_xinput = xinput;
  Manettes_ChargerXInput = [] { return reinterpret_cast<XInputStateRead>(s_xinput); };
  vesk::controls::GamepadSettings settings;
  settings.xboxLayout.ids[0] = xbox;
  settings.xboxLayout.count = xbox != 0 ? 1 : 0;
  settings.ignoreDevices.ids[0] = ignore;
  settings.ignoreDevices.count = ignore != 0 ? 1 : 0;
  settings.switches.splitTriggers = split != 0;
  std::vector<vesk::controls::GamepadLayout> layouts;
  if (targets != nullptr) {
    vesk::controls::GamepadLayout layout;
    layout.device = layoutDevice;
    std::memcpy(layout.target.data(), targets, layout.target.size());
    layouts.push_back(layout);
  }
  Manettes_Preparer(base, settings, layouts, true);
  Manettes_PoserRecherche();
  return Manettes_PoserOuverture() ? 1 : 0;
}

EMU_EXPORT void GamepadConfigurer(uintptr_t record) { Gamepad_Configurer(record, false); }
EMU_EXPORT uintptr_t GamepadLectureLibre() { return reinterpret_cast<uintptr_t>(&Gamepad_LectureLibre); }
EMU_EXPORT uintptr_t GamepadLectureGachettes() { return reinterpret_cast<uintptr_t>(&Gamepad_LectureGachettes); }

// The stage select handlers on the host at base with `entries` stage entries, as the
// StageSlots worker's alias step leaves them, with an empty stage-slots table.
EMU_EXPORT void StageSelectHandlersOn(uintptr_t base, int32_t entries) {
  ContexteGestionnaires contexte;
  contexte.base = base;
  contexte.nombre = entries;
  contexte.lire = [](const wchar_t*, const wchar_t*, const wchar_t*, wchar_t* sortie, size_t taille) -> size_t {
    if (taille != 0) sortie[0] = L'\0';
    return 0;
  };
  std::vector<StageSlotsCodeRow> lignes;
  StageSlots_EtapeAlias(contexte, lignes);
}

// VeskRollback's per-image update hook into the host's update slot, and its scene-step
// call row (the host at the base SetHostBase gave): what the plug-in's init places.
EMU_EXPORT int PlaceRollbackUpdateHook() { return static_cast<int>(vesk::rollback::PlaceUpdateHook()); }
EMU_EXPORT bool InstallRollbackSceneUpdateHook(uintptr_t base) { return vesk::rollback::InstallSceneUpdateHook(base); }
