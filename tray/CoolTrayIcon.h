// TCoolTrayIcon keeps one icon in the notification area: it adds, changes and
// removes the icon as its properties change, turns the mouse messages over the
// icon into events, opens a popup menu at the cursor, steps the icon through the
// images of an image list, and hides and shows the application's windows.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "os/Os.h"
#include "ui/AppHook.h"
#include "ui/Classes.h"
#include "ui/Controls.h"
#include "ui/Icon.h"
#include "ui/ImgList.h"
#include "ui/Menus.h"
#include "ui/Timer.h"
#include "ui/WindowCalls.h"

// The callback window's messages, numbered as the shell numbers them.
constexpr unsigned WM_TRAYNOTIFY = 0x0800;  // a mouse message over the icon, in LParam
constexpr unsigned WM_QUERYENDSESSION = 0x0011;

// What is asked of the notification area, and what a request carries.
constexpr unsigned NIM_ADD = 0, NIM_MODIFY = 1, NIM_DELETE = 2;
constexpr uint32_t NIF_MESSAGE = 1, NIF_ICON = 2, NIF_TIP = 4;

// The one record a component passes to the notification area, laid out as the
// shell's first-version record (88 bytes there). The callback window is our
// system's icon object: it reports the mouse messages and takes the requests, and
// this record is the only place that holds it.
struct TNotifyIconData {
  uint32_t cbSize = 0;
  std::unique_ptr<os::TrayIcon> Wnd;
  uint32_t uID = 0;
  uint32_t uFlags = 0;
  uint32_t uCallbackMessage = 0;
  os::PixelView hIcon;  // the image, as the system takes it
  char szTip[64] = {};  // UTF-8, NUL-terminated; all zero = no tooltip
};

using TCycleEvent = TEvent<TObject*, int>;  // Sender, Current

class TCoolTrayIcon : public TComponent, private os::TrayListener {
  P1_DECLARE_CLASS()
  explicit TCoolTrayIcon(TComponent* AOwner);
  ~TCoolTrayIcon() override;
  void Loaded() override;

  // The notification area. True only when the system was asked and said yes.
  virtual bool AddIcon();
  virtual bool DeleteIcon();
  virtual bool ModifyIcon();
  // Whether the system may be asked now; refreshes the image and the tooltip.
  bool PrepareNotifyData();

