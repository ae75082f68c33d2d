// The Explorer thumbnail handler, driven through COM as Explorer drives it: registered in the
// registry, created by CoCreateInstance, handed a read-only stream on a relief file.

#include <gtest/gtest.h>
#include <objbase.h>
#include <propsys.h>
#include <shlwapi.h>
#include <thumbcache.h>
#include <windows.h>

#include <array>
#include <cmath>
#include <string>

#include "convert/preview_conversion.h"
#include "convert/thumbnail_pixels.h"
#include "tests/test_support.h"
#include "tests/win32/shell_dll.h"

namespace ombrix {
namespace {

using test::Bytes;
using test::ComApartment;
using test::Dll;
using test::DllPath;
using test::Key;
using test::KeyExists;
using test::Lower;
using test::Text;

// Checks what the DLL writes to the registry and which bitmaps its COM object hands out. The
// registration tests call the DLL's entry points and read the keys back; the provider tests
// register it for the machine, create the object through COM, initialise it with a stream and read
// the returned bitmap through GDI. Expected pixels come from the converted BMP as Windows loads
// it, from a model of area averaging, and from the pixel functions shared with the Linux
// thumbnailer. The registry outlives each test, so every registration made is also taken away.
constexpr CLSID kProviderClsid = {
    0x7f05fa03, 0x6ceb, 0x4173, {0x86, 0xaf, 0xcc, 0x86, 0xb1, 0x37, 0x38, 0xf4}};
// The same id as kProviderClsid, in text form; the two must change together. This and the keys
// below are relative to a Classes key, so they serve the user's, the machine's and the merged view
// alike.
constexpr wchar_t kClassKey[] = L"CLSID\\{7F05FA03-6CEB-4173-86AF-CC86B13738F4}";
constexpr wchar_t kServerKey[] = L"CLSID\\{7F05FA03-6CEB-4173-86AF-CC86B13738F4}\\InprocServer32";
constexpr wchar_t kSlotKey[] =
    L"SystemFileAssociations\\.rlf\\ShellEx\\{e357fccd-a995-4576-b01f-234630154e96}";
constexpr wchar_t kReliefKey[] = L"SystemFileAssociations\\.rlf";

// The keys of one registration below `classes`: the class, its server and the .rlf slot.
void ExpectRegistered(HKEY classes) {
  // Windows paths ignore case, so both sides are lowered: a different spelling of the same path is
  // not an error.
  EXPECT_EQ(Lower(Text(classes, kServerKey)), Lower(DllPath()));
  // Matches the single-threaded apartment the provider tests enter, so COM creates the object
  // directly in the caller's apartment, without a proxy.
  EXPECT_EQ(Text(classes, kServerKey, L"ThreadingModel"), L"Apartment");
  EXPECT_EQ(Text(classes, kSlotKey), L"{7F05FA03-6CEB-4173-86AF-CC86B13738F4}");
}

void ExpectUnregistered(HKEY classes) {
  EXPECT_FALSE(KeyExists(classes, kClassKey));
  // Asks for the parent of the slot to be gone too, so unregistering must also clear the keys it
  // leaves empty. This holds only while nobody else keeps anything under .rlf.
  EXPECT_FALSE(KeyExists(classes, kReliefKey));
}

TEST(ThumbnailRegistrationTest, PerMachineKeysComeAndGoWithRegsvr32Entries) {
  Dll dll;
  ASSERT_NE(dll.module, nullptr);
  Key machine_classes(HKEY_LOCAL_MACHINE, L"Software\\Classes");

  ASSERT_EQ(dll.Register(), S_OK);
  ExpectRegistered(machine_classes);
  ExpectRegistered(HKEY_CLASSES_ROOT);  // what COM and Explorer read
  EXPECT_EQ(Text(machine_classes, kClassKey), L"Ombrix relief thumbnails");

  ASSERT_EQ(dll.Unregister(), S_OK);
  ExpectUnregistered(machine_classes);
  ExpectUnregistered(HKEY_CLASSES_ROOT);
  // Removing what is no longer there counts as success, so a clean-up may follow an earlier
  // unregistration.
  EXPECT_EQ(dll.Unregister(), S_OK) << "unregistering twice";
}

TEST(ThumbnailRegistrationTest, PerUserKeysGoUnderTheUsersOwnClasses) {
  Dll dll;
  Key user_classes(HKEY_CURRENT_USER, L"Software\\Classes");
  Key machine_classes(HKEY_LOCAL_MACHINE, L"Software\\Classes");

  ASSERT_EQ(dll.Install(TRUE, L"user"), S_OK);
  ExpectRegistered(user_classes);
  // A per-user installation must leave the machine's classes alone, which an ordinary user may not
  // write.
  EXPECT_FALSE(KeyExists(machine_classes, kClassKey));

  ASSERT_EQ(dll.Install(FALSE, L"user"), S_OK);
  ExpectUnregistered(user_classes);
}

TEST(ThumbnailRegistrationTest, UnregisteringLeavesWhatOthersPutUnderRlf) {
  Dll dll;
  Key machine_classes(HKEY_LOCAL_MACHINE, L"Software\\Classes");
  const std::wstring verb = std::wstring(kReliefKey) + L"\\shell\\someone-else";
  // The size is in bytes: "x" and its terminating null, two wide characters of 2 bytes each.
  RegSetKeyValueW(machine_classes, verb.c_str(), nullptr, REG_SZ, L"x", 4);

  ASSERT_EQ(dll.Register(), S_OK);
  ASSERT_EQ(dll.Unregister(), S_OK);
  EXPECT_FALSE(KeyExists(machine_classes, kClassKey));
  // The slot and the verb are checked one by one instead of through ExpectUnregistered, which
  // would want the .rlf key gone; here it has to survive, because the verb lies below it.
  EXPECT_FALSE(KeyExists(machine_classes, kSlotKey));
  EXPECT_TRUE(KeyExists(machine_classes, verb));

  // Removes the planted verb with its parents; left behind, it would fail ExpectUnregistered in
  // other tests.
  RegDeleteTreeW(machine_classes, kReliefKey);
}

// One relief picture with something different in every row and column, so that a turned or
// mirrored thumbnail shows; 255s and a dark top end so that the pixel rule has work to do.
Bytes ReliefBlock() {
  Bytes block(kPreviewSize);
  // Where row + column is a multiple of 17 the value is 255, elsewhere at most 199. Row 1, column
  // 2 gives 1 * 3 + 2 = 5, while row 2, column 1 gives 2 * 3 + 1 = 7, so swapping rows and columns
  // changes the picture.
  for (int row = 0; row < kPreviewSide; ++row)
    for (int column = 0; column < kPreviewSide; ++column)
      block[static_cast<std::size_t>(row * kPreviewSide + column)] =
          (row + column) % 17 == 0 ? 255 : static_cast<std::uint8_t>((row * 3 + column) % 200);
  return block;
}

// The bitmap of `relief` as Windows shows it: written by the conversion, loaded by the system,
// read back top row first.
Bytes DisplayedBitmap(const test::ScratchFolder& folder, const Bytes& relief) {
  test::WriteFile(folder / "shown.rlf", relief);
  ConvertReliefPreview(folder / "shown.rlf", folder / "shown.bmp");
  // LR_CREATEDIBSECTION keeps the file's own colours instead of converting them to the screen's
  // format, and the zero sizes ask for the bitmap's actual dimensions.
  const auto bitmap =
      static_cast<HBITMAP>(LoadImageW(nullptr, test::FsPath(folder / "shown.bmp").c_str(),
                                      IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION));
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = kPreviewSide;
  // A negative height asks GetDIBits for the top row first; a positive one would give the picture
  // upside down.
  info.bmiHeader.biHeight = -kPreviewSide;
  info.bmiHeader.biPlanes = 1;
  // At 32 bits each pixel fills one uint32 with its colour already looked up in any palette, and
  // rows need no padding.
  info.bmiHeader.biBitCount = 32;
  std::vector<std::uint32_t> colours(kPreviewSize);
  HDC screen = GetDC(nullptr);
  GetDIBits(screen, bitmap, 0, kPreviewSide, colours.data(), &info, DIB_RGB_COLORS);
  ReleaseDC(nullptr, screen);
  DeleteObject(bitmap);
  Bytes grey(kPreviewSize);
  // The cast keeps the lowest byte, which is blue. In a grey pixel all three colours are equal, so
  // 0x00C8C8C8 gives 200.
  for (std::size_t i = 0; i < grey.size(); ++i) grey[i] = static_cast<std::uint8_t>(colours[i]);
  return grey;
}

// The model's area averages, rounded as a pixel is.
Bytes AreaAverage(const Bytes& picture, int side) {
  Bytes out(static_cast<std::size_t>(side * side));
  for (int row = 0; row < side; ++row)
    for (int column = 0; column < side; ++column)
      out[std::size_t(row * side + column)] = static_cast<std::uint8_t>(
          std::floor(test::ModelAreaAverage(picture, side, row, column) + 0.5 + 1e-9));
  return out;
}

// What one request gave. The result is that of Initialize if it failed, otherwise that of
// GetThumbnail; the size, depth and pixels are filled in only when a bitmap came back.
struct Thumbnail {
  HRESULT result = E_FAIL;
  int width = 0, height = 0, bits = 0;
  WTS_ALPHATYPE alpha = WTSAT_UNKNOWN;
  Bytes grey;          // top row first
  // Starts true and can only be cleared, so it says nothing until a bitmap has been read.
  bool opaque = true;  // every pixel's fourth byte is 255
  bool bitmap = false;
};

class ThumbnailProviderTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(dll_.module, nullptr);
    ASSERT_EQ(dll_.Register(), S_OK);
  }
  void TearDown() override { EXPECT_EQ(dll_.Unregister(), S_OK); }

