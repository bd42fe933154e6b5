/*
 * Converts forms between the binary stream that opens with the TPF0 signature and an indented text
 * form, in both directions, through one tree of TFormObject, TFormProperty and TFormValue.
 * StreamWalker reads a stream into the tree through the filer's TReader, and StreamBuilder writes
 * the tree back through TWriter. TextPrinter prints the tree as text, and TextParser, a tokenizer
 * plus recursive-descent parser, reads it back. Where the parser would pick a different type for a
 * value than the one stored, the printer wraps the value in a cast such as Int32(5), so parsing
 * the text rebuilds the same types. FormFileToStream accepts either kind of file and returns the
 * binary stream.
 */
#include "ui/FormText.h"

#include <cctype>
#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <limits>

#include "os/Utf8.h"
#include "ui/ByteOrder.h"
#include "ui/CodePage.h"

namespace {

using VT = TValueType;

constexpr const char* kItemIndexFault = "A collection item index must be an Int8, Int16 or Int32";

bool IsIntType(VT t) {
  return t == VT::vaInt8 || t == VT::vaInt16 || t == VT::vaInt32 || t == VT::vaInt64;
}

int IntSize(VT t) {
  return t == VT::vaInt8 ? 1 : t == VT::vaInt16 ? 2 : t == VT::vaInt32 ? 4 : 8;
}

bool IsFloatType(VT t) {
  return t == VT::vaExtended || t == VT::vaSingle || t == VT::vaDouble || t == VT::vaDate;
}

int FloatSize(VT t) {
  switch (t) {
    // Extended takes 80 bits: a 64-bit mantissa followed by a 16-bit word holding the sign and
    // exponent.
    case VT::vaExtended:
      return 10;
    case VT::vaSingle:
      return 4;
    default:
      return 8;  // Double, Date (Currency is kept as an integer)
  }
}

// The stored size of a fixed-size number, 0 for any other type. Integers and
// currency are held in TFormValue::Int, floats as their stored bytes.
int NumberSize(VT t) {
  if (IsFloatType(t)) return FloatSize(t);
  // Currency falls through to IntSize's last case, 8 bytes. Booleans, strings, lists, sets and
  // collections give 0 and are handled by the callers' switches.
  return IsIntType(t) || t == VT::vaCurrency ? IntSize(t) : 0;
}

// The type the writer picks for an integer: the smallest that holds it.
VT IntTypeFor(int64_t v) {
  // Both the printer and the parser use this to decide when a cast is needed. For example, 200 and
  // -129 give Int16, and 2147483648 gives Int64.
  if (v >= -128 && v <= 127) return VT::vaInt8;
  if (v >= -32768 && v <= 32767) return VT::vaInt16;
  if (v >= INT32_MIN && v <= INT32_MAX) return VT::vaInt32;
  return VT::vaInt64;
}

const char* TypeName(VT t) {
  switch (t) {
    case VT::vaInt8:
      return "Int8";
    case VT::vaInt16:
      return "Int16";
    case VT::vaInt32:
      return "Int32";
    case VT::vaInt64:
      return "Int64";
    case VT::vaExtended:
      return "Extended";
    case VT::vaSingle:
      return "Single";
    case VT::vaDouble:
      return "Double";
    case VT::vaDate:
      return "Date";
    case VT::vaCurrency:
      return "Currency";
    case VT::vaString:
      return "String";
    case VT::vaLString:
      return "LString";
    case VT::vaWString:
      return "WString";
    case VT::vaUTF8String:
      return "UTF8String";
    default:
      return "";
  }
}

// ---------------------------------------------------------------------------
// Strings as UTF-16 units: short and long strings are code page 1251, through the
// filer's own table.

struct Cp1251Table {
  char16_t ToUnit[256];
  Cp1251Table() {
    for (int b = 0; b < 256; ++b) {
      // Each byte is decoded through Cp1251ToUtf8, and the first code point of the result is kept
      // as that byte's unit.
      ToUnit[b] = static_cast<char16_t>(os::utf8::At(Cp1251ToUtf8(std::string(1, char(b))), 0).Code);
    }
  }
  bool ToByte(char16_t u, uint8_t& b) const {
    // ASCII maps to itself, so only the upper half of the table is searched.
    if (u < 0x80) {
      b = static_cast<uint8_t>(u);
      return true;
    }
    // This is a linear search over the 128 upper bytes, and the first byte that decodes to u wins.
    for (int i = 0x80; i < 256; ++i)
      if (ToUnit[i] == u) {
        b = static_cast<uint8_t>(i);
        return true;
      }
    return false;
  }
};

const Cp1251Table& Cp1251() {
  // As a function-local static, the table is built on the first call only, and the language
  // initializes it once even when several threads call at the same time.
  static const Cp1251Table t;
  return t;
}

std::u16string AnsiToUnits(std::string_view bytes) {
  std::u16string out;
  // Every byte has a unit, so this direction cannot fail.
  for (char c : bytes) out += Cp1251().ToUnit[static_cast<uint8_t>(c)];
  return out;
}

bool UnitsToAnsi(const std::u16string& units, std::string& out) {
  out.clear();
  for (char16_t u : units) {
    uint8_t b;
    // It stops at the first unit with no byte and leaves out partly filled. Callers then either
    // choose a wide string or report an error.
    if (!Cp1251().ToByte(u, b)) return false;
    out += char(b);
  }
  return true;
}

// The string type the writer picks for a text: code page 1251 when it can, as a
// short string when it fits; wide otherwise.
VT StringTypeFor(const std::u16string& units) {
  std::string ansi;
  // For example, 'abc' gives String, 300 ASCII letters give LString, and any text with a unit the
  // table lacks gives WString.
  if (!UnitsToAnsi(units, ansi)) return VT::vaWString;
  return ansi.size() <= 255 ? VT::vaString : VT::vaLString;
}

// The text of a string value as UTF-16 units.
std::u16string StringUnits(const TFormValue& v) {
  if (v.Type == VT::vaWString) return v.Wide;
  if (v.Type == VT::vaUTF8String) {
    std::u16string u;
    // Only a UTF8String can fail here, so bad bytes read from a stream are reported when the value
    // is printed.
    if (!StrictUtf8ToUtf16(v.Bytes, u)) throw EReadError("A UTF-8 string holds bytes that are not UTF-8");
    return u;
  }
  // String and LString bytes are decoded through the 1251 table.
  return AnsiToUnits(v.Bytes);
}

// ---------------------------------------------------------------------------
// Floats

uint64_t RawBits(const TFormValue& v, int bytes) {
  return byteorder::UN(v.Raw.data(), bytes);
}

void SetRawBits(TFormValue& v, uint64_t u, int bytes) {
  // The low byte goes first: bits 0-7 go to Raw[0], bits 8-15 to Raw[1], and so on.
  for (int i = 0; i < bytes; ++i) v.Raw[static_cast<size_t>(i)] = uint8_t(u >> (8 * i));
}

void DoubleToExtendedBytes(double d, TFormValue& v) {
  v.Raw.fill(0);
  const bool negative = std::signbit(d);
  d = std::fabs(d);
  uint64_t mantissa = 0;
  int exponent = 0;
  // Zero keeps a zero mantissa and exponent. The sign still comes from signbit, so -0.0 stays
  // negative.
  if (d != 0.0) {
    int e;
    const double m = std::frexp(d, &e);  // exact for every finite double, subnormals included
    // frexp gives d = m * 2^e with m in [0.5, 1). Scaling m by 2^64 puts its leading 1 in bit 63,
    // the explicit integer bit, so the value is 1.f * 2^(e-1), biased by 16383. For 1.0: m = 0.5
    // and e = 1, which gives mantissa 0x8000000000000000 and exponent 16383.
    mantissa = static_cast<uint64_t>(std::ldexp(m, 64));
    exponent = e - 1 + 16383;
  }
  SetRawBits(v, mantissa, 8);
  v.Raw[8] = uint8_t(exponent);
  // Bytes 8 and 9 hold the 15-bit exponent, low byte first, with the sign in the top bit of byte
  // 9.
  v.Raw[9] = uint8_t((exponent >> 8) | (negative ? 0x80 : 0));
}

// The Extended value as a double when that is exact (a normal number whose
// mantissa fits 53 bits, in the double's range, or zero).
bool ExtendedAsDouble(const TFormValue& v, double& d) {
  const uint64_t m = RawBits(v, 8);
  const int e = byteorder::U16(v.Raw.data() + 8) & 0x7FFF;
  const bool negative = (v.Raw[9] & 0x80) != 0;
  if (e == 0 && m == 0) {
    d = negative ? -0.0 : 0.0;
    return true;
  }
  // These cases would not survive as a double, so they are left to the hex form: exponent 0 or all
  // ones, a mantissa without the integer bit, and any of the low 11 mantissa bits set.
  if (e == 0 || e == 0x7FFF || !(m >> 63) || (m & 0x7FF) != 0) return false;
  const int unbiased = e - 16383;
  // Exponents outside the double's normal range are rejected. That includes subnormal doubles,
  // which DoubleToExtendedBytes does encode, so those also print as hex.
  if (unbiased < -1022 || unbiased > 1023) return false;
  // The top 53 mantissa bits are scaled back. For 1.0, m >> 11 = 2^52, and 2^52 * 2^-52 = 1.
  d = std::ldexp(static_cast<double>(m >> 11), unbiased - 52);
  if (negative) d = -d;
  return true;
}

template <class F>
std::string Shortest(F f) {
  char buf[64];
  // to_chars with no format gives the shortest text that reads back to the same value.
  const auto r = std::to_chars(buf, buf + sizeof buf, f);
  std::string s(buf, r.ptr);
  // A whole number such as 2 becomes 2.0, so the parser reads it as a float and not an integer.
  // Exponent forms such as 1e+20 already contain e.
  if (s.find_first_of(".e") == std::string::npos) s += ".0";
  return s;
}

std::string HexBytesMsbFirst(const TFormValue& v, int bytes) {
  std::string s = "$";
  char buf[4];
  // The most significant byte comes first, so the hex reads as one number, while Raw holds the low
  // byte first.
  for (int i = bytes - 1; i >= 0; --i) {
    std::snprintf(buf, sizeof buf, "%02X", v.Raw[static_cast<size_t>(i)]);
    s += buf;
  }
  return s;
}

std::string CurrencyText(int64_t c) {
  const bool negative = c < 0;
  // Negating in unsigned arithmetic also covers INT64_MIN.
  const uint64_t mag = negative ? 0 - static_cast<uint64_t>(c) : static_cast<uint64_t>(c);
  std::string s = (negative ? "-" : "") + std::to_string(mag / 10000) + ".";
  char frac[8];
  std::snprintf(frac, sizeof frac, "%04u", static_cast<unsigned>(mag % 10000));
  std::string f = frac;
  while (f.size() > 1 && f.back() == '0') f.pop_back();
  return s + f + "c";
}

// ---------------------------------------------------------------------------
// Reading the stream into the tree, through the filer's reader.

class StreamWalker {
 public:
  explicit StreamWalker(TStream& s) : FStream(s), FReader(s) {}

