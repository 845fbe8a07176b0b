// The Windows loader's part for one library: headers and sections mapped at the image
// base with their protections, base relocations when it moves, imports bound to the
// machine's stand-ins (by name; a missing one stops the run when called), exports
// listed by name, then the TLS callbacks and the entry point with DLL_PROCESS_ATTACH.
//
// Format notes (PE/COFF): e_lfanew at 0x3C leads to "PE\0\0", the 20-byte file header
// and the optional header (magic 0x10B for PE32, 0x20B for PE32+); section headers
// follow the optional header, 40 bytes each. Reads of the file are checked against its
// size, sections against the image size; a table read outside the mapped image throws.
#include <cxxabi.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "tests/emu/harness/machine.h"

namespace emu {
namespace {

constexpr uint16_t kMachineI386 = 0x14C;
constexpr uint16_t kMachineAmd64 = 0x8664;
constexpr uint16_t kMagicPe32 = 0x10B;
constexpr uint16_t kMagicPe32Plus = 0x20B;
constexpr uint32_t kSectionHeaderSize = 40;
constexpr uint32_t kExecute = 0x20000000;
constexpr uint32_t kWrite = 0x80000000;
constexpr int kExportDirectory = 0;
constexpr int kImportDirectory = 1;
constexpr int kRelocationDirectory = 5;
constexpr int kTlsDirectory = 9;
constexpr uint16_t kRelocationHighLow = 3;
constexpr uint16_t kRelocationDir64 = 10;
constexpr uint16_t kRelocationAbsolute = 0;
constexpr uint32_t kDllProcessAttach = 1;

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot open " + path);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Little-endian reads from the file, checked against its size.
class FileView {
 public:
  explicit FileView(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
  template <typename T>
  T At(uint64_t offset) const {
    if (offset + sizeof(T) > bytes_.size()) throw std::runtime_error("truncated PE file");
    T value;
    std::memcpy(&value, bytes_.data() + offset, sizeof value);
    return value;
  }
  const uint8_t* Data(uint64_t offset, uint64_t n) const {
    if (offset + n > bytes_.size()) throw std::runtime_error("truncated PE file");
    return bytes_.data() + offset;
  }

 private:
  const std::vector<uint8_t>& bytes_;
};

// The source name of a function symbol of a mingw image, with its scopes: "_Z..." names
// demangled; the i386 leading underscore or fastcall @, a @N suffix, parameters,
// template arguments, a template's result type and "(anonymous namespace)::" dropped.
// Empty for what is not a C++ or C function name.
std::string SourceName(std::string symbol, bool i386) {
  const size_t at = symbol.find('@', 1);
  if (at != std::string::npos) symbol.resize(at);
  if (!symbol.empty() && (symbol[0] == '@' || (i386 && symbol[0] == '_'))) symbol.erase(0, 1);
  if (symbol.compare(0, 2, "_Z") != 0) return symbol;
  int status = 0;
  char* demangled = abi::__cxa_demangle(symbol.c_str(), nullptr, nullptr, &status);
  if (status != 0 || demangled == nullptr) return "";
  std::string text(demangled);
  std::free(demangled);
  for (size_t anonymous; (anonymous = text.find("(anonymous namespace)::")) != std::string::npos;) {
    text.erase(anonymous, 23);
  }
  std::string name;
  int angles = 0;
  for (const char c : text) {
    if (c == '(' && angles == 0) break;
    if (c == '<') ++angles;
    if (angles == 0) name += c;
    if (c == '>') --angles;
    if (c == ' ' && angles == 0) name.clear();  // a template's result type
  }
  return name;
}

struct Directory {
  uint32_t rva;
  uint32_t size;
};

struct Headers {
  bool wide;  // PE32+
  uint64_t imageBase;
  uint32_t imageSize;
  uint32_t headersSize;
  uint32_t entry;
  uint32_t sectionTable;
  uint16_t sectionCount;
  std::vector<Directory> directories;
  uint32_t symbolTable;  // the COFF symbol table mingw leaves in its images, or 0
  uint32_t symbolCount;
};

// COFF symbols: 18-byte records {name (8 bytes, or 0 and an offset into the string
// table after the records), value, section number (from 1), type (0x20: a function),
// storage class, auxiliary record count}.
constexpr uint32_t kSymbolSize = 18;
constexpr uint16_t kFunctionType = 0x20;

std::multimap<std::string, uint64_t> FunctionSymbols(const FileView& file, const Headers& h,
                                                     const std::vector<uint32_t>& sectionRvas, uint64_t base) {
  std::multimap<std::string, uint64_t> functions;
  if (h.symbolTable == 0) return functions;
  const uint64_t strings = h.symbolTable + uint64_t{h.symbolCount} * kSymbolSize;
  for (uint32_t i = 0; i < h.symbolCount; ++i) {
    const uint64_t at = h.symbolTable + uint64_t{i} * kSymbolSize;
    const int16_t section = file.At<int16_t>(at + 12);
    const uint16_t type = file.At<uint16_t>(at + 14);
    i += file.At<uint8_t>(at + 17);
    if (type != kFunctionType || section < 1 || static_cast<size_t>(section) > sectionRvas.size()) continue;
    std::string raw;
    if (file.At<uint32_t>(at) == 0) {
      for (uint64_t c = strings + file.At<uint32_t>(at + 4); file.At<char>(c) != 0; ++c) raw += file.At<char>(c);
    } else {
      const char* name = reinterpret_cast<const char*>(file.Data(at, 8));
      raw.assign(name, strnlen(name, 8));
    }
    if (raw.find('.') != std::string::npos) continue;  // a part or clone the compiler split off
    const std::string name = SourceName(raw, !h.wide);
    if (!name.empty()) functions.emplace(name, base + sectionRvas[section - 1] + file.At<uint32_t>(at + 8));
  }
  return functions;
}

Headers ParseHeaders(const FileView& file, Arch arch) {
  const uint32_t pe = file.At<uint32_t>(0x3C);
  if (file.At<uint32_t>(pe) != 0x00004550) throw std::runtime_error("not a PE file");
  const uint64_t header = pe + 4;
  const uint16_t machine = file.At<uint16_t>(header);
  if (machine != (arch == Arch::X86 ? kMachineI386 : kMachineAmd64)) throw std::runtime_error("PE for another CPU");
  Headers h{};
  h.sectionCount = file.At<uint16_t>(header + 2);
  const uint16_t optionalSize = file.At<uint16_t>(header + 16);
  const uint64_t optional = header + 20;
  const uint16_t magic = file.At<uint16_t>(optional);
  if (magic != kMagicPe32 && magic != kMagicPe32Plus) throw std::runtime_error("unknown optional header");
  h.wide = magic == kMagicPe32Plus;
  h.entry = file.At<uint32_t>(optional + 16);
  h.imageBase = h.wide ? file.At<uint64_t>(optional + 24) : file.At<uint32_t>(optional + 28);
  h.imageSize = file.At<uint32_t>(optional + 56);
  h.headersSize = file.At<uint32_t>(optional + 60);
  const uint64_t countAt = optional + (h.wide ? 108 : 92);
  const uint32_t count = file.At<uint32_t>(countAt);
  for (uint32_t i = 0; i < count && i < 16; ++i) {
    h.directories.push_back({file.At<uint32_t>(countAt + 4 + 8 * i), file.At<uint32_t>(countAt + 8 + 8 * i)});
  }
  h.sectionTable = static_cast<uint32_t>(optional + optionalSize);
  h.symbolTable = file.At<uint32_t>(header + 8);
  h.symbolCount = file.At<uint32_t>(header + 12);
  return h;
}

uint32_t SectionProtection(uint32_t characteristics) {
  uint32_t protection = kRead;
  if (characteristics & kWrite) protection |= UC_PROT_WRITE;
  if (characteristics & kExecute) protection |= UC_PROT_EXEC;
  return protection;
}

}  // namespace

uint64_t Machine::LoadLibrary(const std::string& path, uint64_t base) {
  const std::vector<uint8_t> bytes = ReadFile(path);
  const FileView file(bytes);
  const Headers h = ParseHeaders(file, arch_);
  if (base == 0) base = h.imageBase;
  const auto rvaOk = [&](uint64_t rva, uint64_t n) { return rva + n <= h.imageSize; };
  const auto directory = [&](int index) {
    return index < static_cast<int>(h.directories.size()) ? h.directories[index] : Directory{0, 0};
  };
  const uint32_t pointerSize = h.wide ? 8 : 4;

  // The headers and each section are mappings of their own, so that giving each its
  // protection at the end changes whole regions (a part would be split off by copying).
  Map(base, h.headersSize, kReadWrite);
  Write(base, file.Data(0, h.headersSize), h.headersSize);
  struct Section {
    uint32_t rva, size, characteristics;
  };
  std::vector<Section> sections;
  for (uint16_t i = 0; i < h.sectionCount; ++i) {
    const uint64_t at = h.sectionTable + i * kSectionHeaderSize;
    const uint32_t virtualSize = file.At<uint32_t>(at + 8);
    const uint32_t rva = file.At<uint32_t>(at + 12);
    const uint32_t rawSize = file.At<uint32_t>(at + 16);
    const uint32_t rawOffset = file.At<uint32_t>(at + 20);
    const uint32_t characteristics = file.At<uint32_t>(at + 36);
    const uint32_t copied = std::min(rawSize, virtualSize);
    if (!rvaOk(rva, std::max(virtualSize, copied))) throw std::runtime_error("section outside the image");
    if (virtualSize != 0) Map(base + rva, virtualSize, kReadWrite);
    if (copied > 0) Write(base + rva, file.Data(rawOffset, copied), copied);
    sections.push_back({rva, virtualSize, characteristics});
  }

  // Base relocations: blocks of {page RVA, block size, 16-bit entries (type << 12 | offset)}.
  const int64_t delta = static_cast<int64_t>(base - h.imageBase);
  const Directory relocations = directory(kRelocationDirectory);
  for (uint32_t block = 0; delta != 0 && block + 8 <= relocations.size;) {
    const uint32_t page = Load<uint32_t>(base + relocations.rva + block);
    const uint32_t blockSize = Load<uint32_t>(base + relocations.rva + block + 4);
    if (blockSize < 8) throw std::runtime_error("bad relocation block");
    for (uint32_t entry = 8; entry + 2 <= blockSize; entry += 2) {
      const uint16_t value = Load<uint16_t>(base + relocations.rva + block + entry);
      const uint16_t type = value >> 12;
      const uint64_t at = base + page + (value & 0xFFF);
      if (type == kRelocationHighLow) {
        Store<uint32_t>(at, static_cast<uint32_t>(Load<uint32_t>(at) + delta));
      } else if (type == kRelocationDir64) {
        Store<uint64_t>(at, Load<uint64_t>(at) + delta);
      } else if (type != kRelocationAbsolute) {
        throw std::runtime_error("unknown relocation type " + std::to_string(type));
      }
    }
    block += blockSize;
  }

  // Imports: 20-byte descriptors {lookup table, stamp, chain, name, address table}; an
  // all-zero one ends the list. A lookup entry with its top bit set is an ordinal,
  // otherwise the RVA of {hint, name}.
  const Directory imports = directory(kImportDirectory);
  for (uint32_t at = imports.rva; imports.size != 0 && rvaOk(at, 20); at += 20) {
    const uint32_t lookup = Load<uint32_t>(base + at);
    const uint32_t table = Load<uint32_t>(base + at + 16);
    if (lookup == 0 && table == 0) break;
    const std::string library = ReadString(base + Load<uint32_t>(base + at + 12));
    for (uint32_t i = 0;; ++i) {
      const uint64_t entry = LoadPointer(base + (lookup != 0 ? lookup : table) + i * pointerSize);
      if (entry == 0) break;
      const bool byOrdinal = (entry >> (8 * pointerSize - 1)) != 0;
      const std::string name = byOrdinal ? library + "#" + std::to_string(entry & 0xFFFF)
                                         : ReadString(base + static_cast<uint32_t>(entry) + 2);
      StorePointer(base + table + i * pointerSize, Thunk(name));
    }
  }

  // Exports: name pointers and ordinals lead to the function table.
  std::vector<uint32_t> sectionRvas;
  for (const Section& section : sections) sectionRvas.push_back(section.rva);
  Library library{path, base, h.imageSize, {}, FunctionSymbols(file, h, sectionRvas, base)};
  const Directory exports = directory(kExportDirectory);
  if (exports.size != 0) {
    const uint64_t at = base + exports.rva;
    const uint32_t names = Load<uint32_t>(at + 24);
    const uint32_t functions = Load<uint32_t>(at + 28);
    const uint32_t namePointers = Load<uint32_t>(at + 32);
    const uint32_t ordinals = Load<uint32_t>(at + 36);
    for (uint32_t i = 0; i < names; ++i) {
      const std::string name = ReadString(base + Load<uint32_t>(base + namePointers + 4 * i));
      const uint16_t ordinal = Load<uint16_t>(base + ordinals + 2 * i);
      library.exports[name] = base + Load<uint32_t>(base + functions + 4 * ordinal);
    }
  }
  libraries_.push_back(library);

  Protect(base, h.headersSize, kRead);
  for (const Section& section : sections) {
    if (section.size != 0) Protect(base + section.rva, section.size, SectionProtection(section.characteristics));
  }
  const Directory tls = directory(kTlsDirectory);
  RunInitializers(base, h.entry != 0 ? base + h.entry : 0, tls.size != 0 ? base + tls.rva : 0);
  return base;
}

// The thread's static TLS block for this (the only) module, its TLS callbacks, then the
// entry point; a FALSE from the entry point fails the load, as it fails LoadLibrary.
void Machine::RunInitializers(uint64_t base, uint64_t entry, uint64_t tlsDirectory) {
  const uint64_t pointer = arch_ == Arch::X86 ? 4 : 8;
  if (tlsDirectory != 0) {
    // IMAGE_TLS_DIRECTORY: raw data start, end, index address, callbacks, zero fill.
    const uint64_t start = LoadPointer(tlsDirectory);
    const uint64_t end = LoadPointer(tlsDirectory + pointer);
    const uint64_t indexAt = LoadPointer(tlsDirectory + 2 * pointer);
    const uint64_t callbacks = LoadPointer(tlsDirectory + 3 * pointer);
    const uint32_t zeroFill = Load<uint32_t>(tlsDirectory + 4 * pointer);
    const uint64_t block = Alloc(end - start + zeroFill);
    Write(block, Read(start, end - start));
    const uint64_t slots = Alloc(pointer);
    StorePointer(slots, block);
    StorePointer(teb_ + TebFields().tlsPointer, slots);
    Store<uint32_t>(indexAt, 0);
    for (uint64_t at = callbacks; at != 0 && LoadPointer(at) != 0; at += pointer) {
      Call(LoadPointer(at), {base, kDllProcessAttach, 0});
    }
  }
  if (entry != 0 && (Call(entry, {base, kDllProcessAttach, 0}) & 0xFFFFFFFF) == 0) {
    throw std::runtime_error("the library's entry point refused to load");
  }
}

}  // namespace emu
