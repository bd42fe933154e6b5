/*
 * Holds the control tree: a TWinControl keeps its children in FControls, and each child points
 * back through FParent, which SetParent, InsertControl and RemoveControl keep in step. Moving,
 * resizing, showing or aligning a control marks rectangles of its parent form through Invalidate,
 * and aligned children are laid out by the parent's AlignControls. Painting walks the tree from a
 * form: PaintControls hands each TGraphicControl a canvas bound to the form's buffer, while
 * PaintControlsScaled sends it to PaintScaled, which paints at one pixel per unit and enlarges the
 * result into device pixels. Canvas access outside a paint pass is bound to no pixels at all.
 */
#include "ui/Controls.h"

#include <algorithm>
#include <cmath>

#include "ui/Forms.h"
#include "ui/Resample.h"

// Listed in the same order as the TAlign enumerators, so an enum value indexes its name.
const std::vector<std::string> kAlignNames = {"alNone", "alTop", "alBottom", "alLeft", "alRight", "alClient"};

// Each edge is converted on its own with os::ToDevice and then shifted by At into Target's pixels.
TRect TScaledBand::ToTarget(TRect units) const {
  return TRect{os::ToDevice(units.Left, Scale) - At.X, os::ToDevice(units.Top, Scale) - At.Y,
               os::ToDevice(units.Right, Scale) - At.X, os::ToDevice(units.Bottom, Scale) - At.Y};
}

// ---------------------------------------------------------------------------
// TControl

P1_CLASS_INFO(TControl, TComponent, nullptr, {
  Prop::Int<C>("Left", &C::Left, &C::SetLeft),
  Prop::Int<C>("Top", &C::Top, &C::SetTop),
  Prop::Int<C>("Width", &C::Width, &C::SetWidth),
  Prop::Int<C>("Height", &C::Height, &C::SetHeight),
  Prop::Int<C>("Cursor", &C::Cursor, &C::SetCursor).Def(0),
  Prop::String<C>("Hint", &C::Hint, &C::SetHint),
});

// Every control owns a TFont of its own from construction, which SetFont assigns into.
TControl::TControl(TComponent* AOwner) : TComponent(AOwner), FFont(std::make_unique<TFont>()) {}

TControl::~TControl() {
  // Unlinks the control from its parent's FControls, so deleting a control never leaves a dangling
  // child pointer behind.
  if (FParent) FParent->RemoveControl(this);
}

void TControl::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  // Pairs with the FreeNotification call in SetPopupMenu, so a destroyed popup menu is not kept as
  // FPopupMenu.
  if (Operation == opRemove && AComponent == FPopupMenu) FPopupMenu = nullptr;
}

void TControl::SetParent(TWinControl* AParent) {
  if (AParent == FParent) return;
  // Only the direct self-parenting case is rejected here.
  if (AParent == this) throw EInvalidOperation("A control cannot have itself as its parent");
  if (FParent) {
    // The old area is invalidated before RemoveControl, because Invalidate needs FParent to find
    // the form.
    Invalidate();
    FParent->RemoveControl(this);
  }
  if (AParent) {
    // InsertControl sets FParent, so the alignment and the invalidation that follow see the new
    // parent.
    AParent->InsertControl(this);
    RequestAlign();
    Invalidate();
  }
}

// Sums the offsets of every parent below the form, leaving out the form's own. A control at (5, 5)
// inside a panel at (10, 20) on the form gives (15, 25).
os::Point TControl::OriginIn(const TCustomForm* form) const {
  os::Point at{FLeft, FTop};
  for (const TControl* p = FParent; p && p != form; p = p->FParent) {
    at.X += p->FLeft;
    at.Y += p->FTop;
  }
  return at;
}

// Returns the root of the parent chain if it is a form, otherwise null. A parentless form returns
// itself, which is why callers compare the result with this.
TCustomForm* TControl::GetParentForm() const {
  const TControl* c = this;
  while (c->FParent) c = c->FParent;
  return const_cast<TCustomForm*>(dynamic_cast<const TCustomForm*>(c));
}

// The old rectangle is invalidated, then the new bounds are stored, aligned and invalidated again,
// so both the vacated and the new area get repainted.
void TControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  if (ALeft == FLeft && ATop == FTop && AWidth == FWidth && AHeight == FHeight) return;
  Invalidate();
  SetBoundsDirect(ALeft, ATop, AWidth, AHeight);
  RequestAlign();
  Invalidate();
}

void TControl::SetBoundsDirect(int ALeft, int ATop, int AWidth, int AHeight) {
  FLeft = ALeft;
  FTop = ATop;
  // Negative sizes are stored as 0. Positions are kept as given.
  FWidth = std::max(AWidth, 0);
  FHeight = std::max(AHeight, 0);
}

