/*
 * Implements the skinned form image. It publishes its properties, fills its parent form and
 * removes that form's border, starts a system move of the window on a left press, and streams the
 * window's outline as the binary property Mask2. The region handle lives in the TRegionType held
 * by FMaskObject. FRegionOwned says whether this object must delete that handle, and it turns
 * false once SetWindowRgn gives the handle to the window. ReleaseRegion deletes the handle only
 * while it is owned and clears it in every case. SetMask, HandlePictureChange, ReadMask2 and the
 * destructor all go through it.
 */
#include "skin/CoolForm.h"

#include "ui/Forms.h"

P1_CLASS_INFO(TRegionType, TPersistent);

P1_CLASS_INFO(TCoolForm, TImage, &CreateComponent<C>, {
  Prop::Object<C>(
      "Mask", [](C& c) { return c.Mask(); },
      [](C& c, TPersistent* v) { c.SetMask(dynamic_cast<TRegionType*>(v)); }),
  Prop::Bool<C>("Draggable", &C::Draggable, &C::SetDraggable).Def(1),
  // Lower-case on purpose: they take the place of Top/Left/Width/Height with writers of their own.
  Prop::Int<C>("top", &C::Top, &C::PutTop),
  Prop::Int<C>("left", &C::Left, &C::PutLeft),
  Prop::Int<C>("width", &C::Width, &C::PutWidth),
  Prop::Int<C>("height", &C::Height, &C::PutHeight),
});

TCoolForm::TCoolForm(TComponent* AOwner) : TImage(AOwner), FMaskObject(std::make_unique<TRegionType>(this)) {
  SetAlign(alClient);
  Picture()->OnChange = TNotifyEvent{[this](TObject* sender) { HandlePictureChange(sender); }, {}};
  FDraggable = true;
}

TCoolForm::~TCoolForm() {
  FMaskBytes.clear();
  ReleaseRegion();
}

void TCoolForm::SetParent(TWinControl* AParent) {
  TImage::SetParent(AParent);
  if (AParent) {
    auto* form = dynamic_cast<TCustomForm*>(AParent);
    if (!form) throw Exception("Drop the CoolForm on a FORM!");
    form->SetBorderStyle(bsNone);
  }
  PutTop(0);
  PutLeft(0);
}

// The value is ignored: the image always sits at the form's origin.
void TCoolForm::PutTop(int) { SetTop(0); }
void TCoolForm::PutLeft(int) { SetLeft(0); }
void TCoolForm::PutWidth(int Value) { SetWidth(Value); }
void TCoolForm::PutHeight(int Value) { SetHeight(Value); }

void TCoolForm::MouseDown(TMouseButton Button, TShiftState, int, int) {
  if (Button != mbLeft) return;
  ReleaseCapture();
  // Releasing the capture and then sending SC_MOVE + HTCAPTION to the parent lets the system move
  // the form as if its caption were dragged.
  if (Parent()) Parent()->Perform(WM_SYSCOMMAND, SC_MOVE + HTCAPTION, 0);
}

void TCoolForm::WndProc(TMessage& message) {
  if (message.Msg == WM_ERASEBKGND) {
    // A result of 1 reports the background as erased, so nothing is painted under the picture.
    message.Result = 1;
    return;
  }
  TImage::WndProc(message);
}

void TCoolForm::HandlePictureChange(TObject*) {
  if (Parent() && !dynamic_cast<TBitmap*>(Picture()->Graphic())) Picture()->Bitmap();
  // A new picture drops any region held so far.
  if (FMaskObject->FRegionHandle) ReleaseRegion();
}

void TCoolForm::SetMask(TRegionType* value) {
  // A null mask, or the holder already in use, changes nothing. Otherwise FMaskObject takes
  // ownership of value.
  if (!value || value == FMaskObject.get()) return;
  // The dropped holder goes, and the region it held if it was still ours.
  ReleaseRegion();
  FMaskObject.reset(value);
  FMaskObject->FCoolForm = this;
  // The new holder's handle, if any, is not ours to delete.
  FRegionOwned = false;
}

void TCoolForm::ReleaseRegion() {
  if (FMaskObject->FRegionHandle && FRegionOwned) DeleteObject(FMaskObject->FRegionHandle);
  FMaskObject->FRegionHandle = 0;
  FRegionOwned = false;
}

void TCoolForm::DefineProperties(TFiler& filer) {
  TImage::DefineProperties(filer);
  filer.DefineBinaryProperty(
      "Mask2", [this](TStream& s) { ReadMask2(s); }, [this](TStream& s) { WriteMask2(s); }, true);
}

void TCoolForm::ReadMask2(TStream& stream) {
  // The record is a 32-bit byte count followed by that many region bytes, the shape WriteMask2
  // writes. For example, a count of 64 with only 40 bytes left throws before anything is released.
  if (stream.Remaining() < 4) throw EReadError("Mask2: the region size is missing");
  const int32_t n = stream.ReadInt32();
  if (n < 0 || static_cast<uint64_t>(n) > stream.Remaining())
    throw EReadError("Mask2: region data of " + std::to_string(n) + " bytes, but " +
                     std::to_string(stream.Remaining()) + " follow");
  // A second region replaces the first.
  ReleaseRegion();
  FMaskByteCount = n;
  FMaskBytes.assign(static_cast<size_t>(n), 0);
  // A count of 0 leaves no region after the release above.
  if (n == 0) return;
  stream.ReadBuffer(FMaskBytes.data(), FMaskBytes.size());
  FMaskObject->FRegionHandle = ExtCreateRegion(nullptr, static_cast<uint32_t>(n), FMaskBytes.data());
  // When ExtCreateRegion returns 0 there is nothing to own.
  FRegionOwned = FMaskObject->FRegionHandle != 0;
  // At design time the region is not applied to the window and stays ours to delete.
  if (InState(csDesigning)) return;
  if (FMaskObject->FRegionHandle && Parent()) {
    // Once SetWindowRgn succeeds the system owns the region, so ReleaseRegion must not delete it.
    if (SetWindowRgn(Parent()->Handle(), FMaskObject->FRegionHandle, true)) FRegionOwned = false;
  }
}

void TCoolForm::WriteMask2(TStream& stream) {
  const HRGN h = FMaskObject->FRegionHandle;
  // Called with a size of 0, GetRegionData returns the bytes needed, which then size the buffer
  // for the second call.
  const uint32_t n = h ? GetRegionData(h, 0, nullptr) : 0;
  if (n == 0) {
    stream.WriteInt32(0);
    return;
  }
  std::vector<uint8_t> buffer(n);
  GetRegionData(h, n, buffer.data());
  stream.WriteInt32(static_cast<int32_t>(n));
  stream.Write(buffer.data(), buffer.size());
}
