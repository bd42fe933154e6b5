// libFuzzer target: the icon file reader. Every input either reads or fails with
// Exception; what reads writes back unchanged and renders at any size.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "ui/Icon.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> input(data, size);
  TIcon icon;
  try {
    icon.LoadFromBytes(input);
  } catch (const Exception&) {
    return 0;
  }
  const std::vector<uint8_t> saved = icon.SaveToBytes();
  if (saved.size() > size || !std::equal(saved.begin(), saved.end(), data)) std::abort();
  if (icon.Pixels().size() != size_t(icon.Width()) * size_t(icon.Height())) std::abort();
  (void)icon.Render(24, 24);
  (void)icon.Render(1, 3);

  // The stream reader agrees with the byte reader.
  TMemoryStream stream(std::vector<uint8_t>(input.begin(), input.end()));
  TIcon streamed;
  streamed.LoadFromStream(stream);
  if (stream.Position() != saved.size() || streamed.Pixels() != icon.Pixels()) std::abort();

  // What we would write from the pixels reads back as the same pixels.
  TIcon fromPixels;
  fromPixels.SetPixels(icon.Width(), icon.Height(), icon.Pixels());
  TIcon again;
  again.LoadFromBytes(fromPixels.SaveToBytes());
  if (again.Pixels() != icon.Pixels()) std::abort();
  return 0;
}
