"""The host names each plug-in defines, found in its sources: every host function, table
and record the plug-in reaches carries a name beginning with Game, and each is defined
once per plug-in, with its host offset and its convention beside it, so that two modules
can never disagree on either. The natives that a stage-interface copy expects in a slot
before it replaces them are host routines too, named k...Native.

A definition, in a .cpp or .h file of the plug-in's folder or of common/ (compiled into
every plug-in):
- a declarator of a declaration that begins with const or constexpr (after inline,
  static or extern), or with a type and then const (uint32_t const GameX = ...), at the
  start of a line or after ; { or }, the first declarator or one after a comma;
- a member of an enum;
- a #define.
kGameX and GameX are one host name, so that a place cannot hide a second definition
behind the constant prefix.

A host place is a function or data place inside the host image: a definition whose value
lies inside the image's code or data (past the start of its code, short of its size, and
none of the bounds common/host/host_game.h gives the layout by), under a host name (Game...,
k...Native) or under any name the plug-in uses as a host offset: one it adds to the host's
base (HostBase(), a base or hostBase variable, or the preferred base kHostPreferredBase),
or hands to one of its own functions in an argument that function adds to the base or
hands on in turn; or a class place, one it compares (== or !=) with an object's class
word less the host's base (see "the names a plug-in compares with a host class" below).
An element of a constant array is a host place too when the plug-in adds the array's
elements to the base or searches the array for a class word less the base; it is named
by its array and index (kStages[2]). A record's field offsets are added to the record,
and sizes, counts, masks and ids are neither added to the base nor compared with a class
word, so none of them is a host place whatever its value.

Two faults: a host name defined more than once in a plug-in, and one host place defined
under two names in a plug-in, whatever either is called (an array element counting as
one). A name defined as another (GameX = GameY, or an array element that names a
constant) takes that definition's offset and is not a second definition of it.
Run alone (host_names.py ROOT) it lists every fault of every plug-in."""
import re
import sys
from functools import lru_cache
from pathlib import Path

from emitters import functions, strip_comments_and_literals, strip_directives

# The plug-ins' folders.
PLUGINS = ("core", "rollback", "extra", "maps")
SHARED_FOLDER = "common"
# The host image's layout: where its code begins and ends, where its data begins, its size.
LAYOUT = "common/host/host_game.h"
LAYOUT_BOUNDS = ("kCodeBegin", "kCodeEnd", "kDataBegin", "kHostSizeOfImage")

HOST_NAME = r"(?:k?Game[A-Z]\w*|k[A-Z]\w*Native)"
ANY_NAME = r"(?:[A-Za-z_]\w*)"
PREFIX = "k"
TYPE_THEN_CONST = r"(?:[\w:<>]+[ \t]+)?"
DECLARATION = re.compile(r"(?:^|(?<=[;{}]))[ \t]*(?:(?:inline|static|extern)\s+)*" + TYPE_THEN_CONST +
                         r"const(?:expr)?\b[^;]*;", re.M)
ENUM = re.compile(r"\benum\b(?:\s+(?:class|struct))?(?:\s+\w+)?(?:\s*:\s*[\w:]+)?\s*\{([^}]*)\}")
NUMBER = re.compile(r"\(?\s*(0[xX][0-9a-fA-F]+|\d+)[uUlL]*\s*\)?")
QUALIFIED_NAME = re.compile(r"(?:\w+::)*(" + ANY_NAME + r")")
OPENERS, CLOSERS = "([{", ")]}"


class Names:
    """The patterns that find the definitions of names of one kind."""

    def __init__(self, name):
        self.first_declarator = re.compile(r"\b(" + name + r")\s*(?:=(?!=)|\{|\[)")
        self.later_declarator = re.compile(r"\s*(" + name + r")\s*(?=(?:=(?!=)|\{|\[))")
        self.define = re.compile(r"^[ \t]*#[ \t]*define[ \t]+(" + name + r")\b[ \t]*([^\n]*)", re.M)
        self.enum_member = re.compile(r"(?:^|,)\s*(" + name + r")\b\s*(?:=\s*([^,]*))?")


HOST_NAMES, ANY_NAMES = Names(HOST_NAME), Names(ANY_NAME)

