// The REST object service ("/rest/*", rest_objects.cpp): one work-file object by its 64-bit id, described
// as text lines or JSON, and one attribute changed by a user with the REST right of the object's class and
// the attribute. Paths with a segment "db" go to the REST database service (rest_db.h).
//
// For other services (the WMS feature information): svc_describeObject appends an object's description to
// a text of the core's string buffers. The caller holds the core lock:
//     MemText out = SYSmemMerkerMake();
//     svc_describeObject(&out, object, 2);   // 2 JSON, any other value the text lines
//     ... out.text ...
//     SYSmemMerkerRemove(&out);
#pragma once

#include "core.h"
#include "http.h"

namespace webgate {

void svc_restHandler(HttpConnection* connection, HttpRequest* request);

// Format 2: one JSON object; otherwise text lines, each ending in "\n\r".
void svc_describeObject(MemText* output, DBObject* object, int format);

// The plan edit lock of the object's plan: `writable` whether the plan takes changes, `heldBefore` whether
// the lock was already set. Answers the object.
DBObject* svc_lockPlanForWrite(DBObject* object, bool* writable, bool* heldBefore);
void svc_unlockPlan(DBObject* object);

} // namespace webgate
