#include "app/Unit1.h"

TForm1* Form1 = nullptr;

const TClassInfo& TForm1::StaticClass() {
  static const TClassInfo info{"TForm1",
                               &TForm::StaticClass(),
                               nullptr,
                               {},
                               {NotifyMethod<TForm1>("FormCreate", &TForm1::FormCreate)},
                               {Field("CoolForm1", &TForm1::CoolForm1),
                                Field("HemisphereButton1", &TForm1::HemisphereButton1),
                                Field("HemisphereButton2", &TForm1::HemisphereButton2),
                                Field("HemisphereButton3", &TForm1::HemisphereButton3),
                                Field("HemisphereButton4", &TForm1::HemisphereButton4),
                                Field("HemisphereButton5", &TForm1::HemisphereButton5),
                                Field("HemisphereButton6", &TForm1::HemisphereButton6),
                                Field("TopMost1", &TForm1::TopMost1)}};
  return info;
}

void RegisterForm1Classes() {
  RegisterClass(TCoolForm::StaticClass());
  RegisterHemisphereClasses();
  RegisterClass(TTopMost::StaticClass());
}

TForm1::TForm1(TComponent* AOwner) : TForm(AOwner) { InitInheritedComponent("TFORM1"); }

TForm1::TForm1(TComponent* AOwner, NoResource) : TForm(AOwner) {}

TForm1* TForm1::CreateNew(TComponent* AOwner) { return new TForm1(AOwner, NoResource{}); }

void TForm1::FormCreate(TObject*) { ShowWindow(Application->Handle(), os::SW_HIDE); }