# What makes a host offset an address: the host's base, under the names the sources give
# it, or the preferred base the host's own tables add; not after a minus, where the base
# is taken off an address.
BASE = r"(?<!-)(?<!-\s)(?:(?:\w+::)*\w*HostBase\(\)|\b(?:base|hostBase)\b|(?:\w+::)*kHostPreferredBase\b)"
# A name added to the base, as a whole term (not a factor of one).
ADDED_AFTER_BASE = re.compile(BASE + r"\s*\+\s*(?:\w+::)*(" + ANY_NAME + r")\b(?!\s*[*/(])")
ADDED_BEFORE_BASE = re.compile(r"(?<![\w.>*/])(?:\w+::)*(" + ANY_NAME + r")\s*\+\s*" + BASE)
CALL = re.compile(r"\b(" + ANY_NAME + r")\s*(?:<[^<>;(){}]*(?:<[^<>;(){}]*>[^<>;(){}]*)*>)?\s*\(")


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
    """A definition's value: the number it gives, the name it repeats, or None."""
    text = text.strip().lstrip("=").strip()
    if text.startswith("{") and text.endswith("}"):
        text = text[1:-1].strip()
    number = NUMBER.fullmatch(text)
    if number:
        return int(number.group(1), 0)
    name = QUALIFIED_NAME.fullmatch(text)
    return host_name(name.group(1)) if name else None


def later_declarators(statement, after, names):
    """(name, value) of the declarators after a comma at the statement's own level."""
    found, depth = [], 0
    for k in range(after, len(statement)):
        c = statement[k]
        depth += (c in OPENERS) - (c in CLOSERS)
        if c == "," and depth == 0:
            m = names.later_declarator.match(statement, k + 1)
            if m:
                found.append((m.group(1), value_of(initializer(statement, m.end()))))
    return found


def declared_names(statement, names):
    """(name, value) of the names a const or constexpr declaration defines."""
    head = re.match(r"[^=({\[]*", statement).group(0)
    first = names.first_declarator.match(statement, len(head) - len(re.search(r"\w*\s*$", head).group(0)))
    found = [(first.group(1), value_of(initializer(statement, first.end(1))))] if first else []
    return found + later_declarators(statement, len(head), names)


def source(path):
    return path.read_text(errors="replace")


# The parses below are kept per file text (never per path: a file may change between runs
# in one process, as the check's own tests change theirs).

def definitions(path, names=HOST_NAMES):
    """[(name, line, value)] of the names of a kind (host names unless told) the file
    defines."""
    return text_definitions(source(path), names)


@lru_cache(maxsize=None)
def text_definitions(text, names):
    found = [(m.group(1), text.count("\n", 0, m.start()) + 1, value_of(m.group(2)))
             for m in names.define.finditer(text)]
    code = strip_comments_and_literals(text)
    for m in DECLARATION.finditer(code):
        line = code.count("\n", 0, m.start()) + 1
        found += [(name, line, value) for name, value in declared_names(m.group(0), names)]
    for m in ENUM.finditer(code):
        for member in names.enum_member.finditer(m.group(1)):
            line = code.count("\n", 0, m.start(1) + member.start(1)) + 1
            found.append((member.group(1), line, value_of(member.group(2)) if member.group(2) else None))
    return found


def host_name(name):
    """The host name a spelling stands for: kGameX is GameX."""
    return name.removeprefix(PREFIX) if name.startswith(PREFIX + "Game") else name


def is_host_name(name):
    return re.fullmatch(HOST_NAME, name) is not None


def plugin_sources(root, plugin):
    """The .cpp and .h files of the plug-in's folder and the shared one."""
    return [path for folder in (plugin, SHARED_FOLDER) for path in sorted((root / folder).rglob("*"))
            if path.suffix in (".cpp", ".h")]


def plugin_definitions(root, plugin, names=HOST_NAMES):
    """{name: [(file:line, value)]} over the plug-in's folder and the shared one (host
    names under their host spelling)."""
    places = {}
    for path in plugin_sources(root, plugin):
        where = path.relative_to(root).as_posix()
        for name, line, value in definitions(path, names):
            places.setdefault(host_name(name), []).append((f"{where}:{line}", value))
    return places


