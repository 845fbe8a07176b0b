"""Each plug-in's shipped settings file against the keys its code reads: a key the code
reads that the file does not hold fails, and so does a key of the file that no code
reads, so that the file a player gets names every setting with its default.

A key the code reads, found in the .cpp and .h files of the plug-in's folders:
- a call of one of the plug-in's readers (READERS) whose section and key are text
  literals or names of text constants the plug-in's sources define;
- a row of one of its tables of keys (TABLES), with the section the table reads under.
A reader call whose section or key is neither hands on a key that its caller names: it
must be listed in FORWARDS, so that a new way of reading keys cannot go unseen. Sections
that the plug-in reads from another file, or reads whole with keys the player chooses,
are in OTHER_SECTIONS and left out on both sides. The few keys that must stay out of the
shipped file (UNSHIPPED) fail when the file holds them.

Each key has one default: where the check sees a read's default (a text, a whole or real
number, or a constant the plug-in defines once; DEFAULT_AT says which argument, a key
table's row its "default" group), two reads of one key with defaults that differ fail,
and so does a shipped value other than the default read.

Tarn-Maps ships no settings file; instead every key its code reads has one default,
whether its file is absent or lacks the key: the check finds each key read in maps/ (by
a reader call, or in a key table), its default and where it lives, and fails on a key
read with two defaults, on a key whose default differs from the plug-in's built-in answer
for an absent file (BuiltInIniDefaults), on a built-in answer no code reads, and on a
reader call whose key or default it cannot see.

Run alone (settings_keys.py ROOT) it lists every key found, one "file<TAB>[section]
key" a line (for Tarn-Maps "where<TAB>file [section] key = default")."""
import configparser
import re
import sys
from pathlib import Path

TEXT = r'L?"([^"\\]*)"'
NAME = r"[A-Za-z_]\w*"
# a table that is an array of texts: every text of its initializer
ARRAY = r"\b{}\s*\[[^\]]*\]\s*=\s*\{{([^}}]*)\}}"

# plug-in -> the settings file it ships and the folders of its sources
PLUGINS = {
    "VeskTools": ("core/VeskTools.ini", ["core", "common/controls"]),
    "VeskRollback": ("rollback/VeskRollback.ini", ["rollback"]),
    "VeskExtra": ("extra/VeskExtra.ini", ["extra"]),
}

# plug-in -> reader -> (section: argument index or fixed name, key: argument index)
READERS = {
    "VeskTools": {
        "Reglage": (0, 1),
        "GetPrivateProfileIntA": (0, 1), "GetPrivateProfileIntW": (0, 1),
        "GetPrivateProfileStringA": (0, 1), "GetPrivateProfileStringW": (0, 1),
        "ReadInt": (0, 1), "Read": (0, 1),
        # the frame's module switches
        "interrupteur": ("VeskTools", 0),
    },
    "VeskRollback": {
        "GetPrivateProfileIntW": (0, 1), "GetPrivateProfileStringW": (0, 1),
        "ReadIntKey": ("Rollback", 1), "ReadTextKey": ("Rollback", 1),
        "ReadTakeoverKey": ("ReplayTakeover", 1), "ReadText": ("ReplayTakeover", 1),
        "key": ("ReplayTakeover", 0),
    },
    "VeskExtra": {
        "GetPrivateProfileIntA": (0, 1), "GetPrivateProfileIntW": (0, 1),
        "GetPrivateProfileStringA": (0, 1), "GetPrivateProfileStringW": (0, 1),
        "ReadInt": (0, 1), "ReadReal": (0, 1),
        "Flag": (0, 1), "Real": (0, 1), "Integer": (0, 1),
        "ReadOnOff": (1, 2), "ReadRealKey": ("BodyBounce", 1), "Switch": ("SoftEngineVelo", 0),
    },
}

