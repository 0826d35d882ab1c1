// Splits a command-line text into switches with optional values.
// Switch characters are '-' and '/'; a name ends at a space or ':'; a value
// follows a ':' and is either quoted or runs to the next space.
#pragma once

#include <map>
#include <string>

class CCmdLineParser {
 public:
  explicit CCmdLineParser(const wchar_t* cmd_line = nullptr, bool case_sensitive = false);
  virtual ~CCmdLineParser() = default;

  // False for a null text (nothing changes); otherwise refills the table and
  // tells whether it holds at least one switch.
  bool Parse(const wchar_t* cmd_line);
  bool HasKey(const wchar_t* name) const;
  // The switch's value, "" for a switch without value, null when absent.
  const wchar_t* GetVal(const wchar_t* name) const;
  size_t Count() const { return switches_.size(); }

 private:
  std::wstring Key(std::wstring name) const;
  void Store(const std::wstring& name, const std::wstring& value);

  std::wstring cmd_line_;
  std::map<std::wstring, std::wstring> switches_;
  bool case_sensitive_;
};
