// Shading core: the specular model, the star background, the road library and the car
// library. The configuration switches the libraries on; some switches imply others.
#if defined(REQUIRE_ROAD_WARPED) && !defined(REQUIRE_ROAD)
#define REQUIRE_ROAD
#endif
#if defined(REQUIRE_CAR_ENTRY) && !defined(REQUIRE_CAR)
#define REQUIRE_CAR
#endif

// Schlick-Smith visibility for one direction: a is n.l or n.v, b is k.
float G1V(float a, float b) { return 1.0 / (a * (1.0 - b) + b); }

// GGX with alpha = roughness^2 in place of the usual roughness^4, and a Fresnel term
// with a fixed reflectance of 0.5 at normal incidence.
float ggxSpecular(float nv, float nl, vec3 n, vec3 l, vec3 v, float roughness) {
    vec3 h = normalize(v + l);
    float alpha = roughness * roughness;
    float nh = S(dot(n, h));
    float D = alpha / (PI * sqr(nh * nh * (alpha - 1.0) + 1.0));
    float F = 0.5 + 0.5 * pow(1.0 - S(dot(l, h)), 5.0);
    float k = alpha / 2.0;
    return nl * D * F * G1V(nl, k) * G1V(nv, k);
}

#ifdef SPACE_BG
// Stars and nebula by view direction. Fog sets in late: half the far limit gets 1/8.
vec3 FogColor(Hit h, inout float f) {
    f = f * f * f;
    vec3 d = h.a.b;
    return S(textureTri(uImages[2], d * 1.5, d, 80.0).rgb);
}
#endif

#ifdef REQUIRE_ROAD
// ---- Road -------------------------------------------------------------------------
// Road frame: x across (-road_width..road_width), y up, z along the road.
const float road_width = 2.0;

uniform float uRoadVanish;
uniform float uRoadShift = 0.0;

// Slab with a crowned top, ribs underneath, dissolving in random unit blocks around
// uRoadVanish. Record: slab (x, dissolve, z, 0), ribs (x/4 + 0.5, dissolve, 0, 1).
float fRoadShape(vec3 a, out vec4 b) {
    b = vec4(a, 0.0);
    float c = abs(a.x);
    float y = a.y + smoothstep(0.0, 4.0, c);
    float d = max(c - road_width, abs(y) - 0.1);
    y += 0.104;
    pModRange(c, 0.0, road_width, 5.0);
    MERGE(d, length(vec2(c, y)) - 0.2, b, vec4(a.x / 4.0 + 0.5, 0.0, 0.0, 1.0));
    // The block field e lies in [0, 0.5): outside the band it cannot change f, so the
    // hash is only paid for inside it.
    float z = a.z - uRoadVanish;
    float e = z > -30.0 && z < 20.0 ? vmax(h3(floor(a)) * abs(fract(a) - 0.5)) : 0.0;
    float f = smoothstep(-20.0, 20.0, z + 20.0 * e);
    d += f;
    b.y = S(f);
    return d;
}

// Paint coverage at (road x, road z): two solid edge lines and three dashed inner ones.
float PaintWeight(vec2 a) {
    float u = S(a.x / 4.0 + 0.5);
    float c = 4.5 * u - 0.25;
    float k = 2.0 * fract(c) - 1.0;
    float line = smoothstep(0.94, 0.96, abs(k));
    if (c > 0.5 && c < 3.5) line *= smoothstep(0.0, 0.1, 10.0 * abs(fract(0.6 * a.y) - 0.5) - 3.0);
    return line;
}

// Sparse asphalt bumps with the paint standing proud; only on surfaces facing up.
float RoadBump(vec3 offset, Hit h) {
    float paint = PaintWeight(h.d.xz + offset.xz + vec2(0.0, uRoadShift));
    vec2 q = h.b.xz + offset.xz + vec2(0.0, uRoadShift);
    float n = perlin(q + perlin(3.0 * q, 5, 2.0, 0.5), 3, 3.0, 0.7);
    float relief = n * n * n * n * n * 0.1;
    return mix(relief, relief - 0.01 * paint, paint) * h.c.y;
}

float DefaultBump(vec3 offset, Hit h) {
    return int(h.d.w) == 0 ? RoadBump(offset, h) : 0.0;
}

