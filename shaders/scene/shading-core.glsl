// Shading core: the specular model, the star background, the road library and the car
// library. The configuration switches the libraries on; some switches imply others.
#if defined(REQUIRE_ROAD_WARPED) && !defined(REQUIRE_ROAD)
#define REQUIRE_ROAD
#endif
#if defined(REQUIRE_CAR_ENTRY) && !defined(REQUIRE_CAR)
#define REQUIRE_CAR
#endif

// The march-cost heat map counts every field evaluation (the capture tool defines
// MARCH_HEATMAP and the counter ahead of this code).
#ifdef MARCH_HEATMAP
#define COUNT_FIELD_CALL heatFieldCalls++;
#else
#define COUNT_FIELD_CALL
#endif

// A field of one point, counted: name(p) gives `value`, an expression of p and of a
// record m that it may write and that is dropped.
#define FIELD_AT_POINT(name, value) \
    float name(vec3 p) {            \
        COUNT_FIELD_CALL            \
        vec4 m;                     \
        return value;               \
    }

// Schlick-Smith visibility for one direction: a is n.l or n.v, b is k.
float G1V(float a, float b) { return 1.0 / (a * (1.0 - b) + b); }

// GGX with alpha = roughness^2 in place of the usual roughness^4, and a Fresnel term
// with a fixed reflectance of 0.5 at normal incidence. Its fifth power is three products:
// pow goes through a logarithm and an exponential.
float ggxSpecular(float nv, float nl, vec3 n, vec3 l, vec3 v, float roughness) {
    vec3 h = normalize(v + l);
    float alpha = roughness * roughness;
    float nh = S(dot(n, h));
    float D = alpha / (PI * sqr(nh * nh * (alpha - 1.0) + 1.0));
    float c = 1.0 - S(dot(l, h));
    float F = 0.5 + 0.5 * sqr(c * c) * c;
    float k = alpha / 2.0;
    return nl * D * F * G1V(nl, k) * G1V(nv, k);
}

// (sin a, cos a) to within 4e-7 from one reduction to the quarter turn about 0 and the
// two short series there; the built-ins reduce and evaluate both series each.
vec2 sinCos(float a) {
    float q = round(a * (2.0 / PI));
    float r = a - q * 1.5707963705 + q * 4.371139e-8;
    float r2 = r * r;
    float s = r + r * r2 * (-1.0 / 6.0 + r2 * (1.0 / 120.0 - r2 / 5040.0));
    float c = 1.0 + r2 * (-0.5 + r2 * (1.0 / 24.0 + r2 * (-1.0 / 720.0 + r2 / 40320.0)));
    int k = int(q) & 3;
    vec2 sc = (k & 1) == 0 ? vec2(s, c) : vec2(c, -s);
    return (k & 2) == 0 ? sc : -sc;
}

// Planes of the star sky's triplanar lookup lighter than this share of the heaviest are
// left out: with the weights' exponent of 80 they change no colour by a visible amount.
const float starPlaneShare = 1e-4;

// The star sky seen along the unit direction d: textureTri(uImages[2], 1.5 d, d, 80)
// (whose normalising of the weights cancels in its division by their sum), taken in a
// loop over the planes that carry weight, heaviest first, which runs `planes` times at
// most: none where the stars do not show. Generated textures have no mipmaps, so the
// level-0 lookup is the filtered one.
vec3 StarSky(vec3 d, int planes) {
    vec3 a = abs(d);
    int heaviest = a.x >= a.y && a.x >= a.z ? 0 : a.y >= a.z ? 1 : 2;
    ivec3 order = heaviest == 0 ? ivec3(0, 1, 2) : heaviest == 1 ? ivec3(1, 0, 2) : ivec3(2, 0, 1);
    float least = a[heaviest] * pow(starPlaneShare, 1.0 / 80.0);
    if (a[order.y] < a[order.z]) order.yz = order.zy;
    int count = 1 + (a[order.y] >= least ? 1 : 0) + (a[order.z] >= least ? 1 : 0);
    vec3 p = 1.5 * d;
    vec4 sum = vec4(0.0);
    float total = 0.0;
    for (int j = 0; j < min(count, planes); j++) {
        int i = order[j];
        float k = pow(a[i], 80.0);
        vec2 uv = i == 0 ? p.yz : i == 1 ? p.xz : p.xy;
        sum += textureLod(uImages[2], uv, 0.0) * k;
        total += k;
    }
    return sum.rgb / max(total, 1e-30);
}

