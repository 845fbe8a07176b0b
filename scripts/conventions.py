"""The 32-bit calling conventions of the product: every compiled function that code we
do not compile enters (the game, Direct3D, XAudio2, Steam, our own emitted stubs), and
every pointer type through which the product calls code it does not compile, found in
the sources; the table of tests/emu/README.md that gives each its convention, stack bytes
and answer as declared, what the host's interface states of them, and the emulator test
that enters it; and the i686 plug-ins checked against that table.

The x86_64 test build has one convention, so only the table and the i686 build show a
slip (a missing stdcall, a wrong argument count): the callee would unbalance its
caller's stack. The rules the README states, read on the code the i686 product build
compiles (a region under `#if` on `__i386__`, `__x86_64__`, `_WIN64` or `VESK_TEST_SEAMS`
counts only when the i686 product build compiles it):
1. entered: a function defined with an explicit convention (VESK_CDECL, VESK_STDCALL,
   VESK_THISCALL, VESK_FASTCALL, __cdecl, __stdcall, __thiscall, __fastcall, the
   compiler's attribute, WINAPI, CALLBACK, APIENTRY, STDMETHODCALLTYPE), except DllMain
   and the callbacks only Windows calls, known by their signature (WINDOWS_CALLBACKS);
2. entered: a function without one whose address a reinterpret_cast turns into an
   integer or a void pointer (to write it into host memory or hand it to emitted code),
   unless it is an emitter: cdecl;
3. entered: each method of a class derived from one of FOREIGN_INTERFACES (this-call,
   the member functions' convention on i686);
4. host: a function pointer type (an alias, a field or variable, or a type written
   inline) with an explicit convention, except WINAPI, CALLBACK and APIENTRY ones (Windows'
   own functions, whose declarations the compiler checks);
5. host: a plain function pointer type (an alias or inline) through which the product
   calls at once what a template cast returns (`HostFunction<T>(address)(...)`): cdecl;
6. host: a plain function pointer field that a template cast through its own type fills
   (`f = HostFunction<decltype(f)>(address)`): cdecl.
An inline type is named by the last name in the cast's argument (its host offset or the
variable holding the address). Run alone (conventions.py ROOT) it lists what it finds,
one "kind<TAB>file<TAB>name<TAB>convention<TAB>stack bytes<TAB>answer" a line."""
import re
import subprocess
import sys
import tempfile
from pathlib import Path

from emitters import (ROW_CELL, TEST_NAME, emu_tests, find_emitters, functions, strip_comments_and_literals,
                      strip_directives, table_lines)

PRODUCT_FOLDERS = ("common", "core", "rollback", "extra", "maps")  # the installer is x86_64 only
CONVENTION_TOKENS = {
    "VESK_CDECL": "cdecl", "__cdecl": "cdecl",
    "VESK_STDCALL": "stdcall", "__stdcall": "stdcall", "STDMETHODCALLTYPE": "stdcall",
    "WINAPI": "stdcall", "CALLBACK": "stdcall", "APIENTRY": "stdcall",
    "VESK_THISCALL": "thiscall", "__thiscall": "thiscall",
    "VESK_FASTCALL": "fastcall", "__fastcall": "fastcall",
}
WINDOWS_TOKENS = {"WINAPI", "CALLBACK", "APIENTRY"}
CONVENTION = re.compile(r"\b(" + "|".join(CONVENTION_TOKENS) + r")\b")
ATTRIBUTE = re.compile(r"__attribute__\s*\(\(\s*(cdecl|stdcall|thiscall|fastcall)\s*\)\)")
CALLEE_CLEANS = {"stdcall", "thiscall", "fastcall"}
CONVENTIONS = {"cdecl", "stdcall", "thiscall", "fastcall"}

# Callbacks only Windows calls: (what it is, result type, parameter types).
WINDOWS_CALLBACKS = [
    ("thread procedure", {"DWORD", "unsigned long"}, [{"LPVOID", "void*", "PVOID"}]),
    ("window procedure", {"LRESULT"}, [{"HWND"}, {"UINT"}, {"WPARAM"}, {"LPARAM"}]),
    ("Windows hook procedure", {"LRESULT"}, [{"int"}, {"WPARAM"}, {"LPARAM"}]),
    ("window enumeration callback", {"BOOL"}, [{"HWND"}, {"LPARAM"}]),
    ("exception handler or filter", {"LONG"}, [{"EXCEPTION_POINTERS*", "PEXCEPTION_POINTERS"}]),
    ("fiber-local storage callback", {"void", "VOID"}, [{"void*", "PVOID"}]),
]
WINDOWS_ENTRY = "DllMain"
# Classes whose objects foreign code calls through their method table.
FOREIGN_INTERFACES = {"CallbackBase": "Steam runs a registered callback through its method table"}

# The i686 product build's view of the conditions the sources use.
I686_MACROS = {"__i386__": 1, "_WIN32": 1, "__x86_64__": 0, "_WIN64": 0, "VESK_TEST_SEAMS": 0}

