/*
 * Reads two facts out of a libsndfile format word by masking it: the container type and the bit
 * width of the sample encoding.
 */
#include "audio/sndfile_format.h"

#include <sndfile.h>

namespace audio {

bool is_wave_format(int sndfile_format)
{
    // Keeps only the container bits, so any encoding inside a WAV or WAVEX file counts.
    int major = sndfile_format & SF_FORMAT_TYPEMASK;
    return major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX;
}

int bits_per_sample(int sndfile_format)
{
    switch (sndfile_format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW:
        return 8;
    case SF_FORMAT_PCM_16:
        return 16;
    case SF_FORMAT_PCM_24:
        return 24;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
        return 32;
    case SF_FORMAT_DOUBLE:
        return 64;
    default:
        return 0;
    }
}

} // namespace audio
