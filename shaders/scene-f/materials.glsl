// Materials of the orbit scene and the sign's LED display.
uniform float uSignState;  // whole part: page; fraction: progress of the wipe to the next page

// The sign's display at sign coordinates uv (0..1 over the face). The text fills the
// middle half; a page is two atlas rows of one atlas channel (lower row cyan, upper row
// orange and a little stretched). A wipe with a bright front runs left to right over
// 18 x 4 cells, each cell a little early or late.
vec3 text(vec2 uv) {
    float t = uSignState;
    uv.y = 2.0 * uv.y - 0.5;
    vec2 a = floor(uv * vec2(18.0, 4.0));
    float k = h1(a);
    float w = clamp(a.x + k - 19.0 * fract(t), 0.0, 2.0);
    // Cells the wipe has passed show the next page.
    float page = floor(t) + (w > 0.0 ? 0.0 : 1.0);
    int channel = int(page / 4.0);
    vec3 b = vec3(0.2, 0.6, 1.0) * (0.01 * pow(0.5 * sin(TAU * k + uSeconds) + 0.5, 40.0) + 0.002) +
             vec3(0.6, 0.8, 1.0) * (1.0 - abs(w - 1.0));
    // LED grid: each diode is brightest at its centre.
    vec2 g = fract(uv * vec2(200.0, 20.0));
    b *= 1.0 + pow(16.0 * g.x * g.y * (1.0 - g.x) * (1.0 - g.y), 0.25);
    if (page < 0.0 || channel > 2 || uv.x < 0.0 || uv.y < 0.0 || uv.x > 1.0 || uv.y > 1.0) return b;
    float row = mod(page, 4.0);
    bool upper = uv.y >= 0.5;
    // Bias -10: always the base level, the face is far smaller on screen than the atlas.
    float glyph = texture(uImages[3], vec2(uv.x * (upper ? 0.95 : 1.0), uv.y / 4.0 + row / 4.0), -10.0)[channel];
    return b + (upper ? vec3(1.4, 0.8, 0.6) : vec3(0.4, 1.1, 1.4)) * smoothstep(0.8, 0.4, glyph);
}

M GetMaterial(Hit h) {
    vec4 d = h.d;
    int id = int(d.w);
    if (id == 40) {
        // Light pulses run along the beams, one beam after the other.
        float a = S(fract(PI * d.y - uBeats / PI));
        a *= smoothstep(1.0, 0.7, a);
        return M(vec3(0.3), hsv2rgb(0.65, 0.8, 20.0 * step(abs(d.z), 0.15) * quad(a)), 0.0, 0.0, 0.0, 0.0, 0.0);
    }
    if (id == 41) {
        // Station hull: grey panels that differ a little from block to block.
        float panel = h1(floor(d.xyz * vec3(1.0, 2.5, 1.0)));
        return M(vec3(0.25 + 0.2 * panel), vec3(0.0), 0.3, 0.35, 0.0, 0.0, 0.5);
    }
    if (id == 6) {
        // Blue rings along the antennas, red tips.
        vec3 glow = 20.0 * vec3(0.2, 0.2, 1.0) * step(sin(2.5 * d.y) + 1.0, 0.1) * step(d.y, -1.0) +
                    50.0 * vec3(1.0, 0.2, 0.2) * step(d.y, -8.0);
        return M(vec3(0.1), glow, 0.6, 0.3, 0.5, 2.5, 0.0);
    }
    if (id == 7) return M(vec3(0.0), text(d.xy), 1.0, 0.22, 0.0, 0.0, 0.0);
    if (id == 8) {
        vec3 s = vec3(4.0, 2.0, 0.0) * floor(2.0 * fract(d.x + d.y));  // diagonal stripes
        return M(s + 0.5, 0.1 * s, 1.0, 0.3, 0.0, 0.0, 1.0);
    }
    return RoadWithCarMaterial(h);
}
