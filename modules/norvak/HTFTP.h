// The FTP client: one control connection and one data connection per
// request, driven by nested state machines that wait for their sockets and
// resume on the next event. GET retrieves a file or lists a folder, PUT stores
// the request's body.
#pragma once
#include <cstdint>

struct HTNet;
struct HTRequest;

// How the transfer type is chosen.
enum HTFTPTransferMode {
  FTP_TRANSFER_URL = 0,  // from the address's ";type=" or its final "/"
  FTP_TRANSFER_ASCII = 1,
  FTP_TRANSFER_BINARY = 2,
  FTP_TRANSFER_DIR = 3,
};
// Control mode bits.
enum { FTP_ALWAYS_ASK_UID = 1 };
// Data mode bits.
enum { FTP_DATA_PASV = 1 };

enum {
  FTP_REPLY_LINE = 128,     // a reply line reaching this length is scanned at once
  FTP_MAX_ARGUMENT = 1023,  // bytes of a command argument
  FTP_LISTEN_BACKLOG = 5,
  FTP_COMMAND_ROOM = 128,
};

inline constexpr const char* FTP_ANONYMOUS_USER = "anonymous";
inline constexpr const char* FTP_ANONYMOUS_PASSWORD = "ravore@";

// Reply codes the client acts on.
enum {
  FTP_REPLY_OPENING = 125,
  FTP_REPLY_OPENING_DATA = 150,
  FTP_REPLY_SYSTEM = 215,
  FTP_REPLY_DATA_OPEN = 225,
  FTP_REPLY_PASSIVE = 227,
  FTP_REPLY_NOT_IMPLEMENTED = 502,
  FTP_REPLY_NOT_LOGGED_IN = 530,
  FTP_REPLY_UNAVAILABLE = 550,
};

int HTLoadFTP(HTRequest* request, HTNet* net, int mode);

void HTFTP_setTransferMode(int mode);
int HTFTP_transferMode();
void HTFTP_setControlMode(int mode);
int HTFTP_controlMode();
void HTFTP_setDataMode(int mode);
int HTFTP_dataMode();

// Reads replies from the bytes of a control connection: lines end with LF (a
// CR before it, and anything between CR and LF, is dropped); a line reaching
// FTP_REPLY_LINE bytes is scanned at once and the rest of it dropped. A reply
// is one line "ddd text", or lines "ddd-text" continued up to a line whose
// code is not followed by "-".
struct HTFTPReplyReader {
  char line[FTP_REPLY_LINE + 1];
  int length;
  bool afterCR;
  bool dropping;  // the rest of an over-long line
  bool first;     // the next line starts a reply
  int code;
  char text[FTP_REPLY_LINE + 1];  // the first line from its fifth byte
  bool alreadyLoggedIn;
};
void HTFTPReplyReader_init(HTFTPReplyReader* reader);
// Takes bytes until a reply is complete: 200 with `*used` the bytes taken,
// 0 when all were taken and the reply goes on, -1 for a first line without a
// code.
int HTFTPReplyReader_feed(HTFTPReplyReader* reader, const char* bytes, int length, int* used);

// The port of a 227 reply's "h1,h2,h3,h4,p1,p2" (each 0-255): 0 with the
// address bytes and port set, -1 for anything else.
int HTFTPParsePassive(const char* reply, unsigned char address[4], int* port);
// The server type a SYST reply text names, with FTP_UNSURE left when unknown.
int HTFTPServerFromSystem(const char* reply);
// The server type a PWD reply names, given the type so far.
int HTFTPServerFromDirectory(const char* reply, int server);
