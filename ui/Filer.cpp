// The binary form stream: reading into components and writing them back.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "ui/ByteOrder.h"
#include "ui/Classes.h"

// ---------------------------------------------------------------------------
// Code page 1251 <-> UTF-8

namespace {

// 0x80..0xBF of code page 1251; 0xC0..0xFF are U+0410..U+044F.
constexpr char16_t kCp1251High[64] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A,
    0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x0098, 0x2122,
    0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6,
    0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456,
    0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457};

// Picks the UTF-8 length from the code point's range and spreads its bits over lead and
// continuation bytes. U+0410 becomes 0xD0 0x90.
void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xF0 | (cp >> 18));
    out += char(0x80 | ((cp >> 12) & 0x3F));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

// Decodes one code point; malformed input yields U+FFFD and consumes one byte.
uint32_t NextUtf8(std::string_view s, size_t& i) {
  const auto b = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  const uint8_t c = b(i);
  // The sequence length comes from the lead byte's top bits: 0xxxxxxx is 1, 110xxxxx is 2,
  // 1110xxxx is 3, 11110xxx is 4. A lone continuation byte or 0xF8 and above gives 0.
  int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
  // A sequence cut off by the end of the input also costs only one byte, so the caller's loop
  // always moves forward.
  if (len == 0 || i + len > s.size()) {
    ++i;
    return 0xFFFD;
  }
  // Keeps the lead byte's payload bits: for len 2 the mask is 0xFF >> 3 = 0x1F.
  uint32_t cp = len == 1 ? c : c & (0xFF >> (len + 1));
  for (int k = 1; k < len; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    cp = cp << 6 | (b(i + k) & 0x3F);
  }
  i += len;
  return cp;
}

}  // namespace

// Maps each byte to exactly one code point: ASCII unchanged, 0xC0..0xFF by offset from U+0410, and
// 0x80..0xBF through the table. The reserve is only a hint, since some table entries need three
// UTF-8 bytes.
std::string Cp1251ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char ch : bytes) {
    const uint8_t c = static_cast<uint8_t>(ch);
    if (c < 0x80)
      out += ch;
    else if (c >= 0xC0)
      AppendUtf8(out, 0x0410 + (c - 0xC0));
    else
      AppendUtf8(out, kCp1251High[c - 0x80]);
  }
  return out;
}

// Reverses Cp1251ToUtf8 and reports false at the first code point with no code page 1251 byte.
// When that happens, out holds only the part converted so far and the caller has to use another
// encoding.
bool Utf8ToCp1251(std::string_view utf8, std::string& out) {
  out.clear();
  for (size_t i = 0; i < utf8.size();) {
    const uint32_t cp = NextUtf8(utf8, i);
    if (cp < 0x80) {
      out += char(cp);
    } else if (cp >= 0x0410 && cp <= 0x044F) {
      out += char(0xC0 + (cp - 0x0410));
    } else {
      const char16_t* end = kCp1251High + 64;
      const char16_t* hit = std::find(kCp1251High, end, static_cast<char16_t>(cp));
      // The cp > 0xFFFF test is needed because the char16_t cast truncates. Without it, U+10410
      // would be searched as 0x0410 and could match a table entry.
      if (cp > 0xFFFF || hit == end) return false;
      // The table index is the byte's offset from 0x80.
      out += char(0x80 + (hit - kCp1251High));
    }
  }
  return true;
}

namespace {

// Joins a high surrogate followed by a low one into a single code point. Any other surrogate
// becomes U+FFFD. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
std::string Utf16ToUtf8(const std::vector<char16_t>& units) {
  std::string out;
  for (size_t i = 0; i < units.size(); ++i) {
    uint32_t cp = units[i];
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp < 0xE000) {
      cp = 0xFFFD;
    }
    AppendUtf8(out, cp);
  }
  return out;
}

// Splits code points from U+10000 upwards into surrogate pairs. U+1F600 minus 0x10000 is 0xF600,
// which gives 0xD800 + 0x3D = D83D and 0xDC00 + 0x200 = DE00. Malformed bytes arrive from NextUtf8
// as U+FFFD.
std::vector<char16_t> Utf8ToUtf16(std::string_view s) {
  std::vector<char16_t> out;
  for (size_t i = 0; i < s.size();) {
    uint32_t cp = NextUtf8(s, i);
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(char16_t(0xD800 + (cp >> 10)));
      out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(char16_t(cp));
    }
  }
  return out;
}

// The 10-byte x87 extended format.
double ExtendedToDouble(const uint8_t b[10]) {
  // Reads the 64-bit mantissa with its explicit integer bit, then the biased exponent and the sign
  // from the last two bytes. A finite value is mantissa * 2^(exponent - 16383 - 63).
  const uint64_t mantissa = byteorder::UN(b, 8);
  const int exponent = byteorder::U16(b + 8) & 0x7FFF;
  const bool negative = (b[9] & 0x80) != 0;
  double v;
  if (exponent == 0 && mantissa == 0)
    v = 0.0;
  else if (exponent == 0x7FFF)
    v = (mantissa << 1) == 0 ? std::numeric_limits<double>::infinity() : std::numeric_limits<double>::quiet_NaN();
  else
    v = std::ldexp(static_cast<double>(mantissa), exponent - 16383 - 63);
  return negative ? -v : v;
}

