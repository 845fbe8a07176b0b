#!/usr/bin/env python3
"""Checks the product build in dist/: each deliverable has the right PE kind and
architecture, exports the names its callers bind, and imports only Windows system DLLs."""
import struct
import sys
from pathlib import Path

I386, AMD64 = 0x14C, 0x8664
PE32, PE32PLUS = 0x10B, 0x20B
IMAGE_FILE_DLL = 0x2000

SYSTEM_DLLS = {
    "kernel32.dll", "user32.dll", "gdi32.dll", "advapi32.dll", "shell32.dll", "comdlg32.dll",
    "ole32.dll", "oleaut32.dll", "msvcrt.dll", "ntdll.dll", "winmm.dll", "d3d9.dll", "dwmapi.dll",
    "iphlpapi.dll", "bcrypt.dll", "comctl32.dll", "shlwapi.dll", "version.dll", "ws2_32.dll",
    "uxtheme.dll", "windowscodecs.dll", "crypt32.dll", "imm32.dll", "dinput8.dll", "psapi.dll",
}

# deliverable -> (machine, optional-header magic, is a DLL, names it must export)
DELIVERABLES = {
    "VeskTools.asi": (I386, PE32, True, {"CheminIni", "Reglage", "Journal", "Crochet_Pointeur",
                                         "D3D9_Methodes", "D3D9_SurDevice", "AjouterTic",
                                         "Gamepad_Demarrer", "Clavier_NbActions", "Clavier_Action",
                                         "Clavier_Touche", "Clavier_EnCapture", "Clavier_Capturer",
                                         "Clavier_NomTouche", "Clavier_Definir", "Clavier_ParDefaut"}),
    "VeskRollback.asi": (I386, PE32, True, {"VeskRB_GetNetInfo", "VeskRB_SetDelay"}),
    "VeskExtra.asi": (I386, PE32, True, set()),
    "Tarn-Maps.asi": (I386, PE32, True, {"ExtraStagesState", "ExtraStagesHostReady", "VeskES_NoPredict"}),
    "VeskInstaller.exe": (AMD64, PE32PLUS, False, set()),
}

# deliverable -> texts it keeps as plain ASCII in its file, for the installer to find
PLAIN_TEXTS = {
    "VeskTools.asi": [b"SplitTriggers", b"IgnoreDevices"],
}


class Pe:
    def __init__(self, data):
        self.data = data
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe:pe + 4] != b"PE\0\0":
            raise ValueError("no PE signature")
        self.machine, nsections, _, _, _, optsize, self.characteristics = struct.unpack_from("<HHIIIHH", data, pe + 4)
        opt = pe + 24
        self.magic = struct.unpack_from("<H", data, opt)[0]
        dirs = opt + (96 if self.magic == PE32 else 112)
        self.directories = [struct.unpack_from("<II", data, dirs + 8 * i) for i in range(16)]
        sec = opt + optsize
        self.sections = [struct.unpack_from("<IIII", data, sec + 40 * i + 8) for i in range(nsections)]

    def offset(self, rva):
        for vsize, vaddr, rawsize, rawptr in self.sections:
            if vaddr <= rva < vaddr + max(vsize, rawsize):
                return rva - vaddr + rawptr
        raise ValueError(f"rva {rva:#x} outside every section")

    def cstring(self, rva):
        start = self.offset(rva)
        return self.data[start:self.data.index(b"\0", start)].decode("ascii")

    def exports(self):
        rva, size = self.directories[0]
        if not rva:
            return set()
        base = self.offset(rva)
        count, names = struct.unpack_from("<II", self.data, base + 24)[0], struct.unpack_from("<I", self.data, base + 32)[0]
        return {self.cstring(struct.unpack_from("<I", self.data, self.offset(names) + 4 * i)[0]) for i in range(count)}

    def imports(self):
        rva, _ = self.directories[1]
        found = set()
        pos = self.offset(rva) if rva else None
        while pos is not None:
            name_rva = struct.unpack_from("<I", self.data, pos + 12)[0]
            if not name_rva:
                break
            found.add(self.cstring(name_rva).lower())
            pos += 20
        return found


def check(path, machine, magic, is_dll, exports):
    problems = []
    data = path.read_bytes()
    pe = Pe(data)
    if pe.machine != machine:
        problems.append(f"machine {pe.machine:#x}, expected {machine:#x}")
    if pe.magic != magic:
        problems.append(f"optional header {pe.magic:#x}, expected {magic:#x}")
    if bool(pe.characteristics & IMAGE_FILE_DLL) != is_dll:
        problems.append("DLL flag wrong")
    missing = exports - pe.exports()
    if missing:
        problems.append(f"missing exports {sorted(missing)}")
    absent = [t.decode() for t in PLAIN_TEXTS.get(path.name, []) if t not in data]
    if absent:
        problems.append(f"plain texts missing {absent}")
    foreign = {d for d in pe.imports() if d not in SYSTEM_DLLS and not d.startswith("api-ms-win-")}
    if foreign:
        problems.append(f"imports non-system DLLs {sorted(foreign)}")
    return problems


def main():
    dist = Path(sys.argv[1])
    files = sorted(p for p in dist.iterdir() if p.is_file()) if dist.is_dir() else []
    if not files:
        print(f"no deliverable in {dist}")
        return 1
    failed = 0
    for path in files:
        if path.name not in DELIVERABLES:
            print(f"{path.name}: not a known deliverable")
            failed += 1
            continue
        problems = check(path, *DELIVERABLES[path.name])
        print(f"{path.name}: {'ok' if not problems else '; '.join(problems)}")
        failed += bool(problems)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
