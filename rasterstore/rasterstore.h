// The raster library's modules and what they share: the raster database (description table, block files,
// retrievals), the image slots with their decoders (TIFF strips of group 4, uncompressed, PackBits and the
// two private run codings, GIF, PCX), the control-point fit and the small services under all of them
// (logical names, the error log, traces, progress).
//
// All state is process-wide and serves one calling thread: one database, one current TIFF file, one decoder
// state, one transformation at a time. Results are 0 for success, negative codes for errors and positive
// codes for warnings; each module reports its codes to the error log, which prints a code when the next one
// arrives or on a flush.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace tervalo::rasterstore {

// ---- Logical names, error log, traces, bit helpers ----
void set_logical(const char* name, const char* value);
void get_logical(const char* name, char* buffer); // buffer of 80 characters
const char* rdb_logicalValue(const char* name);   // none when neither the table nor the environment has it
void rdb_reportError(int code, const char* set);
void rdb_flushError();
void rdb_clearError();
int rdb_pendingError();   // the pending code, for tests and the retrievals' own checks
void rdb_resetErrorLog(); // forgets the message file and the pending code (tests)
void rdb_timeStart();
void rdb_timeResetLevel3();
void rdb_timeTrace(const char* text, int level);
int32_t rdb_ipow(int32_t base, int32_t exponent);
uint32_t rdb_bits(uint32_t value, int shift, int n);
unsigned char rdb_setBit(unsigned char byte, int n);
int rdb_copyToOut(const char* fileName);

// ---- Load progress ----
void rdb_progressInit();
int rdb_progressPercent();
void rdb_progressOn();
void rdb_progressOff();
void rdb_progressBegin();
void rdb_progressStep();
void rdb_progressEnd();

// ---- Description table and block files ----
#pragma pack(push, 1)
struct RdbDescriptionTable {
    char name[40];
    int32_t createdDay, createdMonth, createdYear;
    int32_t xLowerLeft, xUpperRight, yLowerLeft, yUpperRight;
    int32_t extentX, extentY;
    int32_t scaleNumber;
    int32_t unit;
    char prefix[10];
    char suffix[10];
    int32_t resolutionCount;
    int32_t resolution[3];
    char reserved1[8];
    int32_t entryCount;
    int32_t recordCount;
    int32_t changedDay, changedMonth, changedYear;
    int32_t changeKind;
    char changeText[80];
    int32_t lastEntryDay, lastEntryMonth, lastEntryYear;
    int32_t reserved2;
    int32_t lastEntryFlag;
    uint8_t version;
    char reservedText[259];
};
struct RdbEntry {
    char dataFile[36];
    int32_t right, left, above, below;
    int32_t layer;
    int32_t next;
    int32_t flag;
    int32_t storedDay, storedMonth, storedYear;
    int32_t updatedDay, updatedMonth, updatedYear;
    char sheet[40];
};
#pragma pack(pop)
static_assert(sizeof(RdbDescriptionTable) == 512, "the description table is 512 bytes");
static_assert(sizeof(RdbEntry) == 128, "an entry is 128 bytes");

// The table is stored little-endian, as this host keeps it.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the raster tables are read in host order");

int rdb_openDatabaseFile(const char* name, const char* mode);
int rdb_closeDatabaseFile(int slot);
int rdb_readHeader(int slot, RdbDescriptionTable* table);
int rdb_writeHeader(int slot, const RdbDescriptionTable* table);
int rdb_readEntry(int slot, int index, RdbEntry* entry);
// How many blocks the open table's file has room for: entries at larger indices cannot be read.
int64_t rdb_blockCapacity(int slot);
int rdb_readEntryAt(int slot, int32_t position, RdbEntry* entry);
int rdb_writeEntry(int slot, int index, const RdbEntry* entry);
int rdb_writeEntryAt(int slot, int32_t position, const RdbEntry* entry);
int rdb_appendEntry(int slot, const RdbEntry* entry);
int rdb_blockIndex(double x, double y, const RdbDescriptionTable* table);
int rdb_gridColumns(const RdbDescriptionTable* table);
int rdb_gridRows(const RdbDescriptionTable* table);
std::string rdb_blockFileName(const char* directory, const char* prefix, int32_t records, int index,
                              const char* suffix, int layer);
