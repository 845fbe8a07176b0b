#!/usr/bin/env python3
"""Checks the release in dist/: it holds exactly the installer, one zip per component
with its plug-in and default settings file, and the stage module beside the installer;
each deliverable has the right PE kind and architecture, exports exactly the names listed
for it below, keeps the plain texts the installer looks for, and imports only Windows
system DLLs; each settings file holds its plug-in's section; the installer's release table
holds the digest of each plug-in its zips ship, and each compiled function entered from
outside removes the stack bytes its row of tests/emu/README.md gives and keeps EBX, ESI,
EDI and EBP (conventions.py). Before the release, the sources: every emitter of x86 code
the product folders define is named in tests/emu/README.md's table with the emulator test
that enters it (emitters.py), every function entered from outside and every pointer type
to code we do not compile has its row there, with the convention, stack bytes and answer
its declaration gives, which what the host's interface states of them must meet
(conventions.py), no host name is defined twice, nor one host offset under two names,
within one plug-in (host_names.py), no file of VeskRollback includes a folder of a layer
above its own (layers.py), and each shipped settings file holds exactly the keys its
plug-in's code reads (settings_keys.py)."""
import configparser
import hashlib
import struct
import sys
import zipfile
from pathlib import Path

from conventions import check_plugins, check_table
from emitters import check_emitters
from host_names import check_host_names
from layers import check_layers
from settings_keys import check_settings_keys

I386, AMD64 = 0x14C, 0x8664
PE32, PE32PLUS = 0x10B, 0x20B
IMAGE_FILE_DLL = 0x2000

SYSTEM_DLLS = {
    "kernel32.dll", "user32.dll", "gdi32.dll", "advapi32.dll", "shell32.dll", "comdlg32.dll",
    "ole32.dll", "oleaut32.dll", "msvcrt.dll", "ntdll.dll", "winmm.dll", "d3d9.dll", "dwmapi.dll",
    "iphlpapi.dll", "bcrypt.dll", "comctl32.dll", "shlwapi.dll", "version.dll", "ws2_32.dll",
    "uxtheme.dll", "windowscodecs.dll", "crypt32.dll", "imm32.dll", "dinput8.dll", "psapi.dll",
}

# deliverable -> (machine, optional-header magic, is a DLL)
DELIVERABLES = {
    "VeskTools.asi": (I386, PE32, True),
    "VeskRollback.asi": (I386, PE32, True),
    "VeskExtra.asi": (I386, PE32, True),
    "Tarn-Maps.asi": (I386, PE32, True),
    "VeskInstaller.exe": (AMD64, PE32PLUS, False),
}

# path in dist/ -> the entries of that zip (None: a file, not a zip); nothing else may be there
LAYOUT = {
    "VeskInstaller.exe": None,
    "VeskTools.zip": ["VeskTools.asi", "VeskTools.ini"],
    "VeskRollback.zip": ["scripts/VeskRollback.asi", "scripts/VeskRollback.ini"],
    "VeskExtra.zip": ["scripts/VeskExtra.asi", "scripts/VeskExtra.ini"],
    "VeskInstaller/modules/scripts/Tarn-Maps.asi": None,
}

# settings file -> the sections its plug-in reads
SETTINGS = {"VeskTools.ini": ["VeskTools"], "VeskRollback.ini": ["Rollback", "ReplayTakeover"],
            "VeskExtra.ini": ["VeskExtra"]}

