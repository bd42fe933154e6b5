/*
 * Keeps run-time class descriptions, byte streams and owned components. A TClassInfo chains to its
 * parent, and properties, methods and fields are looked up case-insensitively through that chain;
 * a global registry finds descriptions by name. Streams read and write little-endian data, hand
 * out sub-blocks as views or copies, and load or save files through stdio. A TComponent keeps a
 * list of the components it owns and deletes them when it is destroyed. Pairs of components hold
 * each other in free-notification lists, so that either one's destruction notifies the other.
 * Renaming a component checks the name and moves the owner's field of that name to it.
 */
#include "ui/Classes.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>

// Only ASCII letters fold; other bytes must match exactly.
bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Class information

bool TClassInfo::InheritsFrom(const TClassInfo& other) const {
  // A class counts as inheriting from itself.
  for (const TClassInfo* c = this; c; c = c->Parent)
    if (c == &other) return true;
  return false;
}

std::vector<const TPropInfo*> TClassInfo::AllProps() const {
  // Ancestor properties come first. A same-named property of a subclass takes the ancestor's slot
  // rather than being appended, so an override keeps its inherited order.
  std::vector<const TPropInfo*> out = Parent ? Parent->AllProps() : std::vector<const TPropInfo*>{};
  for (const TPropInfo& p : Props) {
    auto same = std::find_if(out.begin(), out.end(), [&](const TPropInfo* q) { return SameText(q->Name, p.Name); });
    if (same != out.end())
      *same = &p;
    else
      out.push_back(&p);
  }
  return out;
}

namespace {

// The entry of that name in one of the class's tables, its own first, then its ancestors'.
template <class Entry>
const Entry* FindEntry(const TClassInfo* c, std::vector<Entry> TClassInfo::*table, std::string_view name) {
  // The nearest class wins, so a subclass entry hides an ancestor's entry of the same name.
  for (; c; c = c->Parent)
    for (const Entry& e : c->*table)
      if (SameText(e.Name, name)) return &e;
  return nullptr;
}

}  // namespace

const TPropInfo* TClassInfo::FindProp(std::string_view name) const {
  return FindEntry(this, &TClassInfo::Props, name);
}

const TMethodEntry* TClassInfo::FindMethod(std::string_view name) const {
  return FindEntry(this, &TClassInfo::Methods, name);
}

const TFieldEntry* TClassInfo::FindField(std::string_view name) const {
  return FindEntry(this, &TClassInfo::Fields, name);
}

namespace {
std::vector<const TClassInfo*>& Registry() {
  // Built on first use, so registrations run from other static initialisers find it constructed.
  static std::vector<const TClassInfo*> r;
  return r;
}
}  // namespace

void RegisterClass(const TClassInfo& info) {
  // A second class with an already registered name is ignored, and the first stays. Only the
  // address is kept, so info must outlive the registry.
  if (!FindClass(info.Name)) Registry().push_back(&info);
}

const TClassInfo* FindClass(std::string_view name) {
  for (const TClassInfo* c : Registry())
    if (SameText(c->Name, name)) return c;
  return nullptr;
}

const TClassInfo& TObject::StaticClass() {
  // The root of every parent chain, since its parent is null.
  static const TClassInfo info{"TObject", nullptr, nullptr, {}, {}};
  return info;
}

P1_CLASS_INFO(TPersistent, TObject);

void TPersistent::Assign(TPersistent* source) {
  // The base class accepts no source; a null source is named "nil".
  throw Exception("Cannot assign a " + (source ? source->ClassName() : std::string("nil")) + " to a " +
                  ClassName());
}

void TPersistent::DefineProperties(TFiler&) {}

// ---------------------------------------------------------------------------
// Streams

void TStream::ReadBuffer(void* buffer, size_t count) {
  // Checking Remaining first means a short stream throws without consuming anything; a short read
  // also throws.
  if (count > Remaining() || Read(buffer, count) != count) throw EReadError("Stream read error");
}

