#pragma once

// Explorer's "Convert to BMP with Ombrix" on reliefs and folders: a verb reached through
// IDropTarget, so that Explorer hands over the whole selection, however large, as one data object
// instead of starting a program once per item. The items go to the session's Ombrix window
// (ombrix.exe beside this DLL, started when none runs) on a thread of their own, so that
// Explorer's thread never waits for a window to start.

#include <oleidl.h>
#include <windows.h>

class ReliefConvertVerb final : public IDropTarget {
 public:
  // A new verb object with one reference, or E_OUTOFMEMORY; answers through QueryInterface.
  static HRESULT Create(REFIID riid, void** object);

  // IUnknown
  IFACEMETHODIMP QueryInterface(REFIID riid, void** object) override;
  IFACEMETHODIMP_(ULONG) AddRef() override;
  IFACEMETHODIMP_(ULONG) Release() override;

  // IDropTarget: Explorer calls DragEnter, then Drop, with the selection. A data object that
  // names no files or folders is refused (DROPEFFECT_NONE) and nothing happens.
  IFACEMETHODIMP DragEnter(IDataObject* data, DWORD keys, POINTL point, DWORD* effect) override;
  IFACEMETHODIMP DragOver(DWORD keys, POINTL point, DWORD* effect) override;
  IFACEMETHODIMP DragLeave() override;
  IFACEMETHODIMP Drop(IDataObject* data, DWORD keys, POINTL point, DWORD* effect) override;

 private:
  ReliefConvertVerb();
  ~ReliefConvertVerb();

  LONG references_ = 1;
  DWORD entered_effect_ = DROPEFFECT_NONE;
};
