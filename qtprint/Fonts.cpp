#include "qtprint/Fonts.h"

#include <QFont>
#include <QFontDatabase>
#include <QString>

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
        for (const auto& standIn : standIns) {
            const QString windows = QString::fromLatin1(standIn.windows);
            const QString font = QString::fromLatin1(standIn.standIn);
            if (!QFontDatabase::hasFamily(windows) && QFontDatabase::hasFamily(font))
                QFont::insertSubstitution(windows, font);
        }
        return true;
    }();
    (void)installed;
}

} // namespace tagsmith::qtprint
