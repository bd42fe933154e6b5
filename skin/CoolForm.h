// TCoolForm turns a form into a skinned window: it fills the client area with its
// picture, takes the form's border away, lets the user drag the window by the
// picture, and gives the window the outline stored with it ("Mask2").
#pragma once

#include <memory>
#include <vector>

#include "ui/ExtCtrls.h"
#include "ui/Region.h"

class TCoolForm;

// Holds the region of a TCoolForm; published as its Mask, with nothing to stream.
class TRegionType : public TPersistent {
  P1_DECLARE_CLASS()
  explicit TRegionType(TCoolForm* coolForm) : FCoolForm(coolForm) {}

  HRGN FRegionHandle = 0;
  TCoolForm* FCoolForm;  // not owned
};

class TCoolForm : public TImage {
  P1_DECLARE_CLASS()
  explicit TCoolForm(TComponent* AOwner);
  ~TCoolForm() override;

  void SetParent(TWinControl* AParent) override;
  void DefineProperties(TFiler& filer) override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void WndProc(TMessage& message) override;

  virtual void PutTop(int Value);
  virtual void PutLeft(int Value);
  virtual void PutWidth(int Value);
  virtual void PutHeight(int Value);

  TRegionType* Mask() const { return FMaskObject.get(); }
  void SetMask(TRegionType* value);
  bool Draggable() const { return FDraggable; }
  void SetDraggable(bool value) { FDraggable = value; }

  void HandlePictureChange(TObject* Sender);
  void ReadMask2(TStream& stream);
  void WriteMask2(TStream& stream);

  // Whether the region handle is still ours to delete (a window takes it over).
  bool OwnsRegion() const { return FRegionOwned; }
  const std::vector<uint8_t>& MaskBytes() const { return FMaskBytes; }
  int32_t MaskByteCount() const { return FMaskByteCount; }

 private:
  void ReleaseRegion();

  std::unique_ptr<TRegionType> FMaskObject;
  std::vector<uint8_t> FMaskBytes;
  int32_t FMaskByteCount = 0;
  bool FDraggable = true;
  bool FRegionOwned = false;
};
