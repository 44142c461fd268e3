#pragma once

#include <QString>
#include <QStringList>
#include <string>

class QPlainTextEdit;

// The GUI's edge for 8-bit text: bytes that are valid UTF-8 show as UTF-8, others as Latin-1
// (old Windows files). What the GUI hands back is UTF-8.
QString toQString(const std::string& bytes);
std::string fromQString(const QString& text);

// The paragraphs of a memo exactly as typed: unlike toPlainText(), no blank or line-break character
// inside a paragraph is replaced.
QStringList memoParagraphs(const QPlainTextEdit& memo);
