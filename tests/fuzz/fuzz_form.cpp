// The form reader on arbitrary bytes: every component class the program's form
// uses is registered, so the bytes reach their property writers and stream readers.
#include <cstddef>
#include <cstdint>

#include "app/Unit1.h"
#include "os/headless/Headless.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool registered = (RegisterForm1Classes(), true);
  (void)registered;
  os::headless::Headless().Reset();
  TForm1* form = TForm1::CreateNew(nullptr);
  try {
    TBytesStream stream({data, size});
    TReader reader(stream);
    reader.ReadRootComponent(form);
  } catch (const Exception&) {
  }
  delete form;
  return 0;
}
