// Windows' dispatch of a processor fault on x86, as the program's handlers expect it:
// the context and exception records written on the faulting thread's stack, the
// vectored handlers called first, then the frame handlers of the fs:[0] chain from the
// innermost; a handler that continues execution resumes the program with the registers
// of its (possibly changed) context record; a frame handler that unwinds (RtlUnwind,
// windows.cpp) and goes on in the program's own code never returns, and the dispatch
// ends where that run ends. Not modelled: the nested-exception frame Windows puts
// around each frame handler, floating-point state in the context record (the
// program's floating-point and SSE state is kept as it was).
#include <unicorn/unicorn.h>

#include "tests/emu/harness/machine.h"

namespace emu {
namespace {

// x86 CONTEXT (716 bytes) and EXCEPTION_RECORD (80 bytes), as 32-bit Windows lays them out.
constexpr uint32_t kContextSize = 0x2CC;
constexpr uint32_t kContextFull = 0x10007;  // CONTEXT_i386 | CONTROL | INTEGER | SEGMENTS
constexpr uint32_t kContextEip = 0xB8;
constexpr uint32_t kRecordSize = 0x50;
constexpr uint32_t kMaxParameters = 15;

struct ContextField {
  uint32_t offset;
  int reg;
};
// Registers taken back from the record when a handler continues execution.
constexpr ContextField kIntegerFields[] = {
    {0x9C, UC_X86_REG_EDI},    {0xA0, UC_X86_REG_ESI}, {0xA4, UC_X86_REG_EBX}, {0xA8, UC_X86_REG_EDX},
    {0xAC, UC_X86_REG_ECX},    {0xB0, UC_X86_REG_EAX}, {0xB4, UC_X86_REG_EBP}, {kContextEip, UC_X86_REG_EIP},
    {0xC0, UC_X86_REG_EFLAGS}, {0xC4, UC_X86_REG_ESP}};
constexpr ContextField kSegmentFields[] = {{0x8C, UC_X86_REG_GS}, {0x90, UC_X86_REG_FS}, {0x94, UC_X86_REG_ES},
                                           {0x98, UC_X86_REG_DS}, {0xBC, UC_X86_REG_CS}, {0xC8, UC_X86_REG_SS}};

constexpr uint32_t kVectoredContinueExecution = 0xFFFFFFFF;  // EXCEPTION_CONTINUE_EXECUTION
constexpr uint32_t kFrameContinueExecution = 0;              // ExceptionContinueExecution
constexpr uint32_t kFrameContinueSearch = 1;                 // ExceptionContinueSearch
constexpr uint32_t kChainEnd = 0xFFFFFFFF;
constexpr int kMaxNesting = 4;

}  // namespace

void Machine::WriteContext(uint64_t at, uint64_t instruction) {
  const std::vector<uint8_t> zero(kContextSize, 0);
  Write(at, zero);
  Store<uint32_t>(at, kContextFull);
  for (const ContextField& field : kSegmentFields) Store<uint32_t>(at + field.offset, Get(field.reg));
  for (const ContextField& field : kIntegerFields) Store<uint32_t>(at + field.offset, Get(field.reg));
  Store<uint32_t>(at + kContextEip, static_cast<uint32_t>(instruction));
}

void Machine::ReadContext(uint64_t at) {
  for (const ContextField& field : kIntegerFields) Set(field.reg, Load<uint32_t>(at + field.offset));
}

Machine::HandlerEnd Machine::CallHandler(uint64_t handler, const std::vector<uint32_t>& arguments, uint64_t stack,
                                         uint32_t* result, std::string* note) {
  SetStackPointer(stack);
  for (auto it = arguments.rbegin(); it != arguments.rend(); ++it) Push(*it);
  const uint64_t pad = ReturnPad();
  Push(pad);
  const std::string outcome = Run(handler, pad);
  if (outcome.empty()) {
    *result = static_cast<uint32_t>(Get(UC_X86_REG_EAX));
    return HandlerEnd::Returned;
  }
  // Return pads are handed out in order: an outer call's is below this one's.
  const uint64_t halted = HaltedPad(Get(UC_X86_REG_EIP));
  if (halted != 0 && halted < pad) {
    Set(UC_X86_REG_EIP, halted);
    return HandlerEnd::Left;
  }
  *note += "; the handler at " + Hex(handler) + " did not return: " + outcome;
  return HandlerEnd::Broken;
}

bool Machine::Dispatch(const Fault& fault, const std::vector<uint32_t>& information, std::string* note) {
  if (arch_ != Arch::X86) {
    *note = " (the 64-bit machine runs no exception handlers)";
    return false;
  }
  if (depth_ >= kMaxNesting) {
    *note = " (exceptions nested too deep)";
    return false;
  }
  uc_context* saved = nullptr;
  uc_context_alloc(uc_, &saved);
  uc_context_save(uc_, saved);
  const uint64_t context = (StackPointer() - kContextSize - 64) & ~uint64_t{15};
  const uint64_t record = context - kRecordSize;
  const uint64_t pointers = record - 8;
  const uint64_t dispatcherContext = pointers - 8;
  const uint64_t handlerStack = dispatcherContext & ~uint64_t{15};
  WriteContext(context, fault.instruction);
  const std::vector<uint8_t> zero(kRecordSize + 16, 0);
  Write(dispatcherContext, zero);
  Store<uint32_t>(record + 0x00, fault.code);
  Store<uint32_t>(record + 0x0C, static_cast<uint32_t>(fault.instruction));
  Store<uint32_t>(record + 0x10, static_cast<uint32_t>(std::min<size_t>(information.size(), kMaxParameters)));
  for (size_t i = 0; i < information.size() && i < kMaxParameters; ++i) {
    Store<uint32_t>(record + 0x14 + 4 * i, information[i]);
  }
  Store<uint32_t>(pointers, static_cast<uint32_t>(record));
  Store<uint32_t>(pointers + 4, static_cast<uint32_t>(context));

  ++depth_;
  bool resumed = false;
  HandlerEnd end = HandlerEnd::Returned;
  const std::vector<uint64_t> handlers = vectored_;
  for (size_t i = 0; i < handlers.size() && !resumed && end == HandlerEnd::Returned; ++i) {
    uint32_t result = 0;
    end = CallHandler(handlers[i], {static_cast<uint32_t>(pointers)}, handlerStack, &result, note);
    resumed = end == HandlerEnd::Returned && result == kVectoredContinueExecution;
  }
  for (uint32_t frame = Load<uint32_t>(teb_ + kTeb32.exceptionList);
       !resumed && end == HandlerEnd::Returned && frame != kChainEnd;) {
    // Windows walks only registrations inside the thread's stack, 4-byte aligned.
    if (frame < kStackLimit || frame + 8 > kStackBase || (frame & 3) != 0) {
      *note += " (frame registration " + Hex(frame) + " outside the stack)";
      break;
    }
    uint32_t result = 0;
    const std::vector<uint32_t> arguments = {static_cast<uint32_t>(record), frame, static_cast<uint32_t>(context),
                                             static_cast<uint32_t>(dispatcherContext)};
    end = CallHandler(Load<uint32_t>(frame + 4), arguments, handlerStack, &result, note);
    if (end != HandlerEnd::Returned) break;
    if (result == kFrameContinueExecution) {
      resumed = true;
    } else if (result == kFrameContinueSearch) {
      frame = Load<uint32_t>(frame);
    } else {
      *note += " (frame handler answered " + Hex(result) + ")";
      break;
    }
  }
  --depth_;
  // A handler that left has already taken the program on: its state stands.
  if (end != HandlerEnd::Left) uc_context_restore(uc_, saved);
  uc_context_free(saved);
  if (resumed) ReadContext(context);
  return resumed || end == HandlerEnd::Left;
}

}  // namespace emu
