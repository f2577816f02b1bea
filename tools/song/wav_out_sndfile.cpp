/*
 * Writes interleaved stereo float frames through libsndfile as a WAV file of float samples; a
 * short write or a failing close counts as failure.
 */
#include <sndfile.h>

#include "tools/song/wav_out.h"

bool writeFloatStereoWav(const std::string& path, const float* frames, std::size_t frameCount, int sampleRate,
                         std::string& error) {
  SF_INFO info{};
  info.samplerate = sampleRate;
  info.channels = 2;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!file) {
    // Given a null handle, sf_strerror describes why the last open failed.
    error = std::string("cannot write ") + path + ": " + sf_strerror(nullptr);
    return false;
  }
  const sf_count_t written = sf_writef_float(file, frames, static_cast<sf_count_t>(frameCount));
  const int closeResult = sf_close(file);
  if (written != static_cast<sf_count_t>(frameCount) || closeResult != 0) {
    error = "writing " + path + " failed";
    return false;
  }
  return true;
}
