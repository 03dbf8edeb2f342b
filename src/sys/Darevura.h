// Inter-process channels: a channel user in this process talks with a peer (a
// plug-in host program, or another page of this process) over a local stream
// socket. Frames are an 8-byte length (1 to 16,777,215) and a body, written and
// read in pieces of at most 4096 bytes. One listener thread watches the open
// channels and tells their users when data wait; users read on their own thread.
#pragma once
#include <sys/types.h>

#include "core/Nodes.h"
#include "sys/ChannelMessages.h"

class PAGE;
typedef int PLGN_TLKT;

// The user of a channel.
class SNPS_CLNT {
public:
  virtual ~SNPS_CLNT() {}
  // From the listener thread, under the channel table's lock: data wait on
  // the socket. Must neither block nor read.
  virtual void PayAttention(int socket) = 0;
  // Before a thread waits for a response (with the socket) and after it (with
  // what the first call returned).
  virtual int OnStaticReading(int value) = 0;
  // Serves one incoming request; message is the whole body.
  virtual void HandleRequest(unsigned code, POOL<unsigned char>& message, SNPS_VRNT* answer) = 0;
};

enum : unsigned { ChannelWaitsForResponse = 0x10000000 };
constexpr int ChannelRows = 32;
// How long an opened channel waits for its peer to connect.
constexpr int ChannelPeerWaitMs = 5000;
// The wait in use; tests whose host programs start slowly under load lengthen it.
extern int ChannelPeerWait;

int DarevuraOpenChannel(SNPS_CLNT* client, PAGE* page, PLGN_TLKT toolkit);
int DarevuraJoinChannel(SNPS_CLNT* client, int number);
int DarevuraSendRequest(SNPS_CLNT* client, SNPS_RQST& request, SNPS_VRNT* answer);
int DarevuraReceiveRequest(int socket, SNPS_VRNT* answer, unsigned flags);
void DarevuraCloseChannel(SNPS_CLNT* client);
void DarevuraDeleteChannel(SNPS_CLNT* client, int number);
int DarevuraFindSocket(SNPS_CLNT* client);
void* ChannelListen(void* worker);

// Set by the page layer: invite a page to join channel `number` (it receives
// message 305 with data words 1 and number, and joins). Must not block.
extern void (*ChannelInvitePage)(PAGE* page, int number);

// The marker that tells a host program who started it.
constexpr char ChannelHostMarker[] = "VLNRc";

// Whether the peer of a connected socket runs as the user the channels accept
// (this process's user).
int DarevuraPeerAllowed(int socket);
// The user id a peer must have; a test may change it.
extern uid_t ChannelPeerUser;
// Receive time-out of channel sockets in seconds (15), taken when a channel
// is opened or joined.
extern long ChannelReceiveTimeout;
