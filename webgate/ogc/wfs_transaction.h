// WFS Transaction: the Insert, Update and Delete sections of a POST body change the work file, which is then
// saved; the answer is a transaction summary from the pieces of "Transaction_1_1_0".
//
// A transaction is all or nothing, as WFS clients expect: the whole body is read and every section checked
// first (feature types, properties, identifiers); the inserts go in (each through the core's GML import of
// the segment's "$all", which refuses a text before it makes anything), then the updates and the deletions,
// which can no longer fail. When an insert fails, the objects inserted so far are removed again and nothing
// else has changed; when the save fails, the updates and deletions are taken back as well and the plans the
// save wrote already are written again as they were (a shapefile whose write-back failed was never touched). Only the class's components can be written: an Update names them by their
// labels or attribute paths, never a computed attribute of the core.
//
// The caller has checked the login and the right; it holds the core lock for the layer form.
#pragma once

#include <string>

#include "wfs_common.h"

namespace webgate::ogc {

// Takes the core lock itself.
void wfs_transaction(WorkFile* ctx, const std::string& body, WfsAnswer& out);
// Inserts into the segment of the layer's plans; runs inside the lock of the layer handler.
void wfs_layerTransaction(WorkFile* ctx, const std::string& body, WfsAnswer& out, const std::string& layer);

// The object an identifier names: its last 16 characters as two hexadecimal halves (the form "Class.<id>" of
// the answers, or the bare id); none when it names no object.
DBObject* wfs_objectOfId(WorkFile* ctx, const std::string& id);

} // namespace webgate::ogc