std::string rdb_tablePath(const char* name, const char* extension, const char* set, bool fallback);
std::FILE* rdb_slotFile(int slot);

// ---- Interface state and exports' workers ----
struct RdbWindowCorner {
    double x, y;
    int32_t column, row;
};
struct RdbWindow {
    RdbWindowCorner lu, lo, ro, ru;
    int32_t width, height;
};
struct RdbPalette {
    uint16_t red[256], green[256], blue[256];
    int32_t count;
};
struct RdbColorMap {
    uint32_t values[256];
    int32_t count;
};

int OpenRDBFile(const char* name, RdbDescriptionTable** table);
int OpenRDBFileExtent(const char* name, double* xmin, double* ymin, double* xmax, double* ymax);
int CloseRDB(int handle);
int SetRDBWindow(int handle, double lux, double luy, double lox, double loy, double rox, double roy,
                 double rux, double ruy);
int SetRDBImage(int handle, int width, int height, int luc, int lur, int loc, int lor, int roc, int ror,
                int ruc, int rur);
int GetRDBImage(int handle, unsigned char* image, int layer, const int* stop);
int GetRDBTImage(int handle, unsigned char* image, int layer, const int* stop);
int GetRDBColorTable(int handle, uint16_t** red, uint16_t** green, uint16_t** blue);
int SetRDBColorTable(int handle, int count, const uint32_t* values);
int SetRDBReduction(int handle, int flag);

struct RdbState {
    int handle = 0;
    RdbDescriptionTable table{};
    RdbWindow window{};
    RdbPalette palette{};
    RdbColorMap colorMap{};
    int reduction = 0;
    bool dbTrace = false, timeTrace = false;
};
RdbState& rdb_state();
float rdb_unitFactor(int unit);

// ---- Image slots ----
struct RdbImageEntry {
    int32_t columns, rows;
    float resolution;
};
constexpr int kMaxImages = 14;
struct RdbImageInfo {
    int32_t imageCount;
    RdbImageEntry images[kMaxImages + 1];
    char format[10];
    char version[10];
    int32_t compression;
    int32_t pixelKind;
    int32_t colorCount;
    const uint16_t *red, *green, *blue;
};
struct RdbImage {
    int used;
    int formatKind; // 1 TIFF, 2 GIF, 3 PCX
    std::FILE* file;
    char fileName[256];
    int image;
    int rasterColumns[4], rasterRows[4]; // lu, lo, ro, ru
    int imageColumns[4], imageRows[4];
    int width, height;
    int colorCount;
    const uint16_t *red, *green, *blue;
    int reserved;
    int reduction;
    int colorMapCount;
    uint32_t colorMap[256];
};
constexpr int kImageSlots = 5;

int rdb_openImageFile(const char* path, RdbImageInfo** info);
int FreeImage(int slot);
int rdb_setRasterWindow(int slot, int image, int luc, int lur, int loc, int lor, int roc, int ror, int ruc,
                        int rur);
int rdb_setImageWindow(int slot, int width, int height, int luc, int lur, int loc, int lor, int roc, int ror,
                       int ruc, int rur);
int rdb_setReduction(int slot, int flag);
int rdb_setColorMap(int slot, const uint32_t* values, int count);
int GetImage(int slot, unsigned char* image);
int rdb_fillPolygon(int slot, unsigned char* image, const int* columns, const int* rows, int count,
                    unsigned char value, int outside);
