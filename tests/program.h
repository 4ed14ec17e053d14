// Runs the built program as a user runs it and collects what it wrote and its exit status.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

struct program_run {
    int status;  // exit status, or 128 + signal number
    std::string out;
    std::string err;  // with err_on_terminal, all that reached the terminal
};

inline std::string read_file(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Where the program's streams go, and the signals sent to it while it runs. Standard input is
// always /dev/null; by default standard output and the error stream go to files of their own.
struct run_options {
    std::string out_path;  // standard output to this file instead (e.g. /dev/full)
    // The error stream on a fresh pseudo-terminal, held open until the program has ended so that
    // reading it never meets a closed terminal early; what a run writes there must fit in the
    // terminal's buffer (a few lines), or the program would wait for a reader.
    bool err_on_terminal = false;
    // Standard output on a small pipe instead, read as it comes: once stop_after_lines lines have
    // come, first_signal is sent, then second_signal (0 for none) at once after it.
    int stop_after_lines = 0;
    int first_signal = 0;
    int second_signal = 0;
};

// argv[0] is the program path.
inline program_run run_program(const std::vector<std::string>& argv, const run_options& options)
{
    program_run run = {-1, "", ""};
    const bool piped = options.stop_after_lines > 0;
    int ends[2] = {-1, -1};
    if (piped) {
        if (pipe(ends) != 0)
            return run;
        fcntl(ends[0], F_SETPIPE_SZ, 4096);  // the program is at most a page of lines ahead of the reader
    }
    int master = -1, slave = -1;
    std::string slave_name;
    if (options.err_on_terminal) {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
            return run;
        slave_name = ptsname(master);
        slave = open(slave_name.c_str(), O_RDWR | O_NOCTTY);
    }
    char out_name[] = "/tmp/tarvic_out_XXXXXX";
    char err_name[] = "/tmp/tarvic_err_XXXXXX";
    close(mkstemp(out_name));
    close(mkstemp(err_name));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (piped) {
        posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
        posix_spawn_file_actions_addclose(&actions, ends[0]);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, options.out_path.empty() ? out_name : options.out_path.c_str(),
                                         O_WRONLY | O_TRUNC, 0);
    }
    if (options.err_on_terminal) {
        posix_spawn_file_actions_addopen(&actions, 2, slave_name.c_str(), O_RDWR | O_NOCTTY, 0);
        posix_spawn_file_actions_addclose(&actions, master);
        posix_spawn_file_actions_addclose(&actions, slave);
    } else {
        posix_spawn_file_actions_addopen(&actions, 2, err_name, O_WRONLY | O_TRUNC, 0);
    }
    std::vector<char*> args;
    for (const std::string& word : argv)
        args.push_back(const_cast<char*>(word.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const bool spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    if (piped) {
        close(ends[1]);
        int lines = 0;
        bool sent = false;
        char buffer[4096];
        for (;;) {
            const ssize_t got = read(ends[0], buffer, sizeof buffer);
            if (got <= 0)
                break;
            for (ssize_t k = 0; k < got; k++)
                lines += buffer[k] == '\n';
            run.out.append(buffer, size_t(got));
            if (spawned && !sent && lines >= options.stop_after_lines) {
                kill(pid, options.first_signal);
                if (options.second_signal != 0)
                    kill(pid, options.second_signal);
                sent = true;
            }
        }
        close(ends[0]);
    }
    if (spawned) {
        int wstatus = 0;
        waitpid(pid, &wstatus, 0);
        run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    }
    if (options.err_on_terminal) {
        close(slave);
        char block[4096];
        for (ssize_t got; (got = read(master, block, sizeof block)) > 0;)
            run.err.append(block, size_t(got));  // ends with EIO once the terminal has no other side
        close(master);
    } else {
        run.err = read_file(err_name);
    }
    if (!piped)
        run.out = read_file(out_name);
    unlink(out_name);
    unlink(err_name);
    return run;
}

// Standard output to out_path when given (e.g. /dev/full).
inline program_run run_program(const std::vector<std::string>& argv, const std::string& out_path = "")
{
    run_options options;
    options.out_path = out_path;
    return run_program(argv, options);
}

// The options of a run with its error stream on a terminal.
inline run_options error_on_terminal()
{
    run_options options;
    options.err_on_terminal = true;
    return options;
}

// The options of a run whose standard output is read as it comes, and stopped by first_signal
// (then second_signal, 0 for none) once `lines` lines have come.
inline run_options stopped_after(int lines, int first_signal, int second_signal)
{
    run_options options;
    options.stop_after_lines = lines;
    options.first_signal = first_signal;
    options.second_signal = second_signal;
    return options;
}
