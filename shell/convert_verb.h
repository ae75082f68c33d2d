#pragma once

// Explorer's "Convert to BMP with Ombrix" on reliefs and folders: a verb reached through
// IDropTarget, so that Explorer hands over the whole selection, however large, as one data object
// instead of starting a program once per item. The items go to the session's Ombrix window
// (ombrix.exe beside this DLL, started when none runs) on a thread of their own, so that
// Explorer's thread never waits for a window to start.

#include <oleidl.h>
#include <windows.h>

#include "shell/com_object.h"

class ReliefConvertVerb final : public ComObject<ReliefConvertVerb, IDropTarget> {
 public:
  // IUnknown
  IFACEMETHODIMP QueryInterface(REFIID riid, void** object) override;

  // IDropTarget: Explorer calls DragEnter, then Drop, with the selection. A data object that
  // names no files or folders is refused (DROPEFFECT_NONE) and nothing happens.
  IFACEMETHODIMP DragEnter(IDataObject* data, DWORD keys, POINTL point, DWORD* effect) override;
  IFACEMETHODIMP DragOver(DWORD keys, POINTL point, DWORD* effect) override;
  IFACEMETHODIMP DragLeave() override;
  IFACEMETHODIMP Drop(IDataObject* data, DWORD keys, POINTL point, DWORD* effect) override;

 private:
  friend ComObject;
  ReliefConvertVerb() = default;
  ~ReliefConvertVerb() = default;

  DWORD entered_effect_ = DROPEFFECT_NONE;
};
