#include "util/file_path.h"

namespace {

bool IsAsciiLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

wchar_t AsciiLower(wchar_t c) { return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c + 32) : c; }

size_t DriveLength(const std::wstring& path) {
  return (path.size() >= 2 && path[1] == L':' && IsAsciiLetter(path[0])) ? 2 : 0;
}

// Readers of c_str() stop at the first zero; cutting here keeps value() and length() in step with
// what they see.
std::wstring UpToZero(const std::wstring& text) {
  size_t zero = text.find(L'\0');
  return zero == std::wstring::npos ? text : text.substr(0, zero);
}

// Dots with trailing blanks count as well: "..", "..." and ".. " are parent references, while
// "..a" and ". ." are not.
bool IsParentComponent(const std::wstring& part) {
  if (part.find(L"..") == std::wstring::npos) return false;
  for (wchar_t c : part) {
    if (c != L'.' && c != L' ' && c != L'\n' && c != L'\r' && c != L'\t') return false;
  }
  return true;
}

}  // namespace

FilePath::FilePath(const std::wstring& text) : path_(UpToZero(text)) {}

FilePath::FilePath(const wchar_t* text) : path_(text ? text : L"") {}

size_t FilePath::DrivePrefixLength() const { return DriveLength(path_); }

void FilePath::StripInPlace() {
  const size_t drive = DriveLength(path_);
  size_t end = path_.size();
  while (end > drive && IsSeparator(path_[end - 1])) --end;
  if (end > drive) {
    path_.resize(end);  // something follows the root: only trailing separators go
    return;
  }
  // Nothing but separators after the drive prefix: that is the root. One
  // separator is kept, two are kept as they are (a server path).
  size_t separators = path_.size() - drive;
  if (separators > 2) path_.resize(drive + 1);
}

FilePath FilePath::StripTrailingSeparators() const {
  FilePath out(*this);
  out.StripInPlace();
  return out;
}

FilePath FilePath::FileName() const {
  FilePath stripped = StripTrailingSeparators();
  std::wstring rest = stripped.path_.substr(stripped.DrivePrefixLength());
  size_t last = rest.find_last_of(L"\\/");
  // For a root the separator is the last character, so nothing is erased and the separator itself
  // is the name.
  if (last != std::wstring::npos && last + 1 < rest.size()) rest.erase(0, last + 1);
  return FilePath(rest);
}

FilePath FilePath::ParentPath() const {
  FilePath out = StripTrailingSeparators();
  std::wstring& p = out.path_;
  const size_t drive = DriveLength(p);
  const size_t last = p.find_last_of(L"\\/");
  if (last == std::wstring::npos) {
    p.resize(drive);  // a bare name: only the drive prefix stays
  } else if (last == drive) {
    p.resize(drive + 1);  // in the root
  } else if (last == drive + 1 && IsSeparator(p[drive])) {
    p.resize(drive + 2);  // right below a leading pair of separators
  } else if (last != 0) {
    p.resize(last);
  }
  out.StripInPlace();
  if (p.empty()) p = L".";
  return out;
}

FilePath FilePath::Join(const FilePath& other) const {
  if (path_ == L".") return other;
  FilePath out = StripTrailingSeparators();
  std::wstring& p = out.path_;
  // No separator after a bare drive prefix, because C:x is relative to the current folder of that
  // drive and C:\x is not. The other path is appended as it stands, even when it has a drive or
  // root of its own.
  if (!p.empty() && !other.path_.empty() && !IsSeparator(p.back()) &&
      !(DriveLength(p) == 2 && p.size() == 2)) {
    p += L'\\';
  }
  p += other.path_;
  return out;
}

bool FilePath::HasParentReference() const {
  const size_t drive = DrivePrefixLength();
  // Starting after the drive prefix lets C:..\x show its ".." as a component.
  size_t start = drive;
  while (start < path_.size()) {
    size_t end = start;
    while (end < path_.size() && !IsSeparator(path_[end])) ++end;
    if (end > start && IsParentComponent(path_.substr(start, end - start))) return true;
    start = end + 1;
  }
  return false;
}

bool FilePath::operator==(const FilePath& other) const {
  if (DrivePrefixLength() == 2 && other.DrivePrefixLength() == 2) {
    // Only the letter ignores case: c:\a equals C:\a but not C:\A. Different separators or a
    // trailing one also make paths unequal.
    return AsciiLower(path_[0]) == AsciiLower(other.path_[0]) &&
           path_.compare(1, std::wstring::npos, other.path_, 1, std::wstring::npos) == 0;
  }
  return path_ == other.path_;
}