void TControl::RequestAlign() {
  // An aligned move or resize re-lays out all of the parent's aligned children, not just this one.
  if (FAlign != alNone && FParent) FParent->AlignControls();
}

void TControl::SetAlign(TAlign value) {
  if (Store(FAlign, value)) RequestAlign();
}

void TControl::SetVisible(bool value) {
  if (value == FVisible) return;
  FVisible = value;
  if (FParent) {
    // A parent with no parent of its own is the top of its tree, so it is repainted whole.
    if (FParent->FParent == nullptr) FParent->Invalidate();
    TCustomForm* form = GetParentForm();
    if (form && form != this) form->InvalidateRect(BoundsRect());
  }
}

void TControl::Invalidate() {
  TCustomForm* form = GetParentForm();
  // A form itself, or a control that is not on a form, has nothing to mark.
  if (!form || form == this || !FParent) return;
  // Translate our rectangle into the form's client coordinates.
  const os::Point at = OriginIn(form);
  form->InvalidateRect(TRect{at.X, at.Y, at.X + FWidth, at.Y + FHeight});
}

intptr_t TControl::Perform(unsigned msg, uintptr_t wParam, intptr_t lParam) {
  // Result starts at 0, and the base WndProc leaves it so, so Perform returns 0 unless a subclass
  // sets it.
  TMessage m{msg, wParam, lParam, 0};
  WndProc(m);
  return m.Result;
}

void TControl::WndProc(TMessage&) {}

void TControl::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  if (OnMouseDown) OnMouseDown(this, Button, Shift, X, Y);
}

void TControl::MouseMove(TShiftState Shift, int X, int Y) {
  if (OnMouseMove) OnMouseMove(this, Shift, X, Y);
}

void TControl::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  if (OnMouseUp) OnMouseUp(this, Button, Shift, X, Y);
}

void TControl::Click() {
  if (OnClick) OnClick(this);
}

void TControl::DblClick() {
  if (OnDblClick) OnDblClick(this);
}

// The parent control acts as the parent component for streaming.
TComponent* TControl::GetParentComponent() const { return FParent; }

void TControl::SetParentComponent(TComponent* parent) {
  auto* p = dynamic_cast<TWinControl*>(parent);
  // While reading a stream, only a TWinControl can hold children. A null parent passes through and
  // detaches the control.
  if (parent && !p) throw EReadError("A " + ClassName() + " cannot be placed inside a " + parent->ClassName());
  SetParent(p);
}

// ---------------------------------------------------------------------------
// TGraphicControl

P1_CLASS_INFO(TGraphicControl, TControl);

TGraphicControl::TGraphicControl(TComponent* AOwner) : TControl(AOwner) {}
TGraphicControl::~TGraphicControl() = default;

TCanvas* TGraphicControl::Canvas() {
  // Inside PaintAt or DrawOn the canvas keeps the binding and clip of that pass.
  if (FInPaintPass) return FCanvas.get();
  TCustomForm* form = GetParentForm();
  if (!form || !FParent) throw EInvalidOperation("Control '" + Name() + "' has no parent window");
  // Outside its form's paint pass there are no pixels to draw on: the form keeps
  // none, and its next paint covers the control anyway. Repaint draws now.
  if (!FCanvas) FCanvas = std::make_unique<TCanvas>();
  // Binding to no bitmap makes drawing outside a pass land nowhere.
  FCanvas->Bind(nullptr, 0, 0, TRect{});
  return FCanvas.get();
}

void TGraphicControl::PaintAt(TBitmap& buffer, os::Point origin, TRect clip) {
  if (!FCanvas) FCanvas = std::make_unique<TCanvas>();
  // The flag is cleared on exit, by either path, so a later Canvas() call outside a pass gets the
  // unbound canvas again.
  FCanvas->Bind(&buffer, origin.X, origin.Y, clip);
  FInPaintPass = true;
  try {
    Paint();
  } catch (...) {
    FInPaintPass = false;
    throw;
  }
  FInPaintPass = false;
}

void TGraphicControl::DrawOn(TBitmap& buffer, os::Point origin, TRect clip,
                             const std::function<void(TCanvas&)>& draw) {
  if (!FCanvas) FCanvas = std::make_unique<TCanvas>();
  FCanvas->Bind(&buffer, origin.X, origin.Y, clip);
  FInPaintPass = true;
  try {
    draw(*FCanvas);
  } catch (...) {
    FInPaintPass = false;
    throw;
  }
  FInPaintPass = false;
}

