// The toolkit's resources as quillent.exe carries them: the XML tables byte
// for byte (BOM, CRLF, content), the images' sizes and frames, the version
// resource; and the fonts the toolkit makes from font codes.
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/host_version.h"
#include "app/startup_hooks.h"
#include "tools/host_client/host_process.h"
#include "ui/toolkit/dialog_view.h"
#include "ui/toolkit/layout.h"
#include "ui/toolkit/skin_table.h"
#include "ui/toolkit/string_table.h"
#include "ui/toolkit/toolkit.h"
#include "util/utf8.h"

namespace {

// Opens the built executable as a data file, so its resources can be read without running its
// code. The handle lives as long as the object; Read copies what it finds, so the strings stay
// valid afterwards.
class Exe {
 public:
  Exe() : module_(::LoadLibraryExW(QuillentExePath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE)) {}
  ~Exe() {
    if (module_) ::FreeLibrary(module_);
  }
  // Looks the resource up by numeric id and type and copies exactly its recorded size, as the
  // bytes need not end in a null. When the module or the resource is not there, the result is
  // false and `out` keeps its old content.
  bool Read(int id, const wchar_t* type, std::string* out) const {
    HRSRC info = module_ ? ::FindResourceW(module_, MAKEINTRESOURCEW(id), type) : nullptr;
    HGLOBAL data = info ? ::LoadResource(module_, info) : nullptr;
    if (!data) return false;
    out->assign(static_cast<const char*>(::LockResource(data)), ::SizeofResource(module_, info));
    return true;
  }
  HMODULE module() const { return module_; }

