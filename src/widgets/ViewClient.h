// VIEW_CLNT: the interface of whatever opens views. A client keeps the views
// it opened (its consultants, newest first, each under the key it chose),
// hears when they open and close, receives form results, remembers the
// rectangle of each closed consultant by key, and keeps two rules between
// consultants: a modal one blocks the owner view's pointer input and takes
// its focus, and one that yields to modal views is hidden while one is open.
#pragma once
#include <cstdint>

#include "core/Geometry.h"
#include "core/Nodes.h"
#include "core/Spawner.h"
#include "core/Variant.h"

class VIEW;
struct FCLZ_EVNT;

class VIEW_CLNT {
public:
  struct RMBR {
    AREA area;        // screen pixels
    uint32_t number;  // running number, 1 for the first
    uint32_t key;
  };

  VIEW* owner;              // the view this client belongs to, or null
  LIST<VIEW*> consultants;  // newest first; node remarks: the key
  LIST<RMBR> remembered;
  uint32_t resultCode, resultBits;
  uint8_t modalOpen;
  LOCK clientLock;

  VIEW_CLNT() : owner(nullptr), resultCode(0), resultBits(0), modalOpen(0) {}
  virtual ~VIEW_CLNT();
  VIEW_CLNT(const VIEW_CLNT&) = delete;
  VIEW_CLNT& operator=(const VIEW_CLNT&) = delete;

  virtual void OnViewOpening(VIEW* view, unsigned key);
  virtual void OnViewClosing(VIEW* view, unsigned key);
  virtual void OnFormResult(unsigned code, VRNT const& value, unsigned bits);

  VIEW* FindConsultant(unsigned key);
  int TrackConsultant(unsigned key, AREA& area);
  int NeedConsultant(unsigned key, unsigned flags);
  int CanTakeFocus(FCLZ_EVNT& event);
  int GrantDiscovered(AREA area);
  void NotifyConsultants(unsigned code, long data1);
  void CloseConsultants();
  void Erase();

private:
  // Unlists a consultant and remembers its rectangle under the key.
  void Forget(VIEW* view, unsigned key);
};
