"""The product's emitters of x86-32 code and its i686 routines, found in its sources, and
the table of tests/emu/README.md that names each with the emulator test that enters it.

An emitter, in a .cpp or .h file under a product folder (the rules the README states):
1. a function (not a class member) named Emit..., or Build... ending in Stub, Thunk,
   Trampoline, Gate, Wrapper, Relay, Block or Entry;
2. a function outside classes and unnamed namespaces that writes x86 code for its
   caller: it takes a CodeCursor&, or it returns bytes (std::vector<uint8_t>, Bytes) or
   fills a uint8_t `out` parameter and its body uses a code writer (StubBuilder,
   AppendBytes, AppendRel32, EncodeRel32, BuildJumpPatch, Emitter);
3. a function whose body holds inline assembly, and every label an __asm__ block makes
   global (.globl), except in the 64-bit build's *_x86_64.cpp.
Run alone (emitters.py ROOT) it lists what it finds, one "file<TAB>name" a line."""
import re
import sys
from pathlib import Path

PRODUCT_FOLDERS = ("common", "core", "rollback", "extra", "maps", "installer")
NAMED = re.compile(r"^(Emit[A-Z]\w*|Build\w*(Stub|Thunk|Trampoline|Gate|Wrapper|Relay|Block|Entry))$")
CURSOR_PARAMETER = re.compile(r"\bCodeCursor\s*&")
CODE_WRITERS = re.compile(r"\b(StubBuilder|AppendBytes|AppendRel32|EncodeRel32|BuildJumpPatch|Emitter)\b")
BYTES_RESULT = re.compile(r"(std::vector<uint8_t>|\bBytes)\s*$")
BYTES_OUT = re.compile(r"uint8_t\s*(\*\s*out\b|\(\s*&\s*out\s*\)|out\s*\[)")
INLINE_ASM = re.compile(r"\b(asm|__asm__)\b")
ASM_BLOCK = re.compile(r'__asm__\s*\(\s*R"\((.*?)\)"', re.S)
GLOBAL_LABEL = re.compile(r"\.globl\s+_?(\w+)")
NOT_NAMES = {"if", "for", "while", "switch", "return", "sizeof", "catch"}
TEST_NAME = re.compile(r"^TEST(?:_F|_P)?\((\w+),\s*(\w+)\)", re.M)
ROW_CELL = re.compile(r"`([^`]+)`")


def blank(text):
    return re.sub(r"[^\n]", " ", text)


LEXEMES = re.compile(r'//[^\n]*|/\*.*?(?:\*/|\Z)|R"([^(\s]*)\(.*?(?:\)\1"|\Z)|"(?:\\.|[^"\\])*(?:"|\Z)|\'(?:\\.|[^\'\\])*(?:\'|\Z)', re.S)


def strip_comments_and_literals(text):
    """The code with comments, strings and character literals blanked (lines kept)."""
    return LEXEMES.sub(lambda m: blank(m.group(0)), text)


def strip_directives(code):
    """Preprocessor lines and __attribute__((...)) blanked."""
    code = re.sub(r"(?m)^[ \t]*#(?:[^\n]*\\\n)*[^\n]*", lambda m: blank(m.group(0)), code)
    while (m := re.search(r"__attribute__\s*\(\(", code)) is not None:
        depth, k = 0, m.end() - 2
        while k < len(code):
            depth += {"(": 1, ")": -1}.get(code[k], 0)
            k += 1
            if depth == 0:
                break
        code = code[:m.start()] + blank(code[m.start():k]) + code[k:]
    return code


def function_of(header, body, private, member):
    """A definition's name, result, parameters and body; None for what is not a function."""
    header = re.sub(r"^template\s*<[^{]*?>\s*", "", header)
    depth, cut = 0, None
    for k, c in enumerate(header):
        if c == "(" and depth == 0:
            cut = k
            break
        depth += (c == "<") - (c == ">")
    found = re.search(r"([\w:~]+)\s*$", header[:cut]) if cut is not None else None
    if found is None or found.group(1).split("::")[-1] in NOT_NAMES:
        return None
    qualified = found.group(1)
    return {"name": qualified.split("::")[-1], "result": header[:found.start()].strip(), "parameters": header[cut:],
            "body": body, "private": private, "member": member or "::" in qualified}


