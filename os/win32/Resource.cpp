// Data the program carries in its resource section, by name (RCDATA).
//
// Supports: RCDATA resources of the program's own module, names matched as the
// system matches them (without regard to case).
// Does not: other resource types, language variants, or resources of other modules.

#include "os/win32/Win32.h"

namespace os::win32 {

std::span<const uint8_t> FindNamedResource(std::string_view name) {
  const std::wstring wide = Widen(name);
  if (wide.empty()) return {};
  HRSRC info = FindResourceW(nullptr, wide.c_str(), reinterpret_cast<LPCWSTR>(RT_RCDATA));
  if (!info) return {};
  HGLOBAL handle = LoadResource(nullptr, info);
  const void* data = handle ? LockResource(handle) : nullptr;
  const DWORD size = SizeofResource(nullptr, info);
  if (!data || size == 0) return {};
  return {static_cast<const uint8_t*>(data), size};  // mapped with the module: valid for the process
}

}  // namespace os::win32
