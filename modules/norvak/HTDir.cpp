/*
 * Writes a folder listing as an HTML page with a table. HTDir_new sends everything down to the
 * opened table, HTDir_addElement takes the entries, and HTDir_free writes the end of the page and
 * releases the listing. Without a sort key a row goes out as soon as its entry arrives. With one,
 * the entries wait in an array, and HTDir_free sorts and prints them.
 */
#include "HTDir.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "HTArray.h"
#include "HTAtom.h"
#include "HTEscape.h"
#include "HTMLGen.h"
#include "HTParse.h"
#include "HTPrompt.h"
#include "HTRequest.h"
#include "HTResponse.h"
#include "HTString.h"
#include "HTUtils.h"

const char* const HTDirStyle =
    "img { border: 0; padding: 0px 2px; vertical-align: text-bottom; } th  { padding: 2px 10px; vertical-align: "
    "bottom; border-bottom: solid 1px; } td  { font: 13px monospace; padding: 0px 10px; text-align: right; "
    "vertical-align: bottom; white-space: pre; } td div { text-align: left; } table { border: 0; }";

namespace {
struct NODE {
  char* name;
  char* date;
  char* size;
  char* description;
  int kind;
};

// Also used for half-built nodes: calloc left their unset fields null, which free accepts.
void FreeNode(NODE* node) {
  if (!node) return;
  free(node->name);
  free(node->date);
  free(node->size);
  free(node->description);
  free(node);
}

char* Copy(const char* text) { return text ? strdup(text) : nullptr; }

// The array holds NODE pointers and the sort passes the addresses of its slots, hence the double
// indirection. Comparing bytes puts "B" before "a"; DirCaseSort puts "a" first.
int DirSort(const void* a, const void* b) {
  return strcmp((*static_cast<NODE* const*>(a))->name, (*static_cast<NODE* const*>(b))->name);
}
int DirCaseSort(const void* a, const void* b) {
  return strcasecomp((*static_cast<NODE* const*>(a))->name, (*static_cast<NODE* const*>(b))->name);
}

void Start(HTStructured* t, int element) { HTStructured_start(t, element, nullptr, nullptr); }
void End(HTStructured* t, int element) { HTStructured_end(t, element); }
void Text(HTStructured* t, const char* text) {
  if (text) HTStructured_putString(t, text);
}
std::string Label(HTRequest* request, _HTLabelCode code) { return HTGetLabel(request, code); }
}  // namespace

struct HTDir {
  HTStructured* target;
  HTRequest* request;
  int show;
  int sortKey;
  // Null for an unsorted listing; this decides between printing at once and collecting.
  HTArray* nodes;
  // Rows printed so far when unsorted; a sorted listing sets it in HTDir_free.
  int count;
};

