// Service 20 and the search forms.
#include "core/Services.h"
#include "search/Search.h"

void RegisterWebSearch() { RegisterService(ServiceWebSearch, RunSearchService); }
