#pragma once

// What the whole DLL shares: its own handle, and the count of objects and locks that keep it
// loaded (DllCanUnloadNow answers from it).

#include <windows.h>

// The class of the relief thumbnail handler: {7f05fa03-6ceb-4173-86af-cc86b13738f4}.
inline constexpr CLSID kReliefThumbnailProviderClsid = {
    0x7f05fa03, 0x6ceb, 0x4173, {0x86, 0xaf, 0xcc, 0x86, 0xb1, 0x37, 0x38, 0xf4}};

HINSTANCE ModuleInstance();

void AddModuleReference();
void ReleaseModuleReference();
bool ModuleInUse();
