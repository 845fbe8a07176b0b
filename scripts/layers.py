"""The layers of VeskRollback: each folder of rollback/ stands in one layer, and a file
includes only its own layer's folders and those below, so that the plug-in is built one
way, from the ground up to the root that ties the parts together. The order is the
README's layout table. An include of rollback/ is "rollback/<folder>/..." as every source
writes it; a folder the table does not name is a fault too, so that a new area is placed
before it is used. Run alone (layers.py ROOT) it lists every folder arrow between rollback/
folders, marks the upward ones, and gives their number and the number of upward includes."""
import re
import sys
from collections import defaultdict
from pathlib import Path

PLUGIN = "rollback"

# Lowest first; the folders of one layer may include each other.
LAYERS = [
    ("ground", ["frame", "diagnostics", "memory"]),
    ("loop", ["loop", "maths"]),
    ("photo and objects", ["photo", "objects"]),
    ("scene and stage", ["scene", "stage"]),
    ("net", ["net"]),
    ("phase and physics", ["phase", "physics"]),
    ("takeover and indicator", ["takeover", "indicator"]),
    ("root", ["plugin"]),
]
LEVEL = {folder: level for level, (_, folders) in enumerate(LAYERS) for folder in folders}

INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*"' + PLUGIN + r'/([^/"]+)/[^"]*"', re.M)


def includes(root):
    """[(file, line, from folder, to folder)] of every include of one rollback/ folder
    by a file of another."""
    found = []
    for path in sorted((root / PLUGIN).rglob("*")):
        if path.suffix not in (".cpp", ".h") or len(path.relative_to(root / PLUGIN).parts) < 2:
            continue
        source = path.relative_to(root / PLUGIN).parts[0]
        text = path.read_text(errors="replace")
        for m in INCLUDE.finditer(text):
            if m.group(1) != source:
                line = text.count("\n", 0, m.start()) + 1
                found.append((path.relative_to(root).as_posix(), line, source, m.group(1)))
    return found


def unplaced(root):
    """The folders of rollback/ the table leaves out."""
    return sorted(p.name for p in (root / PLUGIN).iterdir() if p.is_dir() and p.name not in LEVEL)


def upward(found):
    """The includes of a placed folder above its own (an unplaced one is its own fault)."""
    return [entry for entry in found
            if entry[2] in LEVEL and entry[3] in LEVEL and LEVEL[entry[3]] > LEVEL[entry[2]]]


def check_layers(root):
    """One line per fault: an unplaced folder or an include of a folder above."""
    problems = [f"{PLUGIN}/{folder}: a folder the layer table of scripts/layers.py does not place"
                for folder in unplaced(root)]
    for where, line, source, target in upward(includes(root)):
        problems.append(f"{where}:{line}: {source} includes {target}, a layer above its own")
    return problems


def report(root):
    found = includes(root)
    arrows = defaultdict(int)
    for _, _, source, target in found:
        arrows[(source, target)] += 1
    up = upward(found)
    up_arrows = {(source, target) for _, _, source, target in up}
    for (source, target), count in sorted(arrows.items()):
        print(f"{source:12} -> {target:12} {count:3}{'  upward' if (source, target) in up_arrows else ''}")
    for folder in unplaced(root):
        print(f"unplaced folder: {folder}")
    print(f"{len(arrows)} arrows, {len(up_arrows)} upward; {len(found)} includes, {len(up)} upward")


if __name__ == "__main__":
    report(Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent)