def functions(text):
    """Every function defined at namespace or class level."""
    code = strip_directives(strip_comments_and_literals(text))
    found, scopes, start = [], [], 0  # scope: (kind, private, header, where its body opens, member)
    for brace in re.finditer(r"[;{}]", code):
        i, c = brace.start(), brace.group(0)
        at_declaration_level = not scopes or scopes[-1][0] in ("namespace", "class")
        if c == ";" and at_declaration_level:
            start = i + 1
        elif c == "{":
            header = code[start:i].strip()
            private = any(scope[1] for scope in scopes)
            if not at_declaration_level:
                scopes.append(("block", private, "", i, False))
            elif re.match(r"^(inline\s+)?namespace\b", header) or re.fullmatch(r'extern\s*""', header):
                scopes.append(("namespace", private or header == "namespace", header, i, False))
            elif re.search(r"\b(class|struct|union|enum)\b[^()]*$", header):
                scopes.append(("class", private, header, i, False))
            elif "(" in header and "=" not in header.split("(")[0]:
                scopes.append(("function", private, header, i, bool(scopes) and scopes[-1][0] == "class"))
            else:
                scopes.append(("data", private, header, i, False))
            start = i + 1
        elif c == "}" and scopes:
            kind, private, header, opened, member = scopes.pop()
            if kind == "function":
                function = function_of(header, code[opened + 1:i], private, member)
                if function is not None:
                    found.append(function)
            if not scopes or scopes[-1][0] in ("namespace", "class"):
                start = i + 1
    return found


def asm_labels(path, text):
    if path.name.endswith("_x86_64.cpp"):
        return set()
    return {label for block in ASM_BLOCK.findall(text) for label in GLOBAL_LABEL.findall(block)}


def is_emitter(function):
    free = not function["member"]
    public = free and not function["private"]
    if free and NAMED.match(function["name"]):
        return True
    if public and CURSOR_PARAMETER.search(function["parameters"]):
        return True
    returns_bytes = BYTES_RESULT.search(function["result"]) or BYTES_OUT.search(function["parameters"])
    if public and returns_bytes and CODE_WRITERS.search(function["body"]):
        return True
    return INLINE_ASM.search(function["body"]) is not None


def find_emitters(root):
    """{(file relative to root, name)} of every emitter of the product folders."""
    found = set()
    for folder in PRODUCT_FOLDERS:
        for path in sorted((root / folder).rglob("*")):
            if path.suffix not in (".cpp", ".h"):
                continue
            text = path.read_text(errors="replace")
            where = path.relative_to(root).as_posix()
            found |= {(where, f["name"]) for f in functions(text) if is_emitter(f)}
            found |= {(where, label) for label in asm_labels(path, text)}
    return found


def table_lines(readme, header, columns):
    """The cells of each row, of at least `columns` cells, of the README's tables whose
    first column is `header`, with the name and the file its first two cells give."""
    inside = False
    for line in readme.read_text().splitlines():
        cells = [cell.strip() for cell in line.strip().strip("|").split("|")] if line.startswith("|") else []
        if cells and cells[0] == header:
            inside = True
        elif not cells:
            inside = False
        elif inside and len(cells) >= columns and not set(cells[0]) <= set("-: "):
            names, files = ROW_CELL.findall(cells[0]), ROW_CELL.findall(cells[1])
            if names and files:
                yield names[0], files[0], cells


def table_rows(readme):
    """[(name, file, [tests])] of the README's table whose first column is "Emitter"."""
    return [(name, file, ROW_CELL.findall(cells[2])) for name, file, cells in table_lines(readme, "Emitter", 3)]


def emu_tests(folder):
    return {f"{suite}.{name}" for path in folder.glob("*_test.cpp") for suite, name in TEST_NAME.findall(path.read_text())}


def check_emitters(root):
    """The faults: an emitter without its row, a row whose function or test does not exist."""
    emu = root / "tests" / "emu"
    rows = table_rows(emu / "README.md")
    named = {(file, name) for name, file, _ in rows}
    tests = emu_tests(emu)
    problems = [f"{file}: emitter {name} has no row in tests/emu/README.md"
                for file, name in sorted(find_emitters(root) - named)]
    for name, file, entered_by in rows:
        path = root / file
        text = path.read_text(errors="replace") if path.is_file() else ""
        if name not in {f["name"] for f in functions(text)} | asm_labels(path, text):
            problems.append(f"tests/emu/README.md: {name} is not defined in {file}")
        if not entered_by:
            problems.append(f"tests/emu/README.md: {name} names no test")
        problems += [f"tests/emu/README.md: {name}: no test {test} in tests/emu" for test in entered_by
                     if test not in tests]
    return problems


if __name__ == "__main__":
    for file, name in sorted(find_emitters(Path(sys.argv[1]))):
        print(f"{file}\t{name}")
