// Materials of the canyon and the cannon: glowing strata on the walls with moss that
// grows glossy and lights up as the music goes on, chase lights around the base and
// along the barrel, and glyph markings drawn from hashes.
uniform vec3 uCannonLightSettings; // x band saturation and base chase strength, y band brightness, z band phase
uniform float uCreditColor;        // exactly 1: the strata cycle through the rainbow

// Three-dimensional cell noise over the 27 cells around v (k, j, i from -1 to 1, k
// outermost), or over none with `cells` 0: (squared distance to the nearest feature point,
// that point). Each cell's feature point is h3 of its lattice point, taken from the hash's
// fractions of the three lattice lines through it along each axis (LatticeHash3): nine of
// them serve all 27 cells, for v of size below 16000. The outer loop runs no time with
// `cells` 0, so a block of pixels that needs no cells skips it.
vec4 W(vec3 v, int cells) {
    vec3 n = floor(v);
    vec3 f = fract(v);
    const vec3 factors = vec3(0.1099, 0.1030, 0.0973);
    vec3 lines[3] = vec3[3](fract((n - 1.0) * factors), fract(n * factors), fract((n + 1.0) * factors));
    float m = 8.0;
    vec3 feature = vec3(0.0);
    for (int k = 0; k < (cells == 0 ? 0 : 3); k++) {
        for (int j = 0; j < 3; j++) {
            for (int i = 0; i < 3; i++) {
                vec3 g = vec3(i, j, k) - 1.0;
                vec3 o = LatticeHash3(vec3(lines[j].y, lines[k].z, lines[i].x));
                vec3 r = g - f + o;
                float e = dot(r, r);
                if (e < m) {
                    m = e;
                    feature = n + g + o;
                }
            }
        }
    }
    return vec4(m, feature);
}

vec4 W(vec3 v) { return W(v, 27); }

// Value noise snoise(v) from LatticeHash3, for v of size below 16000.
float LatticeNoise(vec2 v) {
    vec2 f = floor(v);
    v -= f;
    v = v * v * (3.0 - 2.0 * v);
    // h1 of (x, y) takes fract(y 0.1030), fract(x 0.0973) and fract(y 0.1099).
    vec2 x = fract(vec2(f.x, f.x + 1.0) * 0.0973);
    vec4 y = fract(vec4(f.y, f.y, f.y + 1.0, f.y + 1.0) * vec4(0.1030, 0.1099, 0.1030, 0.1099));
    float a = LatticeHash3(vec3(y.x, x.x, y.y)).x;
    float b = LatticeHash3(vec3(y.x, x.y, y.y)).x;
    float c = LatticeHash3(vec3(y.z, x.x, y.w)).x;
    float d = LatticeHash3(vec3(y.z, x.y, y.w)).x;
    return mix(mix(a, b, v.x), mix(c, d, v.x), v.y);
}

// Blobs of moss around cell points; false where there is none. With `cells` 0 the cell
// noise takes no cell (see W): for hits that need no moss. Generated textures have no
// mipmaps: the level-0 lookup is the filtered one, and it needs no derivatives.
bool MossMaterial(vec3 p, out M m, out float weight, int cells) {
    vec4 w = W(20.0 * p, cells);
    vec4 T = textureLod(uImages[1], w.yw / 20.0 * 0.02, 0.0);
    float r = 0.02 + T.z - sqrt(w.x) / 20.0;
    m = M(vec3(0.0), vec3(0.0), 0.0, 0.0, 0.0, 0.0, 0.0);
    weight = 0.0;
    if (r < 0.0) return false;
    weight = S(300.0 * r * (T.y - 0.5));
    float e = S(1.0 - w.x * T.x);
    float growth = quad(S(uBeats / 80.0));
    float glow = smoothstep(0.8, 1.0, LatticeNoise(0.5 * w.yw + 0.4 * uSeconds)) * growth;
    m = M(2.0 * e * vec3(0.5, 0.25, 0.2), hsv2rgb(0.15, 1.0, glow), 0.1 + 0.2 * growth, 0.4 - 0.2 * growth, 0.0, 0.0,
          0.5);
    return true;
}

bool MossMaterial(vec3 p, out M m, out float weight) { return MossMaterial(p, m, weight, 27); }

// Distance from p to the stroke from pen to pen + stroke; the pen moves on.
float C(vec2 p, inout vec2 pen, vec2 stroke) {
    vec2 a = p - pen;
    float t = S(dot(a, stroke) / dot(stroke, stroke));
    pen += stroke;
    return length(a - stroke * t);
}

// Pseudo-glyphs: two mirrored rows of six glyphs, each up to six strokes chosen by hashes
// of the seed. Glyphs toward the ends of a row are shorter. Only the first `rows` rows are
// drawn: none (a loop of no trips) for hits that show no glyphs.
float B(vec2 p, float seed, int rows) {
    float distance = 1000.0;
    for (int y = 0; y < rows; y++) {
        p.y = -p.y;
        for (int x = 0; x < 6; x++) {
            float k = float(x - 3);
            vec2 pen = vec2(0.15 * k, 0.0);
            for (int i = 0; i < 6; i++) {
                float n = float(i + 6 * x + 36 * y);
                int state = int(pow(h1(seed + 0.12 * n), 3.0 - abs(4.0 * k) / 6.0) * 6.999) - 1;
                float r = h1(seed + 1.211 * n);
                if (i == 0 || state < 1) {
                    distance = min(distance, C(p, pen, vec2(0.0, 0.1 * r + 0.05)));
                } else if (state == 1) {
                    distance = min(distance, C(p, pen, vec2(0.05, 0.05)));
                } else if (state == 2) {
                    distance = min(distance, C(p, pen, vec2(-0.05, 0.05)));
                } else if (state == 3) {
                    break;
                } else if (state == 4) {
                    distance = min(distance, length(p - pen) - (0.05 * r - 0.02));
                    break;
                } else {
                    float e = length(p - pen) - 0.05 * r + 0.02;
                    distance = min(max(distance, -e), abs(e));
                    break;
                }
            }
        }
    }
    return distance;
}

