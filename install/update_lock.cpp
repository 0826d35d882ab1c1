#include "install/update_lock.h"

#include <sddl.h>

#include <string>
#include <vector>

namespace {

// The user's security identifier as text ("S-1-5-21-…"): it names the lock,
// so that each user of a session has a lock of their own.
bool CurrentUserSid(std::wstring* text) {
  HANDLE raw = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw)) return false;
  ScopedHandle token(raw);
  DWORD size = 0;
  ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  if (size == 0) return false;
  std::vector<BYTE> buffer(size);
  if (!::GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) return false;
  wchar_t* sid = nullptr;
  if (!::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &sid)) return false;
  *text = sid;
  ::LocalFree(sid);
  return true;
}

}  // namespace

UpdateLock::~UpdateLock() {
  if (held_) ::ReleaseMutex(mutex_.get());
}

bool UpdateLock::Acquire(DWORD wait_ms) {
  if (held_) return true;
  std::wstring sid;
  if (!CurrentUserSid(&sid)) return false;
  const std::wstring name = L"Local\\quillent.host-update." + sid;
  mutex_.Reset(::CreateMutexW(nullptr, FALSE, name.c_str()));
  if (!mutex_.valid()) return false;
  DWORD waited = ::WaitForSingleObject(mutex_.get(), wait_ms);
  held_ = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
  return held_;
}
