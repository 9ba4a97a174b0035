#pragma once

// `DropShadow`: the soft shadow of a rounded rectangle, painted (the
// software renderer runs no shader effects).
//
// The item covers the shape it shadows plus `margin` on every side (its user
// places it at -margin and makes it 2 x margin larger than the shape): it
// paints the shape's rounded rectangle, moved by (`offset_x`, `offset_y`),
// blurred by `blur` (about a Gaussian of deviation blur / 2) and filled with
// `color`. The painted shadow is kept until the size, radius, blur or colour
// change, so a repaint of the window costs one blit.

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QImage>
#include <QQuickPaintedItem>

namespace vantrell::ui {

class DropShadow : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(qreal radius READ radius WRITE set_radius NOTIFY shape_changed)
  Q_PROPERTY(qreal blur READ blur WRITE set_blur NOTIFY shape_changed)
  Q_PROPERTY(qreal offset_x READ offset_x WRITE set_offset_x NOTIFY shape_changed)
  Q_PROPERTY(qreal offset_y READ offset_y WRITE set_offset_y NOTIFY shape_changed)
  Q_PROPERTY(QColor color READ color WRITE set_color NOTIFY color_changed)
  // How far the painting reaches beyond the shape on each side.
  Q_PROPERTY(qreal margin READ margin NOTIFY shape_changed)

 public:
  explicit DropShadow(QQuickItem* parent = nullptr);

  qreal radius() const { return radius_; }
  void set_radius(qreal value);
  qreal blur() const { return blur_; }
  void set_blur(qreal value);
  qreal offset_x() const { return offset_x_; }
  void set_offset_x(qreal value);
  qreal offset_y() const { return offset_y_; }
  void set_offset_y(qreal value);
  QColor color() const { return color_; }
  void set_color(const QColor& value);
  qreal margin() const;

  void paint(QPainter* painter) override;

 signals:
  void shape_changed();
  void color_changed();

 protected:
  void geometryChange(const QRectF& new_geometry, const QRectF& old_geometry) override;

 private:
  void shape_did_change();

  qreal radius_ = 0;
  qreal blur_ = 0;
  qreal offset_x_ = 0;
  qreal offset_y_ = 0;
  QColor color_ = Qt::transparent;
  QImage mask_;      // the blurred shape, alpha only; null until painted
  QImage coloured_;  // the mask filled with `color`; null until painted
};

// Blurs an 8-bit alpha image in place with three box passes each way, which
// approach a Gaussian of deviation `radius` / 2.
void blur_alpha(QImage& alpha, int radius);

}  // namespace vantrell::ui