# Bytes a parameter takes on the stack, by type (anything with * or & is a pointer).
EIGHT_BYTE_TYPES = {"uint64_t", "int64_t", "double", "long long", "unsigned long long", "ULONGLONG", "LONGLONG",
                    "UINT64", "INT64", "DWORD64", "std::uint64_t", "std::int64_t"}
FOUR_BYTE_TYPES = {
    "uintptr_t", "intptr_t", "uint32_t", "int32_t", "uint16_t", "int16_t", "uint8_t", "int8_t", "int", "unsigned",
    "unsigned int", "long", "unsigned long", "short", "unsigned short", "char", "unsigned char", "signed char",
    "bool", "float", "size_t", "wchar_t", "char16_t", "errno_t",
    "std::uintptr_t", "std::uint32_t", "std::int32_t", "std::uint16_t", "std::uint8_t", "std::size_t",
    "DWORD", "UINT", "INT", "BOOL", "LONG", "ULONG", "HRESULT", "WORD", "BYTE", "USHORT", "SHORT", "FLOAT",
    "HWND", "HANDLE", "HMODULE", "HINSTANCE", "WPARAM", "LPARAM", "LRESULT", "LPVOID", "PVOID", "LPCVOID",
    "SIZE_T", "ULONG_PTR", "UINT_PTR", "LONG_PTR", "INT_PTR", "DWORD_PTR", "LPCWSTR", "LPWSTR", "LPCSTR", "LPSTR",
    "HDC", "HBITMAP", "HFONT", "HMONITOR", "REFIID", "REFGUID",
}
FOUR_BYTE_PATTERN = re.compile(r"^(D3D[A-Z0-9_]+|_D3D[A-Z0-9_]+|XAUDIO2_\w+|DI\w+)$")  # Direct3D and audio enums


def blank(text):
    return re.sub(r"[^\n]", " ", text)


def condition_value(expression):
    """True, False, or None when the condition names something the i686 view does not know."""
    unknown = []

    def known(name):
        if name not in I686_MACROS:
            unknown.append(name)
            return "0"
        return str(I686_MACROS[name])

    text = re.sub(r"\bdefined\s*\(\s*(\w+)\s*\)|\bdefined\s+(\w+)", lambda m: known(m.group(1) or m.group(2)), expression)
    text = re.sub(r"\b([A-Za-z_]\w*)\b", lambda m: known(m.group(1)), text)
    if unknown:
        return None
    text = text.replace("&&", " and ").replace("||", " or ").replace("!=", " != ")
    text = re.sub(r"!(?!=)", " not ", text)
    try:
        return bool(eval(text, {"__builtins__": {}}))  # only digits, operators and parentheses remain
    except (SyntaxError, ValueError, TypeError, NameError):
        return None


def i686_view(text):
    """The source as the i686 product build compiles it: regions under a condition it
    does not meet blanked (lines kept); a condition on anything else keeps every branch."""
    out, frames = [], []  # frame: [active, a branch taken, undecided]
    for line in text.split("\n"):
        directive = re.match(r"\s*#\s*(if|ifdef|ifndef|elif|else|endif)\b(.*)", line)
        if directive:
            kind, rest = directive.group(1), directive.group(2).split("//")[0].strip()
            if kind in ("if", "ifdef", "ifndef"):
                value = condition_value(rest if kind == "if" else f"defined({rest})")
                if kind == "ifndef" and value is not None:
                    value = not value
                frames.append([value is not False, value is True, value is None])
            elif kind == "elif" and frames:
                frame = frames[-1]
                if frame[2]:
                    frame[0] = condition_value(rest) is not False
                else:
                    value = False if frame[1] else condition_value(rest)
                    frame[0], frame[1], frame[2] = value is not False, frame[1] or value is True, value is None
            elif kind == "else" and frames:
                frames[-1][0] = frames[-1][2] or not frames[-1][1]
            elif kind == "endif" and frames:
                frames.pop()
            out.append(line)
            continue
        out.append(line if all(frame[0] for frame in frames) else blank(line))
    return "\n".join(out)


def code_of(text):
    """The i686 view without comments, literals, directives and attributes, the
    convention attribute kept as its keyword (lines kept)."""
    code = strip_comments_and_literals(i686_view(text))
    code = ATTRIBUTE.sub(lambda m: f"__{m.group(1)}".ljust(len(m.group(0))), code)
    return strip_directives(code)


def split_top(text, separator=","):
    parts, depth, start = [], 0, 0
    for k, c in enumerate(text):
        depth += (c in "(<[{") - (c in ")>]}")
        if c == separator and depth == 0:
            parts.append(text[start:k])
            start = k + 1
    parts.append(text[start:])
    return [p.strip() for p in parts if p.strip()]


def closing(text, start, opening="(", closing_char=")"):
    """Index of the bracket closing the one at start; None when the statement ends first."""
    depth = 0
    for k in range(start, len(text)):
        c = text[k]
        if c == opening:
            depth += 1
        elif c == closing_char:
            depth -= 1
            if depth == 0:
                return k
        elif c in ";{}" and opening != "{":
            return None
    return None


