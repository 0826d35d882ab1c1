// Digests, Base64, UTF-8, time, path texts and the Windows version classes: the
// pieces that need no file system.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "util/base64.h"
#include "util/file_path.h"
#include "util/ktime.h"
#include "util/md5.h"
#include "util/os_version.h"
#include "util/utf8.h"

namespace {

// Checks helpers that work on memory alone, against published digests, tables of expected values
// and second routes to the same result, such as decoding in pieces against decoding whole. A
// digest takes its calls in a fixed order, Update, Finish, then hex, which this helper wraps for
// the tests. UTF-8 and path rows each run as a test of their own, while the other tables are
// looped over inside one test. Only the time test depends on the machine, through its clock and
// zone.
std::string Md5Hex(const std::string& data) {
  KMD5 md5;
  md5.Update(data.data(), data.size());
  md5.Finish();
  return md5.hex();
}

TEST(Md5, Rfc1321TestSuite) {
  struct Case {
    const char* text;
    const char* digest;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  // The lengths matter for the padding: the 62 characters leave no room in their 64-byte block for
  // the marker byte and the 8-byte length, so the padding runs into a second block.
  for (const Case& c : cases) EXPECT_EQ(Md5Hex(c.text), c.digest) << '"' << c.text << '"';
  // A million bytes are exactly 15625 blocks of 64, so the padding gets a block of its own.
  EXPECT_EQ(Md5Hex(std::string(1000000, 'a')), "7707d6ae4e027c70eea2a935c2296f21");
}

TEST(Md5, PieceSizesDoNotChangeTheDigest) {
  // The 17 extra bytes keep the length off a multiple of 64, so a partly filled block is left for
  // Finish.
  std::string data(3 * 1024 * 1024 + 17, '\0');
  // A fixed seed gives the same bytes on each run, so a failure can be repeated. The top byte is
  // used because the low bits of such a generator repeat after short periods.
  uint32_t x = 12345;
  for (char& c : data) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);
  }
  const std::string whole = Md5Hex(data);
  // Single bytes test what is carried over between calls; 63, 64 and 65 end the first call just
  // before, on and just after a block boundary.
  for (size_t piece : {size_t(1), size_t(55), size_t(63), size_t(64), size_t(65), KMD5::kPieceSize,
                       KMD5::kReadBlockSize}) {
    KMD5 md5;
    for (size_t at = 0; at < data.size(); at += piece)
      md5.Update(data.data() + at, std::min(piece, data.size() - at));
    md5.Finish();
    EXPECT_EQ(whole, md5.hex()) << "piece " << piece;
  }
  // Reset starts over: the same object gives the same digest again.
  KMD5 reused;
  reused.Update("junk", 4);
  // Reset has to drop both the four buffered bytes and the count of them, as the length goes into
  // the digest: 3 bytes, not 7.
  reused.Reset();
  reused.Update("abc", 3);
  reused.Finish();
  EXPECT_STREQ(reused.hex(), "900150983cd24fb0d6963f7d28e17f72");
}

// Each group of four characters gives three bytes, less one for each "=". A wrong length gives
// nothing at all, not the groups that were whole: "QUJDR" does not yield "ABC". An empty result
// can therefore mean empty input or a bad length.
TEST(Base64, LengthAndPaddingRules) {
  struct Case {
    // Strings with a length, because the "AAAA" row expects three zero bytes, which a plain C
    // string would end at.
    std::string in;
    std::string out;
  } cases[] = {
      {"", ""},
      {"QQ", ""},            // shorter than a group
      {"QUJ", ""},           // three characters
      {"QUJDR", ""},         // not a multiple of four
      {"QUJDRA=", ""},
      {"QQ==", "A"},         // "==" counts one byte
      {"QUI=", "AB"},        // "=" counts two
      {"QUJD", "ABC"},
      {"QUJDRA==", "ABCD"},
      {"QQ==QUJD", "AABC"},  // each group is counted on its own
      {"/+/+", "\xff\xef\xfe"},
      {"AAAA", std::string(3, '\0')},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Base64Decode(c.in.data(), c.in.size()), c.out) << '"' << c.in << '"';
  }
}

