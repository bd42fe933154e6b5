// The form stream: value types both ways, reading a form in stream order (parents,
// references, methods, Loaded, OnCreate), and hostile input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "os/headless/Headless.h"
#include "ui/Forms.h"
#include "ui/Menus.h"

namespace {

// A shared log that TProbe and TProbeForm append to; SetUp clears it, and tests clear it again
// just before the part they compare.
std::vector<std::string> gEvents;

// Narrows each int to a byte, so tables can mix character literals and numbers.
std::vector<uint8_t> Bytes(std::initializer_list<int> list) {
  std::vector<uint8_t> v;
  for (int b : list) v.push_back(static_cast<uint8_t>(b));
  return v;
}

// A component that records what happens to it.
class TProbe : public TComponent {
  P1_DECLARE_CLASS()
  explicit TProbe(TComponent* owner) : TComponent(owner) {
    // Readers construct components with csLoading already set, and the order test expects "create
    // loading" for that.
    gEvents.push_back(std::string("create") + (InState(csLoading) ? " loading" : ""));
  }
  void Loaded() override {
    TComponent::Loaded();
    gEvents.push_back("Loaded " + Name());
  }
  int Count() const { return FCount; }
  // Each assignment is logged, so the tests can see the order in which the reader applies
  // properties.
  void SetCount(int v) {
    FCount = v;
    gEvents.push_back(Name() + ".Count=" + std::to_string(v));
  }
  TProbe* Buddy() const { return static_cast<TProbe*>(FBuddy); }
  // Asking for a free notification from the buddy is what lets Notification clear FBuddy when the
  // buddy is destroyed.
  void SetBuddy(TProbe* b) {
    FBuddy = b;
    if (b) b->FreeNotification(this);
    gEvents.push_back(Name() + ".Buddy=" + (b ? b->Name() : "nil"));
  }
  // The "Skipped" handler accepts only a boolean, and the nesting test puts lists and collections
  // of depth N around it.
  void DefineProperties(TFiler& filer) override {
    TComponent::DefineProperties(filer);
    // Read as a button reads its flag: any other value is skipped whole.
    filer.DefineProperty(
        "Skipped", [](TReader& r) { r.ReadBoolean(); }, nullptr, false);
  }
  double Ratio = 0;
  std::string Text;
  unsigned Flags = 0;
  TNotifyEvent OnPing;

 protected:
  // Dropping the pointer on opRemove keeps Buddy() from returning a freed component.
  void Notification(TComponent* AComponent, TOperation Operation) override {
    TComponent::Notification(AComponent, Operation);
    if (Operation == opRemove && AComponent == FBuddy) FBuddy = nullptr;
  }

 private:
  int FCount = 0;
  TComponent* FBuddy = nullptr;
};

// Publishes the probe's properties by name for the writer and reader. Set element names map to
// bits by position, so fB alone reads as 2 and Flags 5 is fA with fC.
P1_CLASS_INFO(TProbe, TComponent, &CreateComponent<C>, {
  Prop::Int<C>("Count", &C::Count, &C::SetCount),
  Prop::Component<C, C>("Buddy", &C::Buddy, &C::SetBuddy),
  Prop::Float<C>(
      "Ratio", [](C& p) { return p.Ratio; }, [](C& p, double v) { p.Ratio = v; }),
  Prop::String<C>(
      "Text", [](C& p) { return p.Text; }, [](C& p, const std::string& v) { p.Text = v; }),
  Prop::Set<C>(
      "Flags", {"fA", "fB", "fC"}, [](C& p) { return p.Flags; },
      [](C& p, int64_t v) { p.Flags = static_cast<unsigned>(v); }),
  Prop::Event<C>("OnPing", &C::OnPing),
});

class TProbeForm : public TForm {
  P1_DECLARE_CLASS()
  using TForm::TForm;
  void Ping(TObject*) { gEvents.push_back("Ping"); }
  void Created(TObject*) { gEvents.push_back("OnCreate"); }
  TProbe* First = nullptr;
};

// No create function; the method table lets the reader bind event handlers stored by name, and the
// field table binds First to the child of that name.
P1_CLASS_INFO(TProbeForm, TForm, nullptr, {}, {
  NotifyMethod<C>("Ping", &C::Ping),
  NotifyMethod<C>("Created", &C::Created),
}, {Field("First", &C::First)});

// Resets the headless platform and registers TProbe, so that the reader can find the class from
// its name in the stream.
class FilerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    os::headless::Headless().Reset();
    RegisterClass(TProbe::StaticClass());
    gEvents.clear();
  }
};

