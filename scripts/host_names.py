"""The host names each plug-in defines, found in its sources: every host function, table
and record the plug-in reaches carries a name beginning with Game, and each is defined
once per plug-in, with its host offset and its convention beside it, so that two modules
can never disagree on either.

A definition, in a .cpp or .h file of the plug-in's folder or of common/ (compiled into
every plug-in): a declarator named Game... or kGame... of a declaration that begins with
const or constexpr (after inline, static or extern) at the start of a line or after ; {
or }, the first declarator or one after a comma, or a #define of such a name. kGameX and
GameX are one host name, so that a place cannot hide a second definition behind the
constant prefix. Run alone (host_names.py ROOT) it lists every name defined more than
once in any plug-in, in either spelling."""
import re
import sys
from pathlib import Path

from emitters import strip_comments_and_literals

# The plug-ins' folders.
PLUGINS = ("core", "rollback", "extra", "maps")
SHARED_FOLDER = "common"

HOST_NAME = r"k?Game[A-Z]\w*"
PREFIX = "k"
DECLARATION = re.compile(r"(?:^|(?<=[;{}]))[ \t]*(?:(?:inline|static|extern)\s+)*const(?:expr)?\b[^;]*;", re.M)
FIRST_DECLARATOR = re.compile(r"\b(" + HOST_NAME + r")\s*(?:=(?!=)|\{|\[)")
DEFINE = re.compile(r"^[ \t]*#[ \t]*define[ \t]+(" + HOST_NAME + r")\b", re.M)
OPENERS, CLOSERS = "([{", ")]}"


def later_declarators(statement, after):
    """The names declared after a comma at the statement's own level, from after on."""
    names, depth = [], 0
    for k in range(after, len(statement)):
        c = statement[k]
        depth += (c in OPENERS) - (c in CLOSERS)
        if c == "," and depth == 0:
            found = re.match(r"\s*(" + HOST_NAME + r")\s*(?:=(?!=)|\{|\[)", statement[k + 1:])
            if found:
                names.append(found.group(1))
    return names


def declared_names(statement):
    """The host names a const or constexpr declaration defines."""
    head = re.match(r"[^=({\[]*", statement).group(0)
    first = FIRST_DECLARATOR.match(statement, len(head) - len(re.search(r"\w*\s*$", head).group(0)))
    return ([first.group(1)] if first else []) + later_declarators(statement, len(head))


def definitions(path):
    """[(name, line)] of the host names the file defines."""
    text = path.read_text(errors="replace")
    found = [(m.group(1), text.count("\n", 0, m.start()) + 1) for m in DEFINE.finditer(text)]
    code = strip_comments_and_literals(text)
    for m in DECLARATION.finditer(code):
        line = code.count("\n", 0, m.start()) + 1
        found += [(name, line) for name in declared_names(m.group(0))]
    return found


def host_name(name):
    """The host name a spelling stands for: kGameX is GameX."""
    return name.removeprefix(PREFIX)


def plugin_definitions(root, plugin):
    """{host name: [file:line]} over the plug-in's folder and the shared one."""
    places = {}
    for folder in (plugin, SHARED_FOLDER):
        for path in sorted((root / folder).rglob("*")):
            if path.suffix not in (".cpp", ".h"):
                continue
            where = path.relative_to(root).as_posix()
            for name, line in definitions(path):
                places.setdefault(host_name(name), []).append(f"{where}:{line}")
    return places


def second_definitions(root, plugin):
    """One line per host name the plug-in defines more than once."""
    return [f"{plugin}: host name {name} defined {len(places)} times: {', '.join(places)}"
            for name, places in sorted(plugin_definitions(root, plugin).items()) if len(places) > 1]


def check_host_names(root):
    """The faults of every plug-in."""
    return [problem for plugin in PLUGINS for problem in second_definitions(root, plugin)]


if __name__ == "__main__":
    top = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent
    for plugin in PLUGINS:
        for problem in second_definitions(top, plugin):
            print(problem)
