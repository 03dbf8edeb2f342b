// Uploading entries to an FTP folder (service 9): each file, or a folder
// packed into a zip archive first, goes out through the uploader that a
// higher layer registers over its network engine. The address never carries
// the password: it travels beside it. An upload fails only when it makes no
// progress for UploadStallMs, so a slow upload that keeps moving completes.
#pragma once
#include "core/Text.h"

struct SPWN;

enum : long { UploadStallMs = 30000 };

// The uploader's view of one upload: it tells every progress, and asks
// whether to go on (false once the job was stopped or nothing moved for
// UploadStallMs on the program clock).
class UPLOAD_WATCH {
public:
  explicit UPLOAD_WATCH(SPWN& worker);
  void Progress();
  bool Alive();
  bool Stalled() const { return stalled; }

private:
  SPWN& worker;
  long last;
  bool stalled = false;
};

// Sends the source file to the address (UTF-8, "ftp://user@host/name;type=i")
// with the password beside it; 1 when the transfer completed, 0 otherwise.
typedef int (*UPLOADER)(const char* address, const char* user, const char* password, const char16_t* source,
                        UPLOAD_WATCH& watch);

// Sets the uploader (null: every upload fails).
void RegisterUploader(UPLOADER uploader);

// Percent-encodes every byte of UTF-8 text but the unreserved ones.
void EncodeAddressPart(const TEXT<char16_t>& text, TEXT<char>& out);
// The folder address of a host and user: "ftp://" (or the host's own scheme
// prefix, any case) + encoded user + "@" + host + "/". False for an empty
// host or user, or a host holding '/', '@' or '?' after its scheme.
bool MakeUploadFolder(const TEXT<char16_t>& host, const TEXT<char16_t>& user, TEXT<char16_t>& folder);

// The job text of an upload: the folder address, the user and the password,
// separated by U+000C.
enum : char16_t { UploadSeparator = 0x000C };

// Attaches the upload job (service 9) to the service pool.
void RegisterUploadService();
