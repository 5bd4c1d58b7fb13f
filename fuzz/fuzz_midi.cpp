// midiLength() over the input's bytes.
#include "FuzzInput.h"
#include "MidiReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    klw::fuzz::checkLength(klw::media::midiLength({data, size}));
    return 0;
}
