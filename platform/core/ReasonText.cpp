/*
 * Turns the reason a file has no measured length into the German phrase shown for it. One switch
 * maps each enumerator. detail matters only for the open and read failures, which pass it on as an
 * error number, and for an unknown MIDI format, whose number is put into the text. Unknown, and
 * any value outside the enumeration, fall through to the general unknownReasonText.
 */
#include "ReasonText.h"

#include "FolderListing.h"
#include "RunReport.h"

namespace klw {

QString reasonText(media::Reason reason, int detail)
{
    using media::Reason;
    // With no default label, a value that no case names leaves the switch and reaches the fallback
    // after it.
    switch (reason) {
    case Reason::Unknown:
        // Unknown has no phrase of its own and shares the fallback.
        break;
    case Reason::OpenFailed:
        // detail is the system's error number here, turned into text by folderErrorText, the same
        // way as for ReadFailed below.
        return folderErrorText(detail);
    case Reason::NotRegularFile:
        return QString::fromUtf8("keine gewöhnliche Datei");
    case Reason::EmptyFile:
        return QString::fromUtf8("leere Datei");
    case Reason::Mp4File:
        // Phrases for files of another kind start with keine Sounddatei and name the kind in
        // brackets; phrases for damaged files start with beschädigt, and those for cut files with
        // abgeschnitten or im Kopf abgeschnitten.
        return QString::fromUtf8("keine Sounddatei (MP4-Datei ohne Tonspur)");
    case Reason::Executable:
        return QString::fromUtf8("keine Sounddatei (ausführbare Datei oder Bibliothek)");
    case Reason::ZipArchive:
        return QString::fromUtf8("keine Sounddatei (ZIP-Archiv)");
    case Reason::PngPicture:
        return QString::fromUtf8("keine Sounddatei (PNG-Bild)");
    case Reason::JpegPicture:
        return QString::fromUtf8("keine Sounddatei (JPEG-Bild)");
    case Reason::PdfDocument:
        return QString::fromUtf8("keine Sounddatei (PDF-Dokument)");
    case Reason::NoLength:
        return QString::fromUtf8("die Datei nennt keine Länge");
    case Reason::MeasurementFailed:
        return QString::fromUtf8("die Messung ist fehlgeschlagen");
    case Reason::Cancelled:
        return QString::fromUtf8("die Messung wurde abgebrochen");
    case Reason::NoMidiHeader:
        return QString::fromUtf8("kein vollständiger MIDI-Kopf");
    case Reason::MidiHeaderTooShort:
        return QString::fromUtf8("beschädigt (MIDI-Kopf zu kurz)");
    case Reason::UnknownMidiFormat:
        // The format number is shown as it came: a detail of 3 gives unbekanntes MIDI-Format 3.
        return QString::fromUtf8("unbekanntes MIDI-Format %1").arg(detail);
    case Reason::InvalidMidiDivision:
        return QString::fromUtf8("beschädigt (ungültige Zeiteinteilung im MIDI-Kopf)");
    case Reason::NoMidiTrack:
        return QString::fromUtf8("beschädigt (keine MIDI-Spur)");
    case Reason::MidiWithoutPlayingTime:
        return QString::fromUtf8("MIDI-Datei ohne Spielzeit");
    case Reason::RmidWithoutMidiData:
        return QString::fromUtf8("beschädigt (RMID-Datei ohne MIDI-Daten)");
    case Reason::MidiTooLarge:
        return QString::fromUtf8("MIDI-Datei größer als 64 MiB");
    case Reason::RiffNotRmid:
        return QString::fromUtf8("keine Sounddatei (RIFF-Datei, aber weder WAVE noch RMID)");
    case Reason::NoMpegFrames:
        return QString::fromUtf8("keine Sounddatei (keine MPEG-Audio-Frames)");
    case Reason::FramesUncountable:
        return QString::fromUtf8("beschädigt (die Frames lassen sich nicht zählen)");
    case Reason::NoFramesInTime:
        // Frames not found in time take the general text of noAnswerText rather than a phrase of
        // their own.
        return noAnswerText();
    case Reason::NoAudioFrames:
        return QString::fromUtf8("keine Audio-Frames");
    case Reason::NoWaveHeader:
        return QString::fromUtf8("im Kopf abgeschnitten");
    case Reason::NoFormatChunk:
        return QString::fromUtf8("im Kopf abgeschnitten (kein Formatabschnitt)");
    case Reason::NoDataChunk:
        return QString::fromUtf8("beschädigt (kein Datenabschnitt)");
    case Reason::WaveUnreadable:
        return QString::fromUtf8("beschädigt (die WAVE-Datei ist nicht lesbar)");
    case Reason::NotWave:
        return QString::fromUtf8("keine Sounddatei (keine WAVE-Datei)");
    case Reason::NoAudio:
        return QString::fromUtf8("kein Ton");
    case Reason::NoSampleRate:
        return QString::fromUtf8("beschädigt (keine Abtastrate)");
    case Reason::NoSndfileHeader:
        return QString::fromUtf8("keine Sounddatei (kein FLAC-, Ogg- oder IFF-Kopf)");
    case Reason::OggOtherCodec:
        return QString::fromUtf8("Ogg-Datei mit einem anderen Codec als Vorbis oder Opus");
    case Reason::IffNotAiff:
        return QString::fromUtf8("keine Sounddatei (IFF-Datei, aber kein AIFF)");
    case Reason::SndfileUnreadable:
        return QString::fromUtf8("beschädigt (die Datei ist nicht lesbar)");
    case Reason::NoSampleCount:
        return QString::fromUtf8("beschädigt (der Kopf nennt keine Sampleanzahl)");
    case Reason::FramesMissing:
        return QString::fromUtf8(
            "abgeschnitten (der Kopf zählt mehr Frames, als die Datei enthält)");
    case Reason::ReadFailed:
        // A failed read reports its error number like a failed open.
        return folderErrorText(detail);
    case Reason::Mp4WithoutMovie:
        return QString::fromUtf8("abgeschnitten (MP4-Datei ohne moov-Box)");
    case Reason::Mp4Unreadable:
        return QString::fromUtf8("beschädigt (die MP4-Datei ist nicht lesbar)");
    case Reason::NoAdtsFrames:
        return QString::fromUtf8("keine Sounddatei (keine AAC-Frames)");
    }
    // Unknown, and a value that names no reason: a general text, so that no English shows.
    return unknownReasonText();
}

} // namespace klw
