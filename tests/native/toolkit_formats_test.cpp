// The value formats of the toolkit's resources, and its tables.
#include <gtest/gtest.h>

#include "ui/toolkit/default_font.h"
#include "ui/toolkit/layout.h"
#include "ui/toolkit/skin_table.h"
#include "ui/toolkit/string_table.h"
#include "ui/toolkit/style_table.h"
#include "ui/toolkit/value_formats.h"

namespace {

using namespace toolkit;

// Runs literal texts through the toolkit's value parsers and small XML documents through its
// tables, then compares the results with values written out by hand. The value tests loop over
// local arrays and print the failing text. The table tests assert that loading worked before they
// look anything up, since the lookups mean nothing otherwise. Each test builds its own tables, so
// no state passes between them; the layout test loads its strings first because the layout's texts
// are filled in from them.
struct ColourCase {
  const char* text;
  Colour expected;
};

// The text is read as pairs for red, green and blue, and a bad or missing pair clears only its own
// channel: "G0FF80" loses red but keeps green 0xFF and blue 0x80. Bad text is not reported, so a
// caller cannot tell it from black.
TEST(ToolkitFormats, Colours) {
  const ColourCase cases[] = {
      {"FF0000", MakeColour(0xFF, 0, 0)},     {"048CDF", MakeColour(0x04, 0x8C, 0xDF)},
      {"f4ea2a", MakeColour(0xF4, 0xEA, 0x2A)}, {"9aaec4", MakeColour(0x9A, 0xAE, 0xC4)},
      {"0000", 0},                            // a missing pair counts as 0: black
      {"FFFF", MakeColour(0xFF, 0xFF, 0)},
      {"FFxx00", MakeColour(0xFF, 0, 0)},     // a non-hexadecimal pair counts as 0
      {"G0FF80", MakeColour(0, 0xFF, 0x80)},  {"", 0},
  };
  for (const ColourCase& c : cases) EXPECT_EQ(ParseColour(c.text), c.expected) << c.text;
}

// The height is the final one, after the code's change is added to the default, not the change
// itself.
struct FontCase {
  const char* code;
  int height;
  bool bold, italic, underline;
};

// The high byte is added to the default height and the low byte holds style bits: 4 bold, 2
// underline, 1 italic. "0302" is 13 + 3 = 16 with underline; "FE07" is 13 - 2 = 11 with all three.
// One bad digit voids the whole code, so "06g0" does not even keep its 6.
TEST(ToolkitFormats, FontCodesChangeTheDefaultFont) {
  const FontCase cases[] = {
      {"0000", 13, false, false, false}, {"0600", 19, false, false, false},
      {"0302", 16, false, false, true},  {"0104", 14, true, false, false},
      {"0001", 13, false, true, false},  {"0200", 15, false, false, false},
      {"FF00", 12, false, false, false},  // the second byte is signed
      {"FE07", 11, true, true, true},    {"06g0", 13, false, false, false},  // not hex: code 0
      {"0a04", 23, true, false, false},  {"0A04", 23, true, false, false},
  };
  for (const FontCase& c : cases) {
    FontSpec font = FontForCode(ParseFontCode(c.code), kDefaultFontHeight);
    EXPECT_EQ(font.height, c.height) << c.code;
    EXPECT_EQ(font.bold, c.bold) << c.code;
    EXPECT_EQ(font.italic, c.italic) << c.code;
    EXPECT_EQ(font.underline, c.underline) << c.code;
  }
}

// The digits are hexadecimal, and bit 0x10000 is masked out after reading: "10025" leaves 0x25. A
// bad digit gives 0 for the whole text, so "1z" does not count as 1.
TEST(ToolkitFormats, TextModesAreDrawTextFlagsWithoutBit10000) {
  const struct {
    const char* text;
    uint32_t flags;
  } cases[] = {
      {"25", 0x01 | 0x04 | 0x20},  // DT_CENTER | DT_VCENTER | DT_SINGLELINE
      {"24", 0x04 | 0x20},         // DT_VCENTER | DT_SINGLELINE
      {"410", 0x10 | 0x400},       // DT_WORDBREAK and bit 0x400
      {"411", 0x01 | 0x10 | 0x400},
      {"10025", 0x25},
      {"1z", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseTextMode(c.text), c.flags) << c.text;
}

TEST(ToolkitFormats, CursorsAndNumbers) {
  EXPECT_EQ(ParseCursor("hand"), Cursor::kHand);
  EXPECT_EQ(ParseCursor("arrow"), Cursor::kArrow);
  // An unknown cursor name is no error: it leaves the cursor as it was.
  EXPECT_EQ(ParseCursor("ibeam"), Cursor::kUnchanged);
  EXPECT_EQ(ParseNumber("255"), 255);
  EXPECT_EQ(ParseNumber("-12"), -12);
  EXPECT_EQ(ParseNumber("0x10"), 0) << "decimal only";
  EXPECT_EQ(ParseNumber("70010"), 70010);
  // Too large a number stops at the largest int; wrapping to 32 bits would give 1215752191 here.
  EXPECT_EQ(ParseNumber("99999999999"), 0x7FFFFFFF);
}

struct PlaceCase {
  const char* pos;
  int left, top, right, bottom;  // in a 200 x 30 parent, content 16 x 10
};

// With four items, each is an edge and none is a size. "-30,|-8" gives left 200 - 30 = 170 and top
// 30 / 2 - 8 = 7, then adds the content's 16 x 10. The minus is a marker as well as a sign, so
// "-0" must stay different from "0".
TEST(ToolkitFormats, PositionsFromEdgesAndTheMiddle) {
  const PlaceCase cases[] = {
      {"5,6", 5, 6, 21, 16},                  // two items: size from the content
      {"-30,|-8", 170, 7, 186, 17},           // "-": from the far edge; "|": from the middle
      {"0,0,-0,-0", 0, 0, 200, 30},           // "-0" is the far edge
      {"|-50,|5,|50,-2", 50, 20, 150, 28},
      {"0,-1,-0,-0", 0, 29, 200, 30},
      {" 3 , 4 ", 3, 4, 19, 14},
  };
  for (const PlaceCase& c : cases) {
    Position pos = ParsePosition(c.pos);
    ASSERT_TRUE(pos.IsSet()) << c.pos;
    Rect rc = PlacePosition(pos, 200, 30, 16, 10);
    EXPECT_EQ(rc.left, c.left) << c.pos;
    EXPECT_EQ(rc.top, c.top) << c.pos;
    EXPECT_EQ(rc.right, c.right) << c.pos;
    EXPECT_EQ(rc.bottom, c.bottom) << c.pos;
  }
  // Only two or four items make a position. Other counts leave it unset as a whole, not partly
  // filled.
  for (const char* unset : {"1,2,3", "1", "", "1,2,3,4,5"})
    EXPECT_FALSE(ParsePosition(unset).IsSet()) << unset;
}

TEST(ToolkitTables, TheFirstOfTwoEqualStringIdsCountsAndReferencesAreReplaced) {
  StringTable strings;
  ASSERT_TRUE(strings.Load("\xEF\xBB\xBF<?xml version=\"1.0\"?>\r\n<string>\r\n"
                           "<s id=\"0\">Microsoft YaHei</s><s id=\"2\">Tahoma</s>"
                           "<s id=\"5\">first</s><s id=\"5\">second</s><s id=\"12\">twelve</s>"
                           "</string>\r\n"));
  ASSERT_TRUE(strings.Find(5));
  EXPECT_EQ(*strings.Find(5), "first");
  // The closing "%" of one reference must not be taken as the start of the next, and "%str12%"
  // must not be read as id 1 followed by a 2.
  EXPECT_EQ(strings.Substitute("a %str5% b %str12%%str5%"), "a first b twelvefirst");
  // Id 0 is loaded above and still stays as text here, id 7 is not loaded, and the last two lack
  // their closing "%".
  EXPECT_EQ(strings.Substitute("%str0% %str7% %str5 %str"), "%str0% %str7% %str5 %str")
      << "only positive known ids are replaced";
  // The number is a version class as in the OsVersionClass tests, not a Windows version: XP, which
  // reports 5.1, is class 6. Classes 5 and 6 expect the text of id 2, classes 7 and 12 that of id
  // 0.
  EXPECT_EQ(DefaultFontFace(6, strings), "Tahoma") << "Windows XP";
  EXPECT_EQ(DefaultFontFace(5, strings), "Tahoma") << "Windows Server 2003";
  EXPECT_EQ(DefaultFontFace(7, strings), "Microsoft YaHei") << "Windows Vista";
  EXPECT_EQ(DefaultFontFace(12, strings), "Microsoft YaHei");
  EXPECT_FALSE(strings.Load("<skins/>")) << "another root is no string table";
}

TEST(ToolkitTables, StyleAttributesAndTheDefaultStyle) {
  StyleTable styles;
  ASSERT_TRUE(styles.Load(
      "<style>"
      "<class name=\"btn_dont_show\" bg=\"ff0000\" bgup=\"ff0000\" bgdown=\"ff0000\" cursor=\"hand\"/>"
      "<class name=\"rect_text\" crtext=\"0000\" font=\"0000\" textmode=\"410\" gdiplus=\"1\" "
      "bggdiplus=\"1\" gdipluscalctxt=\"1\" gditxtrndhit=\"3\" alphatxt=\"255\"/>"
      "<class name=\"normalbtn_gray\" skin=\"normalbtn_gray\" crtext=\"000000\" textmode=\"25\" "
      "cursor=\"hand\" x-margin=\"5\" crhover=\"048CDF\" crdisabled=\"9aaec4\"/>"
      "</style>"));
  // Built from the default with one field changed, so the comparison also proves that the three bg
  // attributes in the document leave no trace in the style.
  Style expected_dont_show;
  expected_dont_show.cursor = Cursor::kHand;
  EXPECT_TRUE(styles.Get("btn_dont_show") == expected_dont_show) << "only the cursor changes";
  EXPECT_TRUE(styles.Get("frame_panel") == Style()) << "an undefined class is the default style";
  const Style& rect = styles.Get("rect_text");
  EXPECT_EQ(rect.crtext, 0u);
  EXPECT_EQ(rect.textmode, 0x410u);
  EXPECT_TRUE(rect.gdiplus && rect.bggdiplus && rect.gdipluscalctxt);
  EXPECT_EQ(rect.text_rendering_hint, 3);
  const Style& button = styles.Get("normalbtn_gray");
  EXPECT_EQ(button.skin, "normalbtn_gray");
  EXPECT_EQ(button.x_margin, 5);
  // A separate flag is needed because 0 is a real colour, black, and could not also mean that no
  // hover colour was given.
  EXPECT_TRUE(button.has_crhover);
  EXPECT_EQ(button.crhover, MakeColour(0x04, 0x8C, 0xDF));
  EXPECT_EQ(button.crdisabled, MakeColour(0x9A, 0xAE, 0xC4));
}

TEST(ToolkitTables, SkinsByKind) {
  SkinTable skins;
  ASSERT_TRUE(skins.Load("<skins><png name=\"a\" src=\"1000\" subwidth=\"16\"/><png name=\"b\" src=\"1002\"/>"
                         "<button name=\"c\" border=\"7D9EBC\" bg=\"FBFCFD\" bgup=\"FEFEFE\" "
                         "bgdown=\"C6E2FD\" bguphover=\"FEFEFE\" bgdownhover=\"DBEDFE\" "
                         "bguppush=\"C6E2FD\" bgdownpush=\"FEFEFE\"/><gif name=\"d\"/></skins>"));
  ASSERT_TRUE(skins.Find("a") && skins.Find("b") && skins.Find("c"));
  EXPECT_EQ(skins.Find("a")->subwidth, 16);
  EXPECT_EQ(skins.Find("b")->subwidth, 0) << "one frame";
  EXPECT_EQ(skins.Find("c")->kind, Skin::Kind::kButton);
  // This name begins with "bgdown", whose colour C6E2FD differs, so mixing up the two attributes
  // would show.
  EXPECT_EQ(skins.Find("c")->bgdownhover, MakeColour(0xDB, 0xED, 0xFE));
  EXPECT_EQ(skins.Find("c")->border, MakeColour(0x7D, 0x9E, 0xBC));
  // The document loaded all the same: an unknown kind is left out and does not spoil the skins
  // beside it.
  EXPECT_FALSE(skins.Find("d")) << "a kind the toolkit does not know";
}

TEST(ToolkitTables, LayoutAreasAndControls) {
  StringTable strings;
  ASSERT_TRUE(strings.Load("<string><s id=\"1\">RA Zerudi</s></string>"));
  Layout layout;
  ASSERT_TRUE(ParseLayout(
      "\xEF\xBB\xBF<layer width=\"300\" height=\"60\" child=\"1\" noborder=\"1\" title=\"%str1%\">\r\n"
      "<header height=\"10\" crbg=\"112233\"><text pos=\"1,2\" class=\"x\" id=\"7\">hi %str1%</text></header>\r\n"
      "<body crbg=\"445566\"><dlg pos=\"0,0,-0,-0\"><imgbtn id=\"70001\" pos=\"1,2,3\" skin=\"s\"/></dlg>"
      "<hr style=\"solid\" size=\"2\" crbg=\"000000\" pos=\"0,-2,-0,-0\"/><unknown/></body>\r\n"
      "<footer height=\"15\"/></layer>",
      strings, &layout));
  EXPECT_EQ(layout.width, 300);
  EXPECT_TRUE(layout.child);
  EXPECT_FALSE(layout.noborder) << "not read for a child window";
  EXPECT_EQ(layout.title, "RA Zerudi");
  // The areas stand in document order, and the indexes below rely on that: 0 header, 1 body, 2
  // footer.
  ASSERT_EQ(layout.areas.size(), 3u);
  const LayoutNode& header = layout.areas[0];
  ASSERT_EQ(header.children.size(), 1u);
  EXPECT_EQ(header.children[0].text, "hi RA Zerudi");
  EXPECT_EQ(header.children[0].id, 7);
  EXPECT_EQ(header.crbg, MakeColour(0x11, 0x22, 0x33));
  const LayoutNode& body = layout.areas[1];
  ASSERT_EQ(body.children.size(), 2u) << "unknown elements are skipped";
  EXPECT_EQ(body.children[0].kind, NodeKind::kDlg);
  ASSERT_EQ(body.children[0].children.size(), 1u);
  // The control itself is kept when its position is unusable; only the position stays unset.
  EXPECT_FALSE(body.children[0].children[0].pos.IsSet()) << "three items";
  EXPECT_EQ(body.children[1].size, 2);

  // Header and footer take their own heights from the top and bottom, and the body gets the rest:
  // 0 to 10, 60 - 15 = 45 to 60, and 10 to 45 between them.
  Rect h = PlaceArea(layout, header, 300, 60), b = PlaceArea(layout, body, 300, 60),
       f = PlaceArea(layout, layout.areas[2], 300, 60);
  EXPECT_EQ(h.top, 0);
  EXPECT_EQ(h.bottom, 10);
  EXPECT_EQ(h.right, 300);
  EXPECT_EQ(b.top, 10) << "the body lies between header and footer";
  EXPECT_EQ(b.bottom, 45);
  EXPECT_EQ(f.top, 45);
  EXPECT_EQ(f.bottom, 60);
  EXPECT_FALSE(ParseLayout("<string/>", strings, &layout));
}

}  // namespace
