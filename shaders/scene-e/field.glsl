#define fField fr

// Away from the car (see MarchSpans) the march steps by the distance to a rounded box that
// holds every car of the swarm instead of by the cars' own field: no shape of a car lies
// nearer, so the steps stay safe, and the road is the same.
#define MARCH_SPANS

// How far from its cell's centre a car of the entry reaches: the car itself lies within
// 1.9; a cube of the lattice within its cell's reach (2/3 per axis), its own half-diagonal
// with the grain (0.42 per axis) and its flight (4 per axis, until it has arrived), all
// times the square root of 3; 0.45 covers the shift and the bob of the car's frame, and
// the last term the lift of the outer lanes on a bend.
float CarEntryReach() {
    float lastArrived = S(uBxFlyIn - 0.25);
    float cubes = sqrt(3.0) * (2.0 / 3.0 + 0.97 / 3.0 + 0.1 + 4.0 * (1.0 - lastArrived));
    return max(1.9, cubes) + 0.45 + 0.2 * abs(uRoadBend) * (1.0 + uCarCells.x);
}

// The box of the cells' centres in the swarm's frame (see fMultiCar): lanes 1 wide across,
// 2y + 1 rows along z over -8 (y + 1.35) .. 8 y.
vec3 CarCentresBox(out vec3 halfSize) {
    float rows = 2.0 * uCarCells.y + 1.0, rowRange = 8.0 * (2.0 * uCarCells.y + 1.35);
    halfSize = vec3(0.5 * (uCarCells.x - 1.0), 0.0, 0.5 * (rowRange - rowRange / rows));
    return vec3(0.0, 0.1, uCarTravel - 5.4);
}

// A ray in the frame of the entry's one car (same distances along it).
Ray RayInCarFrame(Ray r) { return Ray(pOneCar(r.a), oneCarAxes * r.b); }

// Where the entry's car (fCarShape) or its cubes (fBlox) could stop a ray, in the car's
// frame: every point whose field is below a pixel's cone there (0.06 at the far limit),
// plus carEntryMargin, so that a ray meets such a point no sooner than carEntryMargin
// after it enters.
const float carEntryMargin = 0.06;
// The car's field is below 0.06 only within this box (sampled by the car entry's tests).
const vec3 carBodyLow = vec3(-0.37, -0.15, -0.58) - carEntryMargin;
const vec3 carBodyHigh = vec3(0.37, 0.39, 0.59) + carEntryMargin;
// Within a distance of 80 a pixel's cone is below 0.04 (beyond it CarEntrySpan takes the
// cubes' whole step limit); a cube's field falls below that within 0.04 / 0.8 + 0.1 (the
// most its grain lowers it) of its box along each axis.
const float cubeReach = 0.04 / 0.8 + 0.1;

// The span of ray r (car frame) through the box of the cubes once in place, the lattice's
// outer cells reaching 2/3 + 0.97 / 3.
vec2 RayArrivedCubesSpan(Ray r) { return RayBoxSpan(r, vec3(0.0), vec3(2.0 / 3.0 + 0.97 / 3.0 + cubeReach + carEntryMargin)); }

// The sphere about cube i (0 to 26) of the assembly in flight, in the car's frame: the
// cube's centre as fBlox places it (its cell, its flight turned back by its tumble), and
// the half-diagonal of its box with the reach and the margin, returned.
float FlyingCubeSphere(int i, out vec3 centre) {
    vec3 f = vec3(i % 3, (i / 3) % 3, i / 9) - 1.0;
    float k = h1(f);
    vec3 c, s;
    float arrived = BloxFlight(f, k, c, s);
    // fBlox turns about x, then y, then z: the flight turns back in the reverse order.
    vec3 a = 4.0 * f * (1.0 - arrived);
    a.xy = c.z * a.xy - s.z * vec2(a.y, -a.x);
    a.xz = c.y * a.xz - s.y * vec2(a.z, -a.x);
    a.yz = c.x * a.yz - s.x * vec2(a.z, -a.y);
    centre = f * (2.0 / 3.0) + a;
    return sqrt(3.0) * (0.97 / 3.0 * S(uBxScaleIn - 0.25 * k) + cubeReach) + carEntryMargin;
}