TEST(Base64, EncodesWithPaddingAndDecodesBack) {
  const struct {
    std::string in, out;
  } cases[] = {{"", ""}, {"A", "QQ=="}, {"AB", "QUI="}, {"ABC", "QUJD"}, {"ABCD", "QUJDRA=="},
               {"\xff\xef\xfe", "/+/+"}, {std::string(3, '\0'), "AAAA"}};
  for (const auto& c : cases) {
    const std::string encoded = Base64Encode(reinterpret_cast<const uint8_t*>(c.in.data()), c.in.size());
    EXPECT_EQ(encoded, c.out);
    if (!c.in.empty()) EXPECT_EQ(Base64Decode(encoded.data(), encoded.size()), c.in);
  }
}

TEST(Base64, CharactersOutsideTheAlphabetGiveWrongBitsNotAnError) {
  // "QUJD" is "ABC"; its third character replaced by one outside the
  // alphabet, between two whole groups.
  for (char bad : {'*', ' ', '\n', '-', '_', '.', '\0', static_cast<char>(0x80), static_cast<char>(0xFF)}) {
    // Printed as an unsigned number, since some of these characters cannot be shown and 0xFF could
    // come out as -1.
    SCOPED_TRACE(static_cast<int>(static_cast<unsigned char>(bad)));
    std::string text = std::string("QUJD") + "QU" + bad + "D" + "QUJD";
    std::string out = Base64Decode(text.data(), text.size());
    ASSERT_EQ(out.size(), 9u) << "not rejected, and nothing after it lost";
    EXPECT_EQ(out.substr(0, 3), "ABC");
    EXPECT_EQ(out.substr(6, 3), "ABC");
    EXPECT_NE(out.substr(3, 3), "ABC") << "its bits are wrong";
    // Only the bits of that one character: Q and U fill the first byte and
    // the high half of the second, D the low six bits of the third.
    EXPECT_EQ(out[3], 'A');
    // Q is 16 (010000) and U is 20 (010100): together they give 01000001, which is 'A', and then
    // the high half 0100. D is 3, the low six bits of the last byte.
    EXPECT_EQ(static_cast<unsigned char>(out[4]) & 0xF0, 0x40);
    EXPECT_EQ(static_cast<unsigned char>(out[5]) & 0x3F, 0x03);
  }
  // A null pointer gives an empty result even with a length that is otherwise valid.
  EXPECT_EQ(Base64Decode(nullptr, 4), "");
}

TEST(Base64, PiecewiseDecodingMatchesWholeDecoding) {
  std::string text;
  for (int i = 0; i < 1000; ++i) text += "TWFu";
  text += "TQ==";
  std::string whole = Base64Decode(text.data(), text.size());
  std::string pieces;
  // Each group can write three bytes, so seven groups need room for 21.
  std::vector<uint8_t> buf(3 * 7);
  for (size_t at = 0; at < text.size(); at += 4 * 7) {
    size_t groups = std::min<size_t>(7, (text.size() - at) / 4);
    // The returned count must be used, not the buffer's size: the 1001 groups make 143 calls of
    // seven, and the last call ends in "TQ==" and gives 6 * 3 + 1 = 19 bytes.
    size_t n = Base64DecodeGroups(text.data() + at, groups, buf.data());
    pieces.append(reinterpret_cast<char*>(buf.data()), n);
  }
  EXPECT_EQ(pieces, whole);
  EXPECT_EQ(whole.size(), 3001u);
}

