// Service 20 and the search forms.
#include "core/Services.h"
#include "forms/Form.h"
#include "search/Search.h"
#include "search/SearchForms.h"
#include "search/SearchPanels.h"

// Binds the web search service and three search forms to the functions that run or make them, then
// has the search panels registered.
void RegisterWebSearch() {
  RegisterService(ServiceWebSearch, RunSearchService);
  RegisterFormContent(FormSearchEngine, MakeEngineDialog);
  RegisterFormContent(FormSearchNodes, MakeSearchNodesDialog);
  RegisterFormContent(FormSearchProcess, MakeSearchProcessDialog);
  RegisterSearchPanels();
}
