#include "tests/emu/harness/machine.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace emu {
namespace {

// System area: one page of import thunks (one int3 each), one of return pads (hlt),
// the thread environment block (two pages: the 64-bit one is larger), the process
// environment block and the descriptor table that gives FS its base on x86.
constexpr uint64_t kThunks = kSystemBase;
// Each thunk is a single int3 byte, so the page holds one thunk per import; ThunkIndex enforces
// this limit of 4096 imports.
constexpr uint64_t kThunkCount = kPage;
constexpr uint64_t kPads = kSystemBase + kPage;
constexpr uint64_t kTeb = kSystemBase + 2 * kPage;
constexpr uint64_t kPeb = kSystemBase + 4 * kPage;
constexpr uint64_t kGdt = kSystemBase + 5 * kPage;
constexpr uint64_t kStandInCode = kSystemBase + 6 * kPage;
constexpr uint64_t kSystemSize = 7 * kPage;
constexpr uint8_t kInt3 = 0xCC;
constexpr uint8_t kHlt = 0xF4;
constexpr uint32_t kBreakpointVector = 3;
constexpr uint32_t kDivideVector = 0;
constexpr uint32_t kInvalidOpcodeVector = 6;
// Applies to each uc_emu_start. Reaching the limit ends the pass without an error, which Run
// reports as stopping before the target.
constexpr uint64_t kInstructionLimit = 50'000'000;
// Descriptor table of the x86 machine: flat 32-bit code and data, and FS on the TEB.
constexpr uint32_t kCodeSelector = 1 << 3;
constexpr uint32_t kDataSelector = 2 << 3;
constexpr uint32_t kFsSelector = 3 << 3;
constexpr uint64_t kPresentCode = 0x9A;  // present, ring 0, code, readable
constexpr uint64_t kPresentData = 0x92;  // present, ring 0, data, writable

// A 32-bit segment descriptor with 4 KiB granularity; limit in pages - 1.
uint64_t Descriptor(uint32_t base, uint32_t limit, uint64_t access) {
  // Sets the granularity and 32-bit default-size flags in bits 52-55. Example: Descriptor(0,
  // 0xFFFFF, 0x9A) gives 0x00CF9A000000FFFF, with limit 0xFFFF in the low word, access at bit 40,
  // limit nibble 0xF at 48 and 0xC at 52. The base is split into bits 16-39 and 56-63.
  constexpr uint64_t kGranularity32 = 0xC;
  uint64_t descriptor = limit & 0xFFFF;
  descriptor |= static_cast<uint64_t>(base & 0xFFFFFF) << 16;
  descriptor |= access << 40;
  descriptor |= static_cast<uint64_t>((limit >> 16) & 0xF) << 48;
  descriptor |= kGranularity32 << 52;
  descriptor |= static_cast<uint64_t>(base >> 24) << 56;
  return descriptor;
}

// kPage is a power of two, so masking rounds. RoundDown(0x1234) is 0x1000 and RoundUp(0x1234) is
// 0x2000, while an aligned value is left unchanged.
uint64_t RoundDown(uint64_t value) { return value & ~(kPage - 1); }
uint64_t RoundUp(uint64_t value) { return (value + kPage - 1) & ~(kPage - 1); }

void Check(uc_err error, const char* what) {
  // Every unicorn call goes through this, so an engine error surfaces as an exception naming the
  // step and unicorn's message.
  if (error != UC_ERR_OK) throw std::runtime_error(std::string(what) + ": " + uc_strerror(error));
}

}  // namespace

std::string Hex(uint64_t value) {
  // Room for "0x", sixteen hex digits and the terminator.
  char text[24];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
  return text;
}

uint64_t Args::operator[](int index) const {
  if (machine_.arch() == Arch::X86) return machine_.Load<uint32_t>(machine_.StackPointer() + 4 + 4 * index);
  static constexpr int kRegisters[] = {UC_X86_REG_RCX, UC_X86_REG_RDX, UC_X86_REG_R8, UC_X86_REG_R9};
  // The first four x64 arguments are in registers. Index 5, for instance, is read from RSP + 8 +
  // 32 + 8 = RSP + 48.
  if (index < 4) return machine_.Get(kRegisters[index]);
  // Return address, then the 32-byte home area of the four register arguments.
  return machine_.Load<uint64_t>(machine_.StackPointer() + 8 + 32 + 8 * (index - 4));
}

