// Forms and the application object.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "ui/Controls.h"

class TPopupMenu;

enum TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
enum TPosition { poDesigned, poDefault, poDefaultPosOnly, poDefaultSizeOnly, poScreenCenter };
extern const std::vector<std::string> kFormBorderStyleNames;

#include "ui/Region.h"
#include "ui/WindowCalls.h"

// Sets the shape of a window. On success the window owns the region and deletes
// it with itself or when another region replaces it. Returns 0 on failure.
int SetWindowRgn(os::Window* window, HRGN region, bool redraw);
// Ends the mouse capture that a press gave a control.
void ReleaseCapture();

class TCustomForm : public TWinControl, private os::WindowListener {
  P1_DECLARE_CLASS()
  explicit TCustomForm(TComponent* AOwner);
  ~TCustomForm() override;

  // Runs OnCreate once construction has finished; TApplication::CreateForm calls it.
  void AfterConstruction();

  os::Window* Handle() override;
  bool HandleAllocated() const override { return FWindow != nullptr; }
  void DestroyHandle();
  void ReleaseMouseCapture();

  TFormBorderStyle BorderStyle() const { return FBorderStyle; }
  void SetBorderStyle(TFormBorderStyle value);
  const std::string& Caption() const { return FCaption; }
  void SetCaption(const std::string& value);
  int ClientWidth() const { return FWidth; }
  int ClientHeight() const { return FHeight; }
  void SetClientWidth(int v) { SetBounds(FLeft, FTop, v, FHeight); }
  void SetClientHeight(int v) { SetBounds(FLeft, FTop, FWidth, v); }
  TRect ClientRect() const override { return TRect{0, 0, FWidth, FHeight}; }
  TColor Color() const { return FColor; }
  void SetColor(TColor v);
  bool OldCreateOrder() const { return FOldCreateOrder; }
  void SetOldCreateOrder(bool v) { FOldCreateOrder = v; }
  int PixelsPerInch() const { return FPixelsPerInch; }
  void SetPixelsPerInch(int v) { FPixelsPerInch = v; }
  int TextHeight() const { return FTextHeight; }
  void SetTextHeight(int v) { FTextHeight = v; }
  TPosition Position() const { return FPosition; }
  void SetPosition(TPosition v) { FPosition = v; }

  void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;
  void SetVisible(bool value) override;
  void Loaded() override;
  void Show() { SetVisible(true); }
  void Hide() { SetVisible(false); }
  // Gives the window the title it shows now (see WindowTitle).
  void RefreshTitle();
  // Moves the form the least that puts all of it inside a monitor's work area, so
  // that it can always be reached; its place stays where it is inside one already.
  // Runs when the form shows and, while it is visible, when the monitors change.
  void KeepInsideMonitors();
  // Closing the main form ends the application; another form is hidden.
  void Close();
  void WndProc(TMessage& message) override;
  // The stream holds a form's controls first, then its other components.
  void GetChildren(const std::function<void(TComponent*)>& proc, TComponent* root) override;

  // Painting. The form keeps no picture of its client area: it paints what is
  // needed in bands of rows into a small scratch bitmap and presents each band.
  void InvalidateRect(TRect r);
  bool NeedsPaint() const { return !FDirty.Empty(); }
  void PaintDirty();  // paints and presents what was invalidated
  // Paints and presents an area at once (a control that must show a change now).
  void RepaintRect(TRect r);
  // Paints `area` of the client into `target`, the area's top-left at the target's
  // (0, 0); the target must hold the area.
  void PaintArea(TBitmap& target, TRect area);
  // The same in device pixels at `scale` (other than 1): `area` is a part of the
  // client area's ToDevice(width) x ToDevice(height) device pixels.
  void PaintDeviceArea(TBitmap& target, TRect area, double scale);
  // Rows per band: the scratch bitmap holds this many rows of the area's width
  // (device rows at a scale other than 1).
  static constexpr int kBandRows = 32;

  TNotifyEvent OnCreate;

