// The TIFF directory reader: the header and every image file directory of one file into a list, with an
// optional readable dump of every tag, and the accessors of the selected directory.
//
// The library holds one list at a time, that of the current TIFF file; reading another file frees it. The
// chain of directories is followed until an offset of 0, an offset already visited (a loop) or one past
// the file; counts and offsets are checked against the file's size before anything is read or allocated,
// so a hostile header yields fewer directories or fields, never a read past the file.
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "rasterstore.h"

namespace tervalo::rasterstore {
namespace {

// Turns the header and directory chain of one TIFF file into a linked list behind the sentinel
// g_head and answers queries from one selected node. tiff_readDirectories drops the old list, sets
// the byte order, decodes the 12-byte entries of a directory and passes them to keep, which stores
// fields and fetches outlying data through Reader. The byte order, selection and georeference are
// file-wide state, so the accessors describe the last file read. Directory 1 is selected after a
// read; tiff_selectDirectory moves on from there. The pointers handed out belong to the list and
// die with it.
TiffDirectory g_head{};
int g_count = 0;
bool g_listExists = false;
// Points at g_head or at a list node, not at null, so the accessors can read through it without a
// test. With no directory selected they return the fields of the sentinel.
const TiffDirectory* g_current = &g_head;
// 1 while file words are taken as they lie in memory, 0 while their bytes are swapped. It outlives
// the read, so tiff_swap16 and tiff_swap32 keep following the last header seen.
int g_intel = 1;
std::FILE* g_currentFile = nullptr;
// One record for the whole file, not one per directory: a private tag in a later directory
// overwrites what an earlier one set. It is reset when a new file is read, not when the list is
// freed.
RtiffGeoreference g_geo;

// Bounds a chain whose offsets are all different, which the loop test alone would follow as far as
// the file reaches. It also keeps the walk to the tail in tiff_appendDirectory short.
constexpr int kMaxDirectories = 1024;

// Gives an empty string, not null, for a number without a name, because the dump passes the result
// straight to %-20s.
const char* tagName(int tag) {
    switch (tag) {
    case 253:
        return "TiffClass";
    case 254:
        return "NewSubfileType";
    case 255:
        return "SubfileType";
    case 256:
        return "ImageWidth";
    case 257:
        return "ImageLength";
    case 258:
        return "BitsPerSample";
    case 259:
        return "Compression";
    case 262:
        return "PhotometricInterp.";
    case 263:
        return "Thresholding";
    case 264:
        return "FillWidth";
    case 265:
        return "FillLength";
    case 266:
        return "FillOrder";
    case 269:
        return "DocumentName";
    case 270:
        return "ImageDescription";
    case 271:
        return "Make";
    case 272:
        return "Model";
    case 273:
        return "StripOffsets";
    case 274:
        return "Orientation";
    case 277:
        return "SamplesPerPixel";
    case 278:
        return "RowsPerStrip";
    case 279:
        return "StripByteCounts";
    case 280:
        return "MinSampleValue";
    case 281:
        return "MaxSampleValue";
    case 282:
        return "XResolution";
    case 283:
        return "YResolution";
    case 284:
        return "PlanarConfiguration";
    case 285:
        return "PageName";
    case 286:
        return "XPosition";
    case 287:
        return "YPosition";
    case 288:
        return "FreeOffsets";
    case 289:
        return "FreeByteCount";
    case 290:
        return "GreyResponseUnit";
    case 291:
        return "GreyResponseCurve";
    case 292:
        return "Group3Options";
    case 293:
        return "Group4Options";
    case 296:
        return "ResolutionUnit";
    case 297:
        return "PageNumber";
    case 300:
        return "ColorResponseUnit";
    case 301:
        return "ColorResponseCurve";
    case 305:
        return "Software";
    case 306:
        return "DateTime";
    case 315:
        return "Artist";
    case 316:
        return "HostComputer";
    case 317:
        return "Predictor";
    case 318:
        return "WhitePoint";
    case 319:
        return "PrimaryChromaticities";
    case 320:
        return "ColorMap";
    default:
        return "";
    }
}

// Bytes per element of a TIFF field type, for instance 2 for SHORT (3) and 8 for RATIONAL (5). An
// unknown type gives 0, which readArray replaces by the size of its own element.
int typeSize(int type) {
    switch (type) {
    case 1:
    case 2:
    case 6:
    case 7:
        return 1;
    case 3:
    case 8:
        return 2;
    case 4:
    case 9:
    case 11:
        return 4;
    case 5:
    case 10:
    case 12:
        return 8;
    default:
        return 0;
    }
}

// Releases the buffers a directory owns but not the node itself, and leaves its next link alone.
// Fields that were not filled hold null, which free accepts.
void freeDirectory(TiffDirectory* d) {
    std::free(d->bitsPerSample.data);
    std::free(d->documentName.data);
    std::free(d->imageDescription.data);
    std::free(d->make.data);
    std::free(d->stripOffsets.data);
    std::free(d->stripByteCounts.data);
    std::free(d->pageName.data);
    std::free(d->freeOffsets.data);
    std::free(d->freeByteCounts.data);
    std::free(d->greyResponseCurve.data);
    std::free(d->colorResponseRed);
    std::free(d->colorResponseGreen);
    std::free(d->colorResponseBlue);
    std::free(d->software.data);
    std::free(d->dateTime.data);
    std::free(d->artist.data);
    std::free(d->hostComputer.data);
    std::free(d->colorMapRed);
    std::free(d->colorMapGreen);
    std::free(d->colorMapBlue);
}

// The dump goes to the console (mode 1) or to a file (mode 2).
struct Dump {
    int mode = 0;
    std::FILE* file = nullptr;
    template <typename... A> void print(const char* fmt, A... args) {
        if (mode == 1) std::printf(fmt, args...);
        if (mode == 2 && file) std::fprintf(file, fmt, args...);
    }
    // Chosen for calls without arguments: the text goes out through fputs, so a percent sign in it
    // is not taken for a format.
    void print(const char* text) {
        if (mode == 1) std::fputs(text, stdout);
        if (mode == 2 && file) std::fputs(text, file);
    }
};

class Reader {
  public:
    Reader(std::FILE* f, long size) : f_(f), size_(size) {}
    // Succeeds only if all n bytes were read. It seeks from the start on each call, so callers
    // need not care where the previous read left the file position. The sum is formed in 64 bits
    // because offset + n could wrap in 32.
    bool at(uint32_t offset, void* out, std::size_t n) {
        if (uint64_t{offset} + n > static_cast<uint64_t>(size_)) return false;
        return std::fseek(f_, static_cast<long>(offset), SEEK_SET) == 0 && std::fread(out, 1, n, f_) == n;
    }
    // The same range test without a read, for callers that want to know a claimed size is real
    // before they allocate for it.
    bool fits(uint32_t offset, uint64_t n) const {
        return uint64_t{offset} + n <= static_cast<uint64_t>(size_);
    }

