/*
 * Holds at most one graphic, owned through a unique_ptr, and streams it as the binary "Data"
 * property. SetGraphic and Assign copy the given graphic into a fresh object of the same kind.
 * Bitmap and LoadFromFile put a bitmap in its place. On reading, the stored class name picks the
 * graphic kind through NewGraphic. Bitmaps then read a size-prefixed block, while other kinds read
 * the rest of the stream. WriteData produces exactly the layout that ReadData expects.
 */
#include "ui/Picture.h"

#include "ui/Icon.h"

namespace {

// The graphic classes a picture can hold, by the name the stream stores.
std::unique_ptr<TGraphic> NewGraphic(std::string_view className) {
  // The name is compared with SameText, so case does not matter. Any name other than these two
  // throws EReadError, and FGraphic is left untouched.
  if (SameText(className, "TBitmap")) return std::make_unique<TBitmap>();
  if (SameText(className, "TIcon")) return std::make_unique<TIcon>();
  throw EReadError("Unknown picture format " + std::string(className));
}

}  // namespace

P1_CLASS_INFO(TPicture, TGraphicsObject);

TPicture::TPicture() = default;
TPicture::~TPicture() = default;

void TPicture::SetGraphic(TGraphic* value) {
  if (!value) {
    FGraphic.reset();
  } else {
    // The source itself makes the empty copy. A kind whose NewOfSameKind returns nothing cannot be
    // held, and the old graphic stays.
    std::unique_ptr<TGraphic> copy = value->NewOfSameKind();
    if (!copy) throw Exception("Cannot assign a " + value->ClassName() + " to a picture");
    copy->Assign(value);
    FGraphic = std::move(copy);
  }
  Changed();
}

TBitmap* TPicture::Bitmap() {
  // An existing bitmap is returned as it is, without raising Changed. Any other graphic is
  // discarded.
  if (auto* b = dynamic_cast<TBitmap*>(FGraphic.get())) return b;
  FGraphic = std::make_unique<TBitmap>();
  Changed();
  return static_cast<TBitmap*>(FGraphic.get());
}

int TPicture::Width() const { return FGraphic ? FGraphic->Width() : 0; }
int TPicture::Height() const { return FGraphic ? FGraphic->Height() : 0; }

void TPicture::Assign(TPersistent* source) {
  if (!source) {
    SetGraphic(nullptr);
  } else if (auto* p = dynamic_cast<TPicture*>(source)) {
    SetGraphic(p->Graphic());
  } else if (auto* g = dynamic_cast<TGraphic*>(source)) {
    SetGraphic(g);
  } else {
    TPersistent::Assign(source);
  }
}

void TPicture::LoadFromFile(const std::string& path) {
  auto bitmap = std::make_unique<TBitmap>();
  bitmap->LoadFromFile(path);
  FGraphic = std::move(bitmap);
  Changed();
}

void TPicture::DefineProperties(TFiler& filer) {
  // The reader ignores the last argument. It tells the filer whether a graphic exists to be
  // written.
  filer.DefineBinaryProperty(
      "Data", [this](TStream& s) { ReadData(s); }, [this](TStream& s) { WriteData(s); }, FGraphic != nullptr);
}

void TPicture::ReadData(TStream& stream) {
  uint8_t len = 0;
  stream.ReadBuffer(&len, 1);
  // The length is a single byte, so a class name read here is 0 to 255 bytes long.
  std::string className(len, '\0');
  stream.ReadBuffer(className.data(), len);
  std::unique_ptr<TGraphic> graphic = NewGraphic(className);
  auto* bitmap = dynamic_cast<TBitmap*>(graphic.get());
  if (!bitmap) {
    // Other graphics take the rest of the data as their file image.
    graphic->LoadFromStream(stream);
    FGraphic = std::move(graphic);
    Changed();
    return;
  }
  // A bitmap's data is its byte count, then the file image.
  const int32_t size = stream.ReadInt32();
  // A size of 5000 with 300 bytes left throws before anything is read. This keeps the bitmap from
  // consuming data that belongs to later properties.
  if (size < 0 || static_cast<uint64_t>(size) > stream.Remaining())
    throw EReadError("Picture: bitmap of " + std::to_string(size) + " bytes, but " +
                     std::to_string(stream.Remaining()) + " follow");
  const std::unique_ptr<TStream> block = stream.TakeBlock(static_cast<uint64_t>(size));
  if (FLoadDormant)
    bitmap->LoadDormant(*block);
  else
    bitmap->LoadFromStream(*block);
  FGraphic = std::move(graphic);
  Changed();
}

void TPicture::WriteData(TStream& stream) {
  const std::string& name = FGraphic->ClassName();
  // The layout mirrors ReadData: a length byte, the name, then the image. For a bitmap, an Int32
  // size comes before the image.
  const uint8_t len = static_cast<uint8_t>(name.size());
  stream.Write(&len, 1);
  stream.Write(name.data(), name.size());
  TMemoryStream image;
  FGraphic->SaveToStream(image);
  // Only bitmaps get the size prefix. For other kinds, ReadData treats everything that follows as
  // the image.
  if (dynamic_cast<TBitmap*>(FGraphic.get())) stream.WriteInt32(static_cast<int32_t>(image.Size()));
  stream.Write(image.Bytes().data(), image.Bytes().size());
}