void DoubleToExtended(double v, uint8_t b[10]) {
  std::memset(b, 0, 10);
  const bool negative = std::signbit(v);
  v = std::fabs(v);
  uint64_t mantissa = 0;
  int exponent = 0;
  if (std::isinf(v)) {
    mantissa = uint64_t(1) << 63;
    exponent = 0x7FFF;
  } else if (std::isnan(v)) {
    mantissa = uint64_t(3) << 62;
    exponent = 0x7FFF;
  } else if (v != 0.0) {
    int e;
    const double m = std::frexp(v, &e);  // v = m * 2^e, 0.5 <= m < 1
    // m * 2^64 lies in [2^63, 2^64), so the integer bit ends up set. 1.0 gives mantissa 2^63 and
    // exponent 16383.
    mantissa = static_cast<uint64_t>(std::ldexp(m, 64));
    exponent = e - 1 + 16383;
  }
  byteorder::Store32(b, uint32_t(mantissa));
  byteorder::Store32(b + 4, uint32_t(mantissa >> 32));
  byteorder::Store16(b + 8, uint32_t(exponent) | (negative ? 0x8000u : 0u));
}

// Splits at every dot and keeps empty parts: "Font.Size" gives {"Font", "Size"}, "a..b" gives
// {"a", "", "b"}, and "" gives {""}. The result is never empty, so callers may take back().
std::vector<std::string> SplitPath(std::string_view path) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '.') {
      parts.emplace_back(path.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

}  // namespace

// ---------------------------------------------------------------------------
// TReader

void TReader::Fail(const std::string& what) const { throw EReadError(what); }

// Builds the message used both by the reader and by the writer's depth check.
std::string TReader::NestedTooDeeply(std::string_view what) {
  return std::string(what) + " nested too deeply (more than " + std::to_string(kMaxDepth) + " levels)";
}

uint8_t TReader::ReadByte() {
  uint8_t b;
  FStream.ReadBuffer(&b, 1);
  return b;
}

// Any byte greater than vaDouble's value is rejected before it is cast to the enum.
TValueType TReader::ReadValue() {
  const uint8_t b = ReadByte();
  if (b > static_cast<uint8_t>(TValueType::vaDouble)) Fail("Invalid value type " + std::to_string(b));
  return static_cast<TValueType>(b);
}

// Looks ahead without consuming: the position goes back even though the byte was read, and a bad
// byte still throws.
TValueType TReader::NextValue() {
  const uint64_t pos = FStream.Position();
  const TValueType t = ReadValue();
  FStream.SetPosition(pos);
  return t;
}

void TReader::CheckValue(TValueType expected) {
  if (ReadValue() != expected) Fail("Invalid property value");
}

// Peeks a raw byte: a list of components may go on with a flags prefix, which is no value type.
bool TReader::EndOfList() {
  // Zero is the byte ReadListEnd expects to close a list.
  const uint64_t pos = FStream.Position();
  const uint8_t b = ReadByte();
  FStream.SetPosition(pos);
  return b == 0;
}

void TReader::ReadListEnd() { CheckValue(TValueType::vaNull); }

// A byte whose high nibble is 0xF is a flags prefix, with the flags in the low nibble and an
// integer child position after them when ffChildPos is set. Without a prefix the byte is left
// unread, flags stay 0 and childPos stays -1, which matches WritePrefix writing nothing for zero
// flags.
void TReader::ReadPrefix(TFilerFlags& flags, int& childPos) {
  flags = 0;
  childPos = -1;
  const uint64_t pos = FStream.Position();
  const uint8_t b = ReadByte();
  if ((b & 0xF0) != 0xF0) {
    FStream.SetPosition(pos);
    return;
  }
  flags = b & 0x0F;
  if (flags & ffChildPos) {
    const int64_t v = ReadInteger();
    if (v < 0 || v > INT32_MAX) Fail("Invalid child position");
    childPos = static_cast<int>(v);
  }
}

// A single length byte allows at most 255 bytes. They are returned raw, with no code page
// conversion.
std::string TReader::ReadStr() {
  const uint8_t len = ReadByte();
  std::string s(len, '\0');
  FStream.ReadBuffer(s.data(), len);
  return s;
}

namespace {
int64_t ReadLE(TStream& s, int bytes) {
  uint8_t b[8];
  s.ReadBuffer(b, static_cast<size_t>(bytes));
  return byteorder::IN(b, bytes);
}
}  // namespace

// The tag chooses the width: 1, 2, 4 or 8 bytes, little-endian. Fail throws, so the default case
// never falls out of the function.
int64_t TReader::ReadInteger() {
  switch (ReadValue()) {
    case TValueType::vaInt8: return ReadLE(FStream, 1);
    case TValueType::vaInt16: return ReadLE(FStream, 2);
    case TValueType::vaInt32: return ReadLE(FStream, 4);
    case TValueType::vaInt64: return ReadLE(FStream, 8);
    default: Fail("Invalid property value: an integer was expected");
  }
}

bool TReader::ReadBoolean() {
  // Only True counts as true; any other value is skipped whole and reads as false.
  const uint64_t pos = FStream.Position();
  const TValueType t = ReadValue();
  if (t == TValueType::vaTrue) return true;
  if (t == TValueType::vaFalse) return false;
  FStream.SetPosition(pos);
  SkipValue();
  return false;
}

// Accepts every float encoding: extended, single, and double or date as raw IEEE bits. For any
// other tag it rewinds and reads an integer, which is how WriteFloat stores integral values. A tag
// that is neither throws in ReadInteger.
double TReader::ReadFloat() {
  const uint64_t pos = FStream.Position();
  switch (ReadValue()) {
    case TValueType::vaExtended: {
      uint8_t b[10];
      FStream.ReadBuffer(b, 10);
      return ExtendedToDouble(b);
    }
    case TValueType::vaSingle: {
      const int64_t bits = ReadLE(FStream, 4);
      float f;
      const uint32_t u = static_cast<uint32_t>(bits);
      std::memcpy(&f, &u, 4);
      return f;
    }
    case TValueType::vaDouble:
    case TValueType::vaDate: {
      const uint64_t u = static_cast<uint64_t>(ReadLE(FStream, 8));
      double d;
      std::memcpy(&d, &u, 8);
      return d;
    }
    // Currency is a scaled 64-bit integer: a raw 12345 reads as 1.2345.
    case TValueType::vaCurrency: return static_cast<double>(ReadLE(FStream, 8)) / 10000.0;
    default:
      FStream.SetPosition(pos);
      return static_cast<double>(ReadInteger());
  }
}

// String values come in four forms. Short and long strings are code page 1251 and get converted,
// UTF-8 strings are taken as they are, and wide strings are read as UTF-16 units and converted.
std::string TReader::ReadString() {
  // The length is checked against the bytes still in the stream before anything is allocated. A
  // length of 0x7FFFFFFF with ten bytes left fails here instead of reserving gigabytes.
  auto checkedLength = [this](int64_t n, int64_t unit) {
    if (n < 0 || static_cast<uint64_t>(n) * static_cast<uint64_t>(unit) > FStream.Remaining())
      Fail("String length " + std::to_string(n) + " runs past the end of the stream");
    return static_cast<size_t>(n);
  };
  switch (ReadValue()) {
    case TValueType::vaString: return Cp1251ToUtf8(ReadStr());
    case TValueType::vaLString: {
      std::string s(checkedLength(FStream.ReadInt32(), 1), '\0');
      FStream.ReadBuffer(s.data(), s.size());
      return Cp1251ToUtf8(s);
    }
    case TValueType::vaUTF8String: {
      std::string s(checkedLength(FStream.ReadInt32(), 1), '\0');
      FStream.ReadBuffer(s.data(), s.size());
      return s;
    }
    case TValueType::vaWString: {
      std::vector<char16_t> units(checkedLength(FStream.ReadInt32(), 2));
      for (auto& u : units) u = static_cast<char16_t>(ReadLE(FStream, 2));
      return Utf16ToUtf8(units);
    }
    default: Fail("Invalid property value: a string was expected");
  }
}

// The tags for False, True, nil and Null read back as those names, so callers that match
// identifiers also see the forms WriteIdent stores as bare tags.
std::string TReader::ReadIdent() {
  switch (ReadValue()) {
    case TValueType::vaIdent: return ReadStr();
    case TValueType::vaFalse: return "False";
    case TValueType::vaTrue: return "True";
    case TValueType::vaNil: return "nil";
    case TValueType::vaNull: return "Null";
    default: Fail("Invalid property value: an identifier was expected");
  }
}

std::vector<uint8_t> TReader::ReadBinary() {
  CheckValue(TValueType::vaBinary);
  const int32_t n = FStream.ReadInt32();
  if (n < 0 || static_cast<uint64_t>(n) > FStream.Remaining())
    Fail("Binary value of " + std::to_string(n) + " bytes runs past the end of the stream");
  std::vector<uint8_t> bytes(static_cast<size_t>(n));
  FStream.ReadBuffer(bytes.data(), bytes.size());
  return bytes;
}

// Reads names until an empty one and sets the bit at each name's index, matching
// case-insensitively. With names {a, b, c}, the stream "c", "a", "" gives bits 0b101 = 5. Index 64
// and above can't be stored and fails.
uint64_t TReader::ReadSet(const std::vector<std::string>& names) {
  CheckValue(TValueType::vaSet);
  uint64_t bits = 0;
  for (std::string s = ReadStr(); !s.empty(); s = ReadStr()) {
    size_t i = 0;
    while (i < names.size() && !SameText(names[i], s)) ++i;
    if (i == names.size() || i >= 64) Fail("Invalid property value: " + s + " is no element of the set");
    bits |= uint64_t(1) << i;
  }
  return bits;
}

void TReader::SkipValue() {
  // Iterative over nested lists and collections, so hostile nesting can't exhaust
  // the stack; `open` says what each open one holds.
  enum class Open : uint8_t { List, Items, Item };
  std::vector<Open> open;
  int depth = 0;  // open lists and collections; an item inside a collection is no level of its own
  const auto enter = [&](Open what) {
    if (what != Open::Item && ++depth > kMaxDepth) Fail(NestedTooDeeply("Values"));
    open.push_back(what);
  };
  // Each pass consumes either one value or one closing byte. With nothing open, a single scalar
  // value ends the loop after one pass.
  do {
    if (!open.empty()) {
      // The closing byte of the innermost open list, collection or item. Items don't count towards
      // depth.
      if (EndOfList()) {
        ReadByte();
        if (open.back() != Open::Item) --depth;
        open.pop_back();
        continue;
      }
      if (open.back() == Open::Items) {
        // An item: an optional order value, then name/value pairs up to an end of list.
        const TValueType it = NextValue();
        // The order value is taken only when it is a 1, 2 or 4 byte integer.
        if (it == TValueType::vaInt8 || it == TValueType::vaInt16 || it == TValueType::vaInt32) ReadInteger();
        CheckValue(TValueType::vaList);
        enter(Open::Item);
        continue;
      }
      // Inside an item, each value is preceded by its property name.
      if (open.back() == Open::Item) ReadStr();
    }
    const TValueType t = ReadValue();
    switch (t) {
      // An end of list here has nothing open to close.
      case TValueType::vaNull:
        Fail("Invalid property value: unexpected end of list");
      case TValueType::vaList:
        enter(Open::List);
        break;
      case TValueType::vaCollection:
        enter(Open::Items);
        break;
      // Fixed-size payloads are skipped by seeking. A truncated stream shows up only in the
      // position check after the switch.
      case TValueType::vaInt8: FStream.SetPosition(FStream.Position() + 1); break;
      case TValueType::vaInt16: FStream.SetPosition(FStream.Position() + 2); break;
      case TValueType::vaInt32:
      case TValueType::vaSingle: FStream.SetPosition(FStream.Position() + 4); break;
      case TValueType::vaExtended: FStream.SetPosition(FStream.Position() + 10); break;
      case TValueType::vaInt64:
      case TValueType::vaCurrency:
      case TValueType::vaDate:
      case TValueType::vaDouble: FStream.SetPosition(FStream.Position() + 8); break;
      case TValueType::vaString:
      case TValueType::vaIdent: ReadStr(); break;
      case TValueType::vaFalse:
      case TValueType::vaTrue:
      case TValueType::vaNil: break;
      case TValueType::vaBinary:
      case TValueType::vaLString:
      case TValueType::vaUTF8String:
      case TValueType::vaWString: {
        // n comes from a 32-bit read, so n * 2 can't overflow int64. The length is checked before
        // the seek so the position never jumps past the end.
        const int64_t n = FStream.ReadInt32();
        const int64_t unit = t == TValueType::vaWString ? 2 : 1;
        if (n < 0 || static_cast<uint64_t>(n * unit) > FStream.Remaining())
          Fail("Value length " + std::to_string(n) + " runs past the end of the stream");
        FStream.SetPosition(FStream.Position() + static_cast<uint64_t>(n * unit));
        break;
      }
      case TValueType::vaSet:
        while (!ReadStr().empty()) {
        }
        break;
    }
    // Catches seeks that passed the end of the stream, since SetPosition alone doesn't read.
    if (FStream.Position() > FStream.Size()) Fail("Stream read error");
  } while (!open.empty());
}

// On the reader's side of DefineProperties, only the handler whose name matches FPropName runs,
// and at most once. FDefined then tells ReadProperty that the value was consumed.
void TReader::DefineProperty(std::string_view name, TReaderProc readData, TWriterProc, bool) {
  if (!FDefined && readData && SameText(name, FPropName)) {
    readData(*this);
    FDefined = true;
  }
}

// Same as DefineProperty, but for binary data: the length is checked first, and the handler
// receives the stream that TakeBlock returns for those n bytes.
void TReader::DefineBinaryProperty(std::string_view name, TStreamProc readData, TStreamProc, bool) {
  if (!FDefined && readData && SameText(name, FPropName)) {
    CheckValue(TValueType::vaBinary);
    const int32_t n = FStream.ReadInt32();
    if (n < 0 || static_cast<uint64_t>(n) > FStream.Remaining())
      Fail("Binary value of " + std::to_string(n) + " bytes runs past the end of the stream");
    const std::unique_ptr<TStream> block = FStream.TakeBlock(static_cast<uint64_t>(n));
    readData(*block);
    FDefined = true;
  }
}

// Order matters here. References are set only once every component in the stream exists, so
// forward references resolve. Loaded runs after every EndReading. References from other forms that
// were waiting for this one are set last, once its components exist.
void TReader::ReadRootComponent(TComponent* root) {
  FRoot = root;
  char sig[4];
  FStream.ReadBuffer(sig, 4);
  if (std::memcmp(sig, "TPF0", 4) != 0) Fail("Invalid stream format");
  // Every component follows the signature directly, starting with the root.
  ReadComponent(nullptr, 0);
  ResolveFixups();
  for (TComponent* c : FLoaded) c->EndReading();
  // Loaded may run code that fails; every component still leaves the loading state.
  for (TComponent* c : FLoaded) c->Loaded();
  ResolveWaitingReferences();
}

// Reads one component: an optional prefix, class and name, a list of properties, then a list of
// child components, each list ended by a null. depth limits recursion to kMaxDepth levels.
void TReader::ReadComponent(TComponent* parent, int depth) {
  if (depth > kMaxDepth) Fail(NestedTooDeeply("Components"));
  TFilerFlags flags;
  int childPos;
  // Kept on the component for the writer; nothing inherits or embeds forms here.
  ReadPrefix(flags, childPos);
  const std::string className = ReadStr();
  const std::string name = ReadStr();
  TComponent* c;
  // The root must already exist and be of the stream's class. Its name is taken from the stream
  // only when it has none.
  if (!parent) {
    c = FRoot;
    if (!SameText(className, c->ClassName()))
      Fail("The stream holds a " + className + ", not a " + c->ClassName());
    if (c->Name().empty()) c->SetName(name);
    c->BeginLoading();
  } else {
    const TClassInfo* info = FindClass(className);
    if (!info || !info->Create) Fail("Class " + className + " not found");
    // Flags the next created component as loading. The flag is cleared again if Create throws, so
    // it doesn't carry over to an unrelated creation.
    TComponent::MarkNextCreationLoading(true);
    try {
      c = info->Create(FRoot);
    } catch (...) {
      TComponent::MarkNextCreationLoading(false);
      throw;
    }
    c->BeginLoading();
    c->SetName(name);
  }
  // Stale ancestor and inline bits are cleared first, so the state matches exactly what this
  // stream's prefix says.
  c->FComponentState &= ~(csAncestor | csInline);
  if (flags & ffInherited) c->FComponentState |= csAncestor;
  if (flags & ffInline) c->FComponentState |= csInline;
  c->FChildPos = childPos;
  // Stream order, with parents before their children. The same order is used for EndReading and
  // Loaded.
  FLoaded.push_back(c);
  // FContext is the dotted component path used in error messages, for example "Form1.Panel1". Each
  // level restores the outer value once its lists are read.
  const std::string outer = FContext;
  FContext = outer.empty() ? name : outer + "." + name;
  if (parent) c->SetParentComponent(parent);
  while (!EndOfList()) ReadProperty(c);
  // The close of the property list, which must come before any children.
  ReadListEnd();
  while (!EndOfList()) ReadComponent(c, depth + 1);
  ReadListEnd();
  FContext = outer;
}

// Walks the dotted path through object-valued properties to the object that holds the last part.
// It sets that part as a published property, or else offers it to the object's DefineProperties.
void TReader::ReadProperty(TComponent* instance) {
  const std::string path = ReadStr();
  const std::string context = FContext + "." + path;
  try {
    const std::vector<std::string> parts = SplitPath(path);
    TObject* target = instance;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
      const TPropInfo* p = target->ClassType().FindProp(parts[i]);
      if (!p || p->Kind != TPropKind::Object) Fail("Property " + parts[i] + " does not exist");
      target = p->GetObj(*target);
      if (!target) Fail("Property " + parts[i] + " has no object");
    }
    // A published property wins over a defined one with the same name.
    if (const TPropInfo* p = target->ClassType().FindProp(parts.back())) {
      ReadPropValue(instance, *target, *p);
      return;
    }
    auto* persistent = dynamic_cast<TPersistent*>(target);
    // Set before DefineProperties so that the reader's DefineProperty and DefineBinaryProperty
    // know which name to consume.
    FPropName = parts.back();
    FDefined = false;
    if (persistent) persistent->DefineProperties(*this);
    if (!FDefined) Fail("Property " + path + " does not exist");
  } catch (const EReadError& e) {
    // The "Error reading <path>: " prefix is added only once, so a message that already has it
    // passes through unchanged.
    if (e.Message().rfind("Error reading ", 0) == 0) throw;
    throw EReadError("Error reading " + context + ": " + e.Message());
  }
}

