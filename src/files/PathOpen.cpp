// Opening entries with applications: each file in a process of its own,
// remembered in the window's session.
#include <sys/stat.h>

#include "core/FormatCodes.h"
#include "files/PathSelect.h"
#include "sys/Paths.h"
#include "sys/System.h"
#include "core/Literals.h"
#include "forms/Form.h"
#include "widgets/Globals.h"

namespace {

// The suffix of a path's last segment: after its last '.', unless that '.'
// starts the name; the scan ends at a '?'.
TEXT<char16_t> SuffixOf(const TEXT<char16_t>& path) {
  long start = path.FindLast('/') + 1, dot = -1, end = start;
  for (; end < path.count && path.data[end] != '?'; ++end)
    if (path.data[end] == '.') dot = end;
  if (dot <= start) return TEXT<char16_t>();
  return TEXT<char16_t>(path.data + dot + 1, end - dot - 1);
}

bool StatPath(const TEXT<char16_t>& path, struct stat& st, bool follow) {
  TEXT<char> name;
  if (!EncodePath(path.data, name)) return false;
  return (follow ? stat(name.data, &st) : lstat(name.data, &st)) == 0;
}

}  // namespace

bool PATH_SLCT::LaunchOpener(const char16_t* application, const char16_t* file, LIST<TEXT<char16_t> >* list) {
  LIST<TEXT<char16_t> > files;
  if (file) {
    TEXT<char16_t> one(file);
    files.AppendItem(&one);
  } else if (list) {
    for (auto i = list->Top(); i; ++i) files.AppendItem(&*i);
  } else {
    TakeLeafSelection(files, PtFullPaths);
  }
  TEXT<char16_t> program;
  if (application) {
    program.Load(application);
  } else if (TEXT<char16_t>* first = files.FirstItem()) {
    struct stat st;
    if (StatPath(*first, st, true) && (st.st_mode & S_IXUSR) &&
        (GuessFileFormat(first->data, 0) & FormatProgram))
      program = *first;
    else {
      TEXT<char16_t> suffix = SuffixOf(*first);
      Global.FindOpener(first->data, suffix.count ? suffix.data : nullptr, program);
    }
  }
  if (program.IsEmpty()) return false;
  for (auto i = files.Top(); i; ++i) {
    TEXT<char16_t> path(*i);
    struct stat st;
    if (StatPath(path, st, false) && S_ISLNK(st.st_mode) && !ResolveFileLink(path)) continue;
    if (!StatPath(path, st, true) || !S_ISREG(st.st_mode)) continue;
    const char16_t* arguments[] = {path.data, nullptr};
    if (SYST::LaunchProcess(program.data, arguments, nullptr) > 0) session.AppendItem(&path);
  }
  return true;
}

void PATH_SLCT::OpenEntry(int row) {
  FILE_DSCR* e = drct.FindItemAt(row);
  if (!e || LaunchOpener(nullptr, e->path.data, nullptr)) return;
  // The notice names the file under the message, as the other file notices do.
  TEXT<char16_t> message(Literals[LiteralFormatNotValid]);
  message.Append(u": \n\n\r%ls");
  DisplayNotice(message.data, e->path.data, view, WNDW_LSTN::Transient, 0);
}
