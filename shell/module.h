#pragma once

// What the whole DLL shares: its own handle and path, and the count of objects, locks and
// handovers under way that keep it loaded (DllCanUnloadNow answers from it).

#include <windows.h>

#include <string>

// The class of the relief thumbnail handler: {7f05fa03-6ceb-4173-86af-cc86b13738f4}.
inline constexpr CLSID kReliefThumbnailProviderClsid = {
    0x7f05fa03, 0x6ceb, 0x4173, {0x86, 0xaf, 0xcc, 0x86, 0xb1, 0x37, 0x38, 0xf4}};

// The class of the verb that converts Explorer's selection: {097cb21d-8a7e-45d5-b582-12980bac1408}.
inline constexpr CLSID kReliefConvertVerbClsid = {
    0x097cb21d, 0x8a7e, 0x45d5, {0xb5, 0x82, 0x12, 0x98, 0x0b, 0xac, 0x14, 0x08}};

HINSTANCE ModuleInstance();

// The full path of this DLL, as the registry names it; empty when the system does not say.
std::wstring ModulePath();

// Ombrix's window program, installed in the same folder as the DLL at `dll_path`.
std::wstring WindowProgramBeside(const std::wstring& dll_path);

void AddModuleReference();
void ReleaseModuleReference();
bool ModuleInUse();
