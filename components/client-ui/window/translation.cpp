#include "client-ui/window/translation.hpp"

#include <QCoreApplication>
#include <QQmlEngine>

#include "client-ui/globals/labels.hpp"

#include <memory>

namespace vantrell::ui {

namespace {
// The one installed English translation; none while Chinese is selected.
std::unique_ptr<PairTranslator>& installed_translation() {
  static std::unique_ptr<PairTranslator> translator;
  return translator;
}
}  // namespace

QString PairTranslator::translate(const char* /*context*/, const char* /*source_text*/,
                                  const char* disambiguation, int /*n*/) const {
  // A null result keeps the source text.
  if (disambiguation == nullptr || *disambiguation == '\0') return QString();
  return QString::fromUtf8(disambiguation);
}

int language_index(core::Language language) {
  return language == core::Language::english ? 1 : 0;
}

void select_translation(QQmlEngine& engine, core::Language language) {
  auto& translator = installed_translation();
  const bool english = language == core::Language::english;
  if (english == static_cast<bool>(translator)) return;
  if (english) {
    translator = std::make_unique<PairTranslator>();
    QCoreApplication::installTranslator(translator.get());
  } else {
    QCoreApplication::removeTranslator(translator.get());
    translator.reset();
  }
  engine.retranslate();
  // Labels computed by the globals' callbacks follow the language too.
  const int labels = qmlTypeId("Vantrell.Globals", 1, 0, "Labels");
  if (auto* global = labels >= 0 ? engine.singletonInstance<Labels*>(labels) : nullptr) {
    global->refresh();
  }
  const int options = qmlTypeId("Vantrell.Globals", 1, 0, "LanguageOptions");
  if (auto* global = options >= 0 ? engine.singletonInstance<LanguageOptions*>(options) : nullptr) {
    global->refresh();
  }
}

}  // namespace vantrell::ui
