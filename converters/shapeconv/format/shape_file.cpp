/*
 * Reads, creates and extends shape files, each a main file of records plus an index of their
 * offsets and lengths. shp_openShapeFile loads the whole index into a ShapeFile, which also keeps
 * both streams, the file's box, a shared read buffer and the last error. Reads go through that
 * index into the buffer and are decoded by shp_parseRecordContent. Writes put records into the
 * main file but change the index, box and length in memory only. shp_closeShapeFile stores those
 * and frees the handle, so a file that was written to must be closed through it.
 */
#include "shape_file.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <sys/stat.h>

#include "dbf_table.h"
#include "file_open.h"

namespace tervalo::converters::shapeconv::format {

namespace {

constexpr std::size_t kStreamBuffer = 1 << 18;

// The format mixes byte orders: file code, lengths, offsets and record numbers are big-endian,
// while types, counts and coordinates are little-endian. Shifting single bytes makes the result
// independent of the host's order and of alignment. The bytes 00 00 27 0A give 9994.
uint32_t be32(const unsigned char* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
int32_t le32(const unsigned char* p) {
    return static_cast<int32_t>(uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) |
                                (uint32_t(p[3]) << 24));
}
// Starts at the last byte, which is the most significant one. The bit cast keeps the pattern
// exactly, NaN included.
double leDouble(const unsigned char* p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | p[i];
    return std::bit_cast<double>(v);
}
void putBe32(unsigned char* p, uint32_t v) {
    p[0] = v >> 24;
    p[1] = (v >> 16) & 0xFF;
    p[2] = (v >> 8) & 0xFF;
    p[3] = v & 0xFF;
}
void putLe32(unsigned char* p, int32_t sv) {
    uint32_t v = static_cast<uint32_t>(sv);
    for (int i = 0; i < 4; ++i)
        p[i] = (v >> (8 * i)) & 0xFF;
}
void putLeDouble(unsigned char* p, double d) {
    uint64_t v = std::bit_cast<uint64_t>(d);
    for (int i = 0; i < 8; ++i)
        p[i] = (v >> (8 * i)) & 0xFF;
}

// Little-endian writer into a growing byte block.
struct Out {
    // A reference to the caller's block, which must outlive the writer. Each append resizes first
    // and takes the address afterwards, because growing may move the bytes.
    std::vector<unsigned char>& b;
    void i32(int32_t v) {
        std::size_t n = b.size();
        b.resize(n + 4);
        putLe32(&b[n], v);
    }
    void f64(double v) {
        std::size_t n = b.size();
        b.resize(n + 8);
        putLeDouble(&b[n], v);
    }
};

// Notes the error on the handle but does not set failed. A refused record number or an unreadable
// record therefore does not make a later close report failure; writeMain sets that flag for
// itself.
void fail(ShapeFile* f, ErrorCode code, long record, std::string detail) {
    f->error = makeError(code, f->path, record, std::move(detail));
}

// Moves the main stream only when needed, so that records read or written in sequence keep using
// the stdio buffer. op is 1 for reading and 2 for writing. It is compared along with the position
// because C requires a repositioning between reads and writes on an update stream. After the
// transfer the caller must advance mainPosition, or set it to -1 when the position is no longer
// known; -1 forces a seek next time.
bool seekMain(ShapeFile* f, long long pos, int op) {
    if (f->mainPosition == pos && f->lastOperation == op) return true;
    f->lastOperation = op;
    if (std::fseek(f->main, static_cast<long>(pos), SEEK_SET) != 0) {
        f->mainPosition = -1;
        return false;
    }
    f->mainPosition = pos;
    return true;
}

bool writeMain(ShapeFile* f, long long pos, const unsigned char* data, std::size_t size) {
    if (!seekMain(f, pos, 2) || std::fwrite(data, 1, size, f->main) != size) {
        f->mainPosition = -1;
        // Stays set for the life of the handle: even if later writes succeed, shp_closeShapeFile
        // returns 0.
        f->failed = true;
        fail(f, ErrorCode::WriteFailed, -1,
             "Error in fseek() or fwrite(): " + std::string(std::strerror(errno)));
        return false;
    }
    f->mainPosition = pos + static_cast<long long>(size);
    return true;
}

// Fills the 100-byte header that both files share. The length is stored in 16-bit words, so 100
// bytes are written as 50. The box is not stored as two runs of four: x and y minima come first,
// then x and y maxima, then the z pair and the measure pair. Bytes not set below stay zero.
void headerBytes(unsigned char* h, long long lengthBytes, int type, const double* bmin, const double* bmax) {
    std::memset(h, 0, 100);
    putBe32(h, 9994);
    putBe32(h + 24, static_cast<uint32_t>(lengthBytes / 2));
    putLe32(h + 28, 1000);
    putLe32(h + 32, type);
    putLeDouble(h + 36, bmin[0]);
    putLeDouble(h + 44, bmin[1]);
    putLeDouble(h + 52, bmax[0]);
    putLeDouble(h + 60, bmax[1]);
    putLeDouble(h + 68, bmin[2]);
    putLeDouble(h + 76, bmax[2]);
    putLeDouble(h + 84, bmin[3]);
    putLeDouble(h + 92, bmax[3]);
}

// Asks the file system, so bytes still waiting in a stdio buffer are not counted. The -1 of a
// failure falls under the callers' test for fewer than 100 bytes.
long long sizeOf(std::FILE* f) {
    struct stat st {};
    return fstat(fileno(f), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

// Tries the lower-case extension, then the upper-case one, for file systems that tell them apart.
// A path that exists but is no regular file ends the search, and name is then that path. If
// neither can be opened, name keeps the lower-case form.
std::FILE* openEither(const std::string& base, const char* lower, const char* upper, const char* mode,
                      std::string& name, bool* notRegular) {
    name = base + lower;
    std::FILE* f = fopenRegular(name, mode, notRegular);
    if (!f && !*notRegular) {
        std::string other = base + upper;
        f = fopenRegular(other, mode, notRegular);
        if (f || *notRegular) name = other;
    }
    return f;
}

std::string openFailure(bool notRegular) {
    return notRegular ? std::string(kNotRegularDetail) : std::string(std::strerror(errno));
}

// Takes the vertices into the file's box; a measure that is "no data" stays out of the measures' range.
template <class Z, class M>
void growFileBox(ShapeFile* f, const double* x, const double* y, int n, Z zOf, M mOf) {
    for (int i = 0; i < n; ++i) {
        // Axes are x, y, z and measure. boxSet says that some vertex has been taken, boxMSet that
        // some real measure has. If the first vertex has no measure, the range is held at 0..0
        // with boxMSet still false, and a following measure of 7 makes it 7..7 and not 0..7.
        double v[4] = {x[i], y[i], zOf(i), mOf(i)};
        bool first = !f->boxSet;
        f->boxSet = true;
        for (int k = 0; k < 4; ++k) {
            if (k == 3 && v[3] == SHP_NO_DATA_MEASURE) {
                if (first) f->boxMin[3] = f->boxMax[3] = 0;
                continue;
            }
            if (k == 3 && !f->boxMSet) {
                f->boxMin[3] = f->boxMax[3] = v[3];
                f->boxMSet = true;
                continue;
            }
            if (first) {
                f->boxMin[k] = f->boxMax[k] = v[k];
                continue;
            }
            if (v[k] < f->boxMin[k]) f->boxMin[k] = v[k];
            if (v[k] > f->boxMax[k]) f->boxMax[k] = v[k];
        }
    }
}

} // namespace

// The plain types are 1, 3, 5 and 8; ten more adds z, twenty more adds measures alone. Null (0)
// and multipatch (31) stand outside that pattern.
bool shp_isKnownType(int t) {
    switch (t) {
    case 0:
    case 1:
    case 3:
    case 5:
    case 8:
    case 11:
    case 13:
    case 15:
    case 18:
    case 21:
    case 23:
    case 25:
    case 28:
    case 31:
        return true;
    default:
        return false;
    }
}
bool shp_hasParts(int t) {
    return t == 3 || t == 5 || t == 13 || t == 15 || t == 23 || t == 25 || t == 31;
}
bool shp_hasZ(int t) {
    return t == 11 || t == 13 || t == 15 || t == 18 || t == 31;
}
// Types with z count as measured too, since a measure block may follow their z values. Whether a
// given record really has one is told by its length.
bool shp_hasM(int t) {
    return shp_hasZ(t) || t == 21 || t == 23 || t == 25 || t == 28;
}
bool shp_isMultiPoint(int t) {
    return t == 8 || t == 18 || t == 28;
}
bool shp_isPoint(int t) {
    return t == 1 || t == 11 || t == 21;
}

// Only the three update spellings give a writable handle; any other mode, null included, opens for
// reading. The caller owns the result and gives it back through shp_closeShapeFile. On failure the
// result is null, with nothing left open.
ShapeFile* shp_openShapeFile(const std::string& path, const char* mode, FormatError* error) {
    std::string m = mode ? mode : "rb";
    bool writable = m == "rb+" || m == "r+b" || m == "r+";
    const char* fm = writable ? "r+b" : "rb";
    std::string base = dbf_stripExtension(path);
    std::string mainName, indexName;
    bool notRegular = false;
    std::FILE* main = openEither(base, ".shp", ".SHP", fm, mainName, &notRegular);
    if (!main) {
        if (error)
            *error = makeError(notRegular ? ErrorCode::NotRegular : ErrorCode::OpenFailed,
                               notRegular ? mainName : base + ".shp", -1, openFailure(notRegular));
        return nullptr;
    }
    std::FILE* index = openEither(base, ".shx", ".SHX", fm, indexName, &notRegular);
    if (!index) {
        if (error)
            *error = makeError(notRegular ? ErrorCode::NotRegular : ErrorCode::OpenFailed,
                               notRegular ? indexName : base + ".shx", -1, openFailure(notRegular));
        // Closed only after the error is built, as fclose may change errno.
        std::fclose(main);
        return nullptr;
    }
    auto f = new ShapeFile();
    f->main = main;
    f->index = index;
    f->path = mainName;
    f->indexPath = indexName;
    f->writable = writable;
    // The buffer must be set before the first read from the stream.
    std::setvbuf(main, nullptr, _IOFBF, kStreamBuffer);
    // From here on both streams and the handle exist, so each later failure must leave through
    // this lambda, which releases all three.
    auto bad = [&](ErrorCode c, const std::string& file, std::string detail) -> ShapeFile* {
        if (error) *error = makeError(c, file, -1, std::move(detail));
        std::fclose(f->main);
        std::fclose(f->index);
        delete f;
        return nullptr;
    };

    unsigned char h[100];
    f->realMainSize = sizeOf(main);
    if (f->realMainSize < 100 || std::fread(h, 1, 100, main) != 100)
        return bad(ErrorCode::Truncated, mainName, "header shorter than 100 bytes");
    // The header read left the stream at byte 100 in reading mode. Saying so lets a first record
    // that begins there be read without a seek.
    f->mainPosition = 100;
    f->lastOperation = 1;
    if (be32(h) != 9994)
        return bad(ErrorCode::BadHeader, mainName, "file code " + std::to_string(be32(h)) + ", not 9994");
    // Stored in 16-bit words. Widening before doubling keeps lengths above 4 GB from overflowing.
    f->fileSize = static_cast<long long>(be32(h + 24)) * 2;
    f->shapeType = le32(h + 32);
    f->boxMin[0] = leDouble(h + 36);
    f->boxMin[1] = leDouble(h + 44);
    f->boxMax[0] = leDouble(h + 52);
    f->boxMax[1] = leDouble(h + 60);
    f->boxMin[2] = leDouble(h + 68);
    f->boxMax[2] = leDouble(h + 76);
    f->boxMin[3] = leDouble(h + 84);
    f->boxMax[3] = leDouble(h + 92);
    // A lying length in the header must not let a record reach past the real end.
    if (f->fileSize > f->realMainSize || f->fileSize < 100) f->fileSize = f->realMainSize;

    unsigned char ih[100];
    long long indexSize = sizeOf(index);
    if (indexSize < 100 || std::fread(ih, 1, 100, index) != 100)
        return bad(ErrorCode::Truncated, indexName, "header shorter than 100 bytes");
    if (be32(ih) != 9994)
        return bad(ErrorCode::BadHeader, indexName, "file code " + std::to_string(be32(ih)) + ", not 9994");
    long long indexLength = static_cast<long long>(be32(ih + 24)) * 2;
    if (indexLength < 100)
        return bad(ErrorCode::BadHeader, indexName, "index length " + std::to_string(indexLength));
    // Eight bytes per entry after the header: a length of 116 means two records. An index file
    // longer than its header says is accepted and the rest ignored; a shorter one is refused.
    long long count = (indexLength - 100) / 8;
    long long present = (indexSize - 100) / 8;
    if (count > present)
        return bad(ErrorCode::Truncated, indexName,
                   "header promises " + std::to_string(count) + " records, file holds " +
                       std::to_string(present));
    if (count > 0x7FFFFFFF) return bad(ErrorCode::BadHeader, indexName, "record count too large");
    f->recordCount = static_cast<int>(count);
    f->recordOffsets.resize(f->recordCount);
    f->recordSizes.resize(f->recordCount);
    // With records present, the header's box is real and later writes extend it. In an empty file
    // its values must not count, or the zeros of a new file would pull the origin into the box.
    f->boxSet = f->recordCount > 0;
    f->boxMSet = f->boxSet;
    std::vector<unsigned char> entries(static_cast<std::size_t>(count) * 8);
    if (!entries.empty() && std::fread(entries.data(), 1, entries.size(), index) != entries.size())
        return bad(ErrorCode::Truncated, indexName, "index entries cannot be read");
    for (int i = 0; i < f->recordCount; ++i) {
        // Entries are taken as they stand. locateRecord tests them when a record is asked for, so
        // one bad entry does not stop the file from being opened.
        f->recordOffsets[i] = static_cast<long long>(be32(&entries[8 * i])) * 2;
        // The top bit of the length is dropped. loadRecordBytes masks the record's own length
        // alike, so that the two can be compared.
        f->recordSizes[i] = static_cast<long long>(be32(&entries[8 * i + 4]) & 0x7FFFFFFF) * 2;
    }
    return f;
}

// Writes two files that consist of a header only, then opens them for update like existing ones,
// so a new file and an old one take the same path from there on. If the second file fails, the
// first stays on disk.
ShapeFile* shp_createShapeFile(const std::string& path, int shapeType, FormatError* error) {
    std::string base = dbf_stripExtension(path);
    unsigned char h[100];
    double zero[4] = {};
    headerBytes(h, 100, shapeType, zero, zero);
    for (const char* ext : {".shp", ".shx"}) {
        std::string name = base + ext;
        std::FILE* f = fopenRegular(name, "wb");
        bool ok = f && std::fwrite(h, 1, 100, f) == 100;
        if (f) ok = (std::fclose(f) == 0) && ok;
        if (!ok) {
            if (error) *error = makeError(ErrorCode::CreateFailed, name, -1, std::strerror(errno));
            return nullptr;
        }
    }
    ShapeFile* f = shp_openShapeFile(base + ".shp", "r+b", error);
    if (f) f->shapeType = shapeType;
    return f;
}

// Null outputs are skipped. The box arrays need room for four doubles each, in the order x, y, z,
// measure. With a null handle nothing is written.
void shp_getInfo(const ShapeFile* f, int* recordCount, int* shapeType, double* boxMin, double* boxMax) {
    if (!f) return;
    if (recordCount) *recordCount = f->recordCount;
    if (shapeType) *shapeType = f->shapeType;
    if (boxMin) std::memcpy(boxMin, f->boxMin, sizeof f->boxMin);
    if (boxMax) std::memcpy(boxMax, f->boxMax, sizeof f->boxMax);
}

namespace {

// Clearing a vector keeps its capacity, so a caller that reuses one ShapeRecord for many records
// saves allocations.
void clearRecord(ShapeRecord& out) {
    out.shapeType = 0;
    out.shapeNumber = -1;
    out.hasM = false;
    out.partStarts.clear();
    out.partTypes.clear();
    out.x.clear();
    out.y.clear();
    out.z.clear();
    out.m.clear();
    for (double& v : out.box)
        v = 0;
}

// Positions the record's bytes: checked against the index and the real size of the main file.
bool locateRecord(ShapeFile* f, int record, long long* offset, long long* size) {
    if (record < 0 || record >= f->recordCount) {
        fail(f, ErrorCode::RecordOutOfRange, record,
             "file has " + std::to_string(f->recordCount) + " records");
        return false;
    }
    *offset = f->recordOffsets[record];
    *size = f->recordSizes[record];
    // A record that starts inside the file but runs past its end means a main file cut short. In a
    // file of 1000 bytes, offset 900 with 200 content bytes would end at 1108 and is Truncated.
    // Offset 1200 is no place in the file at all, so the next test blames the index.
    if (*offset >= 100 && *offset<f->realMainSize&& * offset + 8 + *size> f->realMainSize) {
        fail(f, ErrorCode::Truncated, record,
             "record ends at byte " + std::to_string(*offset + 8 + *size) + " of a file of " +
                 std::to_string(f->realMainSize) + " bytes");
        return false;
    }
    if (*offset < 100 || *offset + 8 + *size > f->realMainSize) {
        f->error = makeError(ErrorCode::IndexMismatch, f->indexPath, record,
                             "index points to bytes " + std::to_string(*offset) + ".." +
                                 std::to_string(*offset + 8 + *size) + " of a file of " +
                                 std::to_string(f->realMainSize) + " bytes");
        return false;
    }
    return true;
}

// Reads record header and content into the shared buffer.
bool loadRecordBytes(ShapeFile* f, int record) {
    long long offset = 0, size = 0;
    if (!locateRecord(f, record, &offset, &size)) return false;
    // Holds the 8-byte record header and the content until the next load overwrites them. The size
    // has already passed locateRecord, so a false length in the index cannot ask for more memory
    // than the main file is long.
    f->buffer.resize(static_cast<std::size_t>(size + 8));
    if (!seekMain(f, offset, 1) ||
        std::fread(f->buffer.data(), 1, f->buffer.size(), f->main) != f->buffer.size()) {
        f->mainPosition = -1;
        fail(f, ErrorCode::Truncated, record, "record cannot be read");
        return false;
    }
    f->mainPosition = offset + size + 8;
    // The record repeats its length, in words. A difference means that the index points to
    // something other than the start of this record.
    long long stored = static_cast<long long>(be32(f->buffer.data() + 4) & 0x7FFFFFFF) * 2;
    if (stored != size) {
        fail(f, ErrorCode::IndexMismatch, record,
             "record header says " + std::to_string(stored) + " content bytes, index says " +
                 std::to_string(size));
        return false;
    }
    return true;
}

} // namespace

// Decodes content without its 8-byte header and needs no open file, so shp_appendRawRecord also
// uses it as a check. The record number is only copied into the result. Bytes beyond those needed
// are ignored. On false, out may be partly filled, and why, if given, holds the reason.
bool shp_parseRecordContent(const unsigned char* c, long long size, int record, ShapeRecord& out,
                            std::string* why) {
    clearRecord(out);
    out.shapeNumber = record;
    if (size < 4) return true; // an empty record: a null shape, as other readers take it
    int type = le32(c);
    out.shapeType = type;
    auto need = [&](long long bytes, const char* what) {
        if (bytes <= size) return true;
        if (why)
            *why = std::string(what) + " needs " + std::to_string(bytes) + " bytes, record has " +
                   std::to_string(size);
        return false;
    };
    if (shp_isPoint(type)) {
        // Four bytes of type and two doubles make 20; a z value brings it to 28.
        if (!need(20, "point")) return false;
        out.x.assign(1, leDouble(c + 4));
        out.y.assign(1, leDouble(c + 12));
        out.z.assign(1, 0.0);
        out.m.assign(1, 0.0);
        if (type == SHPT_POINTZ) {
            if (!need(28, "point z")) return false;
            out.z[0] = leDouble(c + 20);
            // The measure is optional: a Z point of 28 bytes is valid and leaves hasM false with a
            // measure of 0. From 36 bytes on it is read.
            if (size >= 36) {
                out.m[0] = leDouble(c + 28);
                out.hasM = true;
            }
        } else if (type == SHPT_POINTM && size >= 28) {
            out.m[0] = leDouble(c + 20);
            out.hasM = true;
        }
        shp_computeExtents(out);
        return true;
    }
    if (shp_isMultiPoint(type) || shp_hasParts(type)) {
        bool parts = shp_hasParts(type);
        // Type and box take 36 bytes, followed by two counts for shapes with parts or one for
        // multipoints.
        long long head = parts ? 44 : 40;
        if (!need(head, "shape header")) return false;
        long long nParts = parts ? le32(c + 36) : 0;
        long long nPoints = le32(c + (parts ? 40 : 36));
        // A part takes at least 4 bytes and a point 16, so a count above the record's size cannot
        // be true. Refusing it here keeps the offsets below within range.
        if (nParts < 0 || nPoints < 0 || nParts > size || nPoints > size) {
            if (why)
                *why = "impossible counts: " + std::to_string(nParts) + " parts, " + std::to_string(nPoints) +
                       " points";
            return false;
        }
        // Vertices that no part holds would be dropped without a word by everyone who walks the parts.
        if (parts && nParts == 0 && nPoints > 0) {
            if (why) *why = std::to_string(nPoints) + " points in no part";
            return false;
        }
        // Byte positions of the blocks. A polygon with z (type 15) of one part and five points has
        // 4 part bytes, so xyAt is 48, zAt is 48 + 80 = 128 and mAt is 128 + 16 + 40 = 184.
        // Multipatches carry a second array with the part types. Without z, mAt equals zAt.
        long long partBytes = nParts * 4 * (type == SHPT_MULTIPATCH ? 2 : 1);
        long long xyAt = head + partBytes;
        long long zAt = xyAt + 16 * nPoints;
        long long mAt = zAt + (shp_hasZ(type) ? 16 + 8 * nPoints : 0);
        // zAt is also the end of the points, so it serves as the length they need.
        if (!need(zAt, "points")) return false;
        if (shp_hasZ(type) && !need(mAt, "z values")) return false;
        if (parts) {
            out.partStarts.resize(nParts);
            out.partTypes.assign(nParts, SHP_PART_RING);
            for (long long i = 0; i < nParts; ++i) {
                int s = le32(c + head + 4 * i);
                // The first part must start at vertex 0 and starts may not go backwards, so each
                // part runs up to the next start. Two equal starts are allowed and mean an empty
                // part.
                if (s < 0 || s >= nPoints || (i == 0 && s != 0) || (i > 0 && s < out.partStarts[i - 1])) {
                    if (why)
                        *why = "part " + std::to_string(i) + " starts at vertex " + std::to_string(s) +
                               " of " + std::to_string(nPoints);
                    out.partStarts.clear();
                    return false;
                }
                out.partStarts[i] = s;
                if (type == SHPT_MULTIPATCH) out.partTypes[i] = le32(c + head + 4 * nParts + 4 * i);
            }
        }
        out.x.resize(nPoints);
        out.y.resize(nPoints);
        out.z.assign(nPoints, 0.0);
        out.m.assign(nPoints, 0.0);
        for (long long i = 0; i < nPoints; ++i) {
            out.x[i] = leDouble(c + xyAt + 16 * i);
            out.y[i] = leDouble(c + xyAt + 16 * i + 8);
        }
        // The 16 bytes skipped are the stored minimum and maximum. They are not read:
        // shp_computeExtents works the ranges out from the vertices.
        if (shp_hasZ(type))
            for (long long i = 0; i < nPoints; ++i)
                out.z[i] = leDouble(c + zAt + 16 + 8 * i);
        // Measures are taken only when the whole block fits. Otherwise the record still counts as
        // good, with hasM false and zeros in m.
        if (shp_hasM(type) && mAt + 16 + 8 * nPoints <= size) {
            out.hasM = true;
            for (long long i = 0; i < nPoints; ++i)
                out.m[i] = leDouble(c + mAt + 16 + 8 * i);
        }
        shp_computeExtents(out);
        return true;
    }
    // Null shapes and types no standard knows carry no geometry.
    return true;
}

// out is cleared before anything can fail, so it never shows the previous record. The reason for a
// failure is in f->error.
bool shp_readRecord(ShapeFile* f, int record, ShapeRecord& out) {
    clearRecord(out);
    if (!f) return false;
    if (!loadRecordBytes(f, record)) return false;
    std::string why;
    long long size = static_cast<long long>(f->buffer.size()) - 8;
    if (!shp_parseRecordContent(f->buffer.data() + 8, size, record, out, &why)) {
        fail(f, ErrorCode::BadRecord, record, why);
        return false;
    }
    return true;
}

// Gives the content undecoded and without its 8-byte header, the form shp_appendRawRecord takes.
// It is a copy, since the shared buffer changes with the next read.
bool shp_readRawRecord(ShapeFile* f, int record, std::vector<unsigned char>& content) {
    content.clear();
    if (!f || !loadRecordBytes(f, record)) return false;
    content.assign(f->buffer.begin() + 8, f->buffer.end());
    return true;
}

// Replaces a record below recordCount; -1 or recordCount itself appends. Returns the record's
// number, or -1 with the error on the handle.
int shp_writeRecord(ShapeFile* f, int record, const ShapeRecord& s) {
    if (!f || !f->writable) {
        if (f) fail(f, ErrorCode::WriteFailed, record, "file is open read-only");
        return -1;
    }
    if (record < -1 || record > f->recordCount) {
        fail(f, ErrorCode::RecordOutOfRange, record,
             "file has " + std::to_string(f->recordCount) + " records");
        return -1;
    }
    if (record == -1) record = f->recordCount;
    // The file's type decides the layout. The record's own type matters only when it is null.
    int type = f->shapeType;
    bool nullShape = s.shapeType == SHPT_NULL;
    int n = s.vertexCount();
    auto zOf = [&](int i) { return i < static_cast<int>(s.z.size()) ? s.z[i] : 0.0; };
    // A measure that is none (NaN, or below -1e38 as the standard has it) is written as the standard's
    // "no data".
    auto mOf = [&](int i) {
        double v = i < static_cast<int>(s.m.size()) ? s.m[i] : 0.0;
        return shp_isNoDataMeasure(v) ? SHP_NO_DATA_MEASURE : v;
    };
    // A Z record carries measures as the file's records do; where that is not fixed, only when it has some:
    // GDAL reads the record's length and would report the zeros as measures the source never had.
    bool withM =
        shp_hasM(type) &&
        (!shp_hasZ(type) ||
         (f->zMeasures < 0 ? std::any_of(s.m.begin(), s.m.end(),
                                         [](double v) { return v != 0.0 && !shp_isNoDataMeasure(v); })
                           : f->zMeasures == 1));

    std::vector<unsigned char> b;
    b.reserve(static_cast<std::size_t>(64 + 40 * n + 8 * s.partCount()));
    // Keeps room for the record header, which is filled in once the content's length is known.
    b.resize(8);
    Out o{b};
    if (nullShape || !shp_isKnownType(type) || type == SHPT_NULL) {
        o.i32(SHPT_NULL);
    } else if (shp_isPoint(type)) {
        // The format has no point without coordinates, so an empty one becomes a null shape.
        if (n < 1) {
            o.i32(SHPT_NULL);
        } else {
            o.i32(type);
            o.f64(s.x[0]);
            o.f64(s.y[0]);
            if (type == SHPT_POINTZ) o.f64(zOf(0));
            if (withM) o.f64(mOf(0));
        }
    } else {
        bool parts = shp_hasParts(type);
        // Vertices given without parts are written as one part from vertex 0, because
        // shp_parseRecordContent refuses vertices that no part holds.
        int np = parts ? (s.partCount() > 0 ? s.partCount() : 1) : 0;
        o.i32(type);
        double bmin[4], bmax[4];
        for (int k = 0; k < 4; ++k)
            bmin[k] = bmax[k] = 0;
        bool anyM = false;
        for (int i = 0; i < n; ++i) {
            double v[4] = {s.x[i], s.y[i], zOf(i), mOf(i)};
            for (int k = 0; k < 4; ++k) {
                // The measures' range is that of the measures there are.
                if (k == 3 && v[3] == SHP_NO_DATA_MEASURE) continue;
                // The first real measure may come after vertex 0, so anyM marks it. Measures of
                // none, 7 and 5 give 5..7; with none at all the range stays 0..0.
                bool first = k == 3 ? !anyM : i == 0;
                if (first || v[k] < bmin[k]) bmin[k] = v[k];
                if (first || v[k] > bmax[k]) bmax[k] = v[k];
                if (k == 3) anyM = true;
            }
        }
        o.f64(bmin[0]);
        o.f64(bmin[1]);
        o.f64(bmax[0]);
        o.f64(bmax[1]);
        if (parts) o.i32(np);
        o.i32(n);
        if (parts) {
            for (int i = 0; i < np; ++i)
                o.i32(s.partCount() > 0 ? s.partStarts[i] : 0);
            if (type == SHPT_MULTIPATCH)
                for (int i = 0; i < np; ++i)
                    o.i32(i < static_cast<int>(s.partTypes.size()) ? s.partTypes[i] : SHP_PART_RING);
        }
        std::size_t at = b.size();
        b.resize(at + 16 * static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
            putLeDouble(&b[at + 16 * i], s.x[i]);
            putLeDouble(&b[at + 16 * i + 8], s.y[i]);
        }
        if (shp_hasZ(type)) {
            o.f64(bmin[2]);
            o.f64(bmax[2]);
            for (int i = 0; i < n; ++i)
                o.f64(zOf(i));
        }
        if (withM) {
            o.f64(bmin[3]);
            o.f64(bmax[3]);
            for (int i = 0; i < n; ++i)
                o.f64(mOf(i));
        }
    }
    long long content = static_cast<long long>(b.size()) - 8;
    // Offsets are stored as 32-bit counts of 16-bit words, which sets the limit on the file's
    // length.
    if (f->fileSize + content + 8 > 0xFFFFFFFFLL * 2) {
        fail(f, ErrorCode::WriteFailed, record, "main file would exceed 8 GB");
        return -1;
    }
    // Numbers in the file start at 1, those of the callers at 0. The length is in words, so the 20
    // bytes of a plain point are stored as 10.
    putBe32(&b[0], static_cast<uint32_t>(record + 1));
    putBe32(&b[4], static_cast<uint32_t>(content / 2));

    long long offset;
    // Content that fits goes over the old record. Anything longer goes to the end of the file; the
    // old bytes stay there unused and the index stops pointing to them.
    if (record < f->recordCount && content <= f->recordSizes[record]) {
        offset = f->recordOffsets[record];
    } else {
        offset = f->fileSize;
        f->fileSize += content + 8;
    }
    if (!writeMain(f, offset, b.data(), b.size())) return -1;
    // Kept in step so that locateRecord accepts the new record while the file is still open.
    if (offset + static_cast<long long>(b.size()) > f->realMainSize) f->realMainSize = offset + b.size();
    if (record == f->recordCount) {
        // Grows both arrays ahead of need, from 1000 entries to 1400 for example, so that long
        // runs of appends seldom copy them.
        if (static_cast<std::size_t>(f->recordCount) >= f->recordOffsets.capacity()) {
            std::size_t cap = static_cast<std::size_t>(f->recordCount * 1.3 + 100);
            f->recordOffsets.reserve(cap);
            f->recordSizes.reserve(cap);
        }
        f->recordOffsets.push_back(offset);
        f->recordSizes.push_back(content);
        f->recordCount++;
    } else {
        f->recordOffsets[record] = offset;
        // The slot now counts as only this long. If 80 bytes replace 128, a later record of 128
        // bytes under the same number moves to the end.
        f->recordSizes[record] = content;
    }
    if (!nullShape) {
        // Measures that were not written must not show in the file's box. The box only grows:
        // replacing a record does not take its old extent back.
        auto boxM = [&](int i) { return withM ? mOf(i) : SHP_NO_DATA_MEASURE; };
        growFileBox(f, s.x.data(), s.y.data(), n, zOf, boxM);
    }
    f->updated = true;
    return record;
}

// Appends content byte for byte as given. Parsing it serves to refuse malformed records and to get
// the vertices for the file's box. The length must be even because it is stored in words; an empty
// record passes as a null shape.
int shp_appendRawRecord(ShapeFile* f, const unsigned char* content, std::size_t size) {
    if (!f || !f->writable) {
        if (f) fail(f, ErrorCode::WriteFailed, -1, "file is open read-only");
        return -1;
    }
    int record = f->recordCount;
    ShapeRecord parsed;
    std::string why;
    if (size % 2 != 0 ||
        !shp_parseRecordContent(content, static_cast<long long>(size), record, parsed, &why)) {
        fail(f, ErrorCode::BadRecord, record, why.empty() ? "odd record length" : why);
        return -1;
    }
    if (f->fileSize + static_cast<long long>(size) + 8 > 0xFFFFFFFFLL * 2) {
        fail(f, ErrorCode::WriteFailed, record, "main file would exceed 8 GB");
        return -1;
    }
    unsigned char head[8];
    putBe32(head, static_cast<uint32_t>(record + 1));
    putBe32(head + 4, static_cast<uint32_t>(size / 2));
    long long offset = f->fileSize;
    if (!writeMain(f, offset, head, 8) || (size && !writeMain(f, offset + 8, content, size))) return -1;
    // The length and the index move on only after both writes succeed, so a failed append leaves
    // the record count as it was.
    f->fileSize += static_cast<long long>(size) + 8;
    if (f->fileSize > f->realMainSize) f->realMainSize = f->fileSize;
    f->recordOffsets.push_back(offset);
    f->recordSizes.push_back(static_cast<long long>(size));
    f->recordCount++;
    if (parsed.shapeType != SHPT_NULL) {
        auto zOf = [&](int i) { return parsed.z[i]; };
        // The parser fills z and m for each vertex, so neither lambda tests the index. A record
        // without measures yields "no data", which keeps its placeholder zeros out of the file's
        // range.
        auto mOf = [&](int i) {
            return parsed.hasM && !shp_isNoDataMeasure(parsed.m[i]) ? parsed.m[i] : SHP_NO_DATA_MEASURE;
        };
        growFileBox(f, parsed.x.data(), parsed.y.data(), parsed.vertexCount(), zOf, mOf);
    }
    f->updated = true;
    return record;
}

// Returns 1 on success and 0 on failure or for a null handle. The handle is freed either way and
// must not be used again. New records become part of the index on disk only here.
int shp_closeShapeFile(ShapeFile* f, FormatError* error) {
    if (!f) return 0;
    bool ok = !f->failed;
    if (f->updated && f->writable) {
        unsigned char h[100];
        headerBytes(h, f->fileSize, f->shapeType, f->boxMin, f->boxMax);
        // writeMain stands first so that the header is written even after an earlier failure,
        // while ok keeps that failure.
        ok = writeMain(f, 0, h, 100) && ok;
        // The index is rebuilt whole from memory and never patched: three records give 124 bytes.
        std::vector<unsigned char> idx(100 + 8 * static_cast<std::size_t>(f->recordCount));
        headerBytes(idx.data(), static_cast<long long>(idx.size()), f->shapeType, f->boxMin, f->boxMax);
        for (int i = 0; i < f->recordCount; ++i) {
            putBe32(&idx[100 + 8 * i], static_cast<uint32_t>(f->recordOffsets[i] / 2));
            putBe32(&idx[104 + 8 * i], static_cast<uint32_t>(f->recordSizes[i] / 2));
        }
        if (std::fseek(f->index, 0, SEEK_SET) != 0 ||
            std::fwrite(idx.data(), 1, idx.size(), f->index) != idx.size()) {
            fail(f, ErrorCode::WriteFailed, -1, "index cannot be written");
            ok = false;
        }
        // Flushing before the close brings a full disk to light while errno still tells the cause.
        if (std::fflush(f->main) != 0 || std::fflush(f->index) != 0) {
            fail(f, ErrorCode::WriteFailed, -1, std::strerror(errno));
            ok = false;
        }
    }
    // Both results are taken first, so a failure on the main file does not leave the index open.
    bool closedMain = std::fclose(f->main) == 0;
    bool closedIndex = std::fclose(f->index) == 0;
    if (f->writable && (!closedMain || !closedIndex)) {
        fail(f, ErrorCode::WriteFailed, -1, std::strerror(errno));
        ok = false;
    }
    // The error lives in the handle and must be copied out before the delete.
    if (!ok && error) *error = f->error;
    delete f;
    return ok ? 1 : 0;
}

// Copies the caller's arrays into a new record. x and y must hold vertexCount values; z, m and the
// part arrays may be null. Without part starts a shape with parts gets one part from vertex 0, and
// missing part types become rings. Values of z or m that the type does not carry are dropped and
// stay 0. A negative vertex count is taken as 0.
ShapeRecord shp_createRecord(int shapeType, int shapeNumber, int partCount, const int* partStarts,
                             const int* partTypes, int vertexCount, const double* x, const double* y,
                             const double* z, const double* m) {
    ShapeRecord r;
    r.shapeType = shapeType;
    r.shapeNumber = shapeNumber;
    if (vertexCount < 0) vertexCount = 0;
    if (shp_hasParts(shapeType)) {
        int np = partCount > 0 && partStarts ? partCount : 1;
        r.partStarts.resize(np);
        r.partTypes.resize(np);
        for (int i = 0; i < np; ++i) {
            r.partStarts[i] = (partCount > 0 && partStarts) ? partStarts[i] : 0;
            r.partTypes[i] = partTypes && partCount > 0 ? partTypes[i] : SHP_PART_RING;
        }
    }
    r.x.assign(x, x + vertexCount);
    r.y.assign(y, y + vertexCount);
    r.z.assign(vertexCount, 0.0);
    r.m.assign(vertexCount, 0.0);
    if (z && shp_hasZ(shapeType)) r.z.assign(z, z + vertexCount);
    if (m && shp_hasM(shapeType)) r.m.assign(m, m + vertexCount);
    shp_computeExtents(r);
    return r;
}

// Fills box with the minima of x, y, z and measure, then their maxima, which is not the order of
// the file's header. It must run after the vertices are set; a record without any gets zeros.
// Measures count as they stand, "no data" included, unlike in the range that shp_writeRecord
// stores.
void shp_computeExtents(ShapeRecord& s) {
    for (double& v : s.box)
        v = 0;
    int n = s.vertexCount();
    if (n == 0) return;
    auto zOf = [&](int i) { return i < static_cast<int>(s.z.size()) ? s.z[i] : 0.0; };
    auto mOf = [&](int i) { return i < static_cast<int>(s.m.size()) ? s.m[i] : 0.0; };
    // Starts from vertex 0 and not from zero, or a shape from (5,5) to (7,7) would get a box that
    // reaches the origin.
    double mn[4] = {s.x[0], s.y[0], zOf(0), mOf(0)}, mx[4] = {s.x[0], s.y[0], zOf(0), mOf(0)};
    for (int i = 1; i < n; ++i) {
        double v[4] = {s.x[i], s.y[i], zOf(i), mOf(i)};
        for (int k = 0; k < 4; ++k) {
            if (v[k] < mn[k]) mn[k] = v[k];
            if (v[k] > mx[k]) mx[k] = v[k];
        }
    }
    for (int k = 0; k < 4; ++k) {
        s.box[k] = mn[k];
        s.box[4 + k] = mx[k];
    }
}

} // namespace tervalo::converters::shapeconv::format
