// The navigator as a fuzz target has it: web panels read from a file hold
// one, but nothing is ever fetched, shown or stored.
#include "net/Navigator.h"
#include "net/Repository.h"
#include "workspace/WebPanel.h"

NVGT::~NVGT() {}
void NVGT::OnReception(HTRequest*, DCMT*, const unsigned char*, long, int) {}
int NVGT::CanRedirect(DCMT*, const WURI&, const WURI&, const TEXT<char>&, const TEXT<char>&) { return 0; }
DCMT* NVGT::FindCacheDocument(PAGE*, const WURI&) { return nullptr; }
int NVGT::FindStorage(DCMT*) { return 0; }
int NVGT_OWNER::LaunchMail(const TEXT<char16_t>&, const TEXT<char16_t>&) { return 0; }
int RPST::AcquireStorage(DCMT*) { return 0; }
int WPNL::UbicateDocument(PBLC*) { return 0; }
