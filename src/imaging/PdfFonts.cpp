// The system layer's font folders for the PDF library's font services.
#include "imaging/Readers.h"
#include "sys/System.h"

TEXT<char16_t>& LayPdfFontFolders(TEXT<char16_t>& folders) { return SYST::LayFontLocation(folders); }
