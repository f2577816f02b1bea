// Second depth-of-field pass: the two diagonals, combined by minimum. Both lines take
// their taps at the same jittered offsets, drawn once for both. Pixels whose taps stay
// near sum them from the 3 x 3 texels around them; the others read all 16 per line
// (trip counts per pixel), the two lines in step.
void main() {
    vec2 uv = gl_FragCoord.xy / uResolution;
    ivec2 p = ivec2(gl_FragCoord.xy);
    float z = texture(uImages[0], uv).a;
    float r = blurRadius(z);
    vec2 kept = keptDistances(r);
    vec4 centre = texelNear(p);
    vec4 west = texelNear(p + ivec2(-1, 0)), east = texelNear(p + ivec2(1, 0));
    vec4 south = texelNear(p + ivec2(0, -1)), north = texelNear(p + ivec2(0, 1));
    vec4 southWest = texelNear(p + ivec2(-1, -1)), southEast = texelNear(p + ivec2(1, -1));
    vec4 northWest = texelNear(p + ivec2(-1, 1)), northEast = texelNear(p + ivec2(1, 1));
    float farthest = max(max(max(blurRadius(west.a), blurRadius(east.a)), max(blurRadius(south.a), blurRadius(north.a))),
                         max(max(blurRadius(southWest.a), blurRadius(southEast.a)),
                             max(blurRadius(northWest.a), blurRadius(northEast.a))));
    const vec2 kSlant = vec2(0.866, 0.5);
    bool near = tapsStayNear(r, farthest, kSlant.x);

    // Taps before the centre lie south-west of it on the right line and south-east on
    // the left one; taps after it north-east and north-west.
    vec4 slopeSW = cellSlope(kSlant, centre, west, south), curveSW = cellCurve(kSlant, centre, west, south, southWest);
    vec4 slopeSE = cellSlope(kSlant, centre, east, south), curveSE = cellCurve(kSlant, centre, east, south, southEast);
    vec4 slopeNE = cellSlope(kSlant, centre, east, north), curveNE = cellCurve(kSlant, centre, east, north, northEast);
    vec4 slopeNW = cellSlope(kSlant, centre, west, north), curveNW = cellCurve(kSlant, centre, west, north, northWest);
    vec2 sumsSW = vec2(0.0), sumsSE = vec2(0.0), sumsNE = vec2(0.0), sumsNW = vec2(0.0);
    for (int i = 0; i < kLineTaps / 2; i++) {
        float t = lineBlurOffset(uv, i);
        addNearTap(z, kept, r, t, centre.a, slopeSW.a, curveSW.a, sumsSW);
        addNearTap(z, kept, r, t, centre.a, slopeSE.a, curveSE.a, sumsSE);
    }
    for (int i = kLineTaps / 2; i < kLineTaps; i++) {
        float t = lineBlurOffset(uv, i);
        addNearTap(z, kept, r, t, centre.a, slopeNE.a, curveNE.a, sumsNE);
        addNearTap(z, kept, r, t, centre.a, slopeNW.a, curveNW.a, sumsNW);
    }
    vec3 right = vec3(0.0), left = vec3(0.0);
    if (near) {
        right = 16.0 * centre.rgb + slopeSW.rgb * sumsSW.x + curveSW.rgb * sumsSW.y + slopeNE.rgb * sumsNE.x +
                curveNE.rgb * sumsNE.y;
        left = 16.0 * centre.rgb + slopeSE.rgb * sumsSE.x + curveSE.rgb * sumsSE.y + slopeNW.rgb * sumsNW.x +
               curveNW.rgb * sumsNW.y;
    }

    vec2 rightDir = vec2(kSlant.x, kSlant.y) / uResolution;
    vec2 leftDir = vec2(-kSlant.x, kSlant.y) / uResolution;
    float rightShift = 0.0, leftShift = 0.0;
    bool rightRetaking = false, leftRetaking = false;
    bool rightDone = false, leftDone = false;
    for (int i = near ? kLineTaps : 0; i < kLineTaps;) {
        float t = lineBlurOffset(uv, i);
        if (!rightDone) {
            if (!rightRetaking) rightShift = t * r;
            rightDone = lineTapRead(z, kept, uv, rightDir, t, rightShift, rightRetaking, right);
        }
        if (!leftDone) {
            if (!leftRetaking) leftShift = t * r;
            leftDone = lineTapRead(z, kept, uv, leftDir, t, leftShift, leftRetaking, left);
        }
        if (rightDone && leftDone) {
            rightDone = false;
            leftDone = false;
            i++;
        }
    }
    focused = vec4(min(max(right / 16.0, 0.0), max(left / 16.0, 0.0)), z);
}