def parameter_types(parameters):
    """The types of a parenthesised parameter list, names dropped."""
    inner = parameters.strip()
    inner = inner[1:closing(inner, 0)] if inner.startswith("(") else inner
    types = []
    for parameter in split_top(inner):
        parameter = re.sub(r"=.*$", "", parameter).strip()
        if parameter in ("void", "..."):
            continue
        if re.search(r"\(\s*[\w:]*\*", parameter):  # a function pointer parameter
            types.append("void*")
            continue
        words = re.sub(r"\b(const|volatile|struct|class|enum|unsigned\s+)\b", lambda m: m.group(0) if m.group(0).startswith("unsigned") else "", parameter)
        words = re.sub(r"\[[^\]]*\]", "*", words)  # an array parameter is a pointer
        words = words.replace("*", " * ").replace("&", " & ")
        tokens = words.split()
        if len(tokens) > 1 and re.match(r"^[A-Za-z_]\w*$", tokens[-1]) and tokens[-1] not in ("int", "long", "short", "char", "unsigned"):
            tokens = tokens[:-1]  # the parameter's name
        types.append(re.sub(r"\s*([*&])", r"\1", " ".join(tokens)).strip())
    return types


def type_size(name, structs):
    """Bytes a value of the type takes on the stack; None when the check does not know it."""
    if "*" in name or "&" in name:
        return 4
    name = name.replace("std::", "std::") if name.startswith("std::") else name
    if name in EIGHT_BYTE_TYPES:
        return 8
    if name in FOUR_BYTE_TYPES or FOUR_BYTE_PATTERN.match(name):
        return 4
    bare = name.split("::")[-1]
    if bare in structs:
        return (structs[bare] + 3) // 4 * 4
    return None


def struct_sizes(code):
    """Sizes of the file's plain records of scalar fields and arrays of them."""
    sizes = {}
    for m in re.finditer(r"\bstruct\s+(\w+)\s*\{", code):
        end = closing(code, m.end() - 1, "{", "}")
        if end is None:
            continue
        total = 0
        for field in code[m.end():end].split(";"):
            field = field.strip()
            if not field:
                continue
            if "(" in field:
                total = None
                break
            count = 1
            for dimension in re.findall(r"\[\s*(\d+)\s*\]", field):
                count *= int(dimension)
            types = parameter_types("(" + re.sub(r"\[[^\]]*\]", "", field) + ")")
            size = type_size(types[0], sizes) if types else None
            if size is None:
                total = None
                break
            total += 8 * count if size == 8 else size * count if "*" in types[0] else {
                "uint8_t": 1, "int8_t": 1, "char": 1, "bool": 1, "uint16_t": 2, "int16_t": 2}.get(types[0], size) * count
        if total is not None:
            sizes[m.group(1)] = total
    return sizes


def stack_bytes(convention, types, structs):
    """Bytes of the arguments on the stack (None when a type's size is unknown) and the
    unknown types."""
    total, unknown, registers = 0, [], {"thiscall": 1, "fastcall": 2}.get(convention, 0)
    for kind in types:
        size = type_size(kind, structs)
        if size is None:
            unknown.append(kind)
            continue
        in_register = registers > 0 and size == 4 and kind not in ("float", "FLOAT")
        if in_register:
            registers -= 1
            continue
        if convention == "thiscall":
            registers = 0  # only the first argument goes in ECX
        total += size
    return (None if unknown else total), unknown


def result_type(result):
    words = CONVENTION.sub(" ", result)
    words = re.sub(r'\b(static|inline|extern|constexpr|VESK_EXPORT|"C")\b', " ", words)
    return re.sub(r"\s*\*", "*", " ".join(words.split()))


# How the caller reads what a call returns: nothing, the whole of EAX, only AL (a bool or
# a byte), the x87 stack top, or EDX:EAX.
ANSWERS = ("void", "EAX", "AL", "ST0", "EDX:EAX")
BYTE_TYPES = {"bool", "uint8_t", "int8_t", "std::uint8_t", "std::int8_t", "char", "unsigned char", "signed char",
              "BYTE", "UCHAR", "CHAR", "BOOLEAN"}
FLOAT_TYPES = {"float", "double", "long double", "FLOAT", "DOUBLE"}
QUALIFIERS = re.compile(r"\b(static|inline|extern|constexpr|virtual|friend|const|volatile|typename|struct|class|enum|"
                        r"VESK_EXPORT)\b")


def answer_of(result, structs):
    """How a caller reads the answer of a function whose result type is written `result`
    (its text before the parameters, conventions and keywords included)."""
    text = re.split(r"[(,<=]", CONVENTION.sub(" ", result))[-1]
    if "*" in text or "&" in text:
        return "EAX"
    name = " ".join(QUALIFIERS.sub(" ", text).split())
    if name in ("void", "VOID"):
        return "void"
    if name in BYTE_TYPES:
        return "AL"
    if name in FLOAT_TYPES:
        return "ST0"
    if name in EIGHT_BYTE_TYPES:
        return "EDX:EAX"
    size = structs.get(name.split("::")[-1])
    return "EDX:EAX" if size is not None and 4 < size <= 8 else "EAX"


