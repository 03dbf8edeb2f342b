// The identity the library puts into requests and logins: the local host's
// name, the user's mail address, the news host and a temporary folder.
#pragma once

struct HTUserProfile;

HTUserProfile* HTUserProfile_new(const char* name, void* context);
int HTUserProfile_localize(HTUserProfile* profile);
int HTUserProfile_delete(HTUserProfile* profile);
const char* HTUserProfile_name(HTUserProfile* profile);
const char* HTUserProfile_fqdn(HTUserProfile* profile);
int HTUserProfile_setFqdn(HTUserProfile* profile, const char* fqdn);
const char* HTUserProfile_email(HTUserProfile* profile);
int HTUserProfile_setEmail(HTUserProfile* profile, const char* email);
const char* HTUserProfile_news(HTUserProfile* profile);
int HTUserProfile_setNews(HTUserProfile* profile, const char* news);
const char* HTUserProfile_tmp(HTUserProfile* profile);
int HTUserProfile_setTmp(HTUserProfile* profile, const char* tmp);
void* HTUserProfile_context(HTUserProfile* profile);
int HTUserProfile_setContext(HTUserProfile* profile, void* context);
