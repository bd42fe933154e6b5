// The form's text and stream conversions on arbitrary bytes, with their promise
// as the oracle: a stream that has a text form comes back from it byte for byte,
// and text that reads gives a stream whose text reads to the same stream.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "ui/FormText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  std::vector<uint8_t> stream;
  try {
    stream = FormFileToStream(bytes);
  } catch (const Exception&) {
    return 0;
  }
  std::string text;
  try {
    TMemoryStream s(stream);
    text = FormToText(ReadFormStream(s));
  } catch (const Exception&) {
    // Text-made streams always have a text form; a given stream may not.
    if (!IsFormStream(bytes)) std::abort();
    return 0;
  }
  TMemoryStream again;
  try {
    WriteFormStream(ParseFormText(text), again);
  } catch (const Exception& e) {
    // Our own text of a stream that read: refusing it breaks the promise.
    std::fprintf(stderr, "the text written does not read back: %s\n%s", e.what(), text.c_str());
    std::abort();
  }
  if (again.Bytes() != stream) std::abort();
  return 0;
}
