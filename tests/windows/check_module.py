#!/usr/bin/env python3
"""Checks the PE tables of a built DLL with the cross toolchain's objdump:
the export table holds exactly the given names, and the DLL imports only
the allowed DLLs plus Windows system DLLs, never the MinGW runtime DLLs.

Usage: check_module.py <objdump> <dll> --exports name... --imports name...
"""
import re
import subprocess
import sys

# The Windows system DLLs a MinGW module may import (msvcrt is the C
# runtime every Windows installation carries).
SYSTEM_DLLS = {
    "kernel32.dll", "user32.dll", "gdi32.dll", "advapi32.dll", "msvcrt.dll", "ntdll.dll",
    "shell32.dll", "ole32.dll", "oleaut32.dll", "version.dll", "ws2_32.dll", "comctl32.dll",
    "shlwapi.dll", "bcrypt.dll", "ucrtbase.dll",
}
MINGW_RUNTIME = re.compile(r"^(libgcc_s.*|libstdc\+\+.*|libwinpthread.*|libgomp.*|libssp.*|libatomic.*)\.dll$")


def parse(dump):
    imports = [m.group(1) for m in re.finditer(r"^\s*DLL Name: (\S+)\s*$", dump, re.M)]
    exports = []
    counts = {}
    table = re.search(r"^\[Ordinal/Name Pointer\] Table\s*\n((?:\s+\[\s*\d+\]\s+\S+\s*\n?)*)", dump, re.M)
    if table:
        exports = re.findall(r"\[\s*\d+\]\s+(\S+)", table.group(1))
    for name, key in (("Export Address Table", "addresses"), (r"\[Name Pointer/Ordinal\] Table", "names")):
        m = re.search(rf"^\s*{name}\s+([0-9a-fA-F]+)\s*$", dump, re.M)
        if m:
            counts[key] = int(m.group(1), 16)
    return imports, exports, counts


def main():
    args = sys.argv[1:]
    if len(args) < 3 or "--exports" not in args or "--imports" not in args:
        sys.exit(__doc__)
    objdump, dll = args[0], args[1]
    want_exports = args[args.index("--exports") + 1:args.index("--imports")]
    allowed = {n.lower() for n in args[args.index("--imports") + 1:]} | SYSTEM_DLLS
    dump = subprocess.run([objdump, "-p", dll], check=True, capture_output=True, text=True).stdout
    imports, exports, counts = parse(dump)

    failures = []
    if sorted(exports) != sorted(want_exports):
        failures.append(f"exports {exports}, expected exactly {want_exports}")
    # No export by ordinal only, either.
    if counts.get("addresses", 0) != len(want_exports):
        failures.append(f"export address table has {counts.get('addresses')} entries")
    for name in imports:
        if MINGW_RUNTIME.match(name.lower()):
            failures.append(f"imports the MinGW runtime DLL {name}")
        elif name.lower() not in allowed and not name.lower().startswith("api-ms-win-"):
            failures.append(f"imports {name}, which is neither allowed nor a system DLL")
    if not imports:
        failures.append("no import table found (objdump output not understood)")

    for failure in failures:
        print("FAIL:", failure)
    print("imports:", ", ".join(imports))
    print("exports:", ", ".join(exports))
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
