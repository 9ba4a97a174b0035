#pragma once

// `Labels` and `LanguageOptions`: two small globals whose callbacks the UI
// process replaces at start with handlers that know the display language.
//
// A binding that calls a callback does not depend on anything by itself, so
// each global has a `handler_serial` that rises whenever its answers may
// change: when a handler is installed and when the display language changes.
// Bindings read it to be recomputed.

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

namespace vantrell::ui {

class Labels : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(int handler_serial READ handler_serial NOTIFY handler_serial_changed)

 public:
  using CountryName = std::function<QString(const QString& code)>;

  explicit Labels(QObject* parent = nullptr) : QObject(parent) {}

  // The localized name of an ISO country code; the code itself until the UI
  // process installs its handler.
  Q_INVOKABLE QString country_name(const QString& code) const;
  // The label of a detection key in the display language: the translated
  // label of one of the 27 filter, result and region keys, otherwise
  // country_name(key).
  Q_INVOKABLE QString availability_label(const QString& key) const;

  int handler_serial() const { return handler_serial_; }
  void set_country_name_handler(CountryName handler);
  // Recomputes the bindings that read handler_serial (the language changed).
  void refresh();

 signals:
  void handler_serial_changed();

 private:
  CountryName country_name_;
  int handler_serial_ = 0;
};

class LanguageOptions : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(QStringList choices READ choices WRITE set_choices NOTIFY choices_changed)
  Q_PROPERTY(int handler_serial READ handler_serial NOTIFY handler_serial_changed)

 public:
  using LanguageName = std::function<QString(const QString& code)>;

  explicit LanguageOptions(QObject* parent = nullptr) : QObject(parent) {}

  QStringList choices() const { return choices_; }
  void set_choices(const QStringList& value);

  // The display name of a language code: "zh-CN" -> "简体中文", "en" ->
  // "English", any other code unchanged, until a handler is installed.
  Q_INVOKABLE QString language_name(const QString& code) const;
  // The label of a language choice: "system" in the display language,
  // any other code its language_name.
  Q_INVOKABLE QString language_option_label(const QString& code) const;

  int handler_serial() const { return handler_serial_; }
  void set_language_name_handler(LanguageName handler);
  void refresh();

 signals:
  void choices_changed();
  void handler_serial_changed();

 private:
  QStringList choices_{QStringLiteral("system"), QStringLiteral("zh-CN"), QStringLiteral("en")};
  LanguageName language_name_;
  int handler_serial_ = 0;
};

}  // namespace vantrell::ui
