#include "HTFile.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "HTAtom.h"
#include "HTDir.h"
#include "HTEvent.h"
#include "HTFormat.h"
#include "HTHost.h"
#include "HTLib.h"
#include "HTMethod.h"
#include "HTNet.h"
#include "HTRequest.h"
#include "HTResponse.h"
#include "HTString.h"
#include "HTTCP.h"
#include "HTTrace.h"
#include "HTUtils.h"
#include "HTWWWStr.h"

namespace {
int DirAccess = HT_DIR_OK;

enum FILE_STATE {
  FS_BEGIN,
  FS_EXAMINE,
  FS_OPEN,
  FS_READ,
  FS_READ_WHOLE,
  FS_DIRECTORY,
  FS_TRY_FTP,
  FS_GOT_DATA,
  FS_NO_DATA,
  FS_ERROR
};

// A regular file up to this size is read whole where it is opened, whatever
// the request: as much as one read event of a channel takes.
constexpr int64_t WholeReadBytes = int64_t(HT_TCP_READ_BUFFER) * HT_READS_PER_EVENT;

struct FILE_CONTEXT {
  FILE_STATE state;
  char* path;
  struct stat status;
  HTNet* net;
  int fd;  // the file opened to be examined, until it is read or handed to a channel
};

void CloseFile(FILE_CONTEXT* file) {
  if (file->fd >= 0) close(file->fd);
  file->fd = -1;
}

// Opens without waiting (a pipe with no writer would hold the open) and
// without taking a terminal.
int OpenToRead(const char* path) { return open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY); }

// Makes the descriptor, opened waiting or not, the net's channel: only a
// preemptive net's reads wait. A failure closes it.
int AttachChannel(HTNet* net, int fd, bool nonblocking) {
  bool wanted = !HTNet_preemptive(net);
  if (wanted != nonblocking) {
    int f = fcntl(fd, F_GETFL, 0);
    if (f < 0 || fcntl(fd, F_SETFL, wanted ? f | O_NONBLOCK : f & ~O_NONBLOCK) < 0) {
      close(fd);
      return -1;
    }
  }
  if (!HTHost_openChannel(HTNet_host(net), fd, nullptr, HTNet_transport(net), 0)) {
    close(fd);
    return -1;
  }
  return 0;
}

// Reads the opened regular file to the size it was told, into the net's read
// stream: a file that fits one buffer takes one read, and no read looks for
// an end already known. A file cut short since ends where it ends.
int ReadWhole(HTNet* net, FILE_CONTEXT* file) {
  int64_t left = int64_t(file->status.st_size);
  const size_t size = size_t(std::min<int64_t>(left, HT_TCP_READ_BUFFER));
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[size]);
  HTStream* target = HTNet_readStream(net);
  if (!buffer || !target) return HT_ERROR;
  while (left > 0) {
    ssize_t n = read(file->fd, buffer.get(), size_t(std::min<int64_t>(left, int64_t(size))));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return HT_ERROR;
    if (n == 0) break;
    left -= n;
    HTTraceData(buffer.get(), int(n), "Read File... %d bytes\n", int(n));
    HTNet_addRawBytesRead(net, n);
    int status = HTStream_write(target, buffer.get(), int(n));
    if (status == HT_LOADED || status == HT_CLOSED) break;
    if (status != HT_OK) return HT_ERROR;
  }
  return HT_LOADED;
}

int FileCleanup(HTRequest* request, FILE_CONTEXT* file, int status) {
  HTNet* net = HTRequest_net(request);
  int flags = status == HT_INTERRUPTED ? HT_CLOSE_ABORT : HT_CLOSE_NORMAL;
  if (HTStream* input = HTNet_readStream(net)) {
    HTStream_close(input, flags);
    HTNet_setReadStream(net, nullptr);
  }
  if (HTStream* output = HTRequest_outputStream(request)) {
    HTStream_close(output, flags);
    HTRequest_setOutputStream(request, nullptr);
  }
  if (file) {
    CloseFile(file);
    free(file->path);
    free(file);
  }
  HTNet_setEventHandler(net, nullptr, nullptr);
  HTNet_conclude(net, status);
  return status;
}

