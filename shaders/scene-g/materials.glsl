// Materials of the night city: asphalt and cars, glowing shop fronts, the twinkling
// lattice tower, the bridge with its lit pylons and cables, the dancing cars, and the
// building facades with lit windows, warning lights and animated storefront signs.
uniform vec3 uCannonLightSettings;  // declared for the shared uniform set; unused here

// 1 at the centre of the unit square, 0 on its edges.
float V(vec2 uv) { return pow(16.0 * uv.x * uv.y * (1.0 - uv.x) * (1.0 - uv.y), 0.25); }

// ---- Two-dimensional helpers of the sign painters ------------------------------------
// Masks are 0 inside the shape and 1 outside, ready to be used as mix weights.
float C(vec2 p, float r) { return length(p) <= r ? 0.0 : 1.0; }
float RS(vec2 p, vec2 s, float r) { return fBox2(p, s) - r <= 0.0 ? 0.0 : 1.0; }
float P(vec2 p, vec2 x, vec2 y) { return abs(dot(p, x)) <= 1.0 && abs(dot(p, y)) <= 1.0 ? 0.0 : 1.0; }

// Soft subtraction of b from a.
float FS(float a, float b, float r) {
    float e = max(r - abs(a + b), 0.0);
    return max(a, -b) + e * e / (4.0 * r);
}

// A spiral band inside a small disc.
float fSpiral(vec2 p, float slope) {
    float l = length(p);
    float s = 2.0 * abs(fract((atan(p.y, p.x) + 0.5) / TAU + l / slope) - 0.5);
    return max(l - 0.14 - 0.08 * p.y, s - 0.45);
}

// Distance from a to the segment from b to c.
float H(vec2 a, vec2 b, vec2 c) {
    vec2 ab = a - b, cb = c - b;
    return length(ab - cb * S(dot(ab, cb) / dot(cb, cb)));
}

// The stroke-font atlas: the storefront words are glyph cells of its layers.
vec4 Atlas(vec2 a, float bias) { return texture(uImages[3], a, bias); }

// LED-dot screen over a sign face, uv in [0, 1]^2: a grid of 28 x 8 dots per unit of width,
// brightest in the middle of the face, single dots flashing once a second each.
float LSD(vec2 uv, float seed, float width) {
    float f = V(uv);
    vec2 k = uv * vec2(28.0 * width, 8.0 * width);
    f *= 4.0 * pow(h1(floor(k) + seed + floor(h1(floor(k)) + uSeconds)), 32.0) + 1.0;
    vec2 g = abs(sin(PI * k));
    return max(0.0, f * smoothstep(-0.5, 0.5, g.x * g.y));
}

// A watermelon in three stages that cycle every two beats: whole, cut open, bitten.
vec3 Watermelon(vec2 u, float width, float phase) {
    int stage = int(0.5 * uBeats + 3.0 * phase) % 3;
    vec3 background = mix(vec3(0.02, 0.06, 0.0), vec3(1.0, 1.0, 0.0),
                          0.4 * step(0.8, fract(2.0 * atan(u.x, u.y) + 0.1 * floor(uBeats))));
    vec3 rind = mix(vec3(0.2, 0.7, 0.1), vec3(0.05, 0.3, 0.05),
                    smoothstep(0.4, 0.6, sin(15.0 * u.x + snoise(30.0 * u.y + 30.0 * h1(floor(15.0 * u.x / TAU))))));
    vec3 c = mix(rind, background, C(u, 0.8));
    if (stage == 0) return c;
    c = mix(vec3(0.6, 0.1, 0.2), c, C(u, 0.6));
    vec2 s = u;
    float sector = pModPolar(s, 10.0);
    s.x -= 0.2 * h1(0.13 * sector + 1.0) + 0.2;
    s.y = abs(s.y) + 0.02;
    c = mix(vec3(0.0), c, C(s, 0.05));
    if (stage == 1) return c;
    vec2 bite = u;
    bite.x -= 0.6 - cub(abs(bite.y));
    bite.y = abs(abs(bite.y) - 0.3) - 0.15;
    return mix(background, c, C(bite, 0.3));
}