// Serialises root and what it owns into memory, and returns the bytes.
std::vector<uint8_t> WriteForm(TComponent& root) {
  TMemoryStream s;
  TWriter w(s);
  w.WriteRootComponent(&root);
  return s.Bytes();
}

// Reads into an existing root; every failure the tests provoke comes out as EReadError.
void ReadForm(TComponent& root, const std::vector<uint8_t>& bytes) {
  TMemoryStream s(bytes);
  TReader r(s);
  r.ReadRootComponent(&root);
}

}  // namespace

TEST_F(FilerTest, IntegersAndFloatsTakeTheSmallestFittingType) {
  struct Case {
    double Value;
    TValueType Type;
  };
  // Integral values take the narrowest integer type that holds them; 2147483648 is past 32 bits,
  // and WriteFloat then falls back to Extended, unlike WriteInteger, which uses Int64 below.
  const Case cases[] = {{0, TValueType::vaInt8},          {127, TValueType::vaInt8},
                        {-128, TValueType::vaInt8},       {128, TValueType::vaInt16},
                        {-32769, TValueType::vaInt32},    {2147483648.0, TValueType::vaExtended},
                        {1.0, TValueType::vaInt8},        {1.5, TValueType::vaExtended},
                        {-0.1, TValueType::vaExtended}};
  for (const Case& c : cases) {
    TMemoryStream s;
    TWriter w(s);
    w.WriteFloat(c.Value);
    ASSERT_EQ(static_cast<TValueType>(s.Bytes()[0]), c.Type) << c.Value;
    s.SetPosition(0);
    TReader r(s);
    EXPECT_EQ(r.ReadFloat(), c.Value);
    // The reader must consume exactly what the writer wrote.
    EXPECT_EQ(s.Remaining(), 0u);
  }
  TMemoryStream s;
  TWriter w(s);
  w.WriteInteger(int64_t(1) << 40);
  EXPECT_EQ(static_cast<TValueType>(s.Bytes()[0]), TValueType::vaInt64);
}

TEST_F(FilerTest, StringsAreCodePage1251WhereTheyFit) {
  struct Case {
    std::string Text;
    TValueType Type;
    size_t Size;  // bytes written, type byte included
  };
  // The Cyrillic word has 8 letters, which is 16 UTF-8 bytes but 8 bytes in code page 1251 with a
  // one-byte length. 300 characters overflow that length, so a 4-byte one is used. The Japanese
  // text has no code page form and is written as 2 UTF-16 units, 4 bytes.
  const Case cases[] = {{"Показать", TValueType::vaString, 1 + 1 + 8},
                        {"Form1", TValueType::vaString, 1 + 1 + 5},
                        {std::string(300, 'x'), TValueType::vaLString, 1 + 4 + 300},
                        {"日本", TValueType::vaWString, 1 + 4 + 4}};
  for (const Case& c : cases) {
    TMemoryStream s;
    TWriter w(s);
    w.WriteString(c.Text);
    EXPECT_EQ(static_cast<TValueType>(s.Bytes()[0]), c.Type);
    EXPECT_EQ(s.Size(), c.Size);
    s.SetPosition(0);
    TReader r(s);
    EXPECT_EQ(r.ReadString(), c.Text);
  }
}

