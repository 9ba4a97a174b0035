#include "client-core/subscription/usage.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace vantrell::core {
namespace {

struct Case {
  const char* name;
  std::optional<std::string> header;
  std::uint64_t updated;
  std::vector<std::string> chinese;
  std::vector<std::string> english;
};

std::string case_name(const testing::TestParamInfo<Case>& info) {
  return info.param.name;
}
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

// Runs in UTC so that dates and times are fixed.
class SubscriptionUsage : public testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    if (const char* tz = std::getenv("TZ")) saved_ = tz;
    setenv("TZ", "UTC0", 1);
    tzset();
  }
  void TearDown() override {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  std::optional<std::string> saved_;
};

std::optional<std::string_view> header_of(const Case& c) {
  if (!c.header) return std::nullopt;
  return std::string_view(*c.header);
}

TEST_P(SubscriptionUsage, Parts) {
  const Case& c = GetParam();
  EXPECT_EQ(subscription_usage_parts(header_of(c), c.updated, Language::chinese), c.chinese);
  EXPECT_EQ(subscription_usage_parts(header_of(c), c.updated, Language::english), c.english);
}

INSTANTIATE_TEST_SUITE_P(
    Headers, SubscriptionUsage,
    testing::Values(
        Case{"used_of_total_same_unit",
             "upload=1073741824; download=1073741824; total=10737418240; expire=0",
             0,
             {"已用 2/10 GiB", "不限期"},
             {"Used 2/10 GiB", "No expiry"}},
        Case{"nothing_used_takes_total_unit",
             "upload=0; download=0; total=1048576",
             0,
             {"已用 0/1 MiB"},
             {"Used 0/1 MiB"}},
        Case{"used_of_total_different_units",
             "upload=1536;download=0;total=1073741824",
             0,
             {"已用 1.5 KiB/1 GiB"},
             {"Used 1.5 KiB/1 GiB"}},
        Case{"used_without_total",
             "upload=512; download=512; total=0",
             0,
             {"已用 1 KiB"},
             {"Used 1 KiB"}},
        Case{"used_saturates",
             "upload=18446744073709551615; download=5",
             0,
             {"已用 16 EiB"},
             {"Used 16 EiB"}},
        Case{"separate_amounts",
             "download=2048; total=4096",
             0,
             {"下载 2 KiB", "总量 4 KiB"},
             {"Download 2 KiB", "Total 4 KiB"}},
        Case{"upload_only", "upload=100", 0, {"上传 100 B"}, {"Upload 100 B"}},
        Case{"expiry_date", "expire=4102444800", 0, {"到期 2100-01-01"}, {"Expires 2100-01-01"}},
        Case{"expiry_beyond_time_range", "expire=18446744073709551615", 0, {"未知"}, {"Unknown"}},
        Case{"no_header", std::nullopt, 0, {"未提供用量与到期"}, {"Usage and expiry unavailable"}},
        Case{"no_header_with_update_time",
             std::nullopt,
             4102444800 + 3 * 3600 + 4 * 60,
             {"未提供用量与到期", "更新 01-01 03:04"},
             {"Usage and expiry unavailable", "Updated 01-01 03:04"}},
        // Malformed pieces are ignored; a later piece replaces an earlier one;
        // keys and values are trimmed.
        Case{"malformed_pieces_ignored",
             "upload=-1; download; total=+; expire=abc; upload=12x; total=99999999999999999999",
             0,
             {"未提供用量与到期"},
             {"Usage and expiry unavailable"}},
        Case{"later_piece_wins_and_trimmed",
             " upload = 1 ;download=+2; upload=\t3\u3000; foo=4",
             0,
             {"已用 5 B"},
             {"Used 5 B"}},
        Case{"keys_are_case_sensitive",
             "Upload=1; DOWNLOAD=2",
             0,
             {"未提供用量与到期"},
             {"Usage and expiry unavailable"}}),
    case_name);

TEST_F(SubscriptionUsage, TextJoinsPartsWithDots) {
  EXPECT_EQ(subscription_usage_text("upload=1073741824; download=1073741824; total=10737418240; "
                                    "expire=0",
                                    4102444800, Language::chinese),
            "已用 2/10 GiB · 不限期 · 更新 01-01 00:00");
}

}  // namespace
}  // namespace vantrell::core
