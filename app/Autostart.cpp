/*
 * Builds and recognises the program's log-in entry, and carries out the --autostart command
 * through os::LoginItems. AutostartCommand checks the arguments, then hands SetAutostart the
 * platform's LoginItems and, only when turning on, the program's path. SetAutostart reads any
 * entry under kAutostartId, and removes or overwrites it only when IsOurAutostartEntry accepts it.
 * A desktop entry counts as ours when it has the marker key set to true in its [Desktop Entry]
 * group. A command line counts as ours when it is a quoted path whose file name is Project1.exe in
 * any letter case.
 */
#include "app/Autostart.h"

#include <cstdio>
#include <optional>
#include <stdexcept>

#include "os/Utf8.h"

namespace {

// Written as this key set to true into each desktop entry AutostartEntry makes; HasMarker looks
// for it to tell our entry from another program's.
constexpr std::string_view kMarkerKey = "X-Project1-Autostart";

// Refuses a path that is empty, holds a byte below 0x20 or DEL, or is not valid UTF-8. A line
// feed, for one, would end the Exec line early. Throws std::invalid_argument, which SetAutostart
// turns into a failed result.
void CheckPath(const std::string& path) {
  if (path.empty()) throw std::invalid_argument("the program's path is empty");
  for (const char ch : path)
    if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F)
      throw std::invalid_argument("the program's path holds a control character: " + path);
  if (!os::utf8::IsValid(path)) throw std::invalid_argument("the program's path is not UTF-8: " + path);
}

// One argument of a desktop entry's Exec key: quoted, so no character of the path
// can split it or be read as a field code, then escaped once more as the value of
// a string key.
std::string ExecArgument(std::string_view path) {
  std::string quoted = "\"";
  for (const char ch : path) {
    // Inside double quotes these four characters are reserved in a desktop entry's Exec value, so
    // a backslash makes each one literal.
    if (ch == '"' || ch == '`' || ch == '$' || ch == '\\') quoted += '\\';
    // A percent sign would start a field code such as %f; doubled, it stands for itself.
    if (ch == '%') quoted += '%';
    quoted += ch;
  }
  quoted += '"';
  std::string value;
  // Second pass: a string key's value reads backslash escapes too, so each backslash is doubled.
  // The path /a"b becomes "/a\"b" after the first pass and "/a\\"b" after this one.
  for (const char ch : quoted) {
    if (ch == '\\') value += '\\';
    value += ch;
  }
  return value;
}

// Drops spaces and tabs at both ends and a carriage return at the end, so CRLF lines and spaces
// around = still compare equal.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Skips blank lines and # comments, and tracks whether the last group header was exactly [Desktop
// Entry]. The first marker key inside that group decides, and only the value true counts; a marker
// in any other group gives false.
bool HasMarker(std::string_view text) {
  bool inMain = false;
  while (!text.empty()) {
    const size_t eol = text.find('\n');
    const std::string_view line = Trim(text.substr(0, eol));
    // The last line may lack a line feed; npos then empties the text and ends the loop after that
    // line.
    text = eol == std::string_view::npos ? std::string_view{} : text.substr(eol + 1);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      inMain = line == "[Desktop Entry]";
      continue;
    }
    const size_t eq = line.find('=');
    if (inMain && eq != std::string_view::npos && Trim(line.substr(0, eq)) == kMarkerKey)
      return Trim(line.substr(eq + 1)) == "true";
  }
  return false;
}

// Folds only ASCII letters, so PROJECT1.EXE matches project1.exe; every other byte, non-ASCII
// included, must match exactly.
bool SameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