 private:
  HMODULE module_;
};

// Each child of the root as "element name attr=value attr=value ...", in order.
std::vector<std::string> Children(const std::string& xml, const char* root_name) {
  // Attributes keep their order in the document, so an expected row must list them the same way. A
  // document without a root, or with another root name, gives an empty list, which then differs
  // from a table with rows.
  TiXmlDocument doc;
  doc.Parse(xml.c_str(), nullptr, TIXML_ENCODING_UTF8);
  std::vector<std::string> out;
  const TiXmlElement* root = doc.RootElement();
  if (!root || root->ValueStr() != root_name) return out;
  for (const TiXmlElement* e = root->FirstChildElement(); e; e = e->NextSiblingElement()) {
    std::string line = e->ValueStr();
    for (const TiXmlAttribute* a = e->FirstAttribute(); a; a = a->Next())
      line += std::string(" ") + a->Name() + "=" + a->Value();
    if (e->GetText()) line += std::string(" text=") + e->GetText();
    out.push_back(line);
  }
  return out;
}

const std::vector<std::string> kStrings = {
    "s id=0 text=Microsoft YaHei", "s id=1 text=RA Zerudi", "s id=2 text=Tahoma"};

const std::string kButton =
    " border=7D9EBC bg=FBFCFD bgup=FEFEFE bgdown=C6E2FD bguphover=FEFEFE bgdownhover=DBEDFE "
    "bguppush=C6E2FD bgdownpush=FEFEFE";
// The src numbers are ids of PNG resources whose sizes ImagesHaveTheirSizesAndFrames checks, and
// subwidth is the width of one frame. Rows are compared in order, so moving one in the XML needs
// the same move here.
const std::vector<std::string> kSkins = {
    "png name=btn_sys_close_x1 src=1000 subwidth=16", "png name=btn_sys_close_x2 src=1001 subwidth=32",
    "png name=img_logo_x1 src=1002", "png name=img_logo_x2 src=1003",
    "png name=rate_n src=1004 subwidth=32", "png name=rate_p src=1005 subwidth=32",
    "png name=btn_sys_close src=1006 subwidth=28", "button name=normalbtn_gray" + kButton,
    "button name=common_btn" + kButton, "png name=btn_reviews src=1007 subwidth=114",
    "png name=btn_ie_debug src=1008 subwidth=16"};

const std::string kGdiPlus = " gdiplus=1 bggdiplus=1 gdipluscalctxt=1 gditxtrndhit=3 alphatxt=255";
const std::vector<std::string> kStyles = {
    "class name=big_textmode font=0600 crtext=FBFCFD",
    "class name=med_textmode font=0100 crtext=FBFCFD",
    "class name=small_textmode font=0000 crtext=FBFCFD",
    "class name=textmode font=0300 crtext=FBFCFD",
    "class name=linkmode_underline crtext=f4ea2a crhover=f4ea2a font=0302 cursor=hand",
    "class name=linkmode_underline_red crtext=FF0000 crhover=048CDF font=0002 cursor=hand",
    "class name=linkmode crhover=048CDF font=0000 cursor=hand",
    "class name=linkmode_gray textmode=24 crhover=FBFCFD font=0000 cursor=hand",
    "class name=handstyle cursor=hand",
    "class name=btn_dont_show bg=ff0000 bgup=ff0000 bgdown=ff0000 cursor=hand",
    "class name=normalbtn_gray skin=normalbtn_gray font=0000 crtext=000000 textmode=25 cursor=hand x-margin=5",
    "class name=common_btn skin=common_btn font=0000 crtext=000000 textmode=25 cursor=hand",
    "class name=normal_text font=0300 crtext=000000",
    "class name=banner_text font=0200 crtext=FFFFFF",
    "class name=rect_text crtext=0000 font=0000 textmode=410" + kGdiPlus,
    "class name=rect_center_big_text crtext=0000 font=0300 textmode=411" + kGdiPlus,
    "class name=reviews_style crtext=FFFFFF crdisabled=9aaec4 font=0104 textmode=25 cursor=hand" + kGdiPlus};

bool LineEndsAreCrlf(const std::string& text) {
  // Fails at the first line feed without a carriage return before it; the i == 0 test keeps text[i
  // - 1] inside the string. A text with no line break at all fails too, through the final search.
  for (size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) return false;
  return text.find("\r\n") != std::string::npos;
}

struct XmlCase {
  int id;
  const char* root;
  const std::vector<std::string>* content;  // null: checked by its own test
};

TEST(EmbeddedResources, XmlTablesAreUtf8WithBomAndCrlfAndHoldTheirTables) {
  Exe exe;
  ASSERT_TRUE(exe.module()) << "quillent.exe not loadable as data";
  const XmlCase cases[] = {{100, "skins", &kSkins}, {101, "style", &kStyles},
                           {102, "string", &kStrings}, {103, "layer", nullptr}};
  for (const XmlCase& c : cases) {
    std::string xml;
    ASSERT_TRUE(exe.Read(c.id, L"xml", &xml)) << c.id << " (type names ignore case)";
    EXPECT_EQ(xml.substr(0, 3), "\xEF\xBB\xBF") << c.id << " starts with a byte-order mark";
    EXPECT_TRUE(LineEndsAreCrlf(xml)) << c.id << " has CRLF line ends only";
    // Children sees only the level below the root, too shallow for the layout's nested nodes, so
    // resource 103 has no table here and the next test parses it instead.
    if (c.content) {
      EXPECT_EQ(Children(xml, c.root), *c.content) << c.id;
    }
  }
}

TEST(EmbeddedResources, TheBannerLayoutIsAChildWindowWithItsCommandsInAStripOf30) {
  Exe exe;
  std::string xml;
  ASSERT_TRUE(exe.Read(103, L"XML", &xml));
  toolkit::StringTable strings;
  toolkit::Layout layout;
  ASSERT_TRUE(toolkit::ParseLayout(xml, strings, &layout));
  EXPECT_TRUE(layout.child);
  EXPECT_EQ(layout.height, 30);
  std::vector<int> ids;
  // An explicit stack walks the whole tree below the areas. The stored pointers stay valid because
  // the layout is not changed after parsing.
  std::vector<const toolkit::LayoutNode*> todo;
  for (const auto& area : layout.areas) todo.push_back(&area);
  while (!todo.empty()) {
    const toolkit::LayoutNode* node = todo.back();
    todo.pop_back();
    if (node->id) ids.push_back(node->id);
    for (const auto& child : node->children) todo.push_back(&child);
    // Only nodes with a four-part position that are not panels are placed, in a strip 800 wide and
    // 30 high. The width is a sample, since only top and bottom are checked; the children of
    // skipped nodes are still visited.
    if (node->pos.count == 4 && !node->IsPanel()) {
      // Nothing reaches past the strip's 30 pixels.
      toolkit::Rect rc = toolkit::PlacePosition(node->pos, 800, 30, 0, 0);
      EXPECT_GE(rc.top, 0) << node->id;
      EXPECT_LE(rc.bottom, 30) << node->id;
    }
  }
  for (int id : {70000, 70001, 70002, 70003, 70004, 70010})
    EXPECT_NE(std::find(ids.begin(), ids.end(), id), ids.end()) << id;
}

// The size is that of the whole image, whose frames lie side by side: 1007 is 456 pixels wide and
// holds 4 frames of 114.
struct PngCase {
  int id;
  int width, height, frames;
};

TEST(EmbeddedResources, ImagesHaveTheirSizesAndFrames) {
  Exe exe;
  std::string xml;
  ASSERT_TRUE(exe.Read(100, L"XML", &xml));
  toolkit::SkinTable skins;
  ASSERT_TRUE(skins.Load(xml));
  const struct {
    PngCase png;
    const char* skin;
  } cases[] = {
      {{1000, 48, 17, 3}, "btn_sys_close_x1"}, {{1001, 96, 32, 3}, "btn_sys_close_x2"},
      {{1002, 17, 17, 1}, "img_logo_x1"},      {{1003, 32, 32, 1}, "img_logo_x2"},
      {{1004, 96, 32, 3}, "rate_n"},           {{1005, 96, 32, 3}, "rate_p"},
      {{1006, 84, 28, 3}, "btn_sys_close"},    {{1007, 456, 36, 4}, "btn_reviews"},
      {{1008, 48, 16, 3}, "btn_ie_debug"},
  };
  for (const auto& c : cases) {
    std::string png;
    ASSERT_TRUE(exe.Read(c.png.id, L"png", &png)) << c.png.id;
    // A PNG opens with 8 signature bytes and a 25-byte IHDR chunk, 33 in all, so the fixed offsets
    // read below are inside the data.
    ASSERT_GT(png.size(), 33u);
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n") << c.png.id;
    // PNG numbers are big-endian. The bytes are read as unsigned so that one above 127 is not
    // sign-extended: 00 00 01 C8 gives 1 * 256 + 200 = 456.
    auto big32 = [&](size_t at) {
      const unsigned char* p = reinterpret_cast<const unsigned char*>(png.data()) + at;
      return static_cast<int>((p[0] << 24) | (p[1] << 16) | (p[2] << 8) | p[3]);
    };
    // The IHDR data begins at offset 16, after the signature, the chunk length and the chunk type:
    // width, height, then depth and colour type in one byte each.
    EXPECT_EQ(big32(16), c.png.width) << c.png.id;
    EXPECT_EQ(big32(20), c.png.height) << c.png.id;
    EXPECT_EQ(png[24], 8) << c.png.id << ": 8 bits a channel";
    EXPECT_EQ(png[25], 6) << c.png.id << ": RGB with alpha";
    const toolkit::Skin* skin = skins.Find(c.skin);
    ASSERT_TRUE(skin) << c.skin;
    EXPECT_EQ(skin->src, c.png.id);
    // A skin without a subwidth is a single frame as wide as its image, so img_logo_x1 gives 17 /
    // 17 = 1. The remainder is checked as well, because the division alone would hide a partly cut
    // last frame.
    int frame = skin->subwidth ? skin->subwidth : c.png.width;
    EXPECT_EQ(c.png.width % frame, 0) << c.skin;
    EXPECT_EQ(c.png.width / frame, c.png.frames) << c.skin;
  }
}

TEST(EmbeddedResources, VersionResourceShowsTheHostVersion) {
  std::wstring path = QuillentExePath();
  DWORD ignored = 0;
  DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), &ignored);
  ASSERT_GT(size, 0u);
  // The pointers VerQueryValueW hands back point into this block, so it has to outlive `fixed` and
  // the values read by `text`.
  std::vector<char> block(size);
  ASSERT_TRUE(::GetFileVersionInfoW(path.c_str(), 0, size, block.data()));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT len = 0;
  ASSERT_TRUE(::VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &len));
  // MAKELONG takes the low word first, hence minor before major: 2.22 packs as 0x00020016.
  EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(HOST_VERSION_MINOR, HOST_VERSION_MAJOR));
  EXPECT_EQ(fixed->dwFileVersionLS, MAKELONG(HOST_VERSION_REVISION, HOST_VERSION_BUILD));
  EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
  EXPECT_EQ(fixed->dwProductVersionLS, fixed->dwFileVersionLS);
  // Looks up one named string. A missing name gives an empty string, so the comparisons fail with
  // a readable message rather than through a null pointer.
  auto text = [&](const wchar_t* name) {
    std::wstring query = std::wstring(L"\\StringFileInfo\\040904b0\\") + name;
    wchar_t* value = nullptr;
    UINT chars = 0;
    if (!::VerQueryValueW(block.data(), query.c_str(), reinterpret_cast<void**>(&value), &chars) || !value)
      return std::string();
    return WideToUtf8(value);
  };
  EXPECT_EQ(text(L"ProductVersion"), "2.22.0.0");
  EXPECT_EQ(text(L"FileVersion"), "2.22.0.0");
  EXPECT_EQ(text(L"ProductVersion"), HOST_VERSION_TEXT) << "one definition for both";
  EXPECT_EQ(text(L"ProductName"), "quillent");
  EXPECT_FALSE(text(L"FileDescription").empty());
}

