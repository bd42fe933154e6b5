// The component model: run-time class information with published properties,
// owner/owned components, streams, and the form filer that reads and writes the
// binary form stream ("TPF0").
#pragma once

#include <any>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "ui/SysUtils.h"

class TObject;
class TPersistent;
class TComponent;
class TFiler;
class TReader;
class TWriter;
class TStream;

// ---------------------------------------------------------------------------
// Events: a callable plus the name of the published method it was bound to, so
// the form writer can store it again.

template <class... Args>
struct TEvent {
  std::function<void(Args...)> Fn;
  std::string MethodName;

  explicit operator bool() const { return static_cast<bool>(Fn); }
  void operator()(Args... a) const { Fn(a...); }
};

using TNotifyEvent = TEvent<TObject*>;

// ---------------------------------------------------------------------------
// Run-time class information.

enum class TPropKind { Integer, Cardinal, Boolean, Enum, Set, Float, String, Color, Object, Component, Event };

struct TPropInfo {
  std::string Name;
  TPropKind Kind = TPropKind::Integer;
  std::vector<std::string> Names;  // enumeration values or set elements, by ordinal
  bool HasDefault = false;          // stored only when the value differs from Default
  int64_t Default = 0;
  bool NeverStored = false;         // readable and writable, never written to a stream
  // Component: the class referenced (a function, so a class may refer to itself).
  const struct TClassInfo& (*RefClass)() = nullptr;
  bool (*Stored)(TObject&) = nullptr;  // extra condition; null = the default rule
  // Integer values with names (colours, character sets): written by name when they have one.
  bool (*IdentToInt)(std::string_view, int64_t&) = nullptr;
  bool (*IntToIdent)(int64_t, std::string&) = nullptr;

  // Access by kind: ordinal (Integer, Cardinal, Boolean, Enum, Set, Color), Float,
  // String, Object and Component, Event. Asking a property of another kind throws.
  int64_t GetOrd(TObject& o) const { return Thunk<OrdGet>(kOrd, FGet)(*this, o); }
  void SetOrd(TObject& o, int64_t v) const { Thunk<OrdSet>(kOrd, FSet)(*this, o, v); }
  double GetFloat(TObject& o) const { return Thunk<FloatGet>(kFloat, FGet)(*this, o); }
  void SetFloat(TObject& o, double v) const { Thunk<FloatSet>(kFloat, FSet)(*this, o, v); }
  std::string GetStr(TObject& o) const { return Thunk<StrGet>(kStr, FGet)(*this, o); }
  void SetStr(TObject& o, const std::string& v) const { Thunk<StrSet>(kStr, FSet)(*this, o, v); }
  TPersistent* GetObj(TObject& o) const { return Thunk<ObjGet>(kObj, FGet)(*this, o); }
  void SetObj(TObject& o, TPersistent* v) const { Thunk<ObjSet>(kObj, FSet)(*this, o, v); }
  std::string GetMethodName(TObject& o) const { return Thunk<StrGet>(kEvent, FGet)(*this, o); }
  // An empty value clears the event; a TEvent of another signature throws EReadError.
  void SetMethod(TObject& o, const std::any& e) const { Thunk<MethodSet>(kEvent, FSet)(*this, o, e); }

  TPropInfo&& Def(int64_t value) && {
    HasDefault = true;
    Default = value;
    return std::move(*this);
  }
  TPropInfo&& NotStored() && {
    NeverStored = true;
    return std::move(*this);
  }

  // The Prop:: helpers bind a property: the accessor as given (a member pointer or
  // a lambda without captures) and one thunk per direction that calls it.
  using OrdGet = int64_t (*)(const TPropInfo&, TObject&);
  using OrdSet = void (*)(const TPropInfo&, TObject&, int64_t);
  using FloatGet = double (*)(const TPropInfo&, TObject&);
  using FloatSet = void (*)(const TPropInfo&, TObject&, double);
  using StrGet = std::string (*)(const TPropInfo&, TObject&);
  using StrSet = void (*)(const TPropInfo&, TObject&, const std::string&);
  using ObjGet = TPersistent* (*)(const TPropInfo&, TObject&);
  using ObjSet = void (*)(const TPropInfo&, TObject&, TPersistent*);
  using MethodSet = void (*)(const TPropInfo&, TObject&, const std::any&);
  using AnyThunk = void (*)();
  static constexpr size_t kBoundSize = 2 * sizeof(void (TPropInfo::*)());