// Mapping must come before SetUpSystem and SetUpThread, which write into mapped pages.
Machine::Machine(Arch arch) : arch_(arch), nextPad_(kPads), nextCode_(kStandInCode), teb_(kTeb) {
  Check(uc_open(UC_ARCH_X86, arch == Arch::X86 ? UC_MODE_32 : UC_MODE_64, &uc_), "uc_open");
  Map(kStackLimit, kStackBase - kStackLimit, kReadWrite);
  MapInPieces(kHostBase, kHostSize, kAll);
  MapInPieces(kHeapBase, kHeapSize, kReadWrite);
  Map(kCodeBase, kCodeSize, kAll);
  SetUpSystem();
  SetUpThread();
  // Unary plus turns the captureless lambdas into plain function pointers for uc_hook_add, and the
  // Machine arrives through the user-data pointer. The memory callback answers false so the engine
  // stops with an error once the fault is recorded.
  auto interrupt = +[](uc_engine*, uint32_t number, void* self) { static_cast<Machine*>(self)->OnInterrupt(number); };
  auto invalid = +[](uc_engine*, uc_mem_type type, uint64_t address, int, int64_t, void* self) {
    static_cast<Machine*>(self)->OnInvalidMemory(type, address);
    return false;
  };
  // A begin of 1 above an end of 0 asks unicorn to hook every address.
  Check(uc_hook_add(uc_, &interruptHook_, UC_HOOK_INTR, reinterpret_cast<void*>(interrupt), this, 1, 0), "hook");
  Check(uc_hook_add(uc_, &memoryHook_, UC_HOOK_MEM_INVALID, reinterpret_cast<void*>(invalid), this, 1, 0), "hook");
  ProvideWindows(*this);
}

Machine::~Machine() { uc_close(uc_); }

void Machine::SetUpSystem() {
  Map(kSystemBase, kSystemSize, kAll);
  const std::vector<uint8_t> thunks(kThunkCount, kInt3);
  Write(kThunks, thunks);
  const std::vector<uint8_t> pads(kPage, kHlt);
  Write(kPads, pads);
}

void Machine::SetUpThread() {
  // Windows runs with FXSAVE/FXRSTOR covering the SSE registers and SSE exceptions on.
  constexpr uint64_t kOsfxsr = 1 << 9;
  constexpr uint64_t kOsxmmexcpt = 1 << 10;
  Set(UC_X86_REG_CR4, Get(UC_X86_REG_CR4) | kOsfxsr | kOsxmmexcpt);
  const TebLayout& teb = TebFields();
  StorePointer(kTeb + teb.exceptionList, arch_ == Arch::X86 ? 0xFFFFFFFF : 0);  // x86: end of the frame chain
  StorePointer(kTeb + teb.stackBase, kStackBase);
  StorePointer(kTeb + teb.stackLimit, kStackLimit);
  StorePointer(kTeb + teb.self, kTeb);
  StorePointer(kTeb + teb.peb, kPeb);
  if (arch_ == Arch::X64) {
    Set(UC_X86_REG_GS_BASE, kTeb);
    return;
  }
  // With 4 KiB granularity, 0xFFFFF pages cover all 4 GiB, which makes code and data flat. The FS
  // entry's limit of 1 spans the two TEB pages.
  constexpr uint32_t kFlatLimit = 0xFFFFF;
  const uint64_t gdt[4] = {0, Descriptor(0, kFlatLimit, kPresentCode), Descriptor(0, kFlatLimit, kPresentData),
                           Descriptor(kTeb, 1, kPresentData)};
  Write(kGdt, gdt, sizeof gdt);
  // The limit is the table size minus one: 4 entries of 8 bytes give 31.
  uc_x86_mmr table{0, kGdt, sizeof gdt - 1, 0};
  Check(uc_reg_write(uc_, UC_X86_REG_GDTR, &table), "GDTR");
  Set(UC_X86_REG_CS, kCodeSelector);
  for (int reg : {UC_X86_REG_SS, UC_X86_REG_DS, UC_X86_REG_ES, UC_X86_REG_GS}) Set(reg, kDataSelector);
  Set(UC_X86_REG_FS, kFsSelector);
}

void Machine::Map(uint64_t address, uint64_t size, uint32_t protection) {
  const uint64_t begin = RoundDown(address);
  // Both ends round outward, so Map(0x1234, 0x10) maps the single page 0x1000-0x1FFF.
  Check(uc_mem_map(uc_, begin, RoundUp(address + size) - begin, protection), "map");
}

