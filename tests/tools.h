// Finds the helper programs some tests need, and makes and removes scratch folders.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

// The full path of a program on PATH, or "" when it is not there.
inline std::string find_on_path(const std::string& name)
{
    const char* path = getenv("PATH");
    std::istringstream folders(path == nullptr ? "" : path);
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        const std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return "";
}

inline std::string make_scratch_folder()
{
    char name[] = "/tmp/tarvic_scratch_XXXXXX";
    return mkdtemp(name) == nullptr ? "" : name;
}

inline void remove_scratch_folder(const std::string& folder) { std::filesystem::remove_all(folder); }
