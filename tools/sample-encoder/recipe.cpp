/*
 * Reads the line-based recipe format into a Recipe and renders it as 16-bit PCM. parseRecipe reads
 * one statement per line, hands each tone or noise line's key-value pairs to parseLayer, and
 * checks the whole recipe once at the end. renderRecipe adds every layer into a buffer of doubles,
 * blocks × 320 samples long, through addTone or addNoise, each shaped by envelope. It then scales
 * the mix so its largest magnitude reaches peak of full scale.
 */
#include "recipe.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <sstream>

#include "synth/patch_format.h"

namespace {

constexpr int samplesPerBlock = 320;

bool readNumber(std::istringstream& in, double& value) { return static_cast<bool>(in >> value); }

// Reads the "key value" pairs after a layer keyword.
bool parseLayer(std::istringstream& in, Layer& layer, std::string& error) {
    std::string key;
    while (in >> key) {
        if (key == "shape") {
            std::string shape;
            in >> shape;
            if (shape == "sine") layer.shape = ToneShape::Sine;
            else if (shape == "triangle") layer.shape = ToneShape::Triangle;
            else if (shape == "square") layer.shape = ToneShape::Square;
            else { error = "unknown shape '" + shape + "'"; return false; }
            // A shape is a word rather than a number, so it is handled before the number read
            // below.
            continue;
        }
        double value = 0;
        if (!readNumber(in, value)) { error = "missing number after '" + key + "'"; return false; }
        if (key == "gain") layer.gain = value;
        else if (key == "delay") layer.delay = value;
        else if (key == "attack") layer.attack = value;
        else if (key == "decay") layer.decay = value;
        else if (key == "freq") layer.freq = value;
        else if (key == "to") layer.targetFreq = value;
        else if (key == "glide") layer.glide = value;
        else if (key == "lowpass") layer.lowpass = value;
        else if (key == "highpass") layer.highpass = value;
        else if (key == "seed") layer.seed = static_cast<uint32_t>(value);
        else { error = "unknown key '" + key + "'"; return false; }
    }
    // This is checked after all pairs are read, because envelope divides by decay.
    if (layer.decay <= 0) { error = "decay must be positive"; return false; }
    return true;
}

double envelope(const Layer& layer, double t) {
    if (t < 0) return 0;
    // Linear rise from 0 to 1 over attack, then an exponential fall from 1; with attack 0 the rise
    // is skipped.
    if (t < layer.attack) return t / layer.attack;
    return std::exp(-(t - layer.attack) / layer.decay);
}

double toneWave(ToneShape shape, double phase) {
    const double s = std::sin(2 * std::numbers::pi * phase);
    switch (shape) {
    case ToneShape::Sine: return s;
    case ToneShape::Square: return s >= 0 ? 1.0 : -1.0;
    // Triangle is computed from the phase directly: 1 at phase 0, -1 at 0.5, and back to 1 at 1.
    case ToneShape::Triangle: return 4.0 * std::abs(phase - 0.5) - 1.0;
    }
    return s;
}

// One-pole smoothing coefficient for a cutoff in Hz.
double onePole(double cutoff, double rate) { return 1.0 - std::exp(-2 * std::numbers::pi * cutoff / rate); }

void addTone(const Layer& layer, double rate, std::vector<double>& mix) {
    double phase = 0;
    for (size_t i = 0; i < mix.size(); ++i) {
        const double t = static_cast<double>(i) / rate - layer.delay;
        if (t < 0) continue;
        double freq = layer.freq;
        // The pitch starts at freq and approaches targetFreq with time constant glide, covering
        // about 63% of the distance after one glide time.
        if (layer.targetFreq > 0 && layer.glide > 0)
            freq = layer.targetFreq + (layer.freq - layer.targetFreq) * std::exp(-t / layer.glide);
        mix[i] += layer.gain * envelope(layer, t) * toneWave(layer.shape, phase);
        // The phase accumulates sample by sample, so a gliding pitch stays continuous; wrapping
        // keeps it in [0, 1) for the triangle formula.
        phase += freq / rate;
        phase -= std::floor(phase);
    }
}

void addNoise(const Layer& layer, double rate, std::vector<double>& mix) {
    // The seed sets the generator's starting state, so layers with equal seeds produce equal
    // noise.
    uint32_t state = layer.seed * 2654435761u + 1;
    const double lowK = layer.lowpass > 0 ? onePole(layer.lowpass, rate) : 1.0;
    // Coefficient 1 makes low follow the white noise exactly, and 0 keeps highMemory at 0, so a
    // cutoff of 0 turns that filter off.
    const double highK = layer.highpass > 0 ? onePole(layer.highpass, rate) : 0.0;
    double low = 0, highMemory = 0;
    for (size_t i = 0; i < mix.size(); ++i) {
        const double t = static_cast<double>(i) / rate - layer.delay;
        // The generator and the filters advance on every sample, even before delay. Delay
        // therefore only silences the start: the noise at a given sample is the same whatever the
        // delay.
        state = state * 1664525u + 1013904223u;
        // The state read as a signed value and divided by 2^31 gives white noise in [-1, 1).
        const double white = static_cast<double>(static_cast<int32_t>(state)) / 2147483648.0;
        low += (white - low) * lowK;
        highMemory += (low - highMemory) * highK;
        // Subtracting the smoothed copy of low removes what lies below the highpass cutoff.
        const double band = low - highMemory;
        if (t >= 0) mix[i] += layer.gain * envelope(layer, t) * band;
    }
}

}  // namespace

