#include "app/Unit1.h"

TForm1* Form1 = nullptr;

const TClassInfo& TForm1::StaticClass() {
  static const TClassInfo info{"TForm1",
                               &TForm::StaticClass(),
                               nullptr,
                               {},
                               {NotifyMethod<TForm1>("FormCreate", &TForm1::FormCreate),
                                NotifyMethod<TForm1>("N1Click", &TForm1::N1Click),
                                NotifyMethod<TForm1>("N3Click", &TForm1::N3Click),
                                NotifyMethod<TForm1>("N2Click", &TForm1::N2Click)},
                               {Field("CoolForm1", &TForm1::CoolForm1),
                                Field("HemisphereButton1", &TForm1::HemisphereButton1),
                                Field("HemisphereButton2", &TForm1::HemisphereButton2),
                                Field("HemisphereButton3", &TForm1::HemisphereButton3),
                                Field("HemisphereButton4", &TForm1::HemisphereButton4),
                                Field("HemisphereButton5", &TForm1::HemisphereButton5),
                                Field("HemisphereButton6", &TForm1::HemisphereButton6),
                                Field("TopMost1", &TForm1::TopMost1),
                                Field("CoolTrayIcon1", &TForm1::CoolTrayIcon1),
                                Field("PopupMenu1", &TForm1::PopupMenu1),
                                Field("N1", &TForm1::N1),
                                Field("N2", &TForm1::N2),
                                Field("N3", &TForm1::N3),
                                Field("N4", &TForm1::N4),
                                Field("ImageList1", &TForm1::ImageList1)}};
  return info;
}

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