  template <class G, class S>
  void Bind(AnyThunk get, AnyThunk set, const G& getter, const S& setter) {
    static_assert(sizeof(G) <= kBoundSize / 2 && sizeof(S) <= kBoundSize / 2,
                  "a property accessor is a member pointer or a lambda without captures");
    static_assert(std::is_trivially_copyable_v<G> && std::is_trivially_copyable_v<S>);
    FGet = get;
    FSet = set;
    std::memcpy(FBound, &getter, sizeof(G));
    std::memcpy(FBound + kBoundSize / 2, &setter, sizeof(S));
  }
  template <class G>
  G Getter() const {
    G g;
    std::memcpy(&g, FBound, sizeof(G));
    return g;
  }
  template <class S>
  S Setter() const {
    S s;
    std::memcpy(&s, FBound + kBoundSize / 2, sizeof(S));
    return s;
  }

 private:
  enum Family { kOrd, kFloat, kStr, kObj, kEvent };
  Family FamilyOf() const {
    switch (Kind) {
      case TPropKind::Float: return kFloat;
      case TPropKind::String: return kStr;
      case TPropKind::Object:
      case TPropKind::Component: return kObj;
      case TPropKind::Event: return kEvent;
      default: return kOrd;
    }
  }
  template <class T>
  T Thunk(Family family, AnyThunk thunk) const {
    if (family != FamilyOf() || !thunk) throw Exception("Property " + Name + " has no such accessor");
    return reinterpret_cast<T>(thunk);
  }

  AnyThunk FGet = nullptr;
  AnyThunk FSet = nullptr;
  alignas(void (TPropInfo::*)()) unsigned char FBound[kBoundSize] = {};
};

// A published method: makes the event value (a TEvent<...>) bound to an instance.
struct TMethodEntry {
  std::string Name;
  std::function<std::any(TObject&)> Bind;
};

// A published field: the owner's pointer to the component of that name, kept
// up to date as components of that name come and go.
struct TFieldEntry {
  std::string Name;
  std::function<void(TObject& owner, TComponent* value)> Set;
};

struct TClassInfo {
  std::string Name;
  const TClassInfo* Parent = nullptr;
  TComponent* (*Create)(TComponent* owner) = nullptr;  // null: not creatable by name
  std::vector<TPropInfo> Props;                        // own published properties, in order
  std::vector<TMethodEntry> Methods;                   // own published methods
  std::vector<TFieldEntry> Fields;                     // own published fields

  bool InheritsFrom(const TClassInfo& other) const;
  // Published properties in stream order: the ancestors' first; a property a
  // descendant declares again keeps its ancestor's place and takes the new
  // declaration (and its spelling).
  std::vector<const TPropInfo*> AllProps() const;
  const TPropInfo* FindProp(std::string_view name) const;  // case-insensitive
  const TMethodEntry* FindMethod(std::string_view name) const;
  const TFieldEntry* FindField(std::string_view name) const;
};

// Registry of classes the form reader may create by name.
void RegisterClass(const TClassInfo& info);
const TClassInfo* FindClass(std::string_view name);

// ---------------------------------------------------------------------------

class TObject {
 public:
  virtual ~TObject() = default;
  static const TClassInfo& StaticClass();
  virtual const TClassInfo& ClassType() const { return StaticClass(); }
  const std::string& ClassName() const { return ClassType().Name; }
  bool InheritsFrom(const TClassInfo& c) const { return ClassType().InheritsFrom(c); }
  template <class T>
  bool Is() const {
    return InheritsFrom(T::StaticClass());
  }
};

