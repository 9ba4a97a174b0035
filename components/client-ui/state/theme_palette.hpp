#pragma once

// `ThemePalette`: the 22 colours of a theme pack, one field per key of the
// pack's palette (`accent-wash` becomes `accent_wash`, and so on), in
// alphabetical order. The record with every colour 0 (transparent black)
// means that no palette is set. `Theme.palette` and `Theme.preview_palette`
// hold one; the markup reads it as the value type `themePalette`.

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QObject>

namespace vantrell::ui {

#define VANTRELL_THEME_PALETTE_COLOURS(X) \
  X(accent)                               \
  X(accent_wash)                          \
  X(canvas)                               \
  X(canvas_bottom)                        \
  X(chrome_hover)                         \
  X(ink)                                  \
  X(inset)                                \
  X(line)                                 \
  X(muted)                                \
  X(panel_bottom)                         \
  X(panel_top)                            \
  X(primary)                              \
  X(primary_bottom)                       \
  X(raised)                               \
  X(secondary)                            \
  X(sidebar)                              \
  X(sidebar_bottom)                       \
  X(subtle_line)                          \
  X(success)                              \
  X(success_wash)                         \
  X(surface)                              \
  X(trim)

struct ThemePalette {
  Q_GADGET
  QML_VALUE_TYPE(themePalette)
  Q_PROPERTY(QColor accent MEMBER accent)
  Q_PROPERTY(QColor accent_wash MEMBER accent_wash)
  Q_PROPERTY(QColor canvas MEMBER canvas)
  Q_PROPERTY(QColor canvas_bottom MEMBER canvas_bottom)
  Q_PROPERTY(QColor chrome_hover MEMBER chrome_hover)
  Q_PROPERTY(QColor ink MEMBER ink)
  Q_PROPERTY(QColor inset MEMBER inset)
  Q_PROPERTY(QColor line MEMBER line)
  Q_PROPERTY(QColor muted MEMBER muted)
  Q_PROPERTY(QColor panel_bottom MEMBER panel_bottom)
  Q_PROPERTY(QColor panel_top MEMBER panel_top)
  Q_PROPERTY(QColor primary MEMBER primary)
  Q_PROPERTY(QColor primary_bottom MEMBER primary_bottom)
  Q_PROPERTY(QColor raised MEMBER raised)
  Q_PROPERTY(QColor secondary MEMBER secondary)
  Q_PROPERTY(QColor sidebar MEMBER sidebar)
  Q_PROPERTY(QColor sidebar_bottom MEMBER sidebar_bottom)
  Q_PROPERTY(QColor subtle_line MEMBER subtle_line)
  Q_PROPERTY(QColor success MEMBER success)
  Q_PROPERTY(QColor success_wash MEMBER success_wash)
  Q_PROPERTY(QColor surface MEMBER surface)
  Q_PROPERTY(QColor trim MEMBER trim)

 public:
#define VANTRELL_THEME_PALETTE_FIELD(name) QColor name = QColor::fromRgba(0);
  VANTRELL_THEME_PALETTE_COLOURS(VANTRELL_THEME_PALETTE_FIELD)
#undef VANTRELL_THEME_PALETTE_FIELD

  bool operator==(const ThemePalette&) const = default;
};

}  // namespace vantrell::ui
