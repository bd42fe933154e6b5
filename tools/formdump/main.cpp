// Prints a form, stream or text, as its text with binary data summarised (size
// and checksum), for people reviewing the resource and for tests; --region prints
// the rectangles of every "Mask2" instead, one "left top right bottom" per line.
//   formdump [--region] FILE
#include <cstdio>
#include <cstring>
#include <string>

#include "ui/FormText.h"
#include "ui/Region.h"

namespace {

// The blob of "Mask2": a 32-bit size, then the region-data block.
void PrintRegion(const std::string& path, const std::string& blob) {
  TMemoryStream s(std::vector<uint8_t>(blob.begin(), blob.end()));
  const int32_t n = s.ReadInt32();
  if (n == 0) return;
  if (n < 0 || static_cast<uint64_t>(n) > s.Remaining()) throw EReadError(path + ": bad region size");
  const HRGN region = ExtCreateRegion(nullptr, static_cast<uint32_t>(n), s.Unread().data());
  if (!region) throw EReadError(path + ": no valid region data");
  for (const TRect& r : RegionRects(region)) std::printf("%d %d %d %d\n", r.Left, r.Top, r.Right, r.Bottom);
  DeleteObject(region);
}

void Regions(const TFormObject& o, const std::string& outer) {
  const std::string path = outer.empty() ? o.Name : outer + "." + o.Name;
  for (const TFormProperty& p : o.Props)
    if (p.Name == "Mask2" && p.Value.Type == TValueType::vaBinary)
      PrintRegion(path + ".Mask2", p.Value.Bytes);
  for (const TFormObject& c : o.Children) Regions(c, path);
}

}  // namespace

int main(int argc, char** argv) {
  bool region = false;
  const char* path = nullptr;
  bool extra = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--region") == 0)
      region = true;
    else if (!path)
      path = argv[i];
    else
      extra = true;
  }
  if (!path || extra) {
    std::fprintf(stderr, "usage: formdump [--region] FILE\n");
    return 2;
  }
  try {
    TMemoryStream file;
    file.LoadFromFile(path);
    TMemoryStream stream(FormFileToStream(file.Bytes()));
    const TFormObject root = ReadFormStream(stream);
    if (region) {
      Regions(root, "");
    } else {
      TFormTextOptions options;
      options.SummariseBinary = true;
      std::fputs(FormToText(root, options).c_str(), stdout);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "formdump: %s: %s\n", path, e.what());
    return 2;
  }
  return 0;
}
