// The search's fetches through a navigator of the program's network engine.
#pragma once
#include "net/Navigator.h"
#include "search/Search.h"

class NAVIGATOR_FETCH : public SRCH_FETCH {
public:
  // Fetches through the navigator given, else through one of its own.
  explicit NAVIGATOR_FETCH(NVGT* navigator = nullptr) : navigator_(navigator ? navigator : &own_) {}
  DCMT* FetchDocument(WURI& address, unsigned fetchFlags, DCMT* referrer) override;
  void DeleteCache() override { navigator_->DeleteCache(); }

private:
  NVGT own_;
  NVGT* navigator_;
};