void TGraphicControl::PaintScaled(const TScaledBand& band, os::Point origin) {
  TBitmap& target = *band.Target;
  // Band.Clip is cut to the target bitmap, so a clip that runs past its edges cannot address
  // pixels outside it.
  const TRect area = IntersectRect(band.Clip, TRect{0, 0, target.Width(), target.Height()});
  if (area.Empty() || FWidth <= 0 || FHeight <= 0) return;
  // The offset puts the control's left edge in Target's device pixels. At scale 2 with origin.X 30
  // and At.X 40, it is 20.
  const TResampleAxis ax{band.Scale, origin.X * band.Scale - band.At.X, FWidth};
  const TResampleAxis ay{band.Scale, origin.Y * band.Scale - band.At.Y, FHeight};
  // The unit columns and rows of the control that the resampler reads to produce the device pixels
  // in area.
  const auto [left, right] = ax.Sources(area.Left, area.Right);
  const auto [top, bottom] = ay.Sources(area.Top, area.Bottom);
  const int w = right - left, h = bottom - top;

  // What lies beneath, one device pixel per unit, taken from the band (its nearest
  // rows where the filter reaches past it), for a Paint that reads it.
  TBitmap scratch(w, h);
  // Maps a unit to the device pixel under its centre, clamped into area. At scale 2 with offset
  // 20, unit 3 gives floor(3.5 * 2 + 20) = 27.
  const auto beneath = [&](double units, double offset, int lo, int hi) {
    return std::clamp(static_cast<int>(std::floor((units + 0.5) * band.Scale + offset)), lo, hi - 1);
  };
  for (int j = 0; j < h; ++j) {
    const uint32_t* from = target.ScanLine(beneath(top + j, ay.Offset, area.Top, area.Bottom));
    uint32_t* to = scratch.ScanLine(j);
    for (int i = 0; i < w; ++i) to[i] = from[beneath(left + i, ax.Offset, area.Left, area.Right)];
  }
  // A copy of the scratch pixels before Paint, to compare against afterwards.
  const std::vector<uint32_t> before(scratch.ScanLine(0), scratch.ScanLine(0) + size_t(w) * size_t(h));
  // The origin -left, -top puts unit column left at scratch column 0, and the clip covers the
  // whole scratch bitmap.
  PaintAt(scratch, os::Point{-left, -top}, TRect{0, 0, w, h});

  // Where Paint drew, as coverage, enlarged with the picture.
  std::vector<uint32_t> drawn(size_t(w) * size_t(h));
  const uint32_t* after = scratch.ScanLine(0);
  // A pixel counts as drawn only if its value changed, so one that Paint rewrote with its old
  // value counts as not drawn.
  for (size_t i = 0; i < drawn.size(); ++i) drawn[i] = after[i] != before[i] ? 0xFF : 0;
  const size_t n = size_t(area.Width()) * size_t(area.Height());
  std::vector<uint32_t> pixels(n), cover(n);
  // The mask is enlarged with the same axes as the picture, so its edges fade in step with the
  // picture's.
  EnlargePixels(scratch.View(), os::Point{left, top}, ax, ay, area, pixels.data(), area.Width());
  EnlargePixels(os::PixelView{drawn.data(), w, h, w}, os::Point{left, top}, ax, ay, area, cover.data(),
                area.Width());
  for (int y = 0; y < area.Height(); ++y) {
    uint32_t* d = target.ScanLine(area.Top + y) + area.Left;
    for (int x = 0; x < area.Width(); ++x) {
      const size_t i = size_t(y) * size_t(area.Width()) + size_t(x);
      // The enlarged mask's low byte is the blend weight: 0 keeps the device pixel, 255 replaces
      // it.
      const uint32_t a = cover[i] & 0xFF;
      if (a == 0) continue;
      if (a == 255) {
        d[x] = pixels[i];
        continue;
      }
      uint32_t mixed = 0;
      for (int shift = 0; shift < 32; shift += 8) {
        const uint32_t b = d[x] >> shift & 0xFF, f = pixels[i] >> shift & 0xFF;
        // Each of the four bytes is blended with rounding. With b 0, f 255 and a 128, this gives
        // (32640 + 127) / 255 = 128.
        mixed |= (b * (255 - a) + f * a + 127) / 255 << shift;
      }
      d[x] = mixed;
    }
  }
}

void TGraphicControl::Repaint() {
  // Called for its check: it throws when the control has no form or parent, which also keeps form
  // non-null below.
  Canvas();  // fails without a parent form
  TCustomForm* form = GetParentForm();
  const os::Point at = OriginIn(form);
  form->RepaintRect(TRect{at.X, at.Y, at.X + FWidth, at.Y + FHeight});
}

// ---------------------------------------------------------------------------
// TWinControl

P1_CLASS_INFO(TWinControl, TControl);

TWinControl::TWinControl(TComponent* AOwner) : TControl(AOwner) {}

TWinControl::~TWinControl() { DestroyControls(); }

void TWinControl::DestroyControls() {
  // Child controls go last-created first; deleting one removes it from its owner too.
  while (!FControls.empty()) {
    TControl* c = FControls.back();
    // RemoveControl runs first, so ~TControl finds FParent null and does not search FControls
    // again.
    RemoveControl(c);
    delete c;
  }
}