namespace {
// Whether icons get a column of their own. HeadLine and PrintNode both ask here, so that headings
// and cells stay in step.
bool IconsOutside(const HTDir* dir) { return (dir->show & HT_DS_ICON) && !(dir->show & HT_DS_HOTI); }

void HeadLine(HTDir* dir) {
  HTStructured* t = dir->target;
  Start(t, HTML_TR);
  if (IconsOutside(dir)) {
    Start(t, HTML_TH);
    End(t, HTML_TH);
  }
  // Bit 0 marks the name column, which is shown whatever the flags say. The order must match the
  // cells in PrintNode.
  struct {
    int bit;
    _HTLabelCode label;
  } columns[] = {{0, HT_LABEL_NAME}, {HT_DS_SIZE, HT_LABEL_SIZE}, {HT_DS_DATE, HT_LABEL_DATE},
                 {HT_DS_DES, HT_LABEL_DESCRIPTION}};
  for (const auto& c : columns) {
    if (c.bit && !(dir->show & c.bit)) continue;
    Start(t, HTML_TH);
    Text(t, Label(dir->request, c.label).c_str());
    End(t, HTML_TH);
  }
  End(t, HTML_TR);
  Start(t, HTML_TR);
  End(t, HTML_TR);
}

// Builds the icon address from the kind or, for a name with a dot, from its last extension with
// the dot: "a.tar.gz" gives "stock:icon/.gz". The result is cut at HT_DIR_ICON_MAX characters.
std::string Icon(const NODE* node) {
  std::string icon = "stock:icon/";
  if (node->kind == HT_IS_DIR)
    icon += "folder";
  else if (node->kind == HT_IS_PARENT)
    icon += "scope";
  else if (const char* dot = strrchr(node->name, '.'))
    icon += dot;
  else
    icon += "blank";
  if (icon.size() > HT_DIR_ICON_MAX) icon.resize(HT_DIR_ICON_MAX);
  return icon;
}

void PrintNode(HTDir* dir, const NODE* node) {
  HTStructured* t = dir->target;
  std::string icon = (dir->show & HT_DS_ICON) ? Icon(node) : std::string();
  Start(t, HTML_TR);
  if (IconsOutside(dir)) {
    Start(t, HTML_TD);
    HTMLPutImg(t, icon.c_str(), nullptr, nullptr);
    End(t, HTML_TD);
  }
  Start(t, HTML_TD);
  Start(t, HTML_DIV);
  // The link is the name percent-escaped: any byte of a file name opens.
  char* link = HTEscape(node->name, HT_ESCAPE_PATH);
  HTStartAnchor(t, nullptr, link ? link : "");
  free(link);
  if ((dir->show & HT_DS_ICON) && (dir->show & HT_DS_HOTI)) {
    HTMLPutImg(t, icon.c_str(), nullptr, nullptr);
    Text(t, " ");
  }
  Text(t, node->name);
  End(t, HTML_A);
  End(t, HTML_DIV);
  End(t, HTML_TD);
  struct {
    int bit;
    const char* text;
  } cells[] = {{HT_DS_SIZE, node->size}, {HT_DS_DATE, node->date}, {HT_DS_DES, node->description}};
  // A null text still gets its empty cell, otherwise the later columns of this row would move
  // left.
  for (const auto& c : cells) {
    if (!(dir->show & c.bit)) continue;
    Start(t, HTML_TD);
    Text(t, c.text);
    End(t, HTML_TD);
  }
  End(t, HTML_TR);
}
}  // namespace

// Returns null without a request or memory. The page is left open inside its table, so a listing
// must be finished with HTDir_free.
HTDir* HTDir_new(HTRequest* request, int show, int sortKey) {
  if (!request) return nullptr;
  HTDir* dir = static_cast<HTDir*>(calloc(1, sizeof(HTDir)));
  if (!dir) return nullptr;
  dir->request = request;
  dir->show = show;
  dir->sortKey = sortKey;
  if (sortKey != HT_DK_NONE && !(dir->nodes = HTArray_new(HT_DIR_INITIAL_ROOM))) {
    free(dir);
    return nullptr;
  }
  HTResponse* response = HTRequest_response(request);
  if (response) {
    HTResponse_setFormat(response, HTAtom_for("text/html"));
    HTResponse_setCharset(response, "UTF-8");
  }
  dir->target = HTMLGenerator(request, nullptr, HTAtom_for("text/html"), HTRequest_inputFormat(request),
                              HTRequest_inputStream(request));

  // The base address ends with "/"; the title is its path, cut at ";" or "?".
  const char* nominal = HTRequest_nominalAddress(request);
  char* base = strdup(nominal ? nominal : "");
  if (!base) base = static_cast<char*>(calloc(1, 1));
  HTUnEscape(base);
  std::string baseAddress = base ? base : "";
  free(base);
  // Without the final "/" a browser would resolve links beside the folder: from "/pub" the link
  // "a.txt" leads to "/a.txt", from "/pub/" to "/pub/a.txt".
  if (baseAddress.empty() || baseAddress.back() != '/') baseAddress += '/';
  char* path = HTParse(baseAddress.c_str(), "", PARSE_PATH | PARSE_PUNCTUATION);
  std::string title = path ? path : "";
  free(path);
  // "?" is searched for only when there is no ";". A path of "/pub;type=d/" gives the title
  // "/pub".
  size_t cut = title.find(';');
  if (cut == std::string::npos) cut = title.find('?');
  if (cut != std::string::npos) title.resize(cut);

  HTStructured* t = dir->target;
  Start(t, HTML_HTML);
  Start(t, HTML_HEAD);
  HTMLPutBase(t, baseAddress.c_str());
  Start(t, HTML_TITLE);
  Text(t, title.c_str());
  End(t, HTML_TITLE);
  Start(t, HTML_STYLE);
  Text(t, HTDirStyle);
  End(t, HTML_STYLE);
  End(t, HTML_HEAD);
  Start(t, HTML_BODY);
  Start(t, HTML_H1);
  Text(t, (Label(request, HT_LABEL_HEADING) + " " + title).c_str());
  End(t, HTML_H1);
  HTStartAnchor(t, nullptr, "..");
  HTMLPutImg(t, "stock:icon/scope", nullptr, nullptr);
  End(t, HTML_IMG);
  End(t, HTML_A);
  Start(t, HTML_TABLE);
  return dir;
}

