#include "shell/thumbnail_provider.h"

#include <shlwapi.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <new>
#include <vector>

#include "convert/preview_conversion.h"
#include "convert/thumbnail_pixels.h"
#include "shell/module.h"

namespace {

using ombrix::kPreviewOffsetFromEnd;
using ombrix::kPreviewSide;
using ombrix::kPreviewSize;

// The relief's preview block, read from the stream by the same rules as a file: the 14400 bytes
// that start 14404 bytes before its end. A relief too short for that fails as positioning before
// the start of a file does; a read that stops early fails as reading past the end does.
HRESULT ReadPreviewBlock(IStream* stream, ombrix::PreviewBlock block) {
  STATSTG status{};
  HRESULT result = stream->Stat(&status, STATFLAG_NONAME);
  if (FAILED(result)) return result;
  if (status.cbSize.QuadPart < static_cast<ULONGLONG>(kPreviewOffsetFromEnd))
    return HRESULT_FROM_WIN32(ERROR_NEGATIVE_SEEK);

  LARGE_INTEGER position{};
  position.QuadPart = static_cast<LONGLONG>(status.cbSize.QuadPart) - kPreviewOffsetFromEnd;
  result = stream->Seek(position, STREAM_SEEK_SET, nullptr);
  if (FAILED(result)) return result;

  // A stream may hand over less than asked at a time: only a read of nothing is its end.
  std::size_t done = 0;
  while (done < block.size()) {
    ULONG read = 0;
    result = stream->Read(block.data() + done, static_cast<ULONG>(block.size() - done), &read);
    if (FAILED(result)) return result;
    if (read == 0) return HRESULT_FROM_WIN32(ERROR_HANDLE_EOF);
    done += read;
  }
  return S_OK;
}

// A top-down 32-bit DIB section of grey `pixels`, side x side with the top row first; alpha
// opaque, though the handler tells Explorer that the picture has none.
HBITMAP GreyDibSection(const std::vector<std::uint8_t>& pixels, int side) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = side;
  info.bmiHeader.biHeight = -side;  // negative: the first row in memory is the top one
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!bitmap) return nullptr;
  auto* out = static_cast<std::uint32_t*>(bits);
  for (std::uint8_t grey : pixels)
    *out++ = 0xFF000000u | (std::uint32_t{grey} << 16) | (std::uint32_t{grey} << 8) | grey;
  return bitmap;
}

}  // namespace

ReliefThumbnailProvider::~ReliefThumbnailProvider() {
  if (stream_) stream_->Release();
}

IFACEMETHODIMP ReliefThumbnailProvider::QueryInterface(REFIID riid, void** object) {
  static const QITAB kInterfaces[] = {
      QITABENT(ReliefThumbnailProvider, IInitializeWithStream),
      QITABENT(ReliefThumbnailProvider, IThumbnailProvider),
      {nullptr, 0},
  };
  return QISearch(this, kInterfaces, riid, object);
}

IFACEMETHODIMP ReliefThumbnailProvider::Initialize(IStream* stream, DWORD) {
  if (stream_) return HRESULT_FROM_WIN32(ERROR_ALREADY_INITIALIZED);
  if (!stream) return E_INVALIDARG;
  stream_ = stream;
  stream_->AddRef();
  return S_OK;
}

IFACEMETHODIMP ReliefThumbnailProvider::GetThumbnail(UINT side, HBITMAP* bitmap,
                                                     WTS_ALPHATYPE* alpha) {
  if (!bitmap || !alpha) return E_POINTER;
  *bitmap = nullptr;
  *alpha = WTSAT_UNKNOWN;
  if (!stream_) return E_UNEXPECTED;
  if (side == 0) return E_INVALIDARG;

  // Nothing may unwind into Explorer: the only thing here that can throw is running out of memory.
  try {
    std::array<std::uint8_t, kPreviewSize> block;
    std::array<std::uint8_t, kPreviewSize> bitmap_pixels;
    const HRESULT result = ReadPreviewBlock(stream_, block);
    if (FAILED(result)) return result;
    ombrix::StretchPreview(block, bitmap_pixels);

    const int thumbnail_side =
        ombrix::ThumbnailSide(static_cast<int>(std::min<UINT>(side, kPreviewSide)));
    *bitmap =
        GreyDibSection(ombrix::ThumbnailPixels(bitmap_pixels, thumbnail_side), thumbnail_side);
    if (!*bitmap) return E_OUTOFMEMORY;
    *alpha = WTSAT_RGB;
    return S_OK;
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}