int ReadDirectory(HTRequest* request, FILE_CONTEXT* file) {
  if (DirAccess == HT_DIR_FORBID) return -403;
  if (!file->path) return HT_ERROR;
  std::string folder = file->path;
  if (folder.empty() || folder.back() != '/') folder += '/';
  if (DirAccess == HT_DIR_SELECTIVE) {
    struct stat browsable;
    if (stat((folder + HT_DIR_BROWSABLE).c_str(), &browsable) != 0) return -403;
  }
  DIR* d = opendir(folder.c_str());
  if (!d) return HT_ERROR;
  HTDir* dir = HTDir_new(request, HT_DIR_SHOW_FILES, HT_DK_CINS);
  if (!dir) {
    closedir(d);
    return HT_ERROR;
  }
  while (dirent* entry = readdir(d)) {
    if (!strcmp(entry->d_name, ".") || !strcmp(entry->d_name, "..")) continue;
    std::string path = folder + entry->d_name;
    if (path.size() >= HT_DIR_PATH_MAX) continue;
    struct stat s;
    if (stat(path.c_str(), &s) != 0) {
      HTTRACE(SHOW_PROTOCOL_TRACE, "Read dir.... stat failed: %s\n", entry->d_name);
      continue;
    }
    char size[11] = "-";
    char date[21] = "";
    bool folderEntry = S_ISDIR(s.st_mode);
    if (!folderEntry) HTNumToStr(uint64_t(s.st_size), size, sizeof size);
    HTDateDirStr(int64_t(s.st_mtime), date, sizeof date);
    if (!HTDir_addElement(dir, entry->d_name, date, size, folderEntry ? HT_IS_DIR : HT_IS_FILE)) break;
  }
  closedir(d);
  HTDir_free(dir);
  return HT_LOADED;
}