int rdb_fillPolygonMap(unsigned char* image, int width, int height, double xmin, double ymin, double xmax,
                       double ymax, const double* xs, const double* ys, int count, unsigned char value,
                       int outside);
RdbImage* rdb_imageSlot(int slot);

// The arguments every decoder and strip reader takes: source window and target window (1-based), the
// output image's size, the file, the output (one byte per pixel, rows from the top), the colour map (or for
// the private bilevel runs its entry 1 as the one colour) and the reduction flag.
struct DecodeArgs {
    int c0, r0, w, h;
    int tc, tr, tw, th;
    int W, H;
    std::FILE* file;
    unsigned char* out;
    const uint32_t* colorMap;
    int reduction;
};

// ---- TIFF directories ----
struct TiffArray16 {
    uint32_t value = 0, count = 0;
    uint16_t* data = nullptr;
};
struct TiffArray32 {
    uint32_t value = 0, count = 0;
    uint32_t* data = nullptr;
};
struct TiffText {
    uint32_t offset = 0, count = 0;
    char* data = nullptr;
};
struct TiffRational {
    uint32_t offset = 0;
    int32_t numerator = 0, denominator = 0;
};
struct TiffDirectory {
    int32_t tiffClass = 0, newSubfileType = 0, subfileType = 0, imageWidth = 0, imageLength = 0;
    TiffArray16 bitsPerSample;
    int32_t compression = 0, photometric = 0, thresholding = 0, fillWidth = 0, fillLength = 0, fillOrder = 0;
    TiffText documentName, imageDescription, make;
    TiffArray32 stripOffsets;
    int32_t orientation = 0, samplesPerPixel = 0, rowsPerStrip = 0;
    TiffArray32 stripByteCounts;
    int32_t minSampleValue = 0, maxSampleValue = 0;
    TiffRational xResolution, yResolution;
    int32_t planarConfiguration = 0;
    TiffText pageName;
    TiffRational xPosition, yPosition;
    TiffArray32 freeOffsets, freeByteCounts;
    int32_t greyResponseUnit = 0;
    TiffArray16 greyResponseCurve;
    int32_t group3Options = 0, group4Options = 0, resolutionUnit = 0, pageNumber = 0, colorResponseUnit = 0;
    uint32_t colorResponseValue = 0, colorResponseCount = 0;
    uint16_t *colorResponseRed = nullptr, *colorResponseGreen = nullptr, *colorResponseBlue = nullptr;
    TiffText software, dateTime, artist, hostComputer;
    int32_t predictor = 0;
    TiffRational whitePoint;
    int32_t primaryChromaticities = 0;
    uint32_t colorMapOffset = 0;
    int32_t colorCount = 0;
    uint16_t *colorMapRed = nullptr, *colorMapGreen = nullptr, *colorMapBlue = nullptr;
    TiffDirectory* next = nullptr;
};
// The private georeference tags of the last file read; nothing else reads them.
struct RtiffGeoreference {
    uint32_t scale = 0, meridianStrip = 0, northingMark = 0, storageMode = 0;
    int32_t landLowerLeftX = 0, landLowerLeftY = 0, landUpperRightX = 0, landUpperRightY = 0;
    int16_t imageLowerLeftX = 0, imageLowerLeftY = 0, imageUpperRightX = 0, imageUpperRightY = 0;
};

int tiff_readDirectories(std::FILE* file, int dumpMode, const char* dumpPath = nullptr);
void tiff_selectDirectory(int n);
void tiff_newDirectoryList();
TiffDirectory* tiff_appendDirectory();
void tiff_freeDirectories();
void tiff_setByteOrder(uint16_t firstWord);
uint16_t tiff_swap16(uint16_t value);
uint32_t tiff_swap32(uint32_t value);
uint32_t tiff_swapValue(uint32_t value, int type);
const TiffDirectory& tiff_current();
const RtiffGeoreference& tiff_georeference();
std::FILE* tiff_currentFile();
void tiff_setCurrentFile(std::FILE* file);

