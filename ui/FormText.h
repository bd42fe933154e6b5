// The form stream as a tree of objects, properties and values, read and written
// through the filer, and its text form:
//
//   object Form1: TForm1
//     Caption = 'Form1'
//     Font.Height = -11
//     inline Frame1: TFrame1 [2]
//     end
//   end
//
// Values: integers (12, -3, $FF), floats (1.5 Extended, 1.5s Single, 1.5c Currency,
// 1.5d Date, Double(1.5)), strings ('It''s', #1055#1088 for characters outside
// ASCII, pieces joined by +), identifiers, True, False, nil, sets [a, b], lists
// ( ... ), collections < [N] item ... end >, binary data { hex }.
//
// The tree keeps every value exactly as stored, so binary -> text -> binary gives
// the same bytes. Where a stream uses an encoding the text would not choose by
// itself (an Int32 that fits in Int8, a long string that fits in a short one, a
// float whose decimal form would not read back to the same bits), the text names
// it: Int32(5), LString('abc'), WString('abc'), UTF8String('abc'),
// Extended($3FFF8000000000000000) (the value's bytes, most significant first).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ui/Classes.h"

struct TFormProperty;

struct TFormCollectionItem;

struct TFormValue {
  TValueType Type = TValueType::vaNil;
  int64_t Int = 0;                 // integers; Currency as stored (value * 10000)
  std::array<uint8_t, 10> Raw{};   // Extended, Single, Double, Date: the stored bytes
  std::string Bytes;               // short, long and UTF-8 strings, identifiers, binary data
  std::u16string Wide;             // wide strings
  std::vector<std::string> Names;  // set elements
  std::vector<TFormValue> Items;   // list
  std::vector<TFormCollectionItem> Collection;
};

struct TFormProperty {
  std::string Name;
  TFormValue Value;
};

struct TFormCollectionItem {
  bool HasIndex = false;
  TFormValue Index;  // an integer value
  std::vector<TFormProperty> Props;
};

struct TFormObject {
  TFilerFlags Flags = 0;
  TFormValue ChildPos;  // an integer value, when Flags has ffChildPos
  std::string ClassName;
  std::string Name;
  std::vector<TFormProperty> Props;
  std::vector<TFormObject> Children;
};

// Whether the bytes start with the form stream's signature.
bool IsFormStream(std::span<const uint8_t> bytes);

// A whole form stream ("TPF0", one object, nothing after it). EReadError naming the
// fault, with the path of the object and property where it lies.
TFormObject ReadFormStream(TStream& stream);
void WriteFormStream(const TFormObject& root, TStream& stream);

struct TFormTextOptions {
  // Binary data as its size and checksum instead of its bytes: a summary for people.
  bool SummariseBinary = false;
};
std::string FormToText(const TFormObject& root, const TFormTextOptions& options = {});
// EReadError "line L, column C: fault" for text that is not a form.
TFormObject ParseFormText(std::string_view text);

// A form file in either form, as its stream.
std::vector<uint8_t> FormFileToStream(std::span<const uint8_t> bytes);