// Reads the value the property's kind requires and stores it through the property's setter.
// Component references are only queued here, since they are set by ResolveFixups.
void TReader::ReadPropValue(TComponent* instance, TObject& target, const TPropInfo& prop) {
  switch (prop.Kind) {
    case TPropKind::Integer:
    case TPropKind::Cardinal:
    case TPropKind::Color: {
      int64_t v;
      // Ordinal properties may also be written as an identifier, translated by the property's
      // IdentToInt.
      if (NextValue() == TValueType::vaIdent) {
        const std::string ident = ReadIdent();
        if (!prop.IdentToInt || !prop.IdentToInt(ident, v)) Fail("Invalid property value " + ident);
      } else {
        v = ReadInteger();
      }
      prop.SetOrd(target, v);
      break;
    }
    // Stricter than ReadBoolean: a Boolean property accepts only the two tags.
    case TPropKind::Boolean: {
      const TValueType t = ReadValue();
      if (t != TValueType::vaTrue && t != TValueType::vaFalse) Fail("Invalid property value");
      prop.SetOrd(target, t == TValueType::vaTrue);
      break;
    }
    case TPropKind::Enum: {
      const std::string ident = ReadIdent();
      for (size_t i = 0; i < prop.Names.size(); ++i)
        if (SameText(prop.Names[i], ident)) {
          prop.SetOrd(target, static_cast<int64_t>(i));
          return;
        }
      Fail("Invalid property value " + ident);
    }
    case TPropKind::Set: prop.SetOrd(target, static_cast<int64_t>(ReadSet(prop.Names))); break;
    case TPropKind::Float: prop.SetFloat(target, ReadFloat()); break;
    case TPropKind::String: prop.SetStr(target, ReadString()); break;
    // Sub-objects are streamed as dotted property names, so the only value allowed for the object
    // property itself is nil.
    case TPropKind::Object:
      if (ReadValue() != TValueType::vaNil) Fail("Invalid property value");
      break;
    // The component named may appear later in the stream, so it is resolved after the whole tree
    // is read.
    case TPropKind::Component: {
      const std::string ident = ReadIdent();
      if (ident == "nil")
        prop.SetObj(target, nullptr);
      else
        FFixups.push_back({instance, &target, &prop, ident});
      break;
    }
    // Handlers are looked up by name among the root's published methods and bound to the root.
    case TPropKind::Event: {
      const std::string ident = ReadIdent();
      if (ident == "nil") {
        prop.SetMethod(target, std::any());
        break;
      }
      const TMethodEntry* m = FRoot->ClassType().FindMethod(ident);
      if (!m) Fail("Method " + ident + " not found in " + FRoot->ClassName());
      prop.SetMethod(target, m->Bind(*FRoot));
      break;
    }
  }
}

