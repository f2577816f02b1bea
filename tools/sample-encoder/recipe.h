// Synthesis recipes for the embedded samples: a few decaying tone and noise
// layers summed and normalised, described in a small line-based text format.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

enum class LayerKind { Tone, Noise };
enum class ToneShape { Sine, Triangle, Square };

struct Layer {
    LayerKind kind = LayerKind::Tone;
    double gain = 1.0;
    double delay = 0.0;   // seconds before the layer starts
    double attack = 0.0;  // seconds of linear rise
    double decay = 0.1;   // seconds for the level to fall by a factor e
    // tone
    double freq = 440.0;
    double targetFreq = 0.0;  // 0 keeps the pitch fixed
    double glide = 0.0;       // time constant of the pitch glide
    ToneShape shape = ToneShape::Sine;
    // noise
    double lowpass = 0.0;   // one-pole cutoffs in Hz, 0 = off
    double highpass = 0.0;
    uint32_t seed = 1;
};

struct Recipe {
    int id = -1;
    uint32_t rate = 0;
    int blocks = 0;
    double peak = 0.9;
    std::vector<Layer> layers;
};

// Parses a recipe; on failure returns nothing and describes the problem in error.
std::optional<Recipe> parseRecipe(const std::string& text, std::string& error);

// Renders blocks × 320 samples of 16-bit PCM.
std::vector<int16_t> renderRecipe(const Recipe& recipe);
