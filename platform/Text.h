#pragma once

#include <QString>
#include <string>

// The GUI's edge for 8-bit text: bytes that are valid UTF-8 show as UTF-8, others as Latin-1
// (old Windows files). What the GUI hands back is UTF-8.
QString toQString(const std::string& bytes);
std::string fromQString(const QString& text);
