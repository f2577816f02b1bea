// The night city on the water: blocks of buildings on a 4 x 4 grid, an avenue with small
// cars along x = 0, the lattice tower, the suspension bridge beyond the city's edge and
// four dancing cars on a roof. The world is mirrored in y = 0 so the water reflects it.
uniform vec3 uDancingCarPosition = vec3(-120.0, 5.3, 40.0);  // centre of the dancing cars
// Start, middle and end points of the three body curves the dancing cars bend along.
uniform vec2 uCarBottom0, uCarMid0, uCarTop0;
uniform vec2 uCarBottom1, uCarMid1, uCarTop1;
uniform vec2 uCarBottom2, uCarMid2, uCarTop2;

// The red-and-white lattice tower at x = -60: four leaning faces over an arched hollow,
// two observation decks at heights 16 and 28.
float fTower(vec3 p) {
    p += vec3(60.0, 0.0, 0.0);
    pR45(p.xz);
    float top = p.y - 35.0;
    float ledge = min(abs(p.y - 16.0), abs(p.y - 28.0));
    // How far the decks stand out: 1 unit for the lower, 0.25 for the upper.
    float reach = S(0.5 * p.y - 7.0) * mix(1.0, 0.25, S(p.y - 20.0));
    p.xz = abs(p.xz);
    pR45(p.xz);
    float cut = max(7.0 - length(p * vec3(1.0, 0.9, 1.0)), top);
    // The upper face is steep, the lower one flares out toward the ground.
    pR(p.xy, 0.05);
    p.x -= 2.0;
    float a = p.x;
    pR(p.xy, 0.4);
    p.x -= 4.5;
    float b = p.x;
    return fOpTongue(max(cut, fOpUnionSoft(a, b, 2.0)), ledge, reach, 0.8);
}

// One building in its cell. size = (half-width x, height, half-width z); style picks the
// form: below 0.1 round, about 0.5 a plain block, otherwise a facade shell with a core that
// rises above it (style above 0.5) or a crown of shell above a lower roof (below 0.5).
// part: 0 below height 1 (shop fronts), 1 above, 92 on a warning light.
float fBuilding(vec3 p, vec3 size, float style, out float part) {
    vec3 q = vec3(abs(p.x) - size.x, p.y - size.y, abs(p.z) - size.z);
    vec2 o = vec2(style - 0.5, 0.5 - style);
    float w = style < 0.1 ? length(p.xz) - size.x : vmax(q.xz) + 0.05 * size.x;
    part = p.y > 1.0 ? 1.0 : 0.0;
    if (abs(style - 0.5) < 0.1) return max(min(max(1.0 - p.y, w), w + 0.1), q.y);
    vec2 s = vec2(abs(w) - 0.05 * size.x, w + 0.05 * size.x);
    vec2 capped = max(s, o + q.y);
    // Above height 1 shell and core; below it only the core, so the ground floor is set back.
    float c = min(max(1.0 - p.y, vmin(capped)), capped.y);
    float l = FAR;
    if (style > 0.1 && size.y > 8.0) {
        l = length(vec3(q.x - 0.015, q.y + 0.25, q.z - 0.015)) - 0.02;
        if (l < c) part = 92.0;
    }
    return min(c, l);
}

// The suspension bridge along its own x, built at half size: an arched deck, two towers of
// hexagonal columns at x = +-6, main cables sagging to the deck between them, hangers every
// 0.4 and small cars on the deck (or only the box around them, see fCarsBox).
float fBridge(vec3 p, out vec4 m, bool withCars) {
    p *= 0.5;
    p.y -= 1.6;
    p.y += 0.01 * pow(abs(p.x), 1.6);
    float r = fBox2Cheap(p.yz, vec2(0.18, 0.8));
    vec3 g = p.zyx - vec3(0.0, 0.2, 0.0) + vec3(0.0, 0.0, 40.0);
    p.xz = abs(p.xz);
    p.x -= 6.0;
    vec3 t = p - vec3(0.0, 0.0, 1.0);
    t.xz = abs(t.xz) - vec2(0.18, 0.06);
    float pylon = fhc(t, vec2(0.2, 3.0));
    vec3 e = p - vec3(0.0, 2.9, 0.75);
    float sag = abs(sin(0.25 * e.x)) * 2.65;
    e.y += sag;
    float cable = fBox2Cheap(e.yz, vec2(0.015, 0.02));
    vec3 k = p - vec3(0.0, 0.0, 0.75);
    pMod(k.x, 0.4);
    float deckcut = k.y - 0.1;
    k.y += 0.5 * sag;
    float hanger = fBoxCheap(k, vec3(0.005, 2.9 - 0.5 * sag, 0.005));
    m = vec4(2.0 * p.z, p.y, 2.0 * p.x, 16.0);
    MERGE(r, pylon, m, vec4(p, 17.0));
    // Cables end at the outer anchor, 6 beyond each tower.
    MERGE(r, p.x < 6.0 ? max(min(cable, hanger), -deckcut) : FAR, m, vec4(k.xy, sag, 18.0));
    r /= 0.5;
    vec4 n;
    MERGE(r, (withCars ? fMultiCar(6.0 * g, n) : fCarsBox(6.0 * g)) / 3.0, m, n);
    return r;
}

