// libFuzzer target: the image-list stream reader. Every input either reads or
// fails with Exception; what reads writes back unchanged, yields its images, and
// still streams after a change.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "ui/ImgList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> input(data, size);
  TImageList list(nullptr);
  try {
    list.LoadFromBytes(input);
  } catch (const Exception&) {
    if (list.Count() != 0) std::abort();  // a failed read leaves the list as it was
    return 0;
  }
  const std::vector<uint8_t> saved = list.SaveToBytes();
  if (saved.size() > size || !std::equal(saved.begin(), saved.end(), data)) std::abort();
  TIcon icon;
  for (int i = -1; i <= list.Count(); ++i) {
    list.GetIcon(i, icon);
    if (icon.Empty() != (i < 0 || i >= list.Count())) std::abort();
  }

  // Changed, it is written anew and reads back with the same images.
  TBitmap frame(list.Width(), list.Height());
  try {
    list.Add(&frame, nullptr);
  } catch (const Exception&) {
    return 0;  // no room for one more
  }
  TImageList again(nullptr);
  again.LoadFromBytes(list.SaveToBytes());
  if (again.Count() != list.Count()) std::abort();
  for (int i = 0; i < list.Count(); ++i)
    if (again.ImagePixels(i) != list.ImagePixels(i)) std::abort();
  return 0;
}
