// The command line, and the program running with a form file of the user's own:
// faults name where they lie and show nothing before the whole form has been read.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "app/CommandLine.h"
#include "app/Unit1.h"
#include "os/File.h"
#include "os/headless/Headless.h"
#include "ui/FormText.h"

namespace {

using os::headless::Headless;

// Each case is parsed with a program name put first, as argv has it. A repeated option is an error
// even when its later value is well formed. A word that only starts like an option, such as
// --format, is unknown.
TEST(CommandLine, Options) {
  const struct {
    std::vector<const char*> Args;
    std::string Form, Error;
    bool Help, Version;
    // Backend defaults to empty, so the cases that omit it expect no back end chosen.
    std::string Backend = "";
  } cases[] = {
      {{}, "", "", false, false},
      {{"--help"}, "", "", true, false},
      {{"-h"}, "", "", true, false},
      {{"--version"}, "", "", false, true},
      {{"--form", "a.txt"}, "a.txt", "", false, false},
      {{"--form=b.bin"}, "b.bin", "", false, false},
      {{"--form"}, "", "--form needs a file", false, false},
      {{"--form="}, "", "--form needs a file", false, false},
      {{"--form", "a", "--form", "b"}, "b", "--form given twice", false, false},
      {{"--frobnicate"}, "", "unknown argument --frobnicate", false, false},
      {{"--format", "a"}, "", "unknown argument --format", false, false},
      {{"file.txt"}, "", "unknown argument file.txt", false, false},
      // The name is the platform's to check: it knows which back ends it carries.
      {{"--backend", "wayland"}, "", "", false, false, "wayland"},
      {{"--backend=x11", "--form", "a"}, "a", "", false, false, "x11"},
      {{"--backend"}, "", "--backend needs a name (x11, wayland)", false, false},
      {{"--backend="}, "", "--backend needs a name (x11, wayland)", false, false},
      {{"--backend", "x11", "--backend=wayland"}, "", "--backend given twice", false, false},
  };
  for (const auto& c : cases) {
    std::vector<const char*> argv{"Project1"};
    argv.insert(argv.end(), c.Args.begin(), c.Args.end());
    const TCommandLine got = ParseCommandLine(static_cast<int>(argv.size()), argv.data());
    // The trace shows the first argument, or "(none)" when only the program name is there.
    SCOPED_TRACE(argv.size() > 1 ? argv[1] : "(none)");
    EXPECT_EQ(got.Error, c.Error);
    // FormFile and Backend are checked only when no error is expected; a failed parse is judged by
    // its message alone.
    if (c.Error.empty()) {
      EXPECT_EQ(got.FormFile, c.Form);
      EXPECT_EQ(got.Backend, c.Backend);
    }
    EXPECT_EQ(got.Help, c.Help);
    EXPECT_EQ(got.Version, c.Version);
  }
}

// Scale is 0 when --scale is absent. An accepted value is a plain decimal above 0 and at most 16:
// 16 passes and 16.01 fails. Exponent forms, nan, inf, a leading space and trailing text are all
// refused with the same message.
TEST(CommandLine, Scale) {
  const struct {
    std::vector<const char*> Args;
    double Scale;
    std::string Error;
  } cases[] = {
      {{}, 0, ""},
      {{"--scale", "2"}, 2, ""},
      {{"--scale=1.5"}, 1.5, ""},
      {{"--scale", "0.75", "--place", "designed"}, 0.75, ""},
      {{"--scale", "16"}, 16, ""},
      {{"--scale", "16.01"}, 0, "--scale takes a number above 0, at most 16"},
      {{"--scale", "0"}, 0, "--scale takes a number above 0, at most 16"},
      {{"--scale", "-1"}, 0, "--scale takes a number above 0, at most 16"},
      {{"--scale", "2x"}, 0, "--scale takes a number above 0, at most 16"},
      {{"--scale", "nan"}, 0, "--scale takes a number above 0, at most 16"},
      {{"--scale", "inf"}, 0, "--scale takes a number above 0, at most 16"},
      {{"--scale", "1e1"}, 0, "--scale takes a number above 0, at most 16"},
      {{"--scale", " 2"}, 0, "--scale takes a number above 0, at most 16"},
      {{"--scale"}, 0, "--scale takes a number above 0, at most 16"},
      {{"--scale="}, 0, "--scale takes a number above 0, at most 16"},
      {{"--scale", "2", "--scale", "2"}, 2, "--scale given twice"},
      {{"--scales", "2"}, 0, "unknown argument --scales"},
  };
  for (const auto& c : cases) {
    std::vector<const char*> argv{"Project1"};
    argv.insert(argv.end(), c.Args.begin(), c.Args.end());
    const TCommandLine got = ParseCommandLine(static_cast<int>(argv.size()), argv.data());
    // The trace shows the option's value when there is one, else the option, else "(none)".
    SCOPED_TRACE(argv.size() > 2 ? argv[2] : argv.size() > 1 ? argv[1] : "(none)");
    EXPECT_EQ(got.Error, c.Error);
    if (c.Error.empty()) {
      // Exact comparison holds because each accepted value here (2, 1.5, 0.75, 16) is exact as a
      // double.
      EXPECT_EQ(got.Scale, c.Scale);
    }
  }
}

TEST(CommandLine, TheHelpNamesEveryOptionAndTheFormFilesLimit) {
  const std::string usage = kUsage;
  for (const char* option :
       {"--form FILE", "--backend", "--scale N", "--autostart on|off", "--help", "--version"})
    EXPECT_NE(usage.find(option), std::string::npos) << option;
  // The help must quote the form file limit as os::SizeText renders it, so a change to
  // kFormFileLimit has to appear in the usage text.
  EXPECT_NE(usage.find("at most " + os::SizeText(kFormFileLimit)), std::string::npos);
}

TEST(CommandLine, TheInstanceKeyIsTheFormInUse) {
  namespace fs = std::filesystem;
  // With no form file the key is TFORM1, the resource name the built-in form is read from.
  EXPECT_EQ(InstanceKey(""), "TFORM1");
  // A folder named by the process id keeps parallel runs apart, and removing it first clears
  // anything a crashed run left.
  const fs::path dir = fs::path(testing::TempDir()) / ("p1-instance-key-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "sub");
  std::ofstream(dir / "cup.txt") << "x";
  fs::create_symlink(dir / "cup.txt", dir / "link.txt");
  const std::string key = InstanceKey((dir / "cup.txt").string());
  // With a file, the key is the canonical path, so symlinks, '..' and '.' spellings of one file
  // all give the same key.
  EXPECT_EQ(fs::path(key), fs::canonical(dir / "cup.txt"));
  // Every spelling of one file is one key.
  for (const fs::path& p : {dir / "sub" / ".." / "cup.txt", dir / "link.txt", dir / "." / "cup.txt"})
    EXPECT_EQ(InstanceKey(p.string()), key) << p;
  // A file's key never equals the built-in form's key.
  EXPECT_NE(InstanceKey((dir / "link.txt").string()), InstanceKey(""));
  // A relative path is made absolute, whether or not the file is there.
  const std::string missing = InstanceKey("no-such-form.txt");
  EXPECT_TRUE(fs::path(missing).is_absolute()) << missing;
  EXPECT_EQ(fs::path(missing).filename(), "no-such-form.txt");
  fs::remove_all(dir);
}

// SetUp reads the built-in TFORM1 resource and turns it into form text. TearDown registers the
// saved bytes under TFORM1 again and deletes the test's file, so an installed form file does not
// outlive its test.
class FormFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Headless().Reset();
    RegisterForm1Classes();
    FBuiltIn = FindResourceData("TFORM1");
    TBytesStream s(FBuiltIn);
    FText = FormToText(ReadFormStream(s));
  }
  void TearDown() override {
    RegisterResource("TFORM1", FBuiltIn);
    std::remove(FPath.c_str());
  }

