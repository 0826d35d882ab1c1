// A file-system path: one UTF-16 text in which "\" and "/" both separate
// components. A drive prefix is an ASCII letter followed by ":"; other
// prefixes (UNC, "\\?\") have no special meaning.
#pragma once

#include <string>

class FilePath {
 public:
  FilePath() = default;
  // Keeps the text up to its first zero character.
  explicit FilePath(const std::wstring& text);
  explicit FilePath(const wchar_t* text);

  const std::wstring& value() const { return path_; }
  const wchar_t* c_str() const { return path_.c_str(); }
  size_t length() const { return path_.size(); }
  bool empty() const { return path_.empty(); }

  static bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }
  // 2 when the path begins with a drive prefix, else 0.
  size_t DrivePrefixLength() const;

  // Trailing separators removed, the root kept: C:\ stays, C:\dir\ becomes
  // C:\dir; exactly two leading separators (a server path) both stay.
  FilePath StripTrailingSeparators() const;
  // The last component; C:\ gives \ and a bare name gives itself.
  FilePath FileName() const;
  // The path without its last component; a root is its own parent, a bare
  // name gives ".".
  FilePath ParentPath() const;
  // The two joined with one separator; "." joined with x is x, and a bare
  // drive prefix C: joined with x is C:x.
  FilePath Join(const FilePath& other) const;
  FilePath Join(const std::wstring& other) const { return Join(FilePath(other)); }
  // Some component is made only of dots and white space and holds "..".
  bool HasParentReference() const;

  // Drive prefixes compare without regard to case, the rest exactly.
  bool operator==(const FilePath& other) const;
  bool operator!=(const FilePath& other) const { return !(*this == other); }

 private:
  void StripInPlace();

  std::wstring path_;
};