TEST_F(FilerTest, ReadsEveryValueType) {
  // One property value of each kind the format has, as the reader sees them.
  struct Case {
    std::vector<uint8_t> Bytes;
    std::string Expected;
  };
  // Each case is a type byte followed by its payload, and the expected text is what the matching
  // read call yields.
  const Case cases[] = {
      {Bytes({2, 0xFE}), "int -2"},
      {Bytes({3, 0x00, 0x80}), "int -32768"},
      {Bytes({4, 0x01, 0x00, 0x01, 0x00}), "int 65537"},
      {Bytes({19, 0, 0, 0, 0, 1, 0, 0, 0}), "int 4294967296"},
      {Bytes({5, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0xFF, 0x3F}), "float 1.5"},
      {Bytes({15, 0, 0, 0xC0, 0x3F}), "float 1.5"},
      {Bytes({21, 0, 0, 0, 0, 0, 0, 0xF8, 0x3F}), "float 1.5"},
      {Bytes({16, 0x98, 0x3A, 0, 0, 0, 0, 0, 0}), "float 1.5"},
      {Bytes({6, 2, 0xC2, 0xFB}), "str Вы"},
      {Bytes({12, 2, 0, 0, 0, 'o', 'k'}), "str ok"},
      {Bytes({18, 1, 0, 0, 0, 0x16, 0x04}), "str Ж"},
      {Bytes({20, 2, 0, 0, 0, 0xD0, 0x96}), "str Ж"},
      {Bytes({7, 3, 'c', 'l', 'X'}), "ident clX"},
      {Bytes({8}), "ident False"},
      {Bytes({9}), "ident True"},
      {Bytes({13}), "ident nil"},
      {Bytes({10, 3, 0, 0, 0, 1, 2, 3}), "binary 3"},
      {Bytes({11, 2, 'f', 'B', 0}), "set 2"},
      {Bytes({1, 2, 1, 2, 2, 0}), "skip"},
      {Bytes({14, 1, 3, 'N', 'a', 'm', 6, 1, 'x', 0, 0}), "skip"},
      {Bytes({14, 4, 7, 0, 0, 0, 1, 1, 'A', 2, 1, 0, 3, 2, 0, 1, 0, 0}), "skip"},  // items with indexes
      {Bytes({17, 0, 0, 0, 0, 0, 0, 0xF8, 0x3F}), "float 1.5"},
  };
  for (const Case& c : cases) {
    TMemoryStream s(c.Bytes);
    TReader r(s);
    std::string got;
    // NextValue only looks at the type; the call in each branch consumes it, as the Remaining
    // check at the end confirms.
    switch (r.NextValue()) {
      case TValueType::vaInt8:
      case TValueType::vaInt16:
      case TValueType::vaInt32:
      case TValueType::vaInt64: got = "int " + std::to_string(r.ReadInteger()); break;
      case TValueType::vaExtended:
      case TValueType::vaSingle:
      case TValueType::vaDouble:
      case TValueType::vaDate:
      case TValueType::vaCurrency: {
        char buf[32];
        // Every float-like encoding in the table must come back as exactly 1.5.
        std::snprintf(buf, sizeof buf, "float %g", r.ReadFloat());
        got = buf;
        break;
      }
      case TValueType::vaString:
      case TValueType::vaLString:
      case TValueType::vaWString:
      case TValueType::vaUTF8String: got = "str " + r.ReadString(); break;
      case TValueType::vaBinary: got = "binary " + std::to_string(r.ReadBinary().size()); break;
      case TValueType::vaSet: got = "set " + std::to_string(r.ReadSet({"fA", "fB"})); break;
      case TValueType::vaList:
      case TValueType::vaCollection:
        // Lists and collections are passed over whole, including items that carry indexes.
        r.SkipValue();
        got = "skip";
        break;
      // Identifiers, False, True and nil all read back as identifiers.
      default: got = "ident " + r.ReadIdent(); break;
    }
    EXPECT_EQ(got, c.Expected);
    EXPECT_EQ(s.Remaining(), 0u) << c.Expected;
  }
}

