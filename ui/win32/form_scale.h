#pragma once

#include <windows.h>

#include <memory>
#include <type_traits>

// GDI objects owned like any other resource.
struct GdiObjectDeleter {
  void operator()(HGDIOBJ object) const { DeleteObject(object); }
};
using FontHandle = std::unique_ptr<std::remove_pointer_t<HFONT>, GdiObjectDeleter>;
using BitmapHandle = std::unique_ptr<std::remove_pointer_t<HBITMAP>, GdiObjectDeleter>;

// The design's font at a screen density: 8 points in the face the system uses for dialogs.
FontHandle FormFont(UINT dpi);

// How the designed sizes grow on a screen of another density: by the ratio of the font's text
// height there to its text height at 96 dots per inch, where the design was drawn.
struct TFormScale {
  UINT dpi = USER_DEFAULT_SCREEN_DPI;
  int text_height = 13;
  int design_text_height = 13;

  static TFormScale For(UINT dpi);

  int operator()(int designed) const { return MulDiv(designed, text_height, design_text_height); }
  RECT operator()(RECT designed) const {
    return {(*this)(designed.left), (*this)(designed.top), (*this)(designed.right),
            (*this)(designed.bottom)};
  }
};
