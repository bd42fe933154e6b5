// TImage: a windowless control that shows a picture.
#pragma once

#include <memory>

#include "ui/Controls.h"
#include "ui/Picture.h"

class TImage : public TGraphicControl {
  P1_DECLARE_CLASS()
  explicit TImage(TComponent* AOwner);
  ~TImage() override;

  TPicture* Picture() const { return FPicture.get(); }
  void SetPicture(TPersistent* value) { FPicture->Assign(value); }
  bool Stretch() const { return FStretch; }
  void SetStretch(bool v);
  bool Center() const { return FCenter; }
  void SetCenter(bool v);
  bool Transparent() const { return FTransparent; }
  void SetTransparent(bool v) { FTransparent = v; }
  bool AutoSize() const { return FAutoSize; }
  void SetAutoSize(bool v) { FAutoSize = v; }
  bool IncrementalDisplay() const { return FIncrementalDisplay; }
  void SetIncrementalDisplay(bool v) { FIncrementalDisplay = v; }
  bool Proportional() const { return FProportional; }
  void SetProportional(bool v) { FProportional = v; }

  void Paint() override;
  // A bitmap picture is enlarged from the rows the band needs (see ui/Resample.h);
  // other pictures take the plain way.
  void PaintScaled(const TScaledBand& band, os::Point origin) override;

 protected:
  // The picture's own change reaction: size to the picture and repaint.
  void PictureChanged(TObject* sender);

 private:
  std::unique_ptr<TPicture> FPicture;
  bool FStretch = false, FCenter = false, FTransparent = false, FAutoSize = false;
  bool FIncrementalDisplay = false, FProportional = false;
};