# Every export of every deliverable, one row each: a module that adds an export adds its
# row here (the export itself is marked VESK_EXPORT in its source).
EXPORTS = [
    ("VeskTools.asi", "CheminIni"),
    ("VeskTools.asi", "Reglage"),
    ("VeskTools.asi", "Journal"),
    ("VeskTools.asi", "Crochet_Pointeur"),
    ("VeskTools.asi", "D3D9_Methodes"),
    ("VeskTools.asi", "D3D9_SurDevice"),
    ("VeskTools.asi", "AjouterTic"),
    ("VeskTools.asi", "Gamepad_Demarrer"),
    ("VeskTools.asi", "Clavier_NbActions"),
    ("VeskTools.asi", "Clavier_Action"),
    ("VeskTools.asi", "Clavier_Touche"),
    ("VeskTools.asi", "Clavier_EnCapture"),
    ("VeskTools.asi", "Clavier_Capturer"),
    ("VeskTools.asi", "Clavier_NomTouche"),
    ("VeskTools.asi", "Clavier_Definir"),
    ("VeskTools.asi", "Clavier_ParDefaut"),
    ("VeskTools.asi", "Lobby_Demarrer"),
    ("VeskTools.asi", "JoinFix_Demarrer"),
    ("VeskTools.asi", "Rematch_Demarrer"),
    ("VeskTools.asi", "Fiche_Demarrer"),
    ("VeskTools.asi", "Fiche_Correctifs"),
    ("VeskTools.asi", "Marque_DuMembre"),
    ("VeskTools.asi", "Marque_TousVeskTools"),
    ("VeskTools.asi", "Marque_TousNiveaux"),
    ("VeskTools.asi", "Marque_TousCorrectifs"),
    ("VeskTools.asi", "AoTFix_Demarrer"),
    ("VeskTools.asi", "ConsoleRestart_Demarrer"),
    ("VeskTools.asi", "AoT_RefuserSaut"),
    ("VeskTools.asi", "AoT_Arret"),
    ("VeskTools.asi", "AoT_Image"),
    ("VeskTools.asi", "AoT_Appliquer"),
    ("VeskTools.asi", "VeskTools_NiveauxRandom"),
    ("VeskTools.asi", "StageSlots_Demarrer"),
    ("VeskTools.asi", "StageSlots_Packs"),
    ("VeskTools.asi", "StageSlots_MapsActives"),
    ("VeskTools.asi", "add_entries_hook"),
    ("VeskTools.asi", "add_entries_before"),
    ("VeskTools.asi", "picture_hook"),
    ("VeskTools.asi", "picture_c"),
    ("VeskTools.asi", "name_hook"),
    ("VeskTools.asi", "name_c"),
    ("VeskTools.asi", "last_stage_c"),
    ("VeskTools.asi", "preview_hook"),
    ("VeskTools.asi", "open_hook"),
    ("VeskTools.asi", "select_hook"),
    ("VeskTools.asi", "unlock_hook"),
    ("VeskTools.asi", "menu_update_hook"),
    ("VeskTools.asi", "menu_update_before"),
    ("VeskTools.asi", "record_hook"),
    ("VeskTools.asi", "record_c"),
    ("VeskTools.asi", "texinfo_hook"),
    ("VeskTools.asi", "texinfo_c"),
    ("VeskTools.asi", "WiFiWired_Demarrer"),
    ("VeskTools.asi", "WiFiWired_Type"),
    ("VeskTools.asi", "Borderless_Demarrer"),
    ("VeskTools.asi", "Skip_Demarrer"),
    ("VeskTools.asi", "Ultrawide_Demarrer"),
    ("VeskTools.asi", "ZirizadOredo_Demarrer"),
    ("VeskTools.asi", "TEXTE_VERSION_VESKTOOLS"),
    ("VeskTools.asi", "HighFps_Demarrer"),
    ("VeskTools.asi", "HighFps_ImageAvecPas"),
    ("VeskTools.asi", "ModOptions_Demarrer"),
    ("VeskTools.asi", "mo_frame"),
    ("VeskTools.asi", "mo_frame_key"),
    ("VeskTools.asi", "mo_build_note"),
    ("VeskTools.asi", "mo_label_c"),
    ("VeskTools.asi", "mo_help_c"),
    ("VeskTools.asi", "mo_text_c"),
    ("VeskTools.asi", "mo_known_c"),
    ("VeskTools.asi", "mo_decide_c"),
    ("VeskTools.asi", "mo_errsnd_c"),
    ("VeskTools.asi", "mo_anim_note"),
    ("VeskTools.asi", "mo_record_c"),
    ("VeskTools.asi", "mo_texinfo_c"),
    ("VeskTools.asi", "mo_tick"),
    ("VeskTools.asi", "mo_record_suite"),
    ("VeskTools.asi", "mo_texinfo_suite"),
    ("VeskTools.asi", "mo_label_suite"),
    ("VeskTools.asi", "mo_help_suite"),
    ("VeskTools.asi", "mo_text_suite"),
    ("VeskTools.asi", "mo_known_suite"),
    ("VeskTools.asi", "mo_decide_suite"),
    ("VeskTools.asi", "mo_errsnd_suite"),
    ("VeskTools.asi", "mo_frame_suite"),
    ("VeskTools.asi", "mo_anim_suite"),
    ("VeskTools.asi", "mo_pads_suite"),
    ("VeskTools.asi", "mo_build_suite"),
    ("VeskTools.asi", "mo_rflayout_c"),
    ("VeskTools.asi", "mo_rfname_c"),
    ("VeskTools.asi", "mo_rfhelp_c"),
    ("VeskTools.asi", "mo_rfhide_c"),
    ("VeskTools.asi", "mo_rfdef_c"),
    ("VeskTools.asi", "mo_rfsave_c"),
    ("VeskTools.asi", "mo_rflast_c"),
    ("VeskTools.asi", "mo_play_note"),
    ("VeskTools.asi", "mo_play_suite"),
    ("VeskTools.asi", "mo_start_suite"),
    ("VeskTools.asi", "mo_start2_suite"),
    ("VeskTools.asi", "mo_curs_suite"),
    ("VeskTools.asi", "mo_rfname_suite"),
    ("VeskTools.asi", "mo_rfhelp_suite"),
    ("VeskTools.asi", "mo_rfsave_suite"),
    ("VeskTools.asi", "mo_rflast_suite"),
    ("VeskTools.asi", "mo_rfhide_suite"),
    ("VeskTools.asi", "mo_rflayout_suite"),
    ("VeskTools.asi", "mo_rfdef_suite"),
    ("VeskTools.asi", "ReplayMenu_Demarrer"),
    ("VeskTools.asi", "rm_update_before"),
    ("VeskTools.asi", "rm_update_after"),
    ("VeskTools.asi", "rm_watch_before"),
    ("VeskTools.asi", "rm_text_c"),
    ("VeskTools.asi", "rm_update_original"),
    ("VeskTools.asi", "rm_watch_original"),
    ("VeskTools.asi", "rm_sound_original"),
    ("VeskTools.asi", "rm_text_original"),
    ("VeskTools.asi", "rm_mute_moves"),
    ("VeskTools.asi", "LobbyChat_Demarrer"),
    ("VeskTools.asi", "LobbyName_Demarrer"),
    ("VeskTools.asi", "ArcadeConsole_Demarrer"),
    ("VeskTools.asi", "lc_chat_seen"),
    ("VeskTools.asi", "lc_lobby_seen"),
    ("VeskTools.asi", "lc_chat_original"),
    ("VeskTools.asi", "lc_lobby_original"),
    ("VeskTools.asi", "ConnFilter_Demarrer"),
    ("VeskTools.asi", "cf_apresPage"),
    ("VeskTools.asi", "cf_apresCharger"),
    ("VeskTools.asi", "cf_ranger"),
    ("VeskTools.asi", "cf_ejecter"),
    ("VeskTools.asi", "cf_txtRegion"),
    ("VeskTools.asi", "cf_txtConn"),
    ("VeskTools.asi", "cf_pageFn"),
    ("VeskTools.asi", "cf_chargerFn"),
    ("VeskTools.asi", "cf_pageCreer"),
    ("VeskTools.asi", "IntroOutroSkip_Demarrer"),
    ("VeskTools.asi", "after_note"),
    ("VeskTools.asi", "playwin_note"),
    ("VeskTools.asi", "next_note"),
    ("VeskTools.asi", "playwin_update"),
    ("VeskTools.asi", "after_update"),
    ("VeskTools.asi", "next_tramp"),
    ("VeskRollback.asi", "VeskRB_GetNetInfo"),
    ("VeskRollback.asi", "VeskRB_SetDelay"),
    ("VeskExtra.asi", "Extra_Ini"),
    ("VeskExtra.asi", "Extra_IniW"),
    ("VeskExtra.asi", "Extra_Journal"),
    ("VeskExtra.asi", "Hitbox_Demarrer"),
    ("VeskExtra.asi", "OpenBurst_Demarrer"),
    ("VeskExtra.asi", "BustPress_Demarrer"),
    ("VeskExtra.asi", "PS4Pressure_Demarrer"),
    ("VeskExtra.asi", "ConsoleMusic_Demarrer"),
    ("VeskExtra.asi", "SoftBody_Demarrer"),
    ("VeskExtra.asi", "SoftEngineVelo_Demarrer"),
    ("VeskExtra.asi", "Velo_LimitB"),
    ("VeskExtra.asi", "Velo_LimitC"),
    ("VeskExtra.asi", "Velo_PressLimit"),
    ("VeskExtra.asi", "Velo_PressScale"),
    ("VeskExtra.asi", "Velo_Split"),
    ("VeskExtra.asi", "Velo_Peak"),
    ("VeskExtra.asi", "Velo_PressVec"),
    ("VeskExtra.asi", "Velo_ClampOriginal"),
    ("VeskExtra.asi", "Velo_PressReturn"),
    ("VeskExtra.asi", "VoriZUR_Demarrer"),
    ("VeskExtra.asi", "SkinPassStub"),
    ("VeskExtra.asi", "SkinPasses"),
    ("VeskExtra.asi", "SkinCallTarget"),
    ("VeskExtra.asi", "Punish_Demarrer"),
    ("VeskExtra.asi", "Punish_DummyAiHook"),
    ("VeskExtra.asi", "PrePressure"),
    ("VeskExtra.asi", "PostPressure"),
    ("VeskExtra.asi", "StatefulCostumes_Demarrer"),
    ("VeskExtra.asi", "StatefulCostumes_ArchiveCommune"),
    ("VeskExtra.asi", "JournalCostumes"),
    ("VeskExtra.asi", "DangerCheckEntry"),
    ("VeskExtra.asi", "ScriptStart"),
    ("VeskExtra.asi", "InterpStep"),
    ("VeskExtra.asi", "OnScriptCommandCF"),
    ("VeskExtra.asi", "D1Tick"),
    ("VeskExtra.asi", "CamHook"),
    # C++ names, exported as the compiler spells them: the costume module's RuntimeGlue
    # functions, its log ring and host readers, and StateCostumes::Data::kModels, kOps, kGuards,
    # and CostumeFooter::Install and Poll
    ("VeskExtra.asi", "_ZN4vesk5extra11RuntimeGlue27EnableNativeTransitionBurstEb"),
    ("VeskExtra.asi", "_ZN4vesk5extra11RuntimeGlue27EnableNativeTransitionSoundEb"),
    ("VeskExtra.asi", "_ZN4vesk5extra11RuntimeGlue33EnableOriginalSchoolgirlParticlesEb"),
    ("VeskExtra.asi", "_ZN4vesk5extra11RuntimeGlue24EnableOnlineCostumeTrialEbb"),
    ("VeskExtra.asi", "_ZN4vesk5extra11RuntimeGlue22EnableRollbackCostumesEbb"),
    ("VeskExtra.asi", "_ZN4vesk5extra11RuntimeGlue7PrepareEPhPFvPKcE"),
    ("VeskExtra.asi", "_ZN4vesk5extra11RuntimeGlue11ArmRendererEv"),
    ("VeskExtra.asi", "_ZN4vesk5extra11RuntimeGlue13RendererArmedEv"),
    ("VeskExtra.asi", "_ZN4vesk5extra11RuntimeGlue9FlushLogsEv"),
    ("VeskExtra.asi", "_ZN4vesk5extra11RuntimeGlue13EventSelfTestEv"),
    ("VeskExtra.asi", "_ZN4vesk5extra11RuntimeGlue23ValidateAlternateTablesEv"),
    ("VeskExtra.asi", "_ZN4vesk5extra11RuntimeGlue22InstallAlternateTablesEv"),
    ("VeskExtra.asi", "_ZN4vesk5extra11RuntimeGlue23RollbackAlternateTablesEv"),
    ("VeskExtra.asi", "_ZN4vesk5extra11RuntimeGlue26ActivateControlBeforeMountEv"),
    ("VeskExtra.asi", "_ZN4vesk5extra14StatefulReload7RestoreEPKhjRKNS1_5HooksERNS1_6ResultE"),
    ("VeskExtra.asi", "_ZN4vesk5extra14PushCostumeLogEPKc"),
    ("VeskExtra.asi", "_ZN4vesk5extra16OnlineCostumeLogEPKc"),
    ("VeskExtra.asi", "_ZN4vesk5extra18IsOnlineRenderOnlyEv"),
    ("VeskExtra.asi", "_ZN4vesk5extra17ReadRecordedFrameERjPj"),
    ("VeskExtra.asi", "_ZN4vesk5extra13StateCostumes4Data7kModelsE"),
    ("VeskExtra.asi", "_ZN4vesk5extra13StateCostumes4Data4kOpsE"),
    ("VeskExtra.asi", "_ZN4vesk5extra13StateCostumes4Data7kGuardsE"),
    ("VeskExtra.asi", "_ZN4vesk5extra13CostumeFooter7InstallEPh"),
    ("VeskExtra.asi", "_ZN4vesk5extra13CostumeFooter4PollEv"),
    # the critical burst's particle silhouettes, cb::mask, and its emitter rows,
    # cb::ps4EmitterSpecs
    ("VeskExtra.asi", "_ZN4vesk5extra2cb4maskE"),
    ("VeskExtra.asi", "_ZN2cb15ps4EmitterSpecsE"),
    ("Tarn-Maps.asi", "ExtraStagesState"),
    ("Tarn-Maps.asi", "ExtraStagesHostReady"),
    ("Tarn-Maps.asi", "VeskES_NoPredict"),
]