#ifdef SPACE_BG
#ifdef STARS_WHERE_SEEN
const float starFogFloor = 1.0 / 1024.0;
#endif
// Stars and nebula by view direction. Fog sets in late: half the far limit gets 1/8.
vec3 FogColor(Hit h, inout float f) {
    f = f * f * f;
    vec3 d = h.a.b;
#ifdef STARS_WHERE_SEEN
    // Where the fog's weight is below starFogFloor the stars (at most 1 after S) could
    // change no colour by more than that: they are not looked up (StarSky's loop runs no
    // time, and a group of pixels all that near skips it).
    return S(StarSky(d, f < starFogFloor ? 0 : 3));
#else
    return S(textureTri(uImages[2], d * 1.5, d, 80.0).rgb);
#endif
}
#endif

#ifdef REQUIRE_ROAD
// ---- Road -------------------------------------------------------------------------
// Road frame: x across (-road_width..road_width), y up, z along the road.
const float road_width = 2.0;

uniform float uRoadVanish;
uniform float uRoadShift = 0.0;

// The dissolve's block field at a (road frame): random unit blocks, in [0, 0.5). Outside
// the band around uRoadVanish it cannot change the dissolve, so it is 0 there.
float DissolveBlocks(vec3 a) {
    float z = a.z - uRoadVanish;
    return z > -30.0 && z < 20.0 ? vmax(h3(floor(a)) * abs(fract(a) - 0.5)) : 0.0;
}

// fRoadShape with the block field e = DissolveBlocks(a) given.
float fRoadShapeBlocks(vec3 a, out vec4 b, float e) {
    b = vec4(a, 0.0);
    float c = abs(a.x);
    float y = a.y + smoothstep(0.0, 4.0, c);
    float d = max(c - road_width, abs(y) - 0.1);
    y += 0.104;
    // Five ribs across the road, 0.4 apart, the outer ones running on beyond the edge:
    // the distance from the nearest rib's centre line (pModRange's cells, without its
    // branches and division).
    float k = 2.5 * c;
    c = (k - min(floor(k), 4.0) - 0.5) * 0.4;
    MERGE(d, length(vec2(c, y)) - 0.2, b, vec4(a.x / 4.0 + 0.5, 0.0, 0.0, 1.0));
    // smoothstep(-20, 20, ...) with the scale as a product.
    float f = S((a.z - uRoadVanish + 20.0 * e + 20.0) * 0.025);
    f = f * f * (3.0 - 2.0 * f);
    d += f;
    b.y = S(f);
    return d;
}

// Slab with a crowned top, ribs underneath, dissolving in random unit blocks around
// uRoadVanish. Record: slab (x, dissolve, z, 0), ribs (x/4 + 0.5, dissolve, 0, 1).
float fRoadShape(vec3 a, out vec4 b) { return fRoadShapeBlocks(a, b, DissolveBlocks(a)); }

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
uniform float uCarTravel;
uniform vec2 uCarCells;          // lanes; rows on each side of the middle row
uniform vec2 uCarRotationStart;  // roll, yaw toward the front rows
uniform vec2 uCarRotationEnd;    // roll, yaw toward the back rows
uniform float uRoadBend = 0.0;

#ifdef REQUIRE_CAR_ENTRY
uniform float uBxFlyIn;
uniform float uBxScaleIn;
uniform float uBxCarMix;  // 0 cube assembly, 1 car
// The assembly has no contact shadows of its own; occlusion fades in with the car.
#undef AO_WEIGHT
#define AO_WEIGHT uBxCarMix
#endif

// One car at the origin of a, lying along z: a tapered wedge under an arched canopy on
// two hexagonal axles. Built three times larger and scaled back, with z mirrored.
// Record: body (car frame, 3 + colour scheme fraction), wheels (wheel frame, 5).
float fCarShape(vec3 a, float seed, out vec4 c) {
    a *= vec3(3.0, 3.0, -3.0);
    c = vec4(a, 3.0 + fract(seed * 0.1371113));
    a.x -= sign(a.x) * 0.1 * a.z;
    vec3 p = a;
    // Half frame, mirrored at the centre plane and tilted.
    a.x = abs(a.x);
    pR(a.xy, -0.4);
    vec3 d = a - vec3(0.0, -2.0, 0.8);
    float arch = max(abs(d.x) - 0.4, abs(length(d.yz) - 2.75) - 0.25);
    float f = max(-a.y, max(a.z - 1.5, arch));
    vec3 q = abs(p - vec3(0.0, 0.0, 0.5));
    q.z = max(0.0, q.z - 0.5);
    f = max(f, dot(normalize(vec3(1.0, 2.0, 1.0)), q) - 0.75);
    // Two axles; built in the tilted half frame, each bends into a shallow V.
    vec3 s = a.zxy;
    s.x = abs(s.x - 0.4) - 0.7;
    s.z -= 0.37;
    pR(s.zy, 0.15);
    MERGE(f, fhc(s, vec2(0.27, 0.5)), c, vec4(s, 5.0));
    return f / 3.0;
}