// Declares the class information of a class; define it with P1_CLASS_INFO in the .cpp.
#define P1_DECLARE_CLASS()                  \
 public:                                    \
  static const TClassInfo& StaticClass();   \
  const TClassInfo& ClassType() const override { return StaticClass(); }

// Defines the class information of Class, a descendant of Parent. The arguments after
// Parent are TClassInfo's members that follow it (how the reader creates one, the
// class's own properties, methods and fields), where C names Class. The static_assert
// only asks for the semicolon after the macro.
#define P1_CLASS_INFO(Class, Parent, ...)                                                     \
  const TClassInfo& Class::StaticClass() {                                                    \
    using C [[maybe_unused]] = Class;                                                         \
    static const TClassInfo info{#Class, &Parent::StaticClass() __VA_OPT__(, ) __VA_ARGS__}; \
    return info;                                                                              \
  }                                                                                           \
  static_assert(true)

class TPersistent : public TObject {
  P1_DECLARE_CLASS()
  virtual void Assign(TPersistent* source);
  // Adds stream properties beyond the published ones (DefineProperty, DefineBinaryProperty).
  virtual void DefineProperties(TFiler& filer);
};

// ---------------------------------------------------------------------------
// Streams: a byte stream with a position. TMemoryStream is the one we use; a
// TReader or a binary property reads through a bounded view of it.

class TStream {
 public:
  virtual ~TStream() = default;
  virtual size_t Read(void* buffer, size_t count) = 0;  // returns bytes read
  virtual void Write(const void* buffer, size_t count) = 0;
  virtual uint64_t Position() const = 0;
  virtual void SetPosition(uint64_t p) = 0;
  virtual uint64_t Size() const = 0;

  uint64_t Remaining() const { return Size() > Position() ? Size() - Position() : 0; }
  // The bytes from the position on, where the stream keeps them in memory (empty
  // otherwise), so readers of large blocks can use them in place of a copy.
  virtual std::span<const uint8_t> Unread() const { return {}; }
  // Whether the bytes of Unread stay valid as long as what is read from them (the
  // program's own resources), so a reader may keep them instead of a copy.
  virtual bool Lasting() const { return false; }
  // The next `count` bytes as a stream of their own, read in place where possible.
  std::unique_ptr<TStream> TakeBlock(uint64_t count);
  // Reads exactly count bytes or throws EReadError("Stream read error").
  void ReadBuffer(void* buffer, size_t count);
  void WriteBuffer(const void* buffer, size_t count) { Write(buffer, count); }
  int32_t ReadInt32();
  void WriteInt32(int32_t v);
};

class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;
  explicit TMemoryStream(std::vector<uint8_t> bytes) : FData(std::move(bytes)) {}
  size_t Read(void* buffer, size_t count) override;
  void Write(const void* buffer, size_t count) override;
  uint64_t Position() const override { return FPos; }
  void SetPosition(uint64_t p) override { FPos = p; }
  uint64_t Size() const override { return FData.size(); }
  std::span<const uint8_t> Unread() const override {
    return FPos < FData.size() ? std::span<const uint8_t>(FData).subspan(FPos) : std::span<const uint8_t>();
  }
  const std::vector<uint8_t>& Bytes() const { return FData; }
  std::vector<uint8_t>& Bytes() { return FData; }
  void LoadFromFile(const std::string& path);  // EReadError naming the file
  void SaveToFile(const std::string& path);    // written to a temporary, then renamed

 private:
  std::vector<uint8_t> FData;
  uint64_t FPos = 0;
};

