#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""What a library exports, against what its headers declare.

  exports.py LIBRARY HEADER... [--uses HEADER...]

Every name LIBRARY exports (nm -D --defined-only) must be declared in one of
the installed HEADERs: its outermost and its innermost name (the class and
the member, or the namespace and the function) are names the headers'
code (not their comments) spells. And what a program of another project
needs across the library's boundary must be there: the vtable of every class
with virtual operations, the typeinfo of every class that has them or a base
(so that an exception of the library can be caught by its type), each name
declared extern. Exit status 0 when both hold; otherwise each fault is
printed and the status is 1.

A static archive (LIBRARY.a) exports what a shared object linked with it
would: its defined names of default visibility; the standard library's
templates it instantiates are the standard library's names and pass. The
headers after --uses are those of a library it builds on: their names may
stand in it (an inline function's copy, a class's typeinfo), but none is
required.
"""
import re
import subprocess
import sys

# Decorations nm puts in front of the class a symbol belongs to.
PREFIXES = ("typeinfo name for ", "typeinfo for ", "vtable for ", "VTT for ",
            "construction vtable for ", "guard variable for ", "non-virtual thunk to ",
            "virtual thunk to ")


def strip_nested(text, open_, close):
    """Text without what stands between open_ and close (nested), the brackets included."""
    out, depth = [], 0
    for c in text:
        if c == open_:
            depth += 1
        elif c == close:
            depth -= 1
        elif depth == 0:
            out.append(c)
    return "".join(out)


def code_of(path):
    """The header's code: comments and string literals removed."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
    text = re.sub(r"//[^\n]*", " ", text)
    return re.sub(r'"(\\.|[^"\\])*"', '""', text)


def shared(library):
    """(kind, name) of each name the shared object exports, as nm -D says them."""
    nm = subprocess.run(["nm", "-D", "--defined-only", "-C", library], check=True,
                        capture_output=True, text=True).stdout
    for line in nm.splitlines():
        parts = line.split(" ", 2)
        if len(parts) == 3:
            yield parts[1], parts[2]


# A mangled name of the standard library (std::, its abbreviations, and
# __gnu_cxx::), behind a typeinfo's, vtable's or guard variable's prefix.
STANDARD = re.compile(r"_Z(?:T[IVST]|GV)?(?:N[rVKRO]*)?(?:S[tabsiod]|9__gnu_cxx)")


def archived(library):
    """(kind, name) of each defined name of default visibility in the archive
    (kind u: unique in a process), the standard library's left out."""
    elf = subprocess.run(["readelf", "-sW", library], check=True, capture_output=True, text=True).stdout
    found = {}
    for line in elf.splitlines():
        parts = line.split()
        # Num: Value Size Type Bind Vis Ndx Name
        if len(parts) != 8 or parts[4] not in ("GLOBAL", "WEAK", "UNIQUE") or parts[5] != "DEFAULT" \
                or parts[6] == "UND":
            continue
        if not STANDARD.match(parts[7]):
            found[parts[7]] = "u" if parts[4] == "UNIQUE" else "T"
    mangled = list(found)
    names = subprocess.run(["c++filt"], input="\n".join(mangled), check=True, capture_output=True,
                           text=True).stdout.splitlines()
    return [(found[m], n) for m, n in zip(mangled, names)]


def main():
    if len(sys.argv) < 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    library, headers = sys.argv[1], sys.argv[2:]
    uses = []
    if "--uses" in headers:
        at = headers.index("--uses")
        headers, uses = headers[:at], headers[at + 1:]
    code = "\n".join(code_of(h) for h in headers)
    words = set(re.findall(r"[A-Za-z_]\w*", code + "\n".join(code_of(h) for h in uses)))

    exported = set()
    faults = []
    for kind, name in archived(library) if library.endswith(".a") else shared(library):
        exported.add(name)
        # The function-local statics of the standard library's inline
        # functions are unique in a process (kind u): they stay visible by
        # design, and they are the standard library's names, not ours.
        if kind == "u" and name.startswith("std::"):
            continue
        bare = name
        for prefix in PREFIXES:
            if bare.startswith(prefix):
                bare = bare[len(prefix):]
                break
        bare = re.sub(r"\[abi:\w+\]", "", strip_nested(strip_nested(bare, "(", ")"), "<", ">"))
        bare = bare.split(" ")[0] if not bare.startswith("operator") else bare
        path = [p.lstrip("~") for p in bare.split("::")]
        ends = {path[0], path[-1]}
        ends = {e for e in ends if not e.startswith("operator")}
        unknown = [e for e in ends if e not in words]
        if unknown or not path[0]:
            faults.append(f"exports a name no header declares: {name} ({kind})")

    # What consumers need.
    def has(prefix, cls):  # a class of the global namespace or of a namespace
        return any(e == prefix + cls or (e.startswith(prefix) and e.endswith("::" + cls)) for e in exported)

    # Scoped enumerations ("enum class Kind : std::uint8_t") are no classes.
    for m in re.finditer(r"(?<!enum )\bclass\s+(\w+)\s*(?:final\s*)?(:[^{]*)?\{", code):
        cls, base = m.group(1), m.group(2)
        body_start = m.end()
        depth, i = 1, body_start
        while depth and i < len(code):
            depth += {"{": 1, "}": -1}.get(code[i], 0)
            i += 1
        body = code[body_start:i]
        virtual = re.search(r"\bvirtual\b|\boverride\b", body) is not None
        if virtual and not has("vtable for ", cls):
            faults.append(f"does not export the vtable of {cls}")
        if (virtual or base) and not has("typeinfo for ", cls):
            faults.append(f"does not export the typeinfo of {cls}")
    for m in re.finditer(r"\bextern\s+(?!\"C\")[^;(]*?\b(\w+)\s*(\[[^\]]*\])?\s*;", code):
        var = m.group(1)
        if not any(e == var or e.endswith("::" + var) for e in exported):
            faults.append(f"does not export the variable {var}")

    for fault in faults:
        print(f"{library}: {fault}")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
