/*
 * Checks TBitmap as a 32-bit pixel store: its empty start, sizing that keeps pixels and fills new
 * ones white, row layout and range checks, the owned canvas and OnChange. Loading and saving go
 * through BMP bytes, streams and files. The form-stream Data property is driven by hand through a
 * filer that only records the procs it is given. A dormant bitmap, whose pixels the platform
 * keeps, must draw from there and hand back identical pixels on any other access. Snapshot and
 * FillPattern come from the graphics test support header.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "tests/ui/graphics/GraphicsTestSupport.h"
#include "ui/Graphics.h"

namespace {

using gfxtest::FillPattern;
using gfxtest::Snapshot;

TEST(Bitmap, StartsEmptyAs32Bit) {
  TBitmap b;
  EXPECT_TRUE(b.Empty());
  EXPECT_EQ(b.Width(), 0);
  EXPECT_EQ(b.Height(), 0);
  EXPECT_EQ(b.PixelFormat(), pf32bit);
}

TEST(Bitmap, NewPixelsAreWhite) {
  TBitmap b(3, 2);
  EXPECT_FALSE(b.Empty());
  EXPECT_EQ(Snapshot(b), std::vector<uint32_t>(6, 0xFFFFFF));
}

TEST(Bitmap, WidthAndHeightAreSetIndependently) {
  TBitmap b;
  b.SetWidth(4);
  // With only the width set, the bitmap holds no pixels and still counts as empty.
  EXPECT_TRUE(b.Empty());
  EXPECT_EQ(b.Width(), 4);
  b.SetHeight(3);
  EXPECT_EQ(b.Width(), 4);
  EXPECT_EQ(b.Height(), 3);
  EXPECT_EQ(Snapshot(b), std::vector<uint32_t>(12, 0xFFFFFF));
}

TEST(Bitmap, ResizingKeepsPixelsInPlaceAndExposesWhite) {
  TBitmap b(3, 2);
  FillPattern(b, 1);
  const std::vector<uint32_t> before = Snapshot(b);
  b.SetSize(4, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x)
      EXPECT_EQ(b.ScanLine(y)[x], x < 3 && y < 2 ? before[size_t(y * 3 + x)] : 0xFFFFFFu) << x << "," << y;
  // Narrowing keeps the left columns: (1,1) still holds before[1 * 3 + 1], and row 2, added by the
  // resize above, stays white.
  b.SetWidth(2);
  EXPECT_EQ(b.ScanLine(1)[1], before[4]);
  EXPECT_EQ(b.ScanLine(2)[0], 0xFFFFFFu);
}

TEST(Bitmap, RowsAreContiguousTopDown) {
  TBitmap b(5, 3);
  // Rows follow one another with no padding, so the stride is the width in pixels and row y starts
  // y * 5 pixels after row 0.
  EXPECT_EQ(b.ScanLine(1), b.ScanLine(0) + 5);
  EXPECT_EQ(b.ScanLine(2), b.ScanLine(0) + 10);
  const os::PixelView v = b.View();
  EXPECT_EQ(v.Pixels, b.ScanLine(0));
  EXPECT_EQ(v.Width, 5);
  EXPECT_EQ(v.Height, 3);
  EXPECT_EQ(v.Stride, 5);
}

TEST(Bitmap, RefusesRowsAndSizesOutOfRange) {
  TBitmap b(2, 2);
  EXPECT_THROW(b.ScanLine(2), Exception);
  EXPECT_THROW(b.ScanLine(-1), Exception);
  EXPECT_THROW(b.SetSize(-1, 2), Exception);
  // 16385 is refused for one side alone; 16384 x 16384 passes that limit and fails on the total.
  EXPECT_THROW(b.SetSize(16385, 1), Exception);
  EXPECT_THROW(b.SetSize(16384, 16384), Exception);  // over the pixel budget
  // Every refused call leaves the size as it was.
  EXPECT_EQ(b.Width(), 2);
  EXPECT_EQ(b.Height(), 2);
}

TEST(Bitmap, CanvasIsOwnedStableAndFollowsTheSize) {
  TBitmap b(2, 2);
  TCanvas* c = b.Canvas();
  // The canvas is made once and kept; resizing doesn't replace it, and its clip rectangle grows to
  // the new 10 x 10.
  EXPECT_EQ(b.Canvas(), c);
  EXPECT_EQ(c->Bitmap(), &b);
  b.SetSize(10, 10);
  c->SetPixel(9, 9, clRed);
  EXPECT_EQ(b.ScanLine(9)[9], 0xFF0000u);
  EXPECT_EQ(c->ClipRect(), (TRect{0, 0, 10, 10}));
}

TEST(Bitmap, OnChangeFiresWhenTheImageChanges) {
  TBitmap b;
  int changes = 0;
  b.OnChange.Fn = [&](TObject* sender) {
    EXPECT_EQ(sender, &b);
    ++changes;
  };
  b.SetSize(2, 2);
  // Setting the same size again changes nothing and fires nothing, so only one change is counted
  // before the Assign.
  b.SetSize(2, 2);
  EXPECT_EQ(changes, 1);
  TBitmap other(1, 1);
  b.Assign(&other);
  EXPECT_EQ(changes, 2);
}

TEST(Bitmap, StreamRoundTripKeepsPixelsAndFormat) {
  for (TPixelFormat format : {pf24bit, pf32bit}) {
    TBitmap b(7, 5);
    FillPattern(b, 3);
    b.SetPixelFormat(format);
    TMemoryStream s;
    b.SaveToStream(s);
    // The file is a 54-byte header plus the rows. At 32 bits, 7 pixels take 28 bytes; at 24 bits
    // they take 21 bytes, padded to 24. For 5 rows that gives 140 and 120 bytes.
    EXPECT_EQ(s.Size(), format == pf32bit ? 54u + 7 * 4 * 5 : 54u + 24 * 5);
    TBitmap c;
    // Rewinding is needed because LoadFromStream reads from the current position, as the test
    // below shows.
    s.SetPosition(0);
    c.LoadFromStream(s);
    EXPECT_EQ(c.Width(), 7);
    EXPECT_EQ(c.Height(), 5);
    EXPECT_EQ(Snapshot(c), Snapshot(b));
    EXPECT_EQ(c.PixelFormat(), format);
  }
}

TEST(Bitmap, LoadingRemembersTheFileDepth) {
  // An 8-bit file saves again as 24-bit: only 24 and 32 bits are written.
  gfxtest::BmpFields fields;
  fields.Bpp = 8;
  // In a BMP a palette entry is blue, green, red, reserved, so index 0 reads as 0x030201.
  fields.Palette = {1, 2, 3, 0};
  fields.ColorsUsed = 1;
  fields.Pixels = {0, 0, 0, 0};
  TBitmap b;
  b.LoadFromBytes(gfxtest::BuildBmp(fields));
  EXPECT_EQ(b.PixelFormat(), pf24bit);
  EXPECT_EQ(b.ScanLine(0)[0], 0x030201u);
  // Byte 28 of a BMP holds the info header's bit count, so the save writes 24.
  EXPECT_EQ(b.SaveToBytes()[28], 24);
}

TEST(Bitmap, LoadsFromTheStreamPosition) {
  TBitmap b(2, 1);
  const std::vector<uint8_t> file = b.SaveToBytes();
  TMemoryStream s;
  // Three bytes come before the file; loading from position 3 must stop exactly at the file's end.
  s.Write("xyz", 3);
  s.Write(file.data(), file.size());
  s.SetPosition(3);
  TBitmap c;
  c.LoadFromStream(s);
  EXPECT_EQ(c.Width(), 2);
  EXPECT_EQ(s.Position(), s.Size());
}

TEST(Bitmap, ZeroLengthLoadsEmptyAndEmptySavesNothing) {
  TBitmap b(3, 3);
  TMemoryStream empty;
  // A zero-length stream empties the bitmap instead of failing.
  b.LoadFromStream(empty);
  EXPECT_TRUE(b.Empty());
  EXPECT_EQ(b.Width(), 0);
  EXPECT_EQ(b.Height(), 0);
  TMemoryStream out;
  b.SaveToStream(out);
  EXPECT_EQ(out.Size(), 0u);
}

TEST(Bitmap, AFailedLoadLeavesTheBitmapAlone) {
  TBitmap b(2, 2);
  FillPattern(b, 5);
  const std::vector<uint32_t> before = Snapshot(b);
  TMemoryStream s(std::vector<uint8_t>{'X', 'Y', 'Z'});
  try {
    b.LoadFromStream(s);
    FAIL() << "loaded garbage";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Bitmap image is not valid");
  }
  // The failed load changes no pixel.
  EXPECT_EQ(Snapshot(b), before);
}

TEST(Bitmap, FileRoundTrip) {
  // The random seed keeps the temp name apart between runs. The file is removed before the checks,
  // so a failing check doesn't leave it behind.
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() /
      ("p1_gfx_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + ".bmp");
  TBitmap b(4, 3);
  FillPattern(b, 9);
  b.SaveToFile(path.string());
  TBitmap c;
  c.LoadFromFile(path.string());
  std::filesystem::remove(path);
  EXPECT_EQ(Snapshot(c), Snapshot(b));
}

TEST(Bitmap, AFileThatIsNoBitmapIsNamedInTheError) {
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() /
      ("p1_gfx_bad_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + ".bmp");
  TMemoryStream(std::vector<uint8_t>{'X', 'Y', 'Z'}).SaveToFile(path.string());
  TBitmap b;
  try {
    b.LoadFromFile(path.string());
    ADD_FAILURE() << "loaded garbage";
  } catch (const EReadError& e) {
    // LoadFromFile throws EReadError, with the path in front of the loader's message.
    EXPECT_EQ(e.Message(), path.string() + ": Bitmap image is not valid");
  }
  std::filesystem::remove(path);
}

TEST(Bitmap, AssignCopiesPixelsAndSize) {
  TBitmap a(3, 4);
  FillPattern(a, 11);
  a.SetPixelFormat(pf24bit);
  TBitmap b(1, 1);
  b.Assign(&a);
  EXPECT_EQ(b.Width(), 3);
  EXPECT_EQ(b.Height(), 4);
  EXPECT_EQ(Snapshot(b), Snapshot(a));
  EXPECT_EQ(b.PixelFormat(), pf24bit);
  a.ScanLine(0)[0] = 0;
  // Assign copies the pixels, so writing to the source afterwards leaves the copy as it was.
  EXPECT_NE(b.ScanLine(0)[0], 0u);  // a copy, not shared

  TFont font;
  // A font is no bitmap, and assigning it throws.
  EXPECT_THROW(b.Assign(&font), Exception);
}

// A filer that only records what a persistent defines, to run its procs by hand.
class RecordingFiler : public TFiler {
 public:
  explicit RecordingFiler(TStream& s) : TFiler(s) {}
  // Plain properties are ignored; only the binary one is kept, with both procs and its data flag.
  void DefineProperty(std::string_view, TReaderProc, TWriterProc, bool) override {}
  void DefineBinaryProperty(std::string_view name, TStreamProc read, TStreamProc write,
                            bool hasData) override {
    Name = name;
    Read = std::move(read);
    Write = std::move(write);
    HasData = hasData;
  }
  std::string Name;
  TStreamProc Read, Write;
  bool HasData = false;
};

TEST(Bitmap, FormStreamDataIsALengthThenTheFile) {
  TBitmap b(3, 2);
  FillPattern(b, 13);
  TMemoryStream unused;
  RecordingFiler filer(unused);
  // DefineProperties hands the filer one binary property, Data, and reports data because the
  // bitmap has pixels.
  b.DefineProperties(filer);
  EXPECT_EQ(filer.Name, "Data");
  EXPECT_TRUE(filer.HasData);

  TMemoryStream data;
  filer.Write(data);
  const std::vector<uint8_t> file = b.SaveToBytes();
  // Data is a 32-bit length followed by the same bytes SaveToBytes gives.
  ASSERT_EQ(data.Size(), 4 + file.size());
  data.SetPosition(0);
  EXPECT_EQ(data.ReadInt32(), int32_t(file.size()));

  TBitmap c;
  RecordingFiler reader(unused);
  c.DefineProperties(reader);
  // A new, empty bitmap reports no data.
  EXPECT_FALSE(reader.HasData);
  data.SetPosition(0);
  reader.Read(data);
  EXPECT_EQ(Snapshot(c), Snapshot(b));

  TMemoryStream overlong;
  // A length of 1000, past the bytes that follow, must throw instead of reading beyond them.
  overlong.WriteInt32(1000);
  overlong.Write(file.data(), file.size());
  overlong.SetPosition(0);
  EXPECT_THROW(reader.Read(overlong), Exception);
}

// A dormant bitmap's pixels are kept by the platform (the headless one keeps a
// copy). Drawing it reads only what it draws and leaves it dormant; any other
// access takes the pixels back, every bit of them.
TEST(Bitmap, ADormantBitmapDrawsAndComesBackWithTheSamePixels) {
  TBitmap source(13, 9);
  FillPattern(source, 21);
  // Bits above the colour must survive dormancy as well, so the comparisons cover all 32 bits.
  source.ScanLine(4)[6] |= 0xA5000000u;  // bits a 32-bit file may carry above the colour
  const std::vector<uint32_t> pixels = Snapshot(source);

  struct Case {
    const char* Name;
    int OriginX, OriginY;
    TRect Clip;  // target coordinates
    int X, Y;    // where the bitmap is drawn, canvas coordinates
  };
  // The clips and origins cover a draw fully inside, one cut by the edges, one inside a band with
  // a shifted origin, one between side clips, and one entirely outside.
  const Case cases[] = {
      {"whole, inside", 0, 0, {0, 0, 20, 16}, 3, 2},
      {"cut by the target's edges", 0, 0, {0, 0, 20, 16}, 12, -4},
      {"a band through the middle", 0, -3, {0, 0, 20, 4}, 2, 1},
      {"clip left and right", 2, 0, {5, 0, 9, 16}, 0, 0},
      {"nothing of it shows", 0, 0, {0, 0, 20, 16}, 30, 0},
  };
  for (const Case& c : cases) {
    TBitmap awake, target(20, 16), expected(20, 16);
    awake.Assign(&source);
    FillPattern(target, 5);
    FillPattern(expected, 5);
    // The expected result is drawn from the awake bitmap before it goes dormant, so both draws see
    // the same pixels.
    TCanvas(&expected, c.OriginX, c.OriginY, c.Clip).Draw(c.X, c.Y, awake);
    awake.Dormant();
    ASSERT_TRUE(awake.IsDormant()) << c.Name;
    TCanvas(&target, c.OriginX, c.OriginY, c.Clip).Draw(c.X, c.Y, awake);
    EXPECT_EQ(Snapshot(target), Snapshot(expected)) << c.Name;
    // Drawing reads from the platform's copy and doesn't wake the bitmap; the Snapshot after it
    // does wake it, and must give back every pixel.
    EXPECT_TRUE(awake.IsDormant()) << c.Name;
    EXPECT_EQ(Snapshot(awake), pixels) << c.Name;
    EXPECT_FALSE(awake.IsDormant()) << c.Name;
  }

  // Everything else that touches the pixels sees them as they were.
  const auto dormant = [&] {
    auto b = std::make_unique<TBitmap>();
    b->Assign(&source);
    b->Dormant();
    return b;
  };
  auto b = dormant();
  EXPECT_EQ(b->Canvas()->Pixels(6, 4), PixelToColor(pixels[4 * 13 + 6]));
  EXPECT_FALSE(b->IsDormant());
  b = dormant();
  // Growing by one column keeps the old pixels in place, so (12, 8) still holds the original.
  b->SetSize(14, 9);
  EXPECT_EQ(b->ScanLine(8)[12], pixels[8 * 13 + 12]);
  b = dormant();
  TBitmap copy;
  copy.Assign(b.get());
  EXPECT_EQ(Snapshot(copy), pixels);
  b = dormant();
  EXPECT_EQ(b->SaveToBytes(), source.SaveToBytes());
  b = dormant();
  TBitmap other(2, 2);
  // CopyRect reads from a dormant source canvas, and (6, 4) of the source lands at (0, 0).
  other.Canvas()->CopyRect(TRect{0, 0, 2, 2}, *b->Canvas(), TRect{6, 4, 8, 6});
  EXPECT_EQ(other.ScanLine(0)[0], pixels[4 * 13 + 6]);

  TBitmap empty;
  // An empty bitmap has nothing to hand over and stays awake.
  empty.Dormant();
  EXPECT_FALSE(empty.IsDormant());
}

// A picture read with a form goes to the platform a band of rows at a time, or,
// from the program's own resources (a lasting stream), stays in the file and is
// decoded where it is drawn. RLE files, which decode only whole, go dormant too.
TEST(Bitmap, LoadingDormantGivesThePixelsOfAPlainLoad) {
  // P1_FIXTURES_DIR points at the fixtures. The four files cover 24-bit, 32-bit, a top-down
  // palette file and an RLE one.
  const std::filesystem::path suite = std::filesystem::path(P1_FIXTURES_DIR) / "bmpsuite";
  for (const char* name : {"g/rgb24.bmp", "g/rgb32.bmp", "g/pal8topdown.bmp", "g/pal8rle.bmp"}) {
    const std::vector<uint8_t> file = gfxtest::ReadFile((suite / name).string());
    ASSERT_FALSE(file.empty()) << name;
    TBitmap plain;
    plain.LoadFromBytes(file);
    // Each file is loaded from a stream of both kinds, and both must give the same pixels as
    // LoadFromBytes.
    for (const bool lasting : {false, true}) {
      const std::string what = std::string(name) + (lasting ? ", lasting" : "");
      TBitmap dormant;
      TBytesStream stream(file, lasting);
      dormant.LoadDormant(stream);
      // LoadDormant consumes the whole file in either case.
      EXPECT_EQ(stream.Position(), int64_t(file.size())) << what;
      EXPECT_TRUE(dormant.IsDormant()) << what;
      EXPECT_EQ(dormant.Width(), plain.Width()) << what;
      EXPECT_EQ(dormant.PixelFormat(), plain.PixelFormat()) << what;
      // Drawn a part at a time (a band of a form, a clipped block), it stays dormant.
      for (const TRect clip : {TRect{0, 0, 140, 5}, TRect{3, 10, 40, 30}}) {
        TBitmap want(140, 80), got(140, 80);
        // With origin (0, -7) and these clip rectangles, only part of the picture is drawn; the
        // dormant draw must match the plain one pixel for pixel.
        TCanvas(&want, 0, -7, clip).Draw(1, 2, plain);
        TCanvas(&got, 0, -7, clip).Draw(1, 2, dormant);
        EXPECT_EQ(Snapshot(got), Snapshot(want)) << what;
        EXPECT_TRUE(dormant.IsDormant()) << what;
      }
      EXPECT_EQ(Snapshot(dormant), Snapshot(plain)) << what;
    }
  }

  // A file that can't be read leaves the bitmap as it was.
  std::vector<uint8_t> broken = gfxtest::ReadFile((suite / "g/rgb24.bmp").string());
  // Half a file is enough to make the load fail; both stream kinds must leave the pixels
  // untouched.
  broken.resize(broken.size() / 2);
  for (const bool lasting : {false, true}) {
    TBitmap b(3, 2);
    FillPattern(b, 7);
    const std::vector<uint32_t> before = Snapshot(b);
    TBytesStream stream(broken, lasting);
    EXPECT_THROW(b.LoadDormant(stream), Exception);
    EXPECT_EQ(Snapshot(b), before);
  }
}

}  // namespace
