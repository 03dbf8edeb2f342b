// The search's dialogs: one engine (form 27), one search's state (form 29)
// and the searches kept in a subject (form 28).
#pragma once
#include <cstdint>
#include <memory>

#include "core/Nodes.h"
#include "core/Text.h"
#include "search/EngineLearning.h"
#include "search/Search.h"
#include "widgets/Button.h"
#include "widgets/Container.h"
#include "widgets/Frame.h"
#include "widgets/List.h"
#include "widgets/TextField.h"

class FREE_FONT;

// Form ids.
enum : unsigned { FormSearchEngine = 27, FormSearchNodes = 28, FormSearchProcess = 29 };

// Member ids.
enum : unsigned {
  DialogOkButton = 1062, DialogCancelButton = 1063,
  EngineName = 1903, EngineAddress = 1904, EngineQuery = 1905, EngineAutomatic = 1906, EngineRefresh = 1907,
  SearchList = 1909, SearchView = 1910, SearchKeptPages = 1912, SearchContinue = 1913, SearchRestart = 1914,
  SearchDelete = 1915,
};

// Opening flag of form 27: the entry was just made and is empty.
enum : uint32_t { EngineIsNew = 0x1000 };

// Result bits of form 29 (and of form 28, which passes them on).
enum : uint32_t {
  SearchChoseKeptPage = 0x200001,
  SearchContinued = 0x800001,
  SearchRestarted = 0x400001,
  SearchDeleted = 0x101,
  SearchDeleteBit = 0x100,
};

// Interface texts.
enum : int {
  LiteralInsertEngine = 411, LiteralEngineProperties = 412, LiteralEngineQuery = 413, LiteralAutomaticQuery = 414,
  LiteralRefresh = 415, LiteralSearchNodes = 416, LiteralSearchProcess = 417, LiteralSearchFor = 418,
  LiteralActiveEngines = 419, LiteralProcessedResults = 420, LiteralImportedPages = 421, LiteralSearchState = 422,
  LiteralStateEmpty = 424, LiteralStateInProgress = 425, LiteralStateComplete = 426, LiteralStateClosed = 427,
  LiteralDate = 278, LiteralAddressPrompt = 279, LiteralContinue = 43, LiteralRestart = 45, LiteralDelete = 37,
};

// CRWL_FORM: one search engine entry of the preferences' own copy of the
// list. Refresh learns the template on a thread of its own while the dialog
// stays responsive; the result is taken at the next idle call.
class CRWL_FORM : public WDGT_MNGR {
public:
  RING_WDGT frame;
  TEXT_WDGT name, address, query;
  FLAG_WDGT automatic;
  GATE_WDGT refresh, ok_button, cancel_button;
  CRWL* entry = nullptr;
  uint32_t kind = 0;
  bool inserting = false;
  std::unique_ptr<CRWL_LEARNING_JOB> learning;

  ~CRWL_FORM() override;
  int Configure(unsigned id, char16_t const* caption, VRNT value, WDGT_HLDR* holder, unsigned flags) override;
  void LoadFields(unsigned phase) override;
  unsigned DumpFields(unsigned phase) override;
  int OnIdle(unsigned ticks) override;
  void OnWidgetNotify(WDGT* widget, unsigned id, VRNT const& value, void* data, unsigned code) override;

  // Starts learning from the address field; 0 when empty or learning runs.
  int StartLearning();
  // Takes a finished learning's template into the query field; 1 when it did.
  int CollectLearning();
  // A field's text as 8-bit text: the low byte of each unit.
  static void NarrowField(const TEXT<char16_t>& text, TEXT<char>& out);
};

// SRCH_ITEM_FORM: one search's state, kept pages and page turns.
class SRCH_ITEM_FORM : public WDGT_MNGR {
public:
  enum { Rows = 6, Buttons = 4 };
  RING_WDGT frame;
  WDGT labels[Rows], values[Rows];
  LIST_WDGT kept;
  GATE_WDGT buttons[Buttons];  // OK, Continue, Restart, Delete
  SRCH* search = nullptr;  // held while shown
  unsigned state = 0;
  FREE_FONT* label_font = nullptr;
  FREE_FONT* value_font = nullptr;

  ~SRCH_ITEM_FORM() override;
  int Configure(unsigned id, char16_t const* caption, VRNT value, WDGT_HLDR* holder, unsigned flags) override;
  void OnWidgetNotify(WDGT* widget, unsigned id, VRNT const& value, void* data, unsigned code) override;
  // Forgets the search and hides every member (its search is gone).
  void Forget();

  // The state word: 1 more to show, 3 complete, 2 results, 4 closed.
  static unsigned StateOf(const SRCH& search);
  static void EngineNames(SRCH& search, TEXT<char16_t>& out);
};

// How form 28 reaches a subject's kept searches (the workspace registers it).
class SRCH_SUBJECT {
public:
  virtual ~SRCH_SUBJECT() = default;
  virtual LOCK& LaySubjectLock() = 0;
  // The kept search at the index, in order; null past the last. The subject owns it.
  virtual SRCH* LaySearchAt(int index) = 0;
  // Removes one of the subject's searches and frees it.
  virtual void DropSearch(SRCH* search) = 0;
};

// A subject whose searches are a list of its own.
class SRCH_LIST_SUBJECT : public SRCH_SUBJECT {
public:
  LOCK lock;
  LIST<SRCH> searches;
  LOCK& LaySubjectLock() override { return lock; }
  SRCH* LaySearchAt(int index) override;
  void DropSearch(SRCH* search) override;
};
void RegisterSearchSubjects(SRCH_SUBJECT* (*subjectOf)(void* subject));

// SRCH_BASE_FORM: the searches of a subject, the chosen one in a view.
class SRCH_BASE_FORM : public WDGT_MNGR {
public:
  LIST_WDGT list;
  SRCH_ITEM_FORM view;
  SRCH_SUBJECT* subject = nullptr;
  std::unique_ptr<SRCH_SUBJECT> ownSubject;  // over a workspace subject
  int shown = 0;  // list id of the search in the view
  FREE_FONT* list_font = nullptr;

  ~SRCH_BASE_FORM() override;
  int Configure(unsigned id, char16_t const* caption, VRNT value, WDGT_HLDR* holder, unsigned flags) override;
  void LoadFields(unsigned phase) override;
  void OnWidgetNotify(WDGT* widget, unsigned id, VRNT const& value, void* data, unsigned code) override;
};

WDGT_MNGR* MakeEngineDialog();
WDGT_MNGR* MakeSearchProcessDialog();
WDGT_MNGR* MakeSearchNodesDialog();
