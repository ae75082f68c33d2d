#pragma once

// Explorer's thumbnail of a relief file: the picture an image viewer shows of the relief's
// bitmap, drawn from the stream Explorer hands over. Only ever reads that stream.

#include <propsys.h>
#include <thumbcache.h>
#include <windows.h>

#include "shell/com_object.h"

class ReliefThumbnailProvider final
    : public ComObject<ReliefThumbnailProvider, IInitializeWithStream, IThumbnailProvider> {
 public:
  // IUnknown
  IFACEMETHODIMP QueryInterface(REFIID riid, void** object) override;

  // IInitializeWithStream: keeps the stream; a provider is initialised once.
  IFACEMETHODIMP Initialize(IStream* stream, DWORD mode) override;

  // IThumbnailProvider: a top-down 32-bit DIB section of at most `side` pixels a side.
  IFACEMETHODIMP GetThumbnail(UINT side, HBITMAP* bitmap, WTS_ALPHATYPE* alpha) override;

 private:
  friend ComObject;
  ReliefThumbnailProvider() = default;
  ~ReliefThumbnailProvider();

  IStream* stream_ = nullptr;
};
