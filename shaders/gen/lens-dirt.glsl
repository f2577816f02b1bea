// Lens dirt: a faint smudge noise under a thousand coloured discs, hexagons and rings,
// in screen coordinates (y from -1 to 1, x scaled by the aspect ratio).
void main()
{
    vec2 b = (2.0 * gl_FragCoord.xy - uResolution) / uResolution.y;
    float v = 0.7 * perlin(16.0 * b + snoise(8.0 * b), 8, 2.0, 0.5)
            + 0.35 * perlin(16.0 * b + snoise(16.0 * b), 8, 2.0, 0.5);

    vec3 a = vec3(0.0);
    for (int i = 0; i < 1000; ++i) {
        float fi = float(i);
        float r = cub(h1(2.2 * fi - 1000.0) + 0.2) * 0.1 + 0.05;
        vec2 c = b - (h2(0.8 * fi + 2000.0) * 4.0 - 2.0);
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
        a += S(d * edge) * hsv2rgb(vec3(fract(cub(0.8 * cl.x) + 0.1), cl.y * cl.z * 0.6, cub(cl.w) / (0.5 + 80.0 * r)));
    }

    // Alpha is 1 plus the smudge, not a coverage value.
    oc = vec4(a, 1.0) + pow(v, 8.0)
       + vec4(0.0, 0.01, 0.05, 0.0) * (0.5 - 0.5 * a.g)
       + vec4(0.02, 0.0, 0.01, 0.0) * (0.5 - 0.5 * a.r);
}