def windows_signature(result, types):
    """What Windows calls a function of this result and parameter types for; None."""
    for what, results, parameters in WINDOWS_CALLBACKS:
        if result in results and len(types) == len(parameters) and all(t in p for t, p in zip(types, parameters)):
            return what
    return None


def windows_callback(function):
    if function["name"] == WINDOWS_ENTRY:
        return "the DLL entry point"
    return windows_signature(result_type(function["result"]), parameter_types(function["parameters"]))


class Item:
    """A row the sources call for: a function entered from outside or a type called through."""

    def __init__(self, kind, file, name, convention, types, structs, line, result):
        self.kind, self.file, self.name, self.convention, self.line = kind, file, name, convention, line
        self.types = types
        self.bytes, self.unknown = (None, []) if types is None else stack_bytes(convention, types, structs)
        self.answer = "varies" if types is None else answer_of(result, structs)

    def bytes_text(self):
        return "varies" if self.types is None else str(self.bytes) if self.bytes is not None else "?"


def line_of(code, index):
    return code.count("\n", 0, index) + 1


def entered_functions(where, defined, structs):
    found, windows = [], []
    for function in defined:
        token = CONVENTION.search(function["result"])
        if token is None:
            continue
        what = windows_callback(function)
        if what is not None:
            windows.append((where, function["name"], what))
            continue
        convention = CONVENTION_TOKENS[token.group(1)]
        found.append(Item("entered", where, function["name"], convention, parameter_types(function["parameters"]),
                          structs, None, function["result"]))
    return found, windows


def interface_methods(where, code, structs):
    found = []
    for base in FOREIGN_INTERFACES:
        for m in re.finditer(r"\bclass\s+(\w+)[^{;]*:\s*public\s+(?:[\w:]*::)?" + base + r"\b[^{;]*\{", code):
            end = closing(code, m.end() - 1, "{", "}")
            body = code[m.end() - 1:end + 1] if end is not None else ""
            wrapped = f"class {m.group(1)} " + body + ";"
            for function in functions(wrapped):
                if function["member"] and function["name"].lstrip("~") != m.group(1):
                    found.append(Item("entered", where, f"{m.group(1)}::{function['name']}", "thiscall",
                                      ["void*"] + parameter_types(function["parameters"]), structs, None,
                                      function["result"]))
    return found


ADDRESS_TYPE = re.compile(r"(std::)?(u?int(ptr|32)_t|size_t)|DWORD|ULONG_PTR|UINT_PTR|LONG|ULONG|(const\s*)?void\s*\*|LPC?VOID")


def template_calls(code):
    """(name, type text, argument text, called at once, where) of every `name<type>(argument)`."""
    for m in re.finditer(r"\b(\w+)\s*<", code):
        end = closing(code, m.end() - 1, "<", ">")
        if end is None:
            continue
        j = end + 1
        while j < len(code) and code[j].isspace():
            j += 1
        if j >= len(code) or code[j] != "(":
            continue
        close = closing(code, j)
        if close is None:
            continue
        k = close + 1
        while k < len(code) and code[k].isspace():
            k += 1
        yield m.group(1), code[m.end():end].strip(), code[j + 1:close], k < len(code) and code[k] == "(", m.start()


def cast_functions(code):
    """Names whose address a reinterpret_cast turns into a value."""
    names = set()
    for name, type_text, argument, _, _ in template_calls(code):
        bare = re.fullmatch(r"\s*&?\s*(?:\w+::)*(\w+)\s*", argument)
        if name == "reinterpret_cast" and bare and ADDRESS_TYPE.fullmatch(type_text):
            names.add(bare.group(1))
    return names


PLAIN_FIELD = re.compile(r"\(\s*\*\s*(\w+)\s*\)\s*\(")
POINTER_TYPE = re.compile(r"\(\s*(" + "|".join(CONVENTION_TOKENS) + r")?\s*\*\s*(\w*)\s*\)\s*\(")


def argument_name(argument):
    """The host routine an inline type's cast names: the last name that is not a call."""
    names = [m.group(1) for m in re.finditer(r"\b([A-Za-z_]\w*)\b(?!\s*[(:])", argument)]
    return names[-1] if names else None


