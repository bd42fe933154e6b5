// Controls: the visual components. A TWinControl holds child controls; a form
// is the one kind with a window of the system's. Windowless controls
// (TGraphicControl) paint into the pixels their form paints, band by band.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "os/Os.h"
#include "ui/Classes.h"
#include "ui/Graphics.h"

class TWinControl;
class TCustomForm;

enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };
enum TMouseButton { mbLeft, mbRight, mbMiddle };

// Shift state bits; the same values as the os layer's.
using TShiftState = unsigned;
enum TShiftStateBit : unsigned {
  ssShift = os::ShiftKey,
  ssAlt = os::AltKey,
  ssCtrl = os::CtrlKey,
  ssLeft = os::LeftHeld,
  ssRight = os::RightHeld,
  ssMiddle = os::MiddleHeld,
  ssDouble = os::DoubleClick,
};

using TMouseEvent = TEvent<TObject*, TMouseButton, TShiftState, int, int>;
using TMouseMoveEvent = TEvent<TObject*, TShiftState, int, int>;

// Window messages that controls handle by number.
struct TMessage {
  unsigned Msg = 0;
  uintptr_t WParam = 0;
  intptr_t LParam = 0;
  intptr_t Result = 0;
};
constexpr unsigned WM_NULL = 0x0000;
constexpr unsigned WM_MOVE = 0x0003;  // LParam: the client area's new top-left, x in the low word
constexpr unsigned WM_SIZE = 0x0005;
constexpr unsigned WM_ERASEBKGND = 0x0014;
constexpr unsigned WM_SYSCOMMAND = 0x0112;
constexpr uintptr_t SC_MOVE = 0xF010;
constexpr uintptr_t HTCAPTION = 2;

extern const std::vector<std::string> kAlignNames;

// A band of a form painted at a scale other than 1 (device pixels per coordinate
// unit): `Target` holds device pixels of the form's client area, its (0, 0) at
// device pixel `At`; painting touches only `Clip`, in Target's pixels.
struct TScaledBand {
  TBitmap* Target = nullptr;
  os::Point At;
  TRect Clip;
  double Scale = 1;
  // The device pixels of a rect of the form's client area, in Target's pixels: the
  // edges go where ToDevice puts them.
  TRect ToTarget(TRect units) const;
};

class TControl : public TComponent {
  P1_DECLARE_CLASS()
  explicit TControl(TComponent* AOwner);
  ~TControl() override;

  TWinControl* Parent() const { return FParent; }
  virtual void SetParent(TWinControl* AParent);
  TCustomForm* GetParentForm() const;
  // The control's top-left in the client coordinates of `form`, one of its parents.
  os::Point OriginIn(const TCustomForm* form) const;

  int Left() const { return FLeft; }
  int Top() const { return FTop; }
  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  void SetLeft(int v) { SetBounds(v, FTop, FWidth, FHeight); }
  void SetTop(int v) { SetBounds(FLeft, v, FWidth, FHeight); }
  void SetWidth(int v) { SetBounds(FLeft, FTop, v, FHeight); }
  void SetHeight(int v) { SetBounds(FLeft, FTop, FWidth, v); }
  virtual void SetBounds(int ALeft, int ATop, int AWidth, int AHeight);
  TRect BoundsRect() const { return TRect{FLeft, FTop, FLeft + FWidth, FTop + FHeight}; }
  virtual TRect ClientRect() const { return TRect{0, 0, FWidth, FHeight}; }