// Real roots of x^3 + a x^2 + b x + c = 0; a single root is repeated in all three components.
vec3 solveCubic(float a, float b, float c) {
    float p = b - a * a / 3.0;
    float q = a * (2.0 * a * a - 9.0 * b) / 27.0 + c;
    float d = q * q + 4.0 * p * p * p / 27.0;
    float offset = -a / 3.0;
    if (d >= 0.0) {
        float z = sqrt(d);
        vec2 x = (vec2(z, -z) - q) / 2.0;
        vec2 u = sign(x) * pow(abs(x), vec2(1.0 / 3.0));
        return vec3(offset + u.x + u.y);
    }
    // Rounding can push the cosine a hair past 1 for nearly repeated roots.
    float v = acos(clamp(-sqrt(-27.0 / (p * p * p)) * q / 2.0, -1.0, 1.0)) / 3.0;
    float m = cos(v), n = sin(v) * 1.732050808;
    return vec3(2.0 * m, -n - m, n - m) * sqrt(-p / 3.0) + offset;
}

// Distance from p to the quadratic Bezier curve from A over B to C.
float fBezier(vec2 A, vec2 B, vec2 C, vec2 p) {
    // A straight curve makes the cubic degenerate: nudge the middle point off the line.
    B += vec2(equal(2.0 * B - A - C, vec2(0.0))) * 0.0001;
    vec2 a = B - A, b = A - 2.0 * B + C, c = 2.0 * a, d = A - p;
    vec3 k = vec3(3.0 * dot(a, b), 2.0 * dot(a, a) + dot(d, b), dot(d, a)) / dot(b, b);
    vec3 t = clamp(solveCubic(k.x, k.y, k.z), 0.0, 1.0);
    float r = length(A + (c + b * t.x) * t.x - p);
    r = min(r, length(A + (c + b * t.y) * t.y - p));
    return min(r, length(A + (c + b * t.z) * t.z - p));
}

// Four cars standing on their rear wheels at (+-5, +-5), in a frame ten times the world,
// their bodies bands along the animated curves. Record: (quadrant code, band coordinates,
// 30) for the bodies, (wheel frame, 31) for the wheels.
float fDancingCarFar(vec3 p) { return length(p) - 12.0; }

float fDancingCar(vec3 p, out vec4 m) {
    float r = length(p);
    m = vec4(30.0);
    // Far away the centre distance, less what the four bodies can reach, bounds the step.
    if (r > 20.0) return fDancingCarFar(p);
    float cl = (sign(p.x) + 1.0) + 2.0 * (sign(p.z) + 1.0);
    m.x = cl;
    p.xz = abs(p.xz) - 5.0;
    pR(p.xz, TAU * h1(0.2 * cl) + 3.0 * cl);
    vec2 e = vec2(0.5, 1.0) * mix(0.95, 0.65, S(p.y / 3.0));  // narrower toward the top
    int curve = int(cl) % 3;
    bool flipped = curve == 1;
    vec2 A = uCarBottom0, B = uCarMid0, C = uCarTop0;
    if (curve == 1) {
        A = uCarBottom1;
        B = uCarMid1;
        C = uCarTop1;
        e = e.yx;
    } else if (curve == 2) {
        A = uCarBottom2;
        B = uCarMid2;
        C = uCarTop2;
    }
    m.yz = vec2(abs(p.z), abs(fBezier(A, B, C, p.xy)));
    r = vmax(m.yz - e);
    r = max(max(-dot(p.xy - C, B - C), -dot(p.xy - A, B - A)), r);
    // Wheel frames at both ends: (z, across the curve, along the curve).
    vec2 ba = B - A, bc = B - C;
    vec3 k = vec3(p.z, dot(p.xy - A, normalize(vec2(ba.y, -ba.x))), dot(p.xy - A, normalize(ba)));
    vec3 j = vec3(p.z, dot(p.xy - C, normalize(vec2(bc.y, -bc.x))), dot(p.xy - C, normalize(bc)));
    if (flipped) {
        k = k.yxz;
        j = j.yxz;
    } else {
        m.yz = m.zy;
    }
    vec3 axle = vec3(0.0, 1.0, 0.0);
    MERGE(r, fhc(k - axle, vec2(0.5, 0.1)), m, vec4(k - axle, 31.0));
    MERGE(r, fhc(k + axle, vec2(0.5, 0.1)), m, vec4(k + axle, 31.0));
    MERGE(r, fhc(j - axle, vec2(0.5, 0.1)), m, vec4(j - axle, 31.0));
    MERGE(r, fhc(j + axle, vec2(0.5, 0.1)), m, vec4(j + axle, 31.0));
    return r;
}

