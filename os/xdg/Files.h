// The files the freedesktop stores keep (the autostart entry, the program's
// state): read with a bound, written whole, in folders made private to the user.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace os::xdg {

// A runtime_error "PATH: WHAT: the system's reason for ERR".
[[noreturn]] void Fail(const std::string& path, const char* what, int err);

// Makes the folder and those above it that are missing, new ones 0700.
void MakeFolders(const std::string& path);

// The file's bytes, at most `limit` + 1 of them (so a caller sees that it is
// longer); nothing when there is no file.
std::optional<std::string> ReadFile(const std::string& path, size_t limit);

// Writes the file whole: a temporary file in the same folder, synced, then renamed
// over the old one, or linked in place where `replace` is false (which returns
// false when a file is there). Its folder must exist.
bool WriteFile(const std::string& path, std::string_view bytes, bool replace);

}  // namespace os::xdg
