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
    vec2 stepSize = uDirection / uResolution * uBlurSize * mix(1.0, texture(uImages[0], uv).a, g);
    vec4 total = vec4(0.0);
    for (int d = 0; d < 7; d++) {
        total += kBlurWeights[d] * texture(uImages[0], uv + float(d - 3) * stepSize);
    }
    blurred = total;
}
