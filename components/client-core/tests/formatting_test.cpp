#include "client-core/i18n/formatting.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <limits>
#include <string>

namespace vantrell::core {
namespace {

constexpr std::uint64_t KiB = 1024;
constexpr std::uint64_t MiB = KiB * 1024;
constexpr std::uint64_t GiB = MiB * 1024;
constexpr std::uint64_t TiB = GiB * 1024;
constexpr std::uint64_t PiB = TiB * 1024;
constexpr std::uint64_t EiB = PiB * 1024;

struct SizeCase {
  std::uint64_t bytes;
  std::string byte_size;  // format_byte_size
  std::string size;       // format_size
};

void PrintTo(const SizeCase& c, std::ostream* os) {
  *os << c.bytes;
}

class Sizes : public testing::TestWithParam<SizeCase> {};

TEST_P(Sizes, Format) {
  EXPECT_EQ(format_byte_size(GetParam().bytes), GetParam().byte_size);
  EXPECT_EQ(format_size(GetParam().bytes), GetParam().size);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Sizes,
    testing::Values(
        SizeCase{0, "0 B", "0 B"}, SizeCase{512, "512 B", "512 B"},
        SizeCase{1023, "1023 B", "1023 B"}, SizeCase{1024, "1.0 KiB", "1 KiB"},
        // 1.25 and 1.75 are exact ties: rounded to the even digit.
        SizeCase{1280, "1.2 KiB", "1.2 KiB"}, SizeCase{1792, "1.8 KiB", "1.8 KiB"},
        SizeCase{1536, "1.5 KiB", "1.5 KiB"},
        // Just below the next unit rounds up within the unit.
        SizeCase{MiB - 1, "1024.0 KiB", "1024 KiB"}, SizeCase{MiB, "1.0 MiB", "1 MiB"},
        SizeCase{2 * GiB, "2.0 GiB", "2 GiB"}, SizeCase{TiB + TiB / 2, "1.5 TiB", "1.5 TiB"},
        // TiB is the largest unit of the byte-size form; size_parts goes on.
        SizeCase{PiB, "1024.0 TiB", "1 PiB"}, SizeCase{3 * EiB, "3145728.0 TiB", "3 EiB"},
        SizeCase{std::numeric_limits<std::uint64_t>::max(), "16777216.0 TiB", "16 EiB"}));

TEST(SizeParts, NumberAndUnit) {
  EXPECT_EQ(size_parts(512), (SizeParts{"512", "B"}));
  EXPECT_EQ(size_parts(10 * GiB), (SizeParts{"10", "GiB"}));
  EXPECT_EQ(size_parts(GiB + GiB / 10), (SizeParts{"1.1", "GiB"}));
}

class LocalTime : public testing::Test {
 protected:
  void SetUp() override {
    if (const char* tz = std::getenv("TZ")) saved_ = tz;
  }
  void TearDown() override {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  static void use_zone(const char* tz) {
    setenv("TZ", tz, 1);
    tzset();
  }
  std::optional<std::string> saved_;
};

TEST_F(LocalTime, FormatsInTheLocalZone) {
  constexpr std::int64_t kNewYear2100 = 4102444800;  // 2100-01-01T00:00:00Z
  use_zone("UTC0");
  EXPECT_EQ(format_local_time(kNewYear2100, "%Y-%m-%d"), "2100-01-01");
  EXPECT_EQ(format_local_time(kNewYear2100, "%m-%d %H:%M"), "01-01 00:00");
  use_zone("XST5");  // five hours west of UTC
  EXPECT_EQ(format_local_time(kNewYear2100, "%Y-%m-%d"), "2099-12-31");
  EXPECT_EQ(format_local_time(kNewYear2100, "%m-%d %H:%M"), "12-31 19:00");
  use_zone("CST-8");
  EXPECT_EQ(format_local_time(0, "%Y-%m-%d %H:%M"), "1970-01-01 08:00");
}

TEST_F(LocalTime, NegativeSecondsGiveNothing) {
  use_zone("UTC0");
  EXPECT_EQ(format_local_time(-1, "%Y-%m-%d"), std::nullopt);
  EXPECT_EQ(format_local_time(std::numeric_limits<std::int64_t>::max(), "%Y"), std::nullopt);
}

}  // namespace
}  // namespace vantrell::core