def host_types(where, code, structs, cast_fields):
    """The pointer types of rules 4 and 5; the fields a cast through decltype fills
    (rule 6) added to cast_fields."""
    found, aliases = [], {}
    for m in POINTER_TYPE.finditer(code):
        token, own_name = m.group(1), m.group(2)
        params_end = closing(code, m.end() - 1)
        if params_end is None:
            continue
        types = parameter_types(code[m.end() - 1:params_end + 1])
        statement_start = max(code.rfind(c, 0, m.start()) for c in ";{}") + 1
        before = code[statement_start:m.start()]
        alias = re.search(r"\busing\s+(\w+)\s*=\s*[^=]*$", before)
        template = "<" in before and re.search(r"\.\.\.|\btypename\b", code[statement_start - 200:m.start()]) and alias
        if alias:
            name, kind = alias.group(1), "alias"
        elif own_name:
            name, kind = own_name, "field"
        else:
            name, kind = None, "inline"
        if token is None:
            if alias:
                aliases[name] = (None, types, line_of(code, m.start()), before)
            continue
        if token in WINDOWS_TOKENS:
            continue
        convention = CONVENTION_TOKENS[token]
        variadic = "..." in code[m.end() - 1:params_end + 1] or bool(template and re.search(r"\bA\s*\.\.\.", code[m.end() - 1:params_end + 1]))
        if kind == "alias":
            aliases[name] = (convention, types, line_of(code, m.start()), before)
        if kind == "inline":
            continue  # named below, from the cast that holds it
        found.append(Item("host", where, name, convention, None if variadic else types, structs, line_of(code, m.start()),
                          before))
    for template, type_text, argument, called, at in template_calls(code):
        declared = re.fullmatch(r"decltype\s*\(\s*[\w.>\-]*?(\w+)\s*\)", type_text)
        if declared:
            cast_fields.add(declared.group(1))
            continue
        inline = POINTER_TYPE.search(type_text + "(")
        if inline and "(" in type_text and type_text.strip() not in aliases:
            token = inline.group(1)
            if token in WINDOWS_TOKENS or (token is None and not called):
                continue
            name = argument_name(argument)
            if name is None:
                continue
            params_start = type_text.find("(", inline.end() - 2)
            types = parameter_types(type_text[params_start:]) if params_start >= 0 else []
            convention = CONVENTION_TOKENS[token] if token else "cdecl"
            found.append(Item("host", where, name, convention, types, structs, line_of(code, at),
                              type_text[:inline.start()]))
        elif called and type_text in aliases and aliases[type_text][0] is None:
            _, types, line, result = aliases[type_text]
            found.append(Item("host", where, type_text, "cdecl", types, structs, line, result))
    unique = {}
    for item in found:
        unique.setdefault(item.name, item)
    return list(unique.values())


def discover(root):
    """The items the rules find, and the functions left out as Windows' callbacks."""
    sources = {}
    for folder in PRODUCT_FOLDERS:
        for path in sorted((root / folder).rglob("*")):
            if path.suffix in (".cpp", ".h"):
                sources[path.relative_to(root).as_posix()] = code_of(path.read_text(errors="replace"))
    items, windows, plain, local_names, cast_fields, plain_fields = [], [], {}, {}, set(), {}
    shared = {}
    for code in sources.values():
        for name, size in struct_sizes(code).items():
            shared.setdefault(name, size)
    for where, code in sources.items():
        structs = {**shared, **struct_sizes(code)}
        defined = functions(code)
        entered, left_out = entered_functions(where, defined, structs)
        items += entered + interface_methods(where, code, structs) + host_types(where, code, structs, cast_fields)
        for m in PLAIN_FIELD.finditer(code):
            end = closing(code, m.end() - 1)
            if end is not None:
                result = code[max(code.rfind(c, 0, m.start()) for c in ";{}") + 1:m.start()]
                plain_fields.setdefault(m.group(1), (where, parameter_types(code[m.end() - 1:end + 1]), structs, result))
        windows += left_out
        local_names[where] = {function["name"] for function in defined}
        for function in defined:
            if not function["member"] and not CONVENTION.search(function["result"]):
                plain.setdefault(function["name"], []).append((where, function, structs))
    for name in sorted(cast_fields & set(plain_fields)):
        where, types, structs, result = plain_fields[name]
        items.append(Item("host", where, name, "cdecl", types, structs, None, result))
    explicit = {(i.file, i.name) for i in items} | find_emitters(root)  # an emitter has its own table
    for where, code in sources.items():
        for name in sorted(cast_functions(code)):
            candidates = plain.get(name, [])
            if name in local_names[where]:
                chosen = [c for c in candidates if c[0] == where]
            else:
                chosen = [c for c in candidates if not c[1]["private"]]
                chosen = chosen if len(chosen) == 1 else []
            for file, function, structs in chosen[:1]:
                if (file, name) not in explicit:
                    explicit.add((file, name))
                    items.append(Item("entered", file, name, "cdecl", parameter_types(function["parameters"]), structs,
                                      None, function["result"]))
    return items, windows


# ---- the table

