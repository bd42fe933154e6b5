// The form reader: a binary form stream into components.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "ui/ByteOrder.h"
#include "ui/Classes.h"
#include "ui/CodePage.h"
#include "ui/Extended.h"

namespace {

// Splits at every dot and keeps empty parts. For example, "Font.Color" gives {"Font","Color"},
// "a..b" gives {"a","","b"}, and "" gives {""}. The result is therefore never empty, which
// ReadProperty relies on when it calls parts.back().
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

std::string TReader::NestedTooDeeply(std::string_view what) {
  return std::string(what) + " nested too deeply (more than " + std::to_string(kMaxDepth) + " levels)";
}

uint8_t TReader::ReadByte() {
  uint8_t b;
  FStream.ReadBuffer(&b, 1);
  return b;
}

// Bytes above vaDouble's code are refused before the cast, so callers only ever see values up to
// vaDouble.
TValueType TReader::ReadValue() {
  const uint8_t b = ReadByte();
  if (b > static_cast<uint8_t>(TValueType::vaDouble)) Fail("Invalid value type " + std::to_string(b));
  return static_cast<TValueType>(b);
}

// Restores the position so the caller reads the same type byte again. An invalid byte still throws
// here.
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
  // The zero byte is left in place; ReadListEnd or SkipValue consumes it.
  const uint64_t pos = FStream.Position();
  const uint8_t b = ReadByte();
  FStream.SetPosition(pos);
  return b == 0;
}

void TReader::ReadListEnd() { CheckValue(TValueType::vaNull); }

// A prefix byte has a high nibble of 0xF, and its low nibble holds the flags; for example, 0xF2
// gives flags 0x2. Any other byte is put back, because it is the length of the class name.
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
    // The child position must be non-negative and must fit an int before it is stored.
    if (v < 0 || v > INT32_MAX) Fail("Invalid child position");
    childPos = static_cast<int>(v);
  }
}

std::string TReader::ReadStr() {
  // The length is a single byte, so a short string is 0 to 255 bytes long.
  const uint8_t len = ReadByte();
  std::string s(len, '\0');
  FStream.ReadBuffer(s.data(), len);
  return s;
}

namespace {
// Reads `bytes` bytes, at most 8 because of the buffer size, and leaves the decoding to
// byteorder::IN.
int64_t ReadLE(TStream& s, int bytes) {
  uint8_t b[8];
  s.ReadBuffer(b, static_cast<size_t>(bytes));
  return byteorder::IN(b, bytes);
}
}  // namespace

int64_t TReader::ReadInteger() {
  switch (ReadValue()) {
    case TValueType::vaInt8: return ReadLE(FStream, 1);
    case TValueType::vaInt16: return ReadLE(FStream, 2);
    case TValueType::vaInt32: return ReadLE(FStream, 4);
    case TValueType::vaInt64: return ReadLE(FStream, 8);
    // Fail throws, so no value is returned on this path.
    default: Fail("Invalid property value: an integer was expected");
  }
}

bool TReader::ReadBoolean() {
  // Only True counts as true; any other value is skipped whole and reads as false.
  const uint64_t pos = FStream.Position();
  const TValueType t = ReadValue();
  if (t == TValueType::vaTrue) return true;
  if (t == TValueType::vaFalse) return false;
  // Rewinds so that SkipValue sees the type byte as well as the payload.
  FStream.SetPosition(pos);
  SkipValue();
  return false;
}

double TReader::ReadFloat() {
  // The position is saved so the default case can rewind. ReadInteger then re-reads the type byte,
  // which lets an integer stand for a float; any non-numeric type fails there.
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
    // Currency is fixed-point with four decimals, so a stored 25000 reads as 2.5.
    case TValueType::vaCurrency: return static_cast<double>(ReadLE(FStream, 8)) / 10000.0;
    default:
      FStream.SetPosition(pos);
      return static_cast<double>(ReadInteger());
  }
}