  // A provider made by COM from the registry, as Explorer makes one.
  IInitializeWithStream* Create() {
    // The caller owns the returned reference and must release it.
    IInitializeWithStream* provider = nullptr;
    EXPECT_EQ(
        CoCreateInstance(kProviderClsid, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&provider)),
        S_OK);
    return provider;
  }

  static IStream* OpenStream(const std::string& path) {
    IStream* stream = nullptr;
    // FALSE means that a missing file is an error and is not created. The stream is opened for
    // reading and denies nothing to other users of the file.
    EXPECT_EQ(SHCreateStreamOnFileEx(test::FsPath(path).c_str(), STGM_READ | STGM_SHARE_DENY_NONE,
                                     FILE_ATTRIBUTE_NORMAL, FALSE, nullptr, &stream),
              S_OK);
    return stream;
  }

  // Initialises a new provider with `path` and asks it for a thumbnail of `size`.
  Thumbnail ThumbnailOf(const std::string& path, UINT size) {
    IInitializeWithStream* provider = Create();
    IStream* stream = OpenStream(path);
    Thumbnail thumbnail;
    thumbnail.result = provider->Initialize(stream, STGM_READ);
    // The test gives up its reference before asking for the thumbnail, so the provider must hold
    // its own if it reads the stream later.
    stream->Release();
    IThumbnailProvider* thumbnails = nullptr;
    // This second reference keeps the object alive through the Release of the first interface just
    // below.
    EXPECT_EQ(provider->QueryInterface(IID_PPV_ARGS(&thumbnails)), S_OK);
    provider->Release();
    if (SUCCEEDED(thumbnail.result)) {
      // A deliberately wrong non-null start value: a GetThumbnail that fails without clearing its
      // output is then recorded as having returned a bitmap.
      HBITMAP bitmap = reinterpret_cast<HBITMAP>(1);
      thumbnail.result = thumbnails->GetThumbnail(size, &bitmap, &thumbnail.alpha);
      thumbnail.bitmap = bitmap != nullptr;
      if (bitmap) Read(bitmap, thumbnail);
    }
    thumbnails->Release();
    return thumbnail;
  }

  // The DIB's shape, and its pixels as whoever draws it gets them: asked of the system top row
  // first, whichever way the DIB keeps them.
  static void Read(HBITMAP bitmap, Thumbnail& thumbnail) {
    DIBSECTION section{};
    // For a DIB section GetObjectW fills the whole DIBSECTION and returns its size; for an
    // ordinary bitmap it fills just the smaller BITMAP part, and the comparison fails.
    ASSERT_EQ(GetObjectW(bitmap, sizeof section, &section), int{sizeof section}) << "a DIB section";
    thumbnail.width = section.dsBm.bmWidth;
    thumbnail.height = section.dsBm.bmHeight;
    thumbnail.bits = section.dsBm.bmBitsPixel;
    const auto* stored = static_cast<const std::uint8_t*>(section.dsBm.bmBits);
    const std::size_t count = static_cast<std::size_t>(thumbnail.width) * thumbnail.height;
    // Reads the stored bytes directly, four per pixel with the alpha byte last. Whether the rows
    // run up or down makes no difference, as every pixel is visited.
    for (std::size_t i = 0; i < count; ++i) thumbnail.opaque &= stored[4 * i + 3] == 255;

    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = thumbnail.width;
    info.bmiHeader.biHeight = -thumbnail.height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    std::vector<std::uint32_t> colours(count);
    HDC screen = GetDC(nullptr);
    GetDIBits(screen, bitmap, 0, thumbnail.height, colours.data(), &info, DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);
    for (const std::uint32_t colour : colours) {
      // Each value is laid out as 0x00RRGGBB, blue lowest.
      const auto blue = static_cast<std::uint8_t>(colour),
                 green = static_cast<std::uint8_t>(colour >> 8),
                 red = static_cast<std::uint8_t>(colour >> 16);
      EXPECT_TRUE(blue == green && green == red) << "grey";
      thumbnail.grey.push_back(blue);
    }
    // GetThumbnail passes ownership of the bitmap to its caller, so it is freed here once its
    // pixels have been copied.
    DeleteObject(bitmap);
  }

  // Declared first, so it is constructed before the other members and destroyed after them: the
  // thread is in its apartment for SetUp, the test and TearDown.
  ComApartment apartment_;
  Dll dll_;
  test::ScratchFolder folder_;
};

