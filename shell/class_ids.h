#pragma once

// The COM classes ombrix-thumbnails.dll serves, as the registry names them: the DLL and the
// thumbnail check (cli/thumbnail_check_win32.cpp), which creates the handler as Explorer does.

#include <windows.h>

// The class of the relief thumbnail handler: {7f05fa03-6ceb-4173-86af-cc86b13738f4}.
inline constexpr CLSID kReliefThumbnailProviderClsid = {
    0x7f05fa03, 0x6ceb, 0x4173, {0x86, 0xaf, 0xcc, 0x86, 0xb1, 0x37, 0x38, 0xf4}};

// The class of the verb that converts Explorer's selection: {097cb21d-8a7e-45d5-b582-12980bac1408}.
inline constexpr CLSID kReliefConvertVerbClsid = {
    0x097cb21d, 0x8a7e, 0x45d5, {0xb5, 0x82, 0x12, 0x98, 0x0b, 0xac, 0x14, 0x08}};

// Where Explorer looks for a file type's thumbnail handler: the ShellEx subkey named by the IID
// of IThumbnailProvider.
inline constexpr wchar_t kThumbnailHandlerSlot[] = L"{e357fccd-a995-4576-b01f-234630154e96}";