M RoadMaterial(Hit h) {
    int id = int(h.d.w);
    M m = M(vec3(0.5), vec3(0.0), 0.0, 0.0, 0.0, 0.0, 0.0);
    vec3 c = hsv2rgb(h.d.x, 0.9, 0.9);
    if (id == 0) {
        h.d.z += uRoadShift;
        M asphalt = M(vec3(0.02), vec3(0.0), 0.05, 0.2, 0.0, 0.0, 0.0);
        M paint = M(vec3(1.0), vec3(0.1), 0.05, 0.2, 0.0, 0.0, 0.0);
        m = MixMaterial(asphalt, paint, PaintWeight(h.d.xz));
    } else {
        // Ribs glow in rainbow hues across the road.
        float facing = 0.5 + 0.7 * quad(S(dot(-h.a.b, h.c)));
        m.a = c * facing;
        m.b = m.a * S(1.0 + 5.0 * h.c.x * h.c.z) * facing;
    }
    // The fraying edge of the dissolve glows.
    m.b += c * cub(h.d.y) * 10000.0;
    return m;
}
#endif

// ---- Car library ------------------------------------------------------------------
#if defined(REQUIRE_CAR) || defined(REQUIRE_CAR_ENTRY)
// PLACEHOLDER (car section): the swarm is still to be written; until then the plain road
// stands in for the road with cars, so the programs that ask for cars compile.
float fRoadWithCar(vec3 point, out vec4 m) { return fRoadShape(point, m); }
M RoadWithCarMaterial(Hit h) { return RoadMaterial(h); }
#endif
// ---- End of car library -----------------------------------------------------------

#ifdef REQUIRE_ROAD
// The road that the warps bend: with cars when the configuration has them.
#ifdef REQUIRE_CAR
#define fr fRoadWithCar
#else
#define fr fRoadShape
#endif
#endif

#ifdef REQUIRE_ROAD_WARPED
// ---- Warped road ------------------------------------------------------------------
uniform float uRoadShape;
uniform vec3 uLoopSetting = vec3(10.0, 2.0, 4.0); // radius R, turns N, lateral spacing W
uniform vec3 uRoad4Setting; // barrel roll: radius, shift along the overpass, axis height

// One loop of radius R about the x axis at height R, repeated N times side by side;
// the road's top faces the axis and road z runs on through all turns.
vec3 pLooping(vec3 p, float R, float N, float W) {
    p.y -= R;
    float angle = -atan(p.z, p.y);
    float radius = length(p.zy);
    p.zy = vec2((angle + PI) * R, -radius);
    p.x -= angle / TAU * 2.0 * W;
    float loop = pModInterval(p.x, 2.0 * W, 0.0, N - 1.0);
    p.y += R;
    p.z += R * TAU * loop;
    return p;
}

// The straight entry (z < 0) and exit (z > 0) that meet the first and the last turn.
vec3 pLoopingAttachment(vec3 p, float R, float N, float W) {
    if (p.z < 0.0) p.x += W;
    else p.x -= 2.0 * W * (N - 0.5);
    if (p.z > 0.0) p.z += R * TAU * N;
    return p;
}

// Shape 3: wall ride inside a vertical cylinder; 4: corkscrew with a barrel-roll
// overpass; anything else: flat spiral ramp. Bent shapes shorten the steps.
float fRoadWarped(vec3 p, out vec4 m) {
    float R = uLoopSetting.x, N = uLoopSetting.y, W = uLoopSetting.z;
    int shape = int(uRoadShape);
    vec4 n;
    float d, o;
    if (shape == 3) {
        p = p.yxz;
        d = fr(pLooping(p, R, N, W), m);
        vec3 entry = pLoopingAttachment(p, R, N, W);
        pR(entry.xy, -PI / 2.0 * smoothstep(0.0, -40.0, entry.z));
        o = fr(entry, n);
        MERGE(d, o, m, n);
        return d * 0.9;
    }
    if (shape == 4) {
        d = fr(pLoopingAttachment(p, R, N, W), m);
        o = fr(pLooping(p, R, N, W), n);
        MERGE(d, o, m, n);
        p.xz = p.zx;
        p.z -= uRoad4Setting.y;
        p.y -= uRoad4Setting.z;
        pR(p.xy, 0.09 * p.z);
        p.y -= uRoad4Setting.x;
        p.x -= 2.0;
        p.y = -p.y;
        o = fr(p, n);
        MERGE(d, o, m, n);
        return d * 0.8;
    }
    p.x += R;
    p = p.yxz;
    d = fr(pLooping(p, R, N, W).yxz, m);
    o = fr(pLoopingAttachment(p, R, N, W).yxz, n);
    MERGE(d, o, m, n);
    return d;
}
#endif