std::string AutostartEntry(os::LoginItems::Form form, const std::string& programPath) {
  CheckPath(programPath);
  // A Run value is the command line itself: the path in double quotes with no escape for a quote
  // inside it, so such a path is refused.
  if (form == os::LoginItems::Form::CommandLine) {
    if (programPath.find('"') != std::string::npos)
      throw std::invalid_argument("the program's path holds a quote: " + programPath);
    return "\"" + programPath + "\"";
  }
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Project1\n"
         "Comment=The compass rose ornament, started at log-in\n"
         "Exec=" +
         ExecArgument(programPath) +
         "\n"
         "Icon=project1\n"
         "Terminal=false\n" +
         std::string(kMarkerKey) + "=true\n";
}

bool IsOurAutostartEntry(os::LoginItems::Form form, std::string_view entry) {
  if (form == os::LoginItems::Form::DesktopEntry) return HasMarker(entry);
  // A quoted path to a file called Project1.exe, and nothing else.
  if (entry.size() < 3 || entry.front() != '"' || entry.back() != '"') return false;
  const std::string_view path = entry.substr(1, entry.size() - 2);
  if (path.find('"') != std::string_view::npos) return false;
  // Either slash separates folders; a path with no slash is taken as the file name itself.
  const size_t slash = path.find_last_of("\\/");
  return SameLetters(slash == std::string_view::npos ? path : path.substr(slash + 1), "Project1.exe");
}

// Off: with no entry there is nothing to do, a foreign entry is left alone, and ours is removed.
// On: a missing entry is written without overwriting, ours is kept when identical or else
// rewritten with the current path, and a foreign one is left. Ownership is always checked before
// any Remove or overwriting Write.
AutostartResult SetAutostart(os::LoginItems& items, bool on, const std::string& programPath) {
  const os::LoginItems::Form form = items.EntryForm();
  try {
    const std::string where = items.Where(kAutostartId);
    const std::string foreign = where + " belongs to another program; left as it is";
    const std::optional<std::string> have = items.Read(kAutostartId);
    if (!on) {
      if (!have) return {true, "autostart was off already"};
      if (!IsOurAutostartEntry(form, *have)) return {false, foreign};
      items.Remove(kAutostartId);
      return {true, "autostart is off: removed " + where};
    }
    const std::string want = AutostartEntry(form, programPath);
    if (!have) {
      // Write with false refuses to replace an existing entry, and a false return is reported as a
      // foreign entry.
      if (!items.Write(kAutostartId, want, false)) return {false, foreign};
      return {true, "autostart is on: " + where};
    }
    if (!IsOurAutostartEntry(form, *have)) return {false, foreign};
    if (*have == want) return {true, "autostart was on already: " + where};
    items.Write(kAutostartId, want, true);
    return {true, "autostart is on: updated " + where};
  } catch (const std::exception& e) {
    return {false, e.what()};
  }
}

bool IsAutostartOption(std::string_view arg) {
  return arg == "--autostart" || arg.starts_with("--autostart=");
}

// Accepts exactly --autostart VALUE or --autostart=VALUE with nothing else; substr(12) drops the
// 12 characters of --autostart=.
int AutostartCommand(std::span<const char* const> args, os::Platform& platform) {
  std::optional<std::string_view> value;
  if (args.size() == 2 && std::string_view(args[0]) == "--autostart") value = args[1];
  if (args.size() == 1 && std::string_view(args[0]).starts_with("--autostart="))
    value = std::string_view(args[0]).substr(12);
  // An empty optional is unequal to both words, so any other shape of arguments ends in the usage
  // message.
  if (value != "on" && value != "off") {
    std::fprintf(stderr, "Project1: usage: Project1 --autostart on|off\n");
    return 2;
  }
  AutostartResult r;
  try {
    // The program's path is asked for only when turning on; turning off recognises our entry by
    // its form alone.
    r = SetAutostart(platform.Autostart(), value == "on",
                     value == "on" ? platform.ProgramPath() : std::string());
  } catch (const std::exception& e) {
    r = {false, e.what()};
  }
  std::fprintf(r.Ok ? stdout : stderr, "Project1: %s\n", r.Message.c_str());
  return r.Ok ? 0 : 1;
}
