// Runs the built program as a user runs it and collects what it wrote and its exit status.
#pragma once

#include <fcntl.h>
#include <spawn.h>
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
    std::string err;
};

inline std::string read_file(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// argv[0] is the program path; standard output goes to out_path when given (e.g. /dev/full).
inline program_run run_program(const std::vector<std::string>& argv, const std::string& out_path = "")
{
    char out_name[] = "/tmp/tarvic_out_XXXXXX";
    char err_name[] = "/tmp/tarvic_err_XXXXXX";
    close(mkstemp(out_name));
    close(mkstemp(err_name));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_path.empty() ? out_name : out_path.c_str(), O_WRONLY | O_TRUNC,
                                     0);
    posix_spawn_file_actions_addopen(&actions, 2, err_name, O_WRONLY | O_TRUNC, 0);
    std::vector<char*> args;
    for (const std::string& word : argv)
        args.push_back(const_cast<char*>(word.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    program_run run = {-1, "", ""};
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) == 0) {
        int wstatus = 0;
        waitpid(pid, &wstatus, 0);
        run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    }
    posix_spawn_file_actions_destroy(&actions);
    run.out = read_file(out_name);
    run.err = read_file(err_name);
    unlink(out_name);
    unlink(err_name);
    return run;
}
