#include "client-ui/widgets/art_image.hpp"

#include <QPainter>

#include <algorithm>

namespace vantrell::ui {

namespace {

QImage image_from_url(const QUrl& url) {
  if (url.isEmpty()) return {};
  QString path = url.toString();
  if (url.scheme() == QStringLiteral("qrc")) {
    path = QStringLiteral(":") + url.path();
  } else if (url.isLocalFile()) {
    path = url.toLocalFile();
  }
  QImage image(path);
  return image;
}

}  // namespace

QRectF fitted_rect(const QSizeF& picture, const QRectF& box, const QString& fit) {
  if (picture.isEmpty() || box.isEmpty()) return {};
  const qreal sx = box.width() / picture.width();
  const qreal sy = box.height() / picture.height();
  const qreal scale = fit == QStringLiteral("cover") ? std::max(sx, sy) : std::min(sx, sy);
  const QSizeF size = picture * scale;
  return QRectF(box.x() + (box.width() - size.width()) / 2,
                box.y() + (box.height() - size.height()) / 2, size.width(), size.height());
}

ArtImage::ArtImage(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setAntialiasing(true);
  setMipmap(true);
}

void ArtImage::set_image(const QVariant& value) {
  if (value == image_value_) return;
  image_value_ = value;
  refresh_picture();
}

void ArtImage::set_source(const QUrl& value) {
  if (value == source_) return;
  source_ = value;
  refresh_picture();
}

void ArtImage::set_fit(const QString& value) {
  if (value == fit_) return;
  fit_ = value;
  emit fit_changed();
  update();
}

void ArtImage::set_tint(const QColor& value) {
  if (value == tint_) return;
  tint_ = value;
  tinted_ = QImage();
  emit tint_changed();
  update();
}

void ArtImage::refresh_picture() {
  QImage next;
  if (image_value_.canConvert<QImage>()) next = image_value_.value<QImage>();
  if (next.isNull()) next = image_from_url(source_);
  picture_ = next.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  tinted_ = QImage();
  emit image_changed();
  update();
}

void ArtImage::paint(QPainter* painter) {
  if (picture_.isNull()) return;
  const QImage* shown = &picture_;
  if (tint_.isValid()) {
    if (tinted_.isNull()) {
      tinted_ = picture_;
      QPainter p(&tinted_);
      p.setCompositionMode(QPainter::CompositionMode_SourceIn);
      p.fillRect(tinted_.rect(), tint_);
    }
    shown = &tinted_;
  }
  const QRectF box(0, 0, width(), height());
  painter->setRenderHint(QPainter::SmoothPixmapTransform);
  painter->setClipRect(box);
  painter->drawImage(fitted_rect(QSizeF(shown->size()), box, fit_), *shown);
}

}  // namespace vantrell::ui
