/*
 * Loads, lists or stores files over FTP without blocking. HTLoadFTP makes an FTP_CONTROL that
 * serves two transactions, control and data, and FTPEvent drives it through connecting, login,
 * data connection, server identification and transfer. Each stage is a small state machine; when a
 * step would block, it returns with its state kept, and the next event resumes there. Commands go
 * out through Exchange, and replies come back through the FTPStatus stream and its reply reader.
 * FTPCleanup ends the request on success and failure alike.
 */
#include "HTFTP.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "HTAnchor.h"
#include "HTEscape.h"
#include "HTFTPDir.h"
#include "HTFormat.h"
#include "HTHost.h"
#include "HTLib.h"
#include "HTMethod.h"
#include "HTNet.h"
#include "HTParse.h"
#include "HTPrompt.h"
#include "HTRequest.h"
#include "HTResponse.h"
#include "HTString.h"
#include "HTTCP.h"
#include "HTTrace.h"
#include "HTUser.h"
#include "HTUtils.h"

namespace {
// These three settings are shared by all requests and read while a request runs, so a change also
// reaches requests under way.
int TransferMode = FTP_TRANSFER_URL;
int ControlMode = 0;
int DataMode = FTP_DATA_PASV;

// The 20-byte identification of the Macintosh server of type FTP_PEPPER.
constexpr char kPepperId[] = "MACOS Peter's Server";

enum MAIN_STATE {
  FTP_BEGIN,
  FTP_NEED_CCON,
  FTP_NEED_LOGIN,
  FTP_NEED_DCON,
  FTP_NEED_DATA,
  FTP_NEED_SERVER,
  FTP_SUCCESS,
  FTP_ERROR,
};
enum LOGIN_STATE { L_BEGIN, L_GREETING, L_REIN, L_USER, L_PASS, L_ACCT, L_PROMPT, L_SUCCESS, L_ERROR };
enum DATA_STATE { D_BEGIN, D_SELECT, D_PASV, D_PORT, D_SUCCESS, D_ERROR };
enum GET_STATE { G_BEGIN, G_CONNECT, G_ACCEPT, G_ACTION, G_SEGMENT, G_CWD, G_STREAM, G_BODY, G_SUCCESS, G_ERROR };
enum SERVER_STATE { S_BEGIN, S_CHECK, S_PWD, S_CHECK_DIR, S_SUCCESS, S_ERROR };
// Bits of FTP_DATA::complete. A transfer is done when both are set: the data channel has ended and
// the server has sent its final reply.
enum { COMPLETE_DATA = 1, COMPLETE_REPLY = 2 };

struct FTP_DATA {
  char host[30];  // "ftp://a.b.c.d:port/" when passive, else the PORT argument
  char type;
  // The path still escaped; CleanArgument unescapes the piece being sent, so an escaped "/" inside
  // a name does not split it.
  std::string file;
  // Start of the part of file that the CWD commands have not covered yet.
  size_t offset = 0;
  bool pasv = false;
  int complete = 0;
  // Tells FTPEvent that the failure is final and the path is not to be tried as a folder.
  bool streamError = false;
};

// Everything one request needs. It is the event context of both cnet and dnet and lives from
// HTLoadFTP until FTPCleanup deletes it.
struct FTP_CONTROL {
  HTRequest* request = nullptr;
  std::string cmd;
  int repcode = 0;
  std::string reply;
  std::string uid, passwd, account;
  int state = FTP_BEGIN;
  // Shared by the login, data connection, transfer and identification machines. Each must leave it
  // at 0, the BEGIN state of the next one.
  int substate = 0;
  // The current command is out and its reply is still awaited; see Exchange.
  bool sent = false;
  // The walk through the folders has begun; it keeps G_ACTION from starting a second one.
  bool cwd = false;
  // Set for a reused connection, on which no greeting will come.
  bool reset = false;
  bool alreadyLoggedIn = false;
  int server = FTP_UNSURE;
  HTNet* cnet = nullptr;
  HTNet* dnet = nullptr;
  FTP_DATA data;
  // Which side G_BODY waits for: the data channel when true, the final reply when false.
  bool dataActive = false;
  std::string argument;  // of the next CWD
  sockaddr_in peer{};    // the control connection's server
  sockaddr_in local{};   // and our end of it
};

// ---- reply reading ----

struct FTPSTATUS {
  // Must stay the first member, because the stream functions cast between HTStream and FTPSTATUS.
  HTStream base;
  FTP_CONTROL* control;
  HTHost* host;
  HTFTPReplyReader reader;
};

// Feeds bytes to the reply reader and, once a reply is complete, copies code and text to the
// control record. The result is HT_LOADED at the end of a reply, which stops the read, and HT_OK
// while more lines are needed.
int FTPStatus_write(HTStream* stream, const char* bytes, int length) {
  FTPSTATUS* me = reinterpret_cast<FTPSTATUS*>(stream);
  int used = 0;
  int status = HTFTPReplyReader_feed(&me->reader, bytes, length, &used);
  if (status == HT_LOADED) {
    me->control->repcode = me->reader.code;
    me->control->reply = me->reader.text;
    me->control->alreadyLoggedIn = me->reader.alreadyLoggedIn;
    HTTRACE(SHOW_PROTOCOL_TRACE, "FTP Rx...... %d %s\n", me->reader.code, me->reader.text);
    // Bytes after the reply may already belong to the next one, so the host is told how many were
    // not used.
    HTHost_setRemainingRead(me->host, length - used);
  }
  return status;
}

int FTPStatus_flush(HTStream*, int) { return HT_OK; }

// Frees the stream alone; the control record and the host belong to others.
int FTPStatus_close(HTStream* stream, int) {
  free(stream);
  return HT_OK;
}

const HTStreamClass FTPStatusClass = {"FTPStatus", FTPStatus_write, FTPStatus_flush, FTPStatus_close};

HTStream* FTPStatus_new(FTP_CONTROL* control, HTHost* host) {
  FTPSTATUS* me = static_cast<FTPSTATUS*>(calloc(1, sizeof(FTPSTATUS)));
  if (!me) return nullptr;
  me->base.isa = &FTPStatusClass;
  me->control = control;
  me->host = host;
  HTFTPReplyReader_init(&me->reader);
  return &me->base;
}

// ---- helpers ----

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Whether the text, once unescaped, holds a byte that ends a command line.
bool BreaksCommand(const std::string& text) {
  for (size_t i = 0; i < text.size(); i++) {
    int c = static_cast<unsigned char>(text[i]);
    // An escape counts as the byte it stands for: "%0D" gives 0 * 16 + 13 = 13, a carriage return.
    // A "%" without two hex digits is checked as a plain character.
    if (c == '%' && i + 2 < text.size() && Hex(text[i + 1]) >= 0 && Hex(text[i + 2]) >= 0) {
      c = Hex(text[i + 1]) * 16 + Hex(text[i + 2]);
      i += 2;
    }
    if (c == 0 || c == '\r' || c == '\n') return true;
  }
  return false;
}

// An escaped zero byte would cut the result short, which is why ParseURL puts login texts through
// BreaksCommand first.
std::string Unescaped(const std::string& text) {
  char* copy = strdup(text.c_str());
  if (!copy) return std::string();
  HTUnEscape(copy);
  std::string result = copy;
  free(copy);
  return result;
}

// A command argument: unescaped, cut at its first control byte, bounded.
std::string CleanArgument(const std::string& escaped) {
  char* copy = strdup(escaped.c_str());
  if (!copy) return std::string();
  HTUnEscape(copy);
  HTCleanTelnetString(copy);
  std::string result = copy;
  free(copy);
  if (result.size() > FTP_MAX_ARGUMENT) result.resize(FTP_MAX_ARGUMENT);
  return result;
}

bool Positive(int code) { return code / 100 == 2; }

// 'L' asks for LIST and 'N' for NLST. An unidentified server gets 'N', which also makes FTPEvent
// identify it before the transfer.
char FTPListType(int server) {
  switch (server) {
    case FTP_MACHTEN:
    case FTP_UNIX:
    case FTP_VMS:
    case FTP_PEPPER:
    case FTP_WINNT: return 'L';
    default: return 'N';
  }
}

HTHost* ControlHost(FTP_CONTROL* c) { return HTNet_host(c->cnet); }

// Writes one command line. A null or empty argument is left out together with its space.
int SendCommand(HTRequest* request, FTP_CONTROL* c, const char* command, const char* argument) {
  c->cmd = command;
  if (argument && *argument) {
    c->cmd += ' ';
    c->cmd += argument;
  }
  HTTRACE(SHOW_PROTOCOL_TRACE, "FTP Tx...... %s\n", c->cmd.c_str());
  c->cmd += "\r\n";
  HTStream* output = HTRequest_outputStream(request);
  if (!output) return HT_ERROR;
  return HTStream_write(output, c->cmd.data(), int(c->cmd.size()));
}

// The next complete reply on the control connection: 200, -901 to wait, or a
// failure. The bytes after it stay with the channel's reader for the next.
int ReadReply(FTP_CONTROL* c) {
  int status = HTHost_read(ControlHost(c), c->cnet);
  if (status == HT_LOADED) HTHost_setRemainingRead(ControlHost(c), 0);
  return status == HT_LOADED || status == HT_WOULD_BLOCK ? status : HT_ERROR;
}

// Sends the command once, then reads its reply.
int Exchange(FTP_CONTROL* c, const char* command, const char* argument) {
  // After a wait the caller comes back with the same command; the flag makes this call go straight
  // to the reply instead of sending twice.
  if (!c->sent) {
    int status = SendCommand(c->request, c, command, argument);
    if (status == HT_WOULD_BLOCK) return status;
    if (status != HT_OK) return HT_ERROR;
    c->sent = true;
  }
  int status = ReadReply(c);
  // Cleared on a reply and on a failure, so that the next command is sent.
  if (status != HT_WOULD_BLOCK) c->sent = false;
  return status;
}

// An answer the user typed, refused when it would end the command line.
bool Ask(HTRequest* request, _HTPromptCode code, std::string* answer) {
  char* text = nullptr;
  if (!HTPromptUser(request, code, &text) || !text) return false;
  if (strpbrk(text, "\r\n")) return false;
  *answer = text;
  return true;
}

// ---- address ----

bool ParseURL(HTRequest* request, const char* address, FTP_CONTROL* c, FTP_DATA* d) {
  char* hostPart = HTParse(address, "", PARSE_HOST);
  std::string host = hostPart ? hostPart : "";
  free(hostPart);
  // The last "@" ends the login, so a password may contain one: "me:p@ss@host" gives user "me" and
  // password "p@ss".
  size_t at = host.rfind('@');
  if (at != std::string::npos) {
    std::string login = host.substr(0, at);
    size_t colon = login.find(':');
    std::string user = colon == std::string::npos ? login : login.substr(0, colon);
    std::string password = colon == std::string::npos ? std::string() : login.substr(colon + 1);
    // Checked on the escaped text, where BreaksCommand still sees "%0A" and "%00". Refusing here
    // happens before the connection is made.
    if (BreaksCommand(user) || BreaksCommand(password)) return false;
    c->uid = Unescaped(user);
    c->passwd = Unescaped(password);
  } else if (!(ControlMode & FTP_ALWAYS_ASK_UID)) {
    // When this branch is skipped, uid stays empty, and that sends HTFTPLogin to its prompt.
    c->uid = FTP_ANONYMOUS_USER;
    const char* email = HTUserProfile_email(HTRequest_userProfile(request));
    // Anonymous logins customarily give the mail address as password. One with a line break would
    // end the command, so the default is used instead.
    c->passwd = email && *email && !strpbrk(email, "\r\n") ? email : FTP_ANONYMOUS_PASSWORD;
  }
  char* pathPart = HTParse(address, "", PARSE_PATH | PARSE_PUNCTUATION);
  std::string path = pathPart ? pathPart : "";
  free(pathPart);
  d->type = 0;
  size_t semicolon = path.find(';');
  // A type parameter is cut off the path: "/pub/x;type=a" leaves "/pub/x" and type 'A'. Without a
  // parameter, a final "/" marks a folder: "/pub/" becomes "/pub" with type 'D'.
  if (semicolon != std::string::npos) {
    std::string parameter = Unescaped(path.substr(semicolon + 1));
    path.resize(semicolon);
    if (!strncasecomp(parameter.c_str(), "type=", 5) && parameter.size() > 5)
      d->type = char(toupper(static_cast<unsigned char>(parameter[5])));
    else if (!path.empty() && path.back() == '/')
      d->type = 'D';
  } else if (!path.empty() && path.back() == '/') {
    path.pop_back();
    d->type = 'D';
  }
  if (BreaksCommand(path)) return false;
  HTTRACE(SHOW_PROTOCOL_TRACE, "FTPParse.... Datatype %c\n", d->type ? d->type : '?');
  d->file = path;
  d->offset = 0;
  return true;
}

// Turns the letter of the address into the one the transfer works with. The letter counts only in
// FTP_TRANSFER_URL mode; the other modes override it. 'D' is replaced by a listing type here, and
// an unknown or missing letter means binary, 'I'.
char TransferType(char fromAddress, int server) {
  switch (TransferMode) {
    case FTP_TRANSFER_URL:
      if (fromAddress == 'A' || fromAddress == 'a') return 'A';
      if (fromAddress == 'D' || fromAddress == 'd') return FTPListType(server);
      return 'I';
    case FTP_TRANSFER_ASCII: return 'A';
    case FTP_TRANSFER_DIR: return FTPListType(server);
    default: return 'I';
  }
}

// ---- login ----

int HTFTPLogin(HTRequest* request, FTP_CONTROL* c) {
  // Each turn takes one step. A step that would block returns with substate unchanged, and the
  // next call repeats that step, where Exchange knows whether its command is already out.
  for (;;) {
    switch (c->substate) {
      // A new connection opens with the server's greeting. A reused one has none to read and is
      // first asked to forget the previous login.
      case L_BEGIN: c->substate = c->reset ? L_REIN : L_GREETING; break;
      case L_GREETING: {
        int status = ReadReply(c);
        if (status == HT_WOULD_BLOCK) return status;
        c->substate = status == HT_LOADED && Positive(c->repcode) ? (c->uid.empty() ? L_PROMPT : L_USER) : L_ERROR;
        break;
      }
      case L_REIN: {
        int status = Exchange(c, "REIN", nullptr);
        if (status == HT_WOULD_BLOCK) return status;
        // A server that accepts REIN or does not know it gets a new USER command. With another
        // reply the login goes on as it stands on the connection.
        if (status != HT_LOADED)
          c->substate = L_ERROR;
        else if (Positive(c->repcode) || c->repcode == FTP_REPLY_NOT_IMPLEMENTED)
          c->substate = c->uid.empty() ? L_PROMPT : L_USER;
        else
          c->substate = L_SUCCESS;
        break;
      }
      case L_USER: {
        int status = Exchange(c, "USER", c->uid.c_str());
        if (status == HT_WOULD_BLOCK) return status;
        // 2xx means no password is needed and 3xx asks for one. A "not logged in" code may also
        // come from a server that refuses a second USER; alreadyLoggedIn, taken from the wording
        // of the reply, tells that case from an unknown user.
        if (status != HT_LOADED) {
          c->substate = L_ERROR;
        } else if (Positive(c->repcode)) {
          c->substate = L_SUCCESS;
        } else if (c->repcode / 100 == 3) {
          c->substate = c->passwd.empty() ? L_PROMPT : L_PASS;
        } else if (c->repcode == FTP_REPLY_NOT_LOGGED_IN) {
          HTTRACE(SHOW_PROTOCOL_TRACE, c->alreadyLoggedIn ? "FTP Login... Already logged in\n"
                                                          : "FTP Login... User Unknown\n");
          c->substate = c->alreadyLoggedIn ? L_SUCCESS : L_PROMPT;
        } else {
          c->substate = L_ERROR;
        }
        break;
      }
      case L_PASS: {
        int status = Exchange(c, "PASS", c->passwd.c_str());
        if (status == HT_WOULD_BLOCK) return status;
        // 3xx asks for an account as well. A refused password leads back to the prompt for both
        // name and password; other replies end the login.
        if (status != HT_LOADED)
          c->substate = L_ERROR;
        else if (Positive(c->repcode))
          c->substate = L_SUCCESS;
        else if (c->repcode / 100 == 3)
          c->substate = Ask(request, HT_PROMPT_ACCOUNT, &c->account) ? L_ACCT : L_ERROR;
        else if (c->repcode == FTP_REPLY_NOT_LOGGED_IN)
          c->substate = L_PROMPT;
        else
          c->substate = L_ERROR;
        break;
      }
      case L_ACCT: {
        int status = Exchange(c, "ACCT", c->account.c_str());
        if (status == HT_WOULD_BLOCK) return status;
        c->substate = status == HT_LOADED && Positive(c->repcode) ? L_SUCCESS : L_ERROR;
        break;
      }
      case L_PROMPT:
        // Declining either question fails the login, which is how the user leaves a round of
        // refused passwords.
        c->substate = Ask(request, HT_PROMPT_USER, &c->uid) && Ask(request, HT_PROMPT_PASSWORD, &c->passwd)
                          ? L_USER
                          : L_ERROR;
        break;
      case L_SUCCESS: c->substate = 0; return HT_OK;
      default:
        HTTRACE(SHOW_PROTOCOL_TRACE, "FTP......... Login failed\n");
        c->substate = 0;
        return HT_ERROR;
    }
  }
}

// ---- data connection ----

bool SameAddress(const sockaddr_in& a, const sockaddr_in& b) { return a.sin_addr.s_addr == b.sin_addr.s_addr; }

// Closes the data channel and lets the data transaction go of its host.
void DropDataChannel(FTP_CONTROL* c) {
  // The host is null before a data connection was begun and after an earlier drop, so this may be
  // called more than once.
  HTHost* host = HTNet_host(c->dnet);
  if (!host) return;
  HTHost_removeNet(host, c->dnet, HT_IGNORE);
  if (HTHost_isOpen(host)) HTHost_closeChannel(host);
  // With the host gone, G_CONNECT looks up a new one for the next data address.
  HTNet_setHost(c->dnet, nullptr);
}

// Listens on our end of the control connection, at a port the system picks.
bool ListenDataSocket(FTP_CONTROL* c) {
  // The data transaction holds one host, so the channel of an earlier try must go first.
  DropDataChannel(c);
  HTHost* host = HTHost_for(c->request, "ftp://localhost:0", 0);
  if (!host) return false;
  HTHost_getSockAddr(host)->sin_addr = c->local.sin_addr;
  HTNet_setHost(c->dnet, host);
  if (HTListen(host, FTP_LISTEN_BACKLOG) != HT_OK) return false;
  // A second request must not take this channel for its own.
  HTHost_setExclusive(host, 1);
  HTHost_setReader(host, c->dnet);
  HTHost_setWriter(host, c->dnet);
  // Port 0 was asked for, so the real port is known only once the socket is listening.
  sockaddr_in bound{};
  socklen_t length = sizeof bound;
  if (getsockname(HTHost_channelSocket(host), reinterpret_cast<sockaddr*>(&bound), &length) != 0) return false;
  const unsigned char* a = reinterpret_cast<const unsigned char*>(&c->local.sin_addr);
  int port = ntohs(bound.sin_port);
  // The PORT argument is the address bytes, then the port as high and low byte: port 5001 gives
  // 19,137, since 19 * 256 + 137 = 5001.
  snprintf(c->data.host, sizeof c->data.host, "%d,%d,%d,%d,%d,%d", a[0], a[1], a[2], a[3], port >> 8, port & 255);
  return true;
}

// Agrees with the server on the transfer type and on who opens the data connection. In passive
// mode the server names a port for us to call; otherwise we listen and tell it ours with PORT. The
// outcome is left in data.host and data.pasv for HTFTPGetData.
int HTFTPDataConnection(FTP_CONTROL* c) {
  FTP_DATA* d = &c->data;
  for (;;) {
    switch (c->substate) {
      case D_BEGIN: {
        // Listings go without a TYPE command.
        if (!d->type || d->type == 'N' || d->type == 'L') {
          c->substate = D_SELECT;
          break;
        }
        char type[2] = {d->type, 0};
        int status = Exchange(c, "TYPE", type);
        if (status == HT_WOULD_BLOCK) return status;
        c->substate = status == HT_LOADED && Positive(c->repcode) ? D_SELECT : D_ERROR;
        break;
      }
      case D_SELECT:
        if (DataMode & FTP_DATA_PASV)
          c->substate = D_PASV;
        else
          c->substate = ListenDataSocket(c) ? D_PORT : D_ERROR;
        break;
      case D_PASV: {
        int status = Exchange(c, "PASV", nullptr);
        if (status == HT_WOULD_BLOCK) return status;
        if (status != HT_LOADED) {
          c->substate = D_ERROR;
        } else if (c->repcode == FTP_REPLY_PASSIVE) {
          unsigned char offered[4];
          int port = 0;
          if (HTFTPParsePassive(c->reply.c_str(), offered, &port) != 0) {
            HTTRACE(SHOW_PROTOCOL_TRACE, "FTP Data.... PASV No addr\n");
            c->substate = D_ERROR;
            break;
          }
          // Only the port is taken: the data connection goes to the server
          // we talk to, never to an address the reply names.
          const unsigned char* a = reinterpret_cast<const unsigned char*>(&c->peer.sin_addr);
          // At most 28 characters and the terminator, with four three-digit numbers and a
          // five-digit port, which fits the 30 bytes of host.
          snprintf(d->host, sizeof d->host, "ftp://%d.%d.%d.%d:%d/", a[0], a[1], a[2], a[3], port);
          d->pasv = true;
          c->substate = D_SUCCESS;
        } else {
          // A server that answers PASV with another code is offered an active connection instead.
          c->substate = ListenDataSocket(c) ? D_PORT : D_ERROR;
        }
        break;
      }
      case D_PORT: {
        int status = Exchange(c, "PORT", d->host);
        if (status == HT_WOULD_BLOCK) return status;
        // Makes HTFTPGetData send its command first and then wait for the server to connect.
        if (status == HT_LOADED) d->pasv = false;
        c->substate = status == HT_LOADED && Positive(c->repcode) ? D_SUCCESS : D_ERROR;
        break;
      }
      case D_SUCCESS:
        HTTRACE(SHOW_PROTOCOL_TRACE, "FTP Data.... Data connection negotiated\n");
        c->substate = 0;
        return HT_OK;
      default:
        HTTRACE(SHOW_PROTOCOL_TRACE, "FTP Data.... Can't setup data connection\n");
        c->substate = 0;
        return HT_ERROR;
    }
  }
}

// ---- transfer ----

// Writes the request's body into the data channel.
int SendBody(FTP_CONTROL* c, HTHost* host) {
  HTRequest* request = c->request;
  HTStream* output = HTHost_channelOutput(host);
  if (!output) return HT_ERROR;
  // A post callback takes over the whole body, and its result stands for the write.
  if (HTPostCallback* post = HTRequest_postCallback(request)) return post(request, output);
  HTAnchor* entity = HTRequest_entityAnchor(request);
  const char* document = HTAnchor_document(entity);
  int64_t length = HTAnchor_length(entity);
  // Nothing to send still counts as done, so G_BODY goes on to close the channel and read the
  // final reply.
  if (!document || length <= 0) return HT_OK;
  return HTStream_write(output, document, int(length));
}

// Runs one transfer over the negotiated data connection. In passive mode it connects before
// sending the command; in active mode it sends the command and then accepts the server's call. If
// the server refuses the full path, it walks there folder by folder with CWD and asks again for
// the last part. Returns HT_LOADED, HT_WOULD_BLOCK or HT_ERROR.
int HTFTPGetData(FTP_CONTROL* c) {
  FTP_DATA* d = &c->data;
  HTRequest* request = c->request;
  bool put = HTRequest_method(request) == METHOD_PUT;
  for (;;) {
    switch (c->substate) {
      case G_BEGIN: c->substate = d->pasv ? G_CONNECT : G_ACTION; break;
      case G_CONNECT: {
        HTHost* host = HTNet_host(c->dnet);
        // Looked up once; when a pending connect brings us back here, the host is already set.
        if (!host) {
          host = HTHost_for(request, d->host, 0);
          if (!host) {
            c->substate = 0;
            return HT_ERROR;
          }
          HTNet_setHost(c->dnet, host);
        }
        int status = HTConnect(host, c->dnet);
        if (status == HT_WOULD_BLOCK) return status;
        if (status != HT_OK) {
          c->substate = G_ERROR;
          break;
        }
        HTHost_setReader(host, c->dnet);
        HTTRACE(SHOW_PROTOCOL_TRACE, "FTP Get Data Active data socket %d\n", HTHost_channelSocket(host));
        c->substate = G_ACTION;
        break;
      }
      case G_ACCEPT: {
        HTHost* host = HTNet_host(c->dnet);
        int status = HTAccept(host, c->dnet);
        if (status == HT_WOULD_BLOCK) return status;
        // Only the server we talk to may bring the data.
        if (status != HT_OK || !SameAddress(*HTHost_getSockAddr(host), c->peer)) {
          HTTRACE(SHOW_PROTOCOL_TRACE, "FTP Get Data refused data connection\n");
          c->substate = G_ERROR;
          break;
        }
        HTHost_setExclusive(host, 1);
        HTTRACE(SHOW_PROTOCOL_TRACE, "FTP Get Data Passive data socket %d\n", HTHost_channelSocket(host));
        // The command was accepted before this state, so a body can be sent at once, while a
        // download still needs a stream to read into.
        c->substate = put ? G_BODY : G_STREAM;
        if (put) c->dataActive = true;
        break;
      }
      case G_ACTION: {
        const char* command = put ? "STOR" : d->type == 'L' ? "LIST" : d->type == 'N' ? "NLST" : "RETR";
        // Before the walk this is the whole path. After it just the last part is sent: for
        // "/pub/doc/a.txt" the offset is then 9, leaving "a.txt".
        std::string argument = CleanArgument(d->file.substr(d->offset));
        int status = Exchange(c, command, argument.c_str());
        if (status == HT_WOULD_BLOCK) return status;
        int code = c->repcode;
        if (status == HT_LOADED &&
            (code == FTP_REPLY_OPENING || code == FTP_REPLY_OPENING_DATA || code == FTP_REPLY_DATA_OPEN)) {
          // An active connection is accepted first, for a body as well.
          if (!d->pasv) {
            c->substate = G_ACCEPT;
          } else if (put) {
            c->dataActive = true;
            c->substate = G_BODY;
          } else {
            c->substate = G_STREAM;
          }
        } else if (status == HT_LOADED && code / 100 == 5 && !c->cwd) {
          // Some servers refuse a full path but accept its folders one by one, so a first 5xx
          // reply starts the walk. Once cwd is set, a further 5xx is an error.
          c->substate = G_SEGMENT;
        } else {
          if (status == HT_LOADED && code == FTP_REPLY_UNAVAILABLE) d->streamError = true;
          c->substate = G_ERROR;
        }
        break;
      }
      case G_SEGMENT: {
        // The walk starts at the root, or at the user's directory on VMS. "/pub/a.txt" sends CWD
        // "/", moves the offset to 1, sends CWD "pub", moves it to 5, finds no further slash and
        // returns to G_ACTION for "a.txt". Testing cwd too keeps a path without a leading slash,
        // whose offset is still 0, from starting over.
        if (d->offset == 0 && !c->cwd) {
          c->argument = c->server == FTP_VMS ? "[" + c->uid + "]" : "/";
          if (!d->file.empty() && d->file[0] == '/') d->offset = 1;
          c->substate = G_CWD;
          break;
        }
        size_t slash = d->file.find('/', d->offset);
        if (slash == std::string::npos) {
          c->substate = G_ACTION;
          break;
        }
        c->argument = CleanArgument(d->file.substr(d->offset, slash - d->offset));
        d->offset = slash + 1;
        c->substate = G_CWD;
        break;
      }
      case G_CWD: {
        // Set before the exchange, so it also holds when the CWD has to wait for its reply.
        c->cwd = true;
        int status = Exchange(c, "CWD", c->argument.c_str());
        if (status == HT_WOULD_BLOCK) return status;
        c->substate = status == HT_LOADED && Positive(c->repcode) ? G_SEGMENT : G_ERROR;
        break;
      }
      case G_STREAM: {
        HTStream* stream;
        // A listing is turned into a page by HTFTPDir; a file goes through the converters for the
        // format of the response.
        if (d->type == 'L' || d->type == 'N') {
          stream = HTFTPDir_new(request, c->server, d->type);
        } else {
          HTAtom* format = HTResponse_format(HTRequest_response(request));
          stream = HTStreamStack(format ? format : HTAtom_for("www/unknown"), HTRequest_inputFormat(request),
                                 HTRequest_inputStream(request), request, 0);
        }
        // The data channel needs some reader even if no stream could be built.
        HTNet_setReadStream(c->dnet, stream ? stream : &HTErrorStream);
        c->dataActive = true;
        c->substate = G_BODY;
        break;
      }
      case G_BODY: {
        // The end of the data and the final reply are taken in turn. After one is complete,
        // dataActive switches to the other, and the transfer succeeds when complete holds both
        // bits, 1 + 2 = 3.
        if (c->dataActive) {
          HTHost* host = HTNet_host(c->dnet);
          int status = put ? SendBody(c, host) : HTHost_read(host, c->dnet);
          if (status == HT_WOULD_BLOCK) return status;
          if (status != HT_LOADED && status != HT_CLOSED && status != HT_OK) {
            d->streamError = true;
            c->substate = G_ERROR;
            break;
          }
          // For STOR, closing the channel is what tells the server that the file has ended, so it
          // must come before waiting for the reply.
          HTHost_closeChannel(host);
          d->complete |= COMPLETE_DATA;
          if (d->complete == (COMPLETE_DATA | COMPLETE_REPLY))
            c->substate = G_SUCCESS;
          else
            c->dataActive = false;
        } else {
          int status = ReadReply(c);
          if (status == HT_WOULD_BLOCK) return status;
          // The data alone is not enough: a final reply other than 2xx fails the transfer even
          // after all bytes have come.
          if (status != HT_LOADED || !Positive(c->repcode)) {
            c->substate = G_ERROR;
            break;
          }
          d->complete |= COMPLETE_REPLY;
          if (d->complete == (COMPLETE_DATA | COMPLETE_REPLY))
            c->substate = G_SUCCESS;
          else
            c->dataActive = true;
        }
        break;
      }
      case G_SUCCESS: c->substate = 0; return HT_LOADED;
      default: c->substate = 0; return HT_ERROR;
    }
  }
}

// ---- server identification ----

int HTFTPServerInfo(FTP_CONTROL* c) {
  // Finds out which kind of server this is, to choose between LIST and NLST. SYST is asked first;
  // if its reply does not settle the matter, the form of the current directory from PWD decides.
  for (;;) {
    switch (c->substate) {
      case S_BEGIN: {
        // FTP_UNSURE is a bit that may come with a guess. Without it the type is settled, for
        // example from an earlier request on this connection, and no command is sent.
        if (!(c->server & FTP_UNSURE)) {
          c->data.type = FTPListType(c->server);
          return HT_OK;
        }
        int status = Exchange(c, "SYST", nullptr);
        if (status == HT_WOULD_BLOCK) return status;
        if (status != HT_LOADED)
          c->substate = S_ERROR;
        else
          c->substate = c->repcode == FTP_REPLY_SYSTEM ? S_CHECK : S_PWD;
        break;
      }
      case S_CHECK:
        if (c->reply.empty()) {
          HTTRACE(SHOW_PROTOCOL_TRACE, "FTP Server.. No server info?\n");
          c->substate = S_PWD;
          break;
        }
        c->server = HTFTPServerFromSystem(c->reply.c_str());
        c->substate = c->server & FTP_UNSURE ? S_PWD : S_SUCCESS;
        break;
      case S_PWD: {
        int status = Exchange(c, "PWD", nullptr);
        if (status == HT_WOULD_BLOCK) return status;
        c->substate = status == HT_LOADED && Positive(c->repcode) ? S_CHECK_DIR : S_ERROR;
        break;
      }
      case S_CHECK_DIR:
        c->server = HTFTPServerFromDirectory(c->reply.c_str(), c->server);
        c->substate = S_SUCCESS;
        break;
      case S_SUCCESS:
        HTTRACE(SHOW_PROTOCOL_TRACE, "FTP Server.. Guessed type %d\n", c->server);
        // Kept as the version of the host, where Connected finds it when the connection is used
        // again.
        HTHost_setVersion(ControlHost(c), c->server);
        c->data.type = FTPListType(c->server);
        c->substate = 0;
        return HT_OK;
      default:
        HTTRACE(SHOW_PROTOCOL_TRACE, "FTP Server.. Can't get server information\n");
        // Not fatal: FTPEvent goes on whatever this returns, and the listing is then requested as
        // for a generic server.
        c->server = FTP_GENERIC;
        c->data.type = FTPListType(c->server);
        c->substate = 0;
        return HT_ERROR;
    }
  }
}

// ---- the request ----

int FTPCleanup(HTRequest* request, FTP_CONTROL* c, int status) {
  // Ends the request: closes both streams, lets go of the data side, deletes the control record
  // and concludes the transactions. The record is null when HTLoadFTP could not allocate it. The
  // caller must not touch it after this call.
  HTNet* cnet = c ? c->cnet : HTRequest_net(request);
  int flags = status == HT_INTERRUPTED ? HT_CLOSE_ABORT : HT_CLOSE_NORMAL;
  if (HTStream* input = HTNet_readStream(cnet)) {
    HTStream_close(input, flags);
    // Cleared so that nothing reads into or closes a stream that is already gone.
    HTNet_setReadStream(cnet, nullptr);
  }
  if (HTStream* output = HTRequest_outputStream(request)) {
    HTStream_close(output, flags);
    HTRequest_setOutputStream(request, nullptr);
  }
  if (c) {
    HTNet* dnet = c->dnet;
    if (dnet) {
      bool listing = c->data.type == 'L' || c->data.type == 'N';
      // The bytes received are the length of a fetched file, but not of a listing, whose page is
      // generated from them.
      if (status == HT_LOADED && !listing && HTRequest_method(request) != METHOD_PUT)
        HTResponse_setLength(HTRequest_response(request), dnet->rawBytesRead);
      if (HTStream* input = HTNet_readStream(dnet)) {
        HTStream_close(input, flags);
        HTNet_setReadStream(dnet, nullptr);
      }
      DropDataChannel(c);
      // The handler goes first, so that concluding the data transaction cannot call FTPEvent
      // again.
      HTNet_setEventHandler(dnet, nullptr, nullptr);
      HTNet_conclude(dnet, HT_IGNORE);
    }
    delete c;
  }
  // A control connection that failed mid-way is not kept for the next request.
  HTHost* host = HTNet_host(cnet);
  if (status != HT_LOADED && HTHost_isOpen(host)) HTHost_setTerminal(host, 1);
  HTNet_setEventHandler(cnet, nullptr, nullptr);
  HTNet_conclude(cnet, status);
  return status;
}

// Prepares a connected control channel: marks it as FTP, restores what is known of a reused one,
// notes both end addresses and installs the reply stream. It must succeed before the login, whose
// first step reads a reply.
bool Connected(HTRequest* request, FTP_CONTROL* c) {
  HTHost* host = ControlHost(c);
  const char* cls = HTHost_class(host);
  bool reused = cls && !strcasecomp(cls, "ftp") && HTHost_reqsMade(host) > 0;
  // A channel that has carried requests of another protocol cannot take FTP commands.
  if (cls && strcasecomp(cls, "ftp") && HTHost_reqsMade(host) > 0) return false;
  HTHost_setClass(host, "ftp");
  if (reused) {
    if (HTHost_version(host)) c->server = HTHost_version(host);
    HTTRACE(SHOW_PROTOCOL_TRACE, "FTP Server.. Cache says type %d server\n", c->server);
    c->reset = true;
  } else {
    HTHost_setMode(host, HT_TP_PERSISTENT);
  }
  int socket = HTHost_channelSocket(host);
  // The server's address is needed later: it is the target in passive mode, and in active mode the
  // only caller accepted.
  socklen_t length = sizeof c->peer;
  if (getpeername(socket, reinterpret_cast<sockaddr*>(&c->peer), &length) != 0) return false;
  length = sizeof c->local;
  if (getsockname(socket, reinterpret_cast<sockaddr*>(&c->local), &length) != 0) return false;
  HTStream* status = FTPStatus_new(c, host);
  if (!status) return false;
  HTNet_setReadStream(c->cnet, status);
  HTRequest_setOutputStream(request, HTHost_channelOutput(host));
  return true;
}

// Receives the events of both transactions and runs the main machine. The socket tells which
// connection an event came from. A step that would block returns HT_OK with the state kept; other
// paths through the loop end in FTPCleanup, after which the record no longer exists.
int FTPEvent(int socket, void* pointer, int event) {
  FTP_CONTROL* c = static_cast<FTP_CONTROL*>(pointer);
  HTRequest* request = c->request;
  HTHost* host = ControlHost(c);
  bool fromControl = socket >= 0 && socket == HTHost_channelSocket(host);
  switch (event) {
    case HTEvent_CLOSED: return FTPCleanup(request, c, HT_OK);
    case HTEvent_RESET: return FTPCleanup(request, c, HT_ERROR);
    case HTEvent_TIMEOUT:
      // The control connection is silent while a file comes in, so its timeout is ignored as long
      // as data has arrived and the transfer is not complete.
      if (fromControl && !(c->data.complete & COMPLETE_DATA) && c->dnet && c->dnet->rawBytesRead > 0) return HT_OK;
      return FTPCleanup(request, c, HT_TIMEOUT);
    case HTEvent_TERMINATE:
      return FTPCleanup(request, c, fromControl && !c->data.complete ? HT_INTERRUPTED : HT_LOADED);
    default: break;
  }
  for (;;) {
    switch (c->state) {
      case FTP_BEGIN: {
        int method = HTRequest_method(request);
        if (method != METHOD_GET && method != METHOD_PUT) {
          HTTRACE(SHOW_PROTOCOL_TRACE, "FTP Event... This module only supports the GET or PUT methods\n");
          c->state = FTP_ERROR;
          break;
        }
        // An address whose login or path would add commands sends nothing.
        if (!ParseURL(request, HTRequest_physicalAddress(request), c, &c->data)) {
          c->state = FTP_ERROR;
          break;
        }
        // This runs before Connected has restored the server type, so a folder address gets the
        // type for an unknown server; HTFTPServerInfo corrects it later.
        c->data.type = TransferType(c->data.type, c->server);
        HTTRACE(SHOW_PROTOCOL_TRACE, "FTP Event... Transfer mode set to '%c'\n", c->data.type);
        c->state = FTP_NEED_CCON;
        break;
      }
      case FTP_NEED_CCON: {
        int status = HTConnect(host, c->cnet);
        if (status == HT_WOULD_BLOCK) return HT_OK;
        if (status != HT_OK) {
          c->state = FTP_ERROR;
          break;
        }
        c->state = Connected(request, c) ? FTP_NEED_LOGIN : FTP_ERROR;
        break;
      }
      case FTP_NEED_LOGIN: {
        int status = HTFTPLogin(request, c);
        if (status == HT_WOULD_BLOCK) return HT_OK;
        c->state = status == HT_OK ? FTP_NEED_DCON : FTP_ERROR;
        break;
      }
      case FTP_NEED_DCON: {
        int status = HTFTPDataConnection(c);
        if (status == HT_WOULD_BLOCK) return HT_OK;
        // 'N' may just mean that the server is not known yet, so it is identified before the
        // listing command is chosen.
        if (status != HT_OK)
          c->state = FTP_ERROR;
        else
          c->state = c->data.type == 'N' ? FTP_NEED_SERVER : FTP_NEED_DATA;
        break;
      }
      case FTP_NEED_DATA: {
        int status = HTFTPGetData(c);
        if (status == HT_WOULD_BLOCK) return HT_OK;
        char type = c->data.type;
        if (status == HT_LOADED) {
          c->state = FTP_SUCCESS;
        } else if (HTRequest_method(request) == METHOD_PUT || type == 'L' || type == 'N' || c->data.streamError) {
          c->state = FTP_ERROR;
        } else {
          // Not a file: tried once as a folder, over a new data connection.
          DropDataChannel(c);
          // The traces of the first try must go, or old complete bits would end the new transfer
          // too early. The offset and cwd stay, because the server is already in the folder
          // reached by the walk. The type is now a listing type, so a second failure ends in
          // FTP_ERROR.
          c->data.pasv = false;
          c->data.complete = 0;
          c->dataActive = false;
          c->data.type = FTPListType(c->server);
          c->state = FTP_NEED_DCON;
        }
        break;
      }
      case FTP_NEED_SERVER: {
        int status = HTFTPServerInfo(c);
        if (status == HT_WOULD_BLOCK) return HT_OK;
        // Taken after a failure too, since HTFTPServerInfo then leaves a usable generic type.
        c->state = FTP_NEED_DATA;
        break;
      }
      case FTP_SUCCESS: return FTPCleanup(request, c, HT_LOADED);
      default:
        HTTRACE(SHOW_PROTOCOL_TRACE, "FTP Event... now in state FTP_ERROR\n");
        return FTPCleanup(request, c, HT_ERROR);
    }
  }
}
}  // namespace

