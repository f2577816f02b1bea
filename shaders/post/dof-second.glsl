// Second depth-of-field pass: the two diagonals, combined by minimum. Both lines take
// their taps at the same jittered offsets, so one loop draws the jitter once for both.
void main() {
    vec2 uv = gl_FragCoord.xy / uResolution;
    float z = texture(uImages[0], uv).a;
    float r = blurRadius(z);
    vec2 rightDir = vec2(0.866, 0.5) / uResolution;
    vec2 leftDir = vec2(-0.866, 0.5) / uResolution;
    vec3 right = vec3(0.0), left = vec3(0.0);
    for (int i = 0; i < 16; i++) {
        float t = lineBlurOffset(uv, i);
        right += lineBlurTap(z, r, uv, t, rightDir);
        left += lineBlurTap(z, r, uv, t, leftDir);
    }
    focused = vec4(min(max(right / 16.0, 0.0), max(left / 16.0, 0.0)), z);
}