# plug-in -> reader -> the index of its default argument; a reader not named here takes
# no default (a capacity) or hands on its caller's
DEFAULT_AT = {
    "VeskTools": {
        "Reglage": 2, "ReadInt": 2, "interrupteur": 1,
        "GetPrivateProfileIntA": 2, "GetPrivateProfileIntW": 2,
        "GetPrivateProfileStringA": 2, "GetPrivateProfileStringW": 2,
    },
    "VeskRollback": {
        "GetPrivateProfileIntW": 2, "GetPrivateProfileStringW": 2,
        "ReadIntKey": 3, "ReadTextKey": 3, "ReadTakeoverKey": 3, "key": 2,
    },
    "VeskExtra": {
        "GetPrivateProfileIntA": 2, "GetPrivateProfileIntW": 2,
        "GetPrivateProfileStringA": 2, "GetPrivateProfileStringW": 2,
        "ReadInt": 2, "ReadReal": 2, "Flag": 2, "Real": 2, "Integer": 2,
        "ReadOnOff": 3, "ReadRealKey": 2, "Switch": 1,
    },
}
# The lambda readers below take (key, default).
LAMBDA_DEFAULT_AT = 1

# Reader calls in a lambda whose key is the lambda's parameter: (plug-in, file) -> the
# file whose calls of the lambda, by the name it is passed under, give the keys of the
# call's section.
LAMBDA_READERS = {
    ("VeskTools", "core/display/high_fps.cpp"): ("core/display/high_fps_cadence.cpp", "lire"),
    ("VeskTools", "core/replay/replay_menu.cpp"): ("core/replay/replay_menu.cpp", "lire"),
}

# plug-in -> (file, pattern of one row giving its key, section or None when the row
# gives it as its first text)
TABLES = {
    "VeskTools": [
        ("core/frame/frame.cpp", r'\{\s*' + TEXT + r'\s*,\s*(?P<default>\d+)\s*,\s*"\w+_Demarrer"\s*\}',
         "VeskTools"),
        # the keyboard's actions and menu keys: {key, label, stock code}
        ("common/controls/keyboard_settings.cpp", r'\{\s*' + TEXT + r'\s*,\s*"[^"]*"\s*,\s*(?:0x[0-9A-Fa-f]+|\d+)\s*\}',
         "Keyboard"),
    ],
    "VeskExtra": [
        ("extra/frame/starters.h", r'\{\s*' + TEXT + r'\s*,\s*(?P<default>\d+)\s*\}', "VeskExtra"),
        ("extra/costume/costume_settings.h", r'\{\s*(' + NAME + r'|' + TEXT + r')\s*,\s*' + TEXT +
         r'\s*,\s*(?P<default>-?\d+)\s*,\s*SettingsFile::kPlugin\s*\}', None),
        # the switch of each host jump, the row's last text
        ("extra/physics/bust_press.cpp", r'"[^"]*"\s*,\s*' + TEXT + r'\s*\}', "BustPress"),
        ("extra/physics/soft_body.cpp", r'"[^"]*"\s*,\s*' + TEXT + r'\s*\}', "SoftBody"),
        ("extra/music/console_music.cpp", ARRAY.format("kNameKeys"), "ConsoleMusicNames"),
    ],
}

# Keys a reader makes from a pattern: (plug-in, file) -> (section, pattern, the
# constant of the count and its file)
NUMBERED = {
    ("VeskExtra", "extra/physics/soft_body.cpp"): ("SoftBody", "Field{}", "kColumns", "extra/physics/soft_body.h"),
}

# Keys read only when their English name is absent: (plug-in, section, key)
ALIASES = {("VeskRollback", "ReplayTakeover", "StyleManette")}