void TWinControl::InsertControl(TControl* c) {
  // Insertion order is both paint order and layout order, so a later control paints over earlier
  // ones.
  FControls.push_back(c);
  c->FParent = this;
}

void TWinControl::RemoveControl(TControl* c) {
  auto it = std::find(FControls.begin(), FControls.end(), c);
  if (it != FControls.end()) FControls.erase(it);
  // Clears FParent even when c was not in the list.
  c->FParent = nullptr;
}

TControl* TWinControl::ControlAtPos(int X, int Y) const {
  // Searched from last to first, so the control painted on top wins. Bounds are half-open in this
  // control's client coordinates.
  for (auto it = FControls.rbegin(); it != FControls.rend(); ++it) {
    TControl* c = *it;
    if (c->Visible() && X >= c->Left() && Y >= c->Top() && X < c->Left() + c->Width() && Y < c->Top() + c->Height())
      return c;
  }
  return nullptr;
}

void TWinControl::AlignControls() {
  // Controls see their new size through SetBounds, which asks to align again.
  if (FAligning) return;
  // The Done guard clears FAligning when the function exits, even through an exception, so a
  // throwing SetBounds does not leave alignment switched off.
  FAligning = true;
  struct Done {
    bool& Flag;
    ~Done() { Flag = false; }
  } done{FAligning};
  TRect area = ClientRect();
  // Each aligned control takes a strip off what remains, in FControls order. With a 100×80 client,
  // an alTop of height 20 gets (0, 0, 100, 20), and a later alClient gets (0, 20, 100, 60).
  for (TControl* c : FControls) {
    if (!c->Visible() || c->Align() == alNone) continue;
    const int w = area.Right - area.Left, h = area.Bottom - area.Top;
    switch (c->Align()) {
      case alTop:
        c->SetBounds(area.Left, area.Top, w, c->Height());
        area.Top += c->Height();
        break;
      case alBottom:
        c->SetBounds(area.Left, area.Bottom - c->Height(), w, c->Height());
        area.Bottom -= c->Height();
        break;
      case alLeft:
        c->SetBounds(area.Left, area.Top, c->Width(), h);
        area.Left += c->Width();
        break;
      case alRight:
        c->SetBounds(area.Right - c->Width(), area.Top, c->Width(), h);
        area.Right -= c->Width();
        break;
      case alClient: c->SetBounds(area.Left, area.Top, w, h); break;
      case alNone: break;
    }
  }
}

os::Window* TWinControl::Handle() {
  TCustomForm* form = GetParentForm();
  // Returns null for a control with no form, and for the form itself at this level, so the call
  // cannot recurse into itself.
  return form && form != this ? form->Handle() : nullptr;
}

void TWinControl::GetChildren(const std::function<void(TComponent*)>& proc, TComponent* root) {
  // Hands out only the children owned by root.
  for (TControl* c : FControls)
    if (c->Owner() == root) proc(c);
}

void TWinControl::PaintControlsScaled(const TScaledBand& band, os::Point origin) {
  // Children other than graphic and windowed controls are skipped. Each graphic child gets a band
  // already clipped to its own device pixels, as PaintScaled expects.
  for (TControl* c : FControls) {
    if (!c->Visible()) continue;
    const os::Point at{origin.X + c->Left(), origin.Y + c->Top()};
    TScaledBand part = band;
    part.Clip =
        IntersectRect(band.Clip, band.ToTarget(TRect{at.X, at.Y, at.X + c->Width(), at.Y + c->Height()}));
    if (part.Clip.Empty()) continue;
    if (auto* g = dynamic_cast<TGraphicControl*>(c)) {
      g->PaintScaled(part, at);
    } else if (auto* w = dynamic_cast<TWinControl*>(c)) {
      w->PaintControlsScaled(part, at);
    }
  }
}

void TWinControl::PaintControls(TBitmap& buffer, os::Point origin, TRect clip) {
  for (TControl* c : FControls) {
    if (!c->Visible()) continue;
    const TRect r{origin.X + c->Left(), origin.Y + c->Top(), origin.X + c->Left() + c->Width(),
                  origin.Y + c->Top() + c->Height()};
    // A child's area is cut to the parent's clip, so a nested control never draws outside any of
    // its ancestors.
    const TRect area = IntersectRect(r, clip);
    if (area.Empty()) continue;
    if (auto* g = dynamic_cast<TGraphicControl*>(c)) {
      g->PaintAt(buffer, {r.Left, r.Top}, area);
    } else if (auto* w = dynamic_cast<TWinControl*>(c)) {
      w->PaintControls(buffer, {r.Left, r.Top}, area);
    }
  }
}
