// The look the main form gives its buttons, for tests and benchmarks of one button.
#pragma once

#include "hemisphere/Hemibtn.h"

inline void MainFormSettings(THemisphereButton& b) {
  b.SetBevelInner(hbLowered);
  b.SetBevelOuter(hbRaised);
  b.SetBevelWidth(2);
  b.SetBorderColor(clActiveCaption);
  b.SetFaceColor(clBlue);
}
