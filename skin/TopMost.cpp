#include "skin/TopMost.h"

#include "ui/Forms.h"

P1_CLASS_INFO(TTopMost, TComponent, &CreateComponent<C>, {Prop::Bool<C>("OnTop", &C::OnTop, &C::SetOnTop).Def(1)});

TTopMost::TTopMost(TComponent* AOwner) : TComponent(AOwner) { SetOnTop(true); }

TTopMost::~TTopMost() { SetOnTop(false); }

void TTopMost::SetOnTop(bool value) {
  FOnTop = value;
  auto* form = dynamic_cast<TForm*>(Owner());
  // A form being destroyed has no window left; asking for one would make a new one.
  if (!form || form->InState(csDestroying)) return;
  // Where the system stacks the window as it likes, it is not on top by our doing.
  if (!(form->Handle()->Abilities() & os::CanStack)) {
    FOnTop = false;
    return;
  }
  SetWindowPos(form->Handle(), value ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
               SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE);
}