  // Reads the signature, then exactly one object, and requires the stream to end there.
  TFormObject Root() {
    char sig[4];
    FStream.ReadBuffer(sig, 4);
    if (std::memcmp(sig, "TPF0", 4) != 0) throw EReadError("Invalid stream format: no TPF0 signature");
    TFormObject root;
    try {
      Object(root, 0);
    } catch (const EReadError& e) {
      // Named where it lies: the object's path, then the property's.
      std::string where = FPath;
      for (const std::string& p : FProps) where += "." + p;
      // An empty path means nothing was named yet, so the original error goes out unchanged.
      if (where.empty()) throw;
      throw EReadError("Error reading " + where + ": " + e.Message());
    }
    // Bytes after the root's end marker are an error, not ignored.
    if (FStream.Remaining() != 0)
      throw EReadError(std::to_string(FStream.Remaining()) + " bytes follow the end of the form");
    return root;
  }

 private:
  void Object(TFormObject& o, int depth) {
    if (depth > TReader::kMaxDepth) throw EReadError("Components nested too deeply");
    // This position is kept so the child position can be read again after ReadPrefix.
    const uint64_t at = FStream.Position();
    int childPos;
    FReader.ReadPrefix(o.Flags, childPos);
    // ReadPrefix consumed bytes but reported no flags; such a prefix is rejected.
    if (FStream.Position() != at && o.Flags == 0) throw EReadError("A flags prefix without flags");
    if (o.Flags & ~(ffInherited | ffChildPos | ffInline))
      throw EReadError("Unknown component flags " + std::to_string(o.Flags));
    if (o.Flags & ffChildPos) {
      const uint64_t end = FStream.Position();
      // ReadPrefix gives the position only as an int. Going back past the flag byte and reading a
      // full value keeps its stored type, such as Int32 for 5, which StreamBuilder needs to write
      // the same bytes again. The second read must end where ReadPrefix ended.
      FStream.SetPosition(at + 1);
      o.ChildPos = Value(0);
      if (FStream.Position() != end) throw EReadError("Invalid child position");
    }
    o.ClassName = FReader.ReadStr();
    o.Name = FReader.ReadStr();
    const std::string outer = FPath;
    // The root is named by its name, or by its class name when it has none. Children append .Name,
    // giving paths like Form1.Panel1.Button1.
    FPath = outer.empty() ? (o.Name.empty() ? o.ClassName : o.Name) : outer + "." + o.Name;
    // Properties come first, then child objects up to the end-of-list marker.
    Props(o.Props, 0);
    while (!FReader.EndOfList()) {
      o.Children.emplace_back();
      Object(o.Children.back(), depth + 1);
    }
    FReader.ReadListEnd();
    // The path is restored for the siblings that follow and for the error message.
    FPath = outer;
  }

  void Props(std::vector<TFormProperty>& props, int depth) {
    while (!FReader.EndOfList()) {
      TFormProperty p;
      p.Name = FReader.ReadStr();
      // The name stays pushed while its value is read, so a failure deep inside a collection names
      // every enclosing property.
      FProps.push_back(p.Name);
      p.Value = Value(depth);
      FProps.pop_back();
      props.push_back(std::move(p));
    }
    FReader.ReadListEnd();
  }