// As the channel gets a body: pieces of any size, splitting groups anywhere,
// padding in the last group and a character outside the alphabet.
TEST(Base64, AStreamInAnyPiecesDecodesAsTheWholeText) {
  std::string text;
  for (int i = 0; i < 300; ++i) text += i == 150 ? "Q*JD" : "TWFu";
  text += "TQ==";
  const std::string whole = Base64Decode(text.data(), text.size());
  for (size_t piece : {1u, 2u, 3u, 5u, 7u, 64u, 1201u}) {
    SCOPED_TRACE(piece);
    Base64Stream stream;
    std::string got;
    std::vector<uint8_t> out;
    for (size_t at = 0; at < text.size(); at += piece) {
      const size_t size = std::min(piece, text.size() - at);
      out.resize(Base64Stream::MaxDecoded(size));
      got.append(reinterpret_cast<char*>(out.data()), stream.Decode(text.data() + at, size, out.data()));
    }
    EXPECT_EQ(got, whole);
    EXPECT_EQ(stream.length(), text.size());
  }
}

// UTF-8 as the channel reads it: each byte that does not begin a
// well-formed sequence becomes one U+FFFD, in the wide form and in the
// cleaned UTF-8 alike.
struct Utf8Case {
  const char* name;
  std::string in;
  std::wstring wide;
};

// The test framework finds this by the argument's type and prints the row's name instead of its
// raw, partly invalid bytes.
void PrintTo(const Utf8Case& c, std::ostream* os) { *os << c.name; }

class Utf8Table : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Table, InvalidBytesBecomeReplacementCharacters) {
  const Utf8Case& c = GetParam();
  EXPECT_EQ(Utf8ToWide(c.in), c.wide);
  const std::string clean = SanitizeUtf8(c.in.data(), c.in.size());
  // Ties the two conversions together: cleaning the bytes must give the same text as going through
  // the wide form and back.
  EXPECT_EQ(clean, WideToUtf8(c.wide));
  EXPECT_TRUE(IsValidUtf8(clean.data(), clean.size()));
  // Text counts as valid exactly when cleaning leaves it unchanged, so the valid rows test this as
  // much as the broken ones.
  EXPECT_EQ(IsValidUtf8(c.in.data(), c.in.size()), clean == c.in);
}

const std::wstring R3 = L"\xfffd\xfffd\xfffd";

// A code point past U+FFFF as wchar_t holds it: a surrogate pair in UTF-16.
std::wstring Astral(char32_t cp) {
  if (sizeof(wchar_t) == 4) return std::wstring(1, static_cast<wchar_t>(cp));
  // Needs a code point of at least 0x10000, or the subtraction wraps. 0x1F600 becomes 0xF600,
  // whose top ten bits give 0xD83D and low ten bits 0xDE00.
  cp -= 0x10000;
  return {static_cast<wchar_t>(0xD800 + (cp >> 10)), static_cast<wchar_t>(0xDC00 + (cp & 0x3FF))};
}