TEST_F(FilerTest, ReadsAFormInStreamOrderThenResolvesThenLoadsThenCreates) {
  TProbeForm source(nullptr);
  source.SetName("Form");
  // Only the handler's name is written, and the reader resolves "Created" through TProbeForm's
  // method table.
  source.OnCreate = TNotifyEvent{[](TObject*) {}, "Created"};
  auto* first = new TProbe(&source);
  first->SetName("First");
  auto* second = new TProbe(&source);
  second->SetName("Second");
  // Second comes after First in the stream, so the reader must hold the reference until Second
  // exists.
  first->SetBuddy(second);  // a reference forward in the stream
  first->SetCount(7);
  first->Ratio = 0.25;
  first->Text = "Выход";
  first->Flags = 5;
  first->OnPing = TNotifyEvent{[](TObject*) {}, "Ping"};
  first->SetDesignPosition(48, 72);
  const std::vector<uint8_t> bytes = WriteForm(source);

  // Drops the events logged while the source was built, so only the reading is compared.
  gEvents.clear();
  TProbeForm target(nullptr);
  ReadForm(target, bytes);
  // OnCreate fires here and not during the read, so it comes last in the expected log.
  target.AfterConstruction();
  // Creation and properties follow stream order. The forward reference is set only after both
  // components are read, Loaded then runs in creation order, and OnCreate comes last.
  const std::vector<std::string> expected = {"create loading", "First.Count=7",      "create loading",
                                             "Second.Count=0", "First.Buddy=Second", "Loaded First",
                                             "Loaded Second",  "OnCreate"};
  EXPECT_EQ(gEvents, expected);
  ASSERT_NE(target.First, nullptr);  // published field bound by name
  EXPECT_EQ(target.First->Buddy(), target.FindComponent("Second"));
  EXPECT_EQ(target.First->Ratio, 0.25);
  EXPECT_EQ(target.First->Text, "Выход");
  EXPECT_EQ(target.First->Flags, 5u);
  EXPECT_EQ(target.First->DesignLeft(), 48);
  EXPECT_EQ(target.First->DesignTop(), 72);
  EXPECT_FALSE(target.First->InState(csLoading | csReading));
  gEvents.clear();
  // The handler was rebuilt from the name "Ping", so calling it reaches TProbeForm::Ping.
  target.First->OnPing(target.First);
  EXPECT_EQ(gEvents, std::vector<std::string>{"Ping"});
  EXPECT_EQ(WriteForm(target), bytes);  // and it writes back the same bytes
}

TEST_F(FilerTest, HostileStreamsFailWithAMessage) {
  TProbeForm form(nullptr);
  form.SetName("Form");
  auto* p = new TProbe(&form);
  p->SetName("P");
  p->SetCount(3);
  const std::vector<uint8_t> good = WriteForm(form);

  std::vector<std::vector<uint8_t>> bad;
  // Every proper prefix, the empty one included, must be refused.
  for (size_t n = 0; n < good.size(); ++n) bad.emplace_back(good.begin(), good.begin() + n);  // every truncation
  auto patched = [&](size_t at, std::vector<uint8_t> with) {
    std::vector<uint8_t> b = good;
    b.resize(at);
    b.insert(b.end(), with.begin(), with.end());
    return b;
  };
  // The signature is 4 bytes, then a length byte with the 10-byte class name and a length byte
  // with the 4-byte name "Form", 20 bytes in all, so each patch replaces the root's properties
  // onward.
  const size_t props = 4 + 1 + 10 + 1 + 4;  // after "TPF0", class and name of the root
  bad.push_back(patched(props, Bytes({4, 'T', 'e', 'x', 't', 12, 0xFF, 0xFF, 0xFF, 0x7F})));  // huge string
  bad.push_back(patched(props, Bytes({4, 'T', 'e', 'x', 't', 10, 0xFE, 0xFF, 0xFF, 0xFF})));  // negative binary
  bad.push_back(patched(props, Bytes({4, 'T', 'e', 'x', 't', 99})));                            // no such type
  bad.push_back(patched(props, Bytes({2, 'Z', 'z', 2, 1})));                                    // no such property
  bad.push_back(patched(props, Bytes({0, 6, 'T', 'N', 'o', 'n', 'e', 'X', 1, 'Q', 0, 0, 0, 0})));  // no such class
  // 200 unnamed probes, each opened inside the previous with no properties and never closed; this
  // goes past the nesting bound and also ends early.
  std::vector<uint8_t> deep(good.begin(), good.begin() + props);
  deep.push_back(0);
  for (int i = 0; i < 200; ++i) {
    const uint8_t c[] = {6, 'T', 'P', 'r', 'o', 'b', 'e', 0, 0};
    deep.insert(deep.end(), std::begin(c), std::end(c));
  }
  bad.push_back(deep);

  // Only EReadError is caught here; any other exception escapes and fails the test.
  for (const auto& b : bad) {
    TProbeForm target(nullptr);
    try {
      ReadForm(target, b);
      ADD_FAILURE() << "read " << b.size() << " bytes without complaint";
    } catch (const EReadError& e) {
      EXPECT_FALSE(e.Message().empty());
    }
  }
}

