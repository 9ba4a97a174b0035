#include "client-core/config/source_view.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "client-core/storage/hash.hpp"
#include "test_support.hpp"

namespace vantrell::core {
namespace {

using test_support::TempDir;

SourceRequest request_at(SourcePosition position, SourceView view = SourceView::original) {
  return SourceRequest{"p", view, false, std::move(position), std::nullopt};
}

SourcePage page_of(std::string_view text, SourcePosition position,
                   SourceView view = SourceView::original) {
  auto page = build_source_page(text, "", request_at(std::move(position), view), false, {});
  EXPECT_TRUE(page) << page.error().message();
  return page.value_or(SourcePage{});
}

std::string error_of(std::string_view text, SourcePosition position) {
  auto page = build_source_page(text, "", request_at(std::move(position)), false, {});
  return page ? std::string("page") : page.error().message();
}

std::string numbered_lines(int count) {
  std::string text;
  for (int i = 1; i <= count; ++i)
    text += "l" + std::to_string(i) + "\n";
  return text;
}

TEST(SourcePage, EmptyText) {
  const SourcePage page = page_of("", source_position::From{0});
  EXPECT_EQ(page.text, "");
  EXPECT_EQ(page.start, 0u);
  EXPECT_EQ(page.end, 0u);
  EXPECT_EQ(page.total, 0u);
  EXPECT_EQ(page.first_line, 1u);
  EXPECT_EQ(page.revision, sha256_hex(""));
  EXPECT_FALSE(page.matches);
  EXPECT_FALSE(page.match_missing);
}

TEST(SourcePage, ForwardPagesHoldAtMost512Lines) {
  const std::string text = numbered_lines(600);
  const SourcePage first = page_of(text, source_position::From{0});
  EXPECT_EQ(first.first_line, 1u);
  EXPECT_TRUE(first.text.starts_with("l1\n"));
  EXPECT_TRUE(first.text.ends_with("l512\n"));
  const SourcePage second = page_of(text, source_position::From{first.end});
  EXPECT_EQ(second.first_line, 513u);
  EXPECT_TRUE(second.text.starts_with("l513\n"));
  EXPECT_EQ(second.end, text.size());
  // Back from the end of the second page: the 512 lines before it.
  const SourcePage back = page_of(text, source_position::Before{second.start});
  EXPECT_EQ(back.start, 0u);
  EXPECT_EQ(back.end, second.start);
  const SourcePage last = page_of(text, source_position::Before{text.size()});
  EXPECT_EQ(last.end, text.size());
  EXPECT_EQ(last.first_line, 89u);  // 600 - 512 + 1
}

TEST(SourcePage, ALongLineIsCutAtACharacterBoundary) {
  const std::string ascii(100 * 1024, 'a');
  const SourcePage page = page_of(ascii, source_position::From{0});
  EXPECT_EQ(page.end, 49152u);
  std::string wide;
  while (wide.size() < 100 * 1024)
    wide += "香";  // three bytes; 49152 is not on a boundary of them
  const SourcePage cut = page_of(wide, source_position::From{0});
  EXPECT_EQ(cut.end, 49152u - 49152u % 3);
  const SourcePage next = page_of(wide, source_position::From{cut.end});
  EXPECT_EQ(next.start, cut.end);
}

TEST(SourcePage, LinePositions) {
  const std::string text = "a\nb\nc\n";
  EXPECT_EQ(page_of(text, source_position::Line{1}).start, 0u);
  EXPECT_EQ(page_of(text, source_position::Line{2}).text, "b\nc\n");
  EXPECT_EQ(page_of(text, source_position::Line{2}).first_line, 2u);
  // A text ending in LF has a last, empty line.
  const SourcePage empty = page_of(text, source_position::Line{4});
  EXPECT_EQ(empty.text, "");
  EXPECT_EQ(empty.start, text.size());
  EXPECT_EQ(error_of(text, source_position::Line{0}), "行号必须大于零");
  EXPECT_EQ(error_of(text, source_position::Line{5}), "行号超出源码范围");
  EXPECT_EQ(error_of(text, source_position::Line{~0ull}), "行号超出源码范围");
}

TEST(SourcePage, OffsetsMustBeCharacterBoundariesWithinTheText) {
  const std::string text = "a: 香\n";
  EXPECT_EQ(error_of(text, source_position::From{4}), "源码位置无效");
  EXPECT_EQ(error_of(text, source_position::Before{5}), "源码位置无效");
  EXPECT_EQ(error_of(text, source_position::From{text.size() + 1}), "源码位置无效");
  EXPECT_EQ(error_of(text, source_position::Find{"a", 4, false}), "源码位置无效");
  EXPECT_EQ(page_of(text, source_position::From{text.size()}).text, "");
}

TEST(SourceSearch, WrapsAroundAndCounts) {
  const std::string text = "dns: 1\nx: 2\ndns: 3\ny: 4\ndns: 5\n";
  const SourcePage wrapped = page_of(text, source_position::Find{"dns", text.size(), false});
  ASSERT_TRUE(wrapped.matches);
  EXPECT_EQ(*wrapped.matches, (SourceMatches{1, 3}));
  ASSERT_TRUE(wrapped.selected);
  EXPECT_EQ(wrapped.text.substr(wrapped.selected->first, 3), "dns");
  EXPECT_EQ(wrapped.start + wrapped.selected->first, 0u);

  const SourcePage second = page_of(text, source_position::Find{"dns", 1, false});
  EXPECT_EQ(second.matches->current, 2u);
  const SourcePage previous = page_of(text, source_position::Find{"dns", 12, true});
  EXPECT_EQ(previous.matches->current, 1u);
  const SourcePage previous_wrap = page_of(text, source_position::Find{"dns", 0, true});
  EXPECT_EQ(previous_wrap.matches->current, 3u);
  EXPECT_FALSE(previous_wrap.match_missing);

  const SourcePage none = page_of(text, source_position::Find{"absent", 5, false});
  EXPECT_EQ(none.text, "");
  EXPECT_EQ(none.start, 5u);
  EXPECT_EQ(none.end, 5u);
  EXPECT_EQ(none.matches, (SourceMatches{0, 0}));
  EXPECT_TRUE(none.match_missing);
  EXPECT_FALSE(none.selected);
}

TEST(SourceSearch, ShowsSixLinesAboveTheHit) {
  const std::string text = numbered_lines(40) + "target\n" + numbered_lines(3);
  const SourcePage page = page_of(text, source_position::Find{"target", 0, false});
  EXPECT_EQ(page.first_line, 35u);
  EXPECT_TRUE(page.text.starts_with("l35\n"));
}

TEST(SourceSearch, RefusesBadQueries) {
  const std::string text = "a\n";
  for (const std::string& query :
       {std::string(), std::string(513, 'a'), std::string("a\nb"), std::string("a\rb")})
    EXPECT_EQ(error_of(text, source_position::Find{query, 0, false}),
              "请输入不超过 512 字节的单行搜索词")
        << query.size();
  EXPECT_EQ(error_of(text, source_position::Find{std::string(512, 'a'), 0, false}), "page");
}

TEST(SourceRevision, IsThatOfTheShownText) {
  const std::string text = "name: a\npassword: p\n";
  const SourcePage masked = page_of(text, source_position::From{0});
  EXPECT_NE(masked.revision, sha256_hex(text));
  EXPECT_EQ(masked.text, "name: a\npassword: \"[redacted]\"\n");
  const SourcePage revealed =
      page_of(text, source_position::From{0}, SourceView::original_revealed);
  EXPECT_EQ(revealed.revision, sha256_hex(text));
  EXPECT_EQ(revealed.text, text);

  SourceRequest stale = request_at(source_position::From{0});
  stale.revision = revealed.revision;
  auto refused = build_source_page(text, "", stale, false, {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "源码已变化，请重新打开");
  stale.revision = masked.revision;
  EXPECT_TRUE(build_source_page(text, "", stale, true, {}).value().applied);
}

TEST(SourceRevision, RuntimeViewIsIndentedAndMasked) {
  const std::string text = "secret: s3cr3t\nrules:\n- MATCH,DIRECT\n";
  auto page = build_source_page(
      text, "s3cr3t", request_at(source_position::From{0}, SourceView::runtime), true, {});
  ASSERT_TRUE(page) << page.error().message();
  EXPECT_EQ(page->text, "secret: \"[redacted]\"\nrules:\n    - MATCH,DIRECT\n");
  EXPECT_TRUE(page->applied);
  // With credentials shown only the controller secret is hidden.
  SourceRequest shown = request_at(source_position::From{0}, SourceView::runtime);
  shown.show_credentials = true;
  auto open = build_source_page("secret: s3cr3t\npassword: p\n", "s3cr3t", shown, false, {});
  ASSERT_TRUE(open);
  EXPECT_EQ(open->text, "secret: \"[redacted]\"\npassword: p\n");
}

TEST(SourcePage, CancelledRequestsStop) {
  auto page = build_source_page("a: 1\n", "", request_at(source_position::From{0}), false,
                                [] { return true; });
  ASSERT_FALSE(page);
  EXPECT_EQ(page.error().message(), "源码请求已取消");
  // Cancelled in the middle of a long search.
  std::string text;
  for (int i = 0; i < 10000; ++i)
    text += "x\n";
  std::atomic<int> asked{0};
  auto search = find_source_match(text, "x", 0, false, [&] { return ++asked > 2; });
  ASSERT_FALSE(search);
  EXPECT_EQ(search.error().message(), "源码请求已取消");
}

TEST(SourceText, StaysOnTheHeapBelow128KiBAndGrowsAMapAbove) {
  auto small = new_source_text(131071);
  ASSERT_TRUE(small);
  EXPECT_FALSE(small->mapped());
  ASSERT_TRUE(append_source_text(*small, std::string(131071, 'a')));
  EXPECT_FALSE(small->mapped());
  ASSERT_TRUE(append_source_text(*small, "bc"));
  EXPECT_TRUE(small->mapped());
  EXPECT_EQ(small->size(), 131073u);
  EXPECT_TRUE(small->bytes().ends_with("abc"));

  auto large = new_source_text(131072);
  ASSERT_TRUE(large);
  EXPECT_TRUE(large->mapped());
  ASSERT_TRUE(append_source_text(*large, std::string(131072, 'x')));
  ASSERT_TRUE(append_source_text(*large, "yz"));
  EXPECT_EQ(large->size(), 131074u);
  EXPECT_EQ(large->bytes().substr(131070), "xxyz");
  SourceText moved = std::move(*large);
  EXPECT_EQ(moved.size(), 131074u);
  ASSERT_TRUE(append_source_text(*small, "\xff"));
  EXPECT_FALSE(small->text());
}

class SavedYamlFiles : public testing::Test {
 protected:
  std::filesystem::path sized(const char* name, std::uint64_t size) {
    const auto path = dir_ / name;
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    EXPECT_GE(fd, 0);
    // Sparse: no disk is used for the zeros.
    EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
    ::close(fd);
    return path;
  }
  std::string open_error(const std::filesystem::path& path, bool runtime) {
    auto saved = read_saved_yaml(path, runtime);
    return saved ? std::string("opened") : saved.error().message();
  }
  TempDir dir_;
};

TEST_F(SavedYamlFiles, SizeLimits) {
  EXPECT_EQ(open_error(sized("exact.yaml", kSavedYamlLimit), false), "opened");
  EXPECT_EQ(open_error(sized("over.yaml", kSavedYamlLimit + 1), false),
            "已保存的 YAML 超过大小限制");
  EXPECT_EQ(open_error(sized("runtime.yaml", kRuntimeYamlLimit), true), "opened");
  EXPECT_EQ(open_error(sized("runtime-over.yaml", kRuntimeYamlLimit + 1), true),
            "已保存的 YAML 超过大小限制");
  auto saved = read_saved_yaml(dir_ / "exact.yaml", false);
  ASSERT_TRUE(saved);
  auto text = read_source_text(std::move(*saved), {});
  ASSERT_TRUE(text);
  EXPECT_EQ(text->size(), kSavedYamlLimit);
  EXPECT_TRUE(text->mapped());
}

TEST_F(SavedYamlFiles, OnlyRegularFilesOpen) {
  EXPECT_EQ(open_error(dir_ / "missing.yaml", false), "无法打开已保存的 YAML");
  EXPECT_EQ(open_error(dir_.path(), false), "已保存的 YAML 不是普通文件");
  const auto fifo = dir_ / "fifo.yaml";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(open_error(fifo, false), "已保存的 YAML 不是普通文件");
}

TEST_F(SavedYamlFiles, AFileThatGrowsPastItsLimitIsRefused) {
  const auto path = sized("grows.yaml", 10);
  auto saved = read_saved_yaml(path, false);
  ASSERT_TRUE(saved);
  ::truncate(path.c_str(), static_cast<off_t>(kSavedYamlLimit + 1));
  auto text = read_source_text(std::move(*saved), {});
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().message(), "已保存的 YAML 超过大小限制");
}

TEST_F(SavedYamlFiles, ReadingStopsWhenCancelled) {
  test_support::write_file(dir_ / "a.yaml", std::string(100000, 'a'));
  auto saved = read_saved_yaml(dir_ / "a.yaml", false);
  ASSERT_TRUE(saved);
  int chunks = 0;
  auto text = read_source_text(std::move(*saved), [&] { return ++chunks > 2; });
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().message(), "源码请求已取消");
  EXPECT_EQ(chunks, 3);
}

}  // namespace
}  // namespace vantrell::core