  // The menu a right press opens where neither the control pressed nor its parents
  // have one of their own; the source says which, null for none now. The tray icon
  // offers its menu so while no notification area shows it.
  void SetSpareMenu(std::function<TPopupMenu*()> source) { FSpareMenu = std::move(source); }

 protected:
  // Reads the form stream named after the class (resource "TFORM1" for TForm1).
  void InitInheritedComponent(std::string_view resourceName);
  void DoCreate();

 private:
  void OnMouse(const os::MouseEvent& e) override;
  void OnPaint(os::Rect dirty) override;
  void OnCloseRequest() override { Close(); }
  void OnMoved(os::Point topLeft) override;
  void OnScaleChanged() override;
  void CreateHandle();
  // The caption, except for the main form where the system has no application
  // window: there its window stands for the application in the taskbar and
  // carries the application's title.
  std::string WindowTitle() const;
  void PaintInBands(TRect area);
  void PaintInDeviceBands(TRect area, double scale);
  void ContextPopup(TControl* control, os::Point screen);

  std::unique_ptr<os::Window> FWindow;
  TRect FDirty{};
  TFormBorderStyle FBorderStyle = bsSizeable;
  std::string FCaption;
  TColor FColor;
  bool FOldCreateOrder = false;
  int FPixelsPerInch = 96;
  int FTextHeight = 13;
  TPosition FPosition = poDesigned;
  TControl* FCapture = nullptr;  // the control that got the press, until all buttons are up
  std::function<TPopupMenu*()> FSpareMenu;
  bool FCreated = false;
};

class TForm : public TCustomForm {
  P1_DECLARE_CLASS()
  using TCustomForm::TCustomForm;
};

// Resources compiled into the program, by name (the form streams). Their bytes
// stay for the program's life: what is read from them may keep them.
void RegisterResource(std::string_view name, std::span<const uint8_t> bytes);
std::span<const uint8_t> FindResourceData(std::string_view name);

class TApplication : public TComponent {
  P1_DECLARE_CLASS()
  explicit TApplication(TComponent* AOwner);
  ~TApplication() override;

  void Initialize() {}
  // Creates a form owned by the application; the first one becomes the main form.
  template <class T>
  void CreateForm(T*& reference) {
    T* form = new T(this);
    try {
      form->AfterConstruction();
    } catch (...) {
      delete form;
      throw;
    }
    reference = form;
    if (!FMainForm) {
      FMainForm = form;
      form->RefreshTitle();
    }
  }
  // Shows the main form and runs the event loop until Terminate; then destroys the forms.
  void Run();
  void Terminate();
  bool Terminated() const { return FTerminated; }
  // Paints every form that waits for it; the event loop calls it when idle.
  void Idle();

  TCustomForm* MainForm() const { return FMainForm; }
  // The application's name where the taskbar shows it: the program file's name
  // without its extension, unless set.
  std::string Title() const;
  void SetTitle(const std::string& value);
  bool ShowMainForm() const { return FShowMainForm; }
  void SetShowMainForm(bool v) { FShowMainForm = v; }
  // The application's own window where the system has one (it carries the taskbar
  // button); null where it does not.
  os::Window* Handle() const;
  void HandleException(const std::exception& e);
  // The application icon ("MAINICON"), 32 x 32 ARGB, decoded on first use; empty
  // where the program carries none or the system shows it by itself.
  const std::vector<uint32_t>& IconPixels();

  // Follows the main form's visibility with the application window, as long as
  // nobody else changed that window since we last did.
  void MainFormVisibilityChanged(bool visible);
  // The monitors came, went or changed: every visible form is kept inside them.
  void MonitorsChanged();
  // A form going away stops being the main form.
  void FormDestroyed(TCustomForm* form) {
    if (form == FMainForm) FMainForm = nullptr;
  }

 private:
  TCustomForm* FMainForm = nullptr;
  bool FShowMainForm = true;
  bool FTerminated = false;
  bool FAppWindowShownByUs = false;
  bool FIconLoaded = false;
  std::vector<uint32_t> FIconPixels;
  std::optional<std::string> FTitle;
};

extern TApplication* const Application;