int32_t TStream::ReadInt32() {
  uint8_t b[4];
  ReadBuffer(b, 4);
  // The bytes are assembled little-endian.
  return static_cast<int32_t>(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
}

void TStream::WriteInt32(int32_t v) {
  const uint32_t u = static_cast<uint32_t>(v);
  const uint8_t b[4] = {uint8_t(u), uint8_t(u >> 8), uint8_t(u >> 16), uint8_t(u >> 24)};
  Write(b, 4);
}

std::unique_ptr<TStream> TStream::TakeBlock(uint64_t count) {
  if (count > Remaining()) throw EReadError("Stream read error");
  const std::span<const uint8_t> view = Unread();
  // When the unread bytes are directly viewable, the block shares the stream's buffer and only the
  // position moves; otherwise count bytes are read into a copy the new stream owns.
  if (view.size() >= count) {
    SetPosition(Position() + count);
    return std::make_unique<TBytesStream>(view.first(static_cast<size_t>(count)), Lasting());
  }
  std::vector<uint8_t> copy(static_cast<size_t>(count));
  ReadBuffer(copy.data(), copy.size());
  return std::make_unique<TMemoryStream>(std::move(copy));
}

size_t TMemoryStream::Read(void* buffer, size_t count) {
  const size_t n = static_cast<size_t>(std::min<uint64_t>(count, Remaining()));
  if (n) std::memcpy(buffer, FData.data() + FPos, n);
  FPos += n;
  return n;
}

void TMemoryStream::Write(const void* buffer, size_t count) {
  // The buffer grows to fit the write and is never shrunk.
  if (FPos + count > FData.size()) FData.resize(FPos + count);
  if (count) std::memcpy(FData.data() + FPos, buffer, count);
  FPos += count;
}

// Files go through stdio: the C++ streams would link their locale machinery into
// the program, a third of its code, for these two functions.
void TMemoryStream::LoadFromFile(const std::string& path) {
  // The deleter closes the file on every path, including the throws below.
  std::unique_ptr<FILE, int (*)(FILE*)> in(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!in) throw EReadError("Cannot open file \"" + path + "\"");
  std::vector<uint8_t> data;
  uint8_t chunk[65536];
  while (size_t n = std::fread(chunk, 1, sizeof chunk, in.get())) data.insert(data.end(), chunk, chunk + n);
  if (std::ferror(in.get())) throw EReadError("Cannot read file \"" + path + "\"");
  FData = std::move(data);
  FPos = 0;
}

void TMemoryStream::SaveToFile(const std::string& path) {
  // Writing to a neighbouring file and renaming it replaces the target only once the write and
  // close have succeeded. On any failure the temporary file is removed and the target is left as
  // it was.
  const std::string tmp = path + ".tmp";
  FILE* out = std::fopen(tmp.c_str(), "wb");
  bool ok = out != nullptr;
  if (ok) {
    ok = std::fwrite(FData.data(), 1, FData.size(), out) == FData.size();
    // The close is checked too, because buffered data is flushed then.
    ok = std::fclose(out) == 0 && ok;
  }
  if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
    std::remove(tmp.c_str());
    throw Exception("Cannot write file \"" + path + "\"");
  }
}

size_t TBytesStream::Read(void* buffer, size_t count) {
  const size_t n = static_cast<size_t>(std::min<uint64_t>(count, Remaining()));
  if (n) std::memcpy(buffer, FData.data() + FPos, n);
  FPos += n;
  return n;
}

// Every write fails, whatever the count.
void TBytesStream::Write(const void*, size_t) { throw Exception("Stream write error: the stream is read-only"); }

// ---------------------------------------------------------------------------
// Components

P1_CLASS_INFO(TComponent, TPersistent, nullptr, {Prop::String<C>("Name", &C::Name, &C::SetName).NotStored()});

namespace {
// The form reader marks a component as loading before its constructor runs.
thread_local bool gCreatingForReader = false;
}  // namespace

// The flag is per thread and is cleared by the next TComponent constructed on that thread.
void TComponent::MarkNextCreationLoading(bool loading) { gCreatingForReader = loading; }

TComponent::TComponent(TComponent* AOwner) {
  // Clearing at once limits the mark to one component, not its children.
  if (gCreatingForReader) {
    FComponentState |= csLoading;
    gCreatingForReader = false;
  }
  if (AOwner) {
    AOwner->InsertComponent(this);
    // A component created under a designing owner starts out designing too.
    if (AOwner->InState(csDesigning)) FComponentState |= csDesigning;
  }
}

TComponent::~TComponent() {
  Destroying();
  // Whoever holds a reference to us drops it now, before anything of ours goes.
  while (!FFreeNotifies.empty()) {
    // Both sides drop the link before Notification runs, so each pass shrinks the list and the
    // loop ends even if the override removes notifications itself.
    TComponent* other = FFreeNotifies.back();
    FFreeNotifies.pop_back();
    std::erase(other->FFreeNotifies, this);
    other->Notification(this, opRemove);
  }
  // Children go after the notifications, and this component leaves its owner last.
  TReader::ForgetWaitingReferences(this);
  DestroyComponents();
  if (FOwner) FOwner->RemoveComponent(this);
}