// A piece of sushi that wobbles, and its name from the atlas glowing blue in the corner.
vec3 Sushi(vec2 u, float width) {
    vec2 a = clamp((0.5 * u + 0.5) * vec2(1.0 / 7.0, 2.0 / 7.0), 0.0, 0.125);
    u.y += 0.05 * sin(3.0 * u.x + uSeconds);
    u.x += 0.05 * sin(3.0 * u.y + uSeconds);
    u.y -= 0.3;
    u *= 0.4;
    u.y += 0.3 * u.x * u.x;
    vec3 c = mix(vec3(1.0, 0.9, 0.9),
                 mix(vec3(0.7, 0.6, 0.6), vec3(0.0, 0.02, 0.06), RS(u - vec2(0.03, -0.02), vec2(0.2, 0.0), 0.13)),
                 RS(u, vec2(0.2, 0.0), 0.12));
    float g = 40.0 * u.x + 150.0 * abs(u.y - 0.06);
    float tone = 0.5 * cos(67.0 * floor(g / PI)) + 0.5;
    float fat = smoothstep(0.8, 1.0, sin(g));
    c = mix(vec3(1.0, 0.4, 0.5) + vec3(0.0, 0.2, 0.1) * tone + fat, c,
            P(u - vec2(0.0, 0.1), vec2(0.0, 12.0), vec2(3.0, -4.0)));
    c = mix(vec3(0.8, 0.3, 0.4), c, P(u - vec2(0.03, 0.08), vec2(0.0, 12.0), vec2(3.0, -4.0)));
    return c + vec3(0.3, 0.6, 1.0) * S(smoothstep(0.4, 0.2, Atlas(a, -10.0).w));
}

// A pink figure on dark red chevron bands that step with the beat, with one word of the
// atlas drawn in heavy strokes.
vec3 Bar(vec2 u, float width) {
    u *= 0.5;
    float bands = H(vec2(abs(u.x) - 0.25, u.y), vec2(-0.9, -1.0), vec2(0.0, 0.25)) - 0.2;
    vec3 background = vec3(0.5, 0.0, 0.1) * fract(0.25 * floor(8.0 * bands + floor(uBeats)));
    u.x -= 0.2;
    vec2 st = u;
    vec2 word = vec2(0.4 * u.x + 0.47, 0.6 * u.y + 0.35 + 0.625);
    float t = 1.0;
    if (word.x > 0.0 && word.x < 1.0 && word.y > 0.75 && word.y < 0.875)
        t = smoothstep(0.9, 1.5, Atlas(word, 0.0).z);
    // Body.
    pR(u, radians(-25.0));
    float d = fCapsule2(u, 0.09, 0.1);
    d = FS(d, fCapsule2(u + vec2(-0.024, 0.15), 0.05, 0.1), 0.03);
    // Legs.
    u = st + vec2(0.16, 0.15);
    d = fOpUnionSoft(d, fCapsule2(u, 0.058, 0.08), 0.1);
    u += vec2(0.0, 0.09);
    pR(u, radians(-3.0));
    d = FS(d, fCapsule2(u, 0.039, 0.08), 0.03);
    // Head.
    u = st + vec2(0.26, -0.07);
    pR(u, radians(35.0));
    d = fOpUnionSoft(d, fOpUnionSoft(fCapsule2(u.yx, 0.0, 0.05), C(u.yx, 0.08), 0.22), 0.08);
    // Two thin strokes.
    vec2 k = u.yx + vec2(0.006, 0.0);
    d = min(d, fCapsule2(k, 0.003, 0.125));
    k = abs(k);
    pR(k.yx, radians(6.0));
    k.x -= 0.004;
    d = min(d, fCapsule2(k, 0.003, 0.12));
    // Eyes.
    u.x = abs(u.x) - 0.04;
    pR(u, radians(25.0));
    k = u;
    u.y = abs(u.y + 0.01) + 0.01;
    d = max(d, -(length(u) - 0.03));
    pR(k, radians(-10.0));
    k.y += 0.01;
    k.x = abs(k.x) + 0.01;
    d = min(d, length(k) - 0.02);
    // Arm.
    pR(u, radians(-50.0));
    u.x += 0.03;
    d = min(d, max(fCapsule2(u, 0.02, 0.08), length(st + vec2(0.33, -0.17)) - 0.09));
    // Curl and stem.
    float d1 = fSpiral(1.1 * (st - vec2(0.04, 0.36)), 0.1);
    k = st - vec2(0.13, 0.25);
    pR(k, radians(-20.0));
    d = fOpUnionSoft(d, fOpUnionSoft(d1, fCapsule2(k, 0.015, 0.1), 0.06), 0.08);
    // Inside the figure, and anywhere on the word's strokes.
    float mask = step(0.0, -d * t);
    return mix(background, vec3(1.0, 0.5, 1.0), mask);
}