int FileEvent(int, void* pointer, int event) {
  FILE_CONTEXT* file = static_cast<FILE_CONTEXT*>(pointer);
  HTNet* net = file->net;
  HTRequest* request = HTNet_request(net);
  if (event == HTEvent_CLOSED) return FileCleanup(request, file, HT_OK);
  if (event == HTEvent_TIMEOUT) return FileCleanup(request, file, HT_TIMEOUT);
  if (event == HTEvent_TERMINATE) return FileCleanup(request, file, HT_INTERRUPTED);
  for (;;) {
    switch (file->state) {
      case FS_BEGIN:
        if (HTLib_secure()) {
          HTTRACE(SHOW_PROTOCOL_TRACE, "LoadFile.... No access to local file system\n");
          file->state = FS_TRY_FTP;
          break;
        }
        file->path = HTWWWToLocal(HTRequest_physicalAddress(request), "", HTRequest_userProfile(request));
        file->state = file->path ? FS_EXAMINE : FS_TRY_FTP;
        break;
      case FS_EXAMINE: {
        int method = HTRequest_method(request);
        // A file to be read is told by the descriptor it is read from: one
        // look, and the facts are the read file's. A HEAD, or a file that
        // cannot be opened, is told by its path.
        if (method != METHOD_HEAD) file->fd = OpenToRead(file->path);
        if (file->fd >= 0 ? fstat(file->fd, &file->status) != 0 : HTStatFile(file->path, &file->status) != 0) {
          file->state = FS_ERROR;
          break;
        }
        if (S_ISDIR(file->status.st_mode)) {
          CloseFile(file);
          file->state = method == METHOD_GET ? FS_DIRECTORY : FS_NO_DATA;
          break;
        }
        HTResponse* response = HTRequest_response(request);
        if (file->status.st_size) HTResponse_setLength(response, int64_t(file->status.st_size));
        if (file->status.st_mtime > 0) HTResponse_setLastModified(response, int64_t(file->status.st_mtime));
        if (!file->status.st_size)
          file->state = FS_NO_DATA;
        else
          file->state = method == METHOD_HEAD ? FS_GOT_DATA : FS_OPEN;
        break;
      }
      case FS_OPEN: {
        // A regular file is always ready to read: it is read here at once,
        // not handed to the listener and read when the listener is woken for
        // it. One larger than a read event takes goes through a channel,
        // unless the request waits for it anyway.
        bool whole = file->fd >= 0 && S_ISREG(file->status.st_mode) &&
                     (HTNet_preemptive(net) || int64_t(file->status.st_size) <= WholeReadBytes);
        if (!whole) {
          int fd = file->fd;
          file->fd = -1;
          if (fd >= 0 ? AttachChannel(net, fd, true) != 0 : HTOpenFile(net, file->path, O_RDONLY) != 0) {
            file->state = FS_ERROR;
            break;
          }
        }
        HTResponse* response = HTRequest_response(request);
        HTAtom* format = HTResponse_format(response);
        HTStream* stack = HTStreamStack(format ? format : HTAtom_for("www/unknown"), HTRequest_inputFormat(request),
                                        HTRequest_inputStream(request), request, 0);
        HTNet_setReadStream(net, stack ? stack : &HTErrorStream);
        file->state = whole ? FS_READ_WHOLE : FS_READ;
        if (!whole && !HTNet_preemptive(net) && !S_ISREG(file->status.st_mode)) {
          HTHost_register(HTNet_host(net), HTEvent_READ);
          HTTRACE(SHOW_PROTOCOL_TRACE, "HTLoadFile.. Returning\n");
          return HT_OK;
        }
        break;
      }
      case FS_READ_WHOLE:
        file->state = ReadWhole(net, file) == HT_LOADED ? FS_GOT_DATA : FS_ERROR;
        CloseFile(file);
        break;
      case FS_READ: {
        int status = HTHost_read(HTNet_host(net), net);
        if (status == HT_WOULD_BLOCK) return HT_OK;
        file->state = (status == HT_LOADED || status == HT_CLOSED) ? FS_GOT_DATA : FS_ERROR;
        break;
      }
      case FS_DIRECTORY:
        file->state = ReadDirectory(request, file) == HT_LOADED ? FS_GOT_DATA : FS_ERROR;
        break;
      case FS_TRY_FTP: {
        const char* physical = HTRequest_physicalAddress(request);
        std::string address = physical ? physical : "";
        if (!strncasecomp(address.c_str(), "file:", 5)) address.erase(0, 5);
        address.insert(0, "ftp:");
        HTRequest_setPhysicalAddress(request, address.c_str());
        FileCleanup(request, file, HT_IGNORE);
        return HTLaunch(request, 1);
      }
      case FS_GOT_DATA: return FileCleanup(request, file, HT_LOADED);
      case FS_NO_DATA: return FileCleanup(request, file, HT_NO_DATA);
      case FS_ERROR:
      default: return FileCleanup(request, file, HT_ERROR);
    }
  }
}
}  // namespace

void HTFile_setDirAccess(int mode) { DirAccess = mode; }
int HTFile_dirAccess() { return DirAccess; }
int HTEditable() { return 0; }

int HTStatFile(const char* path, struct stat* status) { return path && stat(path, status) == 0 ? 0 : -1; }

int HTOpenFile(HTNet* net, const char* path, int flags) {
  if (!net || !path) return -1;
  int fd = open(path, flags | O_CLOEXEC);
  return fd < 0 ? -1 : AttachChannel(net, fd, flags & O_NONBLOCK);
}

int HTLoadFile(HTRequest* request, HTNet* net, int) {
  HTRequest_setResponse(request, HTResponse_new());
  FILE_CONTEXT* file = static_cast<FILE_CONTEXT*>(calloc(1, sizeof(FILE_CONTEXT)));
  if (!file) return FileCleanup(request, nullptr, HT_ERROR);
  file->net = net;
  file->fd = -1;
  HTNet_setEventHandler(net, FileEvent, file);
  return FileEvent(-1, file, HTEvent_BEGIN);
}