# (plug-in, file, reader): why the call's key is not its own
FORWARDS = {
    ("VeskTools", "core/frame/frame.cpp", "Reglage"): "the switches' reader hands on the key it is given",
    ("VeskTools", "core/frame/frame.cpp", "GetPrivateProfileIntA"): "Reglage itself",
    ("VeskTools", "core/frame/frame.cpp", "interrupteur"): "a table's row",
    ("VeskTools", "core/display/high_fps.cpp", "Reglage"): "LAMBDA_READERS",
    ("VeskTools", "core/replay/replay_menu.cpp", "Reglage"): "LAMBDA_READERS",
    ("VeskTools", "core/options/mod_options.cpp", "GetPrivateProfileStringA"): "option definitions and option files",
    ("VeskTools", "core/options/mod_options.cpp", "GetPrivateProfileIntA"): "the options' own files",
    ("VeskTools", "common/controls/controls_windows.cpp", "GetPrivateProfileStringA"): "the profile's readers",
    ("VeskTools", "common/controls/controls_windows.cpp", "GetPrivateProfileIntA"): "the profile's readers",
    ("VeskTools", "common/controls/gamepad_settings.cpp", "Read"): "the switch texts' loop over named keys",
    ("VeskTools", "common/controls/keyboard_settings.cpp", "Read"): "a table's row",
    ("VeskRollback", "rollback/frame/settings.cpp", "GetPrivateProfileIntW"): "ReadIntKey",
    ("VeskRollback", "rollback/frame/settings.cpp", "GetPrivateProfileStringW"): "ReadTextKey",
    ("VeskRollback", "rollback/takeover/settings/takeover_settings.cpp", "ReadText"): "ReadTakeoverKey",
    ("VeskRollback", "rollback/takeover/settings/takeover_settings.cpp", "ReadTakeoverKey"): "the key lambda",
    ("VeskExtra", "extra/costume/costume_settings.cpp", "GetPrivateProfileIntA"): "a table's row",
    ("VeskExtra", "extra/frame/starters.cpp", "GetPrivateProfileIntA"): "a table's row",
    ("VeskExtra", "extra/music/console_music.cpp", "GetPrivateProfileStringW"): "a table's row",
    ("VeskExtra", "extra/physics/bust_press.cpp", "ReadInt"): "a table's row",
    ("VeskExtra", "extra/physics/module_pattern.cpp", "GetPrivateProfileIntA"): "ReadInt",
    ("VeskExtra", "extra/physics/module_pattern.cpp", "GetPrivateProfileStringA"): "ReadReal",
    ("VeskExtra", "extra/physics/soft_body.cpp", "ReadReal"): "NUMBERED, and the bones' own sections",
    ("VeskExtra", "extra/physics/soft_body.cpp", "ReadInt"): "a table's row, and the bones' own sections",
    ("VeskExtra", "extra/physics/velo/velo_install.cpp", "GetPrivateProfileStringA"): "ReadRealKey",
    ("VeskExtra", "extra/physics/velo/velo_install.cpp", "GetPrivateProfileIntA"): "ReadOnOff",
    ("VeskExtra", "extra/physics/velo/velo_loader.cpp", "GetPrivateProfileIntA"): "Switch",
    ("VeskExtra", "extra/skin/skin_settings.cpp", "GetPrivateProfileIntA"): "Flag and Integer",
    ("VeskExtra", "extra/skin/skin_settings.cpp", "GetPrivateProfileStringA"): "Real",
}


# Keys whose mere presence would change what the plug-in does: (plug-in, section, key) ->
# why. The file names them in a comment.
UNSHIPPED = {
    ("VeskRollback", "Rollback", "GameExeSha256"): "present, even empty, it replaces the digest built into the plug-in",
    ("VeskRollback", "Rollback", "Delay"): "present, even empty, it hides the French key Retard, and the installer adds "
                                           "a shipped key to a player's file that lacks it",
}

# plug-in -> sections read from another file or whole, with keys the player names; a
# name ending in ":" stands for every section it begins
OTHER_SECTIONS = {
    "VeskTools": {"GamepadLayouts"},
    "VeskRollback": {"Gimmicks"},
    "VeskExtra": {"Rollback", "Bone:"},
}


def strip_comments(text):
    """The code with comments blanked, texts kept."""
    return re.sub(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\])*"',
                  lambda m: m.group(0) if m.group(0).startswith('"') else " " * len(m.group(0)), text, flags=re.S)


