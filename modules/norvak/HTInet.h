// Names of this machine and its user: the local host's full name, the
// user's mail address and the news server, for the default user profile.
#pragma once

// Owned texts.
char* HTGetHostName();
char* HTGetMailAddress();
char* HTGetNewsServer();
// Where the news server's name is read when the environment names none.
void HTInet_setNewsServerFile(const char* path);