namespace {

// A reference to a component of another form, waiting for that form to be read.
struct WaitingReference {
  TComponent* Instance;
  TObject* Target;
  const TPropInfo* Prop;
  const TComponent* Scope;  // the owner of the referring form: forms beside it are found
  std::string Form, Name;
};

// Shared by every reader and kept between reads. It holds references to forms not read yet, until
// ResolveWaitingReferences or ForgetWaitingReferences removes them.
std::vector<WaitingReference>& Waiting() {
  static std::vector<WaitingReference> waiting;
  return waiting;
}

// The forms a stream may refer to by name: its root and the roots beside it (the
// forms the application owns).
TComponent* FindForm(TComponent* root, std::string_view name) {
  // The name is checked against the root first, then against the components of the root's owner. A
  // root with no owner finds only itself.
  if (SameText(root->Name(), name)) return root;
  return root->Owner() ? root->Owner()->FindComponent(name) : nullptr;
}

// Sets a resolved reference; throws when `c` is missing or of another class.
void SetReference(TComponent* instance, TObject& target, const TPropInfo& prop, const std::string& name,
                  TComponent* c) {
  // The message names the referring component and property, with the same prefix ReadProperty
  // uses.
  const std::string where = "Error reading " + instance->Name() + "." + prop.Name + ": ";
  if (!c) throw EReadError(where + "unresolved reference to " + name);
  if (prop.RefClass && !c->InheritsFrom(prop.RefClass()))
    throw EReadError(where + name + " is a " + c->ClassName() + ", not a " + prop.RefClass().Name);
  prop.SetObj(target, c);
}

}  // namespace