def arguments(code, start):
    """The top-level arguments of the call whose '(' is at start."""
    found, depth, begin = [], 0, start + 1
    for k in range(start, len(code)):
        c = code[k]
        if c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
            if depth == 0:
                found.append(code[begin:k].strip())
                return found
        elif c == "," and depth == 1:
            found.append(code[begin:k].strip())
            begin = k + 1
    return found


CONSTANT = re.compile(r"\b(?:constexpr|const)\s+(?:char|wchar_t)\s*(?:const\s*)?\*?\s*(" + NAME +
                      r")\s*(?:\[\s*\])?\s*=\s*" + TEXT)


def constants(files):
    """{file: {name: text}} of the text constants each file defines, and {name: text} of
    those the sources define with one text."""
    per_file, seen = {}, {}
    for path in files:
        found = {m.group(1): m.group(2) for m in CONSTANT.finditer(strip_comments(path.read_text(errors="replace")))}
        per_file[path] = found
        for name, text in found.items():
            seen.setdefault(name, set()).add(text)
    return per_file, {name: texts.pop() for name, texts in seen.items() if len(texts) == 1}


def names_for(root, path, constants_found):
    """The names a file sees: its own, then those of the headers it includes, then those
    defined once in the plug-in."""
    per_file, unique = constants_found
    names = dict(unique)
    for header in re.findall(r'^\s*#\s*include\s+"([^"]+)"', path.read_text(errors="replace"), re.M):
        names.update(per_file.get(root / header, {}))
    names.update(per_file.get(path, {}))
    return names


def resolve(argument, names):
    m = re.fullmatch(TEXT, argument)
    if m:
        return m.group(1)
    return names.get(argument) if re.fullmatch(NAME, argument) else None


def sources(root, folders):
    return sorted(p for folder in folders for p in (root / folder).rglob("*") if p.suffix in (".cpp", ".h"))


DECLARED = re.compile(r"(?:const\s+)?[\w:<>]+(?:\s*[*&]+\s*|\s+)\w+")


def reader_calls(root, files, readers, found_constants):
    """(file, line, reader, arguments, the names the file sees) of every call of one of
    the readers in the files."""
    call = re.compile(r"(?<![\w:])(?:[\w\]\)]+(?:\.|->))?(" + "|".join(readers) + r")\s*\(")
    for path in files:
        rel = path.relative_to(root).as_posix()
        code = strip_comments(path.read_text(errors="replace"))
        names = names_for(root, path, found_constants)
        for m in call.finditer(code):
            yield rel, code.count("\n", 0, m.start()) + 1, m.group(1), arguments(code, m.end() - 1), names


def note_default(defaults, section, key, args, at, names, numbers, where):
    """Adds the default of a read, when the check sees it, to {(section, key): [(default, where)]}."""
    if at is None or len(args) <= at:
        return
    default = plugin_default(args[at], names, numbers)
    if default is not None:
        defaults.setdefault((section, key), []).append((default, where))


def reader_keys(root, plugin, files, found_constants, numbers, defaults):
    """{(section, key): where} of the reader calls, and the calls nothing explains; the
    defaults seen go into defaults."""
    keys, unexplained = {}, []
    readers = READERS[plugin]
    for rel, line, reader, args, names in reader_calls(root, files, readers, found_constants):
        section_at, key_at = readers[reader]
        if any(DECLARED.fullmatch(a) for a in args):
            continue  # the reader's own declaration or definition
        if len(args) <= key_at or (isinstance(section_at, int) and len(args) <= section_at):
            continue
        section = section_at if isinstance(section_at, str) else resolve(args[section_at], names)
        key = resolve(args[key_at], names)
        if section is not None and key is not None:
            where = f"{rel}:{line}"
            keys.setdefault((section, key), where)
            note_default(defaults, section, key, args, DEFAULT_AT[plugin].get(reader), names, numbers, where)
        elif section is not None and (plugin, rel) in LAMBDA_READERS:
            found, unseen = lambda_keys(root, *LAMBDA_READERS[(plugin, rel)], section, found_constants, numbers,
                                        defaults)
            keys.update(found)
            unexplained += unseen
        elif (plugin, rel, reader) not in FORWARDS:
            unexplained.append(f"{rel}:{line}: {reader}({', '.join(args)}) reads a key the check cannot see")
    return keys, unexplained