// The emulator splits a region by copying it whole when a part changes protection:
// large areas that the program re-protects are mapped 1 MiB at a time.
void Machine::MapInPieces(uint64_t address, uint64_t size, uint32_t protection) {
  constexpr uint64_t kPiece = 0x100000;
  // The last piece takes what remains. For example, 0x1080000 bytes become one 1 MiB piece plus
  // one of 0x80000.
  for (uint64_t piece = 0; piece < size; piece += kPiece) Map(address + piece, std::min(kPiece, size - piece), protection);
}

void Machine::Unmap(uint64_t address, uint64_t size) {
  const uint64_t begin = RoundDown(address);
  Check(uc_mem_unmap(uc_, begin, RoundUp(address + size) - begin), "unmap");
}

void Machine::Protect(uint64_t address, uint64_t size, uint32_t protection) {
  const uint64_t begin = RoundDown(address);
  Check(uc_mem_protect(uc_, begin, RoundUp(address + size) - begin, protection), "protect");
}

bool Machine::Protection(uint64_t address, uint32_t* protection) const {
  uc_mem_region* regions = nullptr;
  uint32_t count = 0;
  if (uc_mem_regions(uc_, &regions, &count) != UC_ERR_OK) return false;
  bool found = false;
  for (uint32_t i = 0; i < count && !found; ++i) {
    // unicorn region ends are inclusive, hence the <=.
    if (address >= regions[i].begin && address <= regions[i].end) {
      *protection = regions[i].perms;
      found = true;
    }
  }
  uc_free(regions);
  return found;
}

void Machine::Write(uint64_t address, const void* data, size_t n) {
  Check(uc_mem_write(uc_, address, data, n), ("write at " + Hex(address)).c_str());
}

std::vector<uint8_t> Machine::Read(uint64_t address, size_t n) {
  std::vector<uint8_t> bytes(n);
  Check(uc_mem_read(uc_, address, bytes.data(), n), ("read at " + Hex(address)).c_str());
  return bytes;
}

std::string Machine::ReadString(uint64_t address) {
  std::string text;
  // Reads one byte per emulator read up to the NUL. An unmapped byte before the NUL throws through
  // Load.
  for (char c = Load<char>(address); c != 0; c = Load<char>(++address)) text.push_back(c);
  return text;
}

std::u16string Machine::ReadWide(uint64_t address) {
  std::u16string text;
  for (char16_t c = Load<char16_t>(address); c != 0; address += 2, c = Load<char16_t>(address)) text.push_back(c);
  return text;
}

uint64_t Machine::Alloc(size_t n, size_t align) {
  // align must be a power of two for the mask to work. With heapNext_ at 0x3000005 and align 16,
  // at is 0x3000010.
  const uint64_t at = (heapNext_ + align - 1) & ~static_cast<uint64_t>(align - 1);
  // Nothing is ever freed, so this limit bounds everything allocated over the machine's life.
  if (at + n > kHeapBase + kHeapSize) throw std::runtime_error("emulated heap exhausted");
  heapNext_ = at + n;
  return at;
}

uint64_t Machine::Put(const std::vector<uint8_t>& bytes) {
  const uint64_t at = Alloc(bytes.size());
  Write(at, bytes);
  return at;
}

uint64_t Machine::PutString(const std::string& text) {
  const uint64_t at = Alloc(text.size() + 1);
  Write(at, text.c_str(), text.size() + 1);
  return at;
}

uint64_t Machine::PutWide(const std::u16string& text) {
  const uint64_t at = Alloc(2 * (text.size() + 1));
  Write(at, text.c_str(), 2 * (text.size() + 1));
  return at;
}

uint64_t Machine::PutCode(const std::vector<uint8_t>& code) {
  if (codeNext_ + code.size() > kCodeBase + kCodeSize) throw std::runtime_error("code arena exhausted");
  const uint64_t at = codeNext_;
  Write(at, code);
  // The next piece starts 16-byte aligned: 5 bytes at 0x5000000 move codeNext_ to 0x5000010.
  codeNext_ = (at + code.size() + 15) & ~uint64_t{15};
  return at;
}

// A register narrower than 64 bits fills only the low bytes of the zeroed value.
uint64_t Machine::Get(int reg) {
  uint64_t value = 0;
  Check(uc_reg_read(uc_, reg, &value), "register read");
  return value;
}

