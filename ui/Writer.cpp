// The form writer: components into a binary form stream.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "ui/ByteOrder.h"
#include "ui/Classes.h"
#include "ui/CodePage.h"
#include "ui/Extended.h"

// ---------------------------------------------------------------------------
// TWriter

void TWriter::WriteValue(TValueType t) {
  // Every value opens with its type tag, as one byte.
  const uint8_t b = static_cast<uint8_t>(t);
  FStream.Write(&b, 1);
}

void TWriter::WriteStr(std::string_view s) {
  // A short string carries a one-byte length, so more than 255 bytes cannot be stored. The message
  // quotes only the first 32.
  if (s.size() > 255) throw Exception("Name too long for the form stream: " + std::string(s.substr(0, 32)));
  const uint8_t len = static_cast<uint8_t>(s.size());
  FStream.Write(&len, 1);
  FStream.Write(s.data(), s.size());
}

void TWriter::WritePropName(std::string_view name) { WriteStr(name); }

void TWriter::WriteListEnd() { WriteValue(TValueType::vaNull); }

// Picks the smallest signed width that holds v and writes it little-endian. For example 100 gives
// vaInt8 64; 200 gives vaInt16 C8 00; -129 also takes vaInt16.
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

void TWriter::WriteFloat(double v) {
  // Whole numbers within the 32-bit range go as integers, so 3.0 becomes vaInt8 3. Negative zero,
  // NaN, infinities and fractions like 2.5 go as 10-byte extended; floor(NaN) != NaN, and an
  // infinity fails the range test.
  if (std::floor(v) == v && v >= INT32_MIN && v <= INT32_MAX && !(v == 0.0 && std::signbit(v))) {
    WriteInteger(static_cast<int64_t>(v));
    return;
  }
  uint8_t b[10];
  DoubleToExtended(v, b);
  WriteValue(TValueType::vaExtended);
  FStream.Write(b, 10);
}

void TWriter::WriteString(std::string_view utf8) {
  std::string ansi;
  // Text that fits code page 1251 goes as single bytes: vaString up to 255 bytes, vaLString with a
  // 32-bit length beyond that. Other text goes as UTF-16, counted in code units, each stored as 2
  // bytes.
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

void TWriter::WriteIdent(std::string_view ident) {
  // These three names, in any case, get their own tags instead of vaIdent.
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

// Writes the names of the set bits, lowest first, and ends with an empty name. Bits past the names
// list or past bit 63 are not written.
void TWriter::WriteSet(uint64_t bits, const std::vector<std::string>& names) {
  WriteValue(TValueType::vaSet);
  for (size_t i = 0; i < names.size() && i < 64; ++i)
    if (bits & (uint64_t(1) << i)) WriteStr(names[i]);
  WriteStr("");
}

void TWriter::DefineProperty(std::string_view name, TReaderProc, TWriterProc writeData, bool hasData) {
  // FPrefix comes from WriteProperties, so data defined by a sub-object is stored under its "Sub."
  // path.
  if (!hasData || !writeData) return;
  WritePropName(FPrefix + std::string(name));
  writeData(*this);
}

void TWriter::DefineBinaryProperty(std::string_view name, TStreamProc, TStreamProc writeData, bool hasData) {
  if (!hasData || !writeData) return;
  WritePropName(FPrefix + std::string(name));
  // The data is gathered in memory first, because vaBinary needs the length before the bytes.
  TMemoryStream block;
  writeData(block);
  WriteBinary(block.Bytes());
}

void TWriter::WriteRootComponent(TComponent* root) {
  FRoot = root;
  FStream.Write("TPF0", 4);
  WriteComponent(root);
}

// The prefix byte is written only when some flag is set. It holds F0 with the flags in its low
// nibble, and ffChildPos adds the position as an integer.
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
  // ReferenceName names this component when a reference cannot be written.
  FWriting = component;
  WriteProperties(*component, "");
  // The first vaNull closes the property list, the second closes the child list.
  WriteListEnd();
  ++FDepth;
  try {
    component->GetChildren([this](TComponent* child) { WriteComponent(child); }, FRoot);
  } catch (...) {
    // The depth is restored before rethrowing, so the writer's count stays right for later writes.
    --FDepth;
    throw;
  }
  --FDepth;
  WriteListEnd();
}

void TWriter::WriteProperties(TPersistent& instance, const std::string& prefix) {
  for (const TPropInfo* p : instance.ClassType().AllProps()) WriteProperty(instance, *p, prefix);
  // The prefix is saved and restored because DefineProperties of a nested object comes back
  // through here with a longer prefix.
  const std::string saved = FPrefix;
  FPrefix = prefix;
  instance.DefineProperties(*this);
  FPrefix = saved;
}

void TWriter::WriteProperty(TObject& instance, const TPropInfo& prop, const std::string& prefix) {
  // A property marked never stored, or whose Stored test returns false, is left out entirely.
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
      // A value equal to its default is not written.
      if (prop.HasDefault && v == prop.Default) return;
      WritePropName(name);
      std::string ident;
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
      // Empty strings are never written.
      if (v.empty()) return;
      WritePropName(name);
      WriteString(v);
      break;
    }
    case TPropKind::Object:
      // Sub-objects that lead back to themselves end at the longest name the stream holds.
      if (name.size() >= 255) throw Exception("Name too long for the form stream: " + name.substr(0, 32));
      // A sub-object's properties are written inline under "name.", and a null sub-object writes
      // nothing.
      if (TPersistent* sub = prop.GetObj(instance)) WriteProperties(*sub, name + ".");
      break;
    case TPropKind::Component: {
      auto* ref = dynamic_cast<TComponent*>(prop.GetObj(instance));
      if (!ref) return;
      // The name is resolved before the property name is written, so a throw leaves no name
      // without a value in the stream.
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

std::string TWriter::ReferenceName(TComponent* ref, const std::string& where) const {
  // The reader looks a name up in the root, then among the forms beside it (those of
  // the root's owner), and "Form.Name" inside such a form.
  TComponent* forms = FRoot->Owner();
  std::string refName;
  // A reference to the root or to a component it owns is written bare. A form beside the root is
  // written bare unless the root holds the same name, which would shadow it. A component of such a
  // form is written as Form.Name, for example Form2.Button1.
  if (ref == FRoot || ref->Owner() == FRoot)
    refName = ref->Name();
  else if (forms && ref->Owner() == forms && !FRoot->FindComponent(ref->Name()))
    refName = ref->Name();
  else if (forms && ref->Owner() && ref->Owner()->Owner() == forms && !ref->Owner()->Name().empty() &&
           !ref->Name().empty())
    refName = ref->Owner()->Name() + "." + ref->Name();
  // This is also reached when a matched component has an empty name.
  if (refName.empty())
    throw Exception("Cannot write " + FWriting->Name() + "." + where + ": the reference to " +
                    (ref->Name().empty() ? "an unnamed " + ref->ClassName() : ref->Name()) +
                    " could not be read back (only components of this form or of a form beside it can be)");
  return refName;
}
