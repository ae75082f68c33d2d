#pragma once

// The registry keys that make Explorer ask this DLL for relief thumbnails. They go under
// SystemFileAssociations\.rlf, so whichever program owns .rlf files keeps its association.

#include <windows.h>

#include <string>

// Writes the handler's keys below `classes` (HKLM\Software\Classes for every user of the
// machine, HKCU\Software\Classes for one), naming the DLL at `dll_path`.
HRESULT RegisterThumbnailProvider(HKEY classes, const std::wstring& dll_path);

// Removes every key RegisterThumbnailProvider wrote below `classes`, and the .rlf keys above them
// when nothing else is left in them. Keys that are already gone are no failure.
HRESULT UnregisterThumbnailProvider(HKEY classes);