// In the last row 0xFF and 0xC3 give one mark each, and "(" survives because it does not continue
// 0xC3. The surrogate's three bytes, the four past U+10FFFF and the overlong two make nine more.
INSTANTIATE_TEST_SUITE_P(
    Utf8, Utf8Table,
    ::testing::Values(
        Utf8Case{"Ascii", "plain text, long enough for the eight-byte steps", L"plain text, long enough for the eight-byte steps"},
        Utf8Case{"TwoThreeFourBytes", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", L"\x00e9\x20ac" + Astral(0x1F600)},
        Utf8Case{"LastCodePoint", "\xf4\x8f\xbf\xbf", Astral(0x10FFFF)},
        Utf8Case{"OverlongTwoBytes", "\xc0\xaf", L"\xfffd\xfffd"},
        Utf8Case{"OverlongThreeBytes", "\xe0\x80\xaf", R3},
        Utf8Case{"OverlongFourBytes", "\xf0\x80\x80\xaf", R3 + L"\xfffd"},
        Utf8Case{"Surrogate", "\xed\xa0\x80", R3},
        Utf8Case{"PastU10FFFF", "\xf4\x90\x80\x80", R3 + L"\xfffd"},
        Utf8Case{"CutOffAtTheEnd", "ab\xe2\x82", L"ab\xfffd\xfffd"},
        Utf8Case{"CutOffBeforeAscii", "\xc3(", L"\xfffd("},
        Utf8Case{"StrayContinuationAfterAsciiRun", "abcdefghijklmn\x80", L"abcdefghijklmn\xfffd"},
        Utf8Case{"TheExtensionsBadPort", "\xff\xc3\x28\xed\xa0\x80\xf4\x90\x80\x80\xc0\xaf",
                 L"\xfffd\xfffd(" + R3 + R3 + L"\xfffd\xfffd\xfffd"}),
    [](const ::testing::TestParamInfo<Utf8Case>& info) { return std::string(info.param.name); });

// A text that ends inside a character, its next bytes following in memory
// (a text cut out of a longer one): the character is cut off, whatever
// comes after the end.
struct Utf8CutCase {
  const char* name;
  std::string whole;
  size_t size;         // of the text, the start of `whole`
  size_t valid;        // its well-formed start
  std::string clean;
};

void PrintTo(const Utf8CutCase& c, std::ostream* os) { *os << c.name; }

class Utf8Cut : public ::testing::TestWithParam<Utf8CutCase> {};

TEST_P(Utf8Cut, ACharacterCutAtTheEndIsInvalid) {
  const Utf8CutCase& c = GetParam();
  EXPECT_EQ(ValidUtf8Length(c.whole.data(), c.size), c.valid);
  EXPECT_EQ(SanitizeUtf8(c.whole.data(), c.size), c.clean);
}

const std::string U3 = "\xef\xbf\xbd";  // U+FFFD

INSTANTIATE_TEST_SUITE_P(
    Utf8, Utf8Cut,
    ::testing::Values(
        Utf8CutCase{"TwoBytesAfterOne", "ab\xc3\xa9", 3, 2, "ab" + U3},
        Utf8CutCase{"ThreeBytesAfterTwo", "ab\xe2\x82\xac", 4, 2, "ab" + U3 + U3},
        Utf8CutCase{"ThreeBytesAfterOne", "ab\xe2\x82\xac", 3, 2, "ab" + U3},
        Utf8CutCase{"FourBytesAfterThree", "\xf0\x9f\x98\x80", 3, 0, U3 + U3 + U3},
        Utf8CutCase{"AfterAnAsciiRun", "abcdefghij\xc3\xa9", 11, 10, "abcdefghij" + U3},
        Utf8CutCase{"Whole", "ab\xe2\x82\xac", 5, 5, "ab\xe2\x82\xac"}),
    [](const ::testing::TestParamInfo<Utf8CutCase>& info) { return std::string(info.param.name); });

TEST(KTime, OutOfRangeValuesBecomeTheYear2000) {
  // The fallback is asked for, not written down, because midnight local time is a different number
  // in each zone. The 15 hours allowed below cover the zones' distance from UTC.
  const int64_t y2000 = KTime::Sanitize(-1);
  // 2000-01-01 00:00 local time, whatever the machine's zone.
  EXPECT_NEAR(static_cast<double>(y2000), 946684800.0, 15 * 3600.0);
  EXPECT_EQ(KTime(KTime::kLatest + 1).seconds(), y2000);
  // Both ends of the range belong to it: kLatest and 0 are kept as they are.
  EXPECT_EQ(KTime(KTime::kLatest).seconds(), KTime::kLatest);
  EXPECT_EQ(KTime(0).seconds(), 0);
  EXPECT_GT(KTime().seconds(), 1700000000);  // the current time, not the fallback
}

struct PathCase {
  const wchar_t* in;
  const wchar_t* strip;
  const wchar_t* name;
  const wchar_t* parent;
};

class FilePathTable : public ::testing::TestWithParam<PathCase> {};

TEST_P(FilePathTable, StripNameParent) {
  const PathCase& c = GetParam();
  FilePath p(c.in);
  EXPECT_EQ(p.StripTrailingSeparators().value(), c.strip);
  EXPECT_EQ(p.FileName().value(), c.name);
  EXPECT_EQ(p.ParentPath().value(), c.parent);
}

// A root is its own parent, so a loop that climbs with ParentPath must stop once the path no
// longer changes. Exactly two separators at the start, or after a drive, are kept, while three
// shrink to one. Separators that remain keep their kind, "/" or "\".
INSTANTIATE_TEST_SUITE_P(
    Paths, FilePathTable,
    ::testing::Values(PathCase{L"C:\\dir\\quillent.exe", L"C:\\dir\\quillent.exe", L"quillent.exe", L"C:\\dir"},
                      PathCase{L"C:\\dir\\", L"C:\\dir", L"dir", L"C:\\"},
                      PathCase{L"C:/dir//", L"C:/dir", L"dir", L"C:/"},
                      PathCase{L"C:\\", L"C:\\", L"\\", L"C:\\"},
                      PathCase{L"C:\\\\", L"C:\\\\", L"\\\\", L"C:\\\\"},
                      PathCase{L"C:\\\\\\", L"C:\\", L"\\", L"C:\\"},
                      PathCase{L"C:", L"C:", L"", L"C:"},
                      PathCase{L"C:x", L"C:x", L"x", L"C:"},
                      PathCase{L"C:\\a", L"C:\\a", L"a", L"C:\\"},
                      PathCase{L"\\x", L"\\x", L"x", L"\\"},
                      PathCase{L"\\", L"\\", L"\\", L"\\"},
                      PathCase{L"\\\\", L"\\\\", L"\\\\", L"\\\\"},
                      PathCase{L"\\\\\\", L"\\", L"\\", L"\\"},
                      PathCase{L"\\\\server\\share", L"\\\\server\\share", L"share", L"\\\\server"},
                      PathCase{L"\\\\server", L"\\\\server", L"server", L"\\\\"},
                      PathCase{L"name", L"name", L"name", L"."},
                      PathCase{L"a\\b\\\\", L"a\\b", L"b", L"a"},
                      PathCase{L"1:\\x", L"1:\\x", L"x", L"1:"},  // a digit is no drive
                      PathCase{L"", L"", L"", L"."}));

// Separators at the end of the first text are reduced before one backslash is added, so "C:\dir//"
// does not end up with three. None is added after a bare drive, as "C:x" and "C:\x" are different
// paths on Windows, and a first text of "." disappears.
TEST(FilePath, Join) {
  struct Case {
    const wchar_t* a;
    const wchar_t* b;
    const wchar_t* joined;
  } cases[] = {
      {L"C:\\dir", L"x", L"C:\\dir\\x"},   {L"C:\\dir\\", L"x", L"C:\\dir\\x"},
      {L"C:\\dir//", L"x", L"C:\\dir\\x"}, {L"C:\\", L"x", L"C:\\x"},
      {L"C:", L"x", L"C:x"},               {L".", L"x\\y", L"x\\y"},
      {L".", L"", L""},                    {L"", L"x", L"x"},
      {L"a", L"", L"a"},                   {L"\\\\", L"srv", L"\\\\srv"},
  };
  for (const Case& c : cases) EXPECT_EQ(FilePath(c.a).Join(c.b).value(), c.joined) << c.a << " + " << c.b;
  // The other text is cut at its first zero character.
  EXPECT_EQ(FilePath(L"C:\\d").Join(std::wstring(L"x\0y", 3)).value(), L"C:\\d\\x");
  // The length is passed so that the zero character reaches the constructor; a plain literal would
  // already end there and test nothing.
  EXPECT_EQ(FilePath(std::wstring(L"ab\0c", 4)).value(), L"ab");
}

// Spaces or tabs beside the dots do not hide a reference, and three dots count too. A drive in
// front is passed over, so "C:..\x" is found. Dots next to other characters, as in "a..b" or
// "..b", are part of a name.
TEST(FilePath, HasParentReference) {
  struct Case {
    const wchar_t* path;
    bool parent;
  } cases[] = {
      {L"C:\\a\\..\\b", true},   {L"C:\\a\\ ..\\b", true}, {L"C:\\a\\.. \t\\b", true},
      {L"..", true},             {L"a/../b", true},        {L"C:..\\x", true},
      {L"C:\\a\\...\\b", true},  {L"C:\\a\\.\\b", false},  {L"C:\\a..b\\c", false},
      {L"C:\\a\\..b", false},    {L"C:\\quillent.exe", false}, {L"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(FilePath(c.path).HasParentReference(), c.parent) << c.path;
}

// This compares texts, not files: "C:/x" and "C:\x" lead to the same place on Windows and still
// differ here. Unequal paths therefore do not prove different files.
TEST(FilePath, EqualityIgnoresTheCaseOfTheDriveOnly) {
  EXPECT_EQ(FilePath(L"c:\\Users\\x"), FilePath(L"C:\\Users\\x"));
  EXPECT_NE(FilePath(L"C:\\users\\x"), FilePath(L"C:\\Users\\x"));
  EXPECT_NE(FilePath(L"C:\\x"), FilePath(L"D:\\x"));
  EXPECT_NE(FilePath(L"C:/x"), FilePath(L"C:\\x"));
  EXPECT_EQ(FilePath(L"\\\\srv\\x"), FilePath(L"\\\\srv\\x"));
  EXPECT_NE(FilePath(L"\\\\SRV\\x"), FilePath(L"\\\\srv\\x"));
}

// Class numbers do not rise with the version: 5.0 is 3 but 4.0 is 4, and 5.2 is 5 but 5.1 is 6, so
// they cannot be compared to find the newer system. From 6.2 on a workstation needs a second look,
// because Windows may report 6.2 to programs that do not declare support for later versions; a
// server gets 0.
TEST(OsVersionClass, ReportedVersions) {
  struct Case {
    uint32_t platform, major, minor, build;
    bool workstation;
    int cls;
  } cases[] = {
      {1, 4, 10, 0x040A0000, false, 1},           {1, 4, 90, 0x045A0BB8, false, 2},
      {2, 4, 0, 1381, true, 4},                   {2, 3, 51, 0, true, 4},
      {2, 5, 0, 2195, true, 3},                   {2, 5, 1, 2600, true, 6},
      {2, 5, 2, 3790, false, 5},                  {2, 5, 3, 0, true, 0},
      {2, 6, 0, 6002, true, 7},                   {2, 6, 0, 6002, false, 9},
      {2, 6, 1, 7601, true, 8},                   {2, 6, 1, 7601, false, 9},
      {2, 6, 2, 9200, false, 0},                  {2, 10, 0, 19045, false, 0},
      {2, 6, 2, 9200, true, kNeedsTrueVersion},   {2, 10, 0, 19045, true, kNeedsTrueVersion},
      {0, 6, 1, 7601, true, 0},                   {3, 6, 1, 7601, true, 0},
  };
  for (const Case& c : cases) {
    ReportedOsVersion v;
    v.platform = c.platform;
    v.major = c.major;
    v.minor = c.minor;
    v.build = c.build;
    v.workstation = c.workstation;
    // The text leaves out the workstation flag, so the two 6.0 rows look alike in a failure; the
    // expected class, 7 or 9, tells them apart.
    EXPECT_EQ(ClassifyReportedVersion(v), c.cls) << c.platform << " " << c.major << "." << c.minor;
  }
}

// Numbers outside the known ones, such as 11.0 and 0.0, get 10, the class of 6.2. A result of 10
// is therefore no proof of 6.2.
TEST(OsVersionClass, TrueVersions) {
  EXPECT_EQ(ClassifyTrueVersion(6, 2), 10);
  EXPECT_EQ(ClassifyTrueVersion(6, 3), 11);
  EXPECT_EQ(ClassifyTrueVersion(6, 4), 12);
  EXPECT_EQ(ClassifyTrueVersion(10, 0), 12);
  EXPECT_EQ(ClassifyTrueVersion(11, 0), 10);
  EXPECT_EQ(ClassifyTrueVersion(0, 0), 10);
}

}  // namespace
