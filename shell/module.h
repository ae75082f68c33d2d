#pragma once

// What the whole DLL shares: its own handle and path, and the count of objects, locks and
// handovers under way that keep it loaded (DllCanUnloadNow answers from it).

#include <windows.h>

#include <string>

#include "shell/class_ids.h"

HINSTANCE ModuleInstance();

// The full path of this DLL, as the registry names it; empty when the system does not say.
std::wstring ModulePath();

// Ombrix's window program, installed in the same folder as the DLL at `dll_path`.
std::wstring WindowProgramBeside(const std::wstring& dll_path);

void AddModuleReference();
void ReleaseModuleReference();
bool ModuleInUse();