  uint32_t Length(int64_t unit) {
    const int32_t n = FStream.ReadInt32();
    // The length is checked against the bytes left before anything is allocated, so a corrupt
    // length fails instead of sizing a huge buffer. unit is 2 for wide strings, and the 64-bit
    // product cannot overflow.
    if (n < 0 || static_cast<uint64_t>(n) * static_cast<uint64_t>(unit) > FStream.Remaining())
      throw EReadError("Value length " + std::to_string(n) + " runs past the end of the stream");
    return static_cast<uint32_t>(n);
  }

  TFormValue Value(int depth) {
    if (depth > TReader::kMaxDepth) throw EReadError("Values nested too deeply");
    TFormValue v;
    v.Type = FReader.ReadValue();
    // Floats keep their stored bytes in Raw, while integers and currency are decoded from b into
    // Int.
    if (const int n = NumberSize(v.Type)) {
      uint8_t b[8];
      FStream.ReadBuffer(IsFloatType(v.Type) ? v.Raw.data() : b, static_cast<size_t>(n));
      if (!IsFloatType(v.Type)) v.Int = byteorder::IN(b, n);
      return v;
    }
    switch (v.Type) {
      case VT::vaNull:
        // vaNull is the end-of-list marker, found here where a value should start.
        throw EReadError("Invalid property value: unexpected end of list");
      case VT::vaList:
        while (!FReader.EndOfList()) v.Items.push_back(Value(depth + 1));
        FReader.ReadListEnd();
        break;
      case VT::vaString:
      case VT::vaIdent:
        v.Bytes = FReader.ReadStr();
        break;
      case VT::vaBinary:
      case VT::vaLString:
      case VT::vaUTF8String:
        v.Bytes.resize(Length(1));
        FStream.ReadBuffer(v.Bytes.data(), v.Bytes.size());
        break;
      case VT::vaWString: {
        v.Wide.resize(Length(2));
        for (char16_t& u : v.Wide) {
          uint8_t b[2];
          FStream.ReadBuffer(b, 2);
          u = static_cast<char16_t>(byteorder::U16(b));
        }
        break;
      }
      case VT::vaSet:
        // Set names continue until an empty name.
        for (std::string s = FReader.ReadStr(); !s.empty(); s = FReader.ReadStr()) v.Names.push_back(s);
        break;
      case VT::vaCollection:
        while (!FReader.EndOfList()) {
          TFormCollectionItem item;
          const VT next = FReader.NextValue();
          // An item may begin with an index. An integer of a type that IsItemIndexType refuses is
          // an error, rather than being read as an unindexed item.
          if (IsItemIndexType(next)) {
            item.HasIndex = true;
            item.Index = Value(depth + 1);
          } else if (IsIntType(next)) {
            throw EReadError(kItemIndexFault);
          }
          // Each item's properties sit in a list value.
          FReader.CheckValue(VT::vaList);
          Props(item.Props, depth + 1);
          v.Collection.push_back(std::move(item));
        }
        FReader.ReadListEnd();
        break;
      default:  // False, True and Nil carry nothing; the fixed-size numbers are done above
        break;
    }
    return v;
  }

  TStream& FStream;
  TReader FReader;
  // The dotted path of the object being read, used only in error messages.
  std::string FPath;
  std::vector<std::string> FProps;  // the property being read, and those it is nested in
};

// ---------------------------------------------------------------------------
// Writing the tree as a stream, through the filer's writer.

class StreamBuilder {
 public:
  explicit StreamBuilder(TStream& s) : FStream(s), FWriter(s) {}

  void Root(const TFormObject& root) {
    // The signature goes first, then the root object.
    FStream.Write("TPF0", 4);
    Object(root);
  }

 private:
  void Object(const TFormObject& o) {
    if (o.Flags & ffChildPos) {
      // This is the same range TextParser enforces on [n].
      if (!IsIntType(o.ChildPos.Type) || o.ChildPos.Int < 0 || o.ChildPos.Int > INT32_MAX)
        throw Exception("Invalid child position of " + o.Name);
      // When the stored type is the one IntTypeFor picks, WritePrefix is given the number.
      // Otherwise the flag byte 0xF0 | Flags is written by hand, followed by the position as a
      // value in its own type. This is the layout StreamWalker reads back, so an Int16 holding 3
      // keeps its two bytes.
      if (IntTypeFor(o.ChildPos.Int) == o.ChildPos.Type) {
        FWriter.WritePrefix(o.Flags, static_cast<int>(o.ChildPos.Int));
      } else {
        const uint8_t b = 0xF0 | o.Flags;
        FStream.Write(&b, 1);
        Value(o.ChildPos);
      }
    } else {
      FWriter.WritePrefix(o.Flags, -1);
    }
    FWriter.WriteStr(o.ClassName);
    FWriter.WriteStr(o.Name);
    Props(o.Props);
    // Props ends with its own marker, and the marker after the loop closes the child list.
    for (const TFormObject& c : o.Children) Object(c);
    FWriter.WriteListEnd();
  }

  void Props(const std::vector<TFormProperty>& props) {
    for (const TFormProperty& p : props) {
      FWriter.WritePropName(p.Name);
      Value(p.Value);
    }
    FWriter.WriteListEnd();
  }

  void Le(uint64_t u, int bytes) {
    uint8_t b[8];
    // Little-endian: Int16 -2 is written as FE FF.
    for (int i = 0; i < bytes; ++i) b[i] = uint8_t(u >> (8 * i));
    FStream.Write(b, static_cast<size_t>(bytes));
  }

  void Length(size_t n) {
    // Lengths are stored as Int32.
    if (n > static_cast<size_t>(INT32_MAX)) throw Exception("Value too long for the form stream");
    FStream.WriteInt32(static_cast<int32_t>(n));
  }

  void Value(const TFormValue& v) {
    FWriter.WriteValue(v.Type);
    if (const int n = NumberSize(v.Type)) {
      if (IsFloatType(v.Type))
        FStream.Write(v.Raw.data(), static_cast<size_t>(n));
      else
        Le(static_cast<uint64_t>(v.Int), n);
      return;
    }
    switch (v.Type) {
      case VT::vaNull:
        // vaNull is the end-of-list marker, so writing it as a value would close the enclosing
        // list early.
        throw Exception("A value cannot be an end of list");
      case VT::vaList:
        for (const TFormValue& i : v.Items) Value(i);
        FWriter.WriteListEnd();
        break;
      case VT::vaString:
      case VT::vaIdent:
        FWriter.WriteStr(v.Bytes);
        break;
      case VT::vaBinary:
      case VT::vaLString:
      case VT::vaUTF8String:
        Length(v.Bytes.size());
        FStream.Write(v.Bytes.data(), v.Bytes.size());
        break;
      case VT::vaWString:
        Length(v.Wide.size());
        for (char16_t u : v.Wide) Le(u, 2);
        break;
      case VT::vaSet:
        for (const std::string& s : v.Names) {
          // An empty name would end the set early, so it is refused.
          if (s.empty()) throw Exception("A set element cannot be empty");
          FWriter.WriteStr(s);
        }
        // The empty string closes the set.
        FWriter.WriteStr("");
        break;
      case VT::vaCollection:
        for (const TFormCollectionItem& item : v.Collection) {
          if (item.HasIndex) {
            if (!IsItemIndexType(item.Index.Type)) throw Exception(kItemIndexFault);
            Value(item.Index);
          }
          FWriter.WriteValue(VT::vaList);
          Props(item.Props);
        }
        FWriter.WriteListEnd();
        break;
      default:  // False, True and Nil carry nothing; the fixed-size numbers are done above
        break;
    }
  }

