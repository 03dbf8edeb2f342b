// The dialogs of this folder, made by the forms by id.
#include "dialogs/AboutBox.h"
#include "dialogs/AnchorDialog.h"
#include "dialogs/AnchorsDialog.h"
#include "dialogs/CertificateViewer.h"
#include "dialogs/CookiesDialog.h"
#include "dialogs/HeadersDialog.h"
#include "dialogs/DialogIds.h"
#include "dialogs/DownloadPrompt.h"
#include "dialogs/ElementBubble.h"
#include "dialogs/FindInPage.h"
#include "dialogs/HistoryDialog.h"
#include "dialogs/LayerSwitcher.h"
#include "dialogs/PanelDialog.h"
#include "dialogs/Preferences.h"
#include "dialogs/SubjectDialog.h"
#include "dialogs/OpenDocument.h"
#include "dialogs/PageProperties.h"
#include "dialogs/PickLists.h"
#include "dialogs/SupportBox.h"
#include "forms/Form.h"

// Ties each form id to the function that makes its content, so that the forms layer can build
// these dialogs by number without knowing their classes. No dialog is made here: the functions are
// passed, not called.
void RegisterBrowsingDialogs() {
  RegisterFormContent(FormAbout, MakeAboutBox);
  RegisterFormContent(FormSupport, MakeSupportBox);
  RegisterFormContent(FormOpenDocument, MakeOpenDocument);
  RegisterFormContent(FormHistory, MakeHistoryDialog);
  // FormAnchor is the dialog for one anchor, FormAnchors the list of them. All the makers are
  // passed to the same call, so swapping two would compile and open the wrong dialog.
  RegisterFormContent(FormAnchor, MakeAnchorDialog);
  RegisterFormContent(FormAnchors, MakeAnchorsDialog);
  RegisterFormContent(FormDownload, MakeDownloadPrompt);
  // The maker returns a new CRTF_FORM at each call, so no state carries over from one viewer to
  // the next.
  RegisterFormContent(FormCertificate, MakeCertificateViewer);
  RegisterFormContent(FormHeaders, MakeHeadersDialog);
  RegisterFormContent(FormCookies, MakeCookiesDialog);
  RegisterFormContent(FormFindInPage, MakeFindInPage);
  RegisterFormContent(FormSubject, MakeSubjectDialog);
  RegisterFormContent(FormLayerList, MakeLayerSwitcher);
  RegisterFormContent(FormPanel, MakePanelDialog);
  RegisterFormContent(FormElementBubble, MakeElementBubble);
  RegisterFormContent(FormPageProperties, MakePageProperties);
  RegisterFormContent(FormPanelList, MakePanelList);
  RegisterFormContent(FormPanelDocuments, MakePanelDocuments);
  RegisterFormContent(FormPreferences, MakePreferences);
}
