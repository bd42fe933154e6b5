// Text through FreeType with faces found by fontconfig, both loaded with dlopen
// on the first Measure or Render, so a program that draws no text never maps them.
//
// Supports: fontconfig matching by family, weight (Bold) and slant (Italic), with
// fontconfig's synthetic emboldening and a synthetic oblique when the match has no
// italic; "MS Sans Serif", "MS Shell Dlg" and an empty name as the default
// "sans-serif"; character height (Height < 0) and cell height (Height > 0) as GDI
// means them, with ascent and descent from the OS/2 win metrics where present;
// pair kerning from a 'kern' table; a fallback to the default face for characters
// the matched face lacks; underline and strike-out lines; grey, mono and colour
// (alpha) glyph bitmaps.
// Does not: shape text (no ligatures, no GPOS kerning, no bidi), break lines, or
// draw C0 control characters (they are zero-width). Without the libraries or a
// usable face, Measure estimates from the height and Render gives a blank mask.

#include "os/freetype/FreeTypeText.h"
#include "os/Utf8.h"

#include <dlfcn.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace os::freetype {
namespace {

// Bounds that keep a hostile FontSpec from asking for absurd allocations.
constexpr int kMaxPixelHeight = 1024;
constexpr int kMaxMaskWidth = 1 << 16;
constexpr size_t kMaxCachedFaces = 32;

std::u32string Decode(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  // Malformed input yields U+FFFD per maximal ill-formed subpart.
  for (size_t i = 0; i < s.size();) {
    const os::utf8::Char c = os::utf8::At(s, i);
    out.push_back(c.Code);
    i += c.Length;
  }
  return out;
}

bool IsControl(char32_t c) {
  return c < 0x20 || c == 0x7F;
}

template <class F>
bool Take(void* lib, const char* name, F*& fn) {
  fn = reinterpret_cast<F*>(dlsym(lib, name));
  return fn != nullptr;
}

// The functions taken from the two libraries. Optional ones may stay null.
struct Api {
  decltype(&::FT_Init_FreeType) InitFreeType = nullptr;
  decltype(&::FT_New_Face) NewFace = nullptr;
  decltype(&::FT_Done_Face) DoneFace = nullptr;
  decltype(&::FT_Set_Char_Size) SetCharSize = nullptr;
  decltype(&::FT_Select_Size) SelectSize = nullptr;
  decltype(&::FT_Get_Char_Index) GetCharIndex = nullptr;
  decltype(&::FT_Load_Glyph) LoadGlyph = nullptr;
  decltype(&::FT_Render_Glyph) RenderGlyph = nullptr;
  decltype(&::FT_Get_Kerning) GetKerning = nullptr;       // optional
  decltype(&::FT_Get_Sfnt_Table) GetSfntTable = nullptr;  // optional
  decltype(&::FT_GlyphSlot_Embolden) Embolden = nullptr;  // optional
  decltype(&::FT_GlyphSlot_Oblique) Oblique = nullptr;    // optional

  decltype(&::FcInitLoadConfigAndFonts) FcInitLoadConfigAndFonts = nullptr;
  decltype(&::FcPatternCreate) FcPatternCreate = nullptr;
  decltype(&::FcPatternDestroy) FcPatternDestroy = nullptr;
  decltype(&::FcPatternAddString) FcPatternAddString = nullptr;
  decltype(&::FcPatternAddInteger) FcPatternAddInteger = nullptr;
  decltype(&::FcPatternAddDouble) FcPatternAddDouble = nullptr;
  decltype(&::FcConfigSubstitute) FcConfigSubstitute = nullptr;
  decltype(&::FcDefaultSubstitute) FcDefaultSubstitute = nullptr;
  decltype(&::FcFontMatch) FcFontMatch = nullptr;
  decltype(&::FcPatternGetString) FcPatternGetString = nullptr;
  decltype(&::FcPatternGetInteger) FcPatternGetInteger = nullptr;
  decltype(&::FcPatternGetBool) FcPatternGetBool = nullptr;