  TStream& FStream;
  TWriter FWriter;
};

// ---------------------------------------------------------------------------
// The text form: printing.

bool IsIdentStart(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
bool IsIdentChar(char c) {
  return IsIdentStart(c) || (c >= '0' && c <= '9');
}

// A name as the text writes it: an identifier, dotted where it is a path.
bool IsDottedIdent(std::string_view s) {
  bool start = true;
  for (char c : s) {
    if (c == '.') {
      if (start) return false;
      start = true;
    } else if (start ? IsIdentStart(c) : IsIdentChar(c)) {
      start = false;
    } else {
      return false;
    }
  }
  return !start;
}

uint32_t Crc32(std::string_view bytes) {
  uint32_t crc = 0xFFFFFFFF;
  for (char ch : bytes) {
    crc ^= static_cast<uint8_t>(ch);
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320 & (0u - (crc & 1)));
  }
  return ~crc;
}

class TextPrinter {
 public:
  explicit TextPrinter(const TFormTextOptions& o) : FOptions(o) {}

  // The tree is printed into FOut, which is then moved out.
  std::string Root(const TFormObject& root) {
    Object(root, 0);
    return std::move(FOut);
  }

 private:
  void Indent(int n) { FOut.append(static_cast<size_t>(n), ' '); }

  static void CheckName(const std::string& s, const char* what) {
    if (!IsDottedIdent(s))
      throw EReadError(std::string(what) + " '" + s + "' is no identifier and has no text form");
  }

  // Where the text reads a word as its own, a name spelled like it has no text form.
  static void CheckNotReserved(const std::string& s, std::initializer_list<const char*> words,
                               const char* what) {
    for (const char* w : words)
      if (SameText(s, w)) throw EReadError(std::string(what) + " '" + s + "' is a reserved word and has no text form");
  }

  void Object(const TFormObject& o, int indent) {
    const std::string outer = FPath;
    // The path is used only in error messages.
    FPath = outer.empty() ? o.Name : outer + "." + o.Name;
    Indent(indent);
    const TFilerFlags both = ffInherited | ffInline;
    // The text has one keyword per object, so an object with both flags cannot be written.
    if ((o.Flags & both) == both)
      throw EReadError(FPath + ": a component both inherited and inline has no text form");
    FOut += o.Flags & ffInline ? "inline " : o.Flags & ffInherited ? "inherited " : "object ";
    if (!o.Name.empty()) {
      CheckName(o.Name, "Name");
      FOut += o.Name + ": ";
    }
    CheckName(o.ClassName, "Class name");
    FOut += o.ClassName;
    // The child position goes in brackets, as in: object Button1: TButton [2].
    if (o.Flags & ffChildPos) FOut += " [" + Value(o.ChildPos, indent) + "]";
    FOut += "\n";
    Props(o.Props, indent + 2);
    for (const TFormObject& c : o.Children) Object(c, indent + 2);
    Indent(indent);
    FOut += "end\n";
    FPath = outer;
  }

  void Props(const std::vector<TFormProperty>& props, int indent) {
    for (const TFormProperty& p : props) {
      try {
        CheckName(p.Name, "Property name");
        // At a property's position the parser takes these words as an object start or the end.
        CheckNotReserved(p.Name, {"object", "inherited", "inline", "end"}, "Property name");
        std::string v = Value(p.Value, indent);
        Indent(indent);
        FOut += p.Name + " = " + v + "\n";
      } catch (const EReadError& e) {
        // A message already wrapped by a nested Props call inside a collection item is passed on
        // as is, so the innermost property's message is kept.
        if (e.Message().rfind("Error", 0) == 0) throw;
        throw EReadError("Error writing " + FPath + "." + p.Name + ": " + e.Message());
      }
    }
  }

  static std::string Cast(VT t, const std::string& inner) {
    // For example, Cast(vaInt32, "5") gives Int32(5).
    return std::string(TypeName(t)) + "(" + inner + ")";
  }

  // A string as quoted runs of printable ASCII and #N for every other unit,
  // broken into pieces joined by + when it is long.
  std::string Quote(const std::u16string& units, int indent) {
    if (units.empty()) return "''";
    std::string out, piece;
    bool quoted = false;
    size_t pieceLen = 0;
    const auto close = [&] {
      if (quoted) piece += '\'';
      quoted = false;
    };
    for (size_t i = 0; i < units.size(); ++i) {
      const char16_t u = units[i];
      if (u >= 0x20 && u < 0x7F) {
        if (!quoted) piece += '\'';
        quoted = true;
        piece += u == '\'' ? std::string("''") : std::string(1, char(u));
      } else {
        close();
        piece += '#';
        // Every unit outside printable ASCII becomes #N in decimal, one per UTF-16 unit, as in
        // 'a'#13#10'b'.
        piece += std::to_string(u);
      }
      // After every 64 units, if more follow, the piece is closed and the string continues on a
      // new line after +, indented two past the property. Strings() joins the pieces again when
      // parsing.
      if (++pieceLen >= 64 && i + 1 < units.size()) {
        close();
        out += piece + " +\n" + std::string(static_cast<size_t>(indent + 2), ' ');
        piece.clear();
        pieceLen = 0;
      }
    }
    close();
    return out + piece;
  }

  std::string Float(const TFormValue& v) {
    switch (v.Type) {
      case VT::vaExtended: {
        double d;
        // An Extended prints bare when it is exactly a double, and otherwise as Extended with all
        // 10 bytes in hex.
        if (ExtendedAsDouble(v, d)) return Shortest(d);
        return Cast(v.Type, HexBytesMsbFirst(v, 10));
      }
      case VT::vaSingle: {
        float f;
        const uint32_t bits = static_cast<uint32_t>(RawBits(v, 4));
        std::memcpy(&f, &bits, 4);
        // Single gets the s suffix, as in 1.5s. NaN and infinities have no decimal form and print
        // as Single($hex).
        return std::isfinite(f) ? Shortest(f) + "s" : Cast(v.Type, HexBytesMsbFirst(v, 4));
      }
      default: {
        double d;
        const uint64_t bits = RawBits(v, 8);
        std::memcpy(&d, &bits, 8);
        if (!std::isfinite(d)) return Cast(v.Type, HexBytesMsbFirst(v, 8));
        // Date gets the d suffix. Double has no suffix, so it is always cast, as in Double(0.1).
        return v.Type == VT::vaDate ? Shortest(d) + "d" : Cast(v.Type, Shortest(d));
      }
    }
  }

