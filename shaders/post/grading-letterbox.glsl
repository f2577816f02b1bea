// Colour grading in HSV, gamma, and an optional (bent) letterbox.
uniform float uSaturation = 1.0;
uniform float uLuminance = 1.0;
uniform float uGamma = 1.0;
uniform float uLetterBoxBend = 0.0;
uniform float uLetterBox = 0.0;

void main() {
    vec2 uv = gl_FragCoord.xy / uResolution;
    vec4 c = texelFetch(uImages[0], ivec2(gl_FragCoord.xy), 0);
    vec3 hsv = rgb2hsv(c.rgb);
    hsv.y *= uSaturation;
    hsv.z *= uLuminance;
    vec3 rgb = pow(hsv2rgb(hsv), vec3(uGamma));
    // A falling edge one pixel wide; written with ordered edges, as smoothstep requires.
    float edge = abs(2.0 * uv.y - 1.0) + sqr(abs(2.0 * uv.x - 1.0)) * uLetterBoxBend - 1.0 + uLetterBox;
    float m = 1.0 - smoothstep(0.0, 1.0 / uResolution.y, edge);
    oc = vec4(rgb * m, c.a);
}