  TAlign Align() const { return FAlign; }
  void SetAlign(TAlign value);
  bool Visible() const { return FVisible; }
  virtual void SetVisible(bool value);
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool value) { FEnabled = value; }
  TFont* Font() const { return FFont.get(); }
  void SetFont(TPersistent* value) { FFont->Assign(value); }
  bool ParentFont() const { return FParentFont; }
  void SetParentFont(bool v) { FParentFont = v; }
  const std::string& Hint() const { return FHint; }
  void SetHint(const std::string& v) { FHint = v; }
  bool ShowHint() const { return FShowHint; }
  void SetShowHint(bool v) {
    FShowHint = v;
    FParentShowHint = false;
  }
  bool ParentShowHint() const { return FParentShowHint; }
  void SetParentShowHint(bool v) { FParentShowHint = v; }
  TComponent* PopupMenu() const { return FPopupMenu; }
  void SetPopupMenu(TComponent* v) {
    FPopupMenu = v;
    if (v) v->FreeNotification(this);
  }
  int Cursor() const { return FCursor; }
  void SetCursor(int v) { FCursor = v; }

  // Schedules a repaint of the control's rectangle on its parent.
  virtual void Invalidate();
  // Sends a message to the control's own message handling, synchronously.
  intptr_t Perform(unsigned msg, uintptr_t wParam, intptr_t lParam);
  virtual void WndProc(TMessage& message);

  // Mouse input in the control's client coordinates, as its form routes it.
  virtual void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y);
  virtual void MouseMove(TShiftState Shift, int X, int Y);
  virtual void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y);
  virtual void Click();
  virtual void DblClick();

  bool HasParent() const override { return true; }
  TComponent* GetParentComponent() const override;
  void SetParentComponent(TComponent* parent) override;

  TMouseEvent OnMouseDown, OnMouseUp;
  TMouseMoveEvent OnMouseMove;
  TNotifyEvent OnClick, OnDblClick;

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;
  // Gives the control its place inside its parent when the parent aligns it.
  friend class TWinControl;
  void SetBoundsDirect(int ALeft, int ATop, int AWidth, int AHeight);
  virtual void RequestAlign();

  TWinControl* FParent = nullptr;
  int FLeft = 0, FTop = 0, FWidth = 0, FHeight = 0;
  TAlign FAlign = alNone;
  bool FVisible = true;
  bool FEnabled = true;
  bool FParentFont = true;
  bool FShowHint = false;
  bool FParentShowHint = true;
  int FCursor = 0;
  std::string FHint;
  TComponent* FPopupMenu = nullptr;
  std::unique_ptr<TFont> FFont;
};

// A control without a window of its own: it paints onto its parent's surface.
class TGraphicControl : public TControl {
  P1_DECLARE_CLASS()
  explicit TGraphicControl(TComponent* AOwner);
  ~TGraphicControl() override;

  // While the form paints: a canvas at the control's position, clipped to the
  // control and to the band being painted. Outside that it draws nowhere. Fails
  // with "Control '<Name>' has no parent window" when there is no form to paint on.
  TCanvas* Canvas();
  // Draws the control; the parent calls it while painting, with Canvas bound.
  virtual void Paint() {}
  // Paints the control's area now and shows it at once, outside the parent's paint cycle.
  void Repaint();
  // The parent's paint pass: Paint draws through a canvas bound at `origin`
  // (`buffer` coordinates) and clipped to `clip`.
  void PaintAt(TBitmap& buffer, os::Point origin, TRect clip);
  // The paint pass at a scale other than 1, for the control whose top-left is at
  // `origin` in the form's client coordinates; band.Clip is already cut to the
  // control's device pixels. A control that can draw itself at the device's
  // resolution does so; this default runs Paint at one pixel per unit on a scratch
  // bitmap (what lies beneath, sampled) and enlarges what Paint changed over the
  // device pixels beneath (see ui/Resample.h).
  virtual void PaintScaled(const TScaledBand& band, os::Point origin);

 protected:
  // Runs `draw` with Canvas bound as a paint pass binds it: at `origin` of `buffer`,
  // clipped to `clip`.
  void DrawOn(TBitmap& buffer, os::Point origin, TRect clip, const std::function<void(TCanvas&)>& draw);

 private:
  std::unique_ptr<TCanvas> FCanvas;
  bool FInPaintPass = false;  // Canvas() keeps the pass's binding and clip
};

// A control that holds other controls.
class TWinControl : public TControl {
  P1_DECLARE_CLASS()
  explicit TWinControl(TComponent* AOwner);
  ~TWinControl() override;

  int ControlCount() const { return static_cast<int>(FControls.size()); }
  TControl* Controls(int index) const { return FControls.at(static_cast<size_t>(index)); }
  void InsertControl(TControl* c);
  void RemoveControl(TControl* c);
  // The topmost visible control that contains the client point, or null.
  TControl* ControlAtPos(int X, int Y) const;
  void AlignControls();

  // The system window. Only forms have one; other windowed controls share their
  // form's. Asking for it creates it.
  virtual os::Window* Handle();
  virtual bool HandleAllocated() const { return false; }

  void GetChildren(const std::function<void(TComponent*)>& proc, TComponent* root) override;

  // Paints the child controls into `buffer`, whose origin is this control's client
  // origin at `origin`, within `clip`.
  void PaintControls(TBitmap& buffer, os::Point origin, TRect clip);
  // The same at a scale other than 1; `origin` is this control's client origin in
  // the form's client coordinates.
  void PaintControlsScaled(const TScaledBand& band, os::Point origin);

 protected:
  void DestroyControls();

  std::vector<TControl*> FControls;
  bool FAligning = false;
};
