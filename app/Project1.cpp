// The program: one form, read from the resource compiled into the program.
#include <cstdio>
#include <exception>

#include "app/Unit1.h"

int main() {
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
