// The signals that stop a run (SIGINT, SIGTERM, SIGHUP): the handler only notes which one came;
// the loop looks at the note between squarings and stops there.
#include <csignal>
#include <cstdlib>
#include <initializer_list>

#include "driver.h"
#include "tarvic.h"

volatile sig_atomic_t stop_signal;

static void note_signal(int signal_number) { stop_signal = signal_number; }

void catch_stop_signals()
{
    struct sigaction action = {};
    action.sa_handler = note_signal;
    sigemptyset(&action.sa_mask);
    // A write or a read that the signal interrupts goes on.
    action.sa_flags = SA_RESTART;
    // A signal ignored when the program starts stays ignored, as nohup, `trap '' HUP` and the
    // shell's background jobs (SIGINT) expect.
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction before = {};
        if (sigaction(signal_number, nullptr, &before) == 0 && before.sa_handler == SIG_IGN)
            continue;
        sigaction(signal_number, &action, nullptr);
    }
}

void end_by_signal(int signal_number)
{
    // Ended by the signal itself, as the shell expects of a program it sent Ctrl-C to: it then
    // stops a loop of runs too. The status it reports is 128 + the signal number.
    signal(signal_number, SIG_DFL);
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, signal_number);
    sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
    raise(signal_number);
    exit(128 + signal_number);
}