  private:
    std::FILE* f_;
    long size_;
};

struct Entry {
    uint16_t tag, type;
    uint32_t count;
    uint32_t value;       // converted: SHORT from the first two bytes, else all four
    uint32_t offset;      // the value field as a LONG: where data that does not fit the entry lies
    unsigned char raw[4]; // the value field as stored, for arrays that lie in the entry itself
};

// Copies the bytes instead of casting the pointer, so p needs no alignment. The swap leaves Intel
// words alone, which gives the right value on a host that is itself least significant byte first.
uint16_t get16(const unsigned char* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return tiff_swap16(v);
}
uint32_t get32(const unsigned char* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return tiff_swap32(v);
}

// The elements of an array entry, by the entry's type (SHORT or LONG; BYTE too), whether they lie in the
// entry or at its offset. Nothing when the data would lie past the file.
template <typename T> T* readArray(Reader& rd, const Entry& e, uint32_t count, uint32_t skipElements = 0) {
    int size = typeSize(e.type);
    if (size != 1 && size != 2 && size != 4) size = static_cast<int>(sizeof(T));
    uint64_t bytes = uint64_t{count} * static_cast<uint64_t>(size);
    // The size of the whole entry, not of the part asked for, decides where the data lies. Two
    // SHORTs make 4 bytes and sit in the entry itself; three make 6 and sit at its offset.
    uint64_t total = uint64_t{e.count} * static_cast<uint64_t>(size);
    if (count == 0 || bytes > (uint64_t{1} << 28)) return nullptr;
    uint64_t start = uint64_t{skipElements} * static_cast<uint64_t>(size);
    // Checked before the buffer is made: a few bytes of file may claim millions of elements.
    if (total > 4 &&
        (uint64_t{e.offset} + start > UINT32_MAX || !rd.fits(static_cast<uint32_t>(e.offset + start), bytes)))
        return nullptr;
    std::vector<unsigned char> buf(static_cast<std::size_t>(bytes));
    if (total <= 4) {
        // The value field has only 4 bytes, so a channel that would start or end beyond them is
        // refused instead of copied from the fields behind raw.
        if (start + bytes > 4) return nullptr;
        std::memcpy(buf.data(), e.raw + start, static_cast<std::size_t>(bytes));
    } else {
        if (uint64_t{e.offset} + start > UINT32_MAX ||
            !rd.at(static_cast<uint32_t>(e.offset + start), buf.data(), buf.size()))
            return nullptr;
    }
    // Room for count elements of T even when the file stores narrower ones: BYTE data widens here,
    // one element at a time.
    T* out = static_cast<T*>(std::calloc(count, sizeof(T)));
    if (!out) return nullptr;
    for (uint32_t i = 0; i < count; ++i) {
        const unsigned char* p = buf.data() + static_cast<std::size_t>(i) * size;
        out[i] = static_cast<T>(size == 1 ? *p : size == 2 ? get16(p) : get32(p));
    }
    return out;
}

// Offset and count are recorded even when no text is loaded. Empty texts and those above 1 MiB are
// skipped. A repeated tag replaces the earlier text, which is freed only once the new one has been
// read.
void readText(Reader& rd, const Entry& e, TiffText& t, Dump& dump) {
    t.offset = e.offset;
    t.count = e.count;
    if (e.count == 0 || e.count > (1u << 20)) return;
    // The extra zero byte ends the string even if the file's text lacks its own terminator.
    char* buf = static_cast<char*>(std::calloc(e.count + 1, 1));
    if (!buf) return;
    bool ok = e.count <= 4 ? (std::memcpy(buf, e.raw, e.count), true) : rd.at(e.offset, buf, e.count);
    if (!ok) {
        std::free(buf);
        return;
    }
    std::free(t.data);
    t.data = buf;
    dump.print("%s\n", buf);
}

// Numerator and denominator are 8 bytes and so cannot lie in the entry; they are fetched from its
// offset. If that fails, both keep their former values and nothing is printed. label must hold two
// %d.
void readRational(Reader& rd, const Entry& e, TiffRational& r, const char* label, Dump& dump) {
    r.offset = e.offset;
    unsigned char b[8];
    if (!rd.at(e.offset, b, 8)) return;
    r.numerator = static_cast<int32_t>(get32(b));
    r.denominator = static_cast<int32_t>(get32(b + 4));
    dump.print(label, r.numerator, r.denominator);
}

// Stores one entry in its field of d, or in g_geo for the private tags. A tag without a case has
// been dumped by the caller and is otherwise ignored. Entries arrive in file order, so a repeated
// scalar tag leaves its last value.
void keep(Reader& rd, TiffDirectory* d, const Entry& e, Dump& dump) {
    // Replaces an earlier array of the same tag. A failed read sets the count to 0, so a loop over
    // the count does not touch the null data.
    auto array16 = [&](TiffArray16& a) {
        a.value = e.value;
        a.count = e.count;
        std::free(a.data);
        a.data = readArray<uint16_t>(rd, e, e.count);
        if (!a.data) a.count = 0;
    };
    auto array32 = [&](TiffArray32& a) {
        a.value = e.value;
        a.count = e.count;
        std::free(a.data);
        a.data = readArray<uint32_t>(rd, e, e.count);
        if (!a.data) a.count = 0;
    };
    // A LONG of 2^31 or more becomes negative here. The strip readers rely on tests such as width
    // < 1 to turn such a size away.
    int32_t v = static_cast<int32_t>(e.value);
    switch (e.tag) {
    case 253:
        d->tiffClass = v;
        break;
    case 254:
        d->newSubfileType = v;
        break;
    case 255:
        d->subfileType = v;
        break;
    case 256:
        d->imageWidth = v;
        break;
    case 257:
        d->imageLength = v;
        break;
    case 258:
        array16(d->bitsPerSample);
        // With several samples the data does not fit the entry, and the value field is an offset
        // rather than a depth. For 8, 8, 8 the first element makes the value 8, which
        // tiff_bitsPerSample then reports.
        if (d->bitsPerSample.data) d->bitsPerSample.value = d->bitsPerSample.data[0];
        break;
    case 259:
        d->compression = v;
        break;
    case 262:
        d->photometric = v;
        break;
    case 263:
        d->thresholding = v;
        break;
    case 264:
        d->fillWidth = v;
        break;
    case 265:
        d->fillLength = v;
        break;
    case 266:
        d->fillOrder = v;
        break;
    case 269:
        readText(rd, e, d->documentName, dump);
        break;
    case 270:
        readText(rd, e, d->imageDescription, dump);
        break;
    case 271:
        readText(rd, e, d->make, dump);
        break;
    case 273:
        array32(d->stripOffsets);
        break;
    case 274:
        d->orientation = v;
        break;
    case 277:
        d->samplesPerPixel = v;
        break;
    case 278:
        d->rowsPerStrip = v;
        break;
    case 279:
        array32(d->stripByteCounts);
        break;
    case 280:
        d->minSampleValue = v;
        break;
    case 281:
        d->maxSampleValue = v;
        break;
    case 282:
        readRational(rd, e, d->xResolution, "  Aufloesung in X: %d/%d\n", dump);
        break;
    case 283:
        readRational(rd, e, d->yResolution, "  Aufloesung in Y: %d/%d\n", dump);
        break;
    case 284:
        d->planarConfiguration = v;
        break;
    case 285:
        readText(rd, e, d->pageName, dump);
        break;
    case 286:
        readRational(rd, e, d->xPosition, "  X-Position: %d/%d\n", dump);
        break;
    case 287:
        readRational(rd, e, d->yPosition, "  Y-Position: %d/%d\n", dump);
        break;
    case 288:
        array32(d->freeOffsets);
        break;
    case 289:
        array32(d->freeByteCounts);
        break;
    case 290:
        d->greyResponseUnit = v;
        break;
    case 291:
        array16(d->greyResponseCurve);
        break;
    case 292:
        d->group3Options = v;
        break;
    case 293:
        d->group4Options = v;
        break;
    case 296:
        d->resolutionUnit = v;
        break;
    case 297:
        d->pageNumber = v;
        break;
    case 300:
        d->colorResponseUnit = v;
        break;
    case 301:
        d->colorResponseValue = e.value;
        d->colorResponseCount = e.count;
        d->colorResponseRed = readArray<uint16_t>(rd, e, e.count);
        d->colorResponseGreen = readArray<uint16_t>(rd, e, e.count, e.count);
        d->colorResponseBlue = readArray<uint16_t>(rd, e, e.count, 2 * e.count);
        if (!d->colorResponseRed || !d->colorResponseGreen || !d->colorResponseBlue)
            d->colorResponseCount = 0;
        break;
    case 305:
        readText(rd, e, d->software, dump);
        break;
    case 306:
        readText(rd, e, d->dateTime, dump);
        break;
    case 315:
        readText(rd, e, d->artist, dump);
        break;
    case 316:
        readText(rd, e, d->hostComputer, dump);
        break;
    case 317:
        d->predictor = v;
        break;
    case 318:
        readRational(rd, e, d->whitePoint, "  White-Point: %d/%d\n", dump);
        break;
    case 319:
        d->primaryChromaticities = v;
        break;
    case 320: {
        // The entry counts all three channels together. With 4 bits per sample and a count of 768,
        // perChannel is 256 and colours is cut to 16; green still starts at element 256 and blue
        // at 512.
        uint32_t perChannel = e.count / 3;
        uint32_t colours = perChannel;
        // Takes the depth stored so far, so tag 258 has to come before 320, as TIFF's ascending
        // tag order provides. Otherwise the default of 1 bit limits the map to 2 colours.
        int bits =
            d->bitsPerSample.value > 0 && d->bitsPerSample.value < 17 ? int(d->bitsPerSample.value) : 16;
        if ((uint32_t{1} << bits) < colours) colours = uint32_t{1} << bits;
        if (colours > 65536) colours = 65536;
        d->colorMapOffset = e.offset;
        std::free(d->colorMapRed), std::free(d->colorMapGreen), std::free(d->colorMapBlue);
        // The three channels lie one after the other, each as long as the entry's third.
        d->colorMapRed = readArray<uint16_t>(rd, e, colours);
        d->colorMapGreen = readArray<uint16_t>(rd, e, colours, perChannel);
        d->colorMapBlue = readArray<uint16_t>(rd, e, colours, 2 * perChannel);
        // Nonzero only when all three channels were read, so a positive count vouches for each
        // pointer.
        d->colorCount =
            d->colorMapRed && d->colorMapGreen && d->colorMapBlue ? static_cast<int32_t>(colours) : 0;
        break;
    }
    case 37522:
        g_geo.scale = e.value;
        if (dump.mode == 1) dump.print("Maszstab: 1:%d\n", int(e.value));
        if (dump.mode == 2) dump.print("Maszstab: %d\n", int(e.value));
        break;
    case 37523:
        // Splits one decimal number in two: 3554 gives 35 for the strip and 54 * 1000 = 54000 for
        // the mark.
        g_geo.meridianStrip = e.value / 100;
        g_geo.northingMark = (e.value % 100) * 1000;
        dump.print("Meridianstreifen: %d\n", int(g_geo.meridianStrip));
        dump.print("Hochwertkennung: %d [km]\n", int(g_geo.northingMark));
        break;
    case 37524: {
        unsigned char b[16];
        if (rd.at(e.offset, b, 16)) {
            // Assembles the bytes least significant first whatever g_intel says, unlike the fields
            // that pass through get32. If the 16 bytes cannot be read, g_geo keeps its former
            // corners and the dump shows those.
            auto le32 = [&](int i) {
                return static_cast<int32_t>(uint32_t{b[i]} | uint32_t{b[i + 1]} << 8 |
                                            uint32_t{b[i + 2]} << 16 | uint32_t{b[i + 3]} << 24);
            };
            g_geo.landLowerLeftX = le32(0), g_geo.landLowerLeftY = le32(4);
            g_geo.landUpperRightX = le32(8), g_geo.landUpperRightY = le32(12);
        }
        dump.print("Landeskoordinaten links unten: x: %d  y: %d\n", g_geo.landLowerLeftX,
                   g_geo.landLowerLeftY);
        dump.print("Landeskoordinaten rechts oben: x: %d  y: %d\n", g_geo.landUpperRightX,
                   g_geo.landUpperRightY);
        break;
    }
    case 37525:
        g_geo.storageMode = e.value;
        dump.print("Speichermode: %d\n", int(e.value));
        break;
    case 37527: {
        unsigned char b[8];
        if (rd.at(e.offset, b, 8)) {
            // The cast through int16_t keeps the sign: bytes FF FF give -1, not 65535.
            auto le16 = [&](int i) { return static_cast<int16_t>(uint16_t(b[i] | b[i + 1] << 8)); };
            g_geo.imageLowerLeftX = le16(0), g_geo.imageLowerLeftY = le16(2);
            g_geo.imageUpperRightX = le16(4), g_geo.imageUpperRightY = le16(6);
        }
        dump.print("Bildkoordinaten links unten: x: %d  y: %d\n", g_geo.imageLowerLeftX,
                   g_geo.imageLowerLeftY);
        dump.print("Bildkoordinaten rechts oben: x: %d  y: %d\n", g_geo.imageUpperRightX,
                   g_geo.imageUpperRightY);
        break;
    }
    default:
        break;
    }
}

} // namespace

// Both bytes of the mark are equal, so it compares the same in either byte order. Anything but
// "II" selects swapping; tiff_readDirectories has already refused marks other than "II" and "MM".
void tiff_setByteOrder(uint16_t firstWord) {
    g_intel = firstWord == 0x4949 ? 1 : 0;
}
uint16_t tiff_swap16(uint16_t v) {
    return g_intel ? v : static_cast<uint16_t>((v >> 8) | (v << 8));
}
uint32_t tiff_swap32(uint32_t v) {
    return g_intel ? v : __builtin_bswap32(v);
}
// Converts a value field that was loaded as one 32-bit word. A SHORT occupies its first two bytes,
// so only the low half is swapped: 00 08 00 00 loads as 0x0800 on a little-endian host and becomes
// 8. A full swap would move it into the high half.
uint32_t tiff_swapValue(uint32_t value, int type) {
    if (g_intel) return value;
    if (type == 3) return (value & 0xFFFF0000u) | tiff_swap16(static_cast<uint16_t>(value));
    return __builtin_bswap32(value);
}

// Starts an empty list without releasing the old one: call tiff_freeDirectories first, or the
// nodes behind g_head are lost.
void tiff_newDirectoryList() {
    g_head = TiffDirectory{};
    g_count = 0;
    g_listExists = true;
    g_current = &g_head;
}

// Links a new node at the tail and returns it, or null when memory is short. The list owns the
// node. g_count is left to the caller, and the selection does not move.
TiffDirectory* tiff_appendDirectory() {
    auto* d = new (std::nothrow) TiffDirectory{};
    if (!d) return nullptr;
    // Values for tags the file may leave out; keep overwrites them when the tag is present.
    d->bitsPerSample.value = 1;
    d->fillOrder = 1;
    d->orientation = 1;
    d->samplesPerPixel = 1;
    d->maxSampleValue = 65535;
    d->resolutionUnit = 2;
    TiffDirectory* last = &g_head;
    while (last->next)
        last = last->next;
    last->next = d;
    return d;
}

// Ends the life of each node and its buffers, so pointers from the array accessors and a node
// reference from tiff_current must not be used afterwards. The selection returns to g_head, and
// calling it on an empty list does no harm.
void tiff_freeDirectories() {
    TiffDirectory* d = g_head.next;
    while (d) {
        // Fetched before the node is deleted, since the link goes with it.
        TiffDirectory* n = d->next;
        freeDirectory(d);
        delete d;
        d = n;
    }
    g_head = TiffDirectory{};
    g_count = 0;
    g_listExists = false;
    g_current = &g_head;
}

// Returns the number of directories, 0 for a null file or a failed first seek, or a negative code.
// mode 1 dumps to the console, mode 2 to path. After -1002 the list still holds what was read
// before the failure, and directory 1 is selected.
int tiff_readDirectories(std::FILE* file, int mode, const char* path) {
    if (g_listExists) tiff_freeDirectories();
    tiff_newDirectoryList();
    // Cleared on each read, so tiff_setCurrentFile has to be called after this method, not before.
    g_currentFile = nullptr;
    g_geo = RtiffGeoreference{};
    if (!file) return 0;
    Dump dump;
    dump.mode = mode;
    if (std::fseek(file, 0, SEEK_SET) != 0) return 0;
    if (mode == 2) dump.file = path ? std::fopen(path, "w") : nullptr;
    long size = rdb_fileSize(file);
    Reader rd(file, size);
    unsigned char head[8];
    int result = 0;
    if (!rd.at(0, head, 8) || !((head[0] == 'I' && head[1] == 'I') || (head[0] == 'M' && head[1] == 'M'))) {
        rdb_reportError(-2015, "RTIFF");
        result = -2015;
    } else {
        if (head[0] == 'I') {
            dump.print("\n\nDaten im Intelformat\n");
        } else if (mode == 1) {
            dump.print("\n\nDaten im Motoralaformat\n");
        } else {
            dump.print("\n\nDaten im Motorolaformat\n");
        }
        // Must come before the first get16 or get32; until then the order of the previous file
        // still applies.
        tiff_setByteOrder(static_cast<uint16_t>(head[0] | head[1] << 8));
        int version = get16(head + 2);
        // The number is shown as two digits, so the usual 42 appears as 4.2.
        dump.print("TIFF-Version: %1d.%1d\n", version / 10, version % 10);
        uint32_t offset = get32(head + 4);
        std::set<uint32_t> seen;
        // insert reports false for an offset already in the set, which ends a chain that points
        // back to itself.
        while (offset != 0 && g_count < kMaxDirectories && seen.insert(offset).second) {
            unsigned char nb[2];
            if (!rd.at(offset, nb, 2)) break;
            unsigned n = get16(nb);
            // A directory is a 2-byte count, n entries of 12 bytes and a 4-byte link. The largest
            // n, 65535, asks for 786424 bytes, and the file must really hold them before the
            // buffer is made.
            if (!rd.fits(offset + 2u, uint64_t{n} * 12 + 4)) break;
            ++g_count;
            if (mode == 1)
                dump.print("\nIFD Nummer: %d \nAnzahl Tag-Eintraege: %d\n", g_count, int(n));
            else
                dump.print("\nIFD Nummer %d \nAnzahl Tag-Eintraege: %d\n", g_count, int(n));
            TiffDirectory* d = tiff_appendDirectory();
            if (!d) {
                // Takes back the count raised for the dump, so g_count still equals the number of
                // nodes in the list.
                --g_count;
                break;
            }
            std::vector<unsigned char> buf(static_cast<std::size_t>(n) * 12 + 4);
            if (!rd.at(offset + 2, buf.data(), buf.size())) {
                rdb_reportError(-1002, "RTIFF");
                result = -1002;
                break;
            }
            uint32_t nextOffset = get32(buf.data() + static_cast<std::size_t>(n) * 12);
            std::vector<Entry> entries(n);
            for (unsigned i = 0; i < n; ++i) {
                const unsigned char* p = buf.data() + static_cast<std::size_t>(i) * 12;
                Entry& e = entries[i];
                e.tag = get16(p);
                e.type = get16(p + 2);
                e.count = get32(p + 4);
                std::memcpy(e.raw, p + 8, 4);
                // A SHORT is left-justified in the value field, so in a Motorola file reading all
                // four bytes would give 8 as 0x00080000.
                e.value = e.type == 3 ? get16(p + 8) : get32(p + 8);
                e.offset = get32(p + 8);
            }
            for (const Entry& e : entries) {
                if (e.tag >= 253 && e.tag <= 320)
                    dump.print("Tag:%3d=%-20s Type: %1d, Count: %ld, Value: ", int(e.tag), tagName(e.tag),
                               int(e.type), long(e.count));
                else
                    dump.print("privat Tag:%3d Type: %1d, Count: %ld, Value: ", int(e.tag), int(e.type),
                               long(e.count));
                if (e.type == 3)
                    dump.print("%u\n", unsigned(e.value));
                else
                    dump.print("%lu\n", static_cast<unsigned long>(e.value));
                keep(rd, d, e, dump);
            }
            offset = nextOffset;
        }
        result = result < 0 ? result : g_count;
    }
    if (dump.file) std::fclose(dump.file);
    tiff_selectDirectory(1);
    return result < 0 ? result : g_count;
}

// Counts from 1. A number past the end selects the last directory; 0, a negative number or an
// empty list selects the sentinel.
void tiff_selectDirectory(int n) {
    const TiffDirectory* d = &g_head;
    for (int i = 0; i < n && d->next; ++i)
        d = d->next;
    g_current = d;
}

const TiffDirectory& tiff_current() {
    return *g_current;
}
const RtiffGeoreference& tiff_georeference() {
    return g_geo;
}
std::FILE* tiff_currentFile() {
    return g_currentFile;
}
void tiff_setCurrentFile(std::FILE* file) {
    g_currentFile = file;
}

int tiff_directoryCount() {
    return g_count;
}
int tiff_class() {
    return g_current->tiffClass;
}
int tiff_newSubfileType() {
    return g_current->newSubfileType;
}
int tiff_subfileType() {
    return g_current->subfileType;
}
int tiff_imageWidth() {
    return g_current->imageWidth;
}
int tiff_imageLength() {
    return g_current->imageLength;
}
int tiff_bitsPerSample() {
    return static_cast<int>(g_current->bitsPerSample.value);
}
int tiff_bitsPerSampleCount() {
    return static_cast<int>(g_current->bitsPerSample.count);
}
const uint16_t* tiff_bitsPerSampleArray() {
    return g_current->bitsPerSample.data;
}
int tiff_compression() {
    return g_current->compression;
}
int tiff_photometric() {
    return g_current->photometric;
}
int tiff_fillOrder() {
    return g_current->fillOrder;
}
uint32_t tiff_stripOffsetsValue() {
    return g_current->stripOffsets.value;
}
// Drops to 0 when the array could not be read, whatever count the entry claimed.
int tiff_stripOffsetsCount() {
    return static_cast<int>(g_current->stripOffsets.count);
}
const uint32_t* tiff_stripOffsets() {
    return g_current->stripOffsets.data;
}
int tiff_orientation() {
    return g_current->orientation;
}
int tiff_samplesPerPixel() {
    return g_current->samplesPerPixel;
}
// TIFF's "all rows in one strip" value, 2^32 - 1, was stored as -1. The strip readers take 0 or
// less to mean a single strip of the whole image length.
int tiff_rowsPerStrip() {
    return g_current->rowsPerStrip;
}
uint32_t tiff_stripByteCountsValue() {
    return g_current->stripByteCounts.value;
}
int tiff_stripByteCountsCount() {
    return static_cast<int>(g_current->stripByteCounts.count);
}
const uint32_t* tiff_stripByteCounts() {
    return g_current->stripByteCounts.data;
}
int tiff_minSampleValue() {
    return g_current->minSampleValue;
}
int tiff_maxSampleValue() {
    return g_current->maxSampleValue;
}
// A denominator of 0 or below gives 0.0 instead of a division, so callers can take 0.0 as no
// usable resolution; 300/1 gives 300.0.
double tiff_xResolution() {
    const auto& r = g_current->xResolution;
    return r.denominator > 0 ? double(r.numerator) / r.denominator : 0.0;
}
int tiff_xResolutionNumerator() {
    return g_current->xResolution.numerator;
}
int tiff_xResolutionDenominator() {
    return g_current->xResolution.denominator;
}
double tiff_yResolution() {
    const auto& r = g_current->yResolution;
    return r.denominator > 0 ? double(r.numerator) / r.denominator : 0.0;
}
int tiff_yResolutionNumerator() {
    return g_current->yResolution.numerator;
}
int tiff_yResolutionDenominator() {
    return g_current->yResolution.denominator;
}
int tiff_planarConfiguration() {
    return g_current->planarConfiguration;
}
int tiff_resolutionUnit() {
    return g_current->resolutionUnit;
}
// Returns the colours per channel and lends the three arrays, 16 bits an element. Null arguments
// are skipped. With the sentinel selected the targets are not written at all, so test the result
// before using them.
int tiff_colorMap(const uint16_t** red, const uint16_t** green, const uint16_t** blue) {
    if (g_current == &g_head) return 0;
    if (red) *red = g_current->colorMapRed;
    if (green) *green = g_current->colorMapGreen;
    if (blue) *blue = g_current->colorMapBlue;
    return g_current->colorCount;
}
int tiff_colorMapCount() {
    return g_current->colorCount;
}

} // namespace tervalo::rasterstore