std::optional<Recipe> parseRecipe(const std::string& text, std::string& error) {
    Recipe recipe;
    std::istringstream lines(text);
    std::string line;
    int lineNumber = 0;
    while (std::getline(lines, line)) {
        ++lineNumber;
        // '#' anywhere on a line starts a comment.
        line = line.substr(0, line.find('#'));
        std::istringstream in(line);
        std::string keyword;
        if (!(in >> keyword)) continue;
        const std::string where = "line " + std::to_string(lineNumber) + ": ";
        double value = 0;
        if (keyword == "tone" || keyword == "noise") {
            Layer layer;
            layer.kind = keyword == "tone" ? LayerKind::Tone : LayerKind::Noise;
            if (!parseLayer(in, layer, error)) { error = where + error; return std::nullopt; }
            recipe.layers.push_back(layer);
        } else if (!readNumber(in, value)) {
            error = where + "missing number after '" + keyword + "'";
            return std::nullopt;
        } else if (keyword == "id") recipe.id = static_cast<int>(value);
        else if (keyword == "rate") recipe.rate = static_cast<uint32_t>(value);
        else if (keyword == "blocks") recipe.blocks = static_cast<int>(value);
        else if (keyword == "peak") recipe.peak = value;
        else { error = where + "unknown statement '" + keyword + "'"; return std::nullopt; }
    }
    // These checks run after all lines are read, so statements may come in any order; their
    // messages carry no line number.
    if (recipe.id < 0 || recipe.id > 255) { error = "id must be 0 to 255"; return std::nullopt; }
    if (!synth::isSampleRecordRate(recipe.rate)) { error = "rate must be 11025, 22050 or 44100"; return std::nullopt; }
    if (recipe.blocks < 1) { error = "blocks must be at least 1"; return std::nullopt; }
    if (!(recipe.peak > 0 && recipe.peak < 1)) { error = "peak must be between 0 and 1"; return std::nullopt; }
    if (recipe.layers.empty()) { error = "no tone or noise layers"; return std::nullopt; }
    return recipe;
}

std::vector<int16_t> renderRecipe(const Recipe& recipe) {
    std::vector<double> mix(static_cast<size_t>(recipe.blocks) * samplesPerBlock, 0.0);
    const double rate = recipe.rate;
    for (const Layer& layer : recipe.layers) {
        if (layer.kind == LayerKind::Tone) addTone(layer, rate, mix);
        else addNoise(layer, rate, mix);
    }
    double largest = 0;
    for (double v : mix) largest = std::max(largest, std::abs(v));
    // Example: a largest value of 2.0 with peak 0.9 gives a scale of 0.9 × 32767 / 2 ≈ 14745. A
    // silent mix gets scale 0 and renders as zeros.
    const double scale = largest > 0 ? recipe.peak * 32767.0 / largest : 0.0;
    std::vector<int16_t> pcm(mix.size());
    std::transform(mix.begin(), mix.end(), pcm.begin(), [scale](double v) {
        // The clamp keeps the rounded value within the int16_t range before the cast.
        return static_cast<int16_t>(std::clamp(std::lround(v * scale), -32768L, 32767L));
    });
    return pcm;
}