void TComponent::DestroyComponents() {
  while (!FComponents.empty()) {
    TComponent* last = FComponents.back();
    // Removing first clears the child's FOwner, so its destructor does not try to remove it from
    // this list again.
    RemoveComponent(last);
    delete last;
  }
}

void TComponent::InsertComponent(TComponent* c) {
  FComponents.push_back(c);
  c->FOwner = this;
  // Notification runs after the child is listed and its owner set.
  Notification(c, opInsert);
}

void TComponent::RemoveComponent(TComponent* c) {
  Notification(c, opRemove);
  // This must run while FOwner is still set, since SetReference does nothing without an owner; it
  // clears the owner's field for this name.
  c->SetReference(false);
  auto it = std::find(FComponents.begin(), FComponents.end(), c);
  if (it != FComponents.end()) FComponents.erase(it);
  c->FOwner = nullptr;
}

TComponent* TComponent::FindComponent(std::string_view name) const {
  // An empty name never matches, even among unnamed components.
  if (name.empty()) return nullptr;
  for (TComponent* c : FComponents)
    if (SameText(c->FName, name)) return c;
  return nullptr;
}

void TComponent::SetName(const std::string& name) {
  if (name == FName) return;
  if (!name.empty()) {
    // The name must start with a letter or underscore and hold only letters, digits and
    // underscores, judged by the C locale functions.
    const bool valid = (std::isalpha(static_cast<unsigned char>(name[0])) || name[0] == '_') &&
                       std::all_of(name.begin(), name.end(), [](char ch) {
                         return std::isalnum(static_cast<unsigned char>(ch)) || ch == '_';
                       });
    if (!valid) throw Exception("'" + name + "' is not a valid component name");
    if (FOwner) {
      TComponent* other = FOwner->FindComponent(name);
      if (other && other != this) throw Exception("A component named " + name + " already exists");
    }
  }
  // ValidateRename may throw, leaving the name unchanged. The owner's field is then cleared under
  // the old name and set under the new one.
  ValidateRename(name);
  SetReference(false);
  FName = name;
  SetReference(true);
}

void TComponent::SetReference(bool enable) {
  // Skipped while the owner is being destroyed.
  if (!FOwner || FName.empty() || FOwner->InState(csDestroying)) return;
  if (const TFieldEntry* f = FOwner->ClassType().FindField(FName)) f->Set(*FOwner, enable ? this : nullptr);
}

void TComponent::FreeNotification(TComponent* AComponent) {
  if (!AComponent || AComponent == this) return;
  // Each link is recorded on both sides once; self-links and null are ignored.
  if (std::find(FFreeNotifies.begin(), FFreeNotifies.end(), AComponent) == FFreeNotifies.end()) {
    FFreeNotifies.push_back(AComponent);
    AComponent->FFreeNotifies.push_back(this);
  }
}

void TComponent::RemoveFreeNotification(TComponent* AComponent) {
  if (!AComponent) return;
  std::erase(FFreeNotifies, AComponent);
  std::erase(AComponent->FFreeNotifies, this);
}

void TComponent::Notification(TComponent* AComponent, TOperation Operation) {
  // By default only removals matter: the departing component's link is dropped.
  if (Operation == opRemove) RemoveFreeNotification(AComponent);
}

void TComponent::SetDesigning(bool value) {
  if (value)
    FComponentState |= csDesigning;
  else
    FComponentState &= ~csDesigning;
  // The flag spreads to every owned component, recursively.
  for (TComponent* c : FComponents) c->SetDesigning(value);
}

void TComponent::Loaded() { FComponentState &= ~csLoading; }

void TComponent::GetChildren(const std::function<void(TComponent*)>&, TComponent*) {}

void TComponent::DefineProperties(TFiler& filer) {
  // Only components without a place of their own (non-visual ones) keep a designer position.
  if (HasParent()) return;
  // The last argument is true only when the stored position is nonzero.
  filer.DefineProperty(
      "Left", [this](TReader& r) { FDesignLeft = static_cast<int32_t>(r.ReadInteger()); },
      [this](TWriter& w) { w.WriteInteger(FDesignLeft); }, FDesignLeft != 0);
  filer.DefineProperty(
      "Top", [this](TReader& r) { FDesignTop = static_cast<int32_t>(r.ReadInteger()); },
      [this](TWriter& w) { w.WriteInteger(FDesignTop); }, FDesignTop != 0);
}