// The whole city (cityAll) or what a stretch of a ray away from the expensive parts needs
// (see MarchSpans): away from the cars and the dancing cars (cityPlain) the box around the
// cars stands in, as fMultiCar returns there, and so does the dancing cars' far distance;
// beyond z = 60 as well (cityWater) the blocks are left out, as fCity does there.
const int cityWater = 0, cityPlain = 1, cityAll = 2;

float fCity(vec3 p, out vec4 m, const int level) {
    float b = p.z - 50.0;  // beyond z = 50 there is no city
    float result = b;
    m = vec4(p, 0.0);
    // Everything below the water is the reflection of everything above, 0.3 lower.
    p.y = abs(p.y) - 0.3;
    vec4 n;
    if (level != cityWater && b < 10.0) {
        // Ground slab, its top 0.35 above the mirror plane.
        result = p.y - 0.05;
        m = vec4(p.x, 0.0, p.z, 0.0);
        MERGE(result, (level == cityAll ? fMultiCar(3.0 * p, n) : fCarsBox(3.0 * p)) / 3.0, m, n);
        MERGE(result, fTower(p), m, vec4(p, 7.0));
        vec3 c = p;
        vec2 cell = pMod(c.xz, vec2(4.0));
        // Keeps steps inside the cell so that no neighbour's building is stepped over.
        float guard = abs(fBoxCheap(c, vec3(2.25, 16.5, 2.25))) + 0.3;
        float d = guard;
        vec4 record = vec4(0.0);
        if (cell.x != 0.0) {  // the avenue's column has no buildings
            vec3 f = h3(cell);
            float height = 5.0 + 6.0 * h1(cell) * smoothstep(1.0, 0.0, abs(0.05 * cell.x)) *
                                     smoothstep(1.0, 0.0, abs(0.05 * cell.y));
            vec3 size = vec3(1.5 - 0.5 * f.x, height, 1.5 - 0.5 * f.y);
            if (mod(f.x + 14.88, 1.7) < 0.06) size.y += 2.2 + pow(height, f.y);  // a few towers
            float part;
            d = min(fBuilding(c, size, f.z, part), guard);
            record = vec4(size, 8.0 + part);
        }
        MERGE(result, d, m, record);
        result = max(b, result);
    }
    vec3 dancer = 10.0 * (p - uDancingCarPosition);
    MERGE(result, 0.1 * (level == cityAll ? fDancingCar(dancer, n) : fDancingCarFar(dancer)), m, n);
    MERGE(result, fBridge((p - vec3(0.0, 0.0, 80.0)).zyx, n, level == cityAll), m, n);
    return result;
}

float fField(vec3 p, out vec4 m) { return fCity(p, m, cityAll); }

#define MARCH_SPANS
#define MARCH_FAR_FIELD
float fFieldNear(vec3 p, out vec4 m) { return fCity(p, m, cityPlain); }
FIELD_AT_POINT(fFieldNear, fFieldNear(p, m))

FIELD_AT_POINT(fFieldFar, fCity(p, m, cityWater))

// The volumes outside which fMultiCar returns its box and the dancing cars their far
// distance, in world space with the mirror image, each with a margin (centre, half size):
// the cars' (x within 1, y within 4.6 of the water, z within the rows' reach of
// uCarTravel / 3, for both the avenue's and the bridge's swarm) and the dancers' (2 from
// their centre).
vec3 carsCentre() { return vec3(0.0, 0.0, uCarTravel / 3.0); }
vec3 carsHalfSize() { return vec3(1.05, 4.65, (8.0 * uCarCells.y + 17.0) / 3.0 + 0.05); }
vec3 dancersCentre() { return vec3(uDancingCarPosition.x, 0.0, uDancingCarPosition.z); }
vec3 dancersHalfSize() { return vec3(2.05, abs(uDancingCarPosition.y) + 2.35, 2.05); }

// Where a ray may come into those volumes: the inner span; where it may come to the
// blocks (z below 60) as well: the outer one.
vec4 MarchSpans(Ray r) {
    vec2 dance = RayBoxSpan(r, dancersCentre(), dancersHalfSize());
    vec2 cars = RayBoxSpan(r, carsCentre(), carsHalfSize());
    const float far = 1e6;
    vec2 blocks = RayBoxSpan(r, vec3(0.0, 0.0, 60.05 - far), vec3(far));
    return NestedSpans(blocks, JoinSpans(cars, dance));
}

bool InBox(vec3 p, vec3 centre, vec3 halfSize) { return all(lessThanEqual(abs(p - centre), halfSize)); }

// Whether every point within `reach` of p lies outside both volumes: there the near field
// gives the whole field's value and record (`above` is not needed).
bool NearFieldHolds(vec3 p, float reach, float above) {
    return !InBox(p, carsCentre(), carsHalfSize() + reach) && !InBox(p, dancersCentre(), dancersHalfSize() + reach);
}

// The hit work (refinement, record, normal taps) stays within `reach` of the ray's point
// at t: it takes the near field where that holds there.
#define HIT_NEAR_FIELD
bool HitNearFieldHolds(Ray r, float t, float reach) { return NearFieldHolds(r.a + r.b * t, reach, reach); }
