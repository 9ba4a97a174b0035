#pragma once

// Grabbing a window from a real X server in the tests: the software
// renderer's picture reaches the screen a little after the frame, so the
// grab is repeated until two agree and the caller's regions are drawn.

#include <unistd.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QSet>

#include <chrono>
#include <functional>

namespace vantrell::ui::testing {

// How many colours the area shows: a flat area has one.
inline int distinct_colours(const QImage& image, const QRect& area) {
  QSet<QRgb> colours;
  const QRect r = area.intersected(image.rect());
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x)
      colours.insert(image.pixel(x, y));
  return static_cast<int>(colours.size());
}

// The window's picture once `drawn` accepts it and the next grab agrees;
// the last grab when `patience` runs out.
inline QImage grab_when_drawn(const QRect& window, const std::function<bool(const QImage&)>& drawn,
                              std::chrono::milliseconds patience) {
  QImage picture;
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (std::chrono::steady_clock::now() < deadline) {
    QCoreApplication::processEvents();
    const QImage grab = QGuiApplication::primaryScreen()
                            ->grabWindow(0, window.x(), window.y(), window.width(), window.height())
                            .toImage()
                            .convertToFormat(QImage::Format_RGB32);
    if (drawn(grab) && grab == picture) break;
    picture = grab;
    ::usleep(100000);
  }
  return picture;
}

}  // namespace vantrell::ui::testing
