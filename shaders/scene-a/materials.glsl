// The banded planet and the mirror tiles that sweep onto it.
uniform float uMirrorFade;            // below about -1 no tiles, from 0.9 all at full size
uniform float uMirrorDirection = 1.0; // sense and speed of the tile rotation

// The tile grid at planet-local q: bands of 0.1 radian in elevation, tiles that widen
// toward the poles in azimuth, each band turning with time, offset by its elevation.
struct Tile {
    float azimuth;     // unrotated azimuth of q
    float sweep;       // azimuth as a fraction of a turn, 0 to 1
    float band;        // elevation of the band centre
    float across;      // position in the band, -0.5 to 0.5
    float along;       // position in the tile along the band, -0.5 to 0.5
    float width;       // tile width in radians of azimuth
    float random;      // the tile's random value
};

Tile TileAt(vec3 q) {
    q.z = -q.z;
    Tile t;
    t.azimuth = atan(q.x, q.z);
    t.sweep = fract(t.azimuth / TAU + 0.5);
    float b = atan(q.y, length(q.xz));
    t.across = fract(b / 0.1) - 0.5;
    t.band = b - 0.1 * t.across;
    t.width = 0.1 + 0.15 * t.band * t.band;
    float a = t.azimuth - uMirrorDirection * (0.1 * uSeconds + t.band);
    t.along = fract(a / t.width) - 0.5;
    t.random = h1(floor(a / t.width) + t.band);
    return t;
}

// 1 on a tile, 0 on the grout or where no tile has appeared yet; the tiles grow in a
// sweep around the axis as uMirrorFade rises.
float A(vec3 q, out float l) {
    Tile t = TileAt(q);
    l = t.random;
    return max(abs(t.along), abs(t.across)) <= 0.5 * clamp(uMirrorFade + t.sweep, 0.0, 0.9) ? 1.0 : 0.0;
}

M PlanetMaterial(vec3 q, vec3 n) {
    vec4 s = textureTri(uImages[0], 0.02 * q, n);
    float e = (s.x + 0.5 * s.w + 0.1 * s.z) / 1.6 - quad(1.0 - textureTri(uImages[0], 0.001 * q, n).w);
    // Slanted bands that waver with the noise.
    e += (10.0 * textureTri(uImages[1], 0.01 * q.zxy, n.zxy).z + 1.0) *
         (cos(clamp(0.3 * q.y + 0.1 * q.x + 4.0 * (s.x - s.y + s.w), -PI, PI)) + 1.25);
    e = max(0.0, e);
    // The planet's own colour fades out as the mirror completes.
    vec3 albedo = (mix(vec3(0.2, 0.2, 0.04), vec3(2.0, 1.0, 0.1), e) + vec3(0.0, 0.1, 0.5) * S(e - 1.0)) *
                  smoothstep(0.95, 0.75, uMirrorFade) * 0.7;
    return M(albedo, vec3(0.0), 0.3 - 0.2 * e, 0.4 + 0.1 * e, 0.0, 0.0, 0.8);
}

// A dark mirror with rare blue-to-magenta flashes; seen too obliquely it stops reflecting.
M TileMaterial(float l, vec3 rayDirection, vec3 n) {
    vec3 flash = hsv2rgb(0.3 * l + 0.6, 0.5 * h1(l + 0.137), 6.0 * pow(snoise(32.0 * l + 0.35 * uBeats), 42.0));
    float reflectivity = 0.6 * smoothstep(0.18, 0.25, dot(rayDirection, -n));
    return M(vec3(0.0), flash, 0.4, 0.15, reflectivity, 0.0, 0.0);
}

// Each kind of surface in a loop of its own that runs zero times for the others (and for
// a miss, whose normal is zero): blocks of pixels without it skip its cost on a processor
// that runs both sides of a branch. No tile has appeared while uMirrorFade is -1 or less.
M GetMaterial(Hit h) {
    bool planet = int(h.d.w) == 4, missed = h.c == vec3(0.0);
    M m = M(vec3(0.0), vec3(0.0), 0.0, 0.0, 0.0, 0.0, 0.0);
    for (int i = 0; i < (planet || missed ? 0 : 1); i++) m = RoadWithCarMaterial(h);
    for (int i = 0; i < (planet && !missed ? 1 : 0); i++) {
        vec3 q = h.b - uVenusPosition;
        m = PlanetMaterial(q, h.c);
        float l = 0.0, mask = 0.0;
        for (int j = 0; j < (uMirrorFade > -1.0 ? 1 : 0); j++) mask = A(q, l);
        for (int j = 0; j < (mask > 0.0 ? 1 : 0); j++) m = MixMaterial(m, TileMaterial(l, h.a.b, h.c), mask);
    }
    return m;
}
