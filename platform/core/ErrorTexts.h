#pragma once

#include <QString>

#include <cstdint>

namespace klw {

// The application title from the executable's path: the file name without its folder, cut
// before its first ".", the first character in upper case and the rest in lower case
// ("/usr/bin/klangwaage" gives "Klangwaage").
QString applicationTitle(const QString& executablePath);

// The text of the standard error box: the message, with "." appended when it is not empty and
// its last character sorts after "." ("Fehler" gets one, "Fehler!" and "Fehler." do not).
QString errorBoxText(const QString& message);

// The line on standard error for a folder from the command line that cannot be entered:
// "Klangwaage kann den Ordner „Musik“ nicht öffnen: Datei nicht gefunden."
QString folderNotEnteredText(const QString& folder, const QString& message);

// The last-chance box's text for an error that escaped start-up; offset is the raise address
// relative to the executable's load address.
QString lastChanceText(const QString& className, const QString& moduleName, std::uintptr_t offset,
                       const QString& message);

} // namespace klw