// Child and popup are each tried once with noborder alone and once with appwin alone. A popup has
// WS_EX_CONTROLPARENT both times and its other extended styles differ; a child gains only
// WS_EX_APPWINDOW.
TEST(ToolkitLayouts, TheRootGivesTheWindowStyles) {
  const struct {
    bool child, appwin, noborder;
    DWORD style, ex_style;
  } cases[] = {
      {true, false, true, WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0},
      {true, true, false, WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, WS_EX_APPWINDOW},
      {false, false, true, WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
       WS_EX_CONTROLPARENT | WS_EX_TOPMOST | WS_EX_TOOLWINDOW},
      {false, true, false, WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
       WS_EX_CONTROLPARENT | WS_EX_APPWINDOW | WS_EX_WINDOWEDGE | WS_EX_CLIENTEDGE},
  };
  for (const auto& c : cases) {
    toolkit::Layout layout;
    layout.child = c.child;
    layout.appwin = c.appwin;
    layout.noborder = c.noborder;
    EXPECT_EQ(toolkit::LayoutStyle(layout), c.style) << c.child << c.appwin << c.noborder;
    EXPECT_EQ(toolkit::LayoutExStyle(layout), c.ex_style) << c.child << c.appwin << c.noborder;
    EXPECT_FALSE(toolkit::LayoutStyle(layout) & WS_VISIBLE) << "made hidden";
  }
}

