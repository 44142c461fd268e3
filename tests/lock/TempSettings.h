#pragma once

#include <QTemporaryDir>
#include <filesystem>

// A settings folder of one test's own.
struct TempSettings {
    QTemporaryDir dir;
    std::filesystem::path folder() const { return std::filesystem::path(dir.path().toStdString()); }
};