TEST_F(FilerTest, ComponentsMayCarryTheFlagsPrefix) {
  struct Case {
    TFilerFlags Flags;
    int ChildPos;
    std::vector<uint8_t> Bytes;
  };
  // No flags write nothing. A child position follows the flag byte as an integer value, so 300
  // takes a wider integer than 5.
  const Case cases[] = {{0, -1, {}},
                        {ffInherited, -1, {0xF1}},
                        {ffInline, -1, {0xF4}},
                        {ffInherited | ffChildPos, 5, {0xF3, 2, 5}},
                        {ffChildPos, 300, {0xF2, 3, 0x2C, 0x01}}};
  TProbeForm form(nullptr);
  form.SetName("Form");
  auto* p = new TProbe(&form);
  p->SetName("P");
  p->SetCount(3);
  const std::vector<uint8_t> plain = WriteForm(form);
  const uint8_t head[] = {6, 'T', 'P', 'r', 'o', 'b', 'e', 1, 'P'};
  // Finds where P's record begins (its class name, then its name), so a prefix can be put in front
  // of it.
  const auto child = std::search(plain.begin(), plain.end(), std::begin(head), std::end(head)) - plain.begin();
  ASSERT_LT(static_cast<size_t>(child), plain.size());
  for (const Case& c : cases) {
    TMemoryStream s;
    TWriter w(s);
    w.WritePrefix(c.Flags, c.ChildPos);
    EXPECT_EQ(s.Bytes(), c.Bytes);
    w.WriteStr("TProbe");
    s.SetPosition(0);
    TReader r(s);
    // Both outputs start with values that no case expects, so the test shows that ReadPrefix sets
    // them even when no prefix is present.
    TFilerFlags flags = 0xFF;
    int pos = 0;
    r.ReadPrefix(flags, pos);
    EXPECT_EQ(flags, c.Flags);
    EXPECT_EQ(pos, c.ChildPos);
    EXPECT_EQ(r.ReadStr(), "TProbe");

    std::vector<uint8_t> stream = plain;
    stream.insert(stream.begin() + child, c.Bytes.begin(), c.Bytes.end());
    TProbeForm target(nullptr);
    ReadForm(target, stream);
    auto* read = dynamic_cast<TProbe*>(target.FindComponent("P"));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->Count(), 3);
    EXPECT_EQ(read->InState(csAncestor), (c.Flags & ffInherited) != 0);
    EXPECT_EQ(read->InState(csInline), (c.Flags & ffInline) != 0);
    EXPECT_EQ(read->ChildPos(), c.ChildPos);
    // Writing back must put the prefix in the same place, so the flags survive a round trip.
    EXPECT_EQ(WriteForm(target), stream);  // the flags go back where they were

    // The root may carry them too.
    std::vector<uint8_t> rooted = plain;
    // Offset 4 is just past the signature, ahead of the root's class name.
    rooted.insert(rooted.begin() + 4, c.Bytes.begin(), c.Bytes.end());
    TProbeForm root(nullptr);
    ReadForm(root, rooted);
    EXPECT_EQ(root.ChildPos(), c.ChildPos);
    EXPECT_EQ(WriteForm(root), rooted);
  }
}

TEST_F(FilerTest, DestroyingAFormGoesWindowThenControlsThenComponentsLastFirst) {
  struct TNoted : TProbe {
    using TProbe::TProbe;
    ~TNoted() override { gEvents.push_back("free " + Name()); }
  };
  struct TNotedControl : TGraphicControl {
    using TGraphicControl::TGraphicControl;
    ~TNotedControl() override { gEvents.push_back("free " + Name()); }
  };
  auto* form = new TForm(nullptr);
  auto* a = new TNoted(form);
  a->SetName("A");
  for (const char* n : {"C1", "C2"}) {
    auto* c = new TNotedControl(form);
    c->SetName(n);
    c->SetParent(form);
  }
  auto* b = new TNoted(form);
  b->SetName("B");
  // Creates the form's window so that destroying the form has one to destroy.
  form->Handle();
  auto& h = os::headless::Headless();
  h.ClearLog();
  gEvents.clear();
  delete form;
  // Controls go first, last added first, and then the other components in reverse order, even
  // though A was created before the controls.
  EXPECT_EQ(gEvents, (std::vector<std::string>{"free C2", "free C1", "free B", "free A"}));
  // The window is the first thing destroyed.
  EXPECT_EQ(h.Log().front(), "DestroyWindow #1");
}

