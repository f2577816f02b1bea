// Noise library: value noise, cell noise and their fractal sums.

// Tiled value noise with s cells per unit of v; lattice coordinates wrap at s.
float snoise(float v, float s) {
    v *= s;
    float f = floor(v);
    v -= f;
    v = v * v * (3.0 - 2.0 * v);
    return mix(h1(mod(f, s) + 11.0), h1(mod(f + 1.0, s) + 11.0), v);
}
float snoise(vec2 v, vec2 s) {
    v *= s;
    vec2 f = floor(v);
    v -= f;
    v = v * v * (3.0 - 2.0 * v);
    float a = h1(mod(f, s) + 11.0);
    float b = h1(mod(f + vec2(1.0, 0.0), s) + 11.0);
    float c = h1(mod(f + vec2(0.0, 1.0), s) + 11.0);
    float d = h1(mod(f + vec2(1.0, 1.0), s) + 11.0);
    return mix(mix(a, b, v.x), mix(c, d, v.x), v.y);
}

// Untiled value noise, one cell per unit.
float snoise(float v) {
    float f = floor(v);
    v -= f;
    v = v * v * (3.0 - 2.0 * v);
    return mix(h1(f), h1(f + 1.0), v);
}
float snoise(vec2 v) {
    vec2 f = floor(v);
    v -= f;
    v = v * v * (3.0 - 2.0 * v);
    float a = h1(f);
    float b = h1(f + vec2(1.0, 0.0));
    float c = h1(f + vec2(0.0, 1.0));
    float d = h1(f + vec2(1.0, 1.0));
    return mix(mix(a, b, v.x), mix(c, d, v.x), v.y);
}

vec2 _wrap(vec2 v, vec2 s) {
    return mix(mod(v, s), v + s, lessThan(v, vec2(0.0)));
}

// Tiled cell noise: x is the squared distance to the nearest feature point.
vec2 worley(vec2 v, vec2 s) {
    vec2 n = floor(v * s);
    vec2 f = fract(v * s);
    float m = 8.0;
    for (int j = -1; j <= 1; j++) {
        for (int i = -1; i <= 1; i++) {
            vec2 g = vec2(i, j);
            vec2 r = g - f + h2(_wrap(n + g, s));
            m = min(m, dot(r, r));
        }
    }
    return vec2(m, 0.0);
}

// Fractal sums. The tiled form raises the cell count instead of scaling v, so every
// octave stays tiled when f is a whole number.
#define FBM(l,c,q) float l(c v, int n, float f, float w) { float t = 0.0, o = 0.0, a = 1.0; for (int i = 0; i < n; i++) { t += q(v).x * a; o += a; a *= w; v *= f; } return t / o; }
#define FBM_TILED(l,c,q) float l(c v, c s, int n, float f, float w) { v = mod(v, s); float t = 0.0, o = 0.0, a = 1.0; for (int i = 0; i < n; i++) { t += q(v, s).x * a; o += a; a *= w; s *= f; } return t / o; }

FBM(perlin, vec2, snoise)
FBM_TILED(perlin, float, snoise)
FBM_TILED(perlin, vec2, snoise)
float perlin(vec2 v, float s, int n, float f, float w) { return perlin(v, vec2(s), n, f, w); }
FBM_TILED(billows, vec2, worley)
