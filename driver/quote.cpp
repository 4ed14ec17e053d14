// A word of the command line as a message shows it: in quotes, cut after 40 characters (a path
// after 4096), with every control character written as an escape, so that no word can flood or
// split the line.
#include <cstdio>
#include <cstring>

#include "driver.h"
#include "tarvic.h"


// Bytes in the UTF-8 character that starts at p, or 0 when p does not start a well-formed
// one (a stray continuation byte, an overlong or cut-off sequence) or starts a C1 control.
static int character_bytes(const unsigned char* p)
{
    int bytes = 0;
    unsigned least = 0;
    if (p[0] < 0x80)
        return 1;
    if (p[0] >= 0xc2 && p[0] < 0xe0) {
        bytes = 2;
        least = 0x80;
    } else if (p[0] >= 0xe0 && p[0] < 0xf0) {
        bytes = 3;
        least = 0x800;
    } else if (p[0] >= 0xf0 && p[0] < 0xf5) {
        bytes = 4;
        least = 0x10000;
    } else {
        return 0;
    }
    unsigned code = p[0] & (0x7fu >> bytes);
    for (int k = 1; k < bytes; k++) {
        if ((p[k] & 0xc0) != 0x80)
            return 0;
        code = code << 6 | (p[k] & 0x3fu);
    }
    if (code < least || code > 0x10ffff || (code >= 0xd800 && code < 0xe000) || code < 0xa0)
        return 0;
    return bytes;
}

// Characters of at most four bytes each, or escapes of four, the quotes, "..." and the NUL.
static_assert(quoted_size >= 4 * 40 + 6 && quoted_path_size >= 4 * 4096 + 6, "room for the longest quotation");

static void quote(char* text, size_t size, const char* word, int longest_shown)
{
    if (size < size_t(4 * longest_shown + 6)) {
        *text = '\0';
        return;
    }
    const unsigned char* p = reinterpret_cast<const unsigned char*>(word);
    char* out = text;
    *out++ = '"';
    for (int shown = 0; *p != '\0' && shown < longest_shown; shown++) {
        const int bytes = character_bytes(p);
        const char* escape = nullptr;
        switch (*p) {
        case '\n': escape = "\\n"; break;
        case '\t': escape = "\\t"; break;
        case '\r': escape = "\\r"; break;
        case '\\': escape = "\\\\"; break;
        case '"': escape = "\\\""; break;
        default: break;
        }
        if (escape != nullptr) {
            memcpy(out, escape, 2);
            out += 2;
            p++;
        } else if (bytes == 0 || *p < 0x20 || *p == 0x7f) {
            snprintf(out, 5, "\\x%02x", *p);
            out += 4;
            p++;
        } else {
            memcpy(out, p, size_t(bytes));
            out += bytes;
            p += bytes;
        }
    }
    *out++ = '"';
    if (*p != '\0') {
        memcpy(out, "...", 3);
        out += 3;
    }
    *out = '\0';
}

void quote_word(char* text, size_t size, const char* word) { quote(text, size, word, 40); }

void quote_path(char* text, size_t size, const char* path) { quote(text, size, path, 4096); }
