#pragma once

#include <string>

namespace klw::media {

// Why a file has no length: the readers', the probe's and the pool's answers. The log tells a
// reason in English (englishReason), the window and the command line in German
// (platform/core/ReasonText); both are switches without default, so that a new reason without
// its texts is a warning.
enum class Reason
{
    Unknown, // the default: nothing said why
    // Opening and the content the probe recognises without a reader.
    OpenFailed, // detail: the system's error number
    NotRegularFile,
    EmptyFile,
    Mp4File, // MP4 content without a sound track
    Executable,
    ZipArchive,
    PngPicture,
    JpegPicture,
    PdfDocument,
    // The measurement.
    NoLength, // a reader gave neither a length nor a reason
    MeasurementFailed,
    Cancelled,
    // MIDI and RMID.
    NoMidiHeader,
    MidiHeaderTooShort,
    UnknownMidiFormat, // detail: the format number
    InvalidMidiDivision,
    NoMidiTrack,
    MidiWithoutPlayingTime,
    RmidWithoutMidiData,
    MidiTooLarge,
    RiffNotRmid,
    // MPEG audio.
    NoMpegFrames,
    FramesUncountable,
    NoFramesInTime,
    NoAudioFrames,
    // WAVE.
    NoWaveHeader,
    NoFormatChunk,
    NoDataChunk,
    WaveUnreadable,
    NotWave,
    // WAVE and what libsndfile reads.
    NoAudio,
    NoSampleRate,
    // FLAC, Ogg and AIFF through libsndfile.
    NoSndfileHeader,
    OggOtherCodec,
    IffNotAiff,
    SndfileUnreadable,
    NoSampleCount,
    FramesMissing,
    // Reading.
    ReadFailed, // detail: the system's error number
    // MP4 and ADTS.
    Mp4WithoutMovie,
    Mp4Unreadable,
    NoAdtsFrames,
};

// The reason as the log tells it; detail as the reason's comment says, else unused.
std::string englishReason(Reason reason, int detail = 0);

} // namespace klw::media
