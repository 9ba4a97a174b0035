#pragma once

// `Motion`: the animation switches and durations every transition reads.
//
// `animations_active` gates the short transitions of controls and widgets;
// `animate` gates the page and popup transitions and also honours the
// desktop's reduced-motion preference. Both stay false until the start-up
// tick sets `started`, so the first layout is drawn without transitions.

#include <QtQml/qqmlregistration.h>
#include <QObject>

namespace vantrell::ui {

class Motion : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(bool animations_active READ animations_active NOTIFY switches_changed)
  Q_PROPERTY(int duration_standard READ duration_standard CONSTANT)
  Q_PROPERTY(int duration_medium READ duration_medium CONSTANT)
  Q_PROPERTY(bool animations_enabled READ animations_enabled WRITE set_animations_enabled NOTIFY
                 switches_changed)
  Q_PROPERTY(int duration_fast READ duration_fast CONSTANT)
  Q_PROPERTY(bool started READ started WRITE set_started NOTIFY switches_changed)
  Q_PROPERTY(bool animate READ animate NOTIFY switches_changed)
  Q_PROPERTY(bool reduce_motion READ reduce_motion WRITE set_reduce_motion NOTIFY switches_changed)
  Q_PROPERTY(int duration_emphasis READ duration_emphasis CONSTANT)

 public:
  explicit Motion(QObject* parent = nullptr) : QObject(parent) {}

  bool animations_active() const { return started_ && animations_enabled_; }
  bool animate() const { return animations_active() && !reduce_motion_; }
  int duration_standard() const { return 200; }
  int duration_medium() const { return 160; }
  int duration_fast() const { return 100; }
  int duration_emphasis() const { return 200; }

  bool animations_enabled() const { return animations_enabled_; }
  void set_animations_enabled(bool value);
  bool started() const { return started_; }
  void set_started(bool value);
  bool reduce_motion() const { return reduce_motion_; }
  void set_reduce_motion(bool value);

 signals:
  void switches_changed();

 private:
  bool animations_enabled_ = true;
  bool started_ = false;
  bool reduce_motion_ = false;
};

}  // namespace vantrell::ui