def lambda_keys(root, rel, name, section, found_constants, numbers, defaults):
    path = root / rel
    code = strip_comments(path.read_text(errors="replace"))
    names = names_for(root, path, found_constants)
    keys, unseen = {}, []
    for m in re.finditer(r"\b" + name + r"\(", code):
        args = arguments(code, m.end() - 1)
        where = f"{rel}:{code.count(chr(10), 0, m.start()) + 1}"
        if not args or DECLARED.fullmatch(args[0]):
            continue
        key = resolve(args[0], names)
        if key is None:
            unseen.append(f"{where}: {name}({', '.join(args)}) reads a key the check cannot see")
        else:
            keys[(section, key)] = where
            note_default(defaults, section, key, args, LAMBDA_DEFAULT_AT, names, numbers, where)
    return keys, unseen


def table_keys(root, plugin, found_constants, defaults):
    keys = {}
    for rel, row, section in TABLES.get(plugin, []):
        code = strip_comments((root / rel).read_text(errors="replace"))
        names = names_for(root, root / rel, found_constants)
        for m in re.finditer(row, code):
            where = f"{rel}:{code.count(chr(10), 0, m.start()) + 1}"
            if row.startswith(r"\b"):
                for text in re.findall(TEXT, m.group(1)):
                    keys.setdefault((section, text), where)
                continue
            default_group = m.re.groupindex.get("default")
            groups = [g for i, g in enumerate(m.groups(), 1) if g is not None and i != default_group]
            found_section = section if section is not None else resolve(groups[0], names) or groups[0]
            keys.setdefault((found_section, groups[-1]), where)
            if default_group is not None:
                defaults.setdefault((found_section, groups[-1]), []).append((int(m.group("default")), where))
    for (owner, _), (section, pattern, count, rel) in NUMBERED.items():
        if owner == plugin:
            n = int(re.search(r"\b" + count + r"\s*=\s*(\d+)", (root / rel).read_text()).group(1))
            keys.update({(section, pattern.format(i)): rel for i in range(n)})
    return keys


def int_constants(files):
    """{name: value} of the whole-number constants the sources define with one value."""
    seen = {}
    for path in files:
        for m in INT_CONSTANT.finditer(strip_comments(path.read_text(errors="replace"))):
            seen.setdefault(m.group(1), set()).add(int(m.group(2)))
    return {name: values.pop() for name, values in seen.items() if len(values) == 1}


def plugin_default(argument, names, numbers):
    """A default argument as a text, a whole or a real number; None when the check cannot
    see it."""
    if re.fullmatch(r"-?(?:\d+\.\d*|\.\d+)f?", argument):
        return float(argument.rstrip("f"))
    return default_of(argument, names, numbers)


def keys_read(root, plugin, defaults=None):
    """{(section, key): where} and the faults of one plug-in's sources; the defaults seen
    go into defaults, {(section, key): [(default, where)]}."""
    files = sources(root, PLUGINS[plugin][1])
    found_constants = constants(files)
    defaults = {} if defaults is None else defaults
    keys, unexplained = reader_keys(root, plugin, files, found_constants, int_constants(files), defaults)
    for found, where in table_keys(root, plugin, found_constants, defaults).items():
        keys.setdefault(found, where)
    kept = {k: w for k, w in keys.items() if not other_section(plugin, k[0]) and (plugin, *k) not in ALIASES}
    for k in [k for k in defaults if k not in kept]:
        del defaults[k]
    return kept, unexplained


def other_section(plugin, section):
    return any(section == other or (other.endswith(":") and section.startswith(other))
               for other in OTHER_SECTIONS.get(plugin, set()))


def values_shipped(path):
    """{(section, key): value} of a shipped settings file."""
    parser = configparser.ConfigParser(interpolation=None, delimiters=("=",))
    parser.optionxform = str
    parser.read_string(path.read_text())
    return {(section, key): parser[section][key] for section in parser.sections() for key in parser[section]}