// Starts the request. The data transaction is a copy of the control one, and both report to
// FTPEvent with the same record, which FTPCleanup later deletes.
int HTLoadFTP(HTRequest* request, HTNet* net, int) {
  HTRequest_setResponse(request, HTResponse_new());
  FTP_CONTROL* c = new (std::nothrow) FTP_CONTROL;
  HTNet* dnet = c ? HTNet_dup(net) : nullptr;
  if (!c || !dnet) {
    delete c;
    return FTPCleanup(request, nullptr, HT_ERROR);
  }
  // The copy still points to the control connection's host and stream. They are cleared directly,
  // so that the data side does not share or release them.
  dnet->host = nullptr;
  dnet->readStream = nullptr;
  c->request = request;
  c->cnet = net;
  c->dnet = dnet;
  HTNet_setEventHandler(net, FTPEvent, c);
  HTNet_setEventHandler(dnet, FTPEvent, c);
  return FTPEvent(HTHost_channelSocket(HTNet_host(net)), c, HTEvent_BEGIN);
}

void HTFTP_setTransferMode(int mode) { TransferMode = mode; }
int HTFTP_transferMode() { return TransferMode; }
void HTFTP_setControlMode(int mode) { ControlMode = mode; }
int HTFTP_controlMode() { return ControlMode; }
void HTFTP_setDataMode(int mode) { DataMode = mode; }
int HTFTP_dataMode() { return DataMode; }

