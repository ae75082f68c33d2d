#pragma once

// Explorer's thumbnail of a relief file: the picture an image viewer shows of the relief's
// bitmap, drawn from the stream Explorer hands over. Only ever reads that stream.

#include <propsys.h>
#include <thumbcache.h>
#include <windows.h>

class ReliefThumbnailProvider final : public IInitializeWithStream, public IThumbnailProvider {
 public:
  // A new provider with one reference, or E_OUTOFMEMORY; answers through QueryInterface.
  static HRESULT Create(REFIID riid, void** object);

  // IUnknown
  IFACEMETHODIMP QueryInterface(REFIID riid, void** object) override;
  IFACEMETHODIMP_(ULONG) AddRef() override;
  IFACEMETHODIMP_(ULONG) Release() override;

  // IInitializeWithStream: keeps the stream; a provider is initialised once.
  IFACEMETHODIMP Initialize(IStream* stream, DWORD mode) override;

  // IThumbnailProvider: a top-down 32-bit DIB section of at most `side` pixels a side.
  IFACEMETHODIMP GetThumbnail(UINT side, HBITMAP* bitmap, WTS_ALPHATYPE* alpha) override;

 private:
  ReliefThumbnailProvider();
  ~ReliefThumbnailProvider();

  LONG references_ = 1;
  IStream* stream_ = nullptr;
};