ARRAY_DECLARATOR = re.compile(r"\b(" + ANY_NAME + r")\s*\[[^\]]*\]\s*=?\s*\{")


def array_definitions(path):
    """[(name, line, [element value])] of the constant arrays the file defines (an
    element's value as value_of gives it)."""
    return text_arrays(source(path))


@lru_cache(maxsize=None)
def text_arrays(text):
    code = strip_comments_and_literals(text)
    found = []
    for m in DECLARATION.finditer(code):
        for array in ARRAY_DECLARATOR.finditer(m.group(0)):
            brace = m.start() + array.end() - 1
            inner = code[brace + 1:closing(code, brace)]
            line = code.count("\n", 0, m.start() + array.start(1)) + 1
            found.append((array.group(1), line, [value_of(e) for e in split_top(inner) if e.strip()]))
    return found


def plugin_arrays(root, plugin):
    """[(name, file:line, [element value])] over the plug-in's folder and the shared one."""
    return [(name, f"{path.relative_to(root).as_posix()}:{line}", values)
            for path in plugin_sources(root, plugin) for name, line, values in array_definitions(path)]


def image_layout(root):
    """The bounds of the host image (a place lies strictly between the start of its code
    and its size, and on none of the bounds); no bounds without the layout header."""
    path = root / LAYOUT
    if not path.is_file():
        return None
    values = {name: value for name, _, value in definitions(path, ANY_NAMES)}
    bounds = [values.get(name) for name in LAYOUT_BOUNDS]
    bounds = [values.get(b) if isinstance(b, str) else b for b in bounds]  # a bound given as another
    return bounds if all(isinstance(b, int) for b in bounds) else None


def inside_image(value, layout):
    if not isinstance(value, int) or value == 0:
        return False
    if layout is None:
        return True
    code_begin, _, _, size = layout
    return code_begin < value < size and value not in layout


# ---- the names a plug-in uses as host offsets

def closing(code, opening):
    """The index of the bracket that closes the one at opening."""
    depth = 0
    for k in range(opening, len(code)):
        depth += (code[k] in OPENERS) - (code[k] in CLOSERS)
        if depth == 0:
            return k
    return len(code)


def split_top(text):
    """The comma-separated parts of a list at its own level."""
    parts, depth, begin = [], 0, 0
    for k, c in enumerate(text):
        depth += (c in OPENERS + "<") - (c in CLOSERS + ">")
        if c == "," and depth == 0:
            parts.append(text[begin:k])
            begin = k + 1
    return parts + [text[begin:]]


def calls(code):
    """(callee, [argument]) of every call in the code."""
    for m in CALL.finditer(code):
        opening = m.end() - 1
        inner = code[opening + 1:closing(code, opening)]
        yield m.group(1), [a.strip() for a in split_top(inner)] if inner.strip() else []


def parameter_names(parameters):
    """The names of a definition's parameters, in order (None where one has no name)."""
    opening = parameters.find("(")
    inner = parameters[opening + 1:closing(parameters, opening)] if opening >= 0 else ""
    found = []
    for parameter in split_top(inner) if inner.strip() else []:
        m = re.search(r"(\w+)\s*(?:\[[^\]]*\]\s*)*$", parameter.split("=")[0])
        found.append(m.group(1) if m else None)
    return found


def bare_name(argument):
    m = QUALIFIED_NAME.fullmatch(argument)
    return m.group(1) if m else None


def added_to_base(code):
    """The names the code adds to the host's base."""
    return {m.group(1) for m in ADDED_AFTER_BASE.finditer(code)} | {m.group(1) for m in ADDED_BEFORE_BASE.finditer(code)}


def usage_of(path):
    """What one file says of host offsets: per function it defines, (name, parameters,
    the parameters it adds to the base, [(callee, argument position, parameter)] of the
    parameters it hands on); and the file's calls and the names it adds to the base."""
    return text_usage(source(path))


@lru_cache(maxsize=None)
def text_usage(text):
    defined = [(f.name, f.parameters, {p for p in f.parameters if p in f.added}, f.handed)
               for f in text_functions(text)]
    code = strip_directives(strip_comments_and_literals(text))
    found_calls = [(callee, [bare_name(a) for a in arguments]) for callee, arguments in calls(code)]
    return defined, found_calls, added_to_base(code)