  std::string Value(const TFormValue& v, int indent) {
    switch (v.Type) {
      case VT::vaInt8:
      case VT::vaInt16:
      case VT::vaInt32:
      case VT::vaInt64: {
        const std::string n = std::to_string(v.Int);
        // An integer prints bare only when the parser would pick the same type, so 5 stored as
        // Int32 prints as Int32(5).
        return IntTypeFor(v.Int) == v.Type ? n : Cast(v.Type, n);
      }
      case VT::vaExtended:
      case VT::vaSingle:
      case VT::vaDouble:
      case VT::vaDate:
        return Float(v);
      case VT::vaCurrency:
        return CurrencyText(v.Int);
      case VT::vaString:
      case VT::vaLString:
      case VT::vaWString:
      case VT::vaUTF8String: {
        const std::u16string units = StringUnits(v);
        const std::string q = Quote(units, indent);
        // The cast is added when the parser's choice for these units differs, so 'abc' held as
        // WString prints as WString('abc'). StringTypeFor never picks UTF8String, so that type is
        // always cast.
        return StringTypeFor(units) == v.Type ? q : Cast(v.Type, q);
      }
      case VT::vaIdent:
        CheckName(v.Bytes, "Identifier");
        // The parser reads these words as booleans, nil or the end of an object.
        CheckNotReserved(v.Bytes, {"True", "False", "nil", "end"}, "Identifier");
        return v.Bytes;
      case VT::vaFalse:
        return "False";
      case VT::vaTrue:
        return "True";
      case VT::vaNil:
        return "nil";
      case VT::vaBinary:
        return Binary(v.Bytes, indent);
      case VT::vaSet: {
        std::string out = "[";
        for (const std::string& n : v.Names) {
          CheckName(n, "Set element");
          out += (out.size() > 1 ? ", " : "") + n;
        }
        return out + "]";
      }
      case VT::vaList: {
        if (v.Items.empty()) return "()";
        std::string out = "(";
        for (const TFormValue& i : v.Items)
          out += "\n" + std::string(static_cast<size_t>(indent + 2), ' ') + Value(i, indent + 2);
        return out + ")";
      }
      case VT::vaCollection: {
        if (v.Collection.empty()) return "<>";
        std::string out = "<";
        const std::string pad(static_cast<size_t>(indent + 2), ' ');
        for (const TFormCollectionItem& item : v.Collection) {
          out += "\n" + pad;
          if (item.HasIndex) {
            if (!IsItemIndexType(item.Index.Type)) throw EReadError(kItemIndexFault);
            out += "[" + Value(item.Index, indent + 2) + "] ";
          }
          out += "item\n";
          std::string saved;
          // Props appends to FOut, so FOut is swapped out while the item's properties are printed
          // into it. The text printed so far waits in saved, and after the second swap saved holds
          // the item's lines.
          saved.swap(FOut);
          Props(item.Props, indent + 4);
          saved.swap(FOut);
          // An item prints as "item", its properties, then "end" at the item's indent.
          out += saved + pad + "end";
        }
        return out + ">";
      }
      case VT::vaNull:
        break;
    }
    throw EReadError("Invalid value type");
  }

  std::string Binary(const std::string& bytes, int indent) {
    char buf[64];
    if (FOptions.SummariseBinary) {
      // A size and CRC-32 replace the bytes. The summary is not all hex digits, so ParseFormText
      // rejects it.
      std::snprintf(buf, sizeof buf, "{%zu bytes, crc32 %08" PRIX32 "}", bytes.size(), Crc32(bytes));
      return buf;
    }
    std::string out = "{";
    const std::string pad(static_cast<size_t>(indent + 2), ' ');
    for (size_t i = 0; i < bytes.size(); ++i) {
      // Bytes go 32 to a line, as 64 hex digits.
      if (i % 32 == 0) out += "\n" + pad;
      std::snprintf(buf, sizeof buf, "%02X", static_cast<uint8_t>(bytes[i]));
      out += buf;
    }
    return out + "}";
  }

  // The options are held by reference, so they must live as long as the printer.
  const TFormTextOptions& FOptions;
  std::string FOut;
  std::string FPath;
};

// ---------------------------------------------------------------------------
// The text form: parsing.

struct Token {
  enum Kind { End, Ident, Number, Hex, String, Symbol } K = End;
  std::string Text;          // identifier, number or hex digits; the symbol
  std::u16string Units;      // string
  bool CallFollows = false;  // an identifier with '(' right after it: a value type's name
  // The token's 1-based line and column, used for error messages.
  int Line = 1, Column = 1;
};

class TextParser {
 public:
  // The first token is read at once; FTok always holds the current token, not yet consumed.
  explicit TextParser(std::string_view text) : FText(text) { Next(); }

  TFormObject Root() {
    TFormObject root;
    Object(root, 0);
    if (FTok.K != Token::End) Fail("text after the end of the form");
    return root;
  }

 private:
  // Fail reports where a token began, the current one or a saved one. FailHere reports the scan
  // position inside the token being lexed.
  [[noreturn]] void Fail(const std::string& what, const Token* at = nullptr) const {
    const Token& t = at ? *at : FTok;
    throw EReadError("line " + std::to_string(t.Line) + ", column " + std::to_string(t.Column) + ": " + what);
  }

  [[noreturn]] void FailHere(const std::string& what) const {
    throw EReadError("line " + std::to_string(FLine) + ", column " + std::to_string(FPos - FLineStart + 1) +
                     ": " + what);
  }

  // Past the end this returns '\0', which no test matches, so lookahead needs no bounds checks.
  char Peek(size_t k = 0) const { return FPos + k < FText.size() ? FText[FPos + k] : '\0'; }
  bool AtEnd() const { return FPos >= FText.size(); }

  // Only SkipSpace calls this. Other scans step FPos directly, and none of them consumes '\n', so
  // the line count stays correct.
  void Advance() {
    if (FText[FPos] == '\n') {
      ++FLine;
      FLineStart = FPos + 1;
    }
    ++FPos;
  }

  void SkipSpace() {
    while (!AtEnd() && (Peek() == ' ' || Peek() == '\t' || Peek() == '\r' || Peek() == '\n')) Advance();
  }

  // One character of the text inside a quoted run, as UTF-16 units.
  void QuotedChar(std::u16string& out) {
    const uint8_t c = static_cast<uint8_t>(Peek());
    if (c < 0x80) {
      // A line break or other control character inside quotes means the closing quote is missing;
      // tab is allowed.
      if (c < 0x20 && c != '\t') FailHere("unterminated string");
      out += char16_t(c);
      ++FPos;
      return;
    }
    // Non-ASCII bytes must form one valid UTF-8 sequence, which is added as one or two UTF-16
    // units.
    const os::utf8::Char ch = os::utf8::At(FText, FPos);
    if (!ch.Valid) FailHere("the text is not UTF-8");
    std::u16string units;
    StrictUtf8ToUtf16(FText.substr(FPos, ch.Length), units);
    out += units;
    FPos += ch.Length;
  }