void Machine::Set(int reg, uint64_t value) { Check(uc_reg_write(uc_, reg, &value), "register write"); }

void Machine::GetXmm(int index, uint8_t out[16]) { Check(uc_reg_read(uc_, UC_X86_REG_XMM0 + index, out), "xmm"); }

void Machine::SetXmm(int index, const uint8_t value[16]) {
  Check(uc_reg_write(uc_, UC_X86_REG_XMM0 + index, value), "xmm");
}

uint64_t Machine::StackPointer() { return Get(arch_ == Arch::X86 ? UC_X86_REG_ESP : UC_X86_REG_RSP); }

void Machine::SetStackPointer(uint64_t value) { Set(arch_ == Arch::X86 ? UC_X86_REG_ESP : UC_X86_REG_RSP, value); }

void Machine::Push(uint64_t value) {
  const uint64_t width = arch_ == Arch::X86 ? 4 : 8;
  // One slot of the machine's width: ESP drops by 4 on x86, RSP by 8 on x64.
  const uint64_t at = StackPointer() - width;
  Write(at, &value, width);
  SetStackPointer(at);
}

uint32_t Machine::ThunkIndex(const std::string& name) {
  for (uint32_t i = 0; i < imports_.size(); ++i) {
    if (imports_[i].name == name) return i;
  }
  if (imports_.size() >= kThunkCount) throw std::runtime_error("too many imports");
  imports_.push_back({name, 0, nullptr});
  return static_cast<uint32_t>(imports_.size() - 1);
}

void Machine::Provide(const std::string& name, uint32_t stackBytes, Native native) {
  Import& import = imports_[ThunkIndex(name)];
  import.stackBytes = stackBytes;
  import.native = std::move(native);
}

void Machine::ProvideCode(const std::string& name, const std::vector<uint8_t>& code) {
  if (nextCode_ + code.size() > kStandInCode + kPage) throw std::runtime_error("out of stand-in code space");
  Write(nextCode_, code);
  imports_[ThunkIndex(name)].code = nextCode_;
  nextCode_ = (nextCode_ + code.size() + 15) & ~uint64_t{15};
}

uint64_t Machine::Thunk(const std::string& name) {
  const uint32_t index = ThunkIndex(name);
  // An import with emulated code is reached directly at that code and never hits its int3.
  // Otherwise index i gives thunk byte kThunks + i.
  return imports_[index].code != 0 ? imports_[index].code : kThunks + index;
}

uint64_t Machine::Symbol(const std::string& name) const {
  // Libraries are searched in load order, and the first export of that name wins.
  for (const Library& library : libraries_) {
    const auto found = library.exports.find(name);
    if (found != library.exports.end()) return found->second;
  }
  throw std::runtime_error("no export named " + name);
}

std::vector<uint64_t> Machine::Functions(const std::string& name) const {
  std::vector<uint64_t> found;
  for (const Library& library : libraries_) {
    for (const auto& [qualified, address] : library.functions) {
      // Matches either the whole qualified name or a suffix preceded by "::". "SkinPresent"
      // matches "VoriZUR::SkinPresent" but not "MySkinPresent", where the two characters before
      // the suffix are "My".
      const bool same = qualified == name || (qualified.size() > name.size() &&
                                              qualified.compare(qualified.size() - name.size(), name.size(), name) == 0 &&
                                              qualified.compare(qualified.size() - name.size() - 2, 2, "::") == 0);
      if (same && std::find(found.begin(), found.end(), address) == found.end()) found.push_back(address);
    }
  }
  std::sort(found.begin(), found.end());
  return found;
}

uint64_t Machine::Function(const std::string& name) const {
  const std::vector<uint64_t> found = Functions(name);
  // Zero matches and several matches are both errors, with the count in the message.
  if (found.size() != 1) {
    throw std::runtime_error(std::to_string(found.size()) + " functions named " + name + " in the symbol tables");
  }
  return found.front();
}

uint64_t Machine::ImageBase(uint64_t address) const {
  // The host image is tested first, then each library in load order.
  if (address >= kHostBase && address - kHostBase < kHostSize) return kHostBase;
  for (const Library& library : libraries_) {
    if (address >= library.base && address - library.base < library.size) return library.base;
  }
  return 0;
}

