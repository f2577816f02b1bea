// Lens dirt: a faint smudge noise under a thousand coloured discs, hexagons and rings,
// in screen coordinates (y from -1 to 1, x scaled by the aspect ratio).
//
// Built as it stands, one pass sums all blobs on every pixel. The start-up builds the
// same text with one of three stage macros instead, to draw each blob only where it can
// add anything: LENS_DIRT_BOUNDS writes each blob's centre and reach, LENS_DIRT_BLOB
// draws blob uBlob (the host adds them up in blob order), LENS_DIRT_FINISH adds the
// smudge to that sum. Both ways compute each blob and the finish alike.

float dirtBlobRadius(float fi) { return cub(h1(2.2 * fi - 1000.0) + 0.2) * 0.1 + 0.05; }
vec2 dirtBlobCentre(float fi) { return h2(0.8 * fi + 2000.0) * 4.0 - 2.0; }

// Colour blob fi adds at b; exactly 0 farther than 1.3 radii from its centre (a ring
// reaches 1.1 radii round a disc, 1.1 / cos 30 degrees round a hexagon's corners).
vec3 dirtBlob(vec2 b, float fi) {
    float r = dirtBlobRadius(fi);
    vec2 c = b - dirtBlobCentre(fi);
    float d;
    if (h1(0.22 * fi + 1500.0) > 0.8) {
        pR(c, h1(fi));
        d = -fHexagonCircumcircle2(c, r);
    } else {
        d = r - length(c);
    }
    if (h1(0.12 * fi + 40.0) > 0.75)
        d = (0.1 * r - abs(d)) * 2.0;
    vec4 cl = h4(fi);
    float edge = 30.0 + 30.0 * h1(fi * PI - 2000.0);
    return S(d * edge) * hsv2rgb(vec3(fract(cub(0.8 * cl.x) + 0.1), cl.y * cl.z * 0.6, cub(cl.w) / (0.5 + 80.0 * r)));
}

// The smudge and the tints over the blob sum a. Alpha is 1 plus the smudge, not a coverage value.
vec4 dirtFinish(vec2 b, vec3 a) {
    float v = 0.7 * perlin(16.0 * b + snoise(8.0 * b), 8, 2.0, 0.5)
            + 0.35 * perlin(16.0 * b + snoise(16.0 * b), 8, 2.0, 0.5);
    return vec4(a, 1.0) + pow(v, 8.0)
         + vec4(0.0, 0.01, 0.05, 0.0) * (0.5 - 0.5 * a.g)
         + vec4(0.02, 0.0, 0.01, 0.0) * (0.5 - 0.5 * a.r);
}

vec2 dirtPosition() { return (2.0 * gl_FragCoord.xy - uResolution) / uResolution.y; }

#if defined(LENS_DIRT_BOUNDS)
// Texel i of a one-row image: blob i's centre and the radius beyond which it adds nothing.
void main() {
    float fi = floor(gl_FragCoord.x);
    oc = vec4(dirtBlobCentre(fi), 1.3 * dirtBlobRadius(fi), 0.0);
}
#elif defined(LENS_DIRT_BLOB)
uniform float uBlob;
void main() { oc = vec4(dirtBlob(dirtPosition(), uBlob), 0.0); }
#elif defined(LENS_DIRT_FINISH)
// uImages[0]: the blob sum.
void main() { oc = dirtFinish(dirtPosition(), texelFetch(uImages[0], ivec2(gl_FragCoord.xy), 0).rgb); }
#else
void main() {
    vec2 b = dirtPosition();
    vec3 a = vec3(0.0);
    for (int i = 0; i < 1000; ++i) a += dirtBlob(b, float(i));
    oc = dirtFinish(b, a);
}
#endif