def expected_exports(name):
    return {export for deliverable, export in EXPORTS if deliverable == name}


# deliverable -> texts it keeps as plain ASCII in its file: what the installer looks
# for, and the start-up line that tells a release with the Replay Takeover
PLAIN_TEXTS = {
    "VeskTools.asi": [b"SplitTriggers", b"IgnoreDevices"],
    "VeskRollback.asi": [b"Replay Takeover 2.7 integre"],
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


def check(name, data, machine, magic, is_dll):
    problems = []
    pe = Pe(data)
    if pe.machine != machine:
        problems.append(f"machine {pe.machine:#x}, expected {machine:#x}")
    if pe.magic != magic:
        problems.append(f"optional header {pe.magic:#x}, expected {magic:#x}")
    if bool(pe.characteristics & IMAGE_FILE_DLL) != is_dll:
        problems.append("DLL flag wrong")
    expected, actual = expected_exports(name), pe.exports()
    if expected - actual:
        problems.append(f"missing exports {sorted(expected - actual)}")
    if actual - expected:
        problems.append(f"unlisted exports {sorted(actual - expected)}")
    absent = [t.decode() for t in PLAIN_TEXTS.get(name, []) if t not in data]
    if absent:
        problems.append(f"plain texts missing {absent}")
    foreign = {d for d in pe.imports() if d not in SYSTEM_DLLS and not d.startswith("api-ms-win-")}
    if foreign:
        problems.append(f"imports non-system DLLs {sorted(foreign)}")
    return problems


def check_settings(name, data):
    parser = configparser.ConfigParser()
    try:
        parser.read_string(data.decode("ascii"))
    except (UnicodeDecodeError, configparser.Error) as error:
        return [f"not a settings file: {error}"]
    return [f"no [{section}] section" for section in SETTINGS[name] if not parser.has_section(section)]


def release_files(dist):
    """(where, name, bytes) of every file the layout names, and the layout's faults."""
    files, problems = [], []
    present = {p.relative_to(dist).as_posix() for p in dist.rglob("*") if p.is_file()}
    for extra in sorted(present - set(LAYOUT)):
        problems.append(f"{extra}: not part of the release")
    for path, entries in LAYOUT.items():
        if path not in present:
            problems.append(f"{path}: missing")
        elif entries is None:
            files.append((path, Path(path).name, (dist / path).read_bytes()))
        else:
            with zipfile.ZipFile(dist / path) as archive:
                names = archive.namelist()
                if sorted(names) != sorted(entries):
                    problems.append(f"{path}: holds {names}, expected {entries}")
                for entry in names:
                    files.append((f"{path}:{entry}", Path(entry).name, archive.read(entry)))
    return files, problems


def check_release_table(files):
    """The installer recognises the zips' plug-ins as official: it holds their digests."""
    installer = b"".join(data for where, _, data in files if where == "VeskInstaller.exe")
    problems = []
    for where, name, data in files:
        digest = hashlib.sha256(data).hexdigest()
        if ".zip:" in where and name.endswith(".asi") and digest.encode() not in installer:
            problems.append(f"{where}: its digest {digest} is not in the installer's release table")
    return problems


def main():
    root = Path(__file__).resolve().parent.parent
    unrun = check_emitters(root) + check_host_names(root) + check_layers(root) + check_settings_keys(root)
    conventions, rows = check_table(root)
    unrun += conventions
    for problem in unrun:
        print(problem)
    dist = Path(sys.argv[1])
    if not dist.is_dir():
        print(f"no release in {dist}")
        return 1
    files, problems = release_files(dist)
    problems += check_release_table(files)
    problems += check_plugins(root, rows, files)
    for problem in problems:
        print(problem)
    failed = len(problems)
    for where, name, data in files:
        if name in SETTINGS:
            found = check_settings(name, data)
        elif name in DELIVERABLES:
            found = check(name, data, *DELIVERABLES[name])
        else:
            found = ["not a known deliverable"]
        print(f"{where}: {'ok' if not found else '; '.join(found)}")
        failed += bool(found)
    return 1 if failed or unrun else 0


if __name__ == "__main__":
    sys.exit(main())
