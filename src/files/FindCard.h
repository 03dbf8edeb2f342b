// FILE_CARD: the criteria of a file search (name, content expression, colour
// tag, categories, comment), one record for the whole run that the find
// dialog fills and the search reads.
#pragma once
#include <cstdint>

#include "core/Nodes.h"
#include "core/Text.h"

struct FILE_CARD {
  TEXT<char16_t> name_pattern;
  TEXT<char16_t> content_expression;
  TEXT<char16_t> categories;       // separated by ','
  uint8_t tag = 0;                 // 1 to 6; 0 any
  uint8_t name_is_expression = 0;  // 0 whenever the name is empty
  uint8_t all_categories = 0;
  uint8_t commented_only = 0;
  uint8_t in_subfolders = 0;
  uint8_t has_name = 0;
  uint8_t has_content = 0;
  uint8_t has_tags = 0;            // tag, categories or commented_only

  // Sets the has_ flags (and clears name_is_expression for an empty name)
  // from the fields.
  void Settle();
};

// Form flag of the results dialog: show the criteria above the list.
enum : unsigned { FindResultsHeader = 0x80000 };

// Result bit of the results dialog's Find button: search again.
enum : unsigned { FindAgain = 0x400000 };

// The program's one find record (never saved).
FILE_CARD& FindCriteria();

// The pieces of a category list cut at ',', each trimmed of blanks at both
// ends, empty pieces dropped.
void SplitCategories(const TEXT<char16_t>& text, LIST<TEXT<char16_t> >& pieces);

// The name expression of a pattern: '.' before a leading '*', and anchored
// at both ends unless it starts with '^' or ends with '$'.
void MakeNameExpression(const TEXT<char16_t>& pattern, TEXT<char16_t>& out);

// The letters and digits that every match of a content expression holds
// from its start ('^' aside), at least two; empty when the expression has an
// alternative, starts otherwise or holds fewer.
void RequiredLiteral(const char16_t* expression, TEXT<char>& out);

// Attaches the search (service 11) to the service pool.
void RegisterFindService();
