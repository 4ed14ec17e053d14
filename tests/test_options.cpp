// The options before q, the mistakes on the command line and the words that messages quote.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver.h"
#include "program.h"
#include "read_words.h"
#include "tarvic.h"

// Checks the command line at three levels. Accepted lines go through the reading functions inside
// the test process, and the returned fields are compared one by one. Refused lines are run as the
// built program, so that the exit status, the empty standard output and the whole of standard
// error are compared as a user would see them. The quoting of words inside messages is then tested
// directly on its own function. The usage text below is shared by the refusals and must match the
// program's byte for byte.
static const std::string usage = "Usage:  tarvic q [QUIET]\n       q=Mersenne exponent (>4)\nTry 'tarvic --help' for the options, which go before q.\n";

// One accepted command line and what reading it must yield. A row states every field, so an option
// that disturbs another one's value shows up as well.
struct options_case {
    std::vector<std::string> words;  // after the program name
    // Counted from the program name at 0, so it is one more than the position in words: with -c
    // s.state -e 60 -r -t 0 before it, 31 follows seven words and has index 8.
    int word;                        // index of q in argv
    const char* checkpoint;          // null for none
    // Rows that give no -e or -t expect the defaults, 600 seconds and 1 thread.
    int every, threads;
    bool residue;
};

TEST(Options, ReadBeforeTheExponent)
{
    // The accepted ends of both ranges are here: 10 and 2147483647 for --every, 0 and 1024 for
    // --threads. The values just outside them are in the table of mistakes. In -rt4 the r takes no
    // value, so the t after it is read as a second option with the value 4.
    const options_case cases[] = {
        {{"31"}, 1, nullptr, 600, 1, false},
        {{"31", "QUIET"}, 1, nullptr, 600, 1, false},
        {{"-c", "s.state", "-e", "60", "-r", "-t", "0", "31", "QUIET"}, 8, "s.state", 60, 0, true},
        {{"--checkpoint=s", "--every=10", "--residue", "--threads=1024", "7"}, 5, "s", 10, 1024, true},
        {{"--checkpoint", "s", "--every", "2147483647", "7"}, 5, "s", 2147483647, 1, false},
        {{"-cs", "-e10", "-rt4", "7"}, 4, "s", 10, 4, true},
        {{"--check=s", "--ev=11", "--res", "7"}, 4, "s", 11, 1, true},  // unique beginnings of the names
        {{"-e", "10", "-e", "20", "-t", "3", "-t", "2", "7"}, 9, nullptr, 20, 2, false},  // the last one counts
        {{"-e", "0010", "7"}, 3, nullptr, 10, 1, false},
        {{"--", "7"}, 2, nullptr, 600, 1, false},
        {{"-r", "--", "7"}, 3, nullptr, 600, 1, true},
        // After q every word is the quiet word.
        {{"7", "-r", "-c", "s"}, 1, nullptr, 600, 1, false},
        // A word that is not an option ends them, even one that q refuses later.
        {{"-", "-r"}, 1, nullptr, 600, 1, false},
    };
    for (const options_case& one : cases) {
        std::string trace = "tarvic";
        for (const std::string& word : one.words)
            trace += " " + word;
        SCOPED_TRACE(trace);
        const command_options options = read_words(one.words);
        // An exit status of -1 means that the reading found nothing to stop for and the run may go
        // on. The other fields are compared only in that case.
        ASSERT_EQ(options.exit_status, -1);
        EXPECT_EQ(options.word_index, one.word);
        // Null stands for no checkpoint at all, so it is tested as a pointer; a string comparison
        // is made only where a name is expected.
        if (one.checkpoint == nullptr)
            EXPECT_EQ(options.checkpoint_path, nullptr);
        else
            EXPECT_STREQ(options.checkpoint_path, one.checkpoint);
        EXPECT_EQ(options.every_seconds, one.every);
        EXPECT_EQ(options.threads, one.threads);
        EXPECT_EQ(options.show_residue, one.residue);
    }
    // getopt's reading starts afresh each time: q is found again after a reading that went further.
    std::vector<char*> plain = {const_cast<char*>("tarvic"), const_cast<char*>("7"), nullptr};
    // The count is 2 although the vector holds three pointers: the last is the null that ends argv
    // and is not counted, as in the arguments of main.
    const command_options options = read_options(2, plain.data());
    ASSERT_EQ(options.exit_status, -1);
    EXPECT_EQ(options.word_index, 1);
    EXPECT_EQ(options.checkpoint_path, nullptr);
    EXPECT_EQ(options.every_seconds, 600);
    EXPECT_EQ(options.threads, 1);
    EXPECT_FALSE(options.show_residue);
}