void HTFTPReplyReader_init(HTFTPReplyReader* r) {
  memset(r, 0, sizeof *r);
  r->first = true;
}

namespace {
// Scans one line: 200 when it ends the reply, 0 when the reply goes on, -1
// for a first line without a code.
int ScanLine(HTFTPReplyReader* r) {
  // HTFTPReplyReader_feed scans at FTP_REPLY_LINE characters at the latest, so the buffer needs
  // one byte beyond that for this terminator.
  r->line[r->length] = '\0';
  const char* p = r->line;
  bool digit = *p >= '0' && *p <= '9';
  long number = 0;
  while (*p >= '0' && *p <= '9') {
    // Digits past this bound are skipped but not added, so a long run of them cannot overflow: the
    // number stays below 1000000.
    if (number < 100000) number = number * 10 + (*p - '0');
    p++;
  }
  // Code and text come from the first line of a reply. The text starts after three digits and a
  // separator: "230 Welcome" gives 230 and "Welcome".
  if (r->first) {
    if (!digit) return HT_ERROR;
    r->code = int(number);
    snprintf(r->text, sizeof r->text, "%s", r->length > 4 ? r->line + 4 : "");
    r->alreadyLoggedIn = r->code == FTP_REPLY_NOT_LOGGED_IN && HTStrCaseStr(r->line, "already");
  }
  // "230-" announces further lines, so the reply is not finished and later lines leave code and
  // text alone.
  if (digit && *p == '-') {
    r->first = false;
    return HT_OK;
  }
  // Ready for the next reply, which may follow in the same bytes.
  r->first = true;
  return HT_LOADED;
}
}  // namespace

