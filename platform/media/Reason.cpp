/*
 * Turns a Reason into the English text the log shows. Detail is used only where a reason needs it:
 * as an error number handed to std::strerror, or as a MIDI format number printed in decimal.
 */
#include "Reason.h"

#include <cstring>

namespace klw::media {

// Each named reason returns its own text from inside the switch. Unknown breaks out to the shared
// text below, and so does any integer cast to Reason that no case names, since the switch has no
// default.
std::string englishReason(Reason reason, int detail)
{
    switch (reason) {
    case Reason::Unknown:
        break;
    // detail is taken as the system's error number, and std::strerror's message is the whole text,
    // with no prefix.
    case Reason::OpenFailed:
        return std::strerror(detail);
    case Reason::NotRegularFile:
        return "not a regular file";
    case Reason::EmptyFile:
        return "empty file";
    case Reason::Mp4File:
        return "MP4 file without a sound track";
    case Reason::Executable:
        return "ELF program or library, not sound";
    case Reason::ZipArchive:
        return "ZIP archive, not sound";
    case Reason::PngPicture:
        return "PNG picture, not sound";
    case Reason::JpegPicture:
        return "JPEG picture, not sound";
    case Reason::PdfDocument:
        return "PDF document, not sound";
    case Reason::NoLength:
        return "no length";
    case Reason::MeasurementFailed:
        return "measurement failed";
    case Reason::Cancelled:
        return "cancelled";
    case Reason::NoMidiHeader:
        return "no MIDI header";
    case Reason::MidiHeaderTooShort:
        return "MIDI header too short";
    // The format number from detail is appended in decimal: detail 3 gives "unknown MIDI format
    // 3".
    case Reason::UnknownMidiFormat:
        return "unknown MIDI format " + std::to_string(detail);
    case Reason::InvalidMidiDivision:
        return "invalid MIDI time division";
    case Reason::NoMidiTrack:
        return "no MIDI track";
    case Reason::MidiWithoutPlayingTime:
        return "MIDI file without playing time";
    case Reason::RmidWithoutMidiData:
        return "RMID file without MIDI data";
    // The text states the limit; this function does not check it.
    case Reason::MidiTooLarge:
        return "MIDI file larger than 64 MiB";
    case Reason::RiffNotRmid:
        return "RIFF file that is not RMID";
    case Reason::NoMpegFrames:
        return "no MPEG audio frames";
    case Reason::FramesUncountable:
        return "the frames cannot be counted";
    case Reason::NoFramesInTime:
        return "no frames read within the time limit";
    case Reason::NoAudioFrames:
        return "no audio frames";
    case Reason::NoWaveHeader:
        return "no WAVE header";
    case Reason::NoFormatChunk:
        return "no format chunk";
    case Reason::NoDataChunk:
        return "no data chunk";
    case Reason::WaveUnreadable:
        return "libsndfile cannot read this WAVE file";
    case Reason::NotWave:
        return "not a WAVE file";
    case Reason::NoAudio:
        return "no audio";
    case Reason::NoSampleRate:
        return "no sample rate";
    case Reason::NoSndfileHeader:
        return "no FLAC, Ogg or IFF header";
    case Reason::OggOtherCodec:
        return "Ogg stream of a codec other than Vorbis or Opus";
    case Reason::IffNotAiff:
        return "IFF file that is not AIFF";
    case Reason::SndfileUnreadable:
        return "libsndfile cannot read this file";
    case Reason::NoSampleCount:
        return "no sample count in the header";
    case Reason::FramesMissing:
        return "the frames the header counts are not all there";
    // This uses the same error-number reading as OpenFailed, but with a prefix, so the log tells a
    // failed read from a failed open.
    case Reason::ReadFailed:
        return std::string("read failed: ") + std::strerror(detail);
    case Reason::Mp4WithoutMovie:
        return "MP4 file without its movie box (cut short before it)";
    case Reason::Mp4Unreadable:
        return "MP4 file whose boxes do not fit together";
    case Reason::NoAdtsFrames:
        return "no AAC (ADTS) frames";
    }
    // Unknown, and a value that names no reason.
    return "the length could not be determined";
}

} // namespace klw::media