  // Writes the form text with `from` replaced by `to` and makes it the program's form.
  void UseEdited(const std::string& from, const std::string& to, bool visible = false) {
    // Only the first occurrence of `from` is replaced. When it is missing, ASSERT_NE returns from
    // this helper and marks the test as failed.
    std::string text = FText;
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
    // A visible form would show as soon as the skin's region makes its window.
    if (visible) text.replace(text.find("  Left = 323\n"), 0, "  Visible = True\n");
    std::ofstream(FPath, std::ios::binary) << text;
    UseFormFile(FPath);
  }

  // Builds a form from the installed form file and returns the EReadError's message, or "no error"
  // when the form is built. Other exceptions pass through.
  std::string ReadError() {
    try {
      TForm1 form(nullptr);
    } catch (const EReadError& e) {
      return e.Message();
    }
    return "no error";
  }

  // A view of the built-in resource bytes, kept so TearDown can register them again.
  std::span<const uint8_t> FBuiltIn;
  std::string FText;
  // One file per test: ctest runs them side by side.
  std::string FPath = testing::TempDir() + "p1-form-file-" +
                      testing::UnitTest::GetInstance()->current_test_info()->name() + ".txt";
};

// A region of over 100 bytes on the first window shows that the skin's Mask2 was read and applied.
// The popup item keeps the method name its handler was bound by.
TEST_F(FormFileTest, TheTextOfTheBuiltInFormReadsLikeIt) {
  UseEdited("Caption = 'Form1'", "Caption = 'Mine'");
  TForm1 form(nullptr);
  EXPECT_EQ(form.Caption(), "Mine");
  ASSERT_NE(form.CoolForm1, nullptr);
  EXPECT_GT(Headless().Windows().at(0)->Region().size(), 100u);
  EXPECT_EQ(form.N3->OnClick.MethodName, "N3Click");
}