// The radius of a sphere about every cube's sphere in flight (car frame): no cube's
// centre lies further out than its cell's direction (at most the square root of 3 long)
// times 2/3 and the flight of the last cube to arrive.
float FlyingCubesRadius() {
    float centres = sqrt(3.0) * (2.0 / 3.0 + 4.0 * (1.0 - S(uBxFlyIn - 0.25)));
    return centres + sqrt(3.0) * (0.97 / 3.0 + cubeReach) + carEntryMargin;
}

// The span of ray r (car frame) through the spheres of the cubes in flight (none unless
// flying); rays that miss the sphere about all of them skip the cubes.
vec2 RayFlyingCubesSpan(Ray r, bool flying) {
    vec2 all = RaySphereSpan(r, vec3(0.0), FlyingCubesRadius());
    vec2 span = noSpan;
    for (int i = 0; i < (flying && all.x <= all.y ? 27 : 0); i++) {
        vec3 centre;
        float radius = FlyingCubeSphere(i, centre);
        span = JoinSpans(span, RaySphereSpan(r, centre, radius));
    }
    return span;
}

// Where along ray r the entry's car or cubes could stop it (see carEntryMargin). The
// cubes' step limit in fBlox (at least 0.04 everywhere) could stop a ray only beyond a
// distance of 80: its box counts where the ray is that far out.
vec2 CarEntrySpan(Ray r) {
    vec3 halfSize;
    vec3 centre = CarCentresBox(halfSize);
    vec2 swarm = RayBoxSpan(r, centre, halfSize + CarEntryReach() + 0.1);
    Ray c = RayInCarFrame(r);
    bool cubes = uBxCarMix < 1.0, arrived = BloxArrived();
    vec2 limit = RayBoxSpan(c, vec3(0.0), vec3(4.0 + 1.0 / 3.0 + carEntryMargin));
    vec2 span = JoinSpans(uBxCarMix > 0.0 ? RayBoxSpan(c, 0.5 * (carBodyHigh + carBodyLow), 0.5 * (carBodyHigh - carBodyLow)) : noSpan,
                          cubes && arrived ? RayArrivedCubesSpan(c) : noSpan);
    span = JoinSpans(span, RayFlyingCubesSpan(c, cubes && !arrived));
    span = JoinSpans(span, cubes && limit.y > 80.0 ? limit : noSpan);
    return OneEntryCar() ? span : swarm;
}

// The ray of the last MarchSpans and its span through the cars (CarEntrySpan).
Ray carSpanRay;
vec2 carSpan;

// Away from the cars' span the road with, for the cars, the distance along the ray to
// where they could stop it (none past it): no point of the ray before that lies nearer.
float fFieldOffCars(vec3 p) {
    COUNT_FIELD_CALL
    vec4 m;
    float t = dot(p - carSpanRay.a, carSpanRay.b);
    return min(fRoadShape(p, m), t > carSpan.y ? 1e9 : carSpan.x + carEntryMargin - t);
}

// The road with the entry's one car (OneEntryCar), the expression car at p in its frame
// with its seed, which writes the car's record n: fRoadWithCar when car is fCar.
#define ROAD_WITH_ENTRY_CAR(name, car)             \
    float name(vec3 point, out vec4 m) {           \
        float d = fRoadShape(point, m);            \
        float seed = oneCarSeed;                   \
        vec3 p = pOneCar(point);                   \
        vec4 n;                                    \
        MERGE(d, car, m, n);                       \
        return d;                                  \
    }

// The entry in each of its single forms: fCarFadeIn's mix takes only the cubes at a
// weight of 0 and only the car at 1, so the other side need not be evaluated (its record
// is never shaded: at 0 the entry material replaces the car's, whose id stays a car's).
ROAD_WITH_ENTRY_CAR(fRoadWithCubes, (n = vec4(p * vec3(3.0, 3.0, -3.0), 3.0 + fract(seed * 0.1371113)), fBlox(p)))
ROAD_WITH_ENTRY_CAR(fRoadWithArrivedCubes, (n = vec4(p * vec3(3.0, 3.0, -3.0), 3.0 + fract(seed * 0.1371113)), fBloxArrived(p)))
ROAD_WITH_ENTRY_CAR(fRoadWithEntryCar, fCarShape(p, seed, n))

