#!/usr/bin/env python3
"""Prints the version information a Windows program or DLL carries, as Explorer shows it.

    windows_version.py FILE.exe|FILE.dll...

One line per string (FILE: Key=Value), read from the file's version resource, so that the
package checks can compare them with the version and publisher the build was given. Exit status
1 when a file has no version resource. Only the standard library is used.
"""

import struct
import sys

RT_VERSION = 16


def resource_directory(data):
    """The resource section's file offset and the map from its addresses to file offsets."""
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        raise ValueError("not a Windows program")
    sections, optional_size = struct.unpack_from("<HxxxxxxxxxxxxH", data, pe + 6)
    optional = pe + 24
    magic = struct.unpack_from("<H", data, optional)[0]
    directories = optional + (112 if magic == 0x20B else 96)
    resource_rva = struct.unpack_from("<I", data, directories + 2 * 8)[0]
    table = optional + optional_size
    spans = []
    for i in range(sections):
        size, rva, raw_size, raw = struct.unpack_from("<IIII", data, table + 40 * i + 8)
        spans.append((rva, max(size, raw_size), raw))

    def offset(address):
        for rva, size, raw in spans:
            if rva <= address < rva + size:
                return address - rva + raw
        raise ValueError("address outside every section")

    return offset(resource_rva), offset


def first_entry(data, base, directory, want=None):
    named, numbered = struct.unpack_from("<HH", data, base + directory + 12)
    for i in range(named + numbered):
        name, target = struct.unpack_from("<II", data, base + directory + 16 + 8 * i)
        if want is None or name == want:
            return target
    return None


def version_resource(data):
    base, offset = resource_directory(data)
    entry = first_entry(data, base, 0, RT_VERSION)
    if entry is None:
        return None
    for _ in range(2):  # the resource's name, then its language
        entry = first_entry(data, base, entry & 0x7FFFFFFF)
    rva, size = struct.unpack_from("<II", data, base + entry)
    start = offset(rva)
    return data[start:start + size]


def strings(block):
    """Key=value pairs of every String in the StringFileInfo of a VS_VERSIONINFO block."""
    found = {}

    def walk(position, end):
        while position + 6 <= end:
            length, value_length, kind = struct.unpack_from("<HHH", block, position)
            if length == 0:
                break
            key_end = position + 6
            while block[key_end:key_end + 2] != b"\0\0":
                key_end += 2
            key = block[position + 6:key_end].decode("utf-16-le")
            value = (key_end + 2 + 3) & ~3
            # A string table is named by its language and code page ("040904B0") and holds
            # no value of its own; some tools mark it as text, some as binary.
            if key in ("VS_VERSION_INFO", "StringFileInfo") or (len(key) == 8
                                                                and value_length == 0):
                children = value + (value_length if kind == 0 else 2 * value_length)
                walk((children + 3) & ~3, position + length)
            elif kind == 1 and key not in ("VarFileInfo",):
                text = block[value:value + 2 * value_length].decode("utf-16-le")
                found[key] = text.rstrip("\0")
            position = (position + length + 3) & ~3

    walk(0, len(block))
    return found


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    status = 0
    for path in sys.argv[1:]:
        with open(path, "rb") as source:
            block = version_resource(source.read())
        if block is None:
            print(f"{path}: no version information")
            status = 1
            continue
        for key, value in sorted(strings(block).items()):
            print(f"{path}: {key}={value}")
    sys.exit(status)


if __name__ == "__main__":
    main()
