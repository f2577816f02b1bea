// Sun, a faint light from below and a little ambient; no shadows. The mirror tiles get
// flat faceted normals of their own.
uniform vec3 uSunDir;

vec3 Lighting(LightData d) {
    return DirectionalLight(d, normalize(uSunDir), vec3(1.65, 1.3, 1.0)) +
           DirectionalLight(d, vec3(0.211, -0.866, 0.453), vec3(0.1)) + AmbientLight(d, vec3(0.015));
}

// The facet normal of the tile under planet-local q, pointing out from the tile centre;
// zero with on = false on the grout. The tile size is uMirrorFade itself, without the
// sweep of the material's mask.
vec3 DiscoNormal(vec3 q, out bool on) {
    Tile t = TileAt(q);
    on = max(abs(t.along), abs(t.across)) < 0.5 * uMirrorFade;
    if (!on) return vec3(0.0);
    // The centre's azimuth in the unrotated frame, so the facets turn with the tiles.
    float a = t.azimuth - t.along * t.width;
    float b = t.band;
    return vec3(cos(b) * sin(a), sin(b), -cos(b) * cos(a));
}

// The scene's taps stand unless the hit is on a tile, whose flat facet replaces them
// (with the distance at the hit, w, set to zero).
#define CUSTOM_NORMAL
// No tile is on while uMirrorFade is 0 or less: a loop of no trips then, and off the planet.
vec3 NormalFromTaps(vec3 taps, Hit h, inout float w) {
    for (int i = 0; i < (int(h.d.w) == 4 && uMirrorFade > 0.0 ? 1 : 0); i++) {
        bool on;
        vec3 n = DiscoNormal(h.b - uVenusPosition, on);
        if (on) {
            w = 0.0;
            taps = n;
        }
    }
    return taps;
}
