// Temporary stub so the synth links; the sample players replace it.
#include "synth/node_types.h"
void evalSampler(SynthNode&) {}
void evalBankWave(SynthNode&) {}
void evalBowedString(SynthNode&) {}
void initBowedString(SynthNode& node) { node.ownedBuffer = allocAligned(kBowedStringBufferBytes); }
void evalSampleWavetable(SynthNode&) {}