#ifdef REQUIRE_CAR_ENTRY
// Step limit of the cube assembly, from the unfolded point: the folded cells are not a
// true distance.
float BloxStepLimit(vec3 a) { return max(vmax(abs(a)) - 4.0 - 1.0 / 3.0, abs(vmin(abs(a) - 1.0 / 3.0))); }

// Folds a into its cell of the 3x3x3 lattice of 2/3 cells; returns the cell.
vec3 pBloxCell(inout vec3 a) {
    return vec3(pModInterval(a.x, 2.0 / 3.0, -1.0, 1.0), pModInterval(a.y, 2.0 / 3.0, -1.0, 1.0),
                pModInterval(a.z, 2.0 / 3.0, -1.0, 1.0));
}

// The assembly from the distance to the cell's cube and the step limit. Per-pixel grain
// dithers the cube surfaces.
// (The grain is the same in every evaluation of a pixel: made once, when the program starts.)
float bloxGrain = 0.2 * h1(gl_FragCoord.xy) - 0.1;
float BloxFromCube(float box, float limit) { return 0.8 * min(box + bloxGrain, limit + 0.05); }

// The flight of the cube in cell f (each coordinate -1, 0 or 1) with delay k: how far it
// has arrived (returned), and the cosines c and sines s of its tumble about x, y and z.
float BloxFlight(vec3 f, float k, out vec3 c, out vec3 s) {
    float arrived = S(uBxFlyIn - 0.25 * k);
    // Corner cubes tumble four times faster than the face cubes.
    float w = (0.1 + 0.3 * vmin(abs(f))) * (1.0 - arrived);
    // The turn about each axis is f * w with f in {-1, 0, 1}: its sine is f sin w, its
    // cosine cos w or 1, so one sine and cosine serve all three.
    // w lies in [0, 0.4]: the series to the ninth and eighth power are exact there to a
    // float's rounding.
    float w2 = w * w;
    float sinW = w * (1.0 - w2 / 6.0 * (1.0 - w2 / 20.0 * (1.0 - w2 / 42.0 * (1.0 - w2 / 72.0))));
    float cosW = 1.0 - w2 / 2.0 * (1.0 - w2 / 12.0 * (1.0 - w2 / 30.0 * (1.0 - w2 / 56.0)));
    c = mix(vec3(1.0), vec3(cosW), abs(f));
    s = f * sinW;
    return arrived;
}

// 27 cubes in a 3x3x3 lattice of 2/3 cells that fly in from up to 4 units out along
// their cell direction, tumbling, and grow; each cube keeps its own delay.
float fBlox(vec3 a) {
    float e = BloxStepLimit(a);
    vec3 f = pBloxCell(a);
    float k = h1(f);
    vec3 c, s;
    float arrived = BloxFlight(f, k, c, s);
    a.yz = c.x * a.yz + s.x * vec2(a.z, -a.y);
    a.xz = c.y * a.xz + s.y * vec2(a.z, -a.x);
    a.xy = c.z * a.xy + s.z * vec2(a.y, -a.x);
    a -= 4.0 * f * (1.0 - arrived);
    return BloxFromCube(fBoxCheap(a, vec3(0.97 / 3.0 * S(uBxScaleIn - 0.25 * k))), e);
}

// Whether every cube has arrived at its full size: each delay is below 0.25, so from
// 1.25 on every cube's flight, turn and growth are done.
bool BloxArrived() { return uBxFlyIn >= 1.25 && uBxScaleIn >= 1.25; }

// fBlox once BloxArrived: no turn (sine 0, cosine 1), no flight, full size; the same
// values without the cell's hash, sine and cosine.
float fBloxArrived(vec3 a) {
    float e = BloxStepLimit(a);
    pBloxCell(a);
    return BloxFromCube(fBoxCheap(a, vec3(0.97 / 3.0 * 1.0)), e);
}

float fCarFadeIn(vec3 a, float seed, out vec4 c) {
    float car = fCarShape(a, seed, c);
    return mix(fBlox(a), car, uBxCarMix);
}
#define fCar fCarFadeIn
#else
#define fCar fCarShape
#endif

