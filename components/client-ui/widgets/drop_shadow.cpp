#include "client-ui/widgets/drop_shadow.hpp"

#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>

#include <algorithm>
#include <cmath>
#include <vector>

namespace vantrell::ui {

namespace {

// One box pass of `radius` along a row or column of `count` samples spaced by
// `stride`, reading `in` and writing `out`.
void box_pass(const std::uint8_t* in, std::uint8_t* out, int count, int stride, int radius) {
  if (radius <= 0) {
    for (int i = 0; i < count; ++i)
      out[i * stride] = in[i * stride];
    return;
  }
  const int window = 2 * radius + 1;
  int sum = 0;
  for (int i = -radius; i <= radius; ++i) {
    if (i >= 0 && i < count) sum += in[i * stride];
  }
  for (int i = 0; i < count; ++i) {
    out[i * stride] = static_cast<std::uint8_t>((sum + window / 2) / window);
    const int leaving = i - radius;
    const int entering = i + radius + 1;
    if (leaving >= 0) sum -= in[leaving * stride];
    if (entering < count) sum += in[entering * stride];
  }
}

}  // namespace

void blur_alpha(QImage& alpha, int radius) {
  if (radius <= 0 || alpha.isNull()) return;
  // Three passes of boxes of about a third of the radius each way.
  const int box = std::max(1, static_cast<int>(std::lround(radius / 3.0 * 1.5)));
  const int w = alpha.width();
  const int h = alpha.height();
  const int line = static_cast<int>(alpha.bytesPerLine());
  std::vector<std::uint8_t> scratch(static_cast<std::size_t>(line) * static_cast<std::size_t>(h));
  std::uint8_t* bits = alpha.bits();
  for (int pass = 0; pass < 3; ++pass) {
    for (int y = 0; y < h; ++y)
      box_pass(bits + y * line, scratch.data() + y * line, w, 1, box);
    for (int x = 0; x < w; ++x)
      box_pass(scratch.data() + x, bits + x, h, line, box);
  }
}

DropShadow::DropShadow(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setAntialiasing(true);
  setFlag(ItemHasContents, true);
}

qreal DropShadow::margin() const {
  return std::ceil(blur_ * 1.5 + std::max(std::abs(offset_x_), std::abs(offset_y_)) + 1);
}

void DropShadow::set_radius(qreal value) {
  if (value == radius_) return;
  radius_ = value;
  shape_did_change();
}

void DropShadow::set_blur(qreal value) {
  value = std::max<qreal>(0, value);
  if (value == blur_) return;
  blur_ = value;
  shape_did_change();
}

void DropShadow::set_offset_x(qreal value) {
  if (value == offset_x_) return;
  offset_x_ = value;
  shape_did_change();
}

void DropShadow::set_offset_y(qreal value) {
  if (value == offset_y_) return;
  offset_y_ = value;
  shape_did_change();
}

void DropShadow::set_color(const QColor& value) {
  if (value == color_) return;
  color_ = value;
  coloured_ = QImage();
  emit color_changed();
  update();
}

void DropShadow::shape_did_change() {
  mask_ = QImage();
  coloured_ = QImage();
  emit shape_changed();
  update();
}

void DropShadow::geometryChange(const QRectF& new_geometry, const QRectF& old_geometry) {
  QQuickPaintedItem::geometryChange(new_geometry, old_geometry);
  if (new_geometry.size() != old_geometry.size()) {
    mask_ = QImage();
    coloured_ = QImage();
    update();
  }
}

void DropShadow::paint(QPainter* painter) {
  const qreal m = margin();
  const qreal shape_width = width() - 2 * m;
  const qreal shape_height = height() - 2 * m;
  if (color_.alpha() == 0 || shape_width <= 0 || shape_height <= 0) return;
  const qreal ratio = window() != nullptr ? window()->effectiveDevicePixelRatio() : 1.0;
  const QSize full(static_cast<int>(std::ceil(width() * ratio)),
                   static_cast<int>(std::ceil(height() * ratio)));
  if (mask_.isNull() || mask_.size() != full) {
    mask_ = QImage(full, QImage::Format_Alpha8);
    mask_.fill(0);
    QPainter p(&mask_);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(ratio, ratio);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(m + offset_x_, m + offset_y_, shape_width, shape_height), radius_,
                         radius_);
    p.fillPath(shape, Qt::black);
    p.end();
    blur_alpha(mask_, static_cast<int>(std::lround(blur_ * ratio)));
    coloured_ = QImage();
  }
  if (coloured_.isNull()) {
    coloured_ = QImage(mask_.size(), QImage::Format_ARGB32_Premultiplied);
    coloured_.fill(Qt::transparent);
    QPainter p(&coloured_);
    p.drawImage(0, 0, mask_);
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(coloured_.rect(), color_);
  }
  painter->drawImage(QRectF(0, 0, width(), height()), coloured_);
}

}  // namespace vantrell::ui
