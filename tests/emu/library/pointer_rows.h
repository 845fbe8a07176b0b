// The product's pointer types to code it does not compile, entered in the emulator: a
// source of this folder includes a product source (in place of its own object, so that
// the types of its unnamed namespace are in reach) and registers each of its pointer
// types with `VESK_EMU_POINTER_ROW`. `EnterPointerRow` then calls a test's stand-in
// through the product's own type, every argument value-initialised, as the product's
// calls through it are compiled.
#pragma once

#include <cstdint>
#include <tuple>
#include <type_traits>

#include "common/host/host_call.h"

namespace emu_rows {

// How the caller reads the callee's answer: in EAX, a bool or a byte in AL, a float in
// ST0, not at all (void), or in EDX:EAX.
enum class Answer : uint32_t { kEax = 1, kAl = 2, kSt0 = 3, kNone = 4, kEdxEax = 5 };

using Entry = uint64_t (*)(uintptr_t target);

// Adds one pointer type of a product source; always true (it initialises a constant).
bool Register(const char* file, const char* name, Entry entry, Answer answer);

// The parameters and result of a pointer type of any of the four conventions (the
// convention belongs to the type, so each needs its own form).
template <typename Fn>
struct Shape;
template <typename R, typename... A>
struct Shape<R (*)(A...)> {
  using Result = R;
  using Arguments = std::tuple<A...>;
};
#if defined(__i386__)
template <typename R, typename... A>
struct Shape<R(VESK_STDCALL*)(A...)> : Shape<R (*)(A...)> {};
template <typename R, typename... A>
struct Shape<R(VESK_THISCALL*)(A...)> : Shape<R (*)(A...)> {};
template <typename R, typename... A>
struct Shape<R(VESK_FASTCALL*)(A...)> : Shape<R (*)(A...)> {};
#endif

// The answer as the caller reads it: a 64-bit integer whole (EDX:EAX), anything else as
// a 32-bit value (a float converted).
template <typename Fn, typename... A>
uint64_t CallZeroed(uintptr_t target, std::tuple<A...>*) {
  const Fn fn = reinterpret_cast<Fn>(target);
  using R = typename Shape<Fn>::Result;
  if constexpr (std::is_void_v<R>) {
    fn(A{}...);
    return 0;
  } else if constexpr (std::is_pointer_v<R>) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(fn(A{}...)));
  } else if constexpr (std::is_integral_v<R> && sizeof(R) == 8) {
    return static_cast<uint64_t>(fn(A{}...));
  } else {
    return static_cast<uint32_t>(fn(A{}...));
  }
}

template <typename Fn>
uint64_t Enter(uintptr_t target) {
  return CallZeroed<Fn>(target, static_cast<typename Shape<Fn>::Arguments*>(nullptr));
}

template <typename Fn>
constexpr Answer AnswerOf() {
  using R = typename Shape<Fn>::Result;
  if constexpr (std::is_void_v<R>) {
    return Answer::kNone;
  } else if constexpr (std::is_floating_point_v<R>) {
    return Answer::kSt0;
  } else if constexpr (std::is_pointer_v<R>) {
    return Answer::kEax;
  } else if constexpr (sizeof(R) == 1) {
    return Answer::kAl;
  } else if constexpr (sizeof(R) == 8) {
    return Answer::kEdxEax;
  } else {
    return Answer::kEax;
  }
}

}  // namespace emu_rows

// One row: `scope` the namespace that holds the type (`::` for the global one), `name`
// the type as the table names it.
#define VESK_EMU_POINTER_ROW(file, scope, name)                                                             \
  [[maybe_unused]] static const bool kRow_##name =                                                           \
      emu_rows::Register(file, #name, &emu_rows::Enter<scope::name>, emu_rows::AnswerOf<scope::name>())

// One row for a pointer field: `record` the structure that holds it, `field` its name.
#define VESK_EMU_POINTER_FIELD(file, record, field)                                                           \
  [[maybe_unused]] static const bool kRow_##field = emu_rows::Register(                                        \
      file, #field, &emu_rows::Enter<decltype(record::field)>, emu_rows::AnswerOf<decltype(record::field)>())
