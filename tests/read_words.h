// read_options on the words of a command line after the program's name.
#pragma once

#include <string>
#include <vector>

#include "driver.h"
#include "tarvic.h"

inline command_options read_words(const std::vector<std::string>& words)
{
    std::vector<char*> argv = {const_cast<char*>("tarvic")};
    for (const std::string& word : words)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    return read_options(int(argv.size()) - 1, argv.data());
}