// A read-only window on bytes owned elsewhere (a resource compiled into the program).
class TBytesStream : public TStream {
 public:
  explicit TBytesStream(std::span<const uint8_t> bytes, bool lasting = false) : FData(bytes), FLasting(lasting) {}
  size_t Read(void* buffer, size_t count) override;
  void Write(const void*, size_t) override;  // throws
  uint64_t Position() const override { return FPos; }
  void SetPosition(uint64_t p) override { FPos = p; }
  uint64_t Size() const override { return FData.size(); }
  std::span<const uint8_t> Unread() const override {
    return FPos < FData.size() ? FData.subspan(FPos) : std::span<const uint8_t>();
  }
  bool Lasting() const override { return FLasting; }

 private:
  std::span<const uint8_t> FData;
  uint64_t FPos = 0;
  bool FLasting;
};

// ---------------------------------------------------------------------------

enum TComponentStateBit : unsigned {
  csLoading = 1,
  csReading = 2,
  csWriting = 4,
  csDestroying = 8,
  csDesigning = 16,
  // From the flags in front of a component in the form stream, kept so the writer
  // writes them again: introduced by an ancestor form, and a form embedded in another.
  csAncestor = 32,
  csInline = 64,
};

enum TOperation { opInsert, opRemove };

class TComponent : public TPersistent {
  P1_DECLARE_CLASS()
  explicit TComponent(TComponent* AOwner);
  ~TComponent() override;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  TComponent* Owner() const { return FOwner; }
  int ComponentCount() const { return static_cast<int>(FComponents.size()); }
  TComponent* Components(int index) const { return FComponents.at(static_cast<size_t>(index)); }
  TComponent* FindComponent(std::string_view name) const;  // case-insensitive

  const std::string& Name() const { return FName; }
  void SetName(const std::string& name);
  unsigned ComponentState() const { return FComponentState; }
  bool InState(unsigned bits) const { return (FComponentState & bits) != 0; }
  void SetDesigning(bool value);  // this component and all it owns

  // End of loading from a stream: clears csLoading. Components that need to
  // finish work once all their properties are known override it.
  virtual void Loaded();

  // The form stream nests a component inside its parent: a control inside its
  // parent control, a menu item inside its menu.
  virtual bool HasParent() const { return false; }
  virtual TComponent* GetParentComponent() const { return nullptr; }
  virtual void SetParentComponent(TComponent* /*parent*/) {}
  // The components the writer stores as this component's children, in order.
  virtual void GetChildren(const std::function<void(TComponent*)>& proc, TComponent* root);

  // Designer position of a non-visual component ("Left"/"Top" in the stream).
  int32_t DesignLeft() const { return FDesignLeft; }
  int32_t DesignTop() const { return FDesignTop; }
  void SetDesignPosition(int32_t left, int32_t top) {
    FDesignLeft = left;
    FDesignTop = top;
  }
  void DefineProperties(TFiler& filer) override;

  // Sets csLoading | csReading while a stream is read into the component.
  void BeginLoading() { FComponentState |= csLoading | csReading; }
  void EndReading() { FComponentState &= ~csReading; }
  // The position among its parent's children the stream gave the component; -1 for none.
  int ChildPos() const { return FChildPos; }

  // Asks that this component and AComponent each hear, through Notification(...,
  // opRemove), when the other is destroyed, whoever owns them. Every setter of a
  // component-valued property calls it for the new value.
  void FreeNotification(TComponent* AComponent);
  void RemoveFreeNotification(TComponent* AComponent);

 protected:
  // An owner hears of each component it gains (opInsert) or loses (opRemove);
  // components linked by FreeNotification hear of each other's destruction.
  // A component reported removed may be half destroyed: compare it, don't use it.
  // Overrides clear their references to AComponent and call this one.
  virtual void Notification(TComponent* AComponent, TOperation Operation);

  // Destroys the owned components, last created first. Owners that must tear
  // down in a particular order call it from their destructor.
  void DestroyComponents();
  void Destroying() { FComponentState |= csDestroying; }
  virtual void ValidateRename(const std::string& /*newName*/) {}

 private:
  friend class TReader;
  static void MarkNextCreationLoading(bool loading);
  void InsertComponent(TComponent* c);
  void RemoveComponent(TComponent* c);
  void SetReference(bool enable);

