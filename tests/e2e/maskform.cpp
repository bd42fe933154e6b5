// maskform: one skinned form whose "Mask2" block is chosen on the command line, on
// the X11 back end, for the region end-to-end test. Runs until it is ended.
//   maskform none     a block of size 0: no region
//   maskform empty    a region-data block of no rectangles: an empty region
//   maskform removed  the empty region, then the window's region set to none
// The form is "MaskForm", 200 x 150 at 100, 100.
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string_view>
#include <vector>

#include "skin/CoolForm.h"
#include "ui/Forms.h"

namespace {

void Put32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The blob "Mask2" holds: its size, then a region-data header of no rectangles.
std::vector<uint8_t> EmptyRegionBlob() {
  std::vector<uint8_t> b;
  Put32(b, 32);  // N
  Put32(b, 32);  // dwSize
  Put32(b, 1);   // RDH_RECTANGLES
  Put32(b, 0);   // nCount
  Put32(b, 0);   // nRgnSize
  for (int i = 0; i < 4; ++i) Put32(b, 0);  // rcBound
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view kind = argc == 2 ? argv[1] : "";
  if (kind != "none" && kind != "empty" && kind != "removed") {
    std::fprintf(stderr, "usage: maskform none|empty|removed\n");
    return 2;
  }
  try {
    TForm* form = nullptr;
    Application->CreateForm(form);
    form->SetCaption("MaskForm");
    form->SetBounds(100, 100, 200, 150);
    auto* skin = new TCoolForm(form);
    skin->SetParent(form);
    TMemoryStream blob(kind == "none" ? std::vector<uint8_t>{0, 0, 0, 0} : EmptyRegionBlob());
    skin->ReadMask2(blob);
    if (kind == "removed" && !SetWindowRgn(form->Handle(), 0, true)) {
      std::fprintf(stderr, "maskform: the region could not be removed\n");
      return 1;
    }
    Application->Run();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "maskform: %s\n", e.what());
    return 1;
  }
  return 0;
}
