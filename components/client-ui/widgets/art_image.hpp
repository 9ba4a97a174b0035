#pragma once

// `ArtImage`: a picture that the markup holds as a value (the theme's art
// images are QImages carried by `Theme`) or names by a resource URL (the
// program's own icon), painted fitted into the item and optionally tinted.
//
// `fit` is "contain" (the whole picture, aspect kept, centred) or "cover"
// (the item filled, aspect kept, the overflow cut). A valid `tint` replaces
// the picture's colours and keeps its alpha (a one-colour icon in the
// theme's colour). An empty picture paints nothing and keeps the item's size.

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QImage>
#include <QQuickPaintedItem>
#include <QUrl>
#include <QVariant>

namespace vantrell::ui {

class ArtImage : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QVariant image READ image WRITE set_image NOTIFY image_changed)
  Q_PROPERTY(QUrl source READ source WRITE set_source NOTIFY image_changed)
  Q_PROPERTY(QString fit READ fit WRITE set_fit NOTIFY fit_changed)
  Q_PROPERTY(QColor tint READ tint WRITE set_tint RESET reset_tint NOTIFY tint_changed)
  Q_PROPERTY(bool empty READ empty NOTIFY image_changed)

 public:
  explicit ArtImage(QQuickItem* parent = nullptr);

  QVariant image() const { return image_value_; }
  void set_image(const QVariant& value);
  QUrl source() const { return source_; }
  void set_source(const QUrl& value);
  QString fit() const { return fit_; }
  void set_fit(const QString& value);
  QColor tint() const { return tint_; }
  void set_tint(const QColor& value);
  void reset_tint() { set_tint(QColor()); }
  bool empty() const { return picture_.isNull(); }

  void paint(QPainter* painter) override;

 signals:
  void image_changed();
  void fit_changed();
  void tint_changed();

 private:
  void refresh_picture();

  QVariant image_value_;
  QUrl source_;
  QString fit_ = QStringLiteral("contain");
  QColor tint_;
  QImage picture_;  // from `image`, else from `source`
  QImage tinted_;   // `picture_` in `tint_`; null until needed
};

// The target rectangle of a picture of `picture` size fitted into `box`:
// "cover" fills the box (the caller clips), anything else contains.
QRectF fitted_rect(const QSizeF& picture, const QRectF& box, const QString& fit);

}  // namespace vantrell::ui