// Resolves each queued reference. A plain name is looked up in the root, then among its
// components, then among the forms beside it. "Form.Name" resolves now when that form exists or
// the root has no owner, and otherwise waits for that form to be read.
void TReader::ResolveFixups() {
  // Swapping leaves FFixups empty even when a SetReference throws partway.
  std::vector<Fixup> fixups;
  fixups.swap(FFixups);
  for (const Fixup& f : fixups) {
    const size_t dot = f.Name.find('.');
    if (dot == std::string::npos) {
      // Our own components first, then the forms beside ours.
      TComponent* c = SameText(f.Name, FRoot->Name()) ? FRoot : FRoot->FindComponent(f.Name);
      if (!c) c = FindForm(FRoot, f.Name);
      SetReference(f.Instance, *f.Target, *f.Prop, f.Name, c);
      continue;
    }
    const std::string form = f.Name.substr(0, dot), name = f.Name.substr(dot + 1);
    TComponent* other = FindForm(FRoot, form);
    // A form that exists but lacks the component fails at once. Without an owner there is nowhere
    // to wait, so the reference fails as well.
    if (other || !FRoot->Owner()) {
      SetReference(f.Instance, *f.Target, *f.Prop, f.Name, other ? other->FindComponent(name) : nullptr);
      continue;
    }
    // The root's owner is stored as the scope, so only a form read later under that same owner
    // takes the reference.
    Waiting().push_back({f.Instance, f.Target, f.Prop, FRoot->Owner(), form, name});
  }
}