# ---- Tarn-Maps

MAPS_FOLDER = "maps"
BUILT_IN = ("maps/frame/part_helpers.cpp", "BuiltInIniDefaults")
# The settings file each folder or file of maps reads (the longest path that starts the
# source's own wins).
MAPS_FILES = {
    "maps/extra_stages": "Tarn-ExtraStages.ini",
    "maps/crimson_vfx": "Tarn-Crimson-VFX.ini",
    "maps/crimson/crimson_audio.cpp": "Tarn-Crimson-Audio.ini",
    "maps/danger_zone/danger_zone.cpp": "Tarn-DangerZone.ini",
    "maps/danger_zone/dnz_complete.cpp": "Tarn-DNZ-Complete.ini",
}
# The readers: name -> (section, key, default) argument indices.
MAPS_READERS = {name: (0, 1, 2) for name in ("IniInt", "IniString", "CachedIniInt", "CachedIniString",
                                             "GetPrivateProfileIntA", "GetPrivateProfileStringA")}
# The key tables, X(section, key, default) rows of a macro: (file, macro) -> settings file.
MAPS_TABLES = {
    ("maps/extra_stages/core/settings.h", "TARN_ES_INT_KEYS"): "Tarn-ExtraStages.ini",
    ("maps/extra_stages/core/settings.h", "TARN_ES_TEXT_KEYS"): "Tarn-ExtraStages.ini",
    ("maps/crimson_vfx/vfx_settings.h", "TARN_VFX_INT_KEYS"): "Tarn-Crimson-VFX.ini",
    ("maps/crimson_vfx/vfx_settings.h", "TARN_VFX_TEXT_KEYS"): "Tarn-Crimson-VFX.ini",
}
# Keys made from a pattern, with their default: (file, key constant, default constant)
MAPS_NUMBERED = {
    ("maps/crimson_vfx/vfx_settings.h", "Generic", "kHandlerSwitchKey", "kHandlerSwitchDefault"):
        "Tarn-Crimson-VFX.ini",
    ("maps/crimson_vfx/vfx_settings.h", "Generic", "kHandlerSkipsKey", "kHandlerSkipsDefault"):
        "Tarn-Crimson-VFX.ini",
}
# (file, reader): why its calls hand on a key they are given
MAPS_FORWARDS = {
    ("maps/frame/part_helpers.cpp", "GetPrivateProfileIntA"): "IniInt itself",
    ("maps/frame/part_helpers.cpp", "GetPrivateProfileStringA"): "IniString itself",
    ("maps/crimson_vfx/vfx_settings.cpp", "IniInt"): "the cache",
    ("maps/crimson_vfx/vfx_settings.cpp", "IniString"): "the cache",
    ("maps/crimson_vfx/vfx_settings.cpp", "CachedIniInt"): "the key table's and the per-effect keys' readers",
    ("maps/crimson_vfx/vfx_settings.cpp", "CachedIniString"): "the key table's and the per-effect keys' readers",
    ("maps/extra_stages/core/settings.cpp", "IniInt"): "the key table's reader",
    ("maps/extra_stages/core/settings.cpp", "IniString"): "the key table's reader",
}
# Keys whose default their reader computes: (file, section, key) -> why
MAPS_COMPUTED = {
    ("Tarn-ExtraStages.ini", "Gimmicks", "AZUCHI2_FieldCount"): "the petal field's reader computes it",
}
# Built-in answers that no code reads: (file, section, key) -> why
MAPS_UNREAD = {
    ("Tarn-ExtraStages.ini", "Gimmicks", "AZUCHI2_PetalGeometry"): "the built-in answers hold it; nothing reads it",
}

INT_CONSTANT = re.compile(r"\b(?:constexpr|const)\s+(?:int|int32_t|uint32_t|DWORD|UINT)\s+(" + NAME +
                          r")\s*=\s*(-?\d+)\s*;")


def maps_file_of(rel):
    """The settings file a source of maps reads, or None."""
    found = [prefix for prefix in MAPS_FILES if rel == prefix or rel.startswith(prefix + "/")]
    return MAPS_FILES[max(found, key=len)] if found else None


