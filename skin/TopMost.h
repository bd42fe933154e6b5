// TTopMost keeps the form that owns it above all ordinary windows.
#pragma once

#include "ui/Classes.h"

class TTopMost : public TComponent {
  P1_DECLARE_CLASS()
  explicit TTopMost(TComponent* AOwner);
  ~TTopMost() override;

  bool OnTop() const { return FOnTop; }
  void SetOnTop(bool value);

 private:
  bool FOnTop = false;
};