  bool Load(void* ft, void* fc) {
    Take(ft, "FT_Get_Kerning", GetKerning);
    Take(ft, "FT_Get_Sfnt_Table", GetSfntTable);
    Take(ft, "FT_GlyphSlot_Embolden", Embolden);
    Take(ft, "FT_GlyphSlot_Oblique", Oblique);
    return Take(ft, "FT_Init_FreeType", InitFreeType) && Take(ft, "FT_New_Face", NewFace) &&
           Take(ft, "FT_Done_Face", DoneFace) && Take(ft, "FT_Set_Char_Size", SetCharSize) &&
           Take(ft, "FT_Select_Size", SelectSize) && Take(ft, "FT_Get_Char_Index", GetCharIndex) &&
           Take(ft, "FT_Load_Glyph", LoadGlyph) && Take(ft, "FT_Render_Glyph", RenderGlyph) &&
           Take(fc, "FcInitLoadConfigAndFonts", FcInitLoadConfigAndFonts) &&
           Take(fc, "FcPatternCreate", FcPatternCreate) && Take(fc, "FcPatternDestroy", FcPatternDestroy) &&
           Take(fc, "FcPatternAddString", FcPatternAddString) &&
           Take(fc, "FcPatternAddInteger", FcPatternAddInteger) &&
           Take(fc, "FcPatternAddDouble", FcPatternAddDouble) &&
           Take(fc, "FcConfigSubstitute", FcConfigSubstitute) &&
           Take(fc, "FcDefaultSubstitute", FcDefaultSubstitute) && Take(fc, "FcFontMatch", FcFontMatch) &&
           Take(fc, "FcPatternGetString", FcPatternGetString) &&
           Take(fc, "FcPatternGetInteger", FcPatternGetInteger) &&
           Take(fc, "FcPatternGetBool", FcPatternGetBool);
  }
};

// What fontconfig chose for a name and style.
struct Match {
  std::string File;
  int Index = 0;
  bool Embolden = false;
  bool Oblique = false;
};

struct GlyphRef {
  struct Face* Owner = nullptr;  // the face that has the glyph (the primary or the fallback)
  FT_UInt Index = 0;
  FT_Pos Advance = 0;  // 26.6
};

// An opened face set to one size. Its metrics are whole pixels.
struct Face {
  FT_Face Ft = nullptr;
  Match From;
  int Ascent = 0, Descent = 0;
  int UnderlinePos = 0, UnderlineThickness = 1;  // rows below the baseline, thickness
  int StrikePos = 0, StrikeThickness = 1;        // rows above the baseline
  Face* Fallback = nullptr;                      // for characters this face lacks
  std::unordered_map<char32_t, GlyphRef> Glyphs;
};

std::string Lower(std::string_view s) {
  std::string r(s);
  for (auto& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

// The family fontconfig should look for: the names the components use for the
// system's dialog font stand for the default sans-serif face.
std::string FamilyFor(const std::string& name) {
  const std::string n = Lower(name);
  if (n.empty() || n == "ms sans serif" || n == "ms shell dlg" || n == "ms shell dlg 2" || n == "default")
    return "sans-serif";
  return name;
}

int Round(double v) {
  return static_cast<int>(std::lround(v));
}

class FtText final : public os::Text {
 public:
  os::TextExtent Measure(const os::FontSpec& f, std::string_view utf8) override {
    std::lock_guard lock(mutex_);
    Layout l = Lay(f, utf8);
    return l.Extent;
  }

  os::TextMask Render(const os::FontSpec& f, std::string_view utf8) override {
    std::lock_guard lock(mutex_);
    Layout l = Lay(f, utf8);
    os::TextMask m;
    m.Extent = l.Extent;
    m.Coverage.assign(static_cast<size_t>(l.Extent.Width) * static_cast<size_t>(l.Extent.Height), 0);
    if (!l.Primary || m.Coverage.empty()) return m;
    for (const Placed& p : l.Glyphs) Draw(*p.Glyph, p.X, l.Extent, m.Coverage);
    Lines(f, *l.Primary, l.Extent, m.Coverage);
    return m;
  }

 private:
  struct Placed {
    const GlyphRef* Glyph;
    int X;  // pen position on the baseline, whole pixels
  };
  struct Layout {
    os::TextExtent Extent;
    Face* Primary = nullptr;  // null: estimated
    std::vector<Placed> Glyphs;
  };

  // Loads both libraries once; remembers a failure so it is not retried per call.
  bool Ready() {
    if (tried_) return library_ != nullptr;
    tried_ = true;
    void* ft = dlopen("libfreetype.so.6", RTLD_LAZY | RTLD_LOCAL);
    void* fc = dlopen("libfontconfig.so.1", RTLD_LAZY | RTLD_LOCAL);
    if (!ft || !fc || !api_.Load(ft, fc)) return false;
    config_ = api_.FcInitLoadConfigAndFonts();
    if (!config_) return false;
    FT_Library lib = nullptr;
    if (api_.InitFreeType(&lib) != 0) return false;
    library_ = lib;
    return true;
  }

  bool FindMatch(const std::string& family, unsigned style, Match& out) {
    const auto key = std::make_pair(Lower(family), style & (os::Bold | os::Italic));
    if (auto it = matches_.find(key); it != matches_.end()) {
      out = it->second;
      return !out.File.empty();
    }
    Match m;
    FcPattern* p = api_.FcPatternCreate();
    if (p) {
      api_.FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
      api_.FcPatternAddInteger(p, FC_WEIGHT, (style & os::Bold) ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
      api_.FcPatternAddInteger(p, FC_SLANT, (style & os::Italic) ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
      api_.FcConfigSubstitute(config_, p, FcMatchPattern);
      api_.FcDefaultSubstitute(p);
      FcResult res = FcResultNoMatch;
      FcPattern* found = api_.FcFontMatch(config_, p, &res);
      if (found) {
        FcChar8* file = nullptr;
        if (api_.FcPatternGetString(found, FC_FILE, 0, &file) == FcResultMatch && file)
          m.File = reinterpret_cast<const char*>(file);
        int index = 0;
        if (api_.FcPatternGetInteger(found, FC_INDEX, 0, &index) == FcResultMatch) m.Index = index;
        FcBool embolden = FcFalse;
        if (api_.FcPatternGetBool(found, FC_EMBOLDEN, 0, &embolden) == FcResultMatch)
          m.Embolden = embolden != FcFalse;
        int slant = FC_SLANT_ROMAN;
        api_.FcPatternGetInteger(found, FC_SLANT, 0, &slant);
        m.Oblique = (style & os::Italic) && slant == FC_SLANT_ROMAN;
        api_.FcPatternDestroy(found);
      }
      api_.FcPatternDestroy(p);
    }
    matches_[key] = m;
    out = m;
    return !m.File.empty();
  }

  // Sets the size: a negative height is the em in pixels, a positive one the cell
  // (ascent + descent). Fills the face's whole-pixel metrics.
  bool Size(Face& face, int height) {
    FT_Face ft = face.Ft;
    if (!FT_IS_SCALABLE(ft)) {
      if (ft->num_fixed_sizes <= 0) return false;
      const int want = std::abs(height);
      int best = 0;
      for (int i = 1; i < ft->num_fixed_sizes; ++i)
        if (std::abs(ft->available_sizes[i].height - want) <
            std::abs(ft->available_sizes[best].height - want))
          best = i;
      if (api_.SelectSize(ft, best) != 0) return false;
      face.Ascent = static_cast<int>((ft->size->metrics.ascender + 32) >> 6);
      face.Descent = static_cast<int>((-ft->size->metrics.descender + 32) >> 6);
      face.UnderlinePos = 1;
      face.StrikePos = face.Ascent / 3;
      return true;
    }
    double asc = ft->ascender, desc = -ft->descender;
    double strikePos = 0, strikeSize = 0;
    if (api_.GetSfntTable) {
      // GDI's cell is winAscent + winDescent; the hhea values are the fallback.
      if (auto* os2 = static_cast<TT_OS2*>(api_.GetSfntTable(ft, FT_SFNT_OS2));
          os2 && os2->version != 0xFFFF) {
        if (os2->usWinAscent + os2->usWinDescent > 0) asc = os2->usWinAscent, desc = os2->usWinDescent;
        strikePos = os2->yStrikeoutPosition;
        strikeSize = os2->yStrikeoutSize;
      }
    }
    if (asc + desc <= 0) asc = ft->units_per_EM * 0.8, desc = ft->units_per_EM * 0.2;
    const double upem = ft->units_per_EM > 0 ? ft->units_per_EM : 2048;
    const double em = height < 0 ? -height : height * upem / (asc + desc);
    const double scale = em / upem;  // pixels per font unit
    if (api_.SetCharSize(ft, 0, std::max<FT_F26Dot6>(64, std::lround(em * 64)), 72, 72) != 0) return false;
    face.Ascent = Round(asc * scale);
    face.Descent = height < 0 ? Round(desc * scale) : height - face.Ascent;
    face.UnderlinePos = std::max(1, Round(-ft->underline_position * scale));
    face.UnderlineThickness = std::max(1, Round(ft->underline_thickness * scale));
    face.StrikePos = strikePos > 0 ? Round(strikePos * scale) : Round(em * 0.27);
    face.StrikeThickness = std::max(1, strikeSize > 0 ? Round(strikeSize * scale) : face.UnderlineThickness);
    return true;
  }

  // Never flushes the cache, so faces opened earlier in the same call stay valid.
  Face* Open(const Match& m, int height) {
    const auto key = std::make_tuple(m.File, m.Index, m.Embolden, m.Oblique, height);
    if (auto it = faces_.find(key); it != faces_.end()) return it->second.get();
    auto face = std::make_unique<Face>();
    face->From = m;
    if (api_.NewFace(library_, m.File.c_str(), m.Index, &face->Ft) != 0 || !face->Ft) return nullptr;
    if (!Size(*face, height)) {
      api_.DoneFace(face->Ft);
      return nullptr;
    }
    return (faces_[key] = std::move(face)).get();
  }

  void Flush() {
    for (auto& [key, face] : faces_) api_.DoneFace(face->Ft);
    faces_.clear();
  }

  static int PixelHeight(int height) {
    if (height == 0) height = -11;
    return std::clamp(height, -kMaxPixelHeight, kMaxPixelHeight);
  }

  Face* FaceFor(const os::FontSpec& f) {
    if (!Ready()) return nullptr;
    // A call opens at most two faces; flushing only here keeps every pointer of
    // this call valid (faces point at each other only within one generation).
    if (faces_.size() + 2 > kMaxCachedFaces) Flush();
    const int height = PixelHeight(f.Height);
    Match m;
    if (!FindMatch(FamilyFor(f.Name), f.Style, m)) return nullptr;
    Face* face = Open(m, height);
    if (!face || face->Fallback) return face;
    Match fb;
    if (FindMatch("sans-serif", f.Style, fb) && (fb.File != m.File || fb.Index != m.Index))
      face->Fallback = Open(fb, height);
    return face;
  }

  FT_Int32 LoadFlags() const { return FT_LOAD_DEFAULT | FT_LOAD_TARGET_LIGHT | FT_LOAD_COLOR; }

  // Loads the glyph into its face's slot, with the synthetic styles applied.
  bool Load(const GlyphRef& g) {
    Face& face = *g.Owner;
    if (api_.LoadGlyph(face.Ft, g.Index, LoadFlags()) != 0) return false;
    if (face.From.Oblique && api_.Oblique) api_.Oblique(face.Ft->glyph);
    if (face.From.Embolden && api_.Embolden) api_.Embolden(face.Ft->glyph);
    return true;
  }

  const GlyphRef* Glyph(Face& face, char32_t c) {
    if (auto it = face.Glyphs.find(c); it != face.Glyphs.end()) return &it->second;
    GlyphRef g{&face, api_.GetCharIndex(face.Ft, c), 0};
    if (g.Index == 0 && face.Fallback) {
      if (FT_UInt i = api_.GetCharIndex(face.Fallback->Ft, c)) g = GlyphRef{face.Fallback, i, 0};
    }
    if (Load(g)) g.Advance = g.Owner->Ft->glyph->advance.x;
    return &(face.Glyphs[c] = g);
  }

  static os::TextExtent Estimate(const os::FontSpec& f, const std::u32string& text) {
    const int h = PixelHeight(f.Height);
    const double em = h < 0 ? -h : h / 1.164;
    os::TextExtent e;
    e.Height = h < 0 ? Round(em * 1.164) : h;
    e.Ascent = Round(e.Height * 0.8);
    double w = 0;
    for (char32_t c : text)
      if (!IsControl(c)) w += em * (c == U' ' ? 0.32 : 0.56);
    e.Width = std::min(Round(w), kMaxMaskWidth);
    return e;
  }

  Layout Lay(const os::FontSpec& f, std::string_view utf8) {
    const std::u32string text = Decode(utf8);
    Layout l;
    l.Primary = FaceFor(f);
    if (!l.Primary) {
      l.Extent = Estimate(f, text);
      return l;
    }
    Face& face = *l.Primary;
    FT_Pos pen = 0;
    const GlyphRef* prev = nullptr;
    for (char32_t c : text) {
      if (IsControl(c)) continue;
      const GlyphRef* g = Glyph(face, c);
      if (prev && prev->Owner == g->Owner && api_.GetKerning && FT_HAS_KERNING(g->Owner->Ft)) {
        FT_Vector k{0, 0};
        if (api_.GetKerning(g->Owner->Ft, prev->Index, g->Index, FT_KERNING_DEFAULT, &k) == 0) pen += k.x;
      }
      l.Glyphs.push_back({g, static_cast<int>((pen + 32) >> 6)});
      pen += g->Advance;
      prev = g;
    }
    l.Extent.Width = std::clamp(static_cast<int>((pen + 32) >> 6), 0, kMaxMaskWidth);
    l.Extent.Ascent = face.Ascent;
    l.Extent.Height = face.Ascent + face.Descent;
    return l;
  }

  void Draw(const GlyphRef& g, int penX, const os::TextExtent& e, std::vector<uint8_t>& mask) {
    if (!Load(g)) return;
    FT_GlyphSlot slot = g.Owner->Ft->glyph;
    if (slot->format != FT_GLYPH_FORMAT_BITMAP && api_.RenderGlyph(slot, FT_RENDER_MODE_NORMAL) != 0) return;
    const FT_Bitmap& b = slot->bitmap;
    if (!b.buffer) return;
    const int x0 = penX + slot->bitmap_left;
    const int y0 = e.Ascent - slot->bitmap_top;
    const int rows = static_cast<int>(b.rows), cols = static_cast<int>(b.width);
    for (int r = 0; r < rows; ++r) {
      const int y = y0 + r;
      if (y < 0 || y >= e.Height) continue;
      const unsigned char* src = b.pitch >= 0 ? b.buffer + static_cast<ptrdiff_t>(r) * b.pitch
                                              : b.buffer + static_cast<ptrdiff_t>(rows - 1 - r) * -b.pitch;
      uint8_t* dst = mask.data() + static_cast<size_t>(y) * e.Width;
      for (int c = 0; c < cols; ++c) {
        const int x = x0 + c;
        if (x < 0 || x >= e.Width) continue;
        int v;
        switch (b.pixel_mode) {
          case FT_PIXEL_MODE_GRAY:
            v = b.num_grays > 1 && b.num_grays != 256 ? src[c] * 255 / (b.num_grays - 1) : src[c];
            break;
          case FT_PIXEL_MODE_MONO:
            v = (src[c >> 3] & (0x80 >> (c & 7))) ? 255 : 0;
            break;
          case FT_PIXEL_MODE_BGRA:
            v = src[c * 4 + 3];
            break;
          default:
            v = 0;
        }
        dst[x] = static_cast<uint8_t>(std::min(255, dst[x] + v));  // adjacent edges add up
      }
    }
  }

  static void Fill(int top, int thickness, const os::TextExtent& e, std::vector<uint8_t>& mask) {
    top = std::clamp(top, 0, std::max(0, e.Height - thickness));
    for (int y = top; y < std::min(e.Height, top + thickness); ++y)
      std::fill_n(mask.begin() + static_cast<ptrdiff_t>(y) * e.Width, e.Width, uint8_t{255});
  }

  static void Lines(const os::FontSpec& f, const Face& face, const os::TextExtent& e,
                    std::vector<uint8_t>& mask) {
    if (f.Style & os::Underline)
      Fill(e.Ascent + face.UnderlinePos - face.UnderlineThickness / 2, face.UnderlineThickness, e, mask);
    if (f.Style & os::StrikeOut) Fill(e.Ascent - face.StrikePos, face.StrikeThickness, e, mask);
  }

  std::mutex mutex_;
  bool tried_ = false;
  Api api_;
  FT_Library library_ = nullptr;
  FcConfig* config_ = nullptr;
  std::map<std::pair<std::string, unsigned>, Match> matches_;
  std::map<std::tuple<std::string, int, bool, bool, int>, std::unique_ptr<Face>> faces_;
};

}  // namespace

os::Text& Engine() {
  // Never destroyed: forms destroyed during static destruction may still measure text.
  static auto* engine = new FtText();
  return *engine;
}

}  // namespace os::freetype

// Fontconfig's configuration parser leaks a few small blocks (inside libfontconfig,
// not through us); every program that draws text links this file, so LeakSanitizer
// is told here. The one definition in the project: extend it rather than adding another.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