def default_of(argument, names, numbers):
    """A default argument as a text or an integer; None when the check cannot see it."""
    m = re.fullmatch(TEXT, argument)
    if m:
        return m.group(1)
    if re.fullmatch(r"-?\d+", argument):
        return int(argument)
    if re.fullmatch(NAME, argument):
        return names.get(argument, numbers.get(argument))
    return None


def macro_rows(root, rel, macro):
    """(section, key, default, line) of the X(section, key, default) rows of a macro."""
    text = (root / rel).read_text(errors="replace")
    m = re.search(r"#\s*define\s+" + macro + r"\(X\)((?:[^\n]*\\\n)*[^\n]*)", text)
    if not m:
        return []
    line = text.count("\n", 0, m.start()) + 1
    return [(section, key, int(value) if re.fullmatch(r"-?\d+", value) else value.strip('"'), line)
            for section, key, value in re.findall(r'X\((\w+),\s*(\w+),\s*("[^"]*"|-?\d+)\)', m.group(1))]


def built_in_rows(root):
    """{(file, section, key): value text} of the plug-in's built-in answers."""
    rel, name = BUILT_IN
    text = strip_comments((root / rel).read_text(errors="replace"))
    body = re.search(r"\b" + name + r"\s*\[[^\]]*\]\s*=\s*\{(.*?)\};", text, re.S).group(1)
    row = r'\{\s*"([^"]+)",\s*"([^"]+)",\s*"([^"]+)",\s*"([^"]*)"\s*\}'
    return {(f, s, k): v for f, s, k, v in re.findall(row, body)}


def maps_keys(root):
    """{(file, section, key): {default: [where]}} of what maps reads, and the faults of
    reader calls the check cannot follow."""
    files = sources(root, [MAPS_FOLDER])
    found_constants = constants(files)
    numbers = {}
    for path in files:
        numbers.update({m.group(1): int(m.group(2)) for m in INT_CONSTANT.finditer(strip_comments(path.read_text(
            errors="replace")))})
    keys, unexplained = {}, []
    for rel, line, reader, args, names in reader_calls(root, files, MAPS_READERS, found_constants):
        if len(args) < 3 or any(DECLARED.fullmatch(a) for a in args[:3]):
            continue  # the reader's own declaration or definition ("sizeof text" may follow)
        at = MAPS_READERS[reader]
        section, key = resolve(args[at[0]], names), resolve(args[at[1]], names)
        where = f"{rel}:{line}"
        ini = maps_file_of(rel)
        if section is None or key is None or ini is None:
            if (rel, reader) not in MAPS_FORWARDS:
                unexplained.append(f"{where}: {reader}({', '.join(args)}) reads a key the check cannot see")
            continue
        default = default_of(args[at[2]], names, numbers)
        if default is None and (ini, section, key) not in MAPS_COMPUTED:
            unexplained.append(f"{where}: {reader}({', '.join(args)}) reads [{section}] {key} with a default "
                               f"the check cannot see")
            continue
        keys.setdefault((ini, section, key), {}).setdefault(default, []).append(where)
    for (rel, macro), ini in MAPS_TABLES.items():
        for section, key, default, line in macro_rows(root, rel, macro):
            keys.setdefault((ini, section, key), {}).setdefault(default, []).append(f"{rel}:{line}")
    for (rel, section, key_name, default_name), ini in MAPS_NUMBERED.items():
        names = names_for(root, root / rel, found_constants)
        pattern = names.get(key_name)
        default = default_of(default_name, names, numbers)
        if pattern is None or default is None:
            unexplained.append(f"{rel}: {key_name} or {default_name} is not a constant the check can see")
            continue
        keys.setdefault((ini, section, pattern.replace("%lu", "<id>")), {}).setdefault(default, []).append(rel)
    return keys, unexplained


def same_value(default, text):
    """Whether a code default equals a built-in text as the plug-in reads it (an integer
    key takes the text's leading decimal number)."""
    if isinstance(default, int):
        m = re.match(r"\s*[-+]?\d+", text)
        return m is not None and int(m.group(0)) == default
    return default == text


