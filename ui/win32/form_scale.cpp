#include "ui/win32/form_scale.h"

namespace {

int TextHeight(HFONT font) {
  HDC screen = GetDC(nullptr);
  HGDIOBJ previous = SelectObject(screen, font);
  TEXTMETRICW metrics{};
  GetTextMetricsW(screen, &metrics);
  SelectObject(screen, previous);
  ReleaseDC(nullptr, screen);
  return metrics.tmHeight;
}

}  // namespace

FontHandle FormFont(UINT dpi) {
  // "MS Shell Dlg" is the name Windows maps to its current dialog face, which is what the
  // design's "MS Sans Serif" stands for; the bitmap face of that name would only grow in steps.
  const int height = -MulDiv(8, static_cast<int>(dpi), 72);
  return FontHandle(CreateFontW(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                                OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                                DEFAULT_PITCH | FF_SWISS, L"MS Shell Dlg"));
}

TFormScale TFormScale::For(UINT dpi) {
  TFormScale scale;
  scale.dpi = dpi;
  scale.design_text_height = TextHeight(FormFont(USER_DEFAULT_SCREEN_DPI).get());
  scale.text_height =
      dpi == USER_DEFAULT_SCREEN_DPI ? scale.design_text_height : TextHeight(FormFont(dpi).get());
  if (scale.design_text_height <= 0) scale.design_text_height = scale.text_height = 1;
  return scale;
}
