// Form ids, member ids and result codes of the browsing and workspace
// dialogs, and the one call that lets the forms build them.
#pragma once
#include <cstdint>

// Form ids of the dialogs (the forms layer keeps the ones it builds itself).
enum : unsigned {
  FormSubject = 5, FormPanel = 6, FormPanelList = 7, FormLayerList = 8, FormOpenDocument = 10, FormHistory = 11,
  FormPanelDocuments = 12, FormPageProperties = 13, FormElementBubble = 14, FormHeaders = 15, FormCookies = 16,
  FormFindInPage = 17, FormDownload = 25, FormCertificate = 26, FormAnchors = 30, FormAnchor = 31,
  FormSupport = 34, FormPreferences = 39
};

// The buttons every dialog shares.
enum : unsigned { DialogOk = 1062, DialogCancel = 1063 };

// The global data's icon made from stock 75: the site icon of addresses
// without one of their own.
enum : int { DefaultSiteIcon = 2 };

// The program version the dialogs show.
enum : int { VersionMajor = 1, VersionMinor = 0, VersionPatch = 6 };

// Lets the forms build every dialog of this folder by its id.
void RegisterBrowsingDialogs();