TEST_F(ThumbnailProviderTest, ShowsTheBitmapAsDisplayedAtEachRequestedSize) {
  // Puts 999 bytes in front of the picture, so a handler that took its pixels from the start of
  // the file would show the wrong ones.
  const Bytes relief = test::MakeRelief(ReliefBlock(), 999);
  const Bytes displayed = DisplayedBitmap(folder_, relief);
  test::WriteFile(folder_ / "a.rlf", relief);

  struct Case {
    UINT size;
    int side;
  };
  // The requested size is an upper limit: 256 gives the picture's own 120, never an enlargement,
  // while 119 is the first size that has to be scaled down.
  for (const Case c :
       {Case{256, 120}, Case{120, 120}, Case{119, 119}, Case{64, 64}, Case{32, 32}, Case{1, 1}}) {
    SCOPED_TRACE(c.size);
    const Thumbnail thumbnail = ThumbnailOf(folder_ / "a.rlf", c.size);
    ASSERT_EQ(thumbnail.result, S_OK);
    EXPECT_EQ(thumbnail.width, c.side);
    EXPECT_EQ(thumbnail.height, c.side);
    EXPECT_EQ(thumbnail.bits, 32);
    EXPECT_EQ(thumbnail.alpha, WTSAT_RGB);
    EXPECT_TRUE(thumbnail.opaque);
    // At full size the pixels must match the displayed bitmap exactly, with no averaging in
    // between.
    if (c.side == kPreviewSide) {
      EXPECT_EQ(thumbnail.grey, displayed);
    } else {
      EXPECT_EQ(thumbnail.grey, AreaAverage(displayed, c.side));
      // The Linux thumbnailer draws its PNG from these very pixels.
      std::array<std::uint8_t, kPreviewSize> bitmap_pixels;
      std::copy_n(relief.begin() + 999, kPreviewSize, bitmap_pixels.begin());
      // A separate copy serves as the source, because StretchPreview writes its result into
      // bitmap_pixels.
      Bytes block(bitmap_pixels.begin(), bitmap_pixels.end());
      StretchPreview(PreviewBlock(block.data(), kPreviewSize), bitmap_pixels);
      EXPECT_EQ(thumbnail.grey, ThumbnailPixels(bitmap_pixels, c.side));
    }
  }
  EXPECT_EQ(test::ReadFile(folder_ / "a.rlf"), relief) << "the relief is only read";
}