struct mistake_case {
    std::vector<std::string> words;
    std::string line;  // the first line on stderr; the usage follows unless the exponent is too large
};

// Every mistake: status 2, nothing on standard output, one line that names the word.
TEST(Options, MistakesNameTheWord)
{
    // Serves twice, as a thread count and as an exponent. Both messages must cut it to 40
    // characters and put the dots after the closing quote.
    const std::string nines(5000, '9');
    // Some rows fix which rule wins. In -t -1 the second word is the value of -t, not an unknown
    // option, so the range message quotes it. 1073741824abc starts with a number one above the
    // largest exponent, yet it is refused for its letters and not for its size.
    const mistake_case cases[] = {
        {{"-5"}, "tarvic: unknown option: \"-5\""},
        {{"-31", "QUIET"}, "tarvic: unknown option: \"-31\""},
        {{"--bogus", "31"}, "tarvic: unknown option: \"--bogus\""},
        {{"-rx", "31"}, "tarvic: unknown option: \"-rx\""},
        {{"-H"}, "tarvic: unknown option: \"-H\""},
        {{"--version=1"}, "tarvic: option takes no value: \"--version=1\""},
        {{"--residue=yes", "31"}, "tarvic: option takes no value: \"--residue=yes\""},
        {{"--help=all"}, "tarvic: option takes no value: \"--help=all\""},
        {{"-c"}, "tarvic: option needs a value: \"-c\""},
        {{"-r", "--checkpoint"}, "tarvic: option needs a value: \"--checkpoint\""},
        {{"-e"}, "tarvic: option needs a value: \"-e\""},
        {{"-c", "", "31"}, "tarvic: --checkpoint needs a file name: \"\""},
        {{"--checkpoint=", "31"}, "tarvic: --checkpoint needs a file name: \"\""},
        {{"-e", "9", "31"}, "tarvic: --every needs a whole number of seconds from 10 to 2147483647: \"9\""},
        {{"-e0", "31"}, "tarvic: --every needs a whole number of seconds from 10 to 2147483647: \"0\""},
        {{"--every=1e3", "31"}, "tarvic: --every needs a whole number of seconds from 10 to 2147483647: \"1e3\""},
        {{"-e", "+600", "31"}, "tarvic: --every needs a whole number of seconds from 10 to 2147483647: \"+600\""},
        {{"-e", " 600", "31"}, "tarvic: --every needs a whole number of seconds from 10 to 2147483647: \" 600\""},
        {{"-e", "2147483648", "31"},
         "tarvic: --every needs a whole number of seconds from 10 to 2147483647: \"2147483648\""},
        {{"-e", "", "31"}, "tarvic: --every needs a whole number of seconds from 10 to 2147483647: \"\""},
        {{"-t", "1025", "31"}, "tarvic: --threads needs a whole number from 0 to 1024: \"1025\""},
        {{"-t", "-1", "31"}, "tarvic: --threads needs a whole number from 0 to 1024: \"-1\""},
        {{"--threads=two", "31"}, "tarvic: --threads needs a whole number from 0 to 1024: \"two\""},
        {{"-t", nines, "31"},
         "tarvic: --threads needs a whole number from 0 to 1024: \"" + nines.substr(0, 40) + "\"..."},
        // The exponent: digits and nothing after them.
        {{"2e1"}, "tarvic: not an exponent of 1 or more: \"2e1\""},
        {{"1e5", "QUIET"}, "tarvic: not an exponent of 1 or more: \"1e5\""},
        {{"1,257,787"}, "tarvic: not an exponent of 1 or more: \"1,257,787\""},
        {{"3.5"}, "tarvic: not an exponent of 1 or more: \"3.5\""},
        {{"31abc"}, "tarvic: not an exponent of 1 or more: \"31abc\""},
        {{"31 "}, "tarvic: not an exponent of 1 or more: \"31 \""},
        {{"31\n7"}, "tarvic: not an exponent of 1 or more: \"31\\n7\""},
        {{"-r", "1073741824abc"}, "tarvic: not an exponent of 1 or more: \"1073741824abc\""},
        {{"--", "-5"}, "tarvic: not an exponent of 1 or more: \"-5\""},
        {{"-"}, "tarvic: not an exponent of 1 or more: \"-\""},
        {{"\x1b[2J\x1b[31mPrime"}, "tarvic: not an exponent of 1 or more: \"\\x1b[2J\\x1b[31mPrime\""},
        {{std::string(5000, 'a')}, "tarvic: not an exponent of 1 or more: \"" + std::string(40, 'a') + "\"..."},
        {{nines}, "tarvic: exponent too large: \"" + nines.substr(0, 40) + "\"... (the largest is 1073741823)"},
    };
    for (const mistake_case& one : cases) {
        // The first word is the path of the built program, while the expected lines begin with
        // plain "tarvic:", so the messages must not depend on how the program was started.
        std::vector<std::string> argv = {TARVIC_PROGRAM};
        argv.insert(argv.end(), one.words.begin(), one.words.end());
        SCOPED_TRACE(one.line);
        const program_run run = run_program(argv);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        // Taken from the expected text itself, so a new row needs no extra flag. For such a row
        // standard error must end after the one line.
        const bool too_large = one.line.find("too large") != std::string::npos;
        EXPECT_EQ(run.err, one.line + "\n" + (too_large ? "" : usage));
    }
    // No q at all: the usage alone.
    for (const std::vector<std::string>& argv :
         std::vector<std::vector<std::string>>{{TARVIC_PROGRAM}, {TARVIC_PROGRAM, "-r"}, {TARVIC_PROGRAM, "--"}}) {
        SCOPED_TRACE(argv.size());
        // With -r or -- alone the options end before any q is found, so there is no word to quote
        // and no line comes before the usage.
        const program_run run = run_program(argv);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, usage);
    }
}