  void Next() {
    SkipSpace();
    FTok = Token{};
    FTok.Line = FLine;
    FTok.Column = static_cast<int>(FPos - FLineStart + 1);
    if (AtEnd()) return;
    const char c = Peek();
    if (IsIdentStart(c)) {
      FTok.K = Token::Ident;
      // A dot joins identifiers into one token only when a letter or _ follows, so Font.Name is
      // one token.
      while (!AtEnd() && (IsIdentChar(Peek()) || (Peek() == '.' && IsIdentStart(Peek(1)))))
        FTok.Text += FText[FPos++];
      FTok.CallFollows = Peek() == '(';
    } else if ((c >= '0' && c <= '9') || ((c == '-' || c == '+') && Peek(1) >= '0' && Peek(1) <= '9')) {
      FTok.K = Token::Number;
      FTok.Text += FText[FPos++];
      const auto digits = [&] {
        while (Peek() >= '0' && Peek() <= '9') FTok.Text += FText[FPos++];
      };
      digits();
      // A fraction is taken only when a digit follows the point.
      if (Peek() == '.' && Peek(1) >= '0' && Peek(1) <= '9') {
        FTok.Text += FText[FPos++];
        digits();
      }
      // An exponent is taken only when a digit follows, optionally after a sign.
      if ((Peek() == 'e' || Peek() == 'E') &&
          ((Peek(1) >= '0' && Peek(1) <= '9') ||
           ((Peek(1) == '+' || Peek(1) == '-') && Peek(2) >= '0' && Peek(2) <= '9'))) {
        FTok.Text += FText[FPos++];
        FTok.Text += FText[FPos++];
        digits();
      }
      // One letter may follow as a type suffix, checked later in Number. A second letter, as in
      // 12ab, fails.
      if (IsIdentChar(Peek())) FTok.Text += FText[FPos++];  // a type suffix
      if (IsIdentChar(Peek())) FailHere("malformed number");
    } else if (c == '$') {
      FTok.K = Token::Hex;
      ++FPos;
      while (std::isxdigit(static_cast<unsigned char>(Peek()))) FTok.Text += FText[FPos++];
      // A bare $ fails, and so does $1G.
      if (FTok.Text.empty() || IsIdentChar(Peek())) FailHere("malformed hexadecimal number");
    } else if (c == '\'' || c == '#') {
      FTok.K = Token::String;
      // Quoted runs and #codes with nothing between them form one token, so 'a'#13#10'b' gives a,
      // CR, LF, b.
      while (Peek() == '\'' || Peek() == '#') {
        if (Peek() == '\'') {
          ++FPos;
          for (;;) {
            if (AtEnd()) FailHere("unterminated string");
            if (Peek() == '\'') {
              // A doubled quote stands for a quote, and a single quote ends the run.
              if (Peek(1) != '\'') break;
              FPos += 2;
              FTok.Units += u'\'';
              continue;
            }
            QuotedChar(FTok.Units);
          }
          ++FPos;
        } else {
          ++FPos;
          uint32_t cp = 0;
          bool hex = false;
          // #$41 gives the code in hex.
          if (Peek() == '$') {
            hex = true;
            ++FPos;
          }
          const size_t start = FPos;
          while (hex ? std::isxdigit(static_cast<unsigned char>(Peek())) != 0
                     : (Peek() >= '0' && Peek() <= '9')) {
            const char d = FText[FPos++];
            cp = cp * (hex ? 16 : 10) + static_cast<uint32_t>(std::isdigit(static_cast<unsigned char>(d))
                                                                  ? d - '0'
                                                                  : (d | 0x20) - 'a' + 10);
            // The code is checked after each digit, so cp cannot overflow.
            if (cp > 0x10FFFF) FailHere("character code out of range");
          }
          if (FPos == start) FailHere("a character code was expected after #");
          // Codes above 0xFFFF are split into a surrogate pair. #128512 is 0x1F600; subtracting
          // 0x10000 leaves 0xF600, which gives D83D and DE00.
          if (cp >= 0x10000) {
            cp -= 0x10000;
            FTok.Units += char16_t(0xD800 + (cp >> 10));
            FTok.Units += char16_t(0xDC00 + (cp & 0x3FF));
          } else {
            FTok.Units += char16_t(cp);
          }
        }
      }
    } else if (std::strchr("=:[](),<>{}+", c)) {
      FTok.K = Token::Symbol;
      FTok.Text = std::string(1, c);
      ++FPos;
    } else {
      FailHere(std::string("unexpected character '") + c + "'");
    }
  }

  bool IsSymbol(char c) const { return FTok.K == Token::Symbol && FTok.Text[0] == c; }
  // Past the opening bracket, each item up to `close`, then past that.
  template <class Item>
  void Bracketed(char close, Item item) {
    Next();
    while (!IsSymbol(close)) item();
    Next();
  }
  // Keywords match in any case.
  bool IsKeyword(const char* k) const { return FTok.K == Token::Ident && SameText(FTok.Text, k); }
  void Expect(char c) {
    if (!IsSymbol(c)) Fail(std::string("'") + c + "' expected");
    Next();
  }
  std::string ExpectIdent(const char* what) {
    if (FTok.K != Token::Ident) Fail(std::string(what) + " expected");
    std::string s = FTok.Text;
    // Names longer than 255 characters are refused.
    if (s.size() > 255) Fail(std::string(what) + " longer than 255 characters");
    Next();
    return s;
  }
  bool AtObjectKeyword() const {
    return IsKeyword("object") || IsKeyword("inherited") || IsKeyword("inline");
  }

  void Object(TFormObject& o, int depth) {
    if (depth > TReader::kMaxDepth) Fail("components nested too deeply");
    if (!AtObjectKeyword()) Fail("'object', 'inherited' or 'inline' expected");
    o.Flags = IsKeyword("inherited") ? ffInherited : IsKeyword("inline") ? ffInline : 0;
    Next();
    std::string first = ExpectIdent("a name");
    // "object A: B" is an object named A of class B; "object B" alone is a nameless B.
    if (IsSymbol(':')) {
      Next();
      o.Name = first;
      o.ClassName = ExpectIdent("a class name");
    } else {
      o.ClassName = first;
    }
    if (IsSymbol('[')) {
      Next();
      const Token at = FTok;
      o.ChildPos = Value(0);
      // This is the same range StreamBuilder enforces.
      if (!IsIntType(o.ChildPos.Type) || o.ChildPos.Int < 0 || o.ChildPos.Int > INT32_MAX)
        Fail("the child position must be a whole number from 0", &at);
      o.Flags |= ffChildPos;
      Expect(']');
    }
    for (;;) {
      // The end, child objects and properties may come in any order until end.
      if (IsKeyword("end")) {
        Next();
        return;
      }
      if (AtObjectKeyword()) {
        o.Children.emplace_back();
        Object(o.Children.back(), depth + 1);
        continue;
      }
      if (FTok.K != Token::Ident) Fail("a property, an object or 'end' expected");
      o.Props.push_back(Property(0));
    }
  }

  TFormProperty Property(int depth) {
    TFormProperty p;
    p.Name = ExpectIdent("a property name");
    Expect('=');
    p.Value = Value(depth);
    return p;
  }