// Which single form the entry has now: 1 arrived cubes, 2 cubes in flight, 3 the car,
// 0 none (a mix of cubes and car, or more than one car).
int CarEntryForm() {
    if (!OneEntryCar()) return 0;
    return uBxCarMix == 0.0 ? (BloxArrived() ? 1 : 2) : uBxCarMix == 1.0 ? 3 : 0;
}

// The one-point forms for the march.
FIELD_AT_POINT(fFieldCubes, fRoadWithCubes(p, m))
FIELD_AT_POINT(fFieldArrivedCubes, fRoadWithArrivedCubes(p, m))
FIELD_AT_POINT(fFieldEntryCar, fRoadWithEntryCar(p, m))

// Once the entry is the car, the hit work and the occlusion probes take its single form
// too (see HIT_NEAR_FIELD in trace-shade): it gives the whole field's value and record.
#define HIT_NEAR_FIELD
bool HitNearFieldHolds(Ray r, float t, float reach) { return CarEntryForm() == 3; }
bool NearFieldHolds(vec3 p, float reach, float above) { return CarEntryForm() == 3; }
float fFieldNear(vec3 p, out vec4 m) { return fRoadWithEntryCar(p, m); }
FIELD_AT_POINT(fFieldNear, fRoadWithEntryCar(p, m))

// Past the last point where the ray is inside the road's slab or the cars' box it meets
// nothing more: one step of any length takes it beyond the far limit.
float fFieldPastScene(vec3 p) { return 1e9; }

// The road slab and its ribs lie within 2 of the centre line and, whatever the crown,
// between -1.304 and 0.1 in height (the dissolve only adds); the slab's box with a margin
// beyond the largest hit tolerance (a pixel's cone at the far limit, 0.06).
vec2 RayRoadSpan(Ray r) { return RayBoxSpan(r, vec3(0.0, -0.602, 0.0), vec3(2.25, 0.952, 1e9)); }

// The stretches of the march (see MARCH_OVER_SPANS in lights-shadow): from the start of
// MarchSpans, the road off the cars up to their span, over the span the field of the
// entry's form (a stretch whose end is -1e9 runs no step), the road off the cars up to
// the last point inside the road or the cars' span, then one step past the far limit.
#define MARCH_OVER_SPANS(STRETCH, spans, end)                                      \
    march.t = max(march.t, (spans).x);                                             \
    STRETCH(fFieldOffCars, (spans).y)                                              \
    STRETCH(fFieldArrivedCubes, CarEntryForm() == 1 ? (spans).z : -1e9)            \
    STRETCH(fFieldCubes, CarEntryForm() == 2 ? (spans).z : -1e9)                   \
    STRETCH(fFieldEntryCar, CarEntryForm() == 3 ? (spans).z : -1e9)                \
    STRETCH(fField, (spans).z)                                                     \
    STRETCH(fFieldOffCars, (spans).w)                                              \
    STRETCH(fFieldPastScene, end)

// x where the march starts (the first point where the ray could meet the road or a car:
// no step before it could end the march, as the road's top lies at 0.1 and a hit needs a
// field below a pixel's cone, 0.06 at most); y, z the cars' span (CarEntrySpan); w where
// the ray leaves the road's slab and the cars for good.
vec4 MarchSpans(Ray r) {
    vec2 cars = CarEntrySpan(r);
    float leave = max(cars.y, RayRoadSpan(r).y);
    float start = min(cars.x, RayBoxSpan(r, vec3(0.0, -0.697, 0.0), vec3(2.25, 0.857, 1e9)).x);
    // Of more than one car in flight nothing is bounded here: the cubes' field oversteps
    // some of them from afar (see fBlox), and which ones depends on every step, so the
    // whole field runs all along, from the camera on.
    if (!OneEntryCar() && uBxFlyIn < 1.25) {
        cars = vec2(-1e9, leave);
        start = -1e9;
    }
    carSpanRay = r;
    carSpan = cars;
    return vec4(start, cars, leave);
}