uint64_t Machine::ReturnPad() {
  if (nextPad_ >= kPads + kPage) throw std::runtime_error("out of return pads");
  // Pads are never reused and each Call takes a new one, so the page allows at most 4096 before
  // this throws.
  return nextPad_++;
}

// Executing hlt at pad p leaves the pc at p + 1, so at - 1 is the pad. Only pads already handed
// out count: at = kPads + 1 reports the first pad, kPads.
uint64_t Machine::HaltedPad(uint64_t at) const { return at > kPads && at <= nextPad_ ? at - 1 : 0; }

void Machine::OnInterrupt(uint32_t number) {
  const uint64_t next = Get(arch_ == Arch::X86 ? UC_X86_REG_EIP : UC_X86_REG_RIP);
  // The hook sees the pc after the int3: thunk kThunks + 2 leaves kThunks + 3, giving import index
  // 2. The range test accepts only thunks of known imports.
  if (number == kBreakpointVector && next > kThunks && next <= kThunks + imports_.size()) {
    CallImport(static_cast<uint32_t>(next - 1 - kThunks));
    return;
  }
  uint32_t code = 0;
  uint64_t instruction = next;
  if (number == kDivideVector) {
    code = kIntegerDivideByZero;
  } else if (number == kInvalidOpcodeVector) {
    code = kIllegalInstruction;
  } else if (number == kBreakpointVector) {
    code = kBreakpoint;
    // Windows reports a breakpoint at the int3 itself, one byte before the pc.
    instruction = next - 1;
  } else {
    // Any other vector ends the run without exception dispatch.
    stop_ = {true, "interrupt " + std::to_string(number) + " at " + Hex(next)};
    uc_emu_stop(uc_);
    return;
  }
  // The fault is only recorded here. Run dispatches it after uc_emu_start returns, outside the
  // hook.
  pendingFault_ = {code, instruction, 0};
  faultPending_ = true;
  uc_emu_stop(uc_);
}

void Machine::OnInvalidMemory(uc_mem_type type, uint64_t address) {
  // The pc seen in the hook is taken as the faulting instruction. accessKind_ keeps the Windows
  // kind for Run's information array.
  pendingFault_ = {kAccessViolation, Get(arch_ == Arch::X86 ? UC_X86_REG_EIP : UC_X86_REG_RIP), address};
  faultPending_ = true;
  // Windows' first parameter of an access violation: 0 read, 1 write, 8 execute.
  switch (type) {
    case UC_MEM_WRITE_UNMAPPED:
    case UC_MEM_WRITE_PROT:
      accessKind_ = 1;
      break;
    case UC_MEM_FETCH_UNMAPPED:
    case UC_MEM_FETCH_PROT:
      accessKind_ = 8;
      // For a fetch, the faulting instruction is the address that could not be executed.
      pendingFault_.instruction = address;
      break;
    default:
      accessKind_ = 0;
      break;
  }
}

void Machine::CallImport(uint32_t index) {
  Import& import = imports_[index];
  if (!import.native) {
    stop_ = {true, "no stand-in for the import " + import.name};
    uc_emu_stop(uc_);
    return;
  }
  const Args args(*this);
  uint64_t value = 0;
  // Nothing may be thrown through the emulator's own frames.
  try {
    value = import.native(*this, args);
  } catch (const std::exception& error) {
    StopWith(import.name + ": " + error.what());
  }
  if (stop_.pending) {
    uc_emu_stop(uc_);
    return;
  }
  ReturnFromNative(value, import.stackBytes);
}

void Machine::ReturnFromNative(uint64_t value, uint32_t stackBytes) {
  if (arch_ == Arch::X86) {
    // On x86 the return address is popped into EIP and stackBytes more are removed. With stdcall's
    // 8 bytes, ESP rises by 12.
    const uint32_t esp = static_cast<uint32_t>(StackPointer());
    Set(UC_X86_REG_EAX, value & 0xFFFFFFFF);
    Set(UC_X86_REG_EIP, Load<uint32_t>(esp));
    SetStackPointer(esp + 4 + stackBytes);
    return;
  }
  const uint64_t rsp = StackPointer();
  Set(UC_X86_REG_RAX, value);
  Set(UC_X86_REG_RIP, Load<uint64_t>(rsp));
  // x64 callers remove their own arguments, so only the return address is popped.
  SetStackPointer(rsp + 8);
}