// A red ball on a stick over a grey bowl, swinging between three positions on the beat.
vec3 Lollipop(vec2 u, float width) {
    vec3 c = mix(vec3(0.4, 0.15, 0.0), vec3(0.0), step(0.2, fract(0.4 * (u.x + u.y) - 0.4 * floor(uBeats))));
    vec2 q = vec2(abs(u.x) + 0.4 * (u.y + 0.4), u.y);
    c = mix(vec3(0.3), mix(vec3(0.1), c, RS(q + vec2(0.0, 0.6), vec2(0.5, 0.1), 0.1)),
            RS(q + vec2(0.0, 0.4), vec2(0.5, 0.15), 0.1));
    q.x *= 0.5;
    c = mix(vec3(0.2), c, C(q + vec2(0.0, 0.38), 0.08));
    vec2 v = u + vec2(0.0, 0.35);
    pR(v, fract(0.3333 * floor(uBeats)) - 0.6666);
    v.y -= 0.35;
    if (C(v - vec2(0.0, 0.6), 0.2) == 0.0) return vec3(1.0, 0.0, 0.1);
    if (C(v - vec2(0.0, 0.55), 0.25) == 0.0) return vec3(0.05, 0.0, 0.15);
    if (RS(v, vec2(0.0, 0.35), 0.08) == 0.0) return vec3(0.5);
    return c;
}

