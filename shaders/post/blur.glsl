#version 420
// Separable seven-tap Gaussian. With g = 1 the input's own alpha scales the step,
// so the reflection's blur amount sets the radius per pixel.
uniform vec2 uResolution;
uniform sampler2D uImages[1];
uniform vec2 uDirection;
uniform float uBlurSize;
uniform float g = 0.0;

layout(location = 0) out vec4 blurred;

const float kBlurWeights[7] = float[7](0.0205, 0.0855, 0.232, 0.324, 0.232, 0.0855, 0.0205);

void main() {
    vec2 uv = gl_FragCoord.xy / uResolution;
    vec4 centre = texture(uImages[0], uv);
    vec2 stepSize = uDirection / uResolution * uBlurSize * mix(1.0, centre.a, g);
    // Where the step is zero (the reflection's blur amount is zero wherever nothing
    // reflects) every tap reads the centre. The outer taps, in pairs, are a loop whose
    // trip count is set per pixel, so such pixels skip them: a software rasteriser would
    // run both sides of an if, but leaves a loop once no pixel of its group needs a trip.
    bool still = stepSize == vec2(0.0);
    vec4 total = (still ? 1.0 : kBlurWeights[3]) * centre;
    for (int pair = still ? 3 : 0; pair < 3; pair++) {
        float weight = pair == 0 ? kBlurWeights[2] : (pair == 1 ? kBlurWeights[1] : kBlurWeights[0]);
        vec2 offset = float(pair + 1) * stepSize;
        total += weight * (texture(uImages[0], uv - offset) + texture(uImages[0], uv + offset));
    }
    blurred = total;
}
