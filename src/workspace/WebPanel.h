// WPNL: a panel of fetched web pages, shown in page layers. It keeps the
// documents the user chose to store with the subject (their copies live in
// the subject's repository) and runs a find through all its pages. SPNL, the
// search panel, shows the result pages of one web search and moves the pages
// the user keeps into a web panel of the same subject.
#pragma once
#include <cstdint>

#include "core/Nodes.h"
#include "core/Signature.h"
#include "core/Spawner.h"
#include "core/Text.h"
#include "net/Navigator.h"
#include "workspace/Panel.h"

class DCMT;
class SPNL;
struct FIND_CARD;

// Web panel defaults.
enum : uint32_t { WebPanelFlags = 0x32, SearchPanelFlags = 0x20, WebGroundColour = 0x909090 };
enum : int { WebGroundPicture = 116 };
enum : uint32_t { WebFillFlags = 0x309 };

// How a search panel reaches its search (the search layer fills it; the
// defaults do nothing and keep nothing).
struct SEARCH_LINK {
  // The search records the page shown by the layer; non-zero when kept.
  int (*keepResult)(void* search, ZLYR* pageLayer);
  // The search's link back to its panel.
  void (*setPanel)(void* search, SPNL* panel);
  // Stops the search's running job on the panel's worker.
  void (*cancel)(void* search);
};
void RegisterSearchLink(const SEARCH_LINK* link);  // null: the do-nothing default
const SEARCH_LINK& SearchLink();

class WPNL : public XPNL, public NVGT_OWNER {
public:
  // One stored document: the signature of its address and the address.
  struct STRG {
    SGNT signature;
    TEXT<char> address;
    int Serialize(SRLZ& s);
  };

  LIST<STRG> stored;
  LOCK storeLock;
  // Fetches documents into the panel: a page it shows goes to the page
  // layer of its window name, else to a new page layer of its own.
  NVGT navigator;

  WPNL();
  ~WPNL() override;
  void Init();
  void Free();

  int Replicate(XPNL* other) override;
  int Serialize(SRLZ& s) override;

  // Adds (keep non-zero) or drops (keep 0) the document's entry; non-zero
  // when an entry was found or made. The document's kept bit follows keep.
  int RegisterDocument(DCMT* document, int keep);
  int RetrieveDocument(DCMT* document) override;
  // NVGT_OWNER: a page the panel's navigator shows goes to the page layer
  // its window name names, else to a new hidden page layer at the
  // document's size; that layer's navigator takes the document.
  int UbicateDocument(PBLC* shown) override;
  int LayStoredCount();

  // A find through every page of the panel: the page answers on the main
  // thread with message 271, and the window goes on with KeepFinding.
  void StartFinding(FIND_CARD& card);
  void KeepFinding(FIND_CARD& card, int found);
};

class SPNL : public WPNL {
public:
  void* search;       // not owned
  XPNL* resultPanel;  // not owned
  SPWN worker;

  SPNL();
  ~SPNL() override;
  void Init();
  // Stops the worker and unlinks the search; returns it.
  void* Free();
  // Links a new search both ways; returns the old one.
  void* Attach(void* newSearch);
  // Moves a kept result page into the result panel; 1 when the search kept it.
  int KeepResult(ZLYR* pageLayer);
};

// The panel-wide find's notices (message 268 carries an exchange ticket).
enum : unsigned { MsgStatusNotice = 268, FoundExchange = 3, NotFoundExchange = 4, FindActivation = 0x20100 };
enum : int { LiteralTermFound = 695, LiteralTermNotFound = 696, LiteralTermGone = 697 };