// Returns 1 when the entry was printed or stored, and 0 for a missing or empty name or when memory
// runs out. The texts are copied, so the caller keeps its own.
int HTDir_addElement(HTDir* dir, const char* name, const char* date, const char* size, int kind) {
  if (!dir || !name || !*name) return 0;
  NODE* node = static_cast<NODE*>(calloc(1, sizeof(NODE)));
  if (!node) return 0;
  size_t length = strlen(name);
  bool slash = kind == HT_IS_DIR && name[length - 1] != '/';
  // Two bytes more than the name: folder "src" needs 5, for "src/" and the terminator.
  node->name = static_cast<char*>(malloc(length + 2));
  if (!node->name) {
    FreeNode(node);
    return 0;
  }
  memcpy(node->name, name, length);
  if (slash) node->name[length++] = '/';
  node->name[length] = 0;
  if (dir->show & HT_DS_DATE) node->date = Copy(date);
  if (dir->show & HT_DS_SIZE) node->size = Copy(size);
  node->kind = kind;
  // A stored node belongs to the array until HTDir_free prints and frees it.
  if (dir->nodes) {
    if (!HTArray_addObject(dir->nodes, node)) {
      FreeNode(node);
      return 0;
    }
    return 1;
  }
  // The heading waits for the first row, so an unsorted listing without entries has none.
  if (dir->count++ == 0) HeadLine(dir);
  PrintNode(dir, node);
  FreeNode(node);
  return 1;
}

// Ends the page and frees the listing, which must not be used afterwards. A sorted listing prints
// its heading here even with no entries.
int HTDir_free(HTDir* dir) {
  if (!dir) return 0;
  if (dir->nodes) {
    HeadLine(dir);
    // A key other than HT_DK_CSEN sorts without regard to case.
    HTArray_sort(dir->nodes, dir->sortKey == HT_DK_CSEN ? DirSort : DirCaseSort);
    int n = HTArray_size(dir->nodes);
    void** data = HTArray_data(dir->nodes);
    for (int i = 0; i < n; i++) {
      NODE* node = static_cast<NODE*>(data[i]);
      PrintNode(dir, node);
      FreeNode(node);
    }
    dir->count = n;
    HTArray_delete(dir->nodes);
  }
  HTStructured* t = dir->target;
  End(t, HTML_TABLE);
  Start(t, HTML_HR);
  char line[HT_PROMPT_BUFFER + 16];
  snprintf(line, sizeof line, "%s  %u", HTGetLabel(dir->request, HT_LABEL_ENTRIES), unsigned(dir->count));
  Text(t, line);
  End(t, HTML_BODY);
  End(t, HTML_HTML);
  HTStructured_close(t, HT_CLOSE_NORMAL);
  free(dir);
  return 1;
}
