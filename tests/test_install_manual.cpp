// The install step and the manual page: what lands where, and a page that says what the program does.
#include <gtest/gtest.h>

#include "program.h"
#include "tools.h"

static const std::string page_source = std::string(TARVIC_SOURCE_DIR) + "/doc/tarvic.1";

TEST(Install, ProgramAndManualPage)
{
    const std::string prefix = make_scratch_folder();
    ASSERT_NE(prefix, "");
    const program_run install = run_program({TARVIC_CMAKE, "--install", TARVIC_BUILD_DIR, "--prefix", prefix});
    EXPECT_EQ(install.status, 0) << install.out << install.err;

    const program_run installed = run_program({prefix + "/bin/tarvic", "--version"});
    EXPECT_EQ(installed.status, 0);
    EXPECT_EQ(installed.out.substr(0, installed.out.find('\n') + 1), std::string("tarvic ") + TARVIC_VERSION + "\n");
    EXPECT_EQ(read_file(prefix + "/share/man/man1/tarvic.1"), read_file(page_source));
    remove_scratch_folder(prefix);
}

// The page formats without a warning, and quotes the program's own texts as the program writes them.
TEST(ManualPage, FormatsAndQuotesTheProgram)
{
    const std::string groff = find_on_path("groff");
    if (groff.empty())
        GTEST_SKIP() << "groff is not installed";
    const program_run check = run_program({groff, "-man", "-ww", "-z", page_source});
    EXPECT_EQ(check.status, 0);
    EXPECT_EQ(check.err, "");

    // Plain text: no overstrike for bold, no escapes.
    const std::string page = run_program({groff, "-man", "-Tascii", "-P-cbou", page_source}).out;
    std::string quoted = run_program({TARVIC_PROGRAM}).err;
    quoted += run_program({TARVIC_PROGRAM, "abc"}).err;
    quoted += run_program({TARVIC_PROGRAM, "1073741824"}).err;
    quoted += "time  : %f s\ntime  : %d mn %d s\n";
    quoted += "2^7-1 Prime\n";
    const std::string residue = run_program({TARVIC_PROGRAM, "-r", "7", "QUIET"}).out;
    quoted += residue.substr(residue.find("residue: "));
    quoted += "tarvic: stopped at iteration i of q-2; state saved to \"FILE\"\n";
    quoted += "tarvic: stopped at iteration i of q-2; nothing saved (use --checkpoint)\n";
    std::istringstream lines(quoted);
    std::string line;
    while (std::getline(lines, line))
        EXPECT_NE(page.find(line), std::string::npos) << "the page does not quote \"" << line << "\"";
    for (const char* status : {"0", "1", "2", "3", "4", "5", "20", "128+N"})
        EXPECT_NE(page.find(std::string("\n       ") + status + " "), std::string::npos) << "exit status " << status;
    // Every option of the help.
    for (const char* option : {"-c, --checkpoint=FILE", "-e, --every=SECONDS", "-r, --residue", "-t, --threads=N",
                               "-h, --help", "--version"})
        EXPECT_NE(page.find(option), std::string::npos) << "option " << option;
}
