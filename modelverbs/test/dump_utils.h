// Readers of numbers from bytes of unknown layout (FileDump, StringDump, StringExtractNumbers).
#pragma once

// The 8 bytes reordered by the byte order code 0 to 7 and read as a little-endian IEEE double, kept within
// ±1e8, and 0 below 1e-7.
double spec_readDoubleOrdered(const unsigned char* bytes, int order);
// The 4 bytes reordered (bits 1 and 2 of the code) and read as an IEEE float, bounded as the double.
float spec_readFloatOrdered(const unsigned char* bytes, int order);
// The 8 bytes of a PDP-11 double as an IEEE double.
double spec_pdp11DoubleToIeee(const unsigned char* bytes);
