// An emulated Windows process for the product's 32-bit code (and, for the agreement
// tests, its 64-bit build): memory at chosen addresses, the plug-in library loaded as
// the Windows loader would, imports answered by native stand-ins, calls with a chosen
// stack and registers, and processor faults dispatched to the program's own exception
// handlers (vectored first, then the fs:[0] chain), as Windows does.
#pragma once

#include <unicorn/unicorn.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace emu {

enum class Arch { X86, X64 };

inline constexpr uint32_t kRead = UC_PROT_READ;
inline constexpr uint32_t kReadWrite = UC_PROT_READ | UC_PROT_WRITE;
inline constexpr uint32_t kAll = UC_PROT_ALL;
inline constexpr uint64_t kPage = 0x1000;

// The emulated address space (the same in both architectures, all below 4 GiB).
inline constexpr uint64_t kStackLimit = 0x00100000;  // 1 MiB of stack, growing down
inline constexpr uint64_t kStackBase = 0x00200000;
inline constexpr uint64_t kHostBase = 0x00400000;  // the game image at its real base
inline constexpr uint64_t kHostSize = 0x02200000;
inline constexpr uint64_t kHeapBase = 0x03000000;  // malloc and Machine::Alloc
inline constexpr uint64_t kHeapSize = 0x01000000;
inline constexpr uint64_t kCodeBase = 0x05000000;  // PutCode's arena
inline constexpr uint64_t kCodeSize = 0x00100000;
inline constexpr uint64_t kFreeBase = 0x06000000;    // nothing mapped from here: the tests' own maps
inline constexpr uint64_t kVirtualBase = 0x40000000;  // what the program's VirtualAlloc places
inline constexpr uint64_t kVirtualSize = 0x04000000;
inline constexpr uint64_t kSystemBase = 0x7FF00000;  // import thunks, return pads, TEB, GDT

// Processor faults and exceptions as Windows reports them.
inline constexpr uint32_t kAccessViolation = 0xC0000005;
inline constexpr uint32_t kIllegalInstruction = 0xC000001D;
inline constexpr uint32_t kIntegerDivideByZero = 0xC0000094;
inline constexpr uint32_t kBreakpoint = 0x80000003;

// Fields of the thread environment block, as 32-bit and 64-bit Windows lay it out.
struct TebLayout {
  uint32_t exceptionList, stackBase, stackLimit, self, tlsPointer, peb, lastError, tlsSlots;
};
inline constexpr TebLayout kTeb32 = {0x00, 0x04, 0x08, 0x18, 0x2C, 0x30, 0x34, 0xE10};
inline constexpr TebLayout kTeb64 = {0x00, 0x08, 0x10, 0x30, 0x58, 0x60, 0x68, 0x1480};

// A processor fault seen by the harness, handled or not.
struct Fault {
  uint32_t code;
  uint64_t instruction;  // address of the faulting instruction
  uint64_t address;      // the data address of an access violation
};

class Machine;

// "0x1F": addresses and codes in messages.
std::string Hex(uint64_t value);

// The integer arguments of a call into a stand-in, by the architecture's convention.
class Args {
 public:
  explicit Args(Machine& machine) : machine_(machine) {}
  uint64_t operator[](int index) const;

 private:
  Machine& machine_;
};

// A stand-in for an imported function: returns the value for EAX / RAX.
using Native = std::function<uint64_t(Machine&, const Args&)>;

class Machine {
 public:
  explicit Machine(Arch arch);
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  Arch arch() const { return arch_; }
  uc_engine* engine() { return uc_; }