  TComponent* FOwner = nullptr;
  std::vector<TComponent*> FComponents;
  std::vector<TComponent*> FFreeNotifies;  // linked both ways
  int FChildPos = -1;
  std::string FName;
  unsigned FComponentState = 0;
  int32_t FDesignLeft = 0, FDesignTop = 0;
};

// ---------------------------------------------------------------------------
// The form filer.

// The flags a component may carry in front of its class name (a byte 0xF0 | flags):
// forms that inherit from or embed other forms mark their components with them.
enum TFilerFlag : uint8_t { ffInherited = 1, ffChildPos = 2, ffInline = 4 };
using TFilerFlags = uint8_t;

enum class TValueType : uint8_t {
  vaNull = 0,
  vaList = 1,
  vaInt8 = 2,
  vaInt16 = 3,
  vaInt32 = 4,
  vaExtended = 5,
  vaString = 6,
  vaIdent = 7,
  vaFalse = 8,
  vaTrue = 9,
  vaBinary = 10,
  vaSet = 11,
  vaLString = 12,
  vaNil = 13,
  vaCollection = 14,
  vaSingle = 15,
  vaCurrency = 16,
  vaDate = 17,
  vaWString = 18,
  vaInt64 = 19,
  vaUTF8String = 20,
  vaDouble = 21,
};

// The types a collection item's optional index may take, ahead of the item's list.
// Every reader and writer of collections asks this, so what one writes another reads.
constexpr bool IsItemIndexType(TValueType t) {
  return t == TValueType::vaInt8 || t == TValueType::vaInt16 || t == TValueType::vaInt32;
}

class TFiler {
 public:
  using TReaderProc = std::function<void(TReader&)>;
  using TWriterProc = std::function<void(TWriter&)>;
  using TStreamProc = std::function<void(TStream&)>;

  explicit TFiler(TStream& stream) : FStream(stream) {}
  virtual ~TFiler() = default;
  virtual void DefineProperty(std::string_view name, TReaderProc readData, TWriterProc writeData,
                              bool hasData) = 0;
  virtual void DefineBinaryProperty(std::string_view name, TStreamProc readData, TStreamProc writeData,
                                    bool hasData) = 0;
  TComponent* Root() const { return FRoot; }
  TStream& Stream() { return FStream; }

 protected:
  TStream& FStream;
  TComponent* FRoot = nullptr;
};

// Text conversions of the stream: short and long strings are code page 1251.
std::string Cp1251ToUtf8(std::string_view bytes);
bool Utf8ToCp1251(std::string_view utf8, std::string& out);  // false if not representable

class TReader : public TFiler {
 public:
  // Limits against hostile streams.
  static constexpr int kMaxDepth = 64;
  // The message for nesting past kMaxDepth ("Values nested too deeply ...").
  static std::string NestedTooDeeply(std::string_view what);

  explicit TReader(TStream& stream) : TFiler(stream) {}

  // Reads a whole form stream into an existing root component: its properties,
  // its children (created from the class registry), then references and
  // method names are resolved and every component's Loaded runs.
  void ReadRootComponent(TComponent* root);

  // Values.
  TValueType ReadValue();
  TValueType NextValue();
  void CheckValue(TValueType expected);
  int64_t ReadInteger();  // any integer type
  bool ReadBoolean();
  double ReadFloat();  // a float or an integer
  std::string ReadString();  // any string type, as UTF-8
  std::string ReadIdent();   // an identifier (also False/True/nil as names)
  std::string ReadStr();     // a short string without a value type (names)
  std::vector<uint8_t> ReadBinary();
  uint64_t ReadSet(const std::vector<std::string>& names);
  bool EndOfList();
  void ReadListEnd();
  void SkipValue();
  uint8_t ReadByte();
  // The optional flags byte in front of a component, and the child position that
  // follows it when ffChildPos is set (else childPos is -1).
  void ReadPrefix(TFilerFlags& flags, int& childPos);

