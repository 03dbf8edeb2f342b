// PRJH_FORM: the subject properties dialog (form 5). Shows a subject's name,
// description, author, base folder and dates and edits the four texts; with
// any other value it fills a header record for a new subject. A name
// committed while the folder is empty proposes the implicit folder.
#pragma once
#include <cstdint>

#include "core/Text.h"
#include "widgets/Button.h"
#include "widgets/Container.h"
#include "widgets/Frame.h"
#include "widgets/TextField.h"
#include "workspace/Subject.h"


// How the dialog reaches a subject; null: the workspace's subjects (PRJC).
struct SUBJECT_ACCESS {
  void (*read)(void* subject, PRJH& fields, int64_t& created, int64_t& modified);
  // SetName, SetDescription, SetAuthor, SetBaseFolder in this order.
  void (*write)(void* subject, const PRJH& fields);
};
void RegisterSubjectAccess(const SUBJECT_ACCESS* access);

enum : unsigned {
  SubjectName = 1837, SubjectDescription = 1838, SubjectAuthor = 1839, SubjectFolder = 1840, SubjectCreated = 1841,
  SubjectModified = 1842
};
// Opening flag: the subject is new (the caption only).
enum : uint32_t { SubjectIsNew = 0x1000 };
enum : int { LiteralSubjectRequired = 690 };

class PRJH_FORM : public WDGT_MNGR {
public:
  enum { Fields = 6 };
  RING_WDGT frame;
  TEXT_WDGT fields[Fields];  // name, description, author, folder, created, modified
  GATE_WDGT ok_button, cancel_button;
  void* subject = nullptr;
  PRJH header;

  int Configure(unsigned id, char16_t const* caption, VRNT value, WDGT_HLDR* holder, unsigned flags) override;
  void LoadFields(unsigned phase) override;
  unsigned DumpFields(unsigned phase) override;
  int Conclude(unsigned code) override;
  void OnWidgetNotify(WDGT* widget, unsigned id, VRNT const& value, void* data, unsigned code) override;

  // The data folder, the name with the characters a folder name cannot
  // hold (and dot-only names) made '_', and '/'; false when empty.
  static bool LayImplicitFolder(const TEXT<char16_t>& name, TEXT<char16_t>& out);
  // Trailing '/' dropped while longer than one; slashes only end empty.
  static void TrimFolder(const TEXT<char16_t>& folder, TEXT<char16_t>& out);
};

WDGT_MNGR* MakeSubjectDialog();
