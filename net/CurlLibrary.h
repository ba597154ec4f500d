// libcurl is opened when a transfer or a message first needs it, not when a
// program starts: most runs never reach a network, and the library with its
// TLS, LDAP, SSH and Kerberos dependencies costs a batch start tens of
// milliseconds. The curl_* functions the code calls are defined here and
// forward to the library.
#pragma once

#include <QString>

// Whether libcurl is loaded (or could be); the reason when it could not.
bool CurlLibraryLoaded(QString *Error = nullptr);
