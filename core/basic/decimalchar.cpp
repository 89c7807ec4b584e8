// Decimal commas in number texts that go to external databases as bound values.
#include <cstring>

#include "numbertext.h"

char* SYSconvertDecimalChar(char* text) noexcept {
    if (!text) return text;
    // Only a text of an optional sign, digits and one comma with a digit beside it reads as a number.
    const char* p = text;
    if (*p == '+' || *p == '-') ++p;
    char* comma = nullptr;
    int digits = 0;
    for (char* q = const_cast<char*>(p); *q; ++q) {
        if (*q >= '0' && *q <= '9')
            ++digits;
        else if (*q == ',' && !comma)
            comma = q;
        else
            return text;
    }
    if (comma && digits > 0) *comma = '.';
    return text;
}
