// The display transformation after a load: the main view is fitted to the extent of the selectable plans.
#include "ausk.h"
#include "support/planframes.h"

namespace ausk {

void ausk_setDisplayTransformationToPlans(WorkFile* ctx) {
    double xmin = 0, ymin = 0, xmax = 0, ymax = 0;
    if (cmdlib_extentOfPlans(ctx, &xmin, &ymin, &xmax, &ymax, false, nullptr) != 0) return;
    double ox = 0, oy = 0, oz = 0;
    DBreturnDatabaseOffset(ctx, &ox, &oy, &oz);
    // The transformation takes database coordinates: the offset comes off the centre, not the half sizes.
    double halfWidth = (xmax > xmin ? xmax - xmin : xmin - xmax) / 2;
    double halfHeight = (ymax > ymin ? ymax - ymin : ymin - ymax) / 2;
    IOsetDisplayTransformation(DBgetIOpipes(ctx), (xmin + xmax) / 2 - ox, (ymin + ymax) / 2 - oy, halfWidth,
                               halfHeight, -2);
}

} // namespace ausk
