// The region-data block ("Mask2") on arbitrary bytes: the reader, the region it
// builds, and writing it back.
#include <cstddef>
#include <cstdint>

#include "os/headless/Headless.h"
#include "skin/CoolForm.h"
#include "ui/Forms.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  os::headless::Headless().Reset();
  TForm form(nullptr);
  auto* skin = new TCoolForm(&form);
  skin->SetParent(&form);
  try {
    TBytesStream stream({data, size});
    skin->ReadMask2(stream);
    TMemoryStream out;
    skin->WriteMask2(out);
  } catch (const Exception&) {
  }
  return 0;
}
