#pragma once
// Text crosses between the program's UTF-8 strings and Qt's QString here, in both directions.

#include <QString>
#include <string>

namespace tagsmith {

inline QString qs(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

inline std::string utf8(const QString& text)
{
    return text.toStdString();
}

} // namespace tagsmith
