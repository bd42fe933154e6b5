// The text form of the form stream: every value type both ways, exact round
// trips of our own form and of a stream made by another writer, the text other
// tools write, and faults reported with their place.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "ui/FormText.h"
#include "ui/Forms.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Reads the whole file as bytes. A file that can't be opened records a test failure and yields an
// empty vector, so the comparisons after it fail instead of the test stopping here.
Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The stream-to-tree-to-text direction, which the round-trip tests check against ToStream.
std::string ToText(const Bytes& stream) {
  TMemoryStream s(stream);
  return FormToText(ReadFormStream(s));
}

// The reverse direction: the text is parsed to a tree, which is written as a binary form stream,
// and that stream's bytes are returned.
Bytes ToStream(std::string_view text) {
  TMemoryStream s;
  WriteFormStream(ParseFormText(text), s);
  return s.Bytes();
}

// Prefixes a string with its length in a single byte, so Str("TX") gives {2, 'T', 'X'}; it holds
// only strings shorter than 256 bytes.
Bytes Str(std::string_view s) {
  const std::string b = std::string(1, static_cast<char>(s.size())) + std::string(s);
  return Bytes(b.begin(), b.end());
}

// A form holding one property P with the given value bytes.
Bytes OneValue(const Bytes& value) {
  // The signature comes first; the readers refuse any other, as the TPF1 case further down shows.
  Bytes b{'T', 'P', 'F', '0'};
  // Class name, object name, property name and value follow in that order, matching "object X1:
  // TX" and "P = ..." in OneValueText.
  for (const Bytes& part : {Str("TX"), Str("X1"), Str("P"), value})
    b.insert(b.end(), part.begin(), part.end());
  // Two zero bytes close the form after its one property; any byte past them is reported as
  // trailing data.
  b.push_back(0);
  b.push_back(0);
  return b;
}

// The written text for the same form: OneValueText("5") gives "object X1: TX\n  P = 5\nend\n",
// with the property indented by two spaces.
std::string OneValueText(const std::string& value) {
  return "object X1: TX\n  P = " + value + "\nend\n";
}

// One value in both forms: its text spelling, and the bytes that stand between the property name
// and the closing zeros once OneValue wraps them.
struct ValueCase {
  const char* Text;
  Bytes Value;
};

