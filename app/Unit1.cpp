/*
 * Defines the main form, how the form reader learns of it, and its part in single-instance starts
 * and in remembering the form's place. P1_CLASS_INFO lists the event handlers and component fields
 * by the names the form stream uses, so reading TFORM1 can bind them. WndProc passes the start of
 * a system move, and every move, to the TPlacement given by SetPlacement, then lets TForm handle
 * the message.
 */
#include "app/Unit1.h"

#include "app/Placement.h"

TForm1* Form1 = nullptr;

P1_CLASS_INFO(TForm1, TForm, nullptr, {}, {
  NotifyMethod<C>("FormCreate", &C::FormCreate),
  NotifyMethod<C>("N1Click", &C::N1Click),
  NotifyMethod<C>("N3Click", &C::N3Click),
  NotifyMethod<C>("N2Click", &C::N2Click),
}, {
  Field("CoolForm1", &C::CoolForm1),
  Field("HemisphereButton1", &C::HemisphereButton1),
  Field("HemisphereButton2", &C::HemisphereButton2),
  Field("HemisphereButton3", &C::HemisphereButton3),
  Field("HemisphereButton4", &C::HemisphereButton4),
  Field("HemisphereButton5", &C::HemisphereButton5),
  Field("HemisphereButton6", &C::HemisphereButton6),
  Field("TopMost1", &C::TopMost1),
  Field("CoolTrayIcon1", &C::CoolTrayIcon1),
  Field("PopupMenu1", &C::PopupMenu1),
  Field("N1", &C::N1),
  Field("N2", &C::N2),
  Field("N3", &C::N3),
  Field("N4", &C::N4),
  Field("ImageList1", &C::ImageList1),
});

void RegisterForm1Classes() {
  RegisterClass(TCoolForm::StaticClass());
  RegisterHemisphereClasses();
  RegisterClass(TTopMost::StaticClass());
  RegisterTrayClasses();
}

TForm1::TForm1(TComponent* AOwner) : TForm(AOwner) { InitInheritedComponent("TFORM1"); }

TForm1::TForm1(TComponent* AOwner, NoResource) : TForm(AOwner) {}

TForm1* TForm1::CreateNew(TComponent* AOwner) { return new TForm1(AOwner, NoResource{}); }

void TForm1::FormCreate(TObject*) { ShowWindow(Application->Handle(), SW_HIDE); }

void TForm1::N1Click(TObject*) { CoolTrayIcon1->ShowMainWindow(); }

void TForm1::N2Click(TObject*) { CoolTrayIcon1->HideMainWindow(); }

void TForm1::N3Click(TObject*) { Form1->Close(); }

void TForm1::AnotherStart() {
  // A form of the user's own may have left the tray icon out.
  if (CoolTrayIcon1)
    CoolTrayIcon1->ShowMainWindow();
  else
    Show();
}

void TForm1::WndProc(TMessage& message) {
  // Handle() is used only once a handle is allocated.
  if (FPlacement && HandleAllocated()) {
    // 0xFFF0 clears the low four bits of WParam before the comparison with SC_MOVE.
    if (message.Msg == WM_SYSCOMMAND && (message.WParam & 0xFFF0) == SC_MOVE)
      FPlacement->DragStarted();
    else if (message.Msg == WM_MOVE)
      FPlacement->Moved(*Handle(), {Left(), Top()});
  }
  TForm::WndProc(message);
}

bool ClaimForm1Instance(const std::string& key) {
  return os::CurrentPlatform().ClaimInstance(key, [] {
    // The dynamic_cast yields null when the main form is not a TForm1, and then nothing is shown.
    if (auto* form = dynamic_cast<TForm1*>(Application->MainForm())) form->AnotherStart();
  });
}
