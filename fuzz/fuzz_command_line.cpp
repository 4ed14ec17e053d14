// Fuzz target: the reading of the exponent from any word, against a reading of its decimal digits as
// text, and the quoting of the word in messages.
#include <cstdlib>
#include <cstring>
#include <string>

#include "driver.h"
#include "require.h"
#include "tarvic.h"

// The input up to its first NUL is the first word, as a command line passes it. The rest would
// be the second word, whose text the program never reads: only the count of words matters.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const size_t length = strnlen(reinterpret_cast<const char*>(data), size);
    // A block of exactly the word and its NUL, so that a read past the end is a finding.
    char* word = static_cast<char*>(malloc(length + 1));
    memcpy(word, data, length);
    word[length] = '\0';

    // The reading as text: white space, one sign, then the decimal digits without leading zeros,
    // and nothing after them.
    size_t i = 0;
    while (i < length && strchr(" \t\n\v\f\r", word[i]) != nullptr)
        i++;
    const bool minus = i < length && word[i] == '-';
    if (i < length && (word[i] == '+' || word[i] == '-'))
        i++;
    size_t first_digit = i;
    while (i < length && word[i] >= '0' && word[i] <= '9')
        i++;
    const bool has_digits = i > first_digit;
    while (first_digit < i && word[first_digit] == '0')
        first_digit++;
    const std::string digits(word + first_digit, word + i);
    const std::string largest = "1073741823";  // 2^30 - 1
    const bool too_large = digits.size() > largest.size() || (digits.size() == largest.size() && digits > largest);

    int q = -12345;
    const exponent_reading reading = read_exponent(word, &q);
    if (!has_digits || minus || digits.empty() || i < length) {
        require(reading == exponent_bad);
        require(q == -12345);
    } else if (too_large) {
        require(reading == exponent_too_large);
        require(q == -12345);
    } else {
        require(reading == exponent_ok);
        require(std::to_string(q) == digits);
    }
    // The word as a message quotes it: in quotes, no control character left, at most 40 of its
    // characters (each at most four bytes, or an escape of four) and the ellipsis.
    char quoted[quoted_size];
    quote_word(quoted, sizeof quoted, word);
    const size_t shown = strlen(quoted);
    require(quoted[0] == '"' && shown >= 2 && shown <= 2 + 4 * 40 + 3);
    for (size_t k = 0; k < shown; k++)
        require(static_cast<unsigned char>(quoted[k]) >= 0x20 && quoted[k] != 0x7f);
    free(word);
    return 0;
}
