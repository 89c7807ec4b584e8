// Code page and escapes of RUZ values.
#pragma once

#include <string>
#include <string_view>

namespace ruz {

// Windows-1252 bytes to UTF-8; the five unassigned bytes become U+0081.. as the C1 controls they stand for.
std::string cp1252ToUtf8(std::string_view in);
// UTF-8 to Windows-1252; bytes that do not form UTF-8 are kept as they are, characters the code page
// lacks become "?" and are counted in `lost` when given.
std::string utf8ToCp1252(std::string_view in, int* lost = nullptr);

// The quoted-value escapes of the writer: text values and byte values (the quotes not included).
void appendEscapedText(std::string& out, std::string_view value);
void appendEscapedBytes(std::string& out, std::string_view value);

// Reader decoding of information-record and attribute values: sets `bytesOnly` when the raw value consists
// of octal escapes alone.
std::string decodeValue(std::string_view raw, bool* bytesOnly);
// Reader decoding of the text of a Text block.
std::string decodeText(std::string_view raw);

} // namespace ruz