// Wheels glow with tread, hexagonal rings and six spokes that turn a sector per beat;
// bodies take one of four colour schemes with glowing stripes.
M CarMaterial(Hit h) {
    vec4 d = h.d;
    M m;
    if (int(d.w) == 5) {
        float tread = step(0.5, fract(4.0 * d.y)) * step(0.0, 0.02 - abs(abs(d.z) - 0.04));
        float r = fhc(d.xyz, vec2(0.0, 1000.0));
        tread += step(0.9, sin(6.0 * TAU * r));
        tread += 2.0 * abs(fract(6.0 * atan(d.z, d.x) / TAU + uBeats) - 0.5) * smoothstep(0.24, 0.1, r) *
                 smoothstep(0.0, 0.1, r) * 0.125;
        m = M(vec3(0.2), vec3(10.0, 6.0, 24.0) * tread, 0.1, 0.3, 0.0, 0.0, 0.0);
    } else {
        float rnd = h1(d.w);
        vec3 albedo = vec3(0.0, 0.4, 0.1), light = vec3(1.0, 0.7, 0.0);
        if (rnd < 0.4) {
            albedo = vec3(0.5, 0.0, 0.0);
            light = vec3(1.0);
        } else if (rnd < 0.5) {
            albedo = vec3(1.0);
            light = vec3(1.0, -0.5, 0.0);  // negative light darkens on purpose
        } else if (rnd < 0.7) {
            albedo = vec3(0.0, 0.05, 0.6);
            light = vec3(1.0, 0.3, -0.3);
        }
        float stripes = step(-0.05, -abs(d.x)) + step(-0.05, -abs(abs(d.x) - 0.2 * d.z - 0.5));
        m = M(albedo, stripes * light, 0.2, 0.05, 0.0, 0.0, 0.0);
    }
#ifdef REQUIRE_CAR_ENTRY
    // Blue sparkle in cells of 0.1, re-drawn every half beat, striped by a fast wave.
    float spark = h1(floor(10.0 * h.b + 100.0 * floor(2.0 * uBeats))) * sin(80.0 * h.b.y + 32.0 * uBeats);
    M entry = M(vec3(0.0), hsv2rgb(0.6, 0.8, smoothstep(0.9, 1.0, spark) * 1000.0), 0.0, 0.0, 0.0, 0.0, 0.0);
    m = MixMaterial(entry, m, uBxCarMix);
#endif
    return m;
}

// The swarm's frame: the middle row at the origin.
vec3 pCarSwarm(vec3 point) { return point - vec3(0.0, 0.1, uCarTravel); }

// The box that holds every car of the swarm, in the swarm's frame.
float fCarSwarmBox(vec3 p) { return fBoxCheap(p, vec3(2.0, 1.0, 8.0 * uCarCells.y + 16.0)); }

// Roll and yaw of the cars in a row, from the back rows' angles to the front rows'.
vec2 CarRowAngles(float row) { return mix(uCarRotationEnd, uCarRotationStart, row / (2.0 * uCarCells.y + 1.0) + 0.5); }

#ifdef REQUIRE_CAR_ENTRY
// The entry car's turn by angles (roll, yaw) as a matrix: yaw about y, then roll about z,
// the turns pR gives the swarm's cars.
mat3 CarEntryTurn(vec2 angles) {
    vec2 yaw = sinCos(angles.y), roll = sinCos(angles.x);
    mat3 turnYaw = mat3(yaw.y, 0.0, -yaw.x, 0.0, 1.0, 0.0, yaw.x, 0.0, yaw.y);
    mat3 turnRoll = mat3(roll.y, -roll.x, 0.0, roll.x, roll.y, 0.0, 0.0, 0.0, 1.0);
    return turnRoll * turnYaw;
}
#endif

// The frame of the car whose cell holds p (the swarm's frame): uCarCells.x lanes of width
// 1 and 2y + 1 rows; each car drifts in its cell (not in the entry), bobs, and turns from
// the back rows' angles to the front rows'. The car's seed comes back in seed.
vec3 pCarInCell(vec3 p, out float seed) {
    float cx = uCarCells.x, cy = uCarCells.y;
    float lane = pModRange(p.x, -0.5 * cx, 0.5 * cx, cx).y;
    float row = pModRange(p.z, -8.0 * (cy + 1.35), 8.0 * cy, 2.0 * cy + 1.0).y - cy;
    float r = h1(lane + 10.0 * row);
#ifndef REQUIRE_CAR_ENTRY
    p.z += 3.5 * sin(10.0 * r + 0.2 * uBeats) - 0.5;
#endif
    vec2 angles = CarRowAngles(row);
#ifdef REQUIRE_CAR_ENTRY
    // The entry's frame is in every evaluation of its field: the turns and the bob with
    // one short reduction each (sinCos) instead of the built-ins.
    p = CarEntryTurn(angles) * p;
    float bob = sinCos(10.0 * r + 0.1 * uSeconds * (2.0 * r + 2.0)).x;
#else
    pR(p.xz, angles.y);
    pR(p.xy, angles.x);
    float bob = sin(10.0 * r + 0.1 * uSeconds * (2.0 * r + 2.0));
#endif
    p.z += 0.4;
    p.y += 0.04 * bob - 0.16 + (abs(1.5 - lane) - 0.5) * 0.2 * uRoadBend;
    seed = 3.0 + lane + 4.0 * (row + 1.0);
    return p;
}

