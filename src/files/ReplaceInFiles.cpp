// Replacing text in files (service 8): a regular expression and a
// replacement applied to the selected files and to the text files of the
// selected folders; the changed copies go into an output folder that
// mirrors the folders, each written in its source's encoding.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/FormatCodes.h"
#include "core/Unicode.h"
#include "files/Directory.h"
#include "files/FolderJobs.h"
#include "sys/Paths.h"
#include "sys/System.h"

namespace {

// The job turns one request text into a compiled expression, a replacement and an output folder,
// then walks the selected paths. UpgradeItems sends a folder to UpgradeFolder, which recurses, and
// a text file to ReplaceTextInFile, which reads it, converts it to UTF-16, builds the changed text
// and writes it out in the source's encoding. The output text is shared along the whole walk: a
// folder level appends its name and cuts it off again before returning. Lengths are added up
// beside the appends and compared at the end, so a text that could not grow is noticed before
// anything is written. The worker is asked between entries whether to go on.
enum : char16_t { FieldSeparator = 0x000C };

// Charset ids the converter reports.
enum : unsigned { CharsetUcs2 = 1, CharsetUcs4 = 2, CharsetUtf8 = 3, CharsetUtf16 = 4 };

// Reads a regular file whole and hands back its permission bits for the copy. The size limit keeps
// the byte count within an int, which the later conversions cast it to. An empty file succeeds
// without an allocation.
bool ReadBytes(const TEXT<char16_t>& path, TEXT<unsigned char>& out, unsigned& mode) {
  TEXT<char> name;
  if (!EncodePath(path.data, name)) return false;
  int fd = open(name.data, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size < 0x7FFFFFFF;
  mode = ok ? unsigned(st.st_mode & 0777) : 0;
  if (ok && st.st_size > 0 && !out.Allocate(long(st.st_size), 0)) ok = false;
  long done = 0;
  while (ok && done < long(st.st_size)) {
    ssize_t n = read(fd, out.data + done, size_t(long(st.st_size) - done));
    // A read of 0 here means the file became shorter after fstat; that counts as a failure, so a
    // truncated source is never turned into a copy.
    if (n <= 0) ok = false;
    else done += n;
  }
  close(fd);
  if (ok) out.Cut(done);
  return ok;
}

// Writes every byte and forces them to the disk.
bool WriteBytes(const TEXT<char16_t>& path, const unsigned char* bytes, long count, unsigned mode) {
  TEXT<char> name;
  if (!EncodePath(path.data, name)) return false;
  // The mode takes effect only when open creates the file, and the process umask is applied to it;
  // a file already there is emptied and keeps its own permissions. A mode of 0 falls back to 0644.
  int fd = open(name.data, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode ? mode : 0644);
  if (fd < 0) return false;
  bool ok = true;
  for (long done = 0; ok && done < count;) {
    ssize_t n = write(fd, bytes + done, size_t(count - done));
    if (n <= 0) ok = false;
    else done += n;
  }
  if (fsync(fd) != 0) ok = false;
  // Some file systems report a failed write only at close, so its result counts as much as those
  // of write and fsync.
  if (close(fd) != 0) ok = false;
  return ok;
}

// How a source file was encoded, so that its copy is encoded alike.
struct SOURCE_FORM {
  unsigned charset = 0;
  bool little = false;
  long mark = 0;       // bytes of its byte-order mark
  bool latin1 = false; // 8-bit text that is not UTF-8
};

// Splits a unit into bytes by shifting: 0x20AC in two bytes gives AC 20 when little, 20 AC
// otherwise.
void PutUnit(TEXT<unsigned char>& out, unsigned value, int bytes, bool little) {
  for (int i = 0; i < bytes; ++i) {
    int shift = little ? 8 * i : 8 * (bytes - 1 - i);
    out.Append(int((value >> shift) & 0xFF));
  }
}

// The text in the source's encoding, its byte-order mark first.
bool EncodeLike(const SOURCE_FORM& form, const TEXT<char16_t>& text, const unsigned char* original,
                TEXT<unsigned char>& out) {
  // The original bytes are used just for their mark. From here on, expected follows what out ought
  // to hold, and the comparison at the end turns an append that did not take effect into a
  // failure.
  out.Clear();
  out.Append(original, form.mark);
  long expected = form.mark;
  if (form.charset == CharsetUcs2 || form.charset == CharsetUtf16) {
    for (long i = 0; i < text.count; ++i) PutUnit(out, text.data[i], 2, form.little);
    expected += 2 * text.count;
  } else if (form.charset == CharsetUcs4) {
    for (long i = 0; i < text.count; ++i) {
      unsigned c = text.data[i];
      // A surrogate pair becomes one four-byte unit: D83D DE00 gives 0x10000 + (0x3D << 10) +
      // 0x200 = 0x1F600. The ++i consumes the second half. A half without its partner is written
      // as it stands.
      if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.count && text.data[i + 1] >= 0xDC00 && text.data[i + 1] < 0xE000)
        c = 0x10000 + ((c - 0xD800) << 10) + (text.data[++i] - 0xDC00);
      PutUnit(out, c, 4, form.little);
      expected += 4;
    }
  } else if (form.latin1) {
    for (long i = 0; i < text.count; ++i) {
      // The replacement may bring in a character that one byte cannot hold. The whole text is then
      // encoded again with a default form, which means UTF-8 without a mark; that call clears out
      // first and cannot come back here, because its latin1 is false.
      if (text.data[i] > 0xFF) return EncodeLike(SOURCE_FORM(), text, original, out);
      out.Append(int(text.data[i]));
    }
    expected += text.count;
  } else {
    TEXT<char> utf8;
    if (text.IsValid() && !UNCD::EncodeUtf8(text.data, int(text.count), utf8)) return false;
    out.Append(reinterpret_cast<const unsigned char*>(utf8.data), utf8.count);
    expected += utf8.count;
  }
  return out.count == expected;
}

// The charset decides which marks are considered, since FF FE 00 00 also begins with the two-byte
// mark FF FE. Testing n first keeps short and empty files from being read past their end.
long MarkLength(const unsigned char* b, long n, unsigned charset) {
  if (charset == CharsetUcs4 && n >= 4 &&
      ((b[0] == 0 && b[1] == 0 && b[2] == 0xFE && b[3] == 0xFF) || (b[0] == 0xFF && b[1] == 0xFE && !b[2] && !b[3])))
    return 4;
  if ((charset == CharsetUcs2 || charset == CharsetUtf16) && n >= 2 &&
      ((b[0] == 0xFE && b[1] == 0xFF) || (b[0] == 0xFF && b[1] == 0xFE)))
    return 2;
  if (charset == CharsetUtf8 && n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) return 3;
  return 0;
}

// The replacement for one match, expanded in one pass: \0 the match, \1 to
// \9 the groups (nothing for a group that took no part); inserted text is
// never looked at again.
void ExpandReplacement(const TEXT<char16_t>& replacement, const char16_t* text, const int* vector, int groups,
                       TEXT<char16_t>& out, long& expected) {
  for (long i = 0; i < replacement.count; ++i) {
    char16_t c = replacement.data[i];
    // One digit is taken, so \12 means group 1 followed by a literal 2. A backslash before
    // anything else is copied as an ordinary character.
    if (c == '\\' && i + 1 < replacement.count && replacement.data[i + 1] >= '0' && replacement.data[i + 1] <= '9') {
      int g = replacement.data[++i] - '0';
      // The vector holds start and end pairs, with group g at 2g and 2g + 1. A group number the
      // expression does not have inserts nothing, like a group with a negative start.
      if (g < groups && vector[2 * g] >= 0) {
        long n = vector[2 * g + 1] - vector[2 * g];
        out.Append(text + vector[2 * g], n);
        expected += n;
      }
      continue;
    }
    out.Append(int(c));
    ++expected;
  }
}

// Because lstat looks at the link itself, a selected link to a folder is not a folder here and is
// not descended into.
bool IsFolderItself(const TEXT<char16_t>& path) {
  TEXT<char> name;
  struct stat st;
  return EncodePath(path.data, name) && lstat(name.data, &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

// Returns the number of copies written, or JobStopped when the worker was disabled, in which case
// copies already written stay. The early exits go through DismissService instead of posting the
// end message here.
int DRCT::UpgradeItems(LIST<TEXT<char16_t> >& paths, TEXT<char16_t>& request, SPWN& worker) {
  worker.lock.On();
  unsigned job = worker.jobId;
  worker.lock.Off();
  long first = request.Find(FieldSeparator);
  long second = first >= 0 ? request.Find(FieldSeparator, first + 1) : -1;
  // Both separators must be there with something after each. For "a", U+000C, "b", U+000C, "/out",
  // first is 1, second is 3 and the count is 8, giving pieces of 1, 1 and 4 characters. An empty
  // replacement passes, as the second separator itself follows the first, and deletes the matches.
  if (first < 0 || first + 1 >= request.count || second < 0 || second + 1 >= request.count)
    return DismissService(job, JobBadExpression);
  TEXT<char16_t> expression(request.data, first);
  TEXT<char16_t> replacement(request.data + first + 1, second - first - 1);
  TEXT<char16_t> output(request.data + second + 1, request.count - second - 1);
  REXP rexp;
  if (expression.IsEmpty() || !rexp.Configure(expression.data, 0)) return DismissService(job, JobBadExpression);
  while (output.count > 1 && output.data[output.count - 1] == '/') output.Cut(output.count - 1);
  int written = 0;
  bool stopped = false;
  for (auto* n = paths.first; n; n = n->next) {
    if (!worker.IsEnabled()) {
      stopped = true;
      break;
    }
    TEXT<char16_t> path(n->item);
    while (path.count > 1 && path.data[path.count - 1] == '/') path.Cut(path.count - 1);
    if (IsFolderItself(path)) written += UpgradeFolder(path, rexp, replacement, output, worker);
    else if (IsTextualFile(path.data)) written += ReplaceTextInFile(path, rexp, replacement, output) ? 1 : 0;
  }
  // Asked once more because a stop during the last folder ends UpgradeFolder's scan without
  // setting the flag.
  if (!worker.IsEnabled()) stopped = true;
  reports->Post(view, MsgJobEnded, long(job), JobEndedData2);
  return stopped ? JobStopped : written;
}

int DRCT::UpgradeFolder(TEXT<char16_t>& folder_path, REXP& expression, TEXT<char16_t>& replacement,
                        TEXT<char16_t>& output, SPWN& worker) {
  // The caller's output text is extended in place. With output "/out" and folder "/a/src/", files
  // go to "/out/src", and the cut to the kept length 4 restores "/out" for the next sibling. A
  // return added between the append and the cut would misplace whatever follows.
  long kept = output.count;
  TEXT<char16_t> trimmed(folder_path);
  while (trimmed.count > 1 && trimmed.data[trimmed.count - 1] == '/') trimmed.Cut(trimmed.count - 1);
  output.Append('/').Append(trimmed.data + trimmed.FindLast('/') + 1);
  int written = 0;
  FILE_SCAN sub;
  TEXT<char16_t> scanned(trimmed);
  scanned.Append('/');
  if (sub.Open(scanned.data, pattern.data, type_flags)) {
    FILE_DSCR e;
    while (worker.IsEnabled() && sub.FindNext(e)) {
      // A link to a folder is not followed: a link to an ancestor would never end.
      if (e.type == FILE_SCAN::Folders) written += UpgradeFolder(e.path, expression, replacement, output, worker);
      else if (IsTextualFile(e.path.data)) written += ReplaceTextInFile(e.path, expression, replacement, output) ? 1 : 0;
    }
    sub.Close();
  }
  output.Cut(kept);
  return written;
}

bool DRCT::ReplaceTextInFile(TEXT<char16_t>& path, REXP& expression, TEXT<char16_t>& replacement,
                             TEXT<char16_t>& output) {
  TEXT<unsigned char> bytes;
  unsigned mode = 0;
  if (!ReadBytes(path, bytes, mode)) return false;
  UNCD converter;
  converter.Configure(0);
  converter.charset = (unsigned short)System.charset;
  TEXT<char16_t> text;
  if (bytes.count > 0 && !converter.Convert(bytes.data, int(bytes.count), text)) return false;
  SOURCE_FORM form;
  // Taken after Convert, so the form records what the converter reports for these bytes and not
  // the system charset it was started with.
  form.charset = converter.charset;
  form.little = converter.little != 0;
  form.mark = MarkLength(bytes.data, bytes.count, form.charset);
  // The bytes after the mark are decoded once more as UTF-8; a failure marks the file as 8-bit
  // text, written back one byte per character. Otherwise a lone E9 in the source could return as
  // the two bytes C3 A9.
  if (form.charset == CharsetUtf8 || form.charset == 0) {
    TEXT<char16_t> probe;
    form.latin1 = bytes.count > form.mark &&
                  !UNCD::DecodeUtf8(bytes.data + form.mark, int(bytes.count - form.mark), probe);
  }
  TEXT<char16_t> changed;
  long expected = 0, at = 0;
  int matches = 0;
  // Copies the stretch before a match, then its replacement, and continues at the match's end.
  // Replacing X by "--" in "aXbX" gives "a--" with at 2, then "b--" with at 4, and the tail after
  // the loop is empty.
  for (;;) {
    int groups = expression.Execute(text.data, text.count, at);
    if (groups < 0) break;
    long start = expression.vector[0], end = expression.vector[1];
    if (end == at && start == at) break;  // an empty match here would never move on
    changed.Append(text.data + at, start - at);
    expected += start - at;
    ExpandReplacement(replacement, text.data, expression.vector, groups, changed, expected);
    at = end;
    ++matches;
  }
  // Leaving before GrantFolder means that a folder without a matching file adds nothing to the
  // output.
  if (!matches) return false;
  changed.Append(text.data + at, text.count - at);
  expected += text.count - at;
  if (changed.count != expected) return false;  // the text grew beyond what a text holds
  if (!GrantFolder(output.data)) return false;
  TEXT<char16_t> target(output);
  target.Append('/').Append(path.data + path.FindLast('/') + 1);
  TEXT<unsigned char> encoded;
  if (!EncodeLike(form, changed, bytes.data, encoded)) return false;
  return WriteBytes(target, encoded.data, encoded.count, mode);
}
