/*
 * Compares an address with the image range of a loaded module, taking the size from the PE header
 * in memory. Both headers are probed with VirtualQuery before they are read, so an unreadable page
 * gives false instead of a fault.
 */
#include "network/module_address.h"

namespace {

bool IsReadable(const void* address, size_t size) {
  const BYTE* p = static_cast<const BYTE*>(address);
  const BYTE* end = p + size;
  while (p < end) {
    MEMORY_BASIC_INFORMATION info;
    if (::VirtualQuery(p, &info, sizeof(info)) != sizeof(info)) return false;
    if (info.State != MEM_COMMIT || (info.Protect & (PAGE_NOACCESS | PAGE_GUARD))) return false;
    // The range may span regions of different protection, so the walk goes on where this region
    // ends.
    p = static_cast<const BYTE*>(info.BaseAddress) + info.RegionSize;
  }
  return true;
}

}  // namespace

bool IsAddressInModule(const wchar_t* module_name, const void* address) {
  if (!module_name || !address) return false;
  HMODULE module = ::GetModuleHandleW(module_name);
  if (!module) return false;
  const BYTE* base = reinterpret_cast<const BYTE*>(module);
  if (!IsReadable(base, sizeof(IMAGE_DOS_HEADER))) return false;
  const IMAGE_DOS_HEADER* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  if (dos->e_magic != IMAGE_DOS_SIGNATURE || dos->e_lfanew <= 0 || dos->e_lfanew > 0x10000) return false;
  const IMAGE_NT_HEADERS* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  if (!IsReadable(nt, sizeof(IMAGE_NT_HEADERS))) return false;
  if (nt->Signature != IMAGE_NT_SIGNATURE) return false;
  const BYTE* p = static_cast<const BYTE*>(address);
  // The lower bound is tested first, since the cast would turn a negative difference into a huge
  // size.
  return p >= base && static_cast<size_t>(p - base) < nt->OptionalHeader.SizeOfImage;
}
