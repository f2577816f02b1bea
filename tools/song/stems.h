// Rendering with each channel's contribution to the mix captured: the output of every
// ChannelGate, sample by sample, as the master's input sees it.
#pragma once

#include <cstddef>
#include <string>

namespace synth {
struct SynthNode;
}

namespace song {

inline constexpr int kStemChannels = 16;

// Renders the song (already set up with initSynth and captureStems) up to lastFrame and
// writes DIR/channel-NN.wav for the frames from firstFrame on. False with the reason
// in error when a file cannot be written.
bool renderWithStems(const std::string& directory, std::size_t firstFrame, std::size_t lastFrame,
                     std::string& error);

// The evaluate operation to pass as SynthSetup::evaluateWrapper for renderWithStems.
void captureStems(synth::SynthNode& node);

}  // namespace song