// Every value type, in the text we write for it and the bytes it stands for.
const ValueCase kValues[] = {
    {"5", {2, 5}},
    {"-128", {2, 0x80}},
    {"300", {3, 0x2C, 0x01}},
    {"-70000", {4, 0x90, 0xEE, 0xFE, 0xFF}},
    {"4294967296", {19, 0, 0, 0, 0, 1, 0, 0, 0}},
    {"Int16(5)", {3, 5, 0}},
    {"Int32(-1)", {4, 0xFF, 0xFF, 0xFF, 0xFF}},
    {"Int64(7)", {19, 7, 0, 0, 0, 0, 0, 0, 0}},
    {"1.5", {5, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0xFF, 0x3F}},
    {"-0.0", {5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80}},
    {"1e+300", {5, 0x00, 0xE0, 0xAC, 0x03, 0x40, 0xE4, 0x21, 0xBF, 0xE3, 0x43}},
    {"Extended($4000C90FDAA22168C235)", {5, 0x35, 0xC2, 0x68, 0x21, 0xA2, 0xDA, 0x0F, 0xC9, 0x00, 0x40}},
    {"Extended($7FFF8000000000000000)", {5, 0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x7F}},
    {"0.1s", {15, 0xCD, 0xCC, 0xCC, 0x3D}},
    {"Single($7FC00001)", {15, 0x01, 0x00, 0xC0, 0x7F}},
    {"Double(0.1)", {21, 0x9A, 0x99, 0x99, 0x99, 0x99, 0x99, 0xB9, 0x3F}},
    {"Double(5e-324)", {21, 1, 0, 0, 0, 0, 0, 0, 0}},
    {"Double($FFF0000000000000)", {21, 0, 0, 0, 0, 0, 0, 0xF0, 0xFF}},
    {"45000.25d", {17, 0, 0, 0, 0, 0x08, 0xF9, 0xE5, 0x40}},
    {"-1.0001c", {16, 0xEF, 0xD8, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
    {"0.0c", {16, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"'It''s'", {6, 4, 'I', 't', '\'', 's'}},
    {"''", {6, 0}},
    {"'a'#13#10'b'", {6, 4, 'a', 13, 10, 'b'}},
    {"#1055#1091#1089#1082", {6, 4, 0xCF, 0xF3, 0xF1, 0xEA}},
    {"LString('ab')", {12, 2, 0, 0, 0, 'a', 'b'}},
    {"WString('ab')", {18, 2, 0, 0, 0, 'a', 0, 'b', 0}},
    {"#19990", {18, 1, 0, 0, 0, 0x16, 0x4E}},
    {"#55357#56832", {18, 2, 0, 0, 0, 0x3D, 0xD8, 0x00, 0xDE}},
    {"UTF8String('x'#1103)", {20, 3, 0, 0, 0, 'x', 0xD1, 0x8F}},
    {"alClient", {7, 8, 'a', 'l', 'C', 'l', 'i', 'e', 'n', 't'}},
    {"Owner.Name", {7, 10, 'O', 'w', 'n', 'e', 'r', '.', 'N', 'a', 'm', 'e'}},
    {"True", {9}},
    {"False", {8}},
    {"nil", {13}},
    {"[]", {11, 0}},
    {"[fsBold, fsItalic]",
     {11, 6, 'f', 's', 'B', 'o', 'l', 'd', 8, 'f', 's', 'I', 't', 'a', 'l', 'i', 'c', 0}},
    {"()", {1, 0}},
    {"(\n    1\n    'a'\n    ())", {1, 2, 1, 6, 1, 'a', 1, 0, 0}},
    {"<>", {14, 0}},
    {"<\n    item\n      A = 1\n    end\n    [3] item\n    end>", {14, 1, 1, 'A', 2, 1, 0, 2, 3, 1, 0, 0}},
    {"{}", {10, 0, 0, 0, 0}},
    {"{\n    00FF10}", {10, 3, 0, 0, 0, 0x00, 0xFF, 0x10}},
};

// Each case is checked both ways. The text must write exactly these bytes, and the bytes must read
// back to exactly this text, so the table fixes the writer's spelling, down to the indentation of
// multi-line lists and collections.
TEST(FormText, EveryValueTypeBothWays) {
  for (const ValueCase& c : kValues) {
    SCOPED_TRACE(c.Text);
    const Bytes stream = OneValue(c.Value);
    EXPECT_EQ(ToStream(OneValueText(c.Text)), stream);
    EXPECT_EQ(ToText(stream), OneValueText(c.Text));
  }
}

// Text as people and other tools write it, read to the value our writer would store.
TEST(FormText, ReadsOtherSpellingsOfValues) {
  // These spellings are not what the text writer is checked to produce, so only the text-to-stream
  // direction is tested for them.
  const ValueCase cases[] = {
      {"$FF", {3, 0xFF, 0}},
      {"+7", {2, 7}},
      {"'It''s a ' +\n    'long' + #32'one'",
       {6, 15, 'I', 't', '\'', 's', ' ', 'a', ' ', 'l', 'o', 'n', 'g', ' ', 'o', 'n', 'e'}},
      {"'Привет'", {6, 6, 0xCF, 0xF0, 0xE8, 0xE2, 0xE5, 0xF2}},
      {"#$41#66", {6, 2, 'A', 'B'}},
      {"#128512", {18, 2, 0, 0, 0, 0x3D, 0xD8, 0x00, 0xDE}},
      {"TRUE", {9}},
      {"NIL", {13}},
      {"[ a ,b ]", {11, 1, 'a', 1, 'b', 0}},
      {"1.5E2", {5, 0, 0, 0, 0, 0, 0, 0, 0x96, 0x06, 0x40}},
      {"2S", {15, 0, 0, 0, 0x40}},
      {"12c", {16, 0xC0, 0xD4, 0x01, 0, 0, 0, 0, 0}},
      {"<item A = 1 end [2] ITEM END>", {14, 1, 1, 'A', 2, 1, 0, 2, 2, 1, 0, 0}},
      {"<item [2] end>", {14, 2, 2, 1, 0, 0}},
      {"{ 0a 0B\n 0c }", {10, 3, 0, 0, 0, 0x0A, 0x0B, 0x0C}},
      {"(nested\n(1))", {1, 7, 6, 'n', 'e', 's', 't', 'e', 'd', 1, 2, 1, 0, 0}},
      {"(Int32 (1))", {1, 7, 5, 'I', 'n', 't', '3', '2', 1, 2, 1, 0, 0}},
  };
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(ToStream(OneValueText(c.Text)), OneValue(c.Value));
  }
}

TEST(FormText, OwnFormRoundTripsByteForByte) {
  const std::span<const uint8_t> form = FindResourceData("TFORM1");
  // An empty span would let the round trip pass trivially, so a missing resource stops the test
  // here.
  ASSERT_FALSE(form.empty());
  const Bytes original(form.begin(), form.end());
  const std::string text = ToText(original);
  EXPECT_NE(text.find("object Form1: TForm1\n"), std::string::npos);
  // The caption check shows that characters outside ASCII are written as # codes, not as raw text.
  EXPECT_NE(text.find("Caption = #1055#1086#1082#1072#1079#1072#1090#1100\n"), std::string::npos);
  EXPECT_EQ(ToStream(text), original);
}

// A stream in the encodings other writers choose and ours never does (see
// make_foreign.py): the text names them, and the bytes come back exactly.
TEST(FormText, ForeignStreamRoundTripsByteForByte) {
  // P1_SOURCE_DIR is a macro holding the source tree's path, so the fixtures are found wherever
  // the test runs from.
  const std::string dir = P1_SOURCE_DIR "/tests/ui/formtext/";
  const Bytes stream = ReadFile(dir + "foreign.bin");
  const Bytes expectedText = ReadFile(dir + "foreign.txt");
  const std::string text = ToText(stream);
  // The text must match the stored fixture exactly, and that text must then write the original
  // bytes back, so the foreign encodings survive both directions.
  EXPECT_EQ(text, std::string(expectedText.begin(), expectedText.end()));
  EXPECT_EQ(ToStream(text), stream);
}

TEST(FormText, ReadsTheTextOtherToolsWrite) {
  // The input mixes a leading byte order mark, CRLF line ends, keywords in upper, lower and mixed
  // case, strings joined with +, and the inherited and inline object forms; the parser must accept
  // all of these.
  const char* text =
      "\xEF\xBB\xBF"
      "OBJECT Form2: TForm2\r\n"
      "  Caption = 'Line one'#13#10 +\r\n"
      "    'Line two'\r\n"
      "  Items.Strings = (\r\n"
      "    'It''s'\r\n"
      "    'second')\r\n"
      "  Anchors = [akLeft, akTop]\r\n"
      "  Visible = true\r\n"
      "  Inherited Panel1: TPanel [0]\r\n"
      "    Inline Frame: TFrame\r\n"
      "    End\r\n"
      "  END\r\n"
      "end\r\n";
  const TFormObject root = ParseFormText(text);
  EXPECT_EQ(root.Name, "Form2");
  EXPECT_EQ(root.ClassName, "TForm2");
  // Caption, Items.Strings, Anchors and Visible are the four properties; the child object's lines
  // don't count among them.
  ASSERT_EQ(root.Props.size(), 4u);
  EXPECT_EQ(root.Props[0].Value.Bytes, "Line one\r\nLine two");
  ASSERT_EQ(root.Props[1].Value.Items.size(), 2u);
  EXPECT_EQ(root.Props[1].Value.Items[0].Bytes, "It's");
  EXPECT_EQ(root.Props[3].Value.Type, TValueType::vaTrue);
  ASSERT_EQ(root.Children.size(), 1u);
  const TFormObject& panel = root.Children[0];
  // The [0] after the class name sets ffChildPos next to ffInherited and stores the position, here
  // 0.
  EXPECT_EQ(panel.Flags, ffInherited | ffChildPos);
  EXPECT_EQ(panel.ChildPos.Int, 0);
  ASSERT_EQ(panel.Children.size(), 1u);
  EXPECT_EQ(panel.Children[0].Flags, ffInline);
}

// Columns count from 1 and point at where the fault was found: in "  B 1" the 1 stands at column
// 5, where '=' was due. A fault found at a line's end, such as a missing value, is reported at the
// start of the next line.
TEST(FormText, TextFaultsNameLineAndColumn) {
  const struct {
    const char* Text;
    const char* Message;
  } cases[] = {
      {"", "line 1, column 1: 'object', 'inherited' or 'inline' expected"},
      {"object A: TA\n  B = \nend\n", "line 3, column 1: a value expected"},
      {"object A: TA\n  B 1\nend\n", "line 2, column 5: '=' expected"},
      {"object A: TA\n  B = 'open\nend\n", "line 2, column 12: unterminated string"},
      {"object A: TA\n  B = 99999999999999999999\nend\n", "line 2, column 7: integer out of range"},
      {"object A: TA\n  B = Int8(300)\nend\n", "line 2, column 12: Int8 out of range"},
      {"object A: TA\n  B = String(#1000)\nend\n",
       "line 2, column 14: the string has characters outside code page 1251"},
      {"object A: TA\n  B = {0A0}\nend\n",
       "line 2, column 11: binary data has an odd number of hexadecimal digits"},
      {"object A: TA\n  B = {0G}\nend\n", "line 2, column 9: hexadecimal digit expected"},
      {"object A: TA\n  B = 1.5x\nend\n", "line 2, column 7: unknown number suffix 'x'"},
      {"object A: TA\n  B = 1.00001c\nend\n", "line 2, column 7: a currency value has at most four decimals"},
      {"object A: TA\n  B = Extended($00)\nend\n",
       "line 2, column 16: Extended needs 10 bytes in hexadecimal"},
      {"object A: TA\n  B = 'a' +\nend\n", "line 3, column 1: a string expected after +"},
      {"object A: TA\n  B = <item end\nend\n", "line 3, column 1: 'item' or '>' expected"},
      {"object A: TA\n  B = <[Int64(5)] item end>\nend\n",
       "line 2, column 8: an item index must be an Int8, Int16 or Int32"},
      {"object A: TA\n  B = [a b]\nend\n", "line 2, column 10: ',' expected"},
      {"object A: TA\n  B = 1\n", "line 3, column 1: a property, an object or 'end' expected"},
      {"object A: TA\nend\nend\n", "line 3, column 1: text after the end of the form"},
      {"object A: TA [x]\nend\n", "line 1, column 15: the child position must be a whole number from 0"},
      {"object A: TA\n  B = ~\nend\n", "line 2, column 7: unexpected character '~'"},
      {"object A: TA\n  B = '\xC3'\nend\n", "line 2, column 8: the text is not UTF-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    // ADD_FAILURE is non-fatal, so a case that parses lets the loop go on to the rest; an
    // exception of any other type escapes the catch and fails the test.
    try {
      ParseFormText(c.Text);
      ADD_FAILURE() << "no error";
    } catch (const EReadError& e) {
      EXPECT_EQ(e.Message(), c.Message);
    }
  }
}

TEST(FormText, DeepNestingInTextIsRefused) {
  // A hundred thousand opening brackets in one value must end in EReadError, not exhaust the
  // stack.
  std::string values = "object A: TA\n  B = " + std::string(100000, '(') + "\nend\n";
  EXPECT_THROW(ParseFormText(values), EReadError);
  std::string objects;
  // A hundred nested object headers with no end. Only the exception type is checked, so the
  // refusal may come from the depth or from the missing ends.
  for (int i = 0; i < 100; ++i) objects += "object A: TA\n";
  EXPECT_THROW(ParseFormText(objects), EReadError);
}

TEST(FormText, StreamFaultsAreReadErrorsWithTheirPlace) {
  // Returns the reader's message, or "no error" when ToText accepts the bytes, so each expectation
  // compares plain strings.
  const auto message = [](const Bytes& b) -> std::string {
    try {
      ToText(b);
    } catch (const EReadError& e) {
      return e.Message();
    }
    return "no error";
  };
  EXPECT_EQ(message({'T', 'P', 'F', '1'}), "Invalid stream format: no TPF0 signature");
  // The value claims 50 bytes but only one follows before the closing zeros; the message names the
  // object and property being read, X1.P.
  Bytes truncated = OneValue({12, 50, 0, 0, 0, 'a'});
  EXPECT_EQ(message(truncated), "Error reading X1.P: Value length 50 runs past the end of the stream");
  Bytes trailing = OneValue({2, 1});
  // A single extra byte after the form is reported on its own, with the count of bytes left over.
  trailing.push_back(0);
  EXPECT_EQ(message(trailing), "1 bytes follow the end of the form");
  EXPECT_EQ(message(OneValue({0xF9})), "Error reading X1.P: Invalid value type 249");
  // Lists nested far past any real form: refused, not a stack overflow.
  Bytes deep(200000, 1);
  deep.insert(deep.end(), 200000, 0);
  EXPECT_EQ(message(OneValue(deep)), "Error reading X1.P: Values nested too deeply");
  // Components likewise, and flags the format does not define.
  Bytes nested{'T', 'P', 'F', '0'};
  // A hundred component headers, each followed by one zero byte and none of them closed, so each
  // next header reads as a child of the one before.
  for (int i = 0; i < 100; ++i) {
    for (const Bytes& part : {Str("TX"), Str("X")}) nested.insert(nested.end(), part.begin(), part.end());
    nested.push_back(0);
  }
  EXPECT_NE(message(nested).find("Components nested too deeply"), std::string::npos);
  // A flags byte stands before the class name; the message reports the flag bits the reader does
  // not know.
  Bytes flags{'T', 'P', 'F', '0', 0xF8};
  for (const Bytes& part : {Str("TX"), Str("X")}) flags.insert(flags.end(), part.begin(), part.end());
  flags.insert(flags.end(), {0, 0});
  EXPECT_EQ(message(flags), "Unknown component flags 8");
}

TEST(FormText, ValuesWithoutATextFormAreRefusedNotMangled) {
  // A property named after a word the text reads as its own.
  const auto named = [](const std::string& name) {
    Bytes b{'T', 'P', 'F', '0'};
    for (const Bytes& part : {Str("TX"), Str("X1"), Str(name), Bytes{2, 5}})
      b.insert(b.end(), part.begin(), part.end());
    b.insert(b.end(), {0, 0});
    return b;
  };
  // Each stream reads without error, because the binary format allows it, but no text would read
  // back the same. FormToText must therefore throw instead of writing it.
  const Bytes cases[] = {
      OneValue({20, 1, 0, 0, 0, 0xFF}),          // bytes that are not UTF-8 in a UTF-8 string
      OneValue({7, 2, 'a', ' '}),                // an identifier that is none
      OneValue({7, 3, 'E', 'n', 'd'}),           // an identifier that would end the object
      OneValue({1, 7, 3, 'e', 'n', 'd', 0}),     // ... or a list
      OneValue({14, 1, 3, 'e', 'n', 'd', 2, 5, 0, 0}),  // a property that would end an item
      named("end"),
      named("Object"),
      named("inherited"),
      named("inline"),
  };
  for (const Bytes& b : cases) {
    TMemoryStream s(b);
    const TFormObject root = ReadFormStream(s);
    EXPECT_THROW(FormToText(root), EReadError);
  }
  // Words the text reads as its own only where they stand alone are names elsewhere.
  for (const char* word : {"item", "Value"}) {
    const Bytes b = named(word);
    // These names must go to text and come back as the very same bytes.
    EXPECT_EQ(ToStream(ToText(b)), b) << word;
  }
}

// A collection item's index: the stream reader, the text parser and the program's
// reader keep to one rule, so whatever reads to text reads back, and a refused
// index is refused by all of them alike.
TEST(FormText, ItemIndexTypesAgreeAcrossReadersAndWriters) {
  // Only the first three index types are accepted; the Int64 cases are refused even where the
  // number is small, and so is a string.
  const struct {
    Bytes Index;
    const char* Text;  // its text; nullptr where it is no index
  } cases[] = {
      {{2, 5}, "5"},
      {{3, 5, 0}, "Int16(5)"},
      {{4, 0x70, 0x11, 0x01, 0x00}, "70000"},
      {{19, 5, 0, 0, 0, 0, 0, 0, 0}, nullptr},
      {{19, 0, 0, 0, 0, 1, 0, 0, 0}, nullptr},
      {{6, 1, '5'}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text ? c.Text : "refused");
    // A collection value: 14 opens it, as in kValues, then comes the index, then 1 starts an empty
    // item, the first 0 ends that item and the second 0 ends the collection.
    Bytes value{14};
    value.insert(value.end(), c.Index.begin(), c.Index.end());
    value.insert(value.end(), {1, 0, 0});
    const Bytes stream = OneValue(value);
    // The same value, without the form around it, goes straight to a TReader, to check that
    // skipping a value keeps the same rule as reading it.
    TMemoryStream skipped(value);
    TReader reader(skipped);
    if (c.Text) {
      const std::string text = OneValueText("<\n    [" + std::string(c.Text) + "] item\n    end>");
      EXPECT_EQ(ToText(stream), text);
      EXPECT_EQ(ToStream(text), stream);
      reader.SkipValue();
      // SkipValue must consume exactly the value, no byte more or less.
      EXPECT_EQ(skipped.Remaining(), 0u);
    } else {
      EXPECT_THROW(ToText(stream), EReadError);
      EXPECT_THROW(reader.SkipValue(), EReadError);
    }
  }
  // Nor does the text take one, or the writers write one.
  for (const char* index : {"Int64(5)", "5000000000", "'5'"}) {
    SCOPED_TRACE(index);
    // The parser refuses these indexes too, whether typed as Int64, too large for Int32, or a
    // string.
    EXPECT_THROW(ParseFormText(OneValueText(std::string("<[") + index + "] item end>")), EReadError);
  }
  TFormObject root = ParseFormText(OneValueText("<[5] item end>"));
  // The tree is altered by hand after parsing, since no reader here produces an Int64 index; both
  // writers must then refuse it.
  root.Props[0].Value.Collection[0].Index.Type = TValueType::vaInt64;
  TMemoryStream out;
  EXPECT_THROW(WriteFormStream(root, out), Exception);
  EXPECT_THROW(FormToText(root), EReadError);
}

TEST(FormText, SummaryShowsBinaryAsSizeAndChecksum) {
  TMemoryStream s(OneValue({10, 3, 0, 0, 0, 'a', 'b', 'c'}));
  TFormTextOptions options;
  options.SummariseBinary = true;
  // With SummariseBinary set, the three binary bytes are shown as their count and a CRC-32 in
  // hexadecimal, in place of the bytes themselves.
  EXPECT_EQ(FormToText(ReadFormStream(s), options), OneValueText("{3 bytes, crc32 352441C2}"));
}

TEST(FormText, FormFilesOfEitherKindBecomeStreams) {
  const Bytes stream = OneValue({2, 5});
  // A binary stream passes through unchanged, while form text is parsed and written, so both
  // inputs give the same bytes here.
  EXPECT_EQ(FormFileToStream(stream), stream);
  const std::string text = OneValueText("5");
  EXPECT_EQ(FormFileToStream(Bytes(text.begin(), text.end())), stream);
}

}  // namespace
