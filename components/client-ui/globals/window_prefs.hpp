#pragma once

// `WindowPrefs`: view choices kept in the window's view state and restored at
// start: whether the proxies and the profiles pages show lists or grids.

#include <QtQml/qqmlregistration.h>
#include <QObject>

namespace vantrell::ui {

class WindowPrefs : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(bool nodes_list_view MEMBER nodes_list_view_ NOTIFY nodes_list_view_changed)
  Q_PROPERTY(bool profiles_list_view MEMBER profiles_list_view_ NOTIFY profiles_list_view_changed)

 public:
  explicit WindowPrefs(QObject* parent = nullptr) : QObject(parent) {}

  bool nodes_list_view() const { return nodes_list_view_; }
  bool profiles_list_view() const { return profiles_list_view_; }
  void set_nodes_list_view(bool value) { setProperty("nodes_list_view", value); }
  void set_profiles_list_view(bool value) { setProperty("profiles_list_view", value); }

 signals:
  void nodes_list_view_changed();
  void profiles_list_view_changed();

 private:
  bool nodes_list_view_ = false;
  bool profiles_list_view_ = false;
};

}  // namespace vantrell::ui