float B(vec2 p, float seed) { return B(p, seed, 2); }

// `cells`: see MossMaterial.
M TerrainMaterial(Hit h, int cells) {
    float y = h.b.y;
    float flat_ = smoothstep(0.8, 1.0, h.c.y);
    vec3 strata = uCreditColor == 1.0 ? hsv2rgb(0.3 * y + 0.25 * uBeats, 0.8, 1.6) : vec3(1.0, 0.5, 1.0);
    vec3 albedo =
        mix(vec3(0.01, 0.0, 0.05), mix(vec3(0.2, 0.1, 0.2), vec3(0.7, 0.15, 0.5), S(0.5 * (3.0 - y) - 0.2)), flat_);
    float band = TerrainNoise(20.0 * y + 0.1 * uBeats + 6.0 * LatticeNoise(0.4 * h.b.xz + 0.03 * uBeats));
    M m = M(albedo, strata * quad(band) * (1.0 - flat_), 0.0, 0.0, 0.0, 0.0, 0.0);
    M moss;
    float weight;
    if (MossMaterial(h.b, moss, weight, cells)) m = MixMaterial(m, moss, weight);
    return m;
}

// Every kind's work runs on every pixel (both sides of a branch run), so the cell noise of
// the moss and the barrel's glyphs, the dearest, run only for their own hits (a miss has a
// zero normal).
M GetMaterial(Hit h) {
    int id = int(h.d.w);
    vec4 d = h.d;
    bool missed = h.c == vec3(0.0);
    bool terrain = !missed && id != 0 && id != 1 && (id < 4 || id > 9);
    // The free wheel's ring and its fins share their angle about the axle.
    float theta = atan(d.y, d.z);
    if (id == 0 || id == 1) return RoadMaterial(h);
    if (id == 4) {
        // Free wheel's ring: metal wearing off into dark paint, two glowing grooves.
        vec4 s = textureLod(uImages[0], vec2(0.05 * theta, 4.0 * d.x), 0.0);
        float k = S(20.0 * length(d.yz) - 1.2 + 0.7 * s.z - 0.25 * s.x);
        vec3 glow = 6.0 * vec3(0.2, 0.8, 1.0) * smoothstep(0.063, 0.058, length(d.yz)) *
                    smoothstep(0.007, 0.002, abs(abs(d.x) - 0.037));
        return M(mix(vec3(0.7, 0.8, 1.0), vec3(0.15, 0.1, 0.2), k), glow, 0.7 - 0.6 * k, 0.2 + 0.3 * k, 0.0, 0.0,
                 1.0 - k);
    }
    if (id == 5) {
        // Cannon base: radial stripes on the disc with a light chasing around it.
        vec2 q = d.xz;
        float sector = pModPolar(q, 80.0);
        float stripe = step(0.87, fract(q.y)) * step(6.0, q.x);
        if (!(q.x < 7.6 || d.y < -4.3)) stripe = 0.0;
        float chase = stripe * fract(0.1 * sector - 0.125 * uBeats);
        vec3 glow = vec3(0.5, 1.3, 1.5) * (0.05 * stripe + sqr(chase * smoothstep(1.0, 0.7, chase)) * uCannonLightSettings.x);
        return M(vec3(0.3, 0.5, 0.6), glow, 0.0, 0.0, 0.0, 0.0, 0.0);
    }
    if (id == 6) {
        float notch = 1.0 - smoothstep(0.02, 0.08, abs(sin(5.0 * theta + smoothstep(0.02, 0.04, abs(d.x)))));
        return M(vec3(0.4, 0.9, 1.0), 2.0 * vec3(0.5, 1.5, 2.0) * notch, 0.4, 0.3, 0.0, 0.0, 0.0);
    }
    if (id == 7) return M(vec3(0.3, 0.3, 0.2), vec3(0.0), 0.8, 0.5, 0.0, 0.0, 1.0);
    if (id == 8) {
        // Barrel: light bands chasing along the axis, and glyph markings.
        float n = floor(6.0 * d.y);
        float pulse = quad(max(0.0, fract(0.1 * n - uCannonLightSettings.z + 0.2 * h1(n)) - 0.4));
        pulse = 16.0 * pulse * smoothstep(1.0, 0.0, pulse);
        pulse = 2.0 * pulse * pulse;
        vec2 g = d.xy * 0.25;
        float seed = pModMirror1(g.y, 1.0);
        float marks = 0.5 * smoothstep(0.004, 0.002, B(g, seed, !missed && id == 8 ? 2 : 0));
        vec3 glow = vec3(marks) + pulse * hsv2rgb(0.01 * n, uCannonLightSettings.x, uCannonLightSettings.y);
        return M(vec3(0.4, 0.9, 1.0), glow, 0.6, 0.4, 0.0, 0.0, 0.0);
    }
    if (id == 9) return M(vec3(0.0, 0.5, 1.0), vec3(0.0), 0.6, 0.4, 0.0, 0.0, 0.0);
    return TerrainMaterial(h, terrain ? 27 : 0);
}