#ifdef REQUIRE_CAR_ENTRY
// The entry has one car in the show: one lane and one row, so every point falls in the
// one cell and the car's frame is a rigid motion of the world, made once per pixel from
// the car's turn and where it takes the world's origin (with the car's seed), and then
// taken in place of pCarInCell.
bool OneEntryCar() { return uCarCells == vec2(1.0, 0.0); }
// The world's origin in the car's frame, and the car's seed.
vec4 OneCarOriginAndSeed() {
    float seed;
    return vec4(pCarInCell(pCarSwarm(vec3(0.0)), seed), seed);
}
vec4 oneCarOriginAndSeed = OneCarOriginAndSeed();
vec3 oneCarAt = oneCarOriginAndSeed.xyz;
float oneCarSeed = oneCarOriginAndSeed.w;
mat3 oneCarAxes = CarEntryTurn(CarRowAngles(0.0));
vec3 pOneCar(vec3 point) { return oneCarAxes * point + oneCarAt; }
#endif

// The swarm on a straight road along z (see pCarInCell).
float fMultiCar(vec3 point, out vec4 m) {
    vec3 p = pCarSwarm(point);
#ifndef REQUIRE_CAR_ENTRY
    // Far from the swarm one box stands in for all cars; its record is never shaded.
    float bound = fCarSwarmBox(p);
    if (bound > 1.0) {
        m = vec4(p, 3.0);
        return bound;
    }
#endif
    float seed;
#ifdef REQUIRE_CAR_ENTRY
    // The cell's frame only where there is more than one car: a loop that runs zero
    // times costs less than the frame.
    vec3 cell = p;
    p = pOneCar(point);
    seed = oneCarSeed;
    for (int i = 0; i < (OneEntryCar() ? 0 : 1); i++) p = pCarInCell(cell, seed);
#else
    p = pCarInCell(p, seed);
#endif
    return fCar(p, seed, m);
}

// What fMultiCar returns far from the swarm (MARCH_SPANS fields use it there).
float fCarsBox(vec3 point) { return fCarSwarmBox(pCarSwarm(point)); }

float fRoadWithCar(vec3 point, out vec4 m) {
    float d = fRoadShape(point, m);
    vec4 n;
    MERGE(d, fMultiCar(point, n), m, n);
    return d;
}

M RoadWithCarMaterial(Hit h) {
    return int(h.d.w) > 2 ? CarMaterial(h) : RoadMaterial(h);
}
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
// atan(y, x) to within 1e-5 radians: one division and an odd polynomial on the octant
// (Hastings), much cheaper than the built-in on a software rasteriser.
float atanClose(float y, float x) {
    vec2 a = abs(vec2(x, y));
    float q = min(a.x, a.y) / max(max(a.x, a.y), 1e-30);
    float q2 = q * q;
    float r = q * (0.9998660 + q2 * (-0.3302995 + q2 * (0.1801410 + q2 * (-0.0851330 + q2 * 0.0208351))));
    r = a.y > a.x ? PI / 2.0 - r : r;
    r = x < 0.0 ? PI - r : r;
    return y < 0.0 ? -r : r;
}