// Takes bytes in pieces of any size; a half-read line waits in the reader for the next call. It
// stops right after the line that ends a reply, and used then tells how many bytes that took.
int HTFTPReplyReader_feed(HTFTPReplyReader* r, const char* bytes, int length, int* used) {
  int i = 0;
  int status = HT_OK;
  while (i < length && status == HT_OK) {
    char c = bytes[i++];
    if (r->dropping) {
      if (c == '\n') r->dropping = false;
      continue;
    }
    // After a carriage return, characters are skipped until the line feed arrives, which may
    // happen in a later call.
    if (r->afterCR) {
      if (c != '\n') continue;
      r->afterCR = false;
      status = ScanLine(r);
      r->length = 0;
      continue;
    }
    if (c == '\r') {
      r->afterCR = true;
    } else if (c == '\n') {
      status = ScanLine(r);
      r->length = 0;
    } else {
      r->line[r->length++] = c;
      // An overlong line is scanned as far as it fits, and dropping then swallows the rest up to
      // its line feed, so that the tail is not taken for a new line.
      if (r->length >= FTP_REPLY_LINE) {
        HTTRACE(SHOW_PROTOCOL_TRACE, "FTP Status.. Line too long - chopped\n");
        status = ScanLine(r);
        r->length = 0;
        r->dropping = true;
      }
    }
  }
  if (used) *used = i;
  return status;
}