  void DefineProperty(std::string_view name, TReaderProc readData, TWriterProc writeData,
                      bool hasData) override;
  void DefineBinaryProperty(std::string_view name, TStreamProc readData, TStreamProc writeData,
                            bool hasData) override;

  // Where an error happened, for messages ("Form1.CoolForm1.Mask2").
  const std::string& Context() const { return FContext; }

  // A reference to a component of another form ("Form2.Button1") whose form is not
  // loaded yet waits for that form's stream to be read; a component going away
  // takes the references it waits with.
  static void ForgetWaitingReferences(TComponent* instance);

 private:
  struct Fixup {
    TComponent* Instance;
    TObject* Target;
    const TPropInfo* Prop;
    std::string Name;
  };
  void ReadComponent(TComponent* parent, int depth);
  void ReadProperty(TComponent* instance);
  void ReadPropValue(TComponent* instance, TObject& target, const TPropInfo& prop);
  void ResolveFixups();
  void ResolveWaitingReferences();
  [[noreturn]] void Fail(const std::string& what) const;

  std::vector<TComponent*> FLoaded;
  std::vector<Fixup> FFixups;
  std::string FPropName;  // the property DefineProperties is asked about
  bool FDefined = false;   // DefineProperties found it
  std::string FContext;
};

class TWriter : public TFiler {
 public:
  explicit TWriter(TStream& stream) : TFiler(stream) {}

  void WriteRootComponent(TComponent* root);
  void WriteComponent(TComponent* component);

  void WriteInteger(int64_t v);  // the smallest integer type that holds it
  void WriteBoolean(bool v);
  void WriteFloat(double v);  // whole numbers in Int32 range as integers
  void WriteString(std::string_view utf8);
  void WriteIdent(std::string_view ident);
  void WriteStr(std::string_view s);  // a short string without a value type
  void WriteBinary(std::span<const uint8_t> bytes);
  void WriteSet(uint64_t bits, const std::vector<std::string>& names);
  void WriteListEnd();
  void WriteValue(TValueType t);
  // The flags byte in front of a component; nothing when there are no flags.
  void WritePrefix(TFilerFlags flags, int childPos);
  void WritePropName(std::string_view name);

  void DefineProperty(std::string_view name, TReaderProc readData, TWriterProc writeData,
                      bool hasData) override;
  void DefineBinaryProperty(std::string_view name, TStreamProc readData, TStreamProc writeData,
                            bool hasData) override;

 private:
  void WriteProperties(TPersistent& instance, const std::string& prefix);
  void WriteProperty(TObject& instance, const TPropInfo& prop, const std::string& prefix);
  // How a reference to `ref` is written so that the reader finds it again.
  std::string ReferenceName(TComponent* ref, const std::string& where) const;
  std::string FPrefix;  // dotted path of the object whose defined properties are written
  int FDepth = 0;       // of the component being written below the root
  TComponent* FWriting = nullptr;  // the component whose properties are being written
};

// ---------------------------------------------------------------------------
// Declaring published properties: helpers that wrap typed getters and setters.
// Used in the class-information definitions of each class.

