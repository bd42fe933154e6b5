// The program: one form, read from the resource compiled into the program or
// from the file named by --form, shown by one running instance per form.
#include <cstdio>
#include <exception>
#include <optional>
#include <span>

#include "app/Autostart.h"
#include "app/CommandLine.h"
#include "app/Placement.h"
#include "app/Unit1.h"

int main(int argc, char** argv) {
  if (argc > 1 && IsAutostartOption(argv[1]))
    return AutostartCommand(std::span<const char* const>(argv + 1, size_t(argc - 1)), os::CurrentPlatform());
  const TCommandLine options = ParseCommandLine(argc, argv);
  if (!options.Error.empty()) {
    std::fprintf(stderr, "Project1: %s\n%s", options.Error.c_str(), kUsage);
    return 2;
  }
  if (options.Help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (options.Version) {
    std::printf("Project1 %s\n", P1_VERSION);
    return 0;
  }
  RegisterForm1Classes();
  try {
    if (!options.FormFile.empty()) UseFormFile(options.FormFile);
  } catch (const EReadError& e) {
    std::fprintf(stderr, "Project1: %s: %s\n", options.FormFile.c_str(), e.what());
    return 2;
  }
  try {
    os::StartBackend(options.Backend);
    if (options.Scale > 0) os::CurrentPlatform().OverrideScale(options.Scale);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Project1: %s\n", e.what());
    return 2;
  }
  std::optional<TPlacement> placement;  // writes a place still pending when main returns
  try {
    // A start for a form that shows already brings that one back instead.
    const std::string key = InstanceKey(options.FormFile);
    if (!ClaimForm1Instance(key)) return 0;
    Application->Initialize();
    Application->CreateForm(Form1);
    placement.emplace(os::CurrentPlatform(), key);
    if (options.DesignedPlace)
      placement->Forget();
    else
      placement->Restore(*Form1, os::CurrentPlatform().Monitors());  // before the form first shows
    Form1->SetPlacement(&*placement);
  } catch (const EReadError& e) {
    // A form of the user's own: one line naming the file, where in the form, and what.
    const char* file = options.FormFile.empty() ? "TFORM1" : options.FormFile.c_str();
    std::fprintf(stderr, "Project1: %s: %s\n", file, e.what());
    return options.FormFile.empty() ? 1 : 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Project1: %s\n", e.what());
    return 1;
  }
  try {
    Application->Run();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Project1: %s\n", e.what());
    return 1;
  }
  return 0;
}
