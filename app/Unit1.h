// The main form: the skinned window and everything on it, read from the form
// stream "TFORM1".
#pragma once

#include <string>

#include "hemisphere/Hemibtn.h"
#include "skin/CoolForm.h"
#include "skin/TopMost.h"
#include "tray/CoolTrayIcon.h"
#include "ui/Forms.h"
#include "ui/ImgList.h"
#include "ui/Menus.h"

class TPlacement;

class TForm1 : public TForm {
  P1_DECLARE_CLASS()
  // Reads the form and its components from the resource "TFORM1".
  explicit TForm1(TComponent* AOwner);
  // A form with nothing read into it, for the tool that builds the resource.
  static TForm1* CreateNew(TComponent* AOwner);

  TCoolForm* CoolForm1 = nullptr;
  THemisphereButton* HemisphereButton1 = nullptr;
  THemisphereButton* HemisphereButton2 = nullptr;
  THemisphereButton* HemisphereButton3 = nullptr;
  THemisphereButton* HemisphereButton4 = nullptr;
  THemisphereButton* HemisphereButton5 = nullptr;
  THemisphereButton* HemisphereButton6 = nullptr;
  TTopMost* TopMost1 = nullptr;
  TCoolTrayIcon* CoolTrayIcon1 = nullptr;
  TPopupMenu* PopupMenu1 = nullptr;
  TMenuItem* N1 = nullptr;
  TMenuItem* N2 = nullptr;
  TMenuItem* N3 = nullptr;
  TMenuItem* N4 = nullptr;
  TImageList* ImageList1 = nullptr;

  void FormCreate(TObject* Sender);
  void N1Click(TObject* Sender);  // Show
  void N3Click(TObject* Sender);  // Exit
  void N2Click(TObject* Sender);  // Hide
  // The program was started again for this form: shown as the menu's Show does.
  void AnotherStart();
  // Where the user drags the form is remembered there from now on (null: not remembered).
  void SetPlacement(TPlacement* placement) { FPlacement = placement; }
  void WndProc(TMessage& message) override;

 private:
  TPlacement* FPlacement = nullptr;
  struct NoResource {};
  TForm1(TComponent* AOwner, NoResource);
};

extern TForm1* Form1;

// Makes the form's component classes known to the form reader.
void RegisterForm1Classes();

// Makes this process the one that shows the form named by `key` (InstanceKey); false
// when another already does: that one was asked to show its main form.
bool ClaimForm1Instance(const std::string& key);
