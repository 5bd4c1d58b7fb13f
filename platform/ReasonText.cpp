/*
 * Turns the English reason a reader or the measurement gave into the German text the file list
 * shows. A nonzero error number wins over any reason text. After that comes an exact match in the
 * table. Two reasons are then handled on their own: the time-limit one takes the run report's
 * shared text, and an unknown MIDI format keeps whatever follows its prefix. Every other reason
 * gets one general text.
 */
#include "ReasonText.h"

#include "FolderListing.h"
#include "RunReport.h"

#include <array>
#include <string_view>

namespace klw {

namespace {

// The English side is a string_view so that == against a std::string compares the contents; the
// German side is converted only when it is matched.
struct Reason
{
    std::string_view english;
    const char* german;
};

// Every reason the readers and the measurement give, word for word.
constexpr std::array<Reason, 35> kReasons{{
    {"empty file", "leere Datei"},
    {"not a regular file", "keine gewöhnliche Datei"},
    {"no length", "die Datei nennt keine Länge"},
    {"measurement failed", "die Messung ist fehlgeschlagen"},
    {"cancelled", "die Messung wurde abgebrochen"},
    {"MP4 file: no reader for its audio", "keine Sounddatei (MP4-Datei)"},
    {"ELF program or library, not sound", "keine Sounddatei (ausführbare Datei oder Bibliothek)"},
    {"ZIP archive, not sound", "keine Sounddatei (ZIP-Archiv)"},
    {"PNG picture, not sound", "keine Sounddatei (PNG-Bild)"},
    {"JPEG picture, not sound", "keine Sounddatei (JPEG-Bild)"},
    {"PDF document, not sound", "keine Sounddatei (PDF-Dokument)"},
    {"no MIDI header", "kein vollständiger MIDI-Kopf"},
    {"MIDI header too short", "beschädigt (MIDI-Kopf zu kurz)"},
    {"invalid MIDI time division", "beschädigt (ungültige Zeiteinteilung im MIDI-Kopf)"},
    {"no MIDI track", "beschädigt (keine MIDI-Spur)"},
    {"MIDI file without playing time", "MIDI-Datei ohne Spielzeit"},
    {"RMID file without MIDI data", "beschädigt (RMID-Datei ohne MIDI-Daten)"},
    {"MIDI file larger than 64 MiB", "MIDI-Datei größer als 64 MiB"},
    {"RIFF file that is not RMID", "keine Sounddatei (RIFF-Datei, aber weder WAVE noch RMID)"},
    {"no MPEG audio frames", "keine Sounddatei (keine MPEG-Audio-Frames)"},
    {"the frames cannot be counted", "beschädigt (die Frames lassen sich nicht zählen)"},
    {"no audio frames", "keine Audio-Frames"},
    {"no WAVE header", "im Kopf abgeschnitten"},
    {"no format chunk", "im Kopf abgeschnitten (kein Formatabschnitt)"},
    {"no data chunk", "beschädigt (kein Datenabschnitt)"},
    {"no audio", "kein Ton"},
    {"libsndfile cannot read this WAVE file", "beschädigt (die WAVE-Datei ist nicht lesbar)"},
    {"not a WAVE file", "keine Sounddatei (keine WAVE-Datei)"},
    {"no sample rate", "beschädigt (keine Abtastrate)"},
    {"no FLAC, Ogg or IFF header", "keine Sounddatei (kein FLAC-, Ogg- oder IFF-Kopf)"},
    {"Ogg stream of a codec other than Vorbis or Opus",
     "Ogg-Datei mit einem anderen Codec als Vorbis oder Opus"},
    {"IFF file that is not AIFF", "keine Sounddatei (IFF-Datei, aber kein AIFF)"},
    {"libsndfile cannot read this file", "beschädigt (die Datei ist nicht lesbar)"},
    {"no sample count in the header", "beschädigt (der Kopf nennt keine Sampleanzahl)"},
    {"the frames the header counts are not all there",
     "abgeschnitten (der Kopf zählt mehr Frames, als die Datei enthält)"},
}};

// The trailing space is part of the prefix, so "unknown MIDI format 3" becomes "unbekanntes
// MIDI-Format 3".
constexpr std::string_view kUnknownMidiFormat = "unknown MIDI format ";
// Kept out of the table so that it gives exactly the text the run report uses for a file that
// timed out.
constexpr std::string_view kNoFramesInTime = "no frames read within the time limit";

} // namespace

QString reasonText(const std::string& reason, int error)
{
    // Any nonzero error number decides the text, whatever reason says.
    if (error != 0)
        return folderErrorText(error);
    // An exact, case-sensitive match; the first entry that matches wins.
    for (const Reason& r : kReasons) {
        if (reason == r.english)
            return QString::fromUtf8(r.german);
    }
    if (reason == kNoFramesInTime)
        return noAnswerText();
    if (reason.starts_with(kUnknownMidiFormat))
        return QString::fromUtf8("unbekanntes MIDI-Format %1")
            .arg(QString::fromStdString(reason.substr(kUnknownMidiFormat.size())));
    // Also reached by an empty reason, which matches no entry and has no prefix.
    return QString::fromUtf8("die Länge ließ sich nicht bestimmen");
}

} // namespace klw