TABLE_HEADER = "Function"
NOT_YET = "not yet entered"
# What the host's interface states of a row, written apart from the declaration:
# "inferred" (nothing: to be checked in the game), "interface" (a method of a COM, Steam
# or XAudio2 interface, entered through the interface's own method type), or items
# among a convention, "<N> bytes" and "returns <answer>", comma-separated.
INFERRED, INTERFACE = "inferred", "interface"
GIVEN_ITEM = re.compile(r"^(?:(?P<convention>cdecl|stdcall|thiscall|fastcall)|(?P<bytes>\d+) bytes|"
                        r"returns (?P<answer>void|EAX|AL|ST0|EDX:EAX))$")


def parse_given(text):
    """{convention, bytes, answer} of what a Given cell states ("inferred" and "interface"
    state none of them, the latter with interface set); None when the cell is malformed."""
    given = {"convention": None, "bytes": None, "answer": None, "interface": text == INTERFACE}
    if text in (INFERRED, INTERFACE):
        return given
    for item in text.split(", "):
        m = GIVEN_ITEM.match(item)
        if m is None:
            return None
        kind = next(k for k, v in m.groupdict().items() if v is not None)
        if given[kind] is not None:
            return None
        given[kind] = m.group(kind)
    return given


def table_rows(readme):
    """[{name, file, convention, bytes, answer, given, tests, pending}] of the README's
    table whose first column is "Function"."""
    rows = []
    for name, file, cells in table_lines(readme, TABLE_HEADER, 7):
        words = cells[2].split()
        rows.append({"name": name, "file": file, "convention": words[0] if words else "", "bytes": cells[3],
                     "answer": cells[4], "given_text": cells[5], "given": parse_given(cells[5]),
                     "tests": ROW_CELL.findall(cells[6]), "pending": NOT_YET in cells[6]})
    return rows


# What the tests that call an interface method through its SDK's declaration use.
SDK_CALLER = "CallInterfaceMethod("


def tests_through_sdk(emu):
    """The tests of the files that call interface methods through their SDK's declaration."""
    return {f"{suite}.{name}" for path in emu.glob("*_test.cpp") if SDK_CALLER in (text := path.read_text())
            for suite, name in TEST_NAME.findall(text)}


def check_given(where, row, kind):
    """The faults between what the host's interface states of a row and the row (kind:
    "entered" for a function the host calls, "host" for a pointer type the product calls
    the host through)."""
    given = row["given"]
    if given is None:
        return [f"{where}: Given '{row['given_text']}' is none of '{INFERRED}', '{INTERFACE}' or a list of a "
                f"convention, '<N> bytes' and 'returns <{'|'.join(ANSWERS)}>'"]
    stated = (("convention", "convention"), ("bytes", "stack bytes"), ("answer", "answer"))
    return [f"{where}: the host's interface gives {label} {given[key]}, the row says {row[key]}"
            for key, label in stated if given[key] is not None and given[key] != row[key]
            and not (key == "convention" and meets_this_call(given, row))
            and not (key == "answer" and meets_answer(given["answer"], row["answer"], kind))]


def meets_answer(stated, declared, kind):
    """A declared answer that serves a stated one of another width: a function the host
    calls that sets the whole of EAX answers a caller that reads AL; a pointer type that
    reads nothing takes any answer left in a register (not one on the x87 stack, which it
    would leave there)."""
    if kind == "entered":
        return stated == "AL" and declared == "EAX"
    return declared == "void" and stated != "ST0"


def meets_this_call(given, row):
    """A fastcall declaration meets a stated this-call when the stated stack bytes are its
    own: `this` goes in ECX either way, and EDX is a scratch register to a this-call's
    caller, so its second register argument is one the declaration leaves unused."""
    return given["convention"] == "thiscall" and row["convention"] == "fastcall" and given["bytes"] == row["bytes"]


def check_table(root):
    """The faults between the sources and the table; the rows."""
    emu = root / "tests" / "emu"
    rows = table_rows(emu / "README.md")
    items, _ = discover(root)
    problems = []
    by_key = {}
    for item in items:
        by_key.setdefault((item.file, item.name), item)
    rows_by_key = {}
    for row in rows:
        key = (row["file"], row["name"])
        if key in rows_by_key:
            problems.append(f"tests/emu/README.md: {row['name']} ({row['file']}) has two rows")
        rows_by_key[key] = row
    for key, item in sorted(by_key.items()):
        if key not in rows_by_key:
            what = "a function entered from outside" if item.kind == "entered" else "a pointer type to code we do not compile"
            problems.append(f"{item.file}: {item.name}, {what} ({item.convention}, {item.bytes_text()} bytes, "
                            f"answer {item.answer}), has no row in tests/emu/README.md")
    tests = emu_tests(emu)
    through_sdk = tests_through_sdk(emu)
    for key, row in sorted(rows_by_key.items()):
        where = f"tests/emu/README.md: {row['name']} ({row['file']})"
        item = by_key.get(key)
        if item is None:
            problems.append(f"{where}: {row['file']} defines no such entered function or pointer type")
            continue
        if row["convention"] not in CONVENTIONS:
            problems.append(f"{where}: convention '{row['convention']}' is none of {sorted(CONVENTIONS)}")
        elif row["convention"] != item.convention:
            problems.append(f"{where}: the row says {row['convention']}, the source declares {item.convention}")
        if item.unknown:
            problems.append(f"{where}: the check does not know the size of {sorted(set(item.unknown))}")
        elif row["bytes"] != item.bytes_text():
            problems.append(f"{where}: the row says {row['bytes']} stack bytes, the source declares {item.bytes_text()}")
        if row["answer"] != item.answer:
            problems.append(f"{where}: the row says the answer is {row['answer']}, the source declares {item.answer}")
        problems += check_given(where, row, item.kind)
        if item.kind == "entered" and row["given"] and row["given"]["interface"] and row["tests"] and \
                not set(row["tests"]) & through_sdk:
            problems.append(f"{where}: an interface method's replacement names no test that calls it through the "
                            f"interface's method type ({SDK_CALLER.rstrip('(')} of tests/emu/stand_ins.h)")
        if not row["tests"] and not row["pending"]:
            problems.append(f"{where} names no test")
        problems += [f"{where}: no test {test} in tests/emu" for test in row["tests"] if test not in tests]
    return problems, rows


