/*
 * Tests the autostart logic against the headless login-item store. It covers how an entry is built
 * from the program path, which stored texts count as ours, how SetAutostart turns the entry on and
 * off without touching another program's entry, and how the --autostart option is parsed. Each
 * test resets the headless platform before and after it runs. `items` refers into that platform's
 * autostart store.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/Autostart.h"
#include "os/headless/Headless.h"

namespace {

using os::headless::Headless;
using Form = os::LoginItems::Form;

class Autostart : public ::testing::Test {
 protected:
  void SetUp() override { Headless().Reset(); }
  void TearDown() override { Headless().Reset(); }
  os::headless::LoginItems& items = Headless().Autostart();
};

// Returns the value of the first Exec= line that is not the entry's first line, up to the next
// newline or the end. It returns an empty string when there is no such line. For example, in
// "[Desktop Entry]\nExec=x\n" `at` points at the newline, and the value starts 6 bytes later and
// ends before the next newline, giving "x".
std::string ExecLine(const std::string& entry) {
  const size_t at = entry.find("\nExec=");
  return at == std::string::npos ? "" : entry.substr(at + 6, entry.find('\n', at + 1) - at - 6);
}

// Each case pairs a path with the exact Exec value expected. The expected values are raw strings,
// so every backslash in them is literal: quoting, escaping and the doubling of % are checked byte
// for byte.
TEST_F(Autostart, ExecQuotesThePathSoNoCharacterChangesTheCommand) {
  const struct {
    const char* Path;
    const char* Exec;
  } cases[] = {
      {"/usr/bin/Project1", R"("/usr/bin/Project1")"},
      {"/home/a b/Project1", R"("/home/a b/Project1")"},
      {"/x/$HOME/P", R"("/x/\\$HOME/P")"},
      {"/x/`id`/P", R"("/x/\\`id\\`/P")"},
      {"/x/a\"b;rm -rf ~/P", R"("/x/a\\"b;rm -rf ~/P")"},
      {"/x/a\\b", R"("/x/a\\\\b")"},
      {"/x/50%f/P", R"("/x/50%%f/P")"},
      {"/x/Привет/P", R"("/x/Привет/P")"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ExecLine(AutostartEntry(Form::DesktopEntry, c.Path)), c.Exec) << c.Path;
  // The CommandLine form keeps the path's backslashes as they are and only adds the quotes.
  EXPECT_EQ(AutostartEntry(Form::CommandLine, R"(C:\Program Files\P1\Project1.exe)"),
            R"("C:\Program Files\P1\Project1.exe")");
}

TEST_F(Autostart, RefusesPathsTheEntryCantCarry) {
  const struct {
    Form F;
    std::string Path;
  } cases[] = {
      {Form::DesktopEntry, ""},
      {Form::DesktopEntry, "/a\nb/P"},
      {Form::DesktopEntry, "/a\x7f/P"},
      {Form::DesktopEntry, "/a\xff/P"},
      {Form::DesktopEntry, "/a\xc3/P"},
      {Form::CommandLine, R"(C:\a"b\Project1.exe)"},
      {Form::CommandLine, "C:\\a\tb\\P"},
      {Form::DesktopEntry, "/a\xe0\x80\xaf/P"},      // overlong '/': not UTF-8, though shaped like it
      {Form::DesktopEntry, "/a\xed\xa0\x80/P"},      // a surrogate
      {Form::DesktopEntry, "/a\xf5\x80\x80\x80/P"},  // a lead byte past U+10FFFF
  };
  // A refused path must throw std::invalid_argument rather than yield an entry. The cases cover an
  // empty path, control characters, bytes that are not valid UTF-8 in a desktop entry, and a quote
  // or tab in a command line.
  for (const auto& c : cases) EXPECT_THROW(AutostartEntry(c.F, c.Path), std::invalid_argument) << c.Path;
}

// An entry's text alone decides whose it is. A desktop entry is ours only with
// X-Project1-Autostart=true in the [Desktop Entry] group, where CRLF and spaces around = are
// allowed but a comment or another group is not. A command line is ours only when it is a single
// quoted path whose file name is Project1.exe in any letter case.
TEST_F(Autostart, KnowsItsOwnEntries) {
  const std::string ours = AutostartEntry(Form::DesktopEntry, "/usr/bin/Project1");
  const struct {
    Form F;
    std::string Entry;
    bool Ours;
  } cases[] = {
      {Form::DesktopEntry, ours, true},
      {Form::DesktopEntry, AutostartEntry(Form::DesktopEntry, "/opt/elsewhere/Project1"), true},
      {Form::DesktopEntry, "[Desktop Entry]\r\nName=x\r\nX-Project1-Autostart = true\r\n", true},
      {Form::DesktopEntry, "[Desktop Entry]\nExec=other\n", false},
      {Form::DesktopEntry, "[Desktop Entry]\nX-Project1-Autostart=false\n", false},
      {Form::DesktopEntry, "[Desktop Entry]\n# X-Project1-Autostart=true\n", false},
      {Form::DesktopEntry, "[Desktop Action x]\nX-Project1-Autostart=true\n", false},
      {Form::DesktopEntry, "X-Project1-Autostart=true\n", false},
      {Form::DesktopEntry, "", false},
      {Form::CommandLine, R"("C:\Program Files\P1\Project1.exe")", true},
      {Form::CommandLine, R"("C:\x\project1.EXE")", true},
      {Form::CommandLine, R"("C:\x\Other.exe")", false},
      {Form::CommandLine, R"("C:\x\Project1.exe" --other)", false},
      {Form::CommandLine, R"(C:\x\Project1.exe)", false},
      {Form::CommandLine, R"("C:\x\Project1.exe.bak\x.exe")", false},
      {Form::CommandLine, "\"\"", false},
      {Form::CommandLine, ours, false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsOurAutostartEntry(c.F, c.Entry), c.Ours) << c.Entry;
}

// The same steps hold for both kinds of store.
TEST_F(Autostart, OnAndOffTouchOnlyOurEntry) {
  // Both forms run the same steps on a freshly reset store, and SCOPED_TRACE names the form in any
  // failure.
  for (const Form form : {Form::DesktopEntry, Form::CommandLine}) {
    SCOPED_TRACE(form == Form::DesktopEntry ? "desktop entry" : "command line");
    Headless().Reset();
    items.SetForm(form);
    const std::string path = form == Form::DesktopEntry ? "/usr/bin/Project1" : R"(C:\P1\Project1.exe)";
    const std::string moved = form == Form::DesktopEntry ? "/opt/p1/Project1" : R"(D:\P1\Project1.exe)";
    const auto stored = [&] {
      const auto it = items.Entries().find(kAutostartId);
      return it == items.Entries().end() ? std::string("(none)") : it->second;
    };

    // Turning off with nothing stored succeeds. Turning on stores exactly AutostartEntry(form,
    // path), and asking again succeeds with "already" in its message.
    EXPECT_TRUE(SetAutostart(items, false, path).Ok) << "off when it is off already";
    EXPECT_TRUE(SetAutostart(items, true, path).Ok);
    EXPECT_EQ(stored(), AutostartEntry(form, path));
    const AutostartResult again = SetAutostart(items, true, path);
    EXPECT_TRUE(again.Ok);
    EXPECT_NE(again.Message.find("already"), std::string::npos) << again.Message;
    EXPECT_TRUE(SetAutostart(items, true, moved).Ok) << "the program moved: our entry follows it";
    EXPECT_EQ(stored(), AutostartEntry(form, moved));
    // Turning off with the old path still removes the entry written for the moved one, since the
    // entry's text and not the path marks it as ours.
    EXPECT_TRUE(SetAutostart(items, false, path).Ok);
    EXPECT_EQ(stored(), "(none)");

    // Somebody else's entry of the same name stays, whatever we are asked.
    items.Put(std::string(kAutostartId), "theirs");
    // Both on and off must fail with "another program" in the message and leave the foreign text
    // as it was.
    for (const bool on : {true, false}) {
      const AutostartResult r = SetAutostart(items, on, path);
      EXPECT_FALSE(r.Ok);
      EXPECT_NE(r.Message.find("another program"), std::string::npos) << r.Message;
      EXPECT_EQ(stored(), "theirs");
    }

    // One that appears between our look and our write wins too.
    items.Remove(kAutostartId);
    // The hook puts a foreign entry in place when the store writes. Enabling must then fail and
    // keep that entry, so the write must not replace an entry that appeared after the check.
    items.SetWriteHook([&] { items.Put(std::string(kAutostartId), "late"); });
    EXPECT_FALSE(SetAutostart(items, true, path).Ok);
    EXPECT_EQ(stored(), "late");
  }
}

TEST_F(Autostart, FailuresAreReportedAndWriteNothing) {
  // With the store failing, the result must say "not available".
  items.SetFails(true);
  AutostartResult r = SetAutostart(items, true, "/usr/bin/Project1");
  EXPECT_FALSE(r.Ok);
  EXPECT_NE(r.Message.find("not available"), std::string::npos) << r.Message;
  items.SetFails(false);

  // A path with a newline is refused before anything is written, so the store stays empty after
  // both attempts.
  r = SetAutostart(items, true, "/bad\npath/Project1");
  EXPECT_FALSE(r.Ok);
  EXPECT_NE(r.Message.find("control character"), std::string::npos) << r.Message;
  EXPECT_TRUE(items.Entries().empty());
}

TEST_F(Autostart, CommandLine) {
  const struct {
    std::vector<const char*> Args;
    int Status;
  } cases[] = {
      {{"--autostart", "on"}, 0},   {{"--autostart=off"}, 0},
      {{"--autostart=on"}, 0},      {{"--autostart", "off"}, 0},
      {{"--autostart"}, 2},         {{"--autostart="}, 2},
      {{"--autostart", "ON"}, 2},   {{"--autostart", "on", "off"}, 2},
      {{"--autostart=on", "x"}, 2}, {{"--autostart", "yes"}, 2},
  };
  // AutostartCommand returns 0 on success and 2 for a malformed option: a missing value, a value
  // other than lower-case on or off, or an extra argument. It returns 1, as shown below, when the
  // store refuses the change.
  for (const auto& c : cases) {
    EXPECT_EQ(AutostartCommand(c.Args, Headless()), c.Status)
        << c.Args[0] << " " << (c.Args.size() > 1 ? c.Args[1] : "");
  }
  EXPECT_TRUE(items.Entries().empty()) << "the last good one turned it off";

  const char* on[] = {"--autostart", "on"};
  // The entry follows the path the platform reports for the program.
  Headless().SetProgramPath("/opt/p1/bin/Project1");
  EXPECT_EQ(AutostartCommand(on, Headless()), 0);
  EXPECT_EQ(items.Entries().at(std::string(kAutostartId)),
            AutostartEntry(Form::DesktopEntry, "/opt/p1/bin/Project1"));
  items.Put(std::string(kAutostartId), "theirs");
  // With a foreign entry stored, the command returns 1 instead of overwriting it.
  EXPECT_EQ(AutostartCommand(on, Headless()), 1);

  // Only the exact option or its = form counts; a longer name such as --autostarts does not.
  EXPECT_TRUE(IsAutostartOption("--autostart"));
  EXPECT_TRUE(IsAutostartOption("--autostart=on"));
  EXPECT_FALSE(IsAutostartOption("--autostarts"));
  EXPECT_FALSE(IsAutostartOption("--form"));
}

}  // namespace
