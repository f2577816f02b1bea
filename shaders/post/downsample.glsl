#version 420
// Halves the input: uResolution is the destination size, so the four bilinear taps
// sit on the corners of the destination pixel and average 4 x 4 source texels.
uniform vec2 uResolution;
uniform sampler2D uImages[1];

layout(location = 0) out vec4 downsampled;

void main() {
    vec2 p = gl_FragCoord.xy;
    downsampled = 0.25 * (texture(uImages[0], (p + vec2(-0.5, -0.5)) / uResolution) +
                          texture(uImages[0], (p + vec2(0.5, -0.5)) / uResolution) +
                          texture(uImages[0], (p + vec2(0.5, 0.5)) / uResolution) +
                          texture(uImages[0], (p + vec2(-0.5, 0.5)) / uResolution));
}
