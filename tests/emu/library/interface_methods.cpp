// The methods of the Direct3D 9, DirectInput 8, XAudio2 2.7 and Steam interfaces the
// product replaces or calls, and the SDK functions it takes over, each called here
// through the type its SDK gives it: Direct3D's, DirectInput's and XAudio2's own
// headers (STDMETHODCALLTYPE, `this` on the stack), the Steam layer's method call by
// index (this-call, `this` in ECX, with the argument types of Steam's interface). So a
// replacement is entered as the game and the SDK call it, whatever the product declares,
// and a pointer type of the product's is checked against the shape the SDK gives.
#include <windows.h>

#include <d3d9.h>
#define DIRECTINPUT_VERSION 0x0800
#include <dinput.h>
#include <xaudio2.h>

#include <cstdint>
#include <cstring>
#include <tuple>
#include <type_traits>

#include "common/export.h"
#include "common/steam/steam_access.h"

namespace {

namespace steam = vesk::steam;

// How the callee takes `this` and its arguments, as the table counts them.
enum class Convention : uint32_t { kCdecl = 1, kStdcall = 2, kThiscall = 3 };
// How the caller reads the answer (the table's Returns column).
enum class Answer : uint32_t { kVoid = 1, kEax = 2, kAl = 3, kSt0 = 4, kEdxEax = 5 };

template <typename R>
constexpr Answer AnswerOf() {
  if constexpr (std::is_void_v<R>) {
    return Answer::kVoid;
  } else if constexpr (std::is_floating_point_v<R>) {
    return Answer::kSt0;
  } else if constexpr (!std::is_pointer_v<R> && sizeof(R) == 1) {
    return Answer::kAl;
  } else if constexpr (!std::is_pointer_v<R> && sizeof(R) == 8) {
    return Answer::kEdxEax;
  } else {
    return Answer::kEax;
  }
}

// The stack words an argument of type A takes.
template <typename A>
constexpr uint32_t kWordsOf = (static_cast<uint32_t>(sizeof(A)) + 3) / 4;

template <typename... A>
constexpr uint32_t StackBytes() {
  return 4 * (kWordsOf<A> + ... + 0);
}

// Zeroed memory behind each pointer argument the caller does not give.
constexpr size_t kScratchBytes = 0x1000;
constexpr size_t kScratchCount = 16;
alignas(16) uint8_t g_scratch[kScratchCount][kScratchBytes];

// Argument i of the call: from the caller's words (a 64-bit argument takes two, low
// first), else zero, or zeroed memory for a pointer.
template <typename A>
A Argument(const uint32_t* words, size_t* word, size_t index) {
  const size_t count = (sizeof(A) + 3) / 4;
  uint64_t value = 0;
  if (words != nullptr) {
    for (size_t k = 0; k < count; ++k) value |= static_cast<uint64_t>(words[*word + k]) << (32 * k);
  } else if constexpr (std::is_pointer_v<A>) {
    std::memset(g_scratch[index % kScratchCount], 0, kScratchBytes);
    value = reinterpret_cast<uintptr_t>(g_scratch[index % kScratchCount]);
  }
  *word += count;
  if constexpr (std::is_pointer_v<A>) {
    return reinterpret_cast<A>(static_cast<uintptr_t>(value));
  } else if constexpr (std::is_floating_point_v<A>) {
    float bits = 0;
    const uint32_t low = static_cast<uint32_t>(value);
    std::memcpy(&bits, &low, sizeof bits);
    return static_cast<A>(bits);
  } else {
    return static_cast<A>(value);
  }
}

// The arguments in order (a braced list is evaluated left to right).
template <typename... A, size_t... I>
std::tuple<A...> Arguments([[maybe_unused]] const uint32_t* words, std::index_sequence<I...>) {
  [[maybe_unused]] size_t word = 0;
  return std::tuple<A...>{Argument<A>(words, &word, I)...};
}

template <typename R>
uint64_t AnswerBits(R value) {
  if constexpr (std::is_pointer_v<R>) {
    return reinterpret_cast<uintptr_t>(value);
  } else if constexpr (std::is_floating_point_v<R>) {
    return static_cast<uint64_t>(value);
  } else if constexpr (sizeof(R) == 8) {
    return static_cast<uint64_t>(value);
  } else {
    return static_cast<uint32_t>(value);
  }
}

// Runs call() and measures how far the stack pointer moved across it: 0 when the callee
// removed what the SDK's type has it remove.
#if defined(__i386__)
#define VESK_STACK_POINTER(out) __asm__ volatile("movl %%esp, %0" : "=g"(out) : : "memory")
#else
#define VESK_STACK_POINTER(out) (out) = 0
#endif
template <typename R, typename Call>
uint64_t Measured(Call call, int32_t* imbalance) {
  uintptr_t before = 0, after = 0;
  uint64_t answer = 0;
  VESK_STACK_POINTER(before);
  if constexpr (std::is_void_v<R>) {
    call();
  } else {
    answer = AnswerBits<R>(call());
  }
  VESK_STACK_POINTER(after);
  *imbalance = static_cast<int32_t>(after - before);
  return answer;
}

struct Method {
  const char* name;
  Convention convention;
  uint32_t bytes;  // as the table counts them: `this` too under stdcall
  Answer answer;
  uint32_t words;  // the caller's words the call takes, `this` not counted
  uint64_t (*enter)(uintptr_t object, const uint32_t* words, int32_t* imbalance);
};

// A COM method: the object's method through its interface's own declaration.
template <typename T>
struct ComShape;
template <typename R, typename I, typename... A>
struct ComShape<R (STDMETHODCALLTYPE I::*)(A...)> {
  using Result = R;
  using Interface = I;
  using Arguments = std::tuple<A...>;
};

template <auto M, typename... A>
uint64_t EnterCom(uintptr_t object, const uint32_t* words, int32_t* imbalance, std::tuple<A...>*) {
  using Shape = ComShape<decltype(M)>;
  auto* self = reinterpret_cast<typename Shape::Interface*>(object);
  const std::tuple<A...> arguments = Arguments<A...>(words, std::index_sequence_for<A...>{});
  return Measured<typename Shape::Result>([&] { return std::apply([&](A... a) { return (self->*M)(a...); }, arguments); },
                                          imbalance);
}

template <auto M>
uint64_t EnterComMethod(uintptr_t object, const uint32_t* words, int32_t* imbalance) {
  return EnterCom<M>(object, words, imbalance, static_cast<typename ComShape<decltype(M)>::Arguments*>(nullptr));
}

template <auto M, typename... A>
constexpr Method ComMethodOf(const char* name, std::tuple<A...>*) {
  using R = typename ComShape<decltype(M)>::Result;
  return {name, Convention::kStdcall, 4 + StackBytes<A...>(), AnswerOf<R>(), StackBytes<A...>() / 4,
          &EnterComMethod<M>};
}

template <auto M>
constexpr Method Com(const char* name) {
  return ComMethodOf<M>(name, static_cast<typename ComShape<decltype(M)>::Arguments*>(nullptr));
}

// A Steam method: entry `index` of the interface's method table through the Steam layer's
// call, with the argument types of Steam's declaration.
template <typename R, int Index, typename... A>
uint64_t EnterSteamMethod(uintptr_t object, const uint32_t* words, int32_t* imbalance) {
  void* self = reinterpret_cast<void*>(object);
  const std::tuple<A...> arguments = Arguments<A...>(words, std::index_sequence_for<A...>{});
  return Measured<R>([&] { return std::apply([&](A... a) { return steam::Call<R>(self, Index, a...); }, arguments); },
                     imbalance);
}

template <typename R, int Index, typename... A>
constexpr Method Steam(const char* name) {
  return {name, Convention::kThiscall, StackBytes<A...>(), AnswerOf<R>(), StackBytes<A...>() / 4,
          &EnterSteamMethod<R, Index, A...>};
}

// A Steam callback object's method, through the method table Steam runs it by.
template <auto M, typename R, typename... A>
uint64_t EnterCallbackMethod(uintptr_t object, const uint32_t* words, int32_t* imbalance) {
  auto* self = reinterpret_cast<steam::CallbackBase*>(object);
  const std::tuple<A...> arguments = Arguments<A...>(words, std::index_sequence_for<A...>{});
  return Measured<R>([&] { return std::apply([&](A... a) { return (self->*M)(a...); }, arguments); }, imbalance);
}

template <auto M, typename R, typename... A>
constexpr Method SteamCallback(const char* name) {
  return {name, Convention::kThiscall, StackBytes<A...>(), AnswerOf<R>(), StackBytes<A...>() / 4,
          &EnterCallbackMethod<M, R, A...>};
}

// An SDK function (the object is the function itself), through the SDK's declaration.
template <typename F>
struct FunctionShape;
template <typename R, typename... A>
struct FunctionShape<R (*)(A...)> {
  using Result = R;
  using Arguments = std::tuple<A...>;
  static constexpr Convention kConvention = Convention::kCdecl;
};
#if defined(__i386__)
template <typename R, typename... A>
struct FunctionShape<R(WINAPI*)(A...)> : FunctionShape<R (*)(A...)> {
  static constexpr Convention kConvention = Convention::kStdcall;
};
#endif

template <typename F, typename... A>
uint64_t EnterFunctionWith(uintptr_t target, const uint32_t* words, int32_t* imbalance, std::tuple<A...>*) {
  const F function = reinterpret_cast<F>(target);
  const std::tuple<A...> arguments = Arguments<A...>(words, std::index_sequence_for<A...>{});
  return Measured<typename FunctionShape<F>::Result>(
      [&] { return std::apply([&](A... a) { return function(a...); }, arguments); }, imbalance);
}

template <typename F>
uint64_t EnterFunction(uintptr_t target, const uint32_t* words, int32_t* imbalance) {
  return EnterFunctionWith<F>(target, words, imbalance, static_cast<typename FunctionShape<F>::Arguments*>(nullptr));
}

template <typename F, typename... A>
constexpr Method FunctionOf(const char* name, std::tuple<A...>*) {
  return {name, FunctionShape<F>::kConvention, StackBytes<A...>(),
          AnswerOf<typename FunctionShape<F>::Result>(), StackBytes<A...>() / 4, &EnterFunction<F>};
}

template <typename F>
constexpr Method Function(const char* name) {
  return FunctionOf<F>(name, static_cast<typename FunctionShape<F>::Arguments*>(nullptr));
}

// Steam's accessors (SteamMatchmaking() and the others): cdecl, no argument, the interface.
using SteamAccessor = void* (*)();

// Steam's ids and enumerations as its interfaces pass them.
using SteamId = uint64_t;
using SteamApiCall = uint64_t;
using LobbyDistance = int32_t;
using P2PSend = int32_t;

const Method kMethods[] = {
    Com<&IDirect3D9::CreateDevice>("IDirect3D9::CreateDevice"),
    Com<&IDirect3D9::Release>("IDirect3D9::Release"),
    Com<&IDirect3DDevice9::GetCreationParameters>("IDirect3DDevice9::GetCreationParameters"),
    Com<&IDirect3DDevice9::Reset>("IDirect3DDevice9::Reset"),
    Com<&IDirect3DDevice9::Present>("IDirect3DDevice9::Present"),
    Com<&IDirect3DDevice9::GetBackBuffer>("IDirect3DDevice9::GetBackBuffer"),
    Com<&IDirect3DDevice9::CreateTexture>("IDirect3DDevice9::CreateTexture"),
    Com<&IDirect3DDevice9::StretchRect>("IDirect3DDevice9::StretchRect"),
    Com<&IDirect3DDevice9::ColorFill>("IDirect3DDevice9::ColorFill"),
    Com<&IDirect3DDevice9::SetRenderTarget>("IDirect3DDevice9::SetRenderTarget"),
    Com<&IDirect3DDevice9::SetDepthStencilSurface>("IDirect3DDevice9::SetDepthStencilSurface"),
    Com<&IDirect3DDevice9::SetTexture>("IDirect3DDevice9::SetTexture"),
    Com<&IDirect3DDevice9::DrawPrimitive>("IDirect3DDevice9::DrawPrimitive"),
    Com<&IDirect3DDevice9::DrawIndexedPrimitive>("IDirect3DDevice9::DrawIndexedPrimitive"),
    Com<&IDirect3DDevice9::DrawPrimitiveUP>("IDirect3DDevice9::DrawPrimitiveUP"),
    Com<&IDirect3DDevice9::DrawIndexedPrimitiveUP>("IDirect3DDevice9::DrawIndexedPrimitiveUP"),
    Com<&IDirect3DDevice9::SetVertexShader>("IDirect3DDevice9::SetVertexShader"),
    Com<&IDirect3DDevice9::SetVertexShaderConstantF>("IDirect3DDevice9::SetVertexShaderConstantF"),
    Com<&IDirect3DDevice9::SetPixelShader>("IDirect3DDevice9::SetPixelShader"),
    Com<&IDirect3DDevice9::SetPixelShaderConstantF>("IDirect3DDevice9::SetPixelShaderConstantF"),
    Com<&IDirect3DTexture9::LockRect>("IDirect3DTexture9::LockRect"),
    Com<&IDirect3DTexture9::UnlockRect>("IDirect3DTexture9::UnlockRect"),
    Com<&IDirect3DSurface9::Release>("IDirect3DSurface9::Release"),
    Com<&IDirect3DSurface9::GetDesc>("IDirect3DSurface9::GetDesc"),
    Com<&IDirectInputDevice8W::GetCapabilities>("IDirectInputDevice8W::GetCapabilities"),
    Com<&IDirectInputDevice8W::GetDeviceState>("IDirectInputDevice8W::GetDeviceState"),
    Com<&IDirectInputDevice8W::GetDeviceData>("IDirectInputDevice8W::GetDeviceData"),
    Com<&IXAudio27::Release>("IXAudio2::Release"),
    Com<&IXAudio27::Initialize>("IXAudio2::Initialize"),
    Com<&IXAudio27::CreateSourceVoice>("IXAudio2::CreateSourceVoice"),
    Com<&IXAudio27::CreateMasteringVoice>("IXAudio2::CreateMasteringVoice"),
    Com<&IXAudio27Voice::DestroyVoice>("IXAudio2Voice::DestroyVoice"),
    Com<&IXAudio27SourceVoice::Start>("IXAudio2SourceVoice::Start"),
    Com<&IXAudio27SourceVoice::SubmitSourceBuffer>("IXAudio2SourceVoice::SubmitSourceBuffer"),
    Steam<SteamApiCall, steam::matchmaking::RequestLobbyList>("ISteamMatchmaking::RequestLobbyList"),
    Steam<void, steam::matchmaking::AddRequestLobbyListDistanceFilter, LobbyDistance>(
        "ISteamMatchmaking::AddRequestLobbyListDistanceFilter"),
    Steam<bool, steam::matchmaking::SetLobbyData, SteamId, const char*, const char*>("ISteamMatchmaking::SetLobbyData"),
    Steam<bool, steam::networking::SendP2PPacket, SteamId, const void*, uint32_t, P2PSend, int32_t>(
        "ISteamNetworking::SendP2PPacket"),
    Steam<bool, steam::networking::ReadP2PPacket, void*, uint32_t, uint32_t*, SteamId*, int32_t>(
        "ISteamNetworking::ReadP2PPacket"),
    SteamCallback<&steam::CallbackBase::RunWithCall, void, void*, bool, uint64_t>("CallbackBase::RunWithCall"),
    SteamCallback<&steam::CallbackBase::Run, void, void*>("CallbackBase::Run"),
    SteamCallback<&steam::CallbackBase::GetCallbackSizeBytes, int>("CallbackBase::GetCallbackSizeBytes"),
    Function<decltype(&Direct3DCreate9)>("Direct3DCreate9"),
    Function<decltype(&SetEvent)>("SetEvent"),
    Function<LPTHREAD_START_ROUTINE>("ThreadProc"),
    Function<SteamAccessor>("SteamAccessor"),
};

const Method* Find(const char* name) {
  for (const Method& method : kMethods) {
    if (std::strcmp(method.name, name) == 0) return &method;
  }
  return nullptr;
}

}  // namespace