def check_maps_keys(root):
    """The faults of Tarn-Maps' settings: a key with two defaults, a default other than
    the built-in answer, a built-in answer nothing reads, a read the check cannot see."""
    keys, problems = maps_keys(root)
    built_in = built_in_rows(root)
    folded = {(f.lower(), s.lower(), k.lower()): k for f, s, k in keys}
    for (ini, section, key), defaults in sorted(keys.items()):
        if len(defaults) > 1:
            listed = "; ".join(f"{d!r} at {', '.join(w)}" for d, w in defaults.items())
            problems.append(f"{ini}: [{section}] {key} is read with {len(defaults)} defaults: {listed}")
    for (ini, section, key), text in sorted(built_in.items()):
        if (ini, section, key) in MAPS_UNREAD:
            continue
        found = folded.get((ini.lower(), section.lower(), key.lower()))
        if found is None:
            problems.append(f"{ini}: [{section}] {key} has a built-in answer but no code reads it")
            continue
        for default, where in keys[(ini, section, found)].items():
            if default is not None and not same_value(default, text):
                problems.append(f"{ini}: [{section}] {key} defaults to {default!r} ({', '.join(where)}) but its "
                                f"built-in answer is {text!r}")
    return problems


def same_default(default, other):
    """Whether two defaults of one key agree: two texts alike, two numbers equal, or a
    number and the text that reads as it (an integer key takes the text's leading decimal
    number)."""
    if isinstance(default, str):
        default, other = other, default
    if isinstance(default, str) or not isinstance(other, str):
        return default == other
    if isinstance(default, float):
        try:
            return float(other) == default
        except ValueError:
            return False
    return same_value(default, other)


def check_defaults(ini, defaults, values):
    """A key read with two defaults that differ, and a shipped value other than the
    default read."""
    problems = []
    for (section, key), found in sorted(defaults.items()):
        if any(not same_default(found[0][0], default) for default, _ in found[1:]):
            listed = "; ".join(f"{default!r} at {where}" for default, where in found)
            problems.append(f"{ini}: [{section}] {key} is read with {len(found)} defaults: {listed}")
            continue
        value = values.get((section, key))
        if value is not None and not same_default(found[0][0], value):
            problems.append(f"{ini}: [{section}] {key} is {value!r} in the file but defaults to {found[0][0]!r} "
                            f"({found[0][1]})")
    return problems


def check_settings_keys(root):
    problems = []
    for plugin, (ini, _) in PLUGINS.items():
        defaults = {}
        read, unexplained = keys_read(root, plugin, defaults)
        problems += unexplained
        values = values_shipped(root / ini)
        problems += check_defaults(ini, defaults, values)
        shipped = {k for k in values if not other_section(plugin, k[0])}
        unshipped = {(section, key) for owner, section, key in UNSHIPPED if owner == plugin}
        for section, key in sorted(set(read) - shipped - unshipped):
            problems.append(f"{ini}: [{section}] {key} is read ({read[(section, key)]}) but not in the file")
        for section, key in sorted(shipped - set(read)):
            problems.append(f"{ini}: [{section}] {key} is in the file but no code reads it")
        for section, key in sorted(shipped & unshipped):
            problems.append(f"{ini}: [{section}] {key} must stay out of the file: "
                            f"{UNSHIPPED[(plugin, section, key)]}")
    return problems + check_maps_keys(root)


if __name__ == "__main__":
    root = Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    for plugin in PLUGINS:
        read, unexplained = keys_read(root, plugin)
        for (section, key), where in sorted(read.items()):
            print(f"{where}\t[{section}] {key}")
        for line in unexplained:
            print(line)
    keys, unexplained = maps_keys(root)
    for (ini, section, key), defaults in sorted(keys.items()):
        for default, where in defaults.items():
            print(f"{', '.join(where)}\t{ini} [{section}] {key} = {default!r}")
    for line in unexplained + check_maps_keys(root):
        print(line)