// Takes the waiting entries addressed to this root's name under this root's owner, and removes
// them before any are set. A failure therefore leaves no entry behind.
void TReader::ResolveWaitingReferences() {
  std::vector<WaitingReference> ready;
  std::erase_if(Waiting(), [&](const WaitingReference& w) {
    if (w.Scope != FRoot->Owner() || !SameText(w.Form, FRoot->Name())) return false;
    ready.push_back(w);
    return true;
  });
  // A reference the form does not hold fails this read, after the others are set.
  std::string failed;
  // Every reference is tried. Only the first failure is kept and thrown at the end.
  for (const WaitingReference& w : ready) {
    try {
      SetReference(w.Instance, *w.Target, *w.Prop, w.Form + "." + w.Name, FRoot->FindComponent(w.Name));
    } catch (const EReadError& e) {
      if (failed.empty()) failed = e.Message();
    }
  }
  if (!failed.empty()) throw EReadError(failed);
}

// Drops every reference an instance is waiting on, so a later read never writes into it.
void TReader::ForgetWaitingReferences(TComponent* instance) {
  std::erase_if(Waiting(), [&](const WaitingReference& w) { return w.Instance == instance; });
}

// ---------------------------------------------------------------------------
// TWriter

void TWriter::WriteValue(TValueType t) {
  const uint8_t b = static_cast<uint8_t>(t);
  FStream.Write(&b, 1);
}

// The 255-byte limit comes from the single length byte ReadStr reads. The message quotes at most
// 32 characters.
void TWriter::WriteStr(std::string_view s) {
  if (s.size() > 255) throw Exception("Name too long for the form stream: " + std::string(s.substr(0, 32)));
  const uint8_t len = static_cast<uint8_t>(s.size());
  FStream.Write(&len, 1);
  FStream.Write(s.data(), s.size());
}

void TWriter::WritePropName(std::string_view name) { WriteStr(name); }

void TWriter::WriteListEnd() { WriteValue(TValueType::vaNull); }

