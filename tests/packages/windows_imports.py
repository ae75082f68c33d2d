#!/usr/bin/env python3
"""Checks that Windows programs and DLLs load no DLL that a planted copy could stand in for.

    windows_imports.py FILE.exe|FILE.dll...

The loader looks for an imported DLL beside the program first, unless Windows maps it from
System32 as a known DLL (the KnownDLLs of every Windows from 7 on), or the program's manifest
redirects it to the system's side-by-side store (the common controls 6). Prints each file's
imports and every one outside those, and exits 1 when there is one. Only the standard library
is used.
"""

import struct
import sys

from windows_version import resource_directory

# Known DLLs on Windows 7 and on every later version; ntdll is always mapped first.
KNOWN_DLLS = {
    "advapi32.dll", "clbcatq.dll", "comdlg32.dll", "difxapi.dll", "gdi32.dll", "imagehlp.dll",
    "imm32.dll", "kernel32.dll", "msctf.dll", "msvcrt.dll", "normaliz.dll", "nsi.dll",
    "ntdll.dll", "ole32.dll", "oleaut32.dll", "psapi.dll", "rpcrt4.dll", "sechost.dll",
    "setupapi.dll", "shell32.dll", "shlwapi.dll", "user32.dll", "wldap32.dll", "ws2_32.dll",
}
COMMON_CONTROLS = b'name="Microsoft.Windows.Common-Controls"'


def imports(data):
    """The names of the DLLs in the import table, lower case."""
    _, offset = resource_directory(data)
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    optional = pe + 24
    magic = struct.unpack_from("<H", data, optional)[0]
    directories = optional + (112 if magic == 0x20B else 96)
    import_rva, import_size = struct.unpack_from("<II", data, directories + 8)
    names = []
    if import_size == 0:
        return names
    descriptor = offset(import_rva)
    while True:
        name_rva = struct.unpack_from("<I", data, descriptor + 12)[0]
        if name_rva == 0:
            break
        start = offset(name_rva)
        names.append(data[start:data.index(b"\0", start)].decode("ascii").lower())
        descriptor += 20
    return names


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    status = 0
    for path in sys.argv[1:]:
        with open(path, "rb") as source:
            data = source.read()
        allowed = set(KNOWN_DLLS)
        if COMMON_CONTROLS in data:
            allowed.add("comctl32.dll")
        names = imports(data)
        print(f"{path}: imports {' '.join(names)}")
        for name in names:
            if name not in allowed and not name.startswith("api-ms-win-"):
                print(f"{path}: {name} is no known DLL: a copy beside it would be loaded")
                status = 1
    sys.exit(status)


if __name__ == "__main__":
    main()