  // Memory. Addresses and sizes are rounded out to whole pages.
  void Map(uint64_t address, uint64_t size, uint32_t protection = kAll);
  void Unmap(uint64_t address, uint64_t size);
  void Protect(uint64_t address, uint64_t size, uint32_t protection);
  // The protection of the page holding address; false when it is not mapped.
  bool Protection(uint64_t address, uint32_t* protection) const;
  void Write(uint64_t address, const void* data, size_t n);
  void Write(uint64_t address, const std::vector<uint8_t>& bytes) { Write(address, bytes.data(), bytes.size()); }
  std::vector<uint8_t> Read(uint64_t address, size_t n);
  template <typename T>
  T Load(uint64_t address) {
    T value;
    const std::vector<uint8_t> bytes = Read(address, sizeof value);
    std::memcpy(&value, bytes.data(), sizeof value);
    return value;
  }
  template <typename T>
  void Store(uint64_t address, T value) {
    Write(address, &value, sizeof value);
  }
  // A pointer of the machine's width (4 or 8 bytes).
  uint64_t LoadPointer(uint64_t address) {
    return arch_ == Arch::X86 ? Load<uint32_t>(address) : Load<uint64_t>(address);
  }
  void StorePointer(uint64_t address, uint64_t value) { Write(address, &value, arch_ == Arch::X86 ? 4 : 8); }
  std::string ReadString(uint64_t address);
  std::u16string ReadWide(uint64_t address);

  // The heap (what the program's malloc returns too): zero-filled, never reused.
  uint64_t Alloc(size_t n, size_t align = 16);
  uint64_t Put(const std::vector<uint8_t>& bytes);
  uint64_t PutString(const std::string& text);
  uint64_t PutWide(const std::u16string& text);
  // Emulated code for a test (host functions, callees): readable, writable, executable.
  uint64_t PutCode(const std::vector<uint8_t>& code);

  // Registers, by their unicorn names (UC_X86_REG_*).
  uint64_t Get(int reg);
  void Set(int reg, uint64_t value);
  void GetXmm(int index, uint8_t out[16]);
  void SetXmm(int index, const uint8_t value[16]);
  uint64_t StackPointer();
  void SetStackPointer(uint64_t value);
  void Push(uint64_t value);

  // Imports: name -> stand-in. `stackBytes` is what the callee removes on x86 (stdcall);
  // 0 for the C runtime's functions. An import without a stand-in stops the run with
  // its name when it is called.
  void Provide(const std::string& name, uint32_t stackBytes, Native native);
  // An import answered by emulated code instead (one that calls back into the program).
  void ProvideCode(const std::string& name, const std::vector<uint8_t>& code);
  // Address that calls a stand-in directly (for tables the program reads pointers from).
  uint64_t Thunk(const std::string& name);

  // Loads a PE library (PE32 on X86, PE32+ on X64) at its preferred base, or at `base`
  // when given: sections, relocations, imports; then its TLS callbacks and entry point
  // with DLL_PROCESS_ATTACH, as the Windows loader does. Returns the base.
  uint64_t LoadLibrary(const std::string& path, uint64_t base = 0);
  // An export of a loaded library; a missing one throws.
  uint64_t Symbol(const std::string& name) const;
  // A function of a loaded library by its source name, exported or not, from the
  // library's symbol table: "SkinPresent", or qualified to tell two apart
  // ("VoriZUR::SkinPresent"); namespaces, parameters and template arguments do not count.
  // None or more than one throws.
  uint64_t Function(const std::string& name) const;
  // Every function by that name (the instances of a template), in address order.
  std::vector<uint64_t> Functions(const std::string& name) const;
  // Inside a module's image: the host's (the main module) or a loaded library's.
  bool InImage(uint64_t address) const { return ImageBase(address) != 0; }
  // The base of the module image holding address; 0 outside every image.
  uint64_t ImageBase(uint64_t address) const;