def offset_parameters(usages):
    """{function name: {argument position}} of the arguments the plug-in's functions add
    to the host's base, themselves or through another such argument."""
    found = {}
    for name, parameters, added, _ in (f for defined, _, _ in usages for f in defined):
        found.setdefault(name, set()).update(at for at, p in enumerate(parameters) if p in added)
    changed = True
    while changed:
        changed = False
        for name, parameters, _, handed in (f for defined, _, _ in usages for f in defined):
            for callee, at, parameter in handed:
                position = parameters.index(parameter)
                if at in found.get(callee, ()) and position not in found[name]:
                    found[name].add(position)
                    changed = True
    return found


def names_used_as_offsets(root, plugin):
    """The names the plug-in adds to the host's base or hands where an offset goes."""
    usages = [usage_of(path) for path in plugin_sources(root, plugin)]
    positions = offset_parameters(usages)
    used = set()
    for _, found_calls, added in usages:
        used |= added
        for callee, arguments in found_calls:
            used |= {arguments[at] for at in positions.get(callee, ()) if at < len(arguments) and arguments[at]}
    return {host_name(name) for name in used}


# ---- the names a plug-in compares with a host class
#
# An object's first word is its class table, an address in the host image; less the
# host's base it is a host offset, and a constant the code compares it with is a host
# place like one it adds to the base. The offset flows: out of a function that returns
# it, into a variable or a record field given it, into a parameter it is handed to. A
# constant (or a parameter, and then what is handed to it) compared with == or != with
# such a value is a class place; so is every element of a constant array handed with
# such a value to one call (a search of the array for it), or walked by a loop that
# compares its elements with it or adds them to the base. Relational comparisons are
# bounds, never places.

# The base as the sources take it off a class word; the whole value is that difference.
TAKEN_BASE = r"(?:(?:\w+::)*\w*HostBase\(\)|hostBase)"
TAKEN_OFF = re.compile(r"(.+?)\s*-\s*(?:" + TAKEN_BASE + r"|\(\s*" + TAKEN_BASE + r"\s*\))", re.S)
CAST = re.compile(r"\b(?:static|reinterpret)_cast\s*<[^<>;]*(?:<[^<>;]*>[^<>;]*)*>")
ASSIGNED = re.compile(r"(\.|->)?\s*\b(" + ANY_NAME + r")\s*(?:\[[^\]]*\]\s*)?=(?!=)")
RETURNED = re.compile(r"\breturn\b")
EQUALITY = re.compile(r"[=!]=")
RANGE_FOR = re.compile(r"\bfor\s*\(\s*(?:const\s+)?[\w:]+\s*&?\s*(" + ANY_NAME + r")\s*:\s*(?:\w+::)*(" + ANY_NAME +
                       r")\s*\)")
NAME_ONLY = re.compile(r"(?:\w+::)*(" + ANY_NAME + r")")
CALL_ONLY = re.compile(r"(?:\w+::)*(" + ANY_NAME + r")\s*\(")
MEMBER_ONLY = re.compile(r"[\w\[\]().>-]*?(?:\.|->)\s*(" + ANY_NAME + r")")


def opening(code, closer):
    """The index of the bracket that opens the one at closer."""
    depth = 0
    for k in range(closer, -1, -1):
        depth += (code[k] in CLOSERS) - (code[k] in OPENERS)
        if depth == 0:
            return k
    return 0


def unwrapped(expression):
    """An expression without its casts and the brackets around it."""
    text = CAST.sub("", expression).strip()
    while text.startswith("(") and closing(text, 0) == len(text) - 1:
        text = text[1:-1].strip()
    return text


def balanced(text):
    return sum((c in OPENERS) - (c in CLOSERS) for c in text) == 0


def left_operand(code, at):
    """The operand that ends before the operator at `at`: a name, a member, a call."""
    k = at
    while k > 0 and code[k - 1].isspace():
        k -= 1
    end = k
    while k > 0:
        c = code[k - 1]
        if c in ")]":
            k = opening(code, k - 1)
        elif c.isalnum() or c in "_.:":
            k -= 1
        elif c == ">" and k > 1 and code[k - 2] == "-":
            k -= 2
        else:
            break
    return code[k:end]