// Calls the quoting function directly, which allows empty words and broken UTF-8 to be compared
// exactly.
TEST(Options, QuotedWords)
{
    // Exactly the limit: 40 characters are shown whole, and one more brings the cut and the dots.
    const std::string forty(40, 'x');
    std::string e_acute;
    // 41 characters of two bytes each, 82 bytes in all. The cut after 40 characters falls at byte
    // 80, which is where the expected text ends.
    for (int k = 0; k < 41; k++)
        e_acute += "\xc3\xa9";
    // Some literals are split in two, as in "\xff" "31", because a hexadecimal escape in C++ takes
    // in every hex digit that follows and would swallow the 31.
    const struct {
        std::string word, quoted;
    } cases[] = {
        {"", "\"\""},
        {"abc", "\"abc\""},
        {forty, "\"" + forty + "\""},
        {forty + "y", "\"" + forty + "\"..."},
        {"a\nb\tc\rd", "\"a\\nb\\tc\\rd\""},
        {"\x1b[31m\x7f\x01", "\"\\x1b[31m\\x7f\\x01\""},
        {"say \"hi\" \\o/", "\"say \\\"hi\\\" \\\\o/\""},
        // Characters, not bytes, are counted; text in UTF-8 is shown as it is.
        {e_acute, "\"" + e_acute.substr(0, 80) + "\"..."},
        {"\xe2\x88\x92" "31", "\"\xe2\x88\x92" "31\""},
        // Bytes that are not UTF-8, and the C1 controls (CSI), are escapes.
        {"\xff" "31", "\"\\xff31\""},
        {"\xc2\x9b" "2J", "\"\\xc2\\x9b2J\""},
        {"\xe2\x88", "\"\\xe2\\x88\""},
        {"\xc0\xaf", "\"\\xc0\\xaf\""},  // an overlong /
        {std::string(5000, '\x01'), "\"" + [] {
             std::string s;
             // An escaped byte counts as one character towards the limit although it prints as
             // four, so 40 of them give 160 characters between the quotes.
             for (int k = 0; k < 40; k++)
                 s += "\\x01";
             return s;
         }() + "\"..."},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(one.quoted);
        // Must be an array and not a pointer, since sizeof passes its full length on. The longest
        // row here needs 166 bytes: 160 of escapes, two quotes, three dots and the terminating
        // null.
        char text[quoted_size];
        quote_word(text, sizeof text, one.word.c_str());
        EXPECT_EQ(std::string(text), one.quoted);
    }
}