// Chooses the smallest tag that holds the value: 127 is Int8, 200 is Int16 (C8 00), and -32769 is
// Int32.
void TWriter::WriteInteger(int64_t v) {
  auto le = [this](uint64_t u, int bytes) {
    uint8_t b[8];
    for (int i = 0; i < bytes; ++i) b[i] = uint8_t(u >> (8 * i));
    FStream.Write(b, static_cast<size_t>(bytes));
  };
  if (v >= -128 && v <= 127) {
    WriteValue(TValueType::vaInt8);
    le(static_cast<uint64_t>(v), 1);
  } else if (v >= -32768 && v <= 32767) {
    WriteValue(TValueType::vaInt16);
    le(static_cast<uint64_t>(v), 2);
  } else if (v >= INT32_MIN && v <= INT32_MAX) {
    WriteValue(TValueType::vaInt32);
    le(static_cast<uint64_t>(v), 4);
  } else {
    WriteValue(TValueType::vaInt64);
    le(static_cast<uint64_t>(v), 8);
  }
}

void TWriter::WriteBoolean(bool v) { WriteValue(v ? TValueType::vaTrue : TValueType::vaFalse); }

// Integral values within the 32-bit range are written as integers, which ReadFloat reads back.
// -0.0 is kept out so its sign survives. NaN fails the floor test and infinity fails the range
// test, so both go out as extended values: 3.0 becomes Int8 3, while 2.5 becomes extended.
void TWriter::WriteFloat(double v) {
  if (std::floor(v) == v && v >= INT32_MIN && v <= INT32_MAX && !(v == 0.0 && std::signbit(v))) {
    WriteInteger(static_cast<int64_t>(v));
    return;
  }
  uint8_t b[10];
  DoubleToExtended(v, b);
  WriteValue(TValueType::vaExtended);
  FStream.Write(b, 10);
}

// Code page 1251 is used when every character fits: a short string up to 255 bytes, a long string
// beyond that. Otherwise the text is written as UTF-16. The UTF-8 tag that ReadString accepts is
// never written.
void TWriter::WriteString(std::string_view utf8) {
  std::string ansi;
  if (Utf8ToCp1251(utf8, ansi)) {
    if (ansi.size() <= 255) {
      WriteValue(TValueType::vaString);
      WriteStr(ansi);
    } else {
      WriteValue(TValueType::vaLString);
      FStream.WriteInt32(static_cast<int32_t>(ansi.size()));
      FStream.Write(ansi.data(), ansi.size());
    }
    return;
  }
  const std::vector<char16_t> units = Utf8ToUtf16(utf8);
  WriteValue(TValueType::vaWString);
  FStream.WriteInt32(static_cast<int32_t>(units.size()));
  for (char16_t u : units) {
    uint8_t b[2];
    byteorder::Store16(b, u);
    FStream.Write(b, 2);
  }
}

// The names matching False, True and nil, in any case, are written as bare tags. ReadIdent returns
// them in their canonical spelling.
void TWriter::WriteIdent(std::string_view ident) {
  if (SameText(ident, "False"))
    WriteValue(TValueType::vaFalse);
  else if (SameText(ident, "True"))
    WriteValue(TValueType::vaTrue);
  else if (SameText(ident, "nil"))
    WriteValue(TValueType::vaNil);
  else {
    WriteValue(TValueType::vaIdent);
    WriteStr(ident);
  }
}

void TWriter::WriteBinary(std::span<const uint8_t> bytes) {
  WriteValue(TValueType::vaBinary);
  FStream.WriteInt32(static_cast<int32_t>(bytes.size()));
  FStream.Write(bytes.data(), bytes.size());
}

// Bits with no name, or at index 64 and above, are dropped. The empty string ends the set, as
// ReadSet expects.
void TWriter::WriteSet(uint64_t bits, const std::vector<std::string>& names) {
  WriteValue(TValueType::vaSet);
  for (size_t i = 0; i < names.size() && i < 64; ++i)
    if (bits & (uint64_t(1) << i)) WriteStr(names[i]);
  WriteStr("");
}

// Writes only when the handler reports data. FPrefix makes a sub-object's defined property come
// out as a dotted path such as "Font.Data", which ReadProperty splits again.
void TWriter::DefineProperty(std::string_view name, TReaderProc, TWriterProc writeData, bool hasData) {
  if (!hasData || !writeData) return;
  WritePropName(FPrefix + std::string(name));
  writeData(*this);
}

void TWriter::DefineBinaryProperty(std::string_view name, TStreamProc, TStreamProc writeData, bool hasData) {
  if (!hasData || !writeData) return;
  WritePropName(FPrefix + std::string(name));
  // The data is collected in memory first because its length has to precede it in the stream.
  TMemoryStream block;
  writeData(block);
  WriteBinary(block.Bytes());
}

void TWriter::WriteRootComponent(TComponent* root) {
  FRoot = root;
  FStream.Write("TPF0", 4);
  WriteComponent(root);
}

// With zero flags no prefix byte is written, so the reader sees the class name's length byte and
// restores it.
void TWriter::WritePrefix(TFilerFlags flags, int childPos) {
  if (flags == 0) return;
  const uint8_t b = 0xF0 | (flags & 0x0F);
  FStream.Write(&b, 1);
  if (flags & ffChildPos) WriteInteger(childPos);
}

