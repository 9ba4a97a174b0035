#pragma once

// Random YAML documents for the writer's tests: values of every kind, texts
// made of the pieces that decide a scalar's form, in the styles and under the
// tags a test asks for. The same seed gives the same documents.

#include <cstddef>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "client-core/yaml/yaml_value.hpp"

namespace vantrell::core::test_support {

class YamlDocumentGenerator {
 public:
  struct Options {
    std::vector<std::string> pieces{};  // texts are made of up to `max_pieces` of these
    int max_pieces = 5;
    int styles = 4;                   // the first `styles` scalar styles, from `any`
    std::vector<std::string> tags{};  // none: no tagged values
    bool floats = false;
    bool long_texts = false;       // now and then a text over 128 bytes (keys too)
    bool collection_keys = false;  // now and then a sequence or mapping as a key
  };

  YamlDocumentGenerator(unsigned seed, Options options)
      : random_(seed), options_(std::move(options)) {}

  YamlValue document() { return value(0); }

 private:
  std::size_t below(std::size_t n) { return random_() % n; }

  std::string text() {
    std::string t;
    const auto n = below(static_cast<std::size_t>(options_.max_pieces) + 1);
    for (std::size_t i = 0; i < n; ++i)
      t += options_.pieces[below(options_.pieces.size())];
    if (options_.long_texts && below(40) == 0) t += std::string(130, 'k');
    return t;
  }

  YamlValue string() {
    return YamlValue(
        text(), static_cast<YamlScalarStyle>(below(static_cast<std::size_t>(options_.styles))));
  }

  const std::string& tag() { return options_.tags[below(options_.tags.size())]; }

  YamlValue scalar() {
    switch (below(10)) {
      case 0:
        return YamlValue(static_cast<long long>(below(2000)) - 1000);
      case 1:
        return YamlValue(below(2) == 0);
      case 2:
        return YamlValue();
      case 3:
        if (options_.floats) return YamlValue(static_cast<double>(below(1000)) / 8);
        return string();
      case 4:
        if (!options_.tags.empty()) return YamlValue(YamlTagged(tag(), string()));
        return string();
      default:
        return string();
    }
  }

  YamlValue value(int depth) {
    const auto pick = below(12);
    if (depth > 3 || pick < 5) return scalar();
    const auto n = below(4);
    YamlValue collection;
    if (pick < 8) {
      YamlSequence items;
      for (std::size_t i = 0; i < n; ++i)
        items.push_back(value(depth + 1));
      collection = YamlValue(std::move(items));
    } else {
      YamlMapping m;
      for (std::size_t i = 0; i < n; ++i) {
        YamlValue key = options_.collection_keys && below(8) == 0 ? value(depth + 1) : scalar();
        m.set(std::move(key), value(depth + 1));
      }
      collection = YamlValue(std::move(m));
    }
    if (pick == 11 && !options_.tags.empty()) {
      return YamlValue(YamlTagged(tag(), std::move(collection)));
    }
    return collection;
  }

  std::mt19937 random_;
  Options options_;
};

}  // namespace vantrell::core::test_support
