// The fonts the UI process brings along: the built-in colour emoji font is
// the program's own copy of the packaged file, registered once and put
// first, once, in the generic families; the YAML view's family exists.

#include <QFont>
#include <QFontDatabase>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "desktop-ui/fonts/builtin_fonts.hpp"

namespace vantrell::ui {
namespace {

TEST(BuiltinEmojiFont, IsTheProgramsOwnCopyOfTheFontFile) {
  const auto data = builtin_emoji_font_data();
  std::ifstream file("/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf", std::ios::binary);
  ASSERT_TRUE(file.good());
  const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  ASSERT_EQ(data.size(), bytes.size());
  EXPECT_TRUE(std::equal(data.begin(), data.end(), bytes.begin()));
}

TEST(BuiltinEmojiFont, ComesFirstOnceInEveryGenericFamily) {
  // Already listed by the system: still listed once, in front.
  QFont::insertSubstitution(QStringLiteral("sans-serif"), QStringLiteral("Noto Color Emoji"));
  ASSERT_TRUE(register_builtin_emoji_font().has_value());
  ASSERT_TRUE(register_builtin_emoji_font().has_value()) << "a second call reports the first";
  for (const char* generic : {"emoji", "sans-serif", "system-ui"}) {
    SCOPED_TRACE(generic);
    const QStringList families = QFont::substitutes(QString::fromLatin1(generic));
    ASSERT_FALSE(families.isEmpty());
    // The collection keeps family names in lower case.
    const auto is_emoji = [](const QString& family) {
      return family.compare(QStringLiteral("Noto Color Emoji"), Qt::CaseInsensitive) == 0;
    };
    EXPECT_TRUE(is_emoji(families.front()));
    EXPECT_EQ(std::count_if(families.begin(), families.end(), is_emoji), 1);
  }
}

struct OrderCase {
  QStringList registered;
  QStringList previous;
  QStringList expected;
};

class FamilyOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(FamilyOrder, PutsTheRegisteredFamiliesFirstWithoutRepeats) {
  const auto& c = GetParam();
  EXPECT_EQ(families_with_first(c.registered, c.previous), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Lists, FamilyOrder,
                         ::testing::Values(OrderCase{{"E"}, {}, {"E"}},
                                           OrderCase{{"E"}, {"A", "B"}, {"E", "A", "B"}},
                                           OrderCase{{"E"}, {"A", "E", "B"}, {"E", "A", "B"}},
                                           OrderCase{{"E", "F"}, {"F", "A", "E"}, {"E", "F", "A"}},
                                           OrderCase{{"Noto Color Emoji"},
                                                     {"noto color emoji", "a"},
                                                     {"Noto Color Emoji", "a"}}));

TEST(YamlFontFamily, NamesAFamilyTheSystemHas) {
  const QString family = yaml_font_family();
  EXPECT_TRUE(QFontDatabase::hasFamily(family) || family == QStringLiteral("Source Han Sans CN"))
      << family.toStdString();
}

}  // namespace
}  // namespace vantrell::ui
