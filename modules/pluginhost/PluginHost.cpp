// The plug-in host program, started by the program as "ooo1" (or "ooo2")
// with the channel marker, the read end of its command pipe and the folder
// of the channel sockets. Told a channel number, it connects to that
// channel; on each channel it runs one instance of a plug-in library: it
// answers activation by loading the library the request names and making
// the instance, passes placement, wake, sleep and data on, and sends the
// instance's own requests (fetches, generated pages, script requests) back.
// A library that fails, or a request that cannot be read, ends only that
// channel's instance.
#include <dlfcn.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "PluginInterface.h"
#include "core/Unicode.h"
#include "sys/ChannelMessages.h"
#include "sys/Darevura.h"

namespace {

// Codes from 100 to 105 arrive and are handled in Serve; 200 and 201 go out from AskFetch and
// AskGenerate. AskScript sends codes from 202 to 216 and waits for a Response.
enum : unsigned short {
  Activate = 100, Destroy = 101, Place = 102, Wake = 103, Sleep = 104, Stream = 105, Fetch = 200, Generate = 201,
  Response = 300,
};
// The first of the two ints in a command. For opening and closing, the second is the channel
// number.
enum : int { CommandOpen = 1, CommandClose = 2, CommandQuit = 3 };
// Bounds the slot table; main's poll set has one entry more, for the command pipe.
constexpr int ChannelLimit = 32;
constexpr int ArgumentLimit = 32;

struct CHANNEL {
  int number = 0;
  // -1 marks the slot as free; Connect and main's loop both go by this.
  int socket = -1;
  void* library = nullptr;
  PLUGIN_CALLS calls = {};
  // Null until Start succeeds; Place, Wake, Sleep and Stream then skip the library call.
  void* instance = nullptr;
  std::string text;  // the last script result's text
};

// A slot's address is handed to the library as its token, so slots must not move while an instance
// lives.
CHANNEL Channels[ChannelLimit];

// Loops because read may deliver fewer bytes than asked for. End of stream and errors both give
// false, and bytes already read are then lost to the caller.
bool ReadAll(int fd, void* p, size_t n) {
  size_t got = 0;
  while (got < n) {
    ssize_t r = read(fd, static_cast<char*>(p) + got, n - got);
    if (r <= 0) return false;
    got += size_t(r);
  }
  return true;
}

bool WriteAll(int fd, const void* p, size_t n) {
  size_t sent = 0;
  while (sent < n) {
    // MSG_NOSIGNAL turns a vanished peer into a failed send; otherwise SIGPIPE would by default
    // end the whole process with every other channel.
    ssize_t w = send(fd, static_cast<const char*>(p) + sent, n - sent, MSG_NOSIGNAL);
    if (w <= 0) return false;
    sent += size_t(w);
  }
  return true;
}

// Writes a frame: eight bytes of length in the machine's byte order, then the body. Planify only
// sizes the buffer, and the length sent is what Serialize really wrote: with 60 bytes planned and
// 50 written, 58 bytes go out.
bool SendRecord(int socket, SNPS_RQST& record) {
  long size = record.Planify();
  if (size <= 0 || size > ChannelBodyLimit) return false;
  std::vector<unsigned char> frame(size_t(size) + 8);
  SRLZ stream(frame.data() + 8, (unsigned long)size, SRLZ::Writing);
  if (!record.Serialize(stream)) return false;
  uint64_t length = uint64_t(stream.LayOffset());
  memcpy(frame.data(), &length, 8);
  return WriteAll(socket, frame.data(), size_t(length) + 8);
}

// One frame's body; false when the channel ended or is out of step.
bool ReadFrame(int socket, POOL<unsigned char>& body) {
  uint64_t length = 0;
  // The length is checked before anything is allocated for it. After a false result the next
  // frame's start is unknown, so main drops the channel.
  if (!ReadAll(socket, &length, 8) || length == 0 || length > uint64_t(ChannelBodyLimit)) return false;
  return body.Allocate(long(length), 0) && ReadAll(socket, body.data, size_t(length));
}

// Clearing the pointer makes a second call harmless, as when Destroy is followed by Disconnect.
// Destroy alone leaves the socket open, so a later Activate can make a new instance on the
// channel.
void EndInstance(CHANNEL& c) {
  if (c.instance && c.calls.destroy) c.calls.destroy(c.instance);
  c.instance = nullptr;
  // The library stays loaded: code of it may still be referred to (threads,
  // handlers it installed); a host program ends with its last channel.
}

// Declared early because the two call each other: AskScript serves requests while it waits, and a
// served request may run library code that calls AskScript again.
bool Serve(CHANNEL& c, POOL<unsigned char>& body);

// ---- what an instance asks of its page --------------------------------------------------

int AskFetch(void* token, const char* address, const char* target, uint32_t flags) {
  // The token is the slot address that Start passed to create.
  CHANNEL& c = *static_cast<CHANNEL*>(token);
  // A fetch record, written as the program reads it.
  struct FETCH : SNPS_RQST {
    TEXT<char> address, target;
    uint32_t value = 0;
    FETCH() : SNPS_RQST(Tag4("FTCH"), Fetch, 0) {}
    // Must cover whatever Serialize writes, since SendRecord allocates just this much; a field
    // added there needs its room added here.
    long Planify() override { return 36 + address.count + target.count; }
    int Serialize(SRLZ& s) override {
      return SNPS_RQST::Serialize(s) && address.Serialize(s) && target.Serialize(s) && s.TransferValue(value);
    }
  } request;
  request.address.Load(address ? address : "");
  request.target.Load(target ? target : "");
  request.value = flags;
  // The record asks for no answer, so 1 means only that the frame was sent, not that the fetch
  // succeeded.
  return SendRecord(c.socket, request) ? 1 : 0;
}

int AskGenerate(void* token, const unsigned char* data, int32_t length, const char* mime, const char* target) {
  CHANNEL& c = *static_cast<CHANNEL*>(token);
  struct GENERATE : SNPS_RQST {
    SNPS_FLOW data;
    TEXT<char> mime, target;
    GENERATE() : SNPS_RQST(Tag4("GNRT"), Generate, 0) {}
    long Planify() override { return 36 + data.length + mime.count + target.count; }
    int Serialize(SRLZ& s) override {
      return SNPS_RQST::Serialize(s) && data.Serialize(s) && mime.Serialize(s) && target.Serialize(s);
    }
  } request;
  // Null data is accepted only with length 0, which sends an empty page.
  if (length < 0 || (length && !data)) return 0;
  // Only the pointer is stored; the caller's bytes are serialized before this function returns.
  request.data.data = data;
  request.data.length = length;
  request.mime.Load(mime ? mime : "");
  request.target.Load(target ? target : "");
  return SendRecord(c.socket, request) ? 1 : 0;
}

// Kinds without a case here go out as Undefined, apart from Null, so an unknown kind from the
// library never reaches the channel.
void ToChannel(const PLUGIN_VALUE& from, SNPS_VRNT& to) {
  to.kind = from.kind;
  switch (from.kind) {
    case SNPS_VRNT::Boolean: to.value.boolean = from.integer ? 1 : 0; break;
    case SNPS_VRNT::Integer: to.value.integer = from.integer; break;
    case SNPS_VRNT::Number: to.value.number = from.number; break;
    case SNPS_VRNT::String: {
      // Measured by strlen, so the text ends at its first zero byte; a null pointer goes out as an
      // empty string.
      long n = from.text ? long(strlen(from.text)) : 0;
      if (to.bytes.Allocate(n, 0) && n) memcpy(to.bytes.data, from.text, size_t(n));
      break;
    }
    case SNPS_VRNT::HostObject: to.value.handle = from.handle; break;
    default: to.kind = from.kind == SNPS_VRNT::Null ? SNPS_VRNT::Null : SNPS_VRNT::Undefined;
  }
}

// Text results point into the channel's own string, so they hold only until the next String or
// Units answer on that channel overwrites it.
void FromChannel(CHANNEL& c, const SNPS_VRNT& from, PLUGIN_VALUE& to) {
  to = PLUGIN_VALUE{};
  to.kind = from.kind;
  switch (from.kind) {
    case SNPS_VRNT::Null: break;
    case SNPS_VRNT::Boolean: to.integer = from.value.boolean; break;
    case SNPS_VRNT::Integer: to.integer = from.value.integer; break;
    case SNPS_VRNT::Number: to.number = from.value.number; break;
    case SNPS_VRNT::String:
      c.text.assign(from.bytes.data ? from.bytes.data : "", size_t(from.bytes.count > 0 ? from.bytes.count : 0));
      to.text = c.text.c_str();
      break;
    case SNPS_VRNT::Units:
      // Name numbers, kept as bytes until the instance's next call.
      c.text.clear();
      if (from.units.data && from.units.count > 0)
        c.text.assign(reinterpret_cast<const char*>(from.units.data), size_t(from.units.count) * sizeof(unsigned short));
      // Counts units, not bytes: three units give 3 here and six bytes in text. The bytes may
      // contain zeros, so the length cannot be found from the text itself.
      to.integer = int32_t(from.units.count > 0 ? from.units.count : 0);
      to.text = c.text.data();
      break;
    case SNPS_VRNT::HostObject:
    case SNPS_VRNT::SenderObject:
    case SNPS_VRNT::ReceiverObject:
    case SNPS_VRNT::Handle:
      to.kind = SNPS_VRNT::HostObject;
      to.handle = from.value.handle;
      break;
    default: to.kind = SNPS_VRNT::Undefined;
  }
}

int AskScript(void* token, uint32_t code, uint64_t object, uint16_t name, int32_t count, const PLUGIN_VALUE* arguments,
              PLUGIN_VALUE* result) {
  CHANNEL& c = *static_cast<CHANNEL*>(token);
  // Reset before the checks, so a failing call leaves a default value and not the caller's old
  // contents.
  if (result) *result = PLUGIN_VALUE{};
  if (code < 202 || code > 216 || count < 0 || count > ArgumentLimit || (count && !arguments)) return 0;
  struct SCRIPT : SNPS_RQST {
    uint64_t object = 0;
    uint16_t identifier = 0;
    std::vector<SNPS_VRNT> values;
    SCRIPT() : SNPS_RQST(Tag4("HSCR"), 0, 0) {}
    long Planify() override {
      long n = 26;
      for (const SNPS_VRNT& v : values) n += 4 + v.Planify();
      return n;
    }
    int Serialize(SRLZ& s) override {
      if (!SNPS_RQST::Serialize(s) || !s.TransferValue(object) || !s.TransferValue(identifier) ||
          !s.TransferStamp(Tag4("VCTR")))
        return 0;
      int32_t n = int32_t(values.size());
      if (!s.TransferValue(n)) return 0;
      for (SNPS_VRNT& v : values)
        if (!v.Serialize(s)) return 0;
      return 1;
    }
  } request;
  request.code = uint16_t(code);
  // Without a place for the result the request is one-way, and the function returns as soon as it
  // is sent.
  request.flags = result ? SNPS_RQST::WantsAnswer : 0;
  request.object = object;
  request.identifier = name;
  request.values.resize(size_t(count));
  for (int32_t i = 0; i < count; i++) ToChannel(arguments[i], request.values[size_t(i)]);
  if (!SendRecord(c.socket, request)) return 0;
  if (!result) return 1;
  // The answer; requests of the program that come first are served meanwhile.
  POOL<unsigned char> body;
  for (;;) {
    if (!ReadFrame(c.socket, body)) return 0;
    // Answers are not matched to requests by any number: the first Response goes to the innermost
    // waiting call. When calls nest, the program must therefore answer the latest one first.
    if (SNPS_RQST::PeekCode(body.data, body.count) != Response) {
      if (!Serve(c, body)) return 0;
      continue;
    }
    SNPS_RSPN response;
    SRLZ stream(body.data, (unsigned long)body.count, SRLZ::Reading);
    if (!response.Serialize(stream)) return 0;
    FromChannel(c, response.value, *result);
    return 1;
  }
}

// The order must follow the members of PLUGIN_PAGE_CALLS. The table is static, so its address
// stays valid for as long as a library keeps it.
const PLUGIN_PAGE_CALLS PageCalls = {AskFetch, AskGenerate, AskScript};

// ---- the program's requests ------------------------------------------------------------

// A library path the host accepts: absolute, a regular file.
bool IsLibraryFile(const TEXT<char>& path) {
  struct stat st;
  // stat follows symbolic links, so a link to a regular file passes; a lone "/" fails the count.
  return path.count > 1 && path.data[0] == '/' && stat(path.data, &st) == 0 && S_ISREG(st.st_mode);
}

// Activating a channel that already has an instance succeeds at once and ignores the request's
// contents.
bool Start(CHANNEL& c, SNPS_ACTV& request) {
  if (c.instance) return true;
  TEXT<char> path;
  if (!UNCD::EncodeFileName(request.library.data ? request.library.data : u"", request.library.count, path) ||
      !IsLibraryFile(path))
    return false;
  if (!c.library) {
    // RTLD_NOW makes a library with unresolved functions fail here and not in a later call;
    // RTLD_LOCAL keeps its symbols from resolving those of libraries loaded afterwards.
    c.library = dlopen(path.data, RTLD_NOW | RTLD_LOCAL);
    PLUGIN_ENTRIES entries = c.library ? reinterpret_cast<PLUGIN_ENTRIES>(dlsym(c.library, PLUGIN_ENTRY_NAME)) : nullptr;
    // Of the calls the library fills in, only create is required; the others are tested before
    // each use.
    if (!entries || !entries(&c.calls) || !c.calls.create) {
      c.calls = PLUGIN_CALLS{};
      return false;
    }
  }
  // Parallel arrays of pointers into the request's parameters, valid only while the request lives,
  // so create must copy what it wants to keep.
  std::vector<const char*> names, values;
  for (auto it = request.parameters.Top(); it; ++it) {
    names.push_back(it->key.data ? it->key.data : "");
    values.push_back(it->value.data ? it->value.data : "");
  }
  c.instance = c.calls.create(&PageCalls, &c, request.address.data ? request.address.data : "",
                              request.mime.data ? request.mime.data : "", int32_t(names.size()), names.data(),
                              values.data());
  return c.instance != nullptr;
}

template<class RECORD> bool Read(POOL<unsigned char>& body, RECORD& record) {
  SRLZ stream(body.data, (unsigned long)body.count, SRLZ::Reading);
  return record.Serialize(stream) != 0;
}

// False means only that a wanted answer could not be sent. An unreadable request skips the library
// call and is still answered, with false for Activate and handle 0 for Place.
bool Serve(CHANNEL& c, POOL<unsigned char>& body) {
  unsigned short code = SNPS_RQST::PeekCode(body.data, body.count);
  unsigned short flags = 0;
  // The flags lie in bytes 6 and 7; a body shorter than eight bytes counts as wanting no answer.
  if (body.count >= 8) memcpy(&flags, body.data + 6, 2);
  SNPS_RSPN response;
  switch (code) {
    case Activate: {
      SNPS_ACTV request;
      response.value.kind = SNPS_VRNT::Boolean;
      response.value.value.boolean = Read(body, request) && Start(c, request) ? 1 : 0;
      break;
    }
    case Destroy: EndInstance(c); break;
    case Place: {
      SNPS_PLCM request;
      uint64_t window = 0;
      if (Read(body, request) && c.instance && c.calls.place)
        window = c.calls.place(c.instance, request.area.left, request.area.top, request.area.right, request.area.bottom,
                               request.visible);
      response.value.kind = SNPS_VRNT::HostObject;
      response.value.value.handle = window;
      break;
    }
    case Wake:
    case Sleep:
      if (c.instance && c.calls.wake) c.calls.wake(c.instance, code == Wake);
      break;
    case Stream: {
      SNPS_STRM request;
      if (Read(body, request) && c.instance && c.calls.write)
        c.calls.write(c.instance, request.address.data ? request.address.data : "",
                      request.mime.data ? request.mime.data : "", request.data.data, request.data.length, request.state);
      break;
    }
    // Unknown codes do nothing here, but still get a default response if they ask for one, so the
    // sender is not left waiting.
    default: break;
  }
  return !(flags & SNPS_RQST::WantsAnswer) || SendRecord(c.socket, response);
}

// The instance ends while the socket is still open, so requests it makes during destroy can still
// be sent. Setting the socket to -1 then frees the slot.
void Disconnect(CHANNEL& c) {
  EndInstance(c);
  if (c.socket >= 0) close(c.socket);
  c.socket = -1;
  c.number = 0;
}

// Takes the first free slot. Failures, and a full table, are not reported back; the channel simply
// stays unconnected.
void Connect(const char* folder, int number) {
  for (CHANNEL& c : Channels) {
    if (c.socket >= 0) continue;
    int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_un address;
    memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    // The folder must end with its slash, as none is added: "/tmp/a/" and 3 give "/tmp/a/ipcsck3".
    // snprintf returns the length it wanted, so a path that would be cut is refused below.
    int n = snprintf(address.sun_path, sizeof address.sun_path, "%sipcsck%d", folder, number);
    if (s < 0 || n <= 0 || size_t(n) >= sizeof address.sun_path ||
        connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || !DarevuraPeerAllowed(s)) {
      if (s >= 0) close(s);
      return;
    }
    c.socket = s;
    c.number = number;
    return;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || strcmp(argv[1], ChannelHostMarker) != 0) return 2;
  int command = atoi(argv[2]);
  const char* folder = argv[3];
  for (CHANNEL& c : Channels) c.socket = -1;
  for (;;) {
    struct pollfd set[ChannelLimit + 1];
    int index[ChannelLimit];
    int n = 0;
    set[n++] = {command, POLLIN, 0};
    for (int i = 0; i < ChannelLimit; i++)
      if (Channels[i].socket >= 0) {
        // The command pipe holds set[0], so a channel's place in index is one less than in set: if
        // slot 5 is the first open one, index[0] is 5 and its entry is set[1].
        index[n - 1] = i;
        set[n++] = {Channels[i].socket, POLLIN, 0};
      }
    if (poll(set, nfds_t(n), -1) < 0) continue;
    // A hangup also sets revents; ReadAll then fails and the loop ends, so the host quits when the
    // program's end of the pipe closes.
    if (set[0].revents) {
      int words[2];
      if (!ReadAll(command, words, sizeof words) || words[0] == CommandQuit) break;
      if (words[0] == CommandOpen) Connect(folder, words[1]);
      if (words[0] == CommandClose)
        for (CHANNEL& c : Channels)
          if (c.socket >= 0 && c.number == words[1]) Disconnect(c);
      // A command may have opened or closed slots, so the poll set is rebuilt before channels are
      // read.
      continue;
    }
    for (int k = 1; k < n; k++) {
      if (!set[k].revents) continue;
      CHANNEL& c = Channels[index[k - 1]];
      POOL<unsigned char> body;
      // ReadFrame blocks until the whole frame is there, holding up the other channels meanwhile.
      // A closed peer arrives here too, fails the read and frees its slot.
      if (!ReadFrame(c.socket, body) || !Serve(c, body)) Disconnect(c);
    }
  }
  for (CHANNEL& c : Channels)
    if (c.socket >= 0) Disconnect(c);
  return 0;
}