void TWriter::WriteComponent(TComponent* component) {
  // The reader takes no deeper nesting: what it would refuse is not written.
  if (FDepth > TReader::kMaxDepth)
    throw Exception("Cannot write " + component->Name() + ": " + TReader::NestedTooDeeply("Components"));
  TFilerFlags flags = 0;
  if (component->InState(csAncestor)) flags |= ffInherited;
  if (component->InState(csInline)) flags |= ffInline;
  if (component->ChildPos() >= 0) flags |= ffChildPos;
  WritePrefix(flags, component->ChildPos());
  WriteStr(component->ClassName());
  WriteStr(component->Name());
  // Kept for ReferenceName's error messages.
  FWriting = component;
  WriteProperties(*component, "");
  WriteListEnd();
  // FDepth counts the nesting of children and is restored on exceptions, so a failed write leaves
  // the writer's depth unchanged.
  ++FDepth;
  try {
    component->GetChildren([this](TComponent* child) { WriteComponent(child); }, FRoot);
  } catch (...) {
    --FDepth;
    throw;
  }
  --FDepth;
  WriteListEnd();
}

// Published properties come first, then defined ones. FPrefix is saved and restored because
// writing a sub-object nests another WriteProperties call with a longer prefix.
void TWriter::WriteProperties(TPersistent& instance, const std::string& prefix) {
  for (const TPropInfo* p : instance.ClassType().AllProps()) WriteProperty(instance, *p, prefix);
  const std::string saved = FPrefix;
  FPrefix = prefix;
  instance.DefineProperties(*this);
  FPrefix = saved;
}

void TWriter::WriteProperty(TObject& instance, const TPropInfo& prop, const std::string& prefix) {
  // The property is left out when it is never stored or when its Stored predicate says no.
  if (prop.NeverStored || (prop.Stored && !prop.Stored(instance))) return;
  const std::string name = prefix + prop.Name;
  switch (prop.Kind) {
    case TPropKind::Integer:
    case TPropKind::Cardinal:
    case TPropKind::Color:
    case TPropKind::Boolean:
    case TPropKind::Enum:
    case TPropKind::Set: {
      const int64_t v = prop.GetOrd(instance);
      // Equal to its declared default, so the property isn't written and the reader keeps the
      // object's own value.
      if (prop.HasDefault && v == prop.Default) return;
      WritePropName(name);
      std::string ident;
      // Booleans are written as tags, enums by name, and sets by their member names. Other
      // ordinals are written as an identifier when IntToIdent gives one, and as an integer
      // otherwise.
      if (prop.Kind == TPropKind::Boolean)
        WriteBoolean(v != 0);
      else if (prop.Kind == TPropKind::Enum)
        WriteIdent(v >= 0 && static_cast<size_t>(v) < prop.Names.size() ? prop.Names[static_cast<size_t>(v)]
                                                                          : std::to_string(v));
      else if (prop.Kind == TPropKind::Set)
        WriteSet(static_cast<uint64_t>(v), prop.Names);
      else if (prop.IntToIdent && prop.IntToIdent(v, ident))
        WriteIdent(ident);
      else
        WriteInteger(v);
      break;
    }
    case TPropKind::Float: {
      const double v = prop.GetFloat(instance);
      if (prop.HasDefault && v == static_cast<double>(prop.Default)) return;
      WritePropName(name);
      WriteFloat(v);
      break;
    }
    case TPropKind::String: {
      const std::string v = prop.GetStr(instance);
      // Empty strings are not written, so reading leaves the object's value as it was constructed.
      if (v.empty()) return;
      WritePropName(name);
      WriteString(v);
      break;
    }
    case TPropKind::Object:
      // Sub-objects that lead back to themselves end at the longest name the stream holds.
      if (name.size() >= 255) throw Exception("Name too long for the form stream: " + name.substr(0, 32));
      // The sub-object's properties come out as "name.child", for example "Font.Size", which
      // ReadProperty walks back through the object property.
      if (TPersistent* sub = prop.GetObj(instance)) WriteProperties(*sub, name + ".");
      break;
    case TPropKind::Component: {
      // A nil reference is left out.
      auto* ref = dynamic_cast<TComponent*>(prop.GetObj(instance));
      if (!ref) return;
      const std::string refName = ReferenceName(ref, name);
      WritePropName(name);
      WriteIdent(refName);
      break;
    }
    case TPropKind::Event: {
      const std::string method = prop.GetMethodName(instance);
      if (method.empty()) return;
      WritePropName(name);
      WriteIdent(method);
      break;
    }
  }
}

// Produces a name that ResolveFixups finds again. A component of the root is written plainly, like
// "Button1". A form beside the root is written plainly only when no component of the root has that
// name, since the reader searches the root first. A component of such a form is written as
// "Form2.Button1".
std::string TWriter::ReferenceName(TComponent* ref, const std::string& where) const {
  // The reader looks a name up in the root, then among the forms beside it (those of
  // the root's owner), and "Form.Name" inside such a form.
  TComponent* forms = FRoot->Owner();
  std::string refName;
  if (ref == FRoot || ref->Owner() == FRoot)
    refName = ref->Name();
  else if (forms && ref->Owner() == forms && !FRoot->FindComponent(ref->Name()))
    refName = ref->Name();
  else if (forms && ref->Owner() && ref->Owner()->Owner() == forms && !ref->Owner()->Name().empty() &&
           !ref->Name().empty())
    refName = ref->Owner()->Name() + "." + ref->Name();
  // Anything else, including an unnamed component or form, can't be written as a name the reader
  // would resolve, so writing fails.
  if (refName.empty())
    throw Exception("Cannot write " + FWriting->Name() + "." + where + ": the reference to " +
                    (ref->Name().empty() ? "an unnamed " + ref->ClassName() : ref->Name()) +
                    " could not be read back (only components of this form or of a form beside it can be)");
  return refName;
}
