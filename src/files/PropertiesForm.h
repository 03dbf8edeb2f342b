// FILE_FORM: the content of form 18, the properties of one file or folder.
// It shows the entry's name, place, type, size, owner and times, its nine
// permission bits and its metadata (colour tag, categories, comment); OK
// renames the entry, changes its permission bits and writes its metadata
// file as far as the user changed them. While open it watches the entry's
// folder (attribute changes show, a vanished entry cancels the dialog) and
// the metadata folder (a newer metadata file reloads the metadata fields).
#pragma once
#include <cstdint>

#include "files/Directory.h"
#include "widgets/Button.h"
#include "widgets/Container.h"
#include "widgets/Frame.h"
#include "widgets/TagList.h"
#include "widgets/TextField.h"

class FREE_FONT;
struct MSSG_EVNT;

// Ids of the dialog's own members.
enum : unsigned { FfTagButton = 1874, FfTagPalette = 1958 };

// The dialog's size.
enum : int { FileFormWidth = 500, FileFormHeight = 646 };

// Emblems of the colour tags: tag n shows stock image TagEmblemBase + n.
enum : int { TagEmblemBase = 101 };

class FILE_FORM : public WDGT_MNGR {
public:
  enum { Fields = 7 };  // name, location, type, size, owner, accessed, modified

  FILE_DSCR entry;
  DRCT folder_model;
  DRCT metadata_model;
  int32_t folder_watch = -1;
  int32_t metadata_watch = -1;
  int64_t metadata_time = 0;
  FREE_FONT* label_font = nullptr;
  FREE_FONT* value_font = nullptr;
  TAGS_POPUP tag_palette;

  RING_WDGT outer_frame;
  WDGT field_labels[Fields];
  TEXT_WDGT name_field, location_field, type_field, size_field, owner_field, accessed_field, modified_field;
  RING_WDGT rights_frame;
  WDGT headings[3];
  WDGT row_labels[3];
  FLAG_WDGT rights_checks[9];  // rows owner, group, world; columns read, write, execute
  WDGT categories_label;
  GATE_WDGT tag_button;
  TEXT_WDGT categories_field;
  WDGT comment_label;
  TEXT_WDGT comment_field;
  GATE_WDGT ok_button;
  GATE_WDGT cancel_button;

  FILE_FORM() = default;
  ~FILE_FORM() override;

  int Configure(unsigned id, char16_t const* caption, VRNT value, WDGT_HLDR* holder, unsigned flags) override;
  int OnMessage(MSSG_EVNT& e) override;
  void OnWidgetNotify(WDGT* widget, unsigned id, VRNT const& value, void* data, unsigned code) override;
  int Conclude(unsigned code) override;
  int OpenTagPalette();

  // The texts the dialog shows for an entry.
  static void SizeText(const FILE_DSCR& e, TEXT<char16_t>& out);
  static void TypeText(const FILE_DSCR& e, TEXT<char16_t>& out);
  // The nine permission bits the check boxes give.
  unsigned CheckedRights() const;

private:
  void Build();
  void ShowEntry(bool metadata);
  void ShowTag(int tag, unsigned flags);
  void Unwatch();
  TEXT<char16_t> folder_part;
};

// Lets the forms make form 18.
void RegisterPropertiesForm();
