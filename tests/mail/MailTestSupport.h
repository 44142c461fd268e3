#pragma once

#include "tests/support/TempFolder.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// Runs a Python script (written into dir) with the arguments; returns what it printed on stdout and
// stderr. The checks print nothing but "OK" when all is well.
inline std::string runPython(const TempFolder& dir, const std::string& script, const std::vector<std::string>& args)
{
    const std::string scriptPath = dir.file("check.py");
    writeBytes(scriptPath, script);
    std::string command = "/usr/bin/python3 '" + scriptPath + "'";
    for (const std::string& arg : args)
        command += " '" + arg + "'";
    command += " 2>&1";
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            output.append(buffer, n);
        ::pclose(pipe);
    }
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r'))
        output.pop_back();
    return output;
}

// Every byte value once, in order.
inline std::string allBytes()
{
    std::string bytes(256, '\0');
    for (int i = 0; i < 256; ++i)
        bytes[static_cast<size_t>(i)] = static_cast<char>(i);
    return bytes;
}
