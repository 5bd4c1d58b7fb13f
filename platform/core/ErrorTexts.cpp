/*
 * Builds the program's title and the texts of its error boxes and error lines; each function only
 * reshapes the strings it is given and shares no state.
 */
#include "ErrorTexts.h"

#include <QFileInfo>

namespace klw {

QString applicationTitle(const QString& executablePath)
{
    // Without a "/", lastIndexOf gives -1, so the name is then the whole path.
    QString name = executablePath.mid(executablePath.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        name.truncate(dot);
    if (name.isEmpty())
        return name;
    return name.left(1).toUpper() + name.mid(1).toLower();
}

QString errorBoxText(const QString& message)
{
    // Compares the last UTF-16 code unit: "!" and "," sort before ".", so they get no period,
    // while letters and digits do.
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}

QString folderNotEnteredText(const QString& folder, const QString& message)
{
    return QStringLiteral("Klangwaage kann den Ordner \u201E%1\u201C nicht öffnen: %2.")
        .arg(folder, message);
}

QString lastChanceText(const QString& className, const QString& moduleName, std::uintptr_t offset,
                       const QString& message)
{
    const QString period =
        (!message.isEmpty() && !message.endsWith(QLatin1Char('.'))) ? QStringLiteral(".")
                                                                     : QString();
    // Only the low 32 bits of the offset show, as eight upper-case hex digits: an offset of 0x1A2B
    // shows as "00001A2B".
    return QStringLiteral("Exception %1 in Modul %2 bei %3.\n%4%5")
        .arg(className, moduleName,
             QStringLiteral("%1").arg(static_cast<qulonglong>(offset & 0xFFFFFFFFu), 8, 16,
                                      QLatin1Char('0')).toUpper(),
             message, period);
}

} // namespace klw
