// Opening entries with applications: each file in a process of its own,
// remembered in the window's session.
#include <sys/stat.h>

#include <vector>

#include "core/FormatCodes.h"
#include "files/PathSelect.h"
#include "files/Previews.h"
#include "sys/Paths.h"
#include "sys/System.h"
#include "core/Literals.h"
#include "forms/Form.h"
#include "widgets/Globals.h"

namespace {

bool StatPath(const TEXT<char16_t>& path, struct stat& st, bool follow) {
  TEXT<char> name;
  if (!EncodePath(path.data, name)) return false;
  return (follow ? stat(name.data, &st) : lstat(name.data, &st)) == 0;
}

}  // namespace

// A .desktop application's field codes: %f and %u take one file (the
// application starts once per file), %F and %U the whole list (it starts once);
// other codes are dropped, "%%" is a percent sign.
enum : unsigned { TakesNoFile = 0, TakesOneFile = 1, TakesAllFiles = 2 };
enum : int { LiteralPickProgram = 452 };  // "Select program to open files of type %ls"

static unsigned FieldCodesOf(LIST<TEXT<char16_t> >& words) {
  unsigned kind = TakesNoFile;
  for (auto w = words.Top(); w; ++w)
    for (long i = 0; i + 1 < w->count; ++i)
      if (w->data[i] == '%') {
        char16_t c = w->data[++i];
        if (c == 'F' || c == 'U') kind = TakesAllFiles;
        else if ((c == 'f' || c == 'u') && kind == TakesNoFile) kind = TakesOneFile;
      }
  return kind;
}

// The argument vector of one start: the Exec words after the program with
// their field codes filled by the files (each file its own argument).
static void ExpandFieldCodes(LIST<TEXT<char16_t> >& words, LIST<TEXT<char16_t> >& files, LIST<TEXT<char16_t> >& out) {
  bool program = true;
  for (auto w = words.Top(); w; ++w) {
    if (program) {
      program = false;
      continue;
    }
    if (*w == u"%F" || *w == u"%U") {
      for (auto f = files.Top(); f; ++f) out.AppendItem(&*f);
      continue;
    }
    TEXT<char16_t> word;
    bool dropped = false;
    for (long i = 0; i < w->count; ++i) {
      char16_t c = w->data[i];
      if (c != '%' || i + 1 >= w->count) {
        word.Append(int(c));
        continue;
      }
      char16_t code = w->data[++i];
      if (code == '%') word.Append('%');
      else if ((code == 'f' || code == 'u') && files.FirstItem()) word.Append(*files.FirstItem());
      else if (code == 'F' || code == 'U') {
        if (TEXT<char16_t>* f = files.FirstItem()) word.Append(*f);
      } else if (i == 1 && w->count == 2) dropped = true;  // a lone code word goes entirely
    }
    if (!dropped && word.IsValid()) out.AppendItem(&word);
  }
}

// Starts the program with the arguments; the process id, or 0.
static int Start(const TEXT<char16_t>& program, LIST<TEXT<char16_t> >& arguments) {
  std::vector<const char16_t*> vector;
  for (auto a = arguments.Top(); a; ++a) vector.push_back(a->data);
  vector.push_back(nullptr);
  return SYST::LaunchProcess(program.data, vector.data(), nullptr);
}

int StartApplication(const TEXT<char16_t>& application, LIST<TEXT<char16_t> >& targets,
                     LIST<TEXT<char16_t> >* started) {
  TEXT<char16_t> program(application);
  LIST<TEXT<char16_t> > command;
  bool wrapper = SYST::IsExecutableWrapper(program.data) && SYST::ReadExecutableCommand(program.data, command);
  if (wrapper) program = *command.FirstItem();
  unsigned takes = wrapper ? FieldCodesOf(command) : TakesOneFile;
  if (takes == TakesAllFiles) {
    LIST<TEXT<char16_t> > arguments;
    ExpandFieldCodes(command, targets, arguments);
    if (!targets.IsValid() || Start(program, arguments) <= 0) return 0;
    if (started)
      for (auto t = targets.Top(); t; ++t) started->AppendItem(&*t);
    return 1;
  }
  if (takes == TakesNoFile) {
    LIST<TEXT<char16_t> > arguments, none;
    ExpandFieldCodes(command, none, arguments);
    return targets.IsValid() && Start(program, arguments) > 0 ? 1 : 0;
  }
  int any = 0;
  for (auto t = targets.Top(); t; ++t) {
    LIST<TEXT<char16_t> > one, arguments;
    one.AppendItem(&*t);
    if (wrapper) ExpandFieldCodes(command, one, arguments);
    else arguments.AppendItem(&*t);
    if (Start(program, arguments) <= 0) continue;
    any = 1;
    if (started) started->AppendItem(&*t);
  }
  return any;
}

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
      TEXT<char16_t> suffix = PreviewSuffix(first->data);
      Global.FindOpener(first->data, suffix.count ? suffix.data : nullptr, program);
    }
  }
  if (program.IsEmpty()) return false;
  LIST<TEXT<char16_t> > targets;
  for (auto i = files.Top(); i; ++i) {
    TEXT<char16_t> path(*i);
    struct stat st;
    if (StatPath(path, st, false) && S_ISLNK(st.st_mode) && !ResolveFileLink(path)) continue;
    if (!StatPath(path, st, true) || !S_ISREG(st.st_mode)) continue;
    targets.AppendItem(&path);
  }
  StartApplication(program, targets, &session);
  return true;
}

void PATH_SLCT::OpenEntry(int row) {
  FILE_DSCR* e = drct.FindItemAt(row);
  if (!e || LaunchOpener(nullptr, e->path.data, nullptr)) return;
  // No application is associated with the file's type: the chooser lists
  // the applications under a field that says so.
  TEXT<char16_t> suffix = PreviewSuffix(e->path.data);
  TEXT<char16_t> prompt;
  prompt.Format(Literals[LiteralPickProgram], suffix.count ? suffix.data : e->LayName());
  if (OpenCandidates(row)) {
    VRNT shown;
    shown.Assign(prompt);
    // Its start in view: the question reads from its first word.
    opener_desk.text.SetValue(shown, WfRender | WfKeepCaret);
    return;
  }
  DisplayNotice(u"%ls", prompt.data, view, WNDW_LSTN::Transient, 0);
}