  TFormValue Integer(const std::string& digits, const Token& at) {
    int64_t v = 0;
    // from_chars does not accept a leading +, so it is skipped.
    const char* b = digits.data() + (digits[0] == '+' ? 1 : 0);
    const auto r = std::from_chars(b, digits.data() + digits.size(), v);
    // Overflow or leftover text fails here.
    if (r.ec != std::errc() || r.ptr != digits.data() + digits.size()) Fail("integer out of range", &at);
    TFormValue val;
    val.Type = IntTypeFor(v);
    val.Int = v;
    return val;
  }

  TFormValue HexInteger(const Token& at) {
    // More than 16 digits fails before stoull, and so does anything above INT64_MAX, so
    // $FFFFFFFFFFFFFFFF is not -1. $FF is 255, which gives Int16.
    if (FTok.Text.size() > 16) Fail("hexadecimal number out of range", &at);
    const uint64_t u = std::stoull(FTok.Text, nullptr, 16);
    if (u > static_cast<uint64_t>(INT64_MAX)) Fail("hexadecimal number out of range", &at);
    TFormValue v;
    v.Int = static_cast<int64_t>(u);
    v.Type = IntTypeFor(v.Int);
    return v;
  }

  // A decimal float of type t; the number's text without its suffix.
  TFormValue Float(VT t, const std::string& text, const Token& at) {
    TFormValue v;
    v.Type = t;
    const char* b = text.data() + (text[0] == '+' ? 1 : 0);
    const char* e = text.data() + text.size();
    if (t == VT::vaCurrency) {
      // Exact: the integer part and up to four decimals, scaled by 10000.
      const bool negative = *b == '-';
      if (negative) ++b;
      uint64_t whole = 0, frac = 0;
      int fracDigits = 0;
      bool point = false;
      for (const char* p = b; p < e; ++p) {
        if (*p == '.') {
          point = true;
        } else if (*p < '0' || *p > '9') {
          Fail("a currency value is written without exponent", &at);
        } else if (point) {
          if (fracDigits == 4) Fail("a currency value has at most four decimals", &at);
          frac = frac * 10 + static_cast<uint64_t>(*p - '0');
          ++fracDigits;
        } else {
          whole = whole * 10 + static_cast<uint64_t>(*p - '0');
          // 922337203685477 is INT64_MAX / 10000, truncated. Any larger whole part cannot fit even
          // before the decimals.
          if (whole > 922337203685477ULL) Fail("currency value out of range", &at);
        }
      }
      while (fracDigits++ < 4) frac *= 10;
      const uint64_t mag = whole * 10000 + frac;
      // A negative value may be one larger, so -922337203685477.5808c gives INT64_MIN.
      if (mag > static_cast<uint64_t>(INT64_MAX) + (negative ? 1 : 0))
        Fail("currency value out of range", &at);
      v.Int = negative ? static_cast<int64_t>(0 - mag) : static_cast<int64_t>(mag);
      return v;
    }
    if (t == VT::vaSingle) {
      float f;
      const auto r = std::from_chars(b, e, f);
      if (r.ec != std::errc() || r.ptr != e) Fail("float out of range", &at);
      uint32_t bits;
      std::memcpy(&bits, &f, 4);
      SetRawBits(v, bits, 4);
      return v;
    }
    double d;
    const auto r = std::from_chars(b, e, d);
    if (r.ec != std::errc() || r.ptr != e) Fail("float out of range", &at);
    // An Extended is parsed through double, so it carries at most a double's precision.
    if (t == VT::vaExtended) {
      DoubleToExtendedBytes(d, v);
    } else {
      uint64_t bits;
      std::memcpy(&bits, &d, 8);
      SetRawBits(v, bits, 8);
    }
    return v;
  }

  TFormValue Number(const Token& at) {
    std::string text = FTok.Text;
    Next();
    // The last character decides the type: a digit means a plain number, and anything else is a
    // suffix.
    const char last = text.back();
    if (last >= '0' && last <= '9') {
      // Without a point or exponent the number is an integer, so 2 is Int8 and 2.0 is Extended.
      if (text.find_first_of(".eE") == std::string::npos) return Integer(text, at);
      return Float(VT::vaExtended, text, at);
    }
    text.pop_back();
    // Suffixes match in either case, so 3C is currency 30000.
    switch (last | 0x20) {
      case 's':
        return Float(VT::vaSingle, text, at);
      case 'c':
        return Float(VT::vaCurrency, text, at);
      case 'd':
        return Float(VT::vaDate, text, at);
      default:
        Fail(std::string("unknown number suffix '") + last + "'", &at);
    }
  }

  // Strings joined by +.
  std::u16string Strings() {
    std::u16string s = FTok.Units;
    Next();
    while (IsSymbol('+')) {
      Next();
      if (FTok.K != Token::String) Fail("a string expected after +");
      s += FTok.Units;
      Next();
    }
    return s;
  }

  TFormValue StringValue(VT t, const std::u16string& units, const Token& at) {
    TFormValue v;
    v.Type = t;
    switch (t) {
      case VT::vaString:
      case VT::vaLString:
        if (!UnitsToAnsi(units, v.Bytes)) Fail("the string has characters outside code page 1251", &at);
        // Short strings are limited to 255 bytes, so longer ones need LString.
        if (t == VT::vaString && v.Bytes.size() > 255)
          Fail("a short string holds at most 255 characters", &at);
        break;
      case VT::vaUTF8String:
        if (!StrictUtf16ToUtf8(units, v.Bytes)) Fail("the string has a lone surrogate", &at);
        break;
      default:
        v.Wide = units;
        break;
    }
    return v;
  }

  // Int32(5), LString('a'), Extended($...): a value in the encoding it names.
  static VT CastType(const std::string& name) {
    for (VT c :
         {VT::vaInt8, VT::vaInt16, VT::vaInt32, VT::vaInt64, VT::vaExtended, VT::vaSingle, VT::vaDouble,
          VT::vaDate, VT::vaCurrency, VT::vaString, VT::vaLString, VT::vaWString, VT::vaUTF8String})
      if (SameText(name, TypeName(c))) return c;
    // vaNull means the name is not a cast.
    return VT::vaNull;
  }

