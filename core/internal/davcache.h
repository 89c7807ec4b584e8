// Files on connected WebDAV shares as every file operation sees them (core/system/davcache.cpp).
#pragma once

#include <string>

#include "types.h"

namespace tervalo::core {

// The connected share a name lies on ("http://host/dav/a%20b.shp", "\\\\host@8080\\dav\\a b.shp"): the
// share's URL (ending in "/") and the name's path below it, decoded. False when it lies on no connected share
// (core/system/httpclient.cpp).
bool davShareOf(const char* name, std::string& shareUrl, std::string& relative);

// A share's path as it stands in a URL: bytes other than a path's plain ones written as %XX
// (core/system/httpclient.cpp).
std::string davEncodedPath(const std::string& path);

// Deletes a file of a connected share (DELETE); 0, also when it was not there, or 1 when the share refused.
int davDelete(const char* name);

// The local copy of a name on a connected share, for a file operation to open: the file and the files beside
// it of the same name with other extensions are fetched whole once per command; a name that is not on the
// share yet gets its place in the copy's folder. `found` tells whether the copy exists. False when the name
// lies on no connected share.
bool davLocalPath(const char* name, std::string& local, bool& found);

// The name on its share of a local copy or of a folder of copies ("" when `local` is none of them): a plan
// read from a share keeps the share's folder as its own, which every later session reaches through the share.
std::string davShareNameOf(const std::string& local);

// After a command: every copied or new file of the copies' folders that the command wrote goes back to its
// share whole (PUT). What a share refuses is reported on the console.
void davWriteBack(WorkFile* ctx);

// At the end of the session: the local copies go.
void davForget();

} // namespace tervalo::core
