// The program: one form, read from the resource compiled into the program.
#include <cstdio>
#include <exception>
#include <span>

#include "app/Autostart.h"
#include "app/Unit1.h"

int main(int argc, char** argv) {
  if (argc > 1 && IsAutostartOption(argv[1]))
    return AutostartCommand(std::span<const char* const>(argv + 1, size_t(argc - 1)), os::CurrentPlatform());
  RegisterForm1Classes();
  try {
    Application->Initialize();
    Application->CreateForm(Form1);
    Application->Run();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Project1: %s\n", e.what());
    return 1;
  }
  return 0;
}