TEST_F(FilerTest, NestingPastTheBoundFailsWithAClearMessage) {
  // Writes a one-byte length and then the text, which suits the short strings used here.
  const auto str = [](std::vector<uint8_t>& out, std::string_view text) {
    out.push_back(static_cast<uint8_t>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
  };
  // Form "Form" holding probe "P"; `nested` puts `depth` levels of something into it.
  using Nest = std::function<void(std::vector<uint8_t>&, int depth)>;
  // Writes the property name, depth openings, the False that the handler reads, then the matching
  // closings.
  const auto skippedValue = [&](std::vector<uint8_t> open, std::vector<uint8_t> close) {
    return Nest([&str, open, close](std::vector<uint8_t>& out, int depth) {
      str(out, "Skipped");
      for (int i = 0; i < depth; ++i) out.insert(out.end(), open.begin(), open.end());
      out.push_back(8);  // False
      for (int i = 0; i < depth; ++i) out.insert(out.end(), close.begin(), close.end());
    });
  };
  const struct {
    const char* Kind;
    Nest Nested;
    const char* Message;
  } kinds[] = {
      {"lists", skippedValue({1}, {0}), "Error reading Form.P.Skipped: Values nested too deeply"},
      // A collection whose one item holds, in "N", the next collection.
      {"collections", skippedValue({14, 1, 1, 'N'}, {0, 0}),
       "Error reading Form.P.Skipped: Values nested too deeply"},
      {"components",
       [&](std::vector<uint8_t>& out, int depth) {
         out.push_back(0);  // P has no properties
         // Each level is an unnamed probe with an empty property list, and the trailing zeros
         // close every child list.
         for (int i = 0; i < depth; ++i) {
           str(out, "TProbe");
           str(out, "");
           out.push_back(0);
         }
         out.insert(out.end(), static_cast<size_t>(depth), 0);
       },
       "Components nested too deeply"},
  };
  for (const auto& kind : kinds) {
    // Checks just inside, at and past the bound, then a depth far past it that must fail with the
    // same message.
    for (int depth : {TReader::kMaxDepth - 1, TReader::kMaxDepth, TReader::kMaxDepth + 1, 300000}) {
      SCOPED_TRACE(std::string(kind.Kind) + " " + std::to_string(depth));
      std::vector<uint8_t> stream = {'T', 'P', 'F', '0'};
      str(stream, "TProbeForm");
      str(stream, "Form");
      stream.push_back(0);
      str(stream, "TProbe");
      str(stream, "P");
      kind.Nested(stream, depth);
      // For components the nest already closed P's properties with its first byte.
      if (std::string(kind.Kind) != "components") stream.push_back(0);  // P's properties end
      stream.insert(stream.end(), {0, 0});                              // P's children, the form's
      TProbeForm target(nullptr);
      // The probe is one level below the form: its children reach the bound one level sooner.
      const bool fits = depth <= TReader::kMaxDepth - (std::string(kind.Kind) == "components" ? 1 : 0);
      try {
        ReadForm(target, stream);
        EXPECT_TRUE(fits);
      } catch (const EReadError& e) {
        EXPECT_FALSE(fits) << e.Message();
        EXPECT_NE(e.Message().find(kind.Message), std::string::npos) << e.Message();
        // The message names the bound as well as what was nested.
        EXPECT_NE(e.Message().find("more than 64 levels"), std::string::npos) << e.Message();
      }
    }
  }
}

TEST_F(FilerTest, TheWriterRefusesNestingTheReaderWouldRefuse) {
  RegisterClass(TPopupMenu::StaticClass());
  RegisterClass(TMenuItem::StaticClass());
  // The form, its menu one level below, then items inside items.
  for (int items : {TReader::kMaxDepth - 1, TReader::kMaxDepth}) {
    SCOPED_TRACE(items);
    TProbeForm form(nullptr);
    form.SetName("Form");
    auto* menu = new TPopupMenu(&form);
    // The items are chained each inside the last, below the menu's root item and the menu, so
    // kMaxDepth items nest one level deeper than the reader takes.
    TMenuItem* parent = menu->Items();
    for (int i = 0; i < items; ++i) {
      auto* item = new TMenuItem(&form);
      item->SetName("N" + std::to_string(i));
      parent->Add(item);
      parent = item;
    }
    // One level shallower must round trip, while at the bound the writer throws before any bytes
    // are returned.
    if (items < TReader::kMaxDepth) {
      const std::vector<uint8_t> bytes = WriteForm(form);
      TProbeForm read(nullptr);
      ReadForm(read, bytes);
      EXPECT_EQ(WriteForm(read), bytes);
    } else {
      try {
        WriteForm(form);
        ADD_FAILURE() << "wrote what the reader refuses";
      } catch (const Exception& e) {
        EXPECT_NE(e.Message().find("Components nested too deeply"), std::string::npos) << e.Message();
      }
    }
  }
}

TEST_F(FilerTest, ReferencesToComponentsOfOtherFormsRoundTrip) {
  TComponent forms(nullptr);  // owns the forms, as the application does
  const auto makeForm = [&](const char* name, const char* probe) {
    auto* form = new TProbeForm(&forms);
    form->SetName(name);
    (new TProbe(form))->SetName(probe);
    return form;
  };
  const auto probe = [](TComponent* form, const char* name) {
    return static_cast<TProbe*>(form->FindComponent(name));
  };
  TProbeForm* a = makeForm("A", "P");
  TProbeForm* b = makeForm("B", "Q");
  auto* beside = new TProbe(&forms);  // a component beside the forms is found by its name alone
  beside->SetName("Z");
  probe(a, "P")->SetBuddy(probe(b, "Q"));
  probe(b, "Q")->SetBuddy(probe(a, "P"));
  const std::vector<uint8_t> aBytes = WriteForm(*a), bBytes = WriteForm(*b);
  const std::string text(aBytes.begin(), aBytes.end());
  // A reference into another form is written as the form's name, a dot and the component's name,
  // here 3 bytes long.
  EXPECT_NE(text.find(std::string(1, 3) + "B.Q"), std::string::npos);

  // B is there when A is read again.
  delete a;
  a = new TProbeForm(&forms);
  // B is found among the forms' shared owner, so the reference resolves at once.
  ReadForm(*a, aBytes);
  EXPECT_EQ(probe(a, "P")->Buddy(), probe(b, "Q"));
  EXPECT_EQ(WriteForm(*a), aBytes);

  // Read in turn, each refers to the other: A's reference waits for B.
  delete a;
  delete b;
  a = new TProbeForm(&forms);
  ReadForm(*a, aBytes);
  // B does not exist yet: the reference waits, and Buddy stays null.
  EXPECT_EQ(probe(a, "P")->Buddy(), nullptr);
  b = new TProbeForm(&forms);
  ReadForm(*b, bBytes);
  // Reading B resolves A's waiting reference and also B's own reference to A.
  EXPECT_EQ(probe(a, "P")->Buddy(), probe(b, "Q"));
  EXPECT_EQ(probe(b, "Q")->Buddy(), probe(a, "P"));
  delete b;  // and the reference goes with B
  EXPECT_EQ(probe(a, "P")->Buddy(), nullptr);

  // A waiting reference goes with its form; a B read later finds nobody waiting.
  delete a;
  a = new TProbeForm(&forms);
  ReadForm(*a, aBytes);
  // Deleting A discards its waiting reference, so reading B cannot touch a freed component.
  delete a;
  b = new TProbeForm(&forms);
  ReadForm(*b, bBytes);  // its own reference to A now waits
  delete b;

  // A B without Q fails to read, naming the reference.
  a = new TProbeForm(&forms);
  ReadForm(*a, aBytes);
  TProbeForm empty(nullptr);
  empty.SetName("B");
  const std::vector<uint8_t> emptyBytes = WriteForm(empty);
  b = new TProbeForm(&forms);
  try {
    // A form named B that lacks Q ends the wait with an error that names the reference.
    ReadForm(*b, emptyBytes);
    ADD_FAILURE() << "read a form without the component another waits for";
  } catch (const EReadError& e) {
    EXPECT_NE(e.Message().find("P.Buddy: unresolved reference to B.Q"), std::string::npos) << e.Message();
  }
  EXPECT_EQ(probe(a, "P")->Buddy(), nullptr);

  // Z is owned by the forms' owner directly, so it is written by its name alone.
  probe(a, "P")->SetBuddy(beside);
  const std::vector<uint8_t> toBeside = WriteForm(*a);
  delete a;
  a = new TProbeForm(&forms);
  ReadForm(*a, toBeside);
  EXPECT_EQ(probe(a, "P")->Buddy(), beside);

  // A form no one owns has no forms beside it to wait for.
  TProbeForm alone(nullptr);
  try {
    // With no owner, a reference into another form cannot be waited on and fails at once.
    ReadForm(alone, aBytes);
    ADD_FAILURE() << "a form alone took a reference to another form";
  } catch (const EReadError& e) {
    EXPECT_NE(e.Message().find("unresolved reference to B.Q"), std::string::npos) << e.Message();
  }
}

TEST_F(FilerTest, TheWriterRefusesReferencesTheReaderCouldNotFind) {
  TComponent forms(nullptr);
  auto* form = new TProbeForm(&forms);
  form->SetName("Form");
  auto* p = new TProbe(form);
  p->SetName("P");
  TProbeForm alone(nullptr);  // a form no one owns
  alone.SetName("Alone");
  auto* inAlone = new TProbe(&alone);
  inAlone->SetName("X");
  auto* unnamed = new TProbe(form);
  auto* inner = new TProbe(p);  // owned by a component, not by a form
  inner->SetName("Inner");
  // The targets are one in a form nobody owns, one with no name, and one owned by a component;
  // none can be found by name on reading, so each write throws.
  for (TProbe* target : {inAlone, unnamed, inner}) {
    p->SetBuddy(target);
    try {
      WriteForm(*form);
      ADD_FAILURE() << "wrote a reference to " << target->Name();
    } catch (const Exception& e) {
      EXPECT_NE(e.Message().find("Cannot write P.Buddy"), std::string::npos) << e.Message();
      EXPECT_NE(e.Message().find("could not be read back"), std::string::npos) << e.Message();
    }
  }
}

TEST_F(FilerTest, OwnersAndLinkedComponentsHearOfEachOther) {
  // Static, so the local struct's override can reach it without a capture.
  static std::vector<std::string> heard;
  struct TListener : TComponent {
    using TComponent::TComponent;
    void Notification(TComponent* AComponent, TOperation Operation) override {
      TComponent::Notification(AComponent, Operation);
      heard.push_back(Name() + (Operation == opInsert ? " +" : " -") + AComponent->Name());
    }
  };
  heard.clear();
  auto* owner = new TListener(nullptr);
  owner->SetName("Owner");
  auto* a = new TListener(owner);
  a->SetName("A");
  auto* other = new TListener(nullptr);
  other->SetName("Other");
  auto* b = new TListener(other);
  b->SetName("B");
  auto* c = new TListener(nullptr);
  c->SetName("C");
  // Each owner heard of its child when it was inserted, while the child's name was still empty.
  EXPECT_EQ(heard, (std::vector<std::string>{"Owner +", "Other +"}));  // told before the names were given

  heard.clear();
  a->FreeNotification(b);  // across owners, heard both ways
  a->FreeNotification(b);  // once is enough
  c->FreeNotification(a);
  // Adding and then removing the link leaves C deaf to A.
  c->RemoveFreeNotification(a);
  delete b;
  // A hears through the link and Other as B's owner; nobody else is told.
  EXPECT_EQ(heard, (std::vector<std::string>{"A -B", "Other -B"}));
  heard.clear();
  b = new TListener(other);
  b->SetName("B2");
  b->FreeNotification(a);
  heard.clear();
  delete a;  // the linked one hears first, then the owner
  EXPECT_EQ(heard, (std::vector<std::string>{"B2 -A", "Owner -A"}));
  a = new TListener(owner);
  a->SetName("A2");
  a->FreeNotification(b);
  heard.clear();
  delete owner;  // A2 goes with its owner, and B2 hears of it
  // Only the linked B2 is logged; the owner's destruction produces no entry of its own.
  EXPECT_EQ(heard, (std::vector<std::string>{"B2 -A2"}));
  delete other;
  delete c;
}