// Reads six numbers separated by commas, starting at the first digit in the text, so the words and
// bracket around them do not matter. Fails on a missing comma, more than three digits or a number
// above 255. The outputs are written only when all six are good.
int HTFTPParsePassive(const char* reply, unsigned char address[4], int* port) {
  if (!reply) return HT_ERROR;
  const char* p = reply;
  while (*p && !(*p >= '0' && *p <= '9')) p++;
  int numbers[6];
  for (int i = 0; i < 6; i++) {
    if (!(*p >= '0' && *p <= '9')) return HT_ERROR;
    int n = 0;
    int digits = 0;
    while (*p >= '0' && *p <= '9') {
      if (++digits > 3) return HT_ERROR;
      n = n * 10 + (*p++ - '0');
    }
    if (n > 255) return HT_ERROR;
    numbers[i] = n;
    if (i < 5) {
      if (*p != ',') return HT_ERROR;
      p++;
    }
  }
  for (int i = 0; i < 4; i++) address[i] = static_cast<unsigned char>(numbers[i]);
  // High byte first: 4,1 gives 4 * 256 + 1 = 1025.
  if (port) *port = numbers[4] * 256 + numbers[5];
  return HT_OK;
}

// Recognises the server from its SYST reply. The order matters where one text contains another,
// and a result with the FTP_UNSURE bit makes HTFTPServerInfo ask for the directory too.
int HTFTPServerFromSystem(const char* reply) {
  if (!reply || !*reply) return FTP_UNSURE;
  // This text also contains "UNIX", so it is compared before the looser search below.
  if (!strcmp(reply, "UNIX Type: L8MAC-OSMachTen")) return FTP_MACHTEN;
  if (strstr(reply, "UNIX")) return FTP_UNIX;
  if (!strncmp(reply, "VMS", 3)) return FTP_VMS;
  if (!strncmp(reply, "VM/CMS", 6) || !strncmp(reply, "VM", 2)) return FTP_CMS;
  if (!strncmp(reply, "DCTS", 4)) return FTP_DCTS;
  // A guess that the directory must settle: HTFTPServerFromDirectory looks for the FTP_TCPC bit.
  if (strstr(reply, "MAC-OS TCP/ConnectII")) return FTP_TCPC | FTP_UNSURE;
  if (!strncmp(reply, kPepperId, sizeof kPepperId - 1)) return FTP_PEPPER;
  if (!strncmp(reply, "Windows_NT", 10)) return FTP_WINNT;
  return FTP_UNSURE;
}

// Judges by the quoted directory in a PWD reply: "/home/me" starts with a slash and means Unix,
// while "DISK:[ME]" ends with a bracket and means VMS.
int HTFTPServerFromDirectory(const char* reply, int server) {
  const char* open = reply ? strchr(reply, '"') : nullptr;
  const char* close = open ? strchr(open + 1, '"') : nullptr;
  // Empty quotes are turned away as well, so open[1] and close[-1] below are characters of the
  // directory and not the quotes.
  if (!close || close == open + 1) {
    HTTRACE(SHOW_PROTOCOL_TRACE, "FTP Server.. No current directory?\n");
    return FTP_GENERIC;
  }
  if (server & FTP_TCPC) return open[1] == '/' ? FTP_NCSA : FTP_TCPC;
  if (open[1] == '/') return FTP_UNIX;
  if (close[-1] == ']') return FTP_VMS;
  return FTP_GENERIC;
}
