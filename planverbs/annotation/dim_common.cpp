/*
 * Input, marker, measuring and drawing helpers for the dimensioning commands. Positions are asked
 * for with a status that tells the caller how to go on, distances are projected onto a direction
 * and turned into text, and lines are drawn as two-point strings. The last dimension end is kept
 * as a one-point string in a system plan, outside the undo.
 */
#include "annotation/dim_common.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "edit.h"

int dim_askPoint(WorkFile* ctx, const char* section, int number, DimPoint& p) noexcept {
    if (number > 0) SYSmessageShow(ctx, section, number);
    int status = 0;
    double x = 0.0, y = 0.0;
    // A typed text in place of a position is no position: it ends the input like a break-off.
    if (!(SYSgetCoordinate(ctx, &status, &x, &y, 0) & 1) || status < 1 || status > 4) return kDimBreak;
    // Reached only for an accepted position, so a break-off leaves `p` as the caller set it.
    p.x = x;
    p.y = y;
    p.z = 0.0;
    return status;
}

bool dim_askLine(WorkFile* ctx, const char* section, int number, char* buffer, int size) noexcept {
    SYSmessageShow(ctx, section, number);
    buffer[0] = '\0';
    if (IOgetText(ctx, buffer, size) < 0) {
        buffer[0] = '\0';
        return false;
    }
    return true;
}

void dim_marker(WorkFile* ctx, double x, double y) noexcept {
    DBObject* display = DBnewDisplayObject(ctx);
    const double xyz[3] = {x, y, 0.0};
    if (display) DBaddPointElement(display, xyz, 3, 0, 3, 0);
}

void dim_previewString(WorkFile* ctx, double x, double y) noexcept {
    // The marker is session scratch, not the user's work: it stays out of the undo steps.
    DBtransactionDump(ctx, 2, 0);
    DBSegment* segment = DBsegmentFromID(ctx, 0xfffd);
    if (!segment) segment = DBaddSegment(ctx, 0xfffd);
    // Segment, plan, object and string are each looked up before being created, so later calls
    // reuse them. A failed step leaves null, and the steps that depend on it are skipped.
    DBPlan* plan = segment ? DBfirstPlanOfSegment(segment) : nullptr;
    if (segment && !plan)
        plan = DBaddPlan(segment, "Bemassung", 1, 0.0, 0.0, 1000.0, 1000.0, 1000.0, "SYSTEM\\", 0, 0, 0, 3, "", 0.01);
    DBObject* object = segment ? DBobjectFromID2(segment, 16, 0) : nullptr;
    if (plan && !object) object = DBaddTempObject(plan, nullptr, 0, 16, 0);
    DBString* string = object ? DBfirstStringElementOfObject(object) : nullptr;
    if (object && !string) string = DBaddString(object, 0, 0, 0);
    if (string) {
        // The first point is fetched anew after each deletion. The break keeps a point that cannot
        // be deleted from looping forever.
        while (DBPoint* first = DBfirstPointOfString(string))
            if (DBdeletePoint(first, 1) != 0) break;
        const double xyz[3] = {x, y, 0.0};
        DBaddPointExisting(string, xyz, 3, 0, 0, 0);
    }
    // The function has no early return, so this call always follows the one that opened the
    // section.
    DBtransactionDump(ctx, 2, 1);
}

double dim_referenceAngle(WorkFile* ctx) noexcept {
    return DBgetVariableDouble(ctx, "HOR2", 0.0, 8);
}

double dim_projectedDistance(const DimPoint& a, const DimPoint& b, double theta) noexcept {
    // From (0, 0) to (3, 4) this gives 3 for theta 0 and 4 for a quarter turn. The absolute value
    // makes the order of the points irrelevant.
    return std::fabs((b.x - a.x) * std::cos(theta) + (b.y - a.y) * std::sin(theta));
}

std::string dim_formatValue(double value, int decimals, const char* suffix) noexcept {
    if (decimals < 0) decimals = 0;
    // With at most 12 decimals even the largest double, 309 digits before the point, fits the
    // buffer.
    if (decimals > 12) decimals = 12;
    char text[400];
    std::snprintf(text, sizeof text, "%.*f%s", decimals, value, suffix ? suffix : "");
    return text;
}

DBString* dim_addLine(DBObject* object, int key, const DimPoint& a, const DimPoint& b) noexcept {
    DBString* s = DBaddString(object, 0, key, 0);
    if (!s) return nullptr;
    const double p[3] = {a.x, a.y, 0.0}, q[3] = {b.x, b.y, 0.0};
    if (!DBaddPointExisting(s, p, 3, 0, 0, 0) || !DBaddPointExisting(s, q, 1, 0, 0, 0)) {
        // A string with only one of its points must not stay in the object.
        DBdeleteElement(s);
        return nullptr;
    }
    return s;
}

bool dim_beginsWith(const char* text, const char* prefix) noexcept {
    return text && strncasecmp(text, prefix, std::strlen(prefix)) == 0;
}