  // A distinct address that stops a run when execution reaches it (a return address).
  uint64_t ReturnPad();
  // Runs from start with the current registers until execution reaches `until`.
  // Faults go to the program's handlers as under Windows. "" when `until` was reached,
  // else what stopped the run (an unhandled fault, a missing stand-in, the limit).
  std::string Run(uint64_t start, uint64_t until);
  // Calls a function with integer arguments by the platform convention (cdecl on X86,
  // the Windows x64 convention on X64) on a fresh stack, and returns EAX / RAX.
  // Throws when the call does not return.
  uint64_t Call(uint64_t function, const std::vector<uint64_t>& arguments);
  uint64_t Call(const std::string& name, const std::vector<uint64_t>& arguments) {
    return Call(Symbol(name), arguments);
  }
  // The stack pointer at the first instruction of the last Call's function (it points
  // at the return address): after a cdecl return the stack pointer is 4 above it.
  uint64_t EntryStackPointer() const { return entryStack_; }

  // From a stand-in: ends the run with this reason instead of returning to the caller.
  void StopWith(const std::string& reason);

  // Every fault seen since the machine started, in order.
  const std::vector<Fault>& faults() const { return faults_; }
  // Vectored handlers as AddVectoredExceptionHandler keeps them, first in the chain first.
  std::vector<uint64_t>& vectoredHandlers() { return vectored_; }
  // Thread environment block of the one thread, and where its fields are.
  uint64_t Teb() const { return teb_; }
  const TebLayout& TebFields() const { return arch_ == Arch::X86 ? kTeb32 : kTeb64; }

 private:
  struct Import {
    std::string name;
    uint32_t stackBytes = 0;
    Native native;
    uint64_t code = 0;
  };
  struct Library {
    std::string path;
    uint64_t base;
    uint64_t size;
    std::map<std::string, uint64_t> exports;
    std::multimap<std::string, uint64_t> functions;  // source name with its scopes -> address
  };
  struct Stop {
    bool pending = false;
    std::string reason;
  };

  void MapInPieces(uint64_t address, uint64_t size, uint32_t protection);
  void SetUpSystem();
  void SetUpThread();
  uint32_t ThunkIndex(const std::string& name);
  void OnInterrupt(uint32_t number);
  void OnInvalidMemory(uc_mem_type type, uint64_t address);
  void CallImport(uint32_t index);
  void ReturnFromNative(uint64_t value, uint32_t stackBytes);
  // Windows' exception dispatch: true when a handler resumed the program (registers
  // then taken from the handler's context record); otherwise why not in note.
  // The return pad whose halt left the instruction pointer at `at`; 0 for none.
  uint64_t HaltedPad(uint64_t at) const;
  bool Dispatch(const Fault& fault, const std::vector<uint32_t>& information, std::string* note);
  // How a handler's run ended: it returned (its answer in *result), it went on in the
  // program's own code up to the return pad of an outer call (a handler that unwinds
  // and resumes by itself), or it broke (why in note).
  enum class HandlerEnd { Returned, Left, Broken };
  HandlerEnd CallHandler(uint64_t handler, const std::vector<uint32_t>& arguments, uint64_t stack, uint32_t* result,
                         std::string* note);
  void WriteContext(uint64_t at, uint64_t instruction);
  void ReadContext(uint64_t at);
  void RunInitializers(uint64_t base, uint64_t entry, uint64_t tlsDirectory);

  Arch arch_;
  uc_engine* uc_ = nullptr;
  uc_hook interruptHook_ = 0;
  uc_hook memoryHook_ = 0;
  std::vector<Import> imports_;
  std::vector<Library> libraries_;
  std::vector<Fault> faults_;
  std::vector<uint64_t> vectored_;
  Fault pendingFault_{};
  bool faultPending_ = false;
  uint32_t accessKind_ = 0;
  Stop stop_;
  uint64_t heapNext_ = kHeapBase;
  uint64_t codeNext_ = kCodeBase;
  uint64_t entryStack_ = 0;
  uint64_t nextPad_;
  uint64_t nextCode_;
  uint64_t teb_;
  int depth_ = 0;
};

// The default stand-ins (windows.cpp), installed by every machine.
void ProvideWindows(Machine& machine);

}  // namespace emu
