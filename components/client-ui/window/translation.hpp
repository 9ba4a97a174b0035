#pragma once

// The display language of the markup.
//
// Every user-visible text of the markup is written as a pair,
// qsTr("Chinese source", "English"): the Chinese text is the source and the
// second argument holds its English translation. Chinese selects no
// translation (the source texts show); English installs the built-in
// translation "en", which answers each text with its English half (a pair
// whose English half is empty keeps the Chinese text). Switching re-evaluates
// every translated binding, so the UI changes language without a restart.

#include <QTranslator>

#include "client-core/i18n/language.hpp"

class QQmlEngine;

namespace vantrell::ui {

class PairTranslator : public QTranslator {
 public:
  using QTranslator::QTranslator;
  QString translate(const char* context, const char* source_text, const char* disambiguation,
                    int n) const override;
  bool isEmpty() const override { return false; }
};

// Language index of the markup: 0 Chinese (the source texts), 1 English.
int language_index(core::Language language);

// Selects the translation for `language` for the whole process and
// re-evaluates the engine's translated bindings. Selecting the language that
// is already selected changes nothing.
void select_translation(QQmlEngine& engine, core::Language language);

}  // namespace vantrell::ui