namespace Prop {

namespace Detail {

// The value type a setter takes: from a member function's parameter or a lambda's second one.
template <class S>
struct SetterArg : SetterArg<decltype(&S::operator())> {};
template <class R, class B, class A>
struct SetterArg<R (B::*)(A)> {
  using type = std::remove_cvref_t<A>;
};
template <class R, class L, class Self, class A>
struct SetterArg<R (L::*)(Self, A) const> {
  using type = std::remove_cvref_t<A>;
};

template <class C, class G, class S>
TPropInfo Bound(std::string name, TPropKind kind, TPropInfo::AnyThunk get, TPropInfo::AnyThunk set, G g, S s) {
  TPropInfo p;
  p.Name = std::move(name);
  p.Kind = kind;
  p.Bind(get, set, g, s);
  return p;
}

template <class C, class G, class S>
struct Thunks {
  using Arg = typename SetterArg<S>::type;
  static C& Self(TObject& o) { return static_cast<C&>(o); }
  static int64_t GetOrd(const TPropInfo& p, TObject& o) {
    return static_cast<int64_t>(std::invoke(p.Getter<G>(), Self(o)));
  }
  static void SetOrd(const TPropInfo& p, TObject& o, int64_t v) {
    std::invoke(p.Setter<S>(), Self(o), static_cast<Arg>(v));
  }
  static double GetFloat(const TPropInfo& p, TObject& o) {
    return static_cast<double>(std::invoke(p.Getter<G>(), Self(o)));
  }
  static void SetFloat(const TPropInfo& p, TObject& o, double v) {
    std::invoke(p.Setter<S>(), Self(o), static_cast<Arg>(v));
  }
  static std::string GetStr(const TPropInfo& p, TObject& o) { return std::string(std::invoke(p.Getter<G>(), Self(o))); }
  static void SetStr(const TPropInfo& p, TObject& o, const std::string& v) { std::invoke(p.Setter<S>(), Self(o), v); }
  static TPersistent* GetObj(const TPropInfo& p, TObject& o) { return std::invoke(p.Getter<G>(), Self(o)); }
  static void SetObj(const TPropInfo& p, TObject& o, TPersistent* v) {
    // A component reference is checked against its class before it is set.
    std::invoke(p.Setter<S>(), Self(o), static_cast<Arg>(v));
  }
};

template <class C, class G, class S>
TPropInfo Ordinal(std::string name, TPropKind kind, G get, S set) {
  using T = Thunks<C, G, S>;
  return Bound<C>(std::move(name), kind, reinterpret_cast<TPropInfo::AnyThunk>(&T::GetOrd),
                  reinterpret_cast<TPropInfo::AnyThunk>(&T::SetOrd), get, set);
}

}  // namespace Detail

// Each helper takes the getter and the setter as member pointers (&C::Left,
// &C::SetLeft) or, where a value needs checking or converting, as lambdas
// without captures ([](C& c) {...}, [](C& c, int64_t v) {...}).
template <class C, class G, class S>
TPropInfo Int(std::string name, G get, S set) {
  return Detail::Ordinal<C>(std::move(name), TPropKind::Integer, get, set);
}
template <class C, class G, class S>
TPropInfo Cardinal(std::string name, G get, S set) {
  return Detail::Ordinal<C>(std::move(name), TPropKind::Cardinal, get, set);
}
template <class C, class G, class S>
TPropInfo Bool(std::string name, G get, S set) {
  return Detail::Ordinal<C>(std::move(name), TPropKind::Boolean, get, set);
}
template <class C, class G, class S>
TPropInfo Color(std::string name, G get, S set) {
  return Detail::Ordinal<C>(std::move(name), TPropKind::Color, get, set);
}
template <class C, class G, class S>
TPropInfo Enum(std::string name, std::vector<std::string> names, G get, S set) {
  auto p = Detail::Ordinal<C>(std::move(name), TPropKind::Enum, get, set);
  p.Names = std::move(names);
  return p;
}
template <class C, class G, class S>
TPropInfo Set(std::string name, std::vector<std::string> names, G get, S set) {
  auto p = Detail::Ordinal<C>(std::move(name), TPropKind::Set, get, set);
  p.Names = std::move(names);
  return p;
}
template <class C, class G, class S>
TPropInfo Float(std::string name, G get, S set) {
  using T = Detail::Thunks<C, G, S>;
  return Detail::Bound<C>(std::move(name), TPropKind::Float, reinterpret_cast<TPropInfo::AnyThunk>(&T::GetFloat),
                          reinterpret_cast<TPropInfo::AnyThunk>(&T::SetFloat), get, set);
}
template <class C, class G, class S>
TPropInfo String(std::string name, G get, S set) {
  using T = Detail::Thunks<C, G, S>;
  return Detail::Bound<C>(std::move(name), TPropKind::String, reinterpret_cast<TPropInfo::AnyThunk>(&T::GetStr),
                          reinterpret_cast<TPropInfo::AnyThunk>(&T::SetStr), get, set);
}
// A sub-object (Font, Picture): written as dotted properties, assigned with Assign.
template <class C, class G, class S>
TPropInfo Object(std::string name, G get, S set) {
  using T = Detail::Thunks<C, G, S>;
  return Detail::Bound<C>(std::move(name), TPropKind::Object, reinterpret_cast<TPropInfo::AnyThunk>(&T::GetObj),
                          reinterpret_cast<TPropInfo::AnyThunk>(&T::SetObj), get, set);
}
// A reference to another component of class R, written by name, resolved after reading.
template <class C, class R, class G, class S>
TPropInfo Component(std::string name, G get, S set) {
  using T = Detail::Thunks<C, G, S>;
  auto p = Detail::Bound<C>(std::move(name), TPropKind::Component,
                            reinterpret_cast<TPropInfo::AnyThunk>(&T::GetObj),
                            reinterpret_cast<TPropInfo::AnyThunk>(&T::SetObj), get, set);
  p.RefClass = &R::StaticClass;
  return p;
}

namespace Detail {
template <class E>
E EventValue(const TPropInfo& p, const std::any& e) {
  if (!e.has_value()) return E{};
  const E* ev = std::any_cast<E>(&e);
  if (!ev) throw EReadError("Invalid property value: " + p.Name + " has another signature");
  return *ev;
}
template <class C, class E, class B>
struct EventThunks {
  using Field = E B::*;
  static std::string GetName(const TPropInfo& p, TObject& o) { return (static_cast<C&>(o).*p.Getter<Field>()).MethodName; }
  static void SetField(const TPropInfo& p, TObject& o, const std::any& e) {
    static_cast<C&>(o).*p.Getter<Field>() = EventValue<E>(p, e);
  }
  template <class S>
  static void SetVia(const TPropInfo& p, TObject& o, const std::any& e) {
    std::invoke(p.Setter<S>(), static_cast<C&>(o), EventValue<E>(p, e));
  }
};
}  // namespace Detail

// An event; E is its TEvent<...> type; `field` is the member holding it.
template <class C, class E, class B>
TPropInfo Event(std::string name, E B::*field) {
  using T = Detail::EventThunks<C, E, B>;
  return Detail::Bound<C>(std::move(name), TPropKind::Event, reinterpret_cast<TPropInfo::AnyThunk>(&T::GetName),
                          reinterpret_cast<TPropInfo::AnyThunk>(&T::SetField), field, nullptr);
}
// An event read from `field` and assigned through `set`, for classes that act on a new handler.
template <class C, class E, class B, class S>
TPropInfo Event(std::string name, E B::*field, S set) {
  using T = Detail::EventThunks<C, E, B>;
  return Detail::Bound<C>(std::move(name), TPropKind::Event, reinterpret_cast<TPropInfo::AnyThunk>(&T::GetName),
                          reinterpret_cast<TPropInfo::AnyThunk>(&T::template SetVia<S>), field, set);
}

}  // namespace Prop

// A published method of a form class, bound as a TNotifyEvent.
template <class C>
TMethodEntry NotifyMethod(std::string name, void (C::*method)(TObject*)) {
  return TMethodEntry{name, [method, name](TObject& o) {
                        C* self = static_cast<C*>(&o);
                        return std::any(TNotifyEvent{[self, method](TObject* s) { (self->*method)(s); }, name});
                      }};
}

// A published field of a form class, set when a component of its name is owned.
template <class C, class T>
TFieldEntry Field(std::string name, T* C::*field) {
  return TFieldEntry{name, [field](TObject& owner, TComponent* value) {
                       static_cast<C&>(owner).*field = dynamic_cast<T*>(value);
                     }};
}

// Factory for the class registry.
template <class C>
TComponent* CreateComponent(TComponent* owner) {
  return new C(owner);
}
