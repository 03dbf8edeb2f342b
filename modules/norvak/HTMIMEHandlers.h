// What each received header means: one handler per header name, turning the
// value into fields of the response or facts about the remote host.
#pragma once
#include "HTMIMEParse.h"

// Fills the parser set with the standard handlers, all without case.
void HTMIMEInit();

HTParserCallback HTMIME_accept, HTMIME_acceptCharset, HTMIME_acceptEncoding, HTMIME_acceptLanguage,
    HTMIME_acceptRanges, HTMIME_age, HTMIME_allow, HTMIME_authenticate, HTMIME_authenticationInfo,
    HTMIME_authorization, HTMIME_cacheControl, HTMIME_connection, HTMIME_contentBase, HTMIME_contentEncoding,
    HTMIME_contentLength, HTMIME_contentLocation, HTMIME_contentRange, HTMIME_contentScript,
    HTMIME_contentStyle, HTMIME_contentType, HTMIME_date, HTMIME_etag, HTMIME_expires, HTMIME_keepAlive,
    HTMIME_lastModified, HTMIME_location, HTMIME_maxForwards, HTMIME_messageDigest, HTMIME_pragma,
    HTMIME_protocol, HTMIME_protocolInfo, HTMIME_protocolRequest, HTMIME_proxyAuthorization, HTMIME_public,
    HTMIME_range, HTMIME_referer, HTMIME_refresh, HTMIME_retryAfter, HTMIME_server, HTMIME_title,
    HTMIME_transferEncoding, HTMIME_trailer, HTMIME_upgrade, HTMIME_vary, HTMIME_via, HTMIME_warning;