// The shape the SDK gives method `name` ("IDirect3DDevice9::Present"): out[0] its
// convention (1 cdecl, 2 stdcall, 3 this-call), out[1] its stack bytes as the convention
// table counts them, out[2] its answer (1 void, 2 EAX, 3 AL, 4 ST0, 5 EDX:EAX), out[3]
// the words its arguments take (`this` not counted). False for a name it does not know.
VESK_EXPORT bool InterfaceMethodShape(const char* name, uint32_t* out) {
  const Method* method = Find(name);
  if (method == nullptr) return false;
  out[0] = static_cast<uint32_t>(method->convention);
  out[1] = method->bytes;
  out[2] = static_cast<uint32_t>(method->answer);
  out[3] = method->words;
  return true;
}

// Calls method `name` of `object` (for an SDK function: the function at `object`)
// through the SDK's type, with the argument words given (null: zero, or zeroed memory
// for a pointer); *imbalance gets how far the stack pointer moved across the call (0 when
// the callee removed what the SDK's type has it remove). The answer as the SDK's type
// reads it (EDX:EAX).
VESK_EXPORT uint64_t EnterInterfaceMethod(const char* name, uintptr_t object, const uint32_t* words,
                                          int32_t* imbalance) {
  const Method* method = Find(name);
  *imbalance = 0;
  return method == nullptr ? 0 : method->enter(object, words, imbalance);
}
