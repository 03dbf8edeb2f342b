// The file manager's uploader over the protocol library's FTP client: a file
// is streamed from its path to the address with a PUT, the password given
// beside the address and never written into it or into any trace.
#pragma once

class UPLOAD_WATCH;

// Sends the file at `source` to `address` ("ftp://user@host/name;type=i");
// 1 when the server stored it, 0 on any failure, a stall or a stop.
int UploadOverFtp(const char* address, const char* user, const char* password, const char16_t* source,
                  UPLOAD_WATCH& watch);

// Makes UploadOverFtp the file manager's uploader.
void RegisterFtpUploader();
