// Prints a form stream as indented text, for people reviewing the resource and for
// tests. Binary values show their length and a checksum; --region prints the
// rectangles of every "Mask2" instead, one "left top right bottom" per line.
//   formdump [--region] FILE
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ui/Classes.h"

namespace {

uint32_t Crc32(const std::vector<uint8_t>& bytes) {
  uint32_t crc = 0xFFFFFFFF;
  for (uint8_t b : bytes) {
    crc ^= b;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320 & (0u - (crc & 1)));
  }
  return ~crc;
}

std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') out += "''";
    else if (static_cast<unsigned char>(c) < 0x20) out += "#" + std::to_string(static_cast<unsigned char>(c));
    else out += c;
  }
  return out + "'";
}

class Dumper {
 public:
  Dumper(TReader& reader, bool regionOnly) : FReader(reader), FRegionOnly(regionOnly) {}

  void Component(int indent, int depth) {
    if (depth > TReader::kMaxDepth) throw EReadError("Components nested too deeply");
    if (FReader.NextValue() != TValueType::vaNull && (static_cast<uint8_t>(FReader.NextValue()) & 0xF0) == 0xF0) {
      const uint8_t flags = FReader.ReadByte() & 0x0F;
      if (flags & 2) FReader.ReadInteger();
    }
    const std::string className = FReader.ReadStr();
    const std::string name = FReader.ReadStr();
    Line(indent, "object " + name + ": " + className);
    while (!FReader.EndOfList()) {
      const std::string prop = FReader.ReadStr();
      if (FRegionOnly && prop == "Mask2" && FReader.NextValue() == TValueType::vaBinary) {
        PrintRegion(FReader.ReadBinary());
        continue;
      }
      const std::string value = Value(indent + 2, 0);
      Line(indent + 2, prop + " = " + value);
    }
    FReader.ReadListEnd();
    while (!FReader.EndOfList()) Component(indent + 2, depth + 1);
    FReader.ReadListEnd();
    Line(indent, "end");
  }

 private:
  void Line(int indent, const std::string& text) {
    if (!FRegionOnly) std::printf("%*s%s\n", indent, "", text.c_str());
  }

  std::string Value(int indent, int depth) {
    if (depth > 64) throw EReadError("Lists nested too deeply");
    switch (FReader.NextValue()) {
      case TValueType::vaInt8:
      case TValueType::vaInt16:
      case TValueType::vaInt32:
      case TValueType::vaInt64: return std::to_string(FReader.ReadInteger());
      case TValueType::vaExtended:
      case TValueType::vaSingle:
      case TValueType::vaDouble:
      case TValueType::vaCurrency:
      case TValueType::vaDate: {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.17g", FReader.ReadFloat());
        return buf;
      }
      case TValueType::vaString:
      case TValueType::vaLString:
      case TValueType::vaWString:
      case TValueType::vaUTF8String: return Quote(FReader.ReadString());
      case TValueType::vaIdent:
      case TValueType::vaFalse:
      case TValueType::vaTrue:
      case TValueType::vaNil:
      case TValueType::vaNull: return FReader.ReadIdent();
      case TValueType::vaBinary: {
        const std::vector<uint8_t> bytes = FReader.ReadBinary();
        char buf[64];
        std::snprintf(buf, sizeof buf, "{%zu bytes, crc32 %08" PRIX32 "}", bytes.size(), Crc32(bytes));
        return buf;
      }
      case TValueType::vaSet: {
        FReader.ReadValue();
        std::string out = "[";
        for (std::string s = FReader.ReadStr(); !s.empty(); s = FReader.ReadStr())
          out += (out.size() > 1 ? ", " : "") + s;
        return out + "]";
      }
      case TValueType::vaList: {
        FReader.ReadValue();
        std::string out = "(";
        while (!FReader.EndOfList()) out += " " + Value(indent, depth + 1);
        FReader.ReadListEnd();
        return out + " )";
      }
      case TValueType::vaCollection: {
        FReader.ReadValue();
        std::string out = "<";
        while (!FReader.EndOfList()) {
          const TValueType t = FReader.NextValue();
          if (t == TValueType::vaInt8 || t == TValueType::vaInt16 || t == TValueType::vaInt32)
            out += " [" + std::to_string(FReader.ReadInteger()) + "]";
          FReader.CheckValue(TValueType::vaList);
          out += " item";
          while (!FReader.EndOfList()) {
            const std::string name = FReader.ReadStr();
            out += " " + name + " = " + Value(indent, depth + 1);
          }
          FReader.ReadListEnd();
          out += " end";
        }
        FReader.ReadListEnd();
        return out + " >";
      }
    }
    throw EReadError("Invalid value type");
  }

  // The blob of "Mask2": a 32-bit size, then the region-data block.
  void PrintRegion(const std::vector<uint8_t>& blob) {
    TMemoryStream s(blob);
    const int32_t n = s.ReadInt32();
    if (n == 0) return;
    if (n < 32 || static_cast<uint64_t>(n) > s.Remaining()) throw EReadError("Mask2: bad region size");
    std::vector<int32_t> header(8);
    for (auto& v : header) v = s.ReadInt32();
    const uint32_t count = static_cast<uint32_t>(header[2]);
    if (count > static_cast<uint32_t>(n - 32) / 16) throw EReadError("Mask2: more rectangles than bytes");
    for (uint32_t i = 0; i < count; ++i) {
      const int32_t l = s.ReadInt32(), t = s.ReadInt32(), r = s.ReadInt32(), b = s.ReadInt32();
      std::printf("%d %d %d %d\n", l, t, r, b);
    }
  }

  TReader& FReader;
  bool FRegionOnly;
};

}  // namespace

int main(int argc, char** argv) {
  bool region = false;
  const char* path = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--region") == 0)
      region = true;
    else if (!path)
      path = argv[i];
    else
      path = nullptr, i = argc;
  }
  if (!path) {
    std::fprintf(stderr, "usage: formdump [--region] FILE\n");
    return 2;
  }
  try {
    TMemoryStream stream;
    stream.LoadFromFile(path);
    char sig[4];
    stream.ReadBuffer(sig, 4);
    if (std::memcmp(sig, "TPF0", 4) != 0) throw EReadError("not a form stream (no TPF0 signature)");
    TReader reader(stream);
    Dumper(reader, region).Component(0, 0);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "formdump: %s: %s\n", path, e.what());
    return 1;
  }
  return 0;
}
