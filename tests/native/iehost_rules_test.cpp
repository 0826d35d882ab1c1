// The decisions about new windows and cookie text, and the display scale
// rounding, that need no engine.
#include <gtest/gtest.h>

#include "frame/window_scale.h"
#include "iehost/new_window_rules.h"

namespace {

// The extension has to end the text, dot included, so a query or fragment after it (f.zip?x=1)
// makes the URL an ordinary one, and a/zip doesn't count.
TEST(DownloadUrls, EndOfTheWholeUrlDecidesIgnoringCase) {
  struct Case {
    const wchar_t* url;
    bool download;
  } cases[] = {
      {L"http://a/file.ZIP", true},  {L"http://a/f.exe", true},   {L"http://a/f.Apk", true},
      {L"http://a/f.pdf", true},     {L"http://a/f.rar", true},   {L"http://a/f.7Z", true},
      {L"http://a/f.crx", true},     {L"http://a/f.zip?x=1", false}, {L"http://a/f.zip#top", false},
      {L"http://a/zip", false},      {L"http://a/f.html", false}, {L".zip", true},
      {L"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsDownloadUrl(c.url), c.download);
}

// A request matches on its URL, the third argument given to MakeNewWindowRequest and the flags;
// the name takes no part. The first two entries are equal in all three, so their order decides
// which features come back.
TEST(PendingRequests, FirstExactMatchIsTakenAndRemoved) {
  std::vector<NewWindowRequest> pending = {
      MakeNewWindowRequest(L"http://b/", L"n", L"http://a/", L"one", false, 0x40000, 1),
      MakeNewWindowRequest(L"http://b/", L"n", L"http://a/", L"two", false, 0x40000, 2),
      MakeNewWindowRequest(nullptr, nullptr, nullptr, nullptr, false, 0, 3),
  };
  std::wstring features;
  EXPECT_FALSE(TakePendingRequest(&pending, L"http://B/", L"http://a/", 0x40000, &features))
      << "compared with case";
  EXPECT_FALSE(TakePendingRequest(&pending, L"http://b/", L"http://a/", 0x80000, &features))
      << "flags must match";
  EXPECT_TRUE(TakePendingRequest(&pending, L"http://b/", L"http://a/", 0x40000, &features));
  EXPECT_EQ(features, L"one");
  EXPECT_EQ(pending.size(), 2u);
  // The same call again gets the second entry, because the first was removed; otherwise one
  // request would answer two events.
  EXPECT_TRUE(TakePendingRequest(&pending, L"http://b/", L"http://a/", 0x40000, &features));
  EXPECT_EQ(features, L"two");
  // A request without URL was stored as about:blank: an empty event URL misses it.
  EXPECT_EQ(pending[0].url, L"about:blank");
  EXPECT_EQ(pending[0].name, L"");
  EXPECT_FALSE(TakePendingRequest(&pending, L"", L"", 0, &features));
  // The empty third argument matches because that null was stored as an empty string, not as
  // about:blank.
  EXPECT_TRUE(TakePendingRequest(&pending, L"about:blank", L"", 0, &features));
  EXPECT_TRUE(pending.empty());
}

// Either bit, 0x40000 or 0x10000, is enough, and other bits don't disturb: 0x50006 holds both plus
// 0x6.
TEST(PopupFlags, WindowFlagsMakeAPopupTabFlagsDoNot) {
  EXPECT_TRUE(IsPopupRequest(0x40000));
  EXPECT_TRUE(IsPopupRequest(0x10000));
  EXPECT_TRUE(IsPopupRequest(0x50006));
  EXPECT_FALSE(IsPopupRequest(0x80000));
  EXPECT_FALSE(IsPopupRequest(0));
}

TEST(FolderUrls, NoDotAfterTheLastSlash) {
  EXPECT_TRUE(LooksLikeFolderUrl(L"file:///C:/Users/me/Documents"));
  EXPECT_TRUE(LooksLikeFolderUrl(L"file://server/share/dir/"));
  EXPECT_FALSE(LooksLikeFolderUrl(L"file:///C:/Users/me/notes.txt"));
  EXPECT_FALSE(LooksLikeFolderUrl(L"nofolder"));
}

TEST(CookieText, SplitsAtLineFeedsAndMarksHttpOnly) {
  // Empty lines, also at the start and end, give no entry, while a line with only the marker gives
  // one with empty text. The marker includes both # signs, is matched without case and is cut off,
  // leaving b=2; path=/.
  std::vector<CookieLine> lines = SplitCookieText(L"\na=1\n\n#HTTPONLY#b=2; path=/\n#httponly#\n");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].text, L"a=1");
  EXPECT_FALSE(lines[0].http_only);
  EXPECT_EQ(lines[1].text, L"b=2; path=/");
  EXPECT_TRUE(lines[1].http_only);
  EXPECT_EQ(lines[2].text, L"") << "the marker alone is an empty HTTP-only cookie";
  EXPECT_TRUE(lines[2].http_only);
  EXPECT_TRUE(SplitCookieText(L"").empty());
  EXPECT_TRUE(SplitCookieText(L"\n\n").empty());
  std::vector<CookieLine> short_marker = SplitCookieText(L"#httponly");
  ASSERT_EQ(short_marker.size(), 1u);
  EXPECT_FALSE(short_marker[0].http_only) << "the marker is exactly ten characters";
}

// Scales under 100 become 100 and those over 300 become 300. There is no step at 225, so 249 falls
// to 200.
TEST(SnapScale, RoundsDownToTheScalesDrawnFor) {
  struct Case {
    int in, out;
  } cases[] = {{-5, 100}, {0, 100}, {100, 100}, {110, 100}, {124, 100}, {125, 125},
               {149, 125}, {150, 150}, {174, 150}, {175, 175}, {199, 175}, {200, 200},
               {249, 200}, {250, 250}, {299, 250}, {300, 300}, {500, 300}};
  for (const Case& c : cases) EXPECT_EQ(SnapScale(c.in), c.out) << c.in;
  // The banner strip's heights: 30 px at 100 %.
  EXPECT_EQ(SnapScale(150) * 30 / 100, 45);
  EXPECT_EQ(SnapScale(110) * 30 / 100, 30);
  // 175 * 30 is 5250, and the integer division by 100 drops the half pixel.
  EXPECT_EQ(SnapScale(175) * 30 / 100, 52);
}

}  // namespace
