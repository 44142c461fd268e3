/*
 * Converts between the program's 8-bit strings and Qt's text, and reads a memo block by block.
 */
#include "platform/Text.h"

#include <QPlainTextEdit>
#include <QStringDecoder>
#include <QTextBlock>
#include <QTextDocument>

QString toQString(const std::string& bytes)
{
    // Stateless makes a character cut short at the end an error: a lone byte E9 fails here and
    // becomes é through Latin-1.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    if (!utf8.hasError())
        return text;
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

std::string fromQString(const QString& text)
{
    return text.toStdString();
}

QStringList memoParagraphs(const QPlainTextEdit& memo)
{
    QStringList paragraphs;
    for (QTextBlock block = memo.document()->begin(); block.isValid(); block = block.next())
        paragraphs.push_back(block.text());
    return paragraphs;
}
