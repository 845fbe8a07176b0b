// The interface method, or SDK function, behind each row of this folder's convention
// table whose Given is "interface": what the product puts in place of it or calls through
// its pointer type, named as library/interface_methods.cpp names it. Written from the slot
// each replacement is installed in and the call each pointer type serves, not from the
// product's declarations: the tests enter or answer each row as that method's own
// declaration in its SDK has it.
#pragma once

#include <string>

namespace emu {

// One entry of the lookup table: a replacement or pointer type, keyed by the source file and name
// its convention-table row carries, paired with the SDK method or function it stands for. The
// table test checks both ways: each interface row (other than "varies" rows) must find an entry
// here, and each entry must match such a row.
struct InterfaceRowMethod {
  // Source path as the convention table records it. It is compared to the row's file by exact
  // string equality, so any difference in spelling or separators means the entry is not found.
  const char* file;
  // Name of the replacement or pointer type within that file. The same name recurs across files
  // (PresentFn, CreateDeviceFn, ReleaseFn), so only the file and name together pick one entry.
  const char* name;
  // The method as ShapeOfInterfaceMethod and CallInterfaceMethod take it. A name with "::" is
  // entered through a table of function pointers stored in an object. A name without it, such as
  // Direct3DCreate9 or SetEvent, is called at the replacement's own address.
  const char* method;
};

// Lookup scans this array linearly, so the order of entries does not affect results. Many entries
// share a method; each hook name and its pointer type, such as HighFps_Present and PresentFn, both
// map to IDirect3DDevice9::Present. A repeated file-and-name pair would be shadowed by its first
// occurrence. An entry whose row is gone, or is no longer given as "interface", fails
// EachRowIsAsItsInterfaceDeclaresTheMethodBehindIt.
inline constexpr InterfaceRowMethod kInterfaceRowMethods[] = {
    {"common/graphics/device_slot_hooks.cpp", "Direct3DCreate9Fn", "Direct3DCreate9"},
    {"common/graphics/device_slot_hooks.cpp", "ReleaseFn", "IDirect3D9::Release"},
    {"common/graphics/device_slot_hooks.h", "DeviceFinder", "ThreadProc"},
    {"common/steam/steam_access.cpp", "function", "SteamAccessor"},
    {"common/steam/steam_access.h", "Callback::GetCallbackSizeBytes", "CallbackBase::GetCallbackSizeBytes"},
    {"common/steam/steam_access.h", "Callback::Run", "CallbackBase::Run"},
    {"common/steam/steam_access.h", "Callback::RunWithCall", "CallbackBase::RunWithCall"},
    {"core/display/boite_texte.cpp", "CreateDeviceFn", "IDirect3D9::CreateDevice"},
    {"core/display/boite_texte.cpp", "CreationFn", "IDirect3DDevice9::GetCreationParameters"},
    {"core/display/boite_texte.cpp", "PresentFn", "IDirect3DDevice9::Present"},
    {"core/display/high_fps.cpp", "CreateDeviceFn", "IDirect3D9::CreateDevice"},
    {"core/display/high_fps.cpp", "CreateTextureFn", "IDirect3DDevice9::CreateTexture"},
    {"core/display/high_fps.cpp", "DrawIndexedPrimitiveFn", "IDirect3DDevice9::DrawIndexedPrimitive"},
    {"core/display/high_fps.cpp", "DrawPrimitiveFn", "IDirect3DDevice9::DrawPrimitive"},
    {"core/display/high_fps.cpp", "HighFps_CreateDevice", "IDirect3D9::CreateDevice"},
    {"core/display/high_fps.cpp", "HighFps_CreateTexture", "IDirect3DDevice9::CreateTexture"},
    {"core/display/high_fps.cpp", "HighFps_DrawIndexedPrimitive", "IDirect3DDevice9::DrawIndexedPrimitive"},
    {"core/display/high_fps.cpp", "HighFps_DrawPrimitive", "IDirect3DDevice9::DrawPrimitive"},
    {"core/display/high_fps.cpp", "HighFps_LockRect", "IDirect3DTexture9::LockRect"},
    {"core/display/high_fps.cpp", "HighFps_Present", "IDirect3DDevice9::Present"},
    {"core/display/high_fps.cpp", "HighFps_SetVertexShader", "IDirect3DDevice9::SetVertexShader"},
    {"core/display/high_fps.cpp", "HighFps_SetVertexShaderConstantF", "IDirect3DDevice9::SetVertexShaderConstantF"},
    {"core/display/high_fps.cpp", "HighFps_UnlockRect", "IDirect3DTexture9::UnlockRect"},
    {"core/display/high_fps.cpp", "LockRectFn", "IDirect3DTexture9::LockRect"},
    {"core/display/high_fps.cpp", "PresentFn", "IDirect3DDevice9::Present"},
    {"core/display/high_fps.cpp", "SetVertexShaderConstantFFn", "IDirect3DDevice9::SetVertexShaderConstantF"},
    {"core/display/high_fps.cpp", "SetVertexShaderFn", "IDirect3DDevice9::SetVertexShader"},
    {"core/display/high_fps.cpp", "UnlockRectFn", "IDirect3DTexture9::UnlockRect"},
    {"core/display/intro_outro.cpp", "CreateDeviceFn", "IDirect3D9::CreateDevice"},
    {"core/display/intro_outro.cpp", "IntroOutroSkip_CreateDevice", "IDirect3D9::CreateDevice"},
    {"core/display/intro_outro.cpp", "IntroOutroSkip_Dessiner", "IDirect3DDevice9::Present"},
    {"core/display/intro_outro.cpp", "PresentFn", "IDirect3DDevice9::Present"},
    {"core/lobby/chat/lobby_chat.cpp", "LobbyChat_CreateDevice", "IDirect3D9::CreateDevice"},
    {"core/lobby/chat/lobby_chat.cpp", "LobbyChat_Dessiner", "IDirect3DDevice9::Present"},
    {"core/lobby/chat/lobby_chat_clavier.cpp", "CapacitesFn", "IDirectInputDevice8W::GetCapabilities"},
    {"core/lobby/chat/lobby_chat_clavier.cpp", "DonneesFn", "IDirectInputDevice8W::GetDeviceData"},
    {"core/lobby/chat/lobby_chat_clavier.cpp", "EtatFn", "IDirectInputDevice8W::GetDeviceState"},
    {"core/lobby/chat/lobby_chat_clavier.cpp", "LobbyChat_DonneesClavier", "IDirectInputDevice8W::GetDeviceData"},
    {"core/lobby/chat/lobby_chat_clavier.cpp", "LobbyChat_EtatClavier", "IDirectInputDevice8W::GetDeviceState"},
    {"core/lobby/connfilter/connfilter.cpp", "ConnFilter_Envoi", "ISteamNetworking::SendP2PPacket"},
    {"core/lobby/connfilter/connfilter.cpp", "ConnFilter_Lecture", "ISteamNetworking::ReadP2PPacket"},
    {"core/lobby/connfilter/connfilter.cpp", "EnvoiFn", "ISteamNetworking::SendP2PPacket"},
    {"core/lobby/connfilter/connfilter.cpp", "LectureFn", "ISteamNetworking::ReadP2PPacket"},
    {"core/lobby/invitations/lobby_recherche.cpp", "FiltreFn", "ISteamMatchmaking::AddRequestLobbyListDistanceFilter"},
    {"core/lobby/invitations/lobby_recherche.cpp", "ListeFn", "ISteamMatchmaking::RequestLobbyList"},
    {"core/lobby/invitations/lobby_recherche.cpp", "Lobby_FiltreDistance", "ISteamMatchmaking::AddRequestLobbyListDistanceFilter"},
    {"core/lobby/invitations/lobby_recherche.cpp", "Lobby_ListeSalons", "ISteamMatchmaking::RequestLobbyList"},
    {"core/lobby/joinfix/join_fix.cpp", "JoinFix_SetLobbyData", "ISteamMatchmaking::SetLobbyData"},
    {"core/lobby/joinfix/join_fix.cpp", "SetLobbyDataFn", "ISteamMatchmaking::SetLobbyData"},
    {"core/lobby/name/lobby_name.cpp", "LobbyName_CreateDevice", "IDirect3D9::CreateDevice"},
    {"core/lobby/name/lobby_name.cpp", "LobbyName_Dessiner", "IDirect3DDevice9::Present"},
    {"core/replay/replay_menu.cpp", "CreateDeviceFn", "IDirect3D9::CreateDevice"},
    {"core/replay/replay_menu.cpp", "ReplayMenu_CreerDevice", "IDirect3D9::CreateDevice"},
    {"core/replay/replay_panneau.cpp", "PresentFn", "IDirect3DDevice9::Present"},
    {"core/replay/replay_panneau.cpp", "ReplayMenu_Present", "IDirect3DDevice9::Present"},
    {"core/stages/stage_slots_fonds.cpp", "DrawIndexedPrimitiveFn", "IDirect3DDevice9::DrawIndexedPrimitive"},
    {"core/stages/stage_slots_fonds.cpp", "DrawIndexedPrimitiveUPFn", "IDirect3DDevice9::DrawIndexedPrimitiveUP"},
    {"core/stages/stage_slots_fonds.cpp", "DrawPrimitiveFn", "IDirect3DDevice9::DrawPrimitive"},
    {"core/stages/stage_slots_fonds.cpp", "DrawPrimitiveUPFn", "IDirect3DDevice9::DrawPrimitiveUP"},
    {"core/stages/stage_slots_fonds.cpp", "Fond_DrawIndexedPrimitive", "IDirect3DDevice9::DrawIndexedPrimitive"},
    {"core/stages/stage_slots_fonds.cpp", "Fond_DrawIndexedPrimitiveUP", "IDirect3DDevice9::DrawIndexedPrimitiveUP"},
    {"core/stages/stage_slots_fonds.cpp", "Fond_DrawPrimitive", "IDirect3DDevice9::DrawPrimitive"},
    {"core/stages/stage_slots_fonds.cpp", "Fond_DrawPrimitiveUP", "IDirect3DDevice9::DrawPrimitiveUP"},
    {"core/stages/stage_slots_fonds.cpp", "Fond_SetTexture", "IDirect3DDevice9::SetTexture"},
    {"core/stages/stage_slots_fonds.cpp", "SetTextureFn", "IDirect3DDevice9::SetTexture"},
    {"extra/skin/skin_device_calls.h", "DrawIndexedFn", "IDirect3DDevice9::DrawIndexedPrimitive"},
    {"extra/skin/skin_device_calls.h", "PresentFn", "IDirect3DDevice9::Present"},
    {"extra/skin/skin_device_calls.h", "ResetFn", "IDirect3DDevice9::Reset"},
    {"extra/skin/skin_device_calls.h", "SetConstantsFn", "IDirect3DDevice9::SetPixelShaderConstantF"},
    {"extra/skin/skin_device_calls.h", "SetPixelShaderFn", "IDirect3DDevice9::SetPixelShader"},
    {"extra/skin/skin_device_calls.h", "SetRenderTargetFn", "IDirect3DDevice9::SetRenderTarget"},
    {"extra/skin/skin_device_calls.h", "SetSurfaceFn", "IDirect3DDevice9::SetDepthStencilSurface"},
    {"extra/skin/skin_device_calls.h", "SetTextureFn", "IDirect3DDevice9::SetTexture"},
    {"extra/skin/skin_device_calls.h", "StretchRectFn", "IDirect3DDevice9::StretchRect"},
    {"extra/skin/skin_drawing.cpp", "SkinSetPixelShader", "IDirect3DDevice9::SetPixelShader"},
    {"extra/skin/skin_drawing.cpp", "SkinSetRenderTarget", "IDirect3DDevice9::SetRenderTarget"},
    {"extra/skin/vori_zur.cpp", "SkinDrawIndexedPrimitive", "IDirect3DDevice9::DrawIndexedPrimitive"},
    {"extra/skin/vori_zur.cpp", "SkinPresent", "IDirect3DDevice9::Present"},
    {"extra/skin/vori_zur.cpp", "SkinReset", "IDirect3DDevice9::Reset"},
    {"extra/skin/vori_zur.cpp", "SkinSetDepthStencilSurface", "IDirect3DDevice9::SetDepthStencilSurface"},
    {"extra/skin/vori_zur.cpp", "SkinSetPixelShaderConstantF", "IDirect3DDevice9::SetPixelShaderConstantF"},
    {"extra/skin/vori_zur.cpp", "SkinSetTexture", "IDirect3DDevice9::SetTexture"},
    {"extra/skin/vori_zur.cpp", "SkinStretchRect", "IDirect3DDevice9::StretchRect"},
    {"extra/training/hitbox/hitbox.cpp", "CreateDeviceFn", "IDirect3D9::CreateDevice"},
    {"extra/training/hitbox/hitbox.cpp", "Hitbox_CreateDevice", "IDirect3D9::CreateDevice"},
    {"extra/training/hitbox/hitbox.cpp", "Hitbox_Present", "IDirect3DDevice9::Present"},
    {"extra/training/hitbox/hitbox.cpp", "PresentFn", "IDirect3DDevice9::Present"},
    {"extra/training/vozoro_zudozivu/vozoro_zudozivu.cpp", "CreateDeviceFn", "IDirect3D9::CreateDevice"},
    {"extra/training/vozoro_zudozivu/vozoro_zudozivu.cpp", "PresentFn", "IDirect3DDevice9::Present"},
    {"extra/training/vozoro_zudozivu/vozoro_zudozivu.cpp", "Punish_CreateDevice", "IDirect3D9::CreateDevice"},
    {"extra/training/vozoro_zudozivu/vozoro_zudozivu.cpp", "Punish_Present", "IDirect3DDevice9::Present"},
    {"maps/extra_stages/azuchi2/sky_fog.cpp", "DrawFn", "IDirect3DDevice9::DrawIndexedPrimitive"},
    {"maps/extra_stages/azuchi2/sky_fog.cpp", "SkyDomeDrawHook", "IDirect3DDevice9::DrawIndexedPrimitive"},
    {"rollback/indicator/indicator_present.cpp", "ColorFillFn", "IDirect3DDevice9::ColorFill"},
    {"rollback/indicator/indicator_present.cpp", "GetBackBufferFn", "IDirect3DDevice9::GetBackBuffer"},
    {"rollback/indicator/indicator_present.cpp", "GetDescFn", "IDirect3DSurface9::GetDesc"},
    {"rollback/indicator/indicator_present.cpp", "PresentFn", "IDirect3DDevice9::Present"},
    {"rollback/indicator/indicator_present.cpp", "PresentHook", "IDirect3DDevice9::Present"},
    {"rollback/indicator/indicator_present.cpp", "ReleaseFn", "IDirect3DSurface9::Release"},
    {"rollback/indicator/present_images.cpp", "PresentFn", "IDirect3DDevice9::Present"},
    {"rollback/indicator/present_images.cpp", "TakeoverPresentRelay", "IDirect3DDevice9::Present"},
    {"rollback/net/service/sound_hooks.cpp", "CreateMasteringVoiceFn", "IXAudio2::CreateMasteringVoice"},
    {"rollback/net/service/sound_hooks.cpp", "CreateSourceVoiceFn", "IXAudio2::CreateSourceVoice"},
    {"rollback/net/service/sound_hooks.cpp", "DestroyVoiceFn", "IXAudio2Voice::DestroyVoice"},
    {"rollback/net/service/sound_hooks.cpp", "InitializeFn", "IXAudio2::Initialize"},
    {"rollback/net/service/sound_hooks.cpp", "ReleaseFn", "IXAudio2::Release"},
    {"rollback/net/service/sound_relays.cpp", "SetEventHook", "SetEvent"},
    {"rollback/net/service/sound_relays.cpp", "VoiceStartFn", "IXAudio2SourceVoice::Start"},
    {"rollback/net/service/sound_relays.cpp", "VoiceStartHook", "IXAudio2SourceVoice::Start"},
    {"rollback/net/service/sound_relays.cpp", "VoiceSubmitFn", "IXAudio2SourceVoice::SubmitSourceBuffer"},
    {"rollback/net/service/sound_relays.cpp", "VoiceSubmitHook", "IXAudio2SourceVoice::SubmitSourceBuffer"},
    {"rollback/net/steam/steam_net.cpp", "Accessor", "SteamAccessor"},
    {"rollback/plugin/device_hook.cpp", "CreateDeviceFn", "IDirect3D9::CreateDevice"},
    {"rollback/plugin/device_hook.cpp", "CreateDeviceHook", "IDirect3D9::CreateDevice"},
    {"rollback/plugin/device_hook.cpp", "Direct3DCreate9Fn", "Direct3DCreate9"},
    {"rollback/plugin/device_hook.cpp", "ReleaseFn", "IDirect3D9::Release"},
    {"rollback/takeover/install/own_device.cpp", "CreateDeviceFn", "IDirect3D9::CreateDevice"},
    {"rollback/takeover/install/own_device.cpp", "Direct3DCreate9Fn", "Direct3DCreate9"},
    {"rollback/takeover/install/own_device.cpp", "ReleaseFn", "IDirect3D9::Release"},
};

// The method behind a row; null for a row that has none here.
inline const char* InterfaceMethodOfRow(const std::string& file, const std::string& name) {
  // Each entry is compared in turn. The std::string operands compare by content against the
  // entry's C strings, not by pointer. For example, file "core/display/high_fps.cpp" with name
  // "PresentFn" passes every earlier entry whose file matches but whose name differs, then stops
  // at the PresentFn entry.
  for (const InterfaceRowMethod& row : kInterfaceRowMethods) {
    // The file and name must both match. A name alone would be ambiguous across files, and the
    // first matching entry is the one returned.
    if (file == row.file && name == row.name) return row.method;
  }
  // A null result makes the table test report the row as having no method and skip its convention,
  // byte and answer checks. The entry test instead asserts non-null before it resolves the
  // replacement.
  return nullptr;
}

}  // namespace emu
