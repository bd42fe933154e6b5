// formshot: shows a form on the headless back end on a screen of S device pixels
// per unit and writes what its window shows as a 24-bit BMP file, white outside
// its outline; for pictures of the form at a scale (docs/draw-scale.sh).
//   formshot [--scale S] [--nearest] [--form FILE] OUT.bmp
// --nearest: painted at 1x and every pixel made S x S (S whole), as a program that
// knows nothing of the scale looks when the system enlarges it.
// --form: a form stream or its text (mkform --skin) instead of the program's own.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/Unit1.h"
#include "os/headless/Headless.h"
#include "ui/Bmp.h"

namespace {

const char kFormshotUsage[] = "usage: formshot [--scale S] [--nearest] [--form FILE] OUT.bmp\n";

struct EUsage : Exception {
  using Exception::Exception;
};

int Run(int argc, char** argv) {
  double scale = 1;
  bool nearest = false;
  std::string form, out;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if ((arg == "--scale" || arg == "--form") && i + 1 >= argc)
      throw EUsage("formshot: " + arg + " needs a value");
    if (arg == "--scale") {
      const std::string value = argv[++i];
      char* end = nullptr;
      scale = std::strtod(value.c_str(), &end);
      if (value.empty() || *end != '\0' || !(scale > 0 && scale <= 16))
        throw EUsage("formshot: --scale " + value + ": expected a number above 0, at most 16");
    } else if (arg == "--nearest") {
      nearest = true;
    } else if (arg == "--form") {
      form = argv[++i];
    } else if (out.empty() && !arg.empty() && arg[0] != '-') {
      out = arg;
    } else {
      throw EUsage("formshot: unexpected '" + arg + "'");
    }
  }
  if (out.empty()) throw EUsage("formshot: no output file");
  const int block = int(std::lround(scale));
  if (nearest && block != scale) throw EUsage("formshot: --nearest needs a whole scale");

  RegisterForm1Classes();
  if (!form.empty()) UseFormFile(form);
  auto& headless = os::headless::Headless();
  headless.SetWindowScale(nearest ? 1 : scale);
  std::unique_ptr<TForm1> made;
  try {
    made = std::make_unique<TForm1>(nullptr);
  } catch (const EReadError& e) {
    throw EReadError((form.empty() ? std::string("the built-in form") : form) + ": " + e.Message());
  }
  TForm1& shown = *made;
  shown.Show();
  shown.PaintDirty();
  auto* w = static_cast<os::headless::Window*>(shown.Handle());
  const int sw = w->DeviceWidth(), sh = w->DeviceHeight(), k = nearest ? block : 1;
  std::vector<uint32_t> pixels(size_t(sw * k) * size_t(sh * k));
  for (int y = 0; y < sh * k; ++y)
    for (int x = 0; x < sw * k; ++x)
      pixels[size_t(y) * size_t(sw * k) + size_t(x)] =
          w->InRegion({x / k, y / k}) ? w->Pixel(x / k, y / k) & 0xFFFFFF : 0xFFFFFF;
  const std::vector<uint8_t> bytes = bmp::Encode(pixels.data(), sw * k, sh * k, sw * k, 24);
  TMemoryStream(bytes).SaveToFile(out);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const EUsage& e) {
    std::fprintf(stderr, "%s\n%s", e.what(), kFormshotUsage);
    return 2;
  } catch (const EReadError& e) {
    std::fprintf(stderr, "formshot: %s\n", e.what());
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "formshot: %s\n", e.what());
    return 1;
  }
}
