// The tile grid of big plans: sizes, blocks, divisions and names.
#include <gtest/gtest.h>

#include "pv_tiles.h"

using namespace pvconv;

TEST(PvTiles, SizesAndDivisions) {
    struct Case {
        double w, h;
        bool valid;
    } sizes[] = {{125, 62.5, true},  {250, 125, true},     {500, 250, true},
                 {1000, 1000, true}, {10000, 10000, true}, {120000000, 120000000, true},
                 {1000, 500, false}, {62.5, 31.25, false}, {300, 150, false},
                 {500, 500, false}};
    for (const Case& c : sizes)
        EXPECT_EQ(tileSizeValid(c.w, c.h), c.valid) << c.w << " x " << c.h;
    struct Division {
        double size;
        int columns, rows;
    } divisions[] = {{10000000, 10, 10}, {1000000, 10, 10}, {100000, 10, 10}, {10000, 10, 10},
                     {120000000, 12, 2}, {1000, 2, 4},      {500, 2, 2},      {250, 2, 2}};
    for (const Division& d : divisions) {
        int c = 0, r = 0;
        tileDivisions(d.size, c, r);
        EXPECT_EQ(c, d.columns) << d.size;
        EXPECT_EQ(r, d.rows) << d.size;
    }
}

TEST(PvTiles, TheBlockCoversThePlan) {
    struct Case {
        double xmin, ymin, xmax, ymax, f;
        double block, x0, y0, tileWidth, tileHeight;
        int columns, rows;
    } cases[] = {
        // 300 x 200: block 500 of height 250, 2 x 2 tiles of 250 x 125.
        {0, 0, 300, 200, 1, 500, 0, 0, 250, 125, 2, 2},
        // The same plan beyond its block: columns and rows doubled.
        {400, 100, 700, 300, 1, 500, 0, 0, 250, 125, 4, 4},
        // Below 0 the block starts at or before the plan's corner.
        {-1200, -90, -900, 0, 1, 500, -1500, -250, 250, 125, 4, 2},
        {0, 0, 700, 100, 1, 1000, 0, 0, 500, 250, 2, 4},
        {0, 0, 5000, 3000, 1, 10000, 0, 0, 1000, 1000, 10, 10},
        // The scale factor counts in tile sizes: 5000 units at factor 2 are a block of 10000 / 2.
        {0, 0, 5000, 3000, 2, 10000, 0, 0, 500, 500, 10, 10},
        {0, -5000000, 20000000, 5000000, 1, 120000000, 0, -10000000, 10000000, 10000000, 12, 2},
    };
    for (const Case& c : cases) {
        TileGrid g = tileGrid(c.xmin, c.ymin, c.xmax, c.ymax, c.f);
        SCOPED_TRACE(std::to_string(c.xmin) + " " + std::to_string(c.xmax));
        EXPECT_DOUBLE_EQ(g.blockSize, c.block);
        EXPECT_DOUBLE_EQ(g.x0, c.x0);
        EXPECT_DOUBLE_EQ(g.y0, c.y0);
        EXPECT_DOUBLE_EQ(g.tileWidth, c.tileWidth);
        EXPECT_DOUBLE_EQ(g.tileHeight, c.tileHeight);
        EXPECT_EQ(g.columns, c.columns);
        EXPECT_EQ(g.rows, c.rows);
        // Every corner of the plan lies in the grid.
        EXPECT_LE(g.x0, c.xmin);
        EXPECT_LE(g.y0, c.ymin);
        EXPECT_GE(g.x0 + g.columns * g.tileWidth, c.xmax);
        EXPECT_GE(g.y0 + g.rows * g.tileHeight, c.ymax);
        EXPECT_TRUE(tileSizeValid(c.f * g.tileWidth, c.f * g.tileHeight));
    }
}

TEST(PvTiles, NamesFollowTheTilesPlace) {
    EXPECT_EQ(tileNamePrefix("Mitte_Nord", "Flur"), "Mitte_");
    EXPECT_EQ(tileNamePrefix("Mitte", "Flur"), "Fl_");
    EXPECT_EQ(tileNamePrefix("Mitte", ""), "_");
    struct Case {
        double x, y, w, h, f;
        const char* name;
    } cases[] = {
        {3000, 5000, 1000, 1000, 1, "P_00000305"},
        {30000, 50000, 10000, 10000, 1, "P_000035"},
        {300000, 500000, 100000, 100000, 1, "P_0305"},
        {3000000, 5000000, 1000000, 1000000, 1, "P_35"},
        // Below 1000 the quadrants of the 1000, 500 and 250 blocks follow.
        {3500, 5250, 500, 250, 1, "P_000003054"},
        {3250, 5125, 250, 125, 1, "P_0000030514"},
        {3125, 5062.5, 125, 62.5, 1, "P_00000305114"},
        // The top level by zone, north and south.
        {30000000, 0, 10000000, 10000000, 1, "P_N30"},
        {30000000, -10000000, 10000000, 10000000, 1, "P_S30"},
        // East of the first zone and south of 0 the zone part leads.
        {32345000, 5000, 1000, 1000, 1, "P_X32Y0P23004505"},
        {3000, -2000, 1000, 1000, 1, "P_X0Y-0P00990398"},
        // Scaled: 1500 units at factor 2 name the tile at 3000.
        {1500, 2500, 500, 500, 2, "P_00000305"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tileName(c.x, c.y, c.w, c.h, "P_", c.f), c.name) << c.x << " " << c.y << " " << c.w;
}