TEST(ToolkitStart, LoadsStringsThenTheDefaultFontThenSkinsAndStyles) {
  LoadToolkitResourcesAtStart();
  toolkit::CToolkit& kit = toolkit::CToolkit::Get();
  // The sizes match the rows of kStrings, kSkins and kStyles, so a row added to the resources
  // changes both places.
  EXPECT_EQ(kit.strings().size(), 3u);
  EXPECT_EQ(kit.skins().size(), 11u);
  EXPECT_EQ(kit.styles().size(), 17u);
  // Wine reports Windows 7 (class 8): the face from Windows Vista on, which
  // the string table had to give before the font was made.
  EXPECT_STREQ(kit.default_font().lfFaceName, L"Microsoft YaHei");
  EXPECT_EQ(kit.default_font().lfHeight, -13);
  HDC dc = ::GetDC(nullptr);
  HGDIOBJ old = ::SelectObject(dc, kit.Font(0));
  wchar_t face[LF_FACESIZE] = {};
  ::GetTextFaceW(dc, LF_FACESIZE, face);
  ::SelectObject(dc, old);
  ::ReleaseDC(nullptr, dc);
  // For the record: a system without the face draws with a substitute.
  printf("default font drawn with: %ls\n", face);
}

// The cases show how a code is read: the high byte is added to the default height of 13, and in
// the low byte 2 underlines and 4 makes bold. So 0x0302 is 13 + 3 = 16 pixels, underlined, and
// 0x0104 is 14 pixels, bold.
TEST(ToolkitFonts, OneFontPerCodeRelativeToTheDefaultFont) {
  LoadToolkitResourcesAtStart();
  toolkit::CToolkit& kit = toolkit::CToolkit::Get();
  const struct {
    uint32_t code;
    LONG height;
    LONG weight;
    BYTE underline;
  } cases[] = {{0x0000, -13, FW_NORMAL, 0}, {0x0600, -19, FW_NORMAL, 0},
               {0x0302, -16, FW_NORMAL, 1}, {0x0104, -14, FW_BOLD, 0}};
  for (const auto& c : cases) {
    HFONT font = kit.Font(c.code);
    ASSERT_TRUE(font) << c.code;
    EXPECT_EQ(kit.Font(c.code), font) << "kept: " << c.code;
    LOGFONTW lf = {};
    ASSERT_TRUE(::GetObjectW(font, sizeof(lf), &lf));
    EXPECT_EQ(lf.lfHeight, c.height) << c.code;
    EXPECT_EQ(lf.lfWeight, c.weight) << c.code;
    EXPECT_EQ(lf.lfUnderline, c.underline) << c.code;
  }
  HDC dc = ::GetDC(nullptr);
  HGDIOBJ old = ::SelectObject(dc, kit.Font(0x0600));
  TEXTMETRICW tm = {};
  ::GetTextMetricsW(dc, &tm);
  ::SelectObject(dc, old);
  ::ReleaseDC(nullptr, dc);
  // Cell height less internal leading is the character height that lfHeight -19 asked for, here
  // measured on the font really drawn with.
  EXPECT_EQ(tm.tmHeight - tm.tmInternalLeading, 19) << "\"0600\" draws 19 pixels high";
}

}  // namespace
