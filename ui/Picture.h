// TPicture holds one graphic of any kind and streams it as "Data": the graphic's
// class name, then the graphic's own data. Its OnChange is raised on every change of
// the graphic.
#pragma once

#include <memory>

#include "ui/Graphics.h"

class TPicture : public TGraphicsObject {
  P1_DECLARE_CLASS()
  TPicture();
  ~TPicture() override;

  TGraphic* Graphic() const { return FGraphic.get(); }
  // Takes a copy of the graphic (none for null).
  void SetGraphic(TGraphic* value);
  // The picture's bitmap: a graphic of another kind (or none) is replaced by a new, empty bitmap.
  TBitmap* Bitmap();
  int Width() const;
  int Height() const;

  void Assign(TPersistent* source) override;
  void DefineProperties(TFiler& filer) override;
  void LoadFromFile(const std::string& path);

  // A bitmap read from a form stream goes to the platform as it is decoded
  // (TBitmap::LoadDormant): for a picture that is only drawn.
  void SetLoadDormant(bool value) { FLoadDormant = value; }

 private:
  void ReadData(TStream& stream);
  void WriteData(TStream& stream);

  std::unique_ptr<TGraphic> FGraphic;
  bool FLoadDormant = false;
};