// Facades (id 9) and warning lights (id 100). The record holds the building's
// (half-width x, height, half-width z); the position is already mirrored above the water.
M Buildings(Hit h) {
    vec3 n = h.c, v = -h.a.b;
    if (int(h.d.w) == 100)  // red, brighter with distance so that it stays visible
        return M(vec3(0.0), hsv2rgb(0.0, 0.98, 100.0 + 10.0 * h.e), 0.0, 0.0, 0.0, 0.0, 0.0);
    float ny = abs(n.y);
    float facing = S(dot(v, n));
    vec3 cp = vec3(h.b.x / 4.0 + 0.5, h.b.z / 4.0 + 0.5, h.b.y - 1.2);
    vec2 rb = h2(floor(cp.xy));
    // Lit windows glow in each building's own colour temperature, on walls only.
    vec3 w = textureTwo(uImages[4], 0.5 * h.b, n).xyz;
    vec3 lights = textureTwo(uImages[5], h.b / 16.0, n).zyx * facing;
    vec3 windows = ColorFromKelvin(150.0 * rb.y + 25.0) * lights * w.y * w.z * (1.0 - ny);
    vec3 wall = vec3(0.1 * w.x * facing);
    vec3 storefront = vec3(0.0);
    float level = floor(h.b.y - 1.2);
    if (n.y <= 0.1 && level + 2.2 <= h.d.y) {
        vec3 cell = vec3(floor(h.b.x / 4.0 + 0.5), floor(h.b.z / 4.0 + 0.5), level);
        if (h1(cell.xy) > 0.7 && h1(1.1 * cell) > 0.4) {
            // 0 to 1 across the building and up the floor.
            vec2 margin = 1.0 - 2.0 * h.d.xz / 4.0;
            cp.xy = (fract(cp.xy) - margin / 2.0) / (1.0 - margin);
            cp.z = fract(cp.z);
            float width = 2.0 * h.d.x, mirror = -sign(cp.y - 0.5);
            vec2 uv = cp.xz;
            if (abs(cp.x - 0.5) > abs(cp.y - 0.5)) {  // a face across x
                width = 2.0 * h.d.z;
                uv = cp.yz;
                mirror = sign(cp.x - 0.5);
            }
            vec2 u = 2.0 * uv - 1.0;
            u.x *= width * mirror;  // reads the right way on every face
            float r = h1(cell);
            int painter = int(3.999 * r);
            if (painter == 0) storefront = Watermelon(u, width, h1(r));
            else if (painter == 2) storefront = Bar(u, width);
            else if (painter == 3) storefront = Lollipop(u, width);
            else storefront = Sushi(u, width);
            storefront *= 0.5 + 0.5 * LSD(uv, h1(cell), width);
        }
    }
    return M(wall + 0.2 * ny, windows + storefront, w.y * (1.0 - ny), 0.2, 0.0, 0.0, 0.0);
}

// The tower: red with white bands above 15, lattice trusses with a warm glow, point lights
// in bands that twinkle anew every second.
M TowerMaterial(Hit h) {
    vec3 n = h.c;
    float y = h.b.y;
    bool acrossX = abs(n.x) > abs(n.z);
    vec3 red = vec3(1.0, 0.0, 0.0), white = vec3(1.0), orange = vec3(1.0, 0.3, 0.1);
    vec3 albedo = mix(red, white, smoothstep(-0.1, 0.1, sin(y - 1.2)) * step(15.0, y));
    vec3 glow = mix(red, orange, S(0.1 * y));
    vec2 c = 2.0 * vec2(acrossX ? h.b.z : h.b.x, y);
    glow *= pow(V(fract(c)), 16.0) * 2.0 *
            (1.0 + 128.0 * quad(snoise(floor(c) + floor(uSeconds + h1(floor(c)))))) *
            step(0.75, sin(TAU * 0.25 * (y - 0.2) - PI / 4.0));
    vec3 s = abs(h.b + vec3(60.0, 0.0, 0.0)) + vec3(0.05, 0.0, -0.05);
    s.xz *= 0.1 * s.y;
    vec2 uv = vec2(acrossX ? s.z : s.x, 1.5 * s.y);
    if ((s.y > 17.5 && s.y < 27.0) || s.y < 15.5) {
        // Trusses: verticals, diagonals and horizontals.
        float lattice = max(1.0 - step(0.1, fract(uv.x)), max(step(0.9, fract(uv.x + uv.y)), step(0.9, fract(uv.y))));
        albedo *= 0.4 + 0.7 * lattice;
        glow += 0.5 * orange * cub(snoise(y - 2.0)) * (0.5 + lattice);
    } else {
        albedo *= 0.7 * fract(uv.x) + 0.4;  // the deck zones
    }
    return M(8.0 * (albedo + glow), glow, 0.0, 0.0, 0.0, 0.0, 0.0);
}

// The body and stripe colours of a car colour scheme.
void CarScheme(float rnd, out vec3 dark, out vec3 light) {
    dark = vec3(0.0, 0.4, 0.1);
    light = vec3(1.0, 0.7, 0.0);
    if (rnd < 0.4) {
        dark = vec3(0.5, 0.0, 0.0);
        light = vec3(1.0);
    } else if (rnd < 0.5) {
        dark = vec3(1.0);
        light = vec3(1.0, -0.5, 0.0);
    } else if (rnd < 0.7) {
        dark = vec3(0.0, 0.05, 0.6);
        light = vec3(1.0, 0.3, -0.3);
    }
}