void Machine::StopWith(const std::string& reason) { stop_ = {true, reason}; }

std::string Machine::Run(uint64_t start, uint64_t until) {
  const int pcRegister = arch_ == Arch::X86 ? UC_X86_REG_EIP : UC_X86_REG_RIP;
  uint64_t pc = start;
  for (;;) {
    // Cleared on each restart so that a stop or fault from the previous pass is not read again.
    stop_ = {};
    faultPending_ = false;
    const uc_err error = uc_emu_start(uc_, pc, until, 0, kInstructionLimit);
    if (stop_.pending) return stop_.reason;
    const uint64_t at = Get(pcRegister);
    // Without an error or fault, the engine either reached until or stopped elsewhere on a hlt or
    // the instruction limit.
    if (error == UC_ERR_OK && !faultPending_) {
      if (at == until) return "";
      return "stopped at " + Hex(at) + " (a halt or the instruction limit) before reaching " + Hex(until);
    }
    // An invalid instruction that the interrupt hook did not see becomes an illegal-instruction
    // fault at the current pc.
    if (error == UC_ERR_INSN_INVALID && !faultPending_) {
      pendingFault_ = {kIllegalInstruction, at, 0};
      faultPending_ = true;
    }
    if (!faultPending_) return std::string("emulation error ") + uc_strerror(error) + " at " + Hex(at);
    const Fault fault = pendingFault_;
    faults_.push_back(fault);
    std::vector<uint32_t> information;
    // An access violation carries two parameters: the kind (0, 1 or 8) and the data address cut to
    // 32 bits.
    if (fault.code == kAccessViolation) information = {accessKind_, static_cast<uint32_t>(fault.address)};
    std::string note;
    if (!Dispatch(fault, information, &note)) {
      return "unhandled exception " + Hex(fault.code) + " at " + Hex(fault.instruction) +
             (fault.code == kAccessViolation ? " (address " + Hex(fault.address) + ")" : "") + note;
    }
    // After a successful Dispatch, the pc register holds the resume point, and the loop restarts
    // the engine there.
    pc = Get(pcRegister);
    // A handler that went on by itself may have taken the program back to this run's end.
    if (pc == until) return "";
  }
}

uint64_t Machine::Call(uint64_t function, const std::vector<uint64_t>& arguments) {
  const uint64_t pad = ReturnPad();
  if (arch_ == Arch::X86) {
    // Each Call starts 0x100 bytes below the stack top. Pushing arguments last to first leaves
    // argument 0 nearest the return address: {a, b} puts b at 0x1FFEFC, a at 0x1FFEF8 and the pad
    // at 0x1FFEF4.
    SetStackPointer(kStackBase - 0x100);
    for (auto it = arguments.rbegin(); it != arguments.rend(); ++it) Push(*it);
  } else {
    static constexpr int kRegisters[] = {UC_X86_REG_RCX, UC_X86_REG_RDX, UC_X86_REG_R8, UC_X86_REG_R9};
    // 16-byte aligned at the call; the callee's home area for the four register
    // arguments sits just above the return address, the other arguments above it.
    const size_t stackArguments = arguments.size() > 4 ? arguments.size() - 4 : 0;
    // With six arguments, 0x200000 - 0x100 - 16 - 32 = 0x1FFED0, already aligned. Arguments 4 and
    // 5 go at RSP + 32 and RSP + 40, and pushing the pad then leaves RSP at 0x1FFEC8, 8 below a
    // 16-byte boundary, as at a call's entry.
    const uint64_t rsp = (kStackBase - 0x100 - 8 * stackArguments - 32) & ~uint64_t{15};
    for (size_t i = 4; i < arguments.size(); ++i) Store<uint64_t>(rsp + 32 + 8 * (i - 4), arguments[i]);
    SetStackPointer(rsp);
    for (size_t i = 0; i < arguments.size() && i < 4; ++i) Set(kRegisters[i], arguments[i]);
  }
  Push(pad);
  // Points at the pad, as EntryStackPointer describes.
  entryStack_ = StackPointer();
  const std::string outcome = Run(function, pad);
  if (!outcome.empty()) throw std::runtime_error("call of " + Hex(function) + " did not return: " + outcome);
  // Reached only when Run returned "", meaning execution got to the pad.
  return Get(arch_ == Arch::X86 ? UC_X86_REG_EAX : UC_X86_REG_RAX);
}

}  // namespace emu
