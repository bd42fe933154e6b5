// Converts a form between its stream and its text form; which one IN holds is
// told by the stream's signature.
//   formconv IN OUT
#include <cstdio>
#include <cstring>
#include <string>

#include "ui/FormText.h"

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::printf("usage: formconv IN OUT\n  a form stream (TPF0) becomes text, text becomes a form stream\n");
    return 0;
  }
  if (argc != 3) {
    std::fprintf(stderr, "usage: formconv IN OUT\n");
    return 2;
  }
  const std::string in = argv[1], out = argv[2];
  std::string current = in;
  try {
    TMemoryStream source;
    source.LoadFromFile(in);
    TMemoryStream result;
    if (IsFormStream(source.Bytes())) {
      const std::string text = FormToText(ReadFormStream(source));
      result.Write(text.data(), text.size());
    } else {
      const std::vector<uint8_t>& b = source.Bytes();
      WriteFormStream(ParseFormText(std::string_view(reinterpret_cast<const char*>(b.data()), b.size())),
                      result);
    }
    current = out;
    result.SaveToFile(out);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "formconv: %s: %s\n", current.c_str(), e.what());
    return 2;
  }
  return 0;
}
