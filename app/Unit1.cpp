#include "app/Unit1.h"

TForm1* Form1 = nullptr;

const TClassInfo& TForm1::StaticClass() {
  static const TClassInfo info{"TForm1",
                               &TForm::StaticClass(),
                               nullptr,
                               {},
                               {NotifyMethod<TForm1>("FormCreate", &TForm1::FormCreate)},
                               {Field("CoolForm1", &TForm1::CoolForm1)}};
  return info;
}

void RegisterForm1Classes() { RegisterClass(TCoolForm::StaticClass()); }

TForm1::TForm1(TComponent* AOwner) : TForm(AOwner) { InitInheritedComponent("TFORM1"); }

TForm1::TForm1(TComponent* AOwner, NoResource) : TForm(AOwner) {}

TForm1* TForm1::CreateNew(TComponent* AOwner) { return new TForm1(AOwner, NoResource{}); }

void TForm1::FormCreate(TObject*) { ShowWindow(Application->Handle(), os::SW_HIDE); }
