#include "qtprint/Fonts.h"

#include <QFont>
#include <QFontDatabase>
#include <QString>
#include <QStringList>

namespace tagsmith::qtprint {

void installFontStandIns()
{
    static const bool installed = [] {
        // "MS Sans Serif" is drawn with Arial's metrics, which Liberation Sans shares: the
        // window's captions keep the widths they were laid out for.
        const struct {
            const char* windows;
            const char* standIn;
        } standIns[] = {
            {"MS Sans Serif", "Liberation Sans"},    {"Courier New", "Liberation Mono"},
            {"Courier", "Liberation Mono"},          {"Arial", "Liberation Sans"},
            {"Times New Roman", "Liberation Serif"},
        };
        // The installed families, read once: QFontDatabase::hasFamily asks fontconfig to
        // resolve the name as an alias each time, a millisecond a call, the largest part of the
        // editor's start. A stand-in for a family that fontconfig already aliases changes nothing.
        const QStringList families = QFontDatabase::families();
        for (const auto& standIn : standIns) {
            const QString windows = QString::fromLatin1(standIn.windows);
            const QString font = QString::fromLatin1(standIn.standIn);
            if (!families.contains(windows, Qt::CaseInsensitive) &&
                families.contains(font, Qt::CaseInsensitive))
                QFont::insertSubstitution(windows, font);
        }
        return true;
    }();
    (void)installed;
}

} // namespace tagsmith::qtprint
