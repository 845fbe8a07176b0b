"""The host names each plug-in defines, found in its sources: every host function, table
and record the plug-in reaches carries a name beginning with Game, and each is defined
once per plug-in, with its host offset and its convention beside it, so that two modules
can never disagree on either. The natives that a stage-interface copy expects in a slot
before it replaces them are host routines too, named k...Native.

A definition, in a .cpp or .h file of the plug-in's folder or of common/ (compiled into
every plug-in):
- a declarator named Game..., kGame... or k...Native of a declaration that begins with
  const or constexpr (after inline, static or extern), or with a type and then const
  (uint32_t const GameX = ...), at the start of a line or after ; { or }, the first
  declarator or one after a comma;
- a member of that name of an enum;
- a #define of such a name.
kGameX and GameX are one host name, so that a place cannot hide a second definition
behind the constant prefix.

Two faults: a host name defined more than once in a plug-in, and one host offset (a
non-zero number; 0 stands for a place not known yet) defined under two host names in a
plug-in. A name defined as another host name (GameX = GameY) takes that definition's
offset and is not a second definition of it. Run alone (host_names.py ROOT) it lists
every fault of every plug-in."""
import re
import sys
from pathlib import Path

from emitters import strip_comments_and_literals

# The plug-ins' folders.
PLUGINS = ("core", "rollback", "extra", "maps")
SHARED_FOLDER = "common"

HOST_NAME = r"(?:k?Game[A-Z]\w*|k[A-Z]\w*Native)"
PREFIX = "k"
TYPE_THEN_CONST = r"(?:[\w:<>]+[ \t]+)?"
DECLARATION = re.compile(r"(?:^|(?<=[;{}]))[ \t]*(?:(?:inline|static|extern)\s+)*" + TYPE_THEN_CONST +
                         r"const(?:expr)?\b[^;]*;", re.M)
FIRST_DECLARATOR = re.compile(r"\b(" + HOST_NAME + r")\s*(?:=(?!=)|\{|\[)")
DEFINE = re.compile(r"^[ \t]*#[ \t]*define[ \t]+(" + HOST_NAME + r")\b[ \t]*([^\n]*)", re.M)
ENUM = re.compile(r"\benum\b(?:\s+(?:class|struct))?(?:\s+\w+)?(?:\s*:\s*[\w:]+)?\s*\{([^}]*)\}")
ENUM_MEMBER = re.compile(r"(?:^|,)\s*(" + HOST_NAME + r")\b\s*(?:=\s*([^,]*))?")
NUMBER = re.compile(r"\(?\s*(0[xX][0-9a-fA-F]+|\d+)[uUlL]*\s*\)?")
QUALIFIED_NAME = re.compile(r"(?:\w+::)*(" + HOST_NAME + r")")
OPENERS, CLOSERS = "([{", ")]}"

def initializer(statement, after):
    """The text of the declarator's initializer that starts at after, up to the comma or
    the end of the statement at its own level."""
    depth = 0
    for k in range(after, len(statement)):
        c = statement[k]
        if c in OPENERS:
            depth += 1
        elif c in CLOSERS:
            if depth == 0:
                return statement[after:k]
            depth -= 1
        elif c in ",;" and depth == 0:
            return statement[after:k]
    return statement[after:]


def value_of(text):
    """A definition's value: the number it gives, the host name it repeats, or None."""
    text = text.strip().lstrip("=").strip()
    if text.startswith("{") and text.endswith("}"):
        text = text[1:-1].strip()
    number = NUMBER.fullmatch(text)
    if number:
        return int(number.group(1), 0)
    name = QUALIFIED_NAME.fullmatch(text)
    return host_name(name.group(1)) if name else None


def later_declarators(statement, after):
    """(name, value) of the declarators after a comma at the statement's own level."""
    found, depth = [], 0
    for k in range(after, len(statement)):
        c = statement[k]
        depth += (c in OPENERS) - (c in CLOSERS)
        if c == "," and depth == 0:
            m = re.match(r"\s*(" + HOST_NAME + r")\s*(?=(?:=(?!=)|\{|\[))", statement[k + 1:])
            if m:
                found.append((m.group(1), value_of(initializer(statement, k + 1 + m.end()))))
    return found


def declared_names(statement):
    """(name, value) of the host names a const or constexpr declaration defines."""
    head = re.match(r"[^=({\[]*", statement).group(0)
    first = FIRST_DECLARATOR.match(statement, len(head) - len(re.search(r"\w*\s*$", head).group(0)))
    found = [(first.group(1), value_of(initializer(statement, first.end(1))))] if first else []
    return found + later_declarators(statement, len(head))


def definitions(path):
    """[(name, line, value)] of the host names the file defines."""
    text = path.read_text(errors="replace")
    found = [(m.group(1), text.count("\n", 0, m.start()) + 1, value_of(m.group(2))) for m in DEFINE.finditer(text)]
    code = strip_comments_and_literals(text)
    for m in DECLARATION.finditer(code):
        line = code.count("\n", 0, m.start()) + 1
        found += [(name, line, value) for name, value in declared_names(m.group(0))]
    for m in ENUM.finditer(code):
        for member in ENUM_MEMBER.finditer(m.group(1)):
            line = code.count("\n", 0, m.start(1) + member.start(1)) + 1
            found.append((member.group(1), line, value_of(member.group(2)) if member.group(2) else None))
    return found


def host_name(name):
    """The host name a spelling stands for: kGameX is GameX."""
    return name.removeprefix(PREFIX) if name.startswith(PREFIX + "Game") else name


def plugin_definitions(root, plugin):
    """{host name: [(file:line, value)]} over the plug-in's folder and the shared one."""
    places = {}
    for folder in (plugin, SHARED_FOLDER):
        for path in sorted((root / folder).rglob("*")):
            if path.suffix not in (".cpp", ".h"):
                continue
            where = path.relative_to(root).as_posix()
            for name, line, value in definitions(path):
                places.setdefault(host_name(name), []).append((f"{where}:{line}", value))
    return places


def second_definitions(root, plugin):
    """One line per host name the plug-in defines more than once, and per host offset it
    defines under more than one host name."""
    places = plugin_definitions(root, plugin)
    problems = [f"{plugin}: host name {name} defined {len(found)} times: {', '.join(w for w, _ in found)}"
                for name, found in sorted(places.items()) if len(found) > 1]
    offsets = {}
    for name, found in places.items():
        for where, value in found:
            if isinstance(value, int) and value != 0:
                offsets.setdefault(value, {}).setdefault(name, where)
    for offset, names in sorted(offsets.items()):
        if len(names) > 1:
            listed = ", ".join(f"{name} ({where})" for name, where in sorted(names.items()))
            problems.append(f"{plugin}: host offset 0x{offset:X} defined under {len(names)} names: {listed}")
    return problems


def check_host_names(root):
    """The faults of every plug-in."""
    return [problem for plugin in PLUGINS for problem in second_definitions(root, plugin)]


if __name__ == "__main__":
    top = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent
    for problem in check_host_names(top):
        print(problem)