TEST_F(ThumbnailProviderTest, ReliefsTooShortOrEmptyGiveAnErrorAndNoBitmap) {
  const Bytes relief = test::MakeRelief(ReliefBlock());
  struct Case {
    const char* name;
    Bytes bytes;
  };
  // Tests both sides of the limit: 14404 bytes is the shortest file that is accepted, and dropping
  // its first byte gives 14403, which must fail just as an empty file does.
  for (const Case& c :
       {Case{"14404 bytes", relief}, Case{"14403 bytes", Bytes(relief.begin() + 1, relief.end())},
        Case{"empty", Bytes{}}}) {
    SCOPED_TRACE(c.name);
    test::WriteFile(folder_ / "r.rlf", c.bytes);
    const Thumbnail thumbnail = ThumbnailOf(folder_ / "r.rlf", 96);
    if (c.bytes.size() >= 14404) {
      EXPECT_EQ(thumbnail.result, S_OK);
      EXPECT_TRUE(thumbnail.bitmap);
    } else {
      EXPECT_TRUE(FAILED(thumbnail.result)) << std::hex << thumbnail.result;
      EXPECT_FALSE(thumbnail.bitmap);
    }
  }
}

TEST_F(ThumbnailProviderTest, IsInitialisedOnceAndAsksForAStreamFirst) {
  test::WriteFile(folder_ / "a.rlf", test::MakeRelief(ReliefBlock()));
  IInitializeWithStream* provider = Create();
  IThumbnailProvider* thumbnails = nullptr;
  ASSERT_EQ(provider->QueryInterface(IID_PPV_ARGS(&thumbnails)), S_OK);
  HBITMAP bitmap = nullptr;
  WTS_ALPHATYPE alpha;
  // The object exists but has no stream yet, so it must report failure and leave the bitmap null.
  EXPECT_TRUE(FAILED(thumbnails->GetThumbnail(64, &bitmap, &alpha))) << "before Initialize";
  EXPECT_EQ(bitmap, nullptr);

  IStream* stream = OpenStream(folder_ / "a.rlf");
  EXPECT_EQ(provider->Initialize(stream, STGM_READ), S_OK);
  // Refused even though it is the same stream; the GetThumbnail below shows that the first
  // initialisation still holds afterwards.
  EXPECT_TRUE(FAILED(provider->Initialize(stream, STGM_READ))) << "a second Initialize";
  stream->Release();
  EXPECT_EQ(thumbnails->GetThumbnail(64, &bitmap, &alpha), S_OK);
  DeleteObject(bitmap);

  EXPECT_EQ(dll_.CanUnloadNow(), S_FALSE) << "while a provider lives";
  // Both interface pointers belong to the same object, so it goes away only after both are
  // released.
  thumbnails->Release();
  provider->Release();
  // Lets COM drop its own hold on DLLs it no longer needs. The module stays loaded through dll_,
  // so CanUnloadNow can still be called.
  CoFreeUnusedLibraries();
  EXPECT_EQ(dll_.CanUnloadNow(), S_OK);
}

}  // namespace
}  // namespace ombrix
