// First depth-of-field pass: the vertical line. Pixels whose taps stay near sum them from
// three texels; the others read all 16 (trip counts per pixel).
void main() {
    vec2 uv = gl_FragCoord.xy / uResolution;
    ivec2 p = ivec2(gl_FragCoord.xy);
    float z = texture(uImages[0], uv).a;
    float r = blurRadius(z);
    vec2 kept = keptDistances(r);
    vec4 centre = texelNear(p);
    vec4 below = texelNear(p - ivec2(0, 1));
    vec4 above = texelNear(p + ivec2(0, 1));
    bool near = tapsStayNear(r, max(blurRadius(below.a), blurRadius(above.a)), 1.0);

    // Along a vertical line through texel centres the blend is linear (no curve).
    vec4 belowSlope = below - centre, aboveSlope = above - centre;
    vec2 belowSums = vec2(0.0), aboveSums = vec2(0.0);
    for (int i = 0; i < kLineTaps / 2; i++) addNearTap(z, kept, r, lineBlurOffset(uv, i), centre.a, belowSlope.a, 0.0, belowSums);
    for (int i = kLineTaps / 2; i < kLineTaps; i++) addNearTap(z, kept, r, lineBlurOffset(uv, i), centre.a, aboveSlope.a, 0.0, aboveSums);
    vec3 total = near ? 16.0 * centre.rgb + belowSlope.rgb * belowSums.x + aboveSlope.rgb * aboveSums.x : vec3(0.0);

    vec2 dir = vec2(0.0, 1.0) / uResolution;
    bool retaking = false;
    float shift = 0.0;
    for (int i = near ? kLineTaps : 0; i < kLineTaps;) {
        float t = lineBlurOffset(uv, i);
        if (!retaking) shift = t * r;
        if (lineTapRead(z, kept, uv, dir, t, shift, retaking, total)) i++;
    }
    focused = vec4(max(total / 16.0, 0.0), z);
}