TEST_F(FormFileTest, FaultsNameThePathAndShowNothing) {
  const struct {
    const char* From;
    const char* To;
    const char* Error;
  } cases[] = {
      // Only registered classes are created.
      {"object TopMost1: TTopMost", "object TopMost1: TButton",
       "Error reading Form1: Class TButton not found"},
      // Only published methods bind.
      {"OnClick = N3Click", "OnClick = Close",
       "Error reading Form1.PopupMenu1.N3.OnClick: Method Close not found in TForm1"},
      {"OnCreate = FormCreate", "OnCreate = AfterConstruction",
       "Error reading Form1.OnCreate: Method AfterConstruction not found in TForm1"},
      {"PopupMenu = PopupMenu1", "PopupMenu = ImageList1",
       "Error reading CoolTrayIcon1.PopupMenu: ImageList1 is a TImageList, not a TPopupMenu"},
      {"AllowAllUp = False", "AllowAllUp = 5",
       "Error reading Form1.HemisphereButton1.AllowAllUp: Invalid property value"},
      {"  Left = 323\n", "  Left = 323\n  Bogus = 1\n",
       "Error reading Form1.Bogus: Property Bogus does not exist"},
      {"object Form1: TForm1", "object Form1: TForm2", "The stream holds a TForm2, not a TForm1"},
  };
  // Each case edits one line and makes the form visible, then expects the exact message, which
  // names the chain of objects down to the faulty property.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.To);
    // Resetting between cases keeps only this case's entries in the log.
    Headless().Reset();
    UseEdited(c.From, c.To, true);
    EXPECT_EQ(ReadError(), c.Error);
    for (const std::string& entry : Headless().Log()) {
      // rfind(x, 0) == 0 tests whether the entry starts with x. No entry may begin with Show or
      // TrayAdd, so a fault anywhere stops the form before it appears or adds a tray icon.
      EXPECT_EQ(entry.rfind("Show", 0), std::string::npos) << entry;
      EXPECT_EQ(entry.rfind("TrayAdd", 0), std::string::npos) << entry;
    }
  }
}

TEST_F(FormFileTest, AVisibleFormShowsOnlyOnceReadWhole) {
  // Visible comes before the skin's region, which makes the window.
  UseEdited("  Left = 323\n", "  Left = 323\n  Visible = True\n");
  TForm1 form(nullptr);
  os::headless::Window* w = Headless().Windows().at(0);
  EXPECT_TRUE(w->Visible());
  const std::vector<std::string>& log = Headless().Log();
  const auto region =
      std::find_if(log.begin(), log.end(), [](const std::string& e) { return e.rfind("SetRegion", 0) == 0; });
  const auto show =
      std::find_if(log.begin(), log.end(), [](const std::string& e) { return e.rfind("Show", 0) == 0; });
  // SetRegion must come before Show: a Visible read early has to wait until the whole form is
  // read. If neither entry is logged, both iterators are end and the check fails.
  EXPECT_LT(region, show) << Headless().LogText();
}

TEST_F(FormFileTest, FilesThatAreNoFormAreRefused) {
  std::ofstream(FPath, std::ios::binary) << "object Form1: TForm1\n  Caption = 'x\nend\n";
  try {
    // UseFormFile parses the text itself, so a malformed file fails when it is installed, with a
    // line and column in the message.
    UseFormFile(FPath);
    ADD_FAILURE() << "no error";
  } catch (const EReadError& e) {
    EXPECT_EQ(e.Message(), "line 2, column 15: unterminated string");
  }
  // A missing file is refused with EReadError as well.
  EXPECT_THROW(UseFormFile(FPath + ".missing"), EReadError);
}

}  // namespace
