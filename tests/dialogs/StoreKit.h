// The program's browsing store emptied for a test, in a folder of its own,
// counted as read so that no dialog reads a file the test did not write.
#pragma once
#include <string>

#include "TempDir.h"
#include "net/BrowsingStore.h"
#include "net/Navigator.h"

namespace dlg {

struct STORE_SCOPE {
  TempDir dir;
  SURF_MNGR& store = BrowsingStore();
  STORE_SCOPE() {
    store.mutex.On();
    store.demands.Erase();
    store.history.Erase();
    store.anchors.Erase();
    store.read = true;
    std::string folder = dir.path() + "/";
    store.dataFolder.Load(std::u16string(folder.begin(), folder.end()).c_str());
    store.mutex.Off();
  }
  ~STORE_SCOPE() {
    store.mutex.On();
    store.demands.Erase();
    store.history.Erase();
    store.anchors.Erase();
    store.dataFolder.Clear();
    store.mutex.Off();
  }
  void Type(const char16_t* address) { store.GrantDemand(address); }
  std::u16string Demand(int i) {
    store.mutex.On();
    std::u16string out;
    int k = 0;
    for (auto it = store.demands.Top(); it; ++it, ++k)
      if (k == i) out.assign(it->address.data ? it->address.data : u"", size_t(it->address.count));
    store.mutex.Off();
    return out;
  }
};

}  // namespace dlg