  // Properties.
  bool DesignPreview() const { return FDesignPreview; }
  void SetDesignPreview(bool Value);
  TImageList* IconList() const { return static_cast<TImageList*>(FIconList); }
  void SetIconList(TImageList* Value);
  bool CycleIcons() const { return FCycleIcons; }
  void SetCycleIcons(bool Value);
  uint32_t CycleInterval() const { return FCycleInterval; }
  void SetCycleInterval(uint32_t Value);
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool Value) { FEnabled = Value; }
  const std::string& Hint() const { return FHint; }
  void SetHint(const std::string& Value);
  bool ShowHint() const { return FShowHint; }
  void SetShowHint(bool Value);
  TIcon* Icon() const { return FIcon.get(); }
  void SetIcon(TIcon* Value);
  bool IconVisible() const { return FIconVisible; }
  void SetIconVisible(bool Value);
  TPopupMenu* PopupMenu() const { return static_cast<TPopupMenu*>(FPopupMenu); }
  void SetPopupMenu(TPopupMenu* Value);
  bool LeftPopup() const { return FLeftPopup; }
  void SetLeftPopup(bool Value) { FLeftPopup = Value; }
  bool StartMinimized() const { return FStartMinimized; }
  void SetStartMinimized(bool Value) { FStartMinimized = Value; }
  bool MinimizeToTray() const { return FMinimizeToTray; }
  void SetMinimizeToTray(bool Value) { FMinimizeToTray = Value; }

  // Events.
  const TNotifyEvent& OnClick() const { return FOnClick; }
  void SetOnClick(TNotifyEvent Value) { FOnClick = std::move(Value); }
  const TNotifyEvent& OnDblClick() const { return FOnDblClick; }
  void SetOnDblClick(TNotifyEvent Value) { FOnDblClick = std::move(Value); }
  const TCycleEvent& OnCycle() const { return FOnCycle; }
  void SetOnCycle(TCycleEvent Value) { FOnCycle = std::move(Value); }
  const TMouseEvent& OnMouseDown() const { return FOnMouseDown; }
  void SetOnMouseDown(TMouseEvent Value) { FOnMouseDown = std::move(Value); }
  const TMouseEvent& OnMouseUp() const { return FOnMouseUp; }
  void SetOnMouseUp(TMouseEvent Value) { FOnMouseUp = std::move(Value); }
  const TMouseMoveEvent& OnMouseMove() const { return FOnMouseMove; }
  void SetOnMouseMove(TMouseMoveEvent Value) { FOnMouseMove = std::move(Value); }

  // The callback window's message handling: WM_TRAYNOTIFY carries the mouse
  // message over the icon in LParam.
  void TrayWndProc(TMessage& Message);
  // The keys held now: ssShift, ssCtrl, ssAlt.
  TShiftState CurrentShiftState();
  // Opens PopupMenu at the cursor and returns when it has closed.
  void PopupAtCursor();

  // The animation timer's tick: shows the next image of IconList.
  void CycleTimerTick(TObject* Sender);
  void UpdateCycleTimer();

  // The application window (where the system has one) and the main form together.
  void ShowMainWindow();
  void HideMainWindow();

  // The application window's procedure while the component is hooked in.
  void AppWndProc(TMessage& Message);

  // State, for whoever needs to look.
  const TNotifyIconData& NotifyData() const { return FNotifyData; }
  int CycleIndex() const { return FCycleIndex; }
  TTimer* CycleTimer() const { return FCycleTimer; }
  bool ComponentsShown() const { return FComponentsShown; }
  bool ClickPending() const { return FClickPending; }
  bool Hooked() const { return FAppWndProcInstance != 0; }

 protected:
  // Every event is raised through one of these, so a descendant can step in.
  virtual void Click();
  virtual void DblClick();
  virtual void DoCycle();
  virtual void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y);
  virtual void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y);
  virtual void MouseMove(TShiftState Shift, int X, int Y);
  // Hides the windows and makes sure the icon is there.
  virtual void DoMinimizeToTray();
  void Notification(TComponent* AComponent, TOperation Operation) override;

  void HookApplication();
  void UnhookApplication();

 private:
  void OnTrayMouse(const os::TrayMouse& m) override;
  void OnTrayShown(bool shown) override;
  std::vector<os::MenuItem> TrayMenu() override;
  void OnTrayMenuChoice(uint32_t id) override;
  // The menu a right press on the form opens: ours while no tray shows the icon.
  TPopupMenu* SpareMenu() const;
  bool ShellNotifyIcon(unsigned message);
  // The cursor's screen position; the last one read when it can't be read now.
  os::Point CursorPosition();
  void ClickDefaultItem();

  bool FEnabled = false;
  std::unique_ptr<TIcon> FIcon;
  bool FIconVisible = false;
  std::string FHint;
  bool FShowHint = false;
  // Not owned; kept as components so a half-destroyed one compares without a cast.
  TComponent* FPopupMenu = nullptr;
  bool FLeftPopup = false;
  TNotifyEvent FOnClick;
  TNotifyEvent FOnDblClick;
  TCycleEvent FOnCycle;
  TMouseEvent FOnMouseDown;
  TMouseEvent FOnMouseUp;
  TMouseMoveEvent FOnMouseMove;
  bool FStartMinimized = false;
  bool FMinimizeToTray = false;
  bool FComponentsShown = false;
  bool FClickPending = false;
  TTimer* FCycleTimer = nullptr;  // one of our components
  bool FDesignPreview = false;
  bool FPreviewChanging = false;
  TComponent* FIconList = nullptr;  // not owned, as FPopupMenu
  bool FCycleIcons = false;
  uint32_t FCycleInterval = 0;
  int32_t FCycleIndex = 0;
  // Passes a message on to the application window's procedure from before the hook.
  TWndMethod FOldAppWndProc;
  TAppWndProcId FAppWndProcInstance = 0;
  TNotifyIconData FNotifyData;
  os::Point FCursorPos;
  std::optional<os::Point> FTrayPoint;  // where the tray said the mouse message happened
  std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
};

// `image` made for a tray that shows icons in a square of size x size device pixels:
// enlarged by the pictures' filter (ui/Resample.h), shrunk by area average, its aspect
// kept and centred; at its own size, its own pixels. Straight alpha in and out. Empty
// for an empty image, or a size below 1 or past 1024.
std::vector<uint32_t> TrayImageAt(os::PixelView image, int size);

// The byte length of the longest start of `utf8` that has at most maxChars
// characters and at most maxBytes bytes and ends between two characters.
size_t Utf8Prefix(std::string_view utf8, size_t maxChars, size_t maxBytes);

// Makes TCoolTrayIcon, TPopupMenu, TMenuItem, TImageList and TTimer known to the form reader.
void RegisterTrayClasses();
