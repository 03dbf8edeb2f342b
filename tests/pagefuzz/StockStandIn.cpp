// The stock table is compiled from the program's resources by the main
// build; the page fuzzer has no stock pictures or fonts.
#include "core/Stock.h"

const STCK_ENTR StockTable[stock_count] = {};
