#pragma once

// The registry keys that make Explorer ask this DLL for relief thumbnails and offer its command
// on reliefs and folders. They go under SystemFileAssociations\.rlf and Directory\shell, so
// whichever program owns .rlf files and folders keeps its association and default verb.

#include <windows.h>

#include <string>

// Writes the handlers' keys below `classes` (HKLM\Software\Classes for every user of the
// machine, HKCU\Software\Classes for one), naming the DLL at `dll_path`. The command is
// registered only when ombrix.exe, which it starts, is in the DLL's folder.
HRESULT RegisterShellHandlers(HKEY classes, const std::wstring& dll_path);

// Removes every key RegisterShellHandlers wrote below `classes`, and the keys above them when
// nothing else is left in them. Keys that are already gone are no failure.
HRESULT UnregisterShellHandlers(HKEY classes);