vec3 pLooping(vec3 p, float R, float N, float W) {
    p.y -= R;
    float angle = -atanClose(p.z, p.y);
    float radius = length(p.zy);
    p.zy = vec2((angle + PI) * R, -radius);
    p.x -= angle * (W / PI);
    // The turn whose lane is nearest (pModInterval's cells, without its branches).
    float loop = clamp(floor(p.x * (0.5 / W) + 0.5), 0.0, N - 1.0);
    p.x -= 2.0 * W * loop;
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

// Part i of the union (selected rather than indexed: a processor without per-lane
// indexing pays more for an indexed read).
vec3 RoadPart(vec3 part[3], int i) { return i == 0 ? part[0] : i == 1 ? part[1] : part[2]; }

// Shape 3: wall ride inside a vertical cylinder; 4: corkscrew with a barrel-roll
// overpass; anything else: flat spiral ramp. Bent shapes shorten the steps.
// Each shape is the union of two or three copies of the road, each in a frame of its own;
// the frames of the chosen shape are made first and the road is evaluated in each (a
// tie keeps the earlier part of the union). A branch per shape would cost every shape's
// roads on a processor that runs both sides of a branch.
float fRoadWarped(vec3 p, out vec4 m) {
    float R = uLoopSetting.x, N = uLoopSetting.y, W = uLoopSetting.z;
    int shape = int(uRoadShape);
    bool wall = shape == 3, corkscrew = shape == 4;
    // The frame the loops and the straights are built in: the wall ride turns the loops
    // upright, the flat spiral lays them down beside the straight at x = -R.
    vec3 frame = wall ? p.yxz : corkscrew ? p : vec3(p.y, p.x + R, p.z);
    vec3 loops = pLooping(frame, R, N, W);
    vec3 straight = pLoopingAttachment(frame, R, N, W);
    // The corkscrew's barrel roll overpass.
    vec3 roll = p.zyx;
    roll.z -= uRoad4Setting.y;
    roll.y -= uRoad4Setting.z;
    // One turn serves both bent shapes: the wall ride's entry rolls onto its side, the
    // overpass twists along its length (sine and cosine are paid once).
    vec2 turned = corkscrew ? roll.xy : straight.xy;
    vec2 sc = sinCos(corkscrew ? 0.09 * roll.z : -PI / 2.0 * smoothstep(0.0, -40.0, straight.z));
    turned = sc.y * turned + sc.x * vec2(turned.y, -turned.x);  // pR
    if (corkscrew) roll.xy = turned;
    if (wall) straight.xy = turned;
    roll.y -= uRoad4Setting.x;
    roll.x -= 2.0;
    roll.y = -roll.y;
    if (!wall && !corkscrew) {
        loops = loops.yxz;
        straight = straight.yxz;
    }

    // The parts of the union in its order: the corkscrew takes the straights first; the
    // other shapes have no third part.
    int parts = corkscrew ? 3 : 2;
    vec3 part[3] = vec3[3](corkscrew ? straight : loops, corkscrew ? loops : straight, roll);
    float d = 0.0;
#if !defined(REQUIRE_CAR) || !defined(REQUIRE_CAR_ENTRY)
    // The block fields of the dissolve, in a loop that runs zero times unless a part lies
    // in its band: blocks of pixels away from it skip the hashes.
    vec3 blocks = vec3(0.0);
    bool band = false;
    for (int i = 0; i < 3; i++) band = band || abs(part[i].z - uRoadVanish + 5.0) < 25.0;
    for (int k = 0; k < (band ? 1 : 0); k++)
        blocks = vec3(DissolveBlocks(part[0]), DissolveBlocks(part[1]), DissolveBlocks(part[2]));
#endif
#if defined(REQUIRE_CAR) && defined(REQUIRE_CAR_ENTRY)
    for (int i = 0; i < parts; i++) {
        vec4 n;
        float o = fr(RoadPart(part, i), n);
        if (i == 0 || o < d) {
            d = o;
            m = n;
        }
    }
#else
    for (int i = 0; i < parts; i++) {
        vec4 n;
        float o = fRoadShapeBlocks(RoadPart(part, i), n, i == 0 ? blocks.x : i == 1 ? blocks.y : blocks.z);
        if (i == 0 || o < d) {
            d = o;
            m = n;
        }
    }
#endif
#if defined(REQUIRE_CAR) && !defined(REQUIRE_CAR_ENTRY)
    // After the roads, the swarm in each part: the full cars only where a part is
    // within 1 of the swarm's box, in a loop of no trips where none is (blocks of pixels
    // away from the swarm skip the cars), the box itself elsewhere, as fMultiCar would
    // return it. The union is the same; only an exact tie between a road and a car could
    // pick the other record.
    vec3 box = vec3(fCarSwarmBox(pCarSwarm(part[0])), fCarSwarmBox(pCarSwarm(part[1])),
                    corkscrew ? fCarSwarmBox(pCarSwarm(part[2])) : 1.0e9);
    // The indices of the near parts, two bits each.
    int nearList = 0, nearParts = 0;
    for (int i = 0; i < 3; i++) {
        if (box[i] <= 1.0) {
            nearList |= i << (2 * nearParts);
            nearParts++;
        }
    }
    for (int k = 0; k < nearParts; k++) {
        vec4 n;
        float o = fMultiCar(RoadPart(part, (nearList >> (2 * k)) & 3), n);
        if (o < d) {
            d = o;
            m = n;
        }
    }
    for (int i = 0; i < 3; i++) {
        if (box[i] > 1.0 && box[i] < d) {
            d = box[i];
            m = vec4(pCarSwarm(part[i]), 3.0);
        }
    }
#endif
    return d * (wall ? 0.9 : corkscrew ? 0.8 : 1.0);
}

#endif

// ---- Spans of a ray -----------------------------------------------------------------
// Sets that march with cheaper fields away from their expensive parts (MARCH_SPANS) say
// where along a ray those parts lie with these. A span is (enter, leave) in ray distance;
// an empty one is (1e9, -1e9), so spans join with min and max.
const vec2 noSpan = vec2(1e9, -1e9);

vec2 RayBoxSpan(Ray r, vec3 centre, vec3 halfSize) {
    // Axis-parallel rays get a tiny slope instead of infinities times zero.
    vec3 b = mix(r.b, vec3(1e-9), equal(r.b, vec3(0.0)));
    vec3 o = (centre - r.a) / b, k = abs(halfSize / b);
    float enter = vmax(o - k), leave = vmin(o + k);
    return enter <= leave && leave >= 0.0 ? vec2(enter, leave) : noSpan;
}

vec2 JoinSpans(vec2 a, vec2 b) { return vec2(min(a.x, b.x), max(a.y, b.y)); }

// The stretch of a ray (unit direction) within radius of centre, or noSpan.
vec2 RaySphereSpan(Ray r, vec3 centre, float radius) {
    vec3 o = r.a - centre;
    float b = dot(o, r.b), k = b * b - dot(o, o) + radius * radius;
    if (k < 0.0) return noSpan;
    k = sqrt(k);
    return k - b >= 0.0 ? vec2(-b - k, k - b) : noSpan;
}

// The stretch of a ray within radius of the z axis, or noSpan.
vec2 RayCylinderSpan(Ray r, float radius) {
    float a = dot(r.b.xy, r.b.xy), c = dot(r.a.xy, r.a.xy) - radius * radius;
    if (a < 1e-12) return c <= 0.0 ? vec2(0.0, 1e9) : noSpan;
    float b = dot(r.a.xy, r.b.xy) / a;
    float k = b * b - c / a;
    if (k < 0.0) return noSpan;
    k = sqrt(k);
    return -b + k >= 0.0 ? vec2(-b - k, -b + k) : noSpan;
}

// The four stretch ends of Trace's march (see MARCH_SPANS there) from an outer span and
// an inner one.
vec4 NestedSpans(vec2 outer, vec2 inner) {
    outer = JoinSpans(outer, inner);
    if (outer.x > outer.y) return vec4(1e9);
    if (inner.x > inner.y) inner = outer.yy;
    return vec4(outer.x, inner, outer.y);
}

// The part of a ray inside both spans, or noSpan.
vec2 MeetSpans(vec2 a, vec2 b) {
    vec2 both = vec2(max(a.x, b.x), min(a.y, b.y));
    return both.x <= both.y && both.y >= 0.0 ? both : noSpan;
}

// The stretch of a ray inside the box from low to high, or noSpan (also when the box is
// empty, low above high).
vec2 RayBoxBetween(Ray r, vec3 low, vec3 high) {
    return any(greaterThan(low, high)) ? noSpan : RayBoxSpan(r, 0.5 * (low + high), 0.5 * (high - low));
}

#ifdef REQUIRE_ROAD_WARPED
// ---- Where along a ray the warped road can stop a march ------------------------------
// Every point where fRoadShape is below slack (0 to 0.3) lies in a box of the road frame:
// across within road_width + slack; up from the ribs' bottom at the edges (where the crown
// has dropped the road by up to 0.5 + 0.375 slack) to the slab's top. Returned as (half
// width, depth below, height above). The dissolve only adds to the distance, and beyond
// road z uRoadVanish + 20 it adds 1: there is no road there.
vec3 RoadReach(float slack) { return vec3(road_width + slack, 0.81 + 1.4 * slack, 0.1 + slack); }

// The stretch of a ray within radius of the axis through centre along x (axis 0) or y
// (axis 1), and between low and high along the axis.
vec2 RayAxisCylinderSpan(Ray r, int axis, vec3 centre, float radius, float low, float high) {
    vec3 a = r.a - centre;
    Ray across = axis == 0 ? Ray(a.yzx, r.b.yzx) : Ray(a.zxy, r.b.zxy);
    vec3 big = vec3(1e6);
    vec3 from = -big, to = big;
    from[axis] = low;
    to[axis] = high;
    return MeetSpans(RayCylinderSpan(across, radius), RayBoxBetween(Ray(a, r.b), from, to));
}

// The stretch of a ray from where it first meets the shell between radius inner and
// outer about that axis (between low and high along it) to where it last leaves it: a ray
// that starts in the hollow meets the shell first where it leaves the hollow, and one
// that leaves through the ends while in the hollow last leaves the shell where it entered
// the hollow. noSpan when it meets no shell.
vec2 RayShellSpan(Ray r, int axis, vec3 centre, float inner, float outer, float low, float high) {
    vec2 o = RayAxisCylinderSpan(r, axis, centre, outer, low, high);
    vec2 i = RayAxisCylinderSpan(r, axis, centre, max(inner, 0.0), low, high);
    o.x = max(o.x, 0.0);
    i.x = max(i.x, 0.0);
    float first = o.x < i.x ? o.x : i.y < o.y ? i.y : noSpan.x;
    float last = i.y < o.y ? o.y : o.x < i.x ? i.x : noSpan.y;
    return first <= last ? vec2(first, last) : noSpan;
}

// The stretch of a ray outside which no part of fRoadWarped (the road alone, fr =
// fRoadShape) has a road-frame value below slack, or noSpan. (The field's values are
// these times the shape's scale.) Each part's frame is undone for its volume: the turns'
// angle and drift (a shell about the turns' axis, as long as the drift reaches), the
// straights' offsets (a box each, from the turns to the dissolve), the wall ride's roll
// onto its side (a turn about the straight's own axis, within the box's corner radius)
// and the barrel roll's twist (a shell about its axis).
vec2 RoadWarpedRaySpan(Ray r, float slack) {
    float R = uLoopSetting.x, N = uLoopSetting.y, W = uLoopSetting.z;
    int shape = int(uRoadShape);
    bool wall = shape == 3, corkscrew = shape == 4;
    vec3 reach = RoadReach(slack);
    float across = reach.x, below = reach.y, above = reach.z;
    // The drift of the turns runs from -W (entry) to lastLane (exit).
    float lastLane = W * (2.0 * N - 1.0);
    float loopsLength = R * TAU * N;
    // Road z past which the road is gone, and the straights' length short of that.
    float vanish = uRoadVanish + 20.0;
    const float far = 1e4;
    float entryEnd = min(0.0, vanish), exitEnd = min(far, vanish - loopsLength);
    // The turns' road z runs from 0 to loopsLength.
    bool loopsShown = vanish > 0.0;
    vec2 span = noSpan;
    if (corkscrew) {
        // Turns about the x axis at height R; straights along z on the ground at x = -W
        // and x = lastLane.
        span = RayShellSpan(r, 0, vec3(0.0, R, 0.0), R - above, R + below, -W - across, lastLane + across);
        if (!loopsShown) span = noSpan;
        span = JoinSpans(span, RayBoxBetween(r, vec3(-W - across, -below, -far), vec3(-W + across, above, entryEnd)));
        span = JoinSpans(span, RayBoxBetween(r, vec3(lastLane - across, -below, 0.0), vec3(lastLane + across, above, exitEnd)));
        // The overpass: in the twisting frame about its axis along x, across runs from
        // 2 - across to 2 + across and the distance from the axis from uRoad4Setting.x -
        // above to uRoad4Setting.x + below; road z is x - uRoad4Setting.y.
        float rollUp = uRoad4Setting.x;
        float rollInner = length(vec2(max(2.0 - across, 0.0), max(max(rollUp - above, -rollUp - below), 0.0)));
        float rollOuter = length(vec2(2.0 + across, abs(rollUp) + max(below, above)));
        span = JoinSpans(span, RayShellSpan(r, 0, vec3(0.0, uRoad4Setting.z, 0.0), rollInner, rollOuter, -far,
                                            vanish + uRoad4Setting.y));
    } else if (wall) {
        // Turns about the vertical axis at x = R, their top facing it; the straights stand
        // on their side (up along x) at height -W and lastLane, the entry rolling flat
        // over its last 40 units (any turn of the road's box stays within its corner
        // radius of the straight's axis).
        span = RayShellSpan(r, 1, vec3(R, 0.0, 0.0), R - above, R + below, -W - across, lastLane + across);
        if (!loopsShown) span = noSpan;
        float corner = length(vec2(across, max(below, above)));
        span = JoinSpans(span, RayBoxBetween(r, vec3(-across, -W - below, -far), vec3(across, -W + above, min(-40.0, entryEnd))));
        span = JoinSpans(span, RayBoxBetween(r, vec3(-corner, -W - corner, -40.0), vec3(corner, -W + corner, entryEnd)));
        span = JoinSpans(span, RayBoxBetween(r, vec3(-below, lastLane - across, 0.0), vec3(above, lastLane + across, exitEnd)));
    } else {
        // Flat spiral: turns about the vertical axis, the straights at x = -R, height -W
        // and lastLane.
        span = RayShellSpan(r, 1, vec3(0.0), R - across, R + across, -W - below, lastLane + above);
        if (!loopsShown) span = noSpan;
        span = JoinSpans(span, RayBoxBetween(r, vec3(-R - across, -W - below, -far), vec3(-R + across, -W + above, entryEnd)));
        span = JoinSpans(span, RayBoxBetween(r, vec3(-R - across, lastLane - below, 0.0), vec3(-R + across, lastLane + above, exitEnd)));
    }
    return span;
}
#endif