def right_operand(code, at):
    """The operand that starts after the operator ending at `at`."""
    k = at
    while k < len(code) and code[k].isspace():
        k += 1
    start = k
    while k < len(code):
        if code[k] in "([":
            k = closing(code, k) + 1
        elif code[k].isalnum() or code[k] in "_.:":
            k += 1
        elif code.startswith("->", k):
            k += 2
        else:
            break
    return code[start:k]


def statement_after(code, at):
    """The statement that begins at `at`: a block to its brace, else to its semicolon."""
    k = at
    while k < len(code) and code[k].isspace():
        k += 1
    if k < len(code) and code[k] == "{":
        return code[k:closing(code, k) + 1]
    end = code.find(";", k)
    return code[k:end if end >= 0 else len(code)]


class Function:
    """What one function definition says of host offsets: its name and parameters, the
    names it adds to the base, the parameters it hands on [(callee, argument position,
    parameter)]; and what class offsets can flow through: the values it assigns (to a
    variable or a record field), returns and hands to calls, the operands it compares
    with == or !=, and the range-for loops it runs."""

    def __init__(self, name, parameters, body):
        self.name, self.parameters = name, parameters
        self.added = added_to_base(body)
        self.calls = list(calls(body))
        self.handed = [(callee, at, argument) for callee, arguments in self.calls
                       for at, argument in enumerate(map(bare_name, arguments)) if argument in parameters]
        self.assigned = [(m.group(1) is not None, m.group(2), initializer(body, m.end()))
                         for m in ASSIGNED.finditer(body)]
        self.returned = [initializer(body, m.end()) for m in RETURNED.finditer(body)]
        self.compared = comparisons(body)
        self.loops = [(m.group(1), m.group(2), loop_facts(statement_after(body, m.end())))
                      for m in RANGE_FOR.finditer(body)]


def comparisons(code):
    """(left, right) operands of every == and != of the code."""
    return [(left_operand(code, m.start()), right_operand(code, m.end())) for m in EQUALITY.finditer(code)]


def loop_facts(loop):
    """What a loop's statement does with names: its calls, the names it adds to the base,
    its comparisons."""
    return list(calls(loop)), added_to_base(loop), comparisons(loop)


class ClassFlow:
    """What carries a class offset in a plug-in: the functions that return one, the
    record fields given one, and per function the positions of the parameters handed
    one."""

    def __init__(self):
        self.readers, self.fields, self.parameters = set(), set(), {}

    def size(self):
        return len(self.readers), len(self.fields), sum(map(len, self.parameters.values()))

    def carries(self, expression, names):
        """The value of the expression is a class offset (names: the function's own
        names that hold one)."""
        text = unwrapped(expression)
        taken = TAKEN_OFF.fullmatch(text)
        if taken and balanced(taken.group(1)):
            return True
        call = CALL_ONLY.match(text)
        if call and closing(text, call.end() - 1) == len(text) - 1:
            return call.group(1) in self.readers
        name = NAME_ONLY.fullmatch(text)
        if name:
            return name.group(1) in names
        member = MEMBER_ONLY.fullmatch(text)
        return bool(member) and member.group(1) in self.fields

    def local_names(self, function):
        """The function's own names that hold a class offset: its parameters handed one
        and the variables given one."""
        parameters = function.parameters
        names = {parameters[at] for at in self.parameters.get(function.name, ()) if at < len(parameters)} - {None}
        changed = True
        while changed:
            changed = False
            for field, name, value in function.assigned:
                if not field and name not in names and self.carries(value, names):
                    names.add(name)
                    changed = True
        return names

    def step(self, function):
        """Takes what one function says of class offsets; True when anything was new."""
        before = self.size()
        names = self.local_names(function)
        if any(self.carries(value, names) for value in function.returned):
            self.readers.add(function.name)
        self.fields |= {name for field, name, value in function.assigned if field and self.carries(value, names)}
        for callee, arguments in function.calls:
            for at, argument in enumerate(arguments):
                if self.carries(argument, names):
                    self.parameters.setdefault(callee, set()).add(at)
        return before != self.size()


