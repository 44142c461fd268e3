#include "engine/WordFolder.h"

#include <filesystem>

std::string WordFolderFromCurrentDirectory()
{
    std::error_code ec;
    std::string folder = std::filesystem::current_path(ec).string();
    if (ec || folder.empty())
        return "./"; // the current directory is gone; relative names still reach it, if anything does
    if (folder.back() != '/')
        folder += '/';
    return folder;
}
