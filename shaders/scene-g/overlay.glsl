// Overlay of the tower and city set: the closing text over a darkened box, and water
// on the plane y = 0 that reflects a rippled copy of the image.
uniform float uFinalOverlay;

// Distance to the closing text's strokes at a screen position: atlas columns 0 to 18,
// rows 2 to 5 (layer 2), one cell per 1/38 x 1/16 of the screen; the squeeze leaves a
// margin between glyphs.
float closingTextDistance(vec2 uv) {
    vec2 cell = uv * vec2(19.0, 8.0) * 2.0 - vec2(2.0, 8.0);
    vec2 a = (floor(cell) + S(fract(cell) * vec2(1.1, 1.4) - 0.05)) / vec2(19.0, 8.0);
    a.y = clamp(a.y - 0.125, 0.25, 0.75);
    return texture(uImages[2], S(a), 0.0).z;
}

void main() {
    vec2 uv = gl_FragCoord.xy / uResolution;
    oc = texture(uImages[0], uv);

    if (uFinalOverlay > 0.0) {
        if (all(lessThanEqual(abs(uv - vec2(0.25, 0.8)), vec2(0.205, 0.15)))) oc = mix(oc, vec4(0.0), 0.8);
        // One sample a pixel finds a stroke only where the pixel's centre lies within the
        // strokes' half-covered width (0.7 grid units). Where a pixel spans more, a stroke
        // could fall between two samples and vanish, as the left strokes of the first
        // column did at 640 x 360: there the nearest stroke is also looked for toward the
        // pixel's edges, as far as that width leaves uncovered (four more samples), so each
        // stroke covers at least one pixel.
        // At 1280 x 720 and above the samples coincide and the text is unchanged.
        vec2 gridUnitsPerPixel = vec2(38.0 * 1.1, 16.0 * 1.4) * 18.0 / uResolution;
        float span = max(gridUnitsPerPixel.x, gridUnitsPerPixel.y);
        vec2 reach = 0.5 * max(0.0, span - 0.7) / span / uResolution;
        float glyph = closingTextDistance(uv);
        glyph = min(glyph, min(closingTextDistance(uv - vec2(reach.x, 0.0)), closingTextDistance(uv + vec2(reach.x, 0.0))));
        glyph = min(glyph, min(closingTextDistance(uv - vec2(0.0, reach.y)), closingTextDistance(uv + vec2(0.0, reach.y))));
        oc = mix(oc, vec4(1.0, 1.0, 1.0, 0.0), 1.0 - smoothstep(0.1, 0.6, glyph));
    }

    Ray ray = ScreenRay();
    float wD = ray.a.y / -ray.b.y;
    if (wD < 0.0) return;
    if (wD < oc.a) {
        vec4 ripple = texture(uImages[1], (ray.a + ray.b * wD).xz * 0.05 + uSeconds * 0.02) - 0.4;
        vec2 d = (ripple.yz + ripple.zy + ripple.ww) * 0.02 * S(oc.a - wD * 0.0125);
        vec4 mirrored = texture(uImages[0], uv + d);
        if (wD < mirrored.a) {
            float f = pow(S(1.0 + ray.b.y), 8.0) * 0.95 + 0.05;
            oc.rgb = mix(vec3(0.005, 0.015, 0.02) * d.x, mirrored.rgb, f);
        }
    }
}