def functions_of(path):
    """Every function the file defines, as Function."""
    return text_functions(source(path))


@lru_cache(maxsize=None)
def text_functions(text):
    return [Function(f["name"], parameter_names(f["parameters"]), f["body"]) for f in functions(text)]


def compared_names(compared, names, flow):
    """The bare names compared with == or != with a class offset."""
    found = set()
    for left, right in compared:
        for this, other in ((left, right), (right, left)):
            name = NAME_ONLY.fullmatch(unwrapped(this))
            if name and flow.carries(other, names):
                found.add(name.group(1))
    return found


def searched_arrays(function, names, flow):
    """The bare names handed to one call together with a class offset."""
    found = set()
    for _, arguments in function.calls:
        if any(flow.carries(a, names) for a in arguments):
            found |= {bare_name(a) for a in arguments if bare_name(a)}
    return found


def walked_arrays(function, names, flow, offsets):
    """The arrays a range-for walks whose element the loop compares with a class offset,
    adds to the base or hands where an offset goes."""
    found = set()
    for element, array, (loop_calls, added, compared) in function.loops:
        handed = any(arguments[at] == element for callee, arguments in loop_calls
                     for at in offsets.get(callee, ()) if at < len(arguments))
        if handed or element in added or element in compared_names(compared, names, flow):
            found.add(array)
    return found


def class_places(root, plugin, offsets):
    """(the names the plug-in compares with a class offset, itself or through a parameter
    it hands them to; the arrays it searches for one or walks to compare)."""
    every = [f for path in plugin_sources(root, plugin) for f in functions_of(path)]
    flow = ClassFlow()
    while any([flow.step(f) for f in every]):
        pass
    places, arrays, compared = set(), set(), {}
    for function in every:
        names = flow.local_names(function)
        found = compared_names(function.compared, names, flow)
        places |= found
        compared.setdefault(function.name, set()).update(at for at, p in enumerate(function.parameters) if p in found)
        arrays |= searched_arrays(function, names, flow) | walked_arrays(function, names, flow, offsets)
    changed = True
    while changed:
        changed = False
        for function in every:
            for callee, at, parameter in function.handed:
                position = function.parameters.index(parameter)
                if at in compared.get(callee, ()) and position not in compared[function.name]:
                    compared[function.name].add(position)
                    changed = True
    for _, found_calls, _ in (usage_of(path) for path in plugin_sources(root, plugin)):
        places |= {arguments[at] for callee, arguments in found_calls for at in compared.get(callee, ())
                   if at < len(arguments) and arguments[at]}
    return {host_name(name) for name in places}, arrays


def host_places(root, plugin):
    """{offset: {name: file:line}} of the plug-in's host places; an element of an array of
    places is named by its array and index."""
    layout = image_layout(root)
    usages = [usage_of(path) for path in plugin_sources(root, plugin)]
    used = names_used_as_offsets(root, plugin)
    compared, arrays = class_places(root, plugin, offset_parameters(usages))
    elements = [(name, where, values) for name, where, values in plugin_arrays(root, plugin)
                if name in arrays or name in used]
    named = {value for _, _, values in elements for value in values if isinstance(value, str)}
    places = used | compared | named
    offsets = {}
    for name, found in plugin_definitions(root, plugin, ANY_NAMES).items():
        if is_host_name(name) or name in places:
            for where, value in found:
                if inside_image(value, layout):
                    offsets.setdefault(value, {}).setdefault(name, where)
    for name, where, values in elements:
        for at, value in enumerate(values):
            if inside_image(value, layout):
                offsets.setdefault(value, {}).setdefault(f"{name}[{at}]", where)
    return offsets


def second_definitions(root, plugin):
    """One line per host name the plug-in defines more than once, and per host place it
    defines under more than one name."""
    places = plugin_definitions(root, plugin)
    problems = [f"{plugin}: host name {name} defined {len(found)} times: {', '.join(w for w, _ in found)}"
                for name, found in sorted(places.items()) if len(found) > 1]
    for offset, names in sorted(host_places(root, plugin).items()):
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