  TFormValue Cast(VT t, const std::string& name, int depth) {
    // The current token is '(', which CallFollows guaranteed.
    Next();  // (
    const Token inner = FTok;
    TFormValue v;
    if (IsIntType(t)) {
      v = Value(depth + 1);
      if (!IsIntType(v.Type)) Fail("an integer expected", &inner);
      const int bits = 8 * IntSize(t);
      // The value must fit the cast's width: Int8 allows -128 to 127, and Int64 needs no check.
      if (bits < 64 && (v.Int < -(int64_t(1) << (bits - 1)) || v.Int >= (int64_t(1) << (bits - 1))))
        Fail(name + " out of range", &inner);
      v.Type = t;
    } else if (t == VT::vaString || t == VT::vaLString || t == VT::vaWString || t == VT::vaUTF8String) {
      if (FTok.K != Token::String) Fail("a string expected", &inner);
      v = StringValue(t, Strings(), inner);
    } else if (FTok.K == Token::Hex) {
      const int size = t == VT::vaCurrency ? 8 : FloatSize(t);
      // The text must have exactly twice the size in hex digits, most significant first, and it is
      // stored reversed. So Double($3FF0000000000000) puts 3F in Raw[7] and F0 in Raw[6].
      if (FTok.Text.size() != static_cast<size_t>(2 * size))
        Fail(name + " needs " + std::to_string(size) + " bytes in hexadecimal", &inner);
      v.Type = t;
      for (int i = 0; i < size; ++i)
        v.Raw[static_cast<size_t>(size - 1 - i)] =
            static_cast<uint8_t>(std::stoul(FTok.Text.substr(static_cast<size_t>(2 * i), 2), nullptr, 16));
      // Currency's bytes move into Int and Raw is cleared, which matches how StreamWalker holds
      // currency.
      if (t == VT::vaCurrency) v.Int = static_cast<int64_t>(RawBits(v, 8)), v.Raw.fill(0);
      Next();
    } else if (FTok.K == Token::Number) {
      std::string text = FTok.Text;
      Next();
      // A suffix is not allowed inside a cast: Double(1.5) is accepted, Double(1.5s) fails.
      if (!(text.back() >= '0' && text.back() <= '9')) Fail("a plain number expected", &inner);
      v = Float(t, text, inner);
    } else {
      Fail("a number expected", &inner);
    }
    Expect(')');
    return v;
  }

  TFormValue Value(int depth) {
    if (depth > TReader::kMaxDepth) Fail("values nested too deeply");
    const Token at = FTok;
    TFormValue v;
    switch (FTok.K) {
      case Token::End:
        Fail("a value expected");
      case Token::Number:
        return Number(at);
      case Token::Hex: {
        v = HexInteger(at);
        Next();
        return v;
      }
      case Token::String: {
        const std::u16string units = Strings();
        return StringValue(StringTypeFor(units), units, at);
      }
      case Token::Ident: {
        if (IsKeyword("end")) Fail("a value expected");
        const std::string name = FTok.Text;
        // A cast needs '(' right after the name and a name matching a type. This must be checked
        // before Next replaces FTok.
        const VT cast = FTok.CallFollows ? CastType(name) : VT::vaNull;
        Next();
        if (cast != VT::vaNull) return Cast(cast, name, depth);
        if (SameText(name, "True"))
          v.Type = VT::vaTrue;
        else if (SameText(name, "False"))
          v.Type = VT::vaFalse;
        else if (SameText(name, "nil"))
          v.Type = VT::vaNil;
        else {
          // This is the same 255 limit ExpectIdent keeps.
          if (name.size() > 255) Fail("identifier longer than 255 characters", &at);
          v.Type = VT::vaIdent;
          v.Bytes = name;
        }
        return v;
      }
      case Token::Symbol:
        break;
    }
    const char c = FTok.Text[0];
    // This handles + written apart from its number; a glued sign is already part of the Number
    // token.
    if (c == '+') {  // a unary plus
      Next();
      if (FTok.K != Token::Number) Fail("a number expected after +");
      return Number(at);
    }
    if (c == '[') {
      v.Type = VT::vaSet;
      Bracketed(']', [&] {
        if (!v.Names.empty()) Expect(',');
        v.Names.push_back(ExpectIdent("a set element"));
      });
      return v;
    }
    if (c == '(') {
      v.Type = VT::vaList;
      Bracketed(')', [&] {
        // Checked here so the message names the missing bracket.
        if (FTok.K == Token::End) Fail("')' expected");
        v.Items.push_back(Value(depth + 1));
      });
      return v;
    }
    if (c == '<') {
      v.Type = VT::vaCollection;
      Bracketed('>', [&] {
        TFormCollectionItem item;
        const auto index = [&] {
          // The index is taken before or after item, as in <[0] item ... end> or <item [0] ...
          // end>. A second index is not taken and then fails as a property.
          if (!IsSymbol('[') || item.HasIndex) return;
          const Token it = FTok;
          Next();
          item.Index = Value(depth + 1);
          if (!IsItemIndexType(item.Index.Type)) Fail("an item index must be an Int8, Int16 or Int32", &it);
          item.HasIndex = true;
          Expect(']');
        };
        index();
        if (!IsKeyword("item")) Fail("'item' or '>' expected");
        Next();
        index();
        while (!IsKeyword("end")) {
          if (FTok.K != Token::Ident) Fail("a property or 'end' expected");
          item.Props.push_back(Property(depth + 1));
        }
        Next();
        v.Collection.push_back(std::move(item));
      });
      return v;
    }
    if (c == '{') {
      // Hex digits up to the closing brace, with any white space between them.
      v.Type = VT::vaBinary;
      // -1 means no high digit is waiting.
      int nibble = -1;
      for (;;) {
        // Raw characters are read, not tokens, because digit and letter runs such as 0A or FF
        // would otherwise lex as numbers or identifiers.
        SkipSpace();
        if (AtEnd()) FailHere("'}' expected");
        const char h = Peek();
        if (h == '}') break;
        if (!std::isxdigit(static_cast<unsigned char>(h))) FailHere("hexadecimal digit expected");
        const int d = std::isdigit(static_cast<unsigned char>(h)) ? h - '0' : (h | 0x20) - 'a' + 10;
        if (nibble < 0) {
          nibble = d;
        } else {
          // The first digit of each pair is the high nibble.
          v.Bytes += char(nibble << 4 | d);
          nibble = -1;
        }
        ++FPos;
      }
      if (nibble >= 0) FailHere("binary data has an odd number of hexadecimal digits");
      // This steps past '}', then reads the next token.
      ++FPos;
      Next();
      return v;
    }
    // Any other symbol cannot start a value.
    Fail("a value expected");
  }

  // A view, so the text must outlive the parser.
  std::string_view FText;
  size_t FPos = 0;
  size_t FLineStart = 0;
  int FLine = 1;
  Token FTok;
};

}  // namespace

bool IsFormStream(std::span<const uint8_t> bytes) {
  // Only the first four bytes are checked, against the stream signature.
  return bytes.size() >= 4 && std::memcmp(bytes.data(), "TPF0", 4) == 0;
}

TFormObject ReadFormStream(TStream& stream) {
  return StreamWalker(stream).Root();
}

void WriteFormStream(const TFormObject& root, TStream& stream) {
  StreamBuilder(stream).Root(root);
}

std::string FormToText(const TFormObject& root, const TFormTextOptions& options) {
  return TextPrinter(options).Root(root);
}

TFormObject ParseFormText(std::string_view text) {
  // A byte-order mark is no part of the text.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  return TextParser(text).Root();
}

std::vector<uint8_t> FormFileToStream(std::span<const uint8_t> bytes) {
  // A stream is copied unchanged; anything else is parsed as text and written out as a stream.
  if (IsFormStream(bytes)) return std::vector<uint8_t>(bytes.begin(), bytes.end());
  const TFormObject root =
      ParseFormText(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  TMemoryStream out;
  WriteFormStream(root, out);
  return std::move(out.Bytes());
}