std::string TReader::ReadString() {
  // The length times the unit size must fit in what remains. For example, a wide string of length
  // 100 needs 200 bytes.
  auto checkedLength = [this](int64_t n, int64_t unit) {
    if (n < 0 || static_cast<uint64_t>(n) * static_cast<uint64_t>(unit) > FStream.Remaining())
      Fail("String length " + std::to_string(n) + " runs past the end of the stream");
    return static_cast<size_t>(n);
  };
  switch (ReadValue()) {
    // Short and long ANSI strings are converted from code page 1251. UTF-8 strings are returned
    // unchanged, and wide strings are built from 16-bit units.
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

// The literal values False, True, nil and Null are accepted as identifiers, so enum, component and
// event properties can name them.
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

// Elements are short strings that end at an empty one. Each element is matched case-insensitively
// to its index in `names`, which sets bit i. For example, names {"a","b","c"} with elements "c"
// and "a" give 0b101, which is 5.
uint64_t TReader::ReadSet(const std::vector<std::string>& names) {
  CheckValue(TValueType::vaSet);
  uint64_t bits = 0;
  for (std::string s = ReadStr(); !s.empty(); s = ReadStr()) {
    size_t i = 0;
    while (i < names.size() && !SameText(names[i], s)) ++i;
    // Only the first 64 names can be set members, because the result has 64 bits.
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
  // Each pass consumes one whole scalar, one opening, or one closing byte of a list, collection or
  // item.
  do {
    if (!open.empty()) {
      // A zero byte closes the innermost open list, collection or item.
      if (EndOfList()) {
        ReadByte();
        if (open.back() != Open::Item) --depth;
        open.pop_back();
        continue;
      }
      if (open.back() == Open::Items) {
        // An item: an optional order value, then name/value pairs up to an end of list.
        if (IsItemIndexType(NextValue())) ReadInteger();
        CheckValue(TValueType::vaList);
        enter(Open::Item);
        continue;
      }
      // Inside an item, each value follows its property name, which is read and discarded here.
      if (open.back() == Open::Item) ReadStr();
    }
    const TValueType t = ReadValue();
    switch (t) {
      case TValueType::vaNull:
        Fail("Invalid property value: unexpected end of list");
      case TValueType::vaList:
        enter(Open::List);
        break;
      case TValueType::vaCollection:
        enter(Open::Items);
        break;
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
        const int64_t n = FStream.ReadInt32();
        const int64_t unit = t == TValueType::vaWString ? 2 : 1;
        // The length counts units, so a wide string of length n skips 2n bytes.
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
    // SetPosition does not check the end of the stream, so a skip past it is caught here.
    if (FStream.Position() > FStream.Size()) Fail("Stream read error");
  } while (!open.empty());
}

void TReader::DefineProperty(std::string_view name, TReaderProc readData, TWriterProc, bool) {
  // Only the first definition whose name matches FPropName reads data. FDefined then tells
  // ReadProperty that the name was known.
  if (!FDefined && readData && SameText(name, FPropName)) {
    readData(*this);
    FDefined = true;
  }
}

void TReader::DefineBinaryProperty(std::string_view name, TStreamProc readData, TStreamProc, bool) {
  if (!FDefined && readData && SameText(name, FPropName)) {
    CheckValue(TValueType::vaBinary);
    const int32_t n = FStream.ReadInt32();
    if (n < 0 || static_cast<uint64_t>(n) > FStream.Remaining())
      Fail("Binary value of " + std::to_string(n) + " bytes runs past the end of the stream");
    // The block limits readData to exactly n bytes, even if it reads less or tries to read more.
    const std::unique_ptr<TStream> block = FStream.TakeBlock(static_cast<uint64_t>(n));
    readData(*block);
    FDefined = true;
  }
}

// The order matters. First the whole tree is read, so every component exists. Then references are
// fixed up, so names resolve. Then every component leaves the reading state, and only after that
// does each get Loaded. Last, references that other forms left waiting for this one are set.
void TReader::ReadRootComponent(TComponent* root) {
  FRoot = root;
  char sig[4];
  FStream.ReadBuffer(sig, 4);
  if (std::memcmp(sig, "TPF0", 4) != 0) Fail("Invalid stream format");
  ReadComponent(nullptr, 0);
  ResolveFixups();
  for (TComponent* c : FLoaded) c->EndReading();
  // Loaded may run code that fails; every component still leaves the loading state.
  for (TComponent* c : FLoaded) c->Loaded();
  ResolveWaitingReferences();
}

void TReader::ReadComponent(TComponent* parent, int depth) {
  // The depth grows by one per nesting level of child components, so kMaxDepth bounds the
  // recursion.
  if (depth > kMaxDepth) Fail(NestedTooDeeply("Components"));
  TFilerFlags flags;
  int childPos;
  // Kept on the component for the writer; nothing inherits or embeds forms here.
  ReadPrefix(flags, childPos);
  const std::string className = ReadStr();
  const std::string name = ReadStr();
  TComponent* c;
  if (!parent) {
    c = FRoot;
    // The root is not created. It must already be an instance of the class the stream names.
    if (!SameText(className, c->ClassName()))
      Fail("The stream holds a " + className + ", not a " + c->ClassName());
    // A root that already has a name keeps it.
    if (c->Name().empty()) c->SetName(name);
    c->BeginLoading();
  } else {
    const TClassInfo* info = FindClass(className);
    if (!info || !info->Create) Fail("Class " + className + " not found");
    TComponent::MarkNextCreationLoading(true);
    try {
      c = info->Create(FRoot);
    } catch (...) {
      // The mark is cleared if construction throws, so the next component created is not wrongly
      // marked as loading.
      TComponent::MarkNextCreationLoading(false);
      throw;
    }
    c->BeginLoading();
    c->SetName(name);
  }
  // The ancestor and inline states are cleared and then set again from this stream's prefix flags.
  c->FComponentState &= ~(csAncestor | csInline);
  if (flags & ffInherited) c->FComponentState |= csAncestor;
  if (flags & ffInline) c->FComponentState |= csInline;
  c->FChildPos = childPos;
  // FLoaded holds the components in stream order, with each parent before its children.
  FLoaded.push_back(c);
  const std::string outer = FContext;
  // FContext is the dotted path of component names, such as "Form1.Panel1.Button1". It prefixes
  // read errors and is restored on return.
  FContext = outer.empty() ? name : outer + "." + name;
  if (parent) c->SetParentComponent(parent);
  while (!EndOfList()) ReadProperty(c);
  ReadListEnd();
  while (!EndOfList()) ReadComponent(c, depth + 1);
  ReadListEnd();
  FContext = outer;
}

// A dotted path walks through object properties. For example, "Font.Color" fetches the Font object
// and sets Color on it. A final name with no registered property is offered to the target's
// DefineProperties.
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
    if (const TPropInfo* p = target->ClassType().FindProp(parts.back())) {
      ReadPropValue(instance, *target, *p);
      return;
    }
    auto* persistent = dynamic_cast<TPersistent*>(target);
    FPropName = parts.back();
    FDefined = false;
    if (persistent) persistent->DefineProperties(*this);
    if (!FDefined) Fail("Property " + path + " does not exist");
  } catch (const EReadError& e) {
    // Only the innermost failure adds the "Error reading <context>: " prefix; outer levels rethrow
    // it unchanged. The message therefore names the deepest property path.
    if (e.Message().rfind("Error reading ", 0) == 0) throw;
    throw EReadError("Error reading " + context + ": " + e.Message());
  }
}

void TReader::ReadPropValue(TComponent* instance, TObject& target, const TPropInfo& prop) {
  switch (prop.Kind) {
    case TPropKind::Integer:
    case TPropKind::Cardinal:
    case TPropKind::Color: {
      int64_t v;
      // An identifier such as a colour name is converted through IdentToInt. A property without
      // IdentToInt rejects every identifier.
      if (NextValue() == TValueType::vaIdent) {
        const std::string ident = ReadIdent();
        if (!prop.IdentToInt || !prop.IdentToInt(ident, v)) Fail("Invalid property value " + ident);
      } else {
        v = ReadInteger();
      }
      prop.SetOrd(target, v);
      break;
    }
    case TPropKind::Boolean: {
      const TValueType t = ReadValue();
      if (t != TValueType::vaTrue && t != TValueType::vaFalse) Fail("Invalid property value");
      prop.SetOrd(target, t == TValueType::vaTrue);
      break;
    }
    case TPropKind::Enum: {
      const std::string ident = ReadIdent();
      // The identifier's index in Names becomes the stored value, matched without regard to case.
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
    case TPropKind::Object:
      // Only nil is accepted here, because sub-object values arrive through dotted paths instead.
      if (ReadValue() != TValueType::vaNil) Fail("Invalid property value");
      break;
    case TPropKind::Component: {
      const std::string ident = ReadIdent();
      if (ident == "nil")
        prop.SetObj(target, nullptr);
      else
        FFixups.push_back({instance, &target, &prop, ident});
      break;
    }
    case TPropKind::Event: {
      const std::string ident = ReadIdent();
      if (ident == "nil") {
        prop.SetMethod(target, std::any());
        break;
      }
      // Handlers are methods of the root's class, bound to the root.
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
  // Scope limits resolution to a form read under the same owner.
  const TComponent* Scope;  // the owner of the referring form: forms beside it are found
  std::string Form, Name;
};

// The list is shared by every reader, so a reference outlives the reader that made it until the
// named form is read.
std::vector<WaitingReference>& Waiting() {
  static std::vector<WaitingReference> waiting;
  return waiting;
}

// The forms a stream may refer to by name: its root and the roots beside it (the
// forms the application owns).
TComponent* FindForm(TComponent* root, std::string_view name) {
  // The root matches itself by name. Other forms are looked up among the root owner's components,
  // and there is no match when the root has no owner.
  if (SameText(root->Name(), name)) return root;
  return root->Owner() ? root->Owner()->FindComponent(name) : nullptr;
}

// Sets a resolved reference; throws when `c` is missing or of another class.
void SetReference(TComponent* instance, TObject& target, const TPropInfo& prop, const std::string& name,
                  TComponent* c) {
  const std::string where = "Error reading " + instance->Name() + "." + prop.Name + ": ";
  if (!c) throw EReadError(where + "unresolved reference to " + name);
  // When the property names a reference class, the found component must inherit from it.
  if (prop.RefClass && !c->InheritsFrom(prop.RefClass()))
    throw EReadError(where + name + " is a " + c->ClassName() + ", not a " + prop.RefClass().Name);
  prop.SetObj(target, c);
}

}  // namespace

void TReader::ResolveFixups() {
  std::vector<Fixup> fixups;
  // Swapping empties FFixups first, so the member is left empty even if a SetReference below
  // throws.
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
    // If the form is found, or the root has no owner so no other form can appear later, the
    // reference is set now. A reference that is not found throws. Otherwise it waits for that form
    // to be read.
    if (other || !FRoot->Owner()) {
      SetReference(f.Instance, *f.Target, *f.Prop, f.Name, other ? other->FindComponent(name) : nullptr);
      continue;
    }
    Waiting().push_back({f.Instance, f.Target, f.Prop, FRoot->Owner(), form, name});
  }
}

void TReader::ResolveWaitingReferences() {
  std::vector<WaitingReference> ready;
  std::erase_if(Waiting(), [&](const WaitingReference& w) {
    // Only references made under this root's owner and naming this root's form are taken. All
    // others stay queued.
    if (w.Scope != FRoot->Owner() || !SameText(w.Form, FRoot->Name())) return false;
    ready.push_back(w);
    return true;
  });
  // A reference the form does not hold fails this read, after the others are set.
  std::string failed;
  for (const WaitingReference& w : ready) {
    try {
      SetReference(w.Instance, *w.Target, *w.Prop, w.Form + "." + w.Name, FRoot->FindComponent(w.Name));
    } catch (const EReadError& e) {
      // Only the first error is kept, so every other resolvable reference is still set before the
      // throw.
      if (failed.empty()) failed = e.Message();
    }
  }
  if (!failed.empty()) throw EReadError(failed);
}

void TReader::ForgetWaitingReferences(TComponent* instance) {
  // Drops the queued references that would set a property on `instance`.
  std::erase_if(Waiting(), [&](const WaitingReference& w) { return w.Instance == instance; });
}