M GetMaterial(Hit h) {
    int id = int(h.d.w);
    // The mirror image is shaded like the object it mirrors: below the water the hit is
    // reflected whole (position, normal and view), so up-facing tests agree as well.
    if (h.b.y < 0.0) {
        h.b.y = -h.b.y;
        h.c.y = -h.c.y;
        h.a.b.y = -h.a.b.y;
    }
    vec3 n = h.c;
    if (id <= 2) h.d.xyz *= 2.0;
    vec4 d = h.d;
    M m;
    if (id <= 6) {
        m = RoadWithCarMaterial(h);
        m.b = mix(m.b, vec3(fract(20.0 * d.y)), n.x);  // white stripes on the sides
    } else if (id == 8) {
        // Shop fronts: a teal-to-blue or red-to-orange glow per unit of pavement.
        vec3 k = h3(floor(h.b.xz));
        if (k.x > 0.17) k.x = mix(0.4, 0.6, k.x);
        k.y = mix(0.7, 1.0, k.y);
        k.z = quad(smoothstep(0.5, 1.0, k.z)) * quad(1.0 - h.b.y) * 10.0;
        m = M(vec3(0.0), hsv2rgb(k), 0.0, 0.0, 0.0, 0.0, 0.0);
    } else if (id == 7) {
        m = TowerMaterial(h);
    } else if (id == 16) {
        // Bridge deck: asphalt and paint, blue lines along its sides.
        h.d = vec4(2.0 * h.d.xyz, 0.0);
        m = RoadWithCarMaterial(h);
        m.b = hsv2rgb(0.6, 0.8, 2.0) * abs(n.x) * step(fract(2.0 * h.d.y), 0.1);
    } else if (id == 17) {
        // Pylons: rings lit in bands of colour that run upward with the beat; dark seams.
        float band = floor(6.0 * d.y);
        vec3 light = 4.0 * pow(fract(0.15 * band - 0.1 * PI * uBeats + 0.3 * h1(band)), 6.0) *
                     hsv2rgb(0.2 * d.y - 0.1 * PI * uBeats, 0.95, 2.0);
        float ring = step(0.9, fract(5.0 * d.y));
        float seam = max(step(-0.1, -abs(d.x)), step(-0.05, -abs(d.z - 1.0)));
        m = M(vec3(0.1 - ring - seam), light * ring * (1.0 - seam), 0.3, 0.3, 0.0, 0.0, 0.0);
    } else if (id == 18) {
        // Cables and hangers, a blue light at every hanger.
        d.x += 0.1;
        m = M(vec3(fract(20.0 * (d.y + 0.5 * d.z))), hsv2rgb(0.6, 0.8, 30.0 * step(0.38, mod(d.x, 0.4))), 0.0, 0.0,
              0.0, 0.0, 0.0);
    } else if (id == 30) {
        float stripe = step(0.55, d.y) * step(0.3, d.z);
        vec3 dark, light;
        CarScheme(h1(d.x), dark, light);
        m = M(dark + stripe * light, 0.25 * stripe * light, 0.1, 0.3, 0.0, 0.0, 0.0);
    } else if (id == 31) {
        float r = fhc(d.xyz, vec2(0.0, 1000.0));
        float spokes = 0.125 * 2.0 * abs(fract(6.0 * atan(d.z, d.x) / TAU + uBeats) - 0.5) *
                       smoothstep(0.24, 0.1, r) * smoothstep(0.0, 0.1, r);
        m = M(vec3(0.2), vec3(10.0, 6.0, 24.0) * step(0.9, sin(6.0 * TAU * r)) + spokes, 0.1, 0.3, 0.0, 0.0, 0.0);
    } else {
        m = Buildings(h);
    }
    return m;
}