# ---- the i686 plug-ins

DELIVERABLE_OF_FOLDER = {"core": "VeskTools.asi", "rollback": "VeskRollback.asi", "extra": "VeskExtra.asi",
                         "maps": "Tarn-Maps.asi"}
SYMBOL_LINE = re.compile(r"^([0-9a-f]+) <(.*)>:$")
INSTRUCTION = re.compile(r"^\s*([0-9a-f]+):\s+(.*)$")
CALLEE_SAVED = ("ebx", "esi", "edi", "ebp")


FASTCALL_SYMBOL = re.compile(r"^@(_Z.+)@(\d+)$")


def demangle_fastcall(symbols):
    """The fastcall names objdump leaves mangled ("@_ZN...@8"), demangled with their @N."""
    mangled = [FASTCALL_SYMBOL.match(s) for s in symbols]
    mangled = [m for m in mangled if m]
    if not mangled:
        return symbols
    names = subprocess.run(["c++filt"], input="\n".join(m.group(1) for m in mangled), capture_output=True, text=True,
                           check=True).stdout.splitlines()
    renamed = dict(symbols)
    for m, name in zip(mangled, names):
        renamed[f"{name}@{m.group(2)}"] = renamed.pop(m.group(0))
    return renamed


def disassemble(path):
    """{symbol: [(address, instruction text)]} of a PE file's code, names demangled."""
    out = subprocess.run(["i686-w64-mingw32-objdump", "-d", "-C", "--no-show-raw-insn", str(path)],
                         capture_output=True, text=True, check=True).stdout
    symbols, current = {}, None
    for line in out.splitlines():
        symbol = SYMBOL_LINE.match(line)
        if symbol:
            current = symbols.setdefault(symbol.group(2), [])
            continue
        instruction = INSTRUCTION.match(line)
        if instruction and current is not None:
            current.append((int(instruction.group(1), 16), instruction.group(2).strip()))
    return demangle_fastcall(symbols)


def cold_part(symbol):
    return symbol.endswith(".cold") or symbol.endswith("[clone .cold]")


def padding(instruction):
    """Alignment filler between functions: a no-op, or a lea or mov of a register to itself."""
    if instruction.startswith(("nop", "xchg   %ax,%ax", "data16", "int3")):
        return True
    same = re.match(r"(lea|mov)\s+(0x0)?\(?%(\w+)(,%eiz,1)?\)?,%(\w+)$", instruction)
    return bool(same) and same.group(3) == same.group(5)


def unqualified(symbol):
    """"ns::Class::Name" of a demangled symbol, its parameters, clones and @N dropped."""
    text = re.sub(r"(@\d+)?(\.cold)?$", "", symbol)
    text = re.sub(r"\s*\[clone [^\]]*\]", "", text)
    depth, cut = 0, len(text)
    for k, c in enumerate(text):
        if c == "(" and depth == 0 and not text.startswith("(anonymous", k):
            cut = k
            break
        depth += (c == "<") - (c == ">")
    name = text[:cut].replace("(anonymous namespace)::", "")
    while re.search(r"<[^<>]*>", name):
        name = re.sub(r"<[^<>]*>", "", name)  # template arguments
    return name.split(" ")[-1]  # a template's result type goes first


def index_symbols(symbols):
    """{last name: [symbol]}, and the same under "Class::Name"."""
    index = {}
    for symbol in symbols:
        name = unqualified(symbol)
        parts = name.split("::")
        for key in {parts[-1], "::".join(parts[-2:])}:
            index.setdefault(key, []).append(symbol)
    return index