int tiff_directoryCount();
int tiff_class();
int tiff_newSubfileType();
int tiff_subfileType();
int tiff_imageWidth();
int tiff_imageLength();
int tiff_bitsPerSample();
int tiff_bitsPerSampleCount();
const uint16_t* tiff_bitsPerSampleArray();
int tiff_compression();
int tiff_photometric();
int tiff_fillOrder();
uint32_t tiff_stripOffsetsValue();
int tiff_stripOffsetsCount();
const uint32_t* tiff_stripOffsets();
int tiff_orientation();
int tiff_samplesPerPixel();
int tiff_rowsPerStrip();
uint32_t tiff_stripByteCountsValue();
int tiff_stripByteCountsCount();
const uint32_t* tiff_stripByteCounts();
int tiff_minSampleValue();
int tiff_maxSampleValue();
double tiff_xResolution();
int tiff_xResolutionNumerator();
int tiff_xResolutionDenominator();
double tiff_yResolution();
int tiff_yResolutionNumerator();
int tiff_yResolutionDenominator();
int tiff_planarConfiguration();
int tiff_resolutionUnit();
int tiff_colorMap(const uint16_t** red, const uint16_t** green, const uint16_t** blue);
int tiff_colorMapCount();

// ---- Decoders ----
int get_ccitt_4(const DecodeArgs& a);
int get_ccitt_4_grey(const DecodeArgs& a);
int ccitt_openStrips(std::FILE* file);
int ccitt_seekRow(int row);
int ccitt_decodeRow(int32_t** list);
void ccitt_freeLines();

int gif_readHeader(std::FILE* file);
int gif_decode(const DecodeArgs& a);
struct GifHeader {
    int version, width, height, colorCount;
    const uint16_t *red, *green, *blue;
};
const GifHeader& gif_header();

int pcx_readHeader(std::FILE* file, const char* path);
int pcx_decode(const DecodeArgs& a);
struct PcxHeader {
    int version, encoding, bitsPerPixel, planes, bytesPerLine, width, height, hres, colorCount;
    const uint16_t *red, *green, *blue;
};
const PcxHeader& pcx_header();

// Strip bytes stored with FillOrder 2 (lowest bit first) turned into the usual order, as libtiff turns the
// coded bytes before any decoding.
void rdb_reverseBits(unsigned char* data, std::size_t count);

// The run painting of the strip readers (a run of s target pixels from target index x in the rows of y).
void rdb_paintRun(const DecodeArgs& a, double x, double s, double y, double fy, int64_t last,
                  unsigned char value);
int tiff_readBilevelRuns(const DecodeArgs& a);
int tiff_readColourRuns(const DecodeArgs& a);
int tiff_readUncompressed(const DecodeArgs& a);
int tiff_readPackBits(const DecodeArgs& a);

// Sizes past these are refused before anything is allocated: a raster block is a scanned sheet, far
// smaller than this, and a header that claims more is corrupt.
constexpr int64_t kMaxImageSide = 1 << 20;
constexpr int64_t kMaxImagePixels = int64_t{1} << 30;
// The size of an open file, or -1.
long rdb_fileSize(std::FILE* file);

// ---- Control-point transformation ----
struct RdbTransformation {
    double a10, a01, a00, b10, b01, b00;
    double ia10, ia01, ia00, ib10, ib01, ib00;
};
int rdb_fitTransformation(int kind, int count, const double* istX, const double* istY, const double* sollX,
                          const double* sollY);
int rdb_transformPoint(double x, double y, double* u, double* v);
int rdb_transformX(double x, double y);
int rdb_transformY(double x, double y);
int rdb_transformPointInt(double x, double y, int* iu, int* iv);
int rdb_inverseTransformPoint(double u, double v, double* x, double* y);
RdbTransformation& rdb_transformation();

} // namespace tervalo::rasterstore