def writes(instruction, register):
    """Whether an AT&T instruction writes the register (its last operand, or implicitly)."""
    mnemonic, _, operands = instruction.partition(" ")
    operands = operands.strip()
    if mnemonic in ("push", "cmp", "test", "call", "jmp", "bt") or mnemonic.startswith("j") or mnemonic.startswith("cmp"):
        return False
    last = split_top(operands)[-1] if operands else ""
    if last == f"%{register}" or (mnemonic.startswith("xchg") and f"%{register}" in operands):
        return True
    implicit = {"esi": r"(movs|lods|cmps)[bwl]", "edi": r"(movs|stos|scas|cmps)[bwl]", "ebx": r"cpuid"}
    body = re.sub(r"^(rep|repz|repnz|repe|repne)\s+", "", instruction)
    return register in implicit and re.match(implicit[register] + r"\b", body) is not None


def check_function(symbol, code, expected, symbols):
    """Faults of one compiled function: a return removing other than `expected` bytes, a
    callee-saved register written without being kept."""
    problems, addresses = [], {address for address, _ in code}
    returns = 0
    for address, instruction in code:
        mnemonic = instruction.split()[0] if instruction else ""
        if mnemonic in ("ret", "repz", "rep") and "ret" in instruction:
            removed = re.search(r"\$0x([0-9a-f]+)", instruction)
            count = int(removed.group(1), 16) if removed else 0
            returns += 1
            if count != expected:
                problems.append(f"{symbol}: {instruction} at {address:#x} removes {count} bytes, the row says {expected}")
        elif mnemonic == "jmp":
            target = re.search(r"<(.*?)(\+0x[0-9a-f]+)?>", instruction)
            direct = re.match(r"jmp\s+([0-9a-f]+)", instruction)
            if direct and int(direct.group(1), 16) in addresses:
                continue
            returns += 1
            if target and target.group(2) is None and target.group(1) in symbols and target.group(1) != symbol:
                problems += check_function(target.group(1), symbols[target.group(1)], expected, {})
    if returns == 0:
        problems.append(f"{symbol}: no return found")
    for register in CALLEE_SAVED:
        written = any(writes(instruction, register) and not instruction.startswith("pop") and not padding(instruction)
                      for _, instruction in code)
        if not written:
            continue
        kept = re.compile(rf"push\s+%{register}|mov\s+%{register},-?(0x[0-9a-f]+)?\(%e[bs]p\)")
        back = re.compile(rf"pop\s+%{register}|mov\s+-?(0x[0-9a-f]+)?\(%e[bs]p\),%{register}" +
                          (r"|leave" if register == "ebp" else ""))
        pushed = any(kept.fullmatch(instruction) for _, instruction in code)
        restored = any(back.fullmatch(instruction) for _, instruction in code)
        if not (pushed and restored):
            problems.append(f"{symbol}: writes {register.upper()} without keeping it")
    return problems


def check_compiled(rows, plugins):
    """The entered rows against the i686 plug-ins ({deliverable name: path})."""
    problems, tables = [], {}
    for name, path in plugins.items():
        symbols = disassemble(path)
        tables[name] = (symbols, index_symbols(symbols))
    for row in rows:
        folder = row["file"].split("/")[0]
        wanted = [DELIVERABLE_OF_FOLDER[folder]] if folder in DELIVERABLE_OF_FOLDER else list(tables)
        if row.get("kind") == "host" or row["convention"] not in CONVENTIONS or not row["bytes"].isdigit():
            continue
        expected = int(row["bytes"]) if row["convention"] in CALLEE_CLEANS else 0
        found = False
        for deliverable in wanted:
            if deliverable not in tables:
                continue
            symbols, index = tables[deliverable]
            for symbol in index.get(row["name"], []):
                if cold_part(symbol) or re.search(r"\[clone \.", symbol):
                    continue
                found = True
                code = symbols[symbol] + [c for s in index.get(row["name"], []) if cold_part(s) for c in symbols[s]]
                problems += [f"{deliverable}: {p}" for p in check_function(symbol, code, expected, symbols)]
        if not found:
            problems.append(f"tests/emu/README.md: {row['name']} ({row['file']}) is not in the i686 build of "
                            f"{' or '.join(wanted)}")
    return problems


def check_plugins(root, rows, files):
    """The entered rows against the plug-ins of the release (files: (where, name, bytes))."""
    entered = {(i.file, i.name) for i in discover(root)[0] if i.kind == "entered"}
    chosen = [dict(row, kind="entered") for row in rows if (row["file"], row["name"]) in entered]
    with tempfile.TemporaryDirectory() as folder:
        plugins = {}
        for _, name, data in files:
            if name in DELIVERABLE_OF_FOLDER.values():
                path = Path(folder) / name
                path.write_bytes(data)
                plugins[name] = path
        return check_compiled(chosen, plugins)


if __name__ == "__main__":
    found, left_out = discover(Path(sys.argv[1]))
    for item in sorted(found, key=lambda i: (i.kind, i.file, i.name)):
        print(f"{item.kind}\t{item.file}\t{item.name}\t{item.convention}\t{item.bytes_text()}\t{item.answer}"
              + (f"\tunknown {item.unknown}" if item.unknown else ""))
    for where, name, what in sorted(left_out):
        print(f"windows\t{where}\t{name}\t{what}")
