// Orbit: the road with its swarm near the camera, the flying sign, the satellite and the
// rotating ring stations. Object frames come from p * R, that is R transposed times p.
uniform vec3 uSceneSatPos;
uniform mat3 uSceneSat;
uniform vec3 uSignPosition;
uniform mat3 uSignOrientation;

// A sphere of radius 1 with four rods of length 9 splayed outward below it.
float fScenesat(vec3 p, out vec4 m) {
    vec3 q = (p - uSceneSatPos) * uSceneSat;
    m = vec4(q, 6.0);
    float body = fSphere(q, 1.0);
    q.xz = abs(q.xz);
    pR(q.xy, 0.16);
    pR(q.zy, 0.16);
    q.y += 4.25;
    q.xz -= 0.8;
    float antennas = fCylinder(q, 0.04, 4.5);
    return min(body, antennas);
}

// Stepped blocks on a unit grid: each grid cell stacks cells of height s up to a random
// top, clipped to the band of n + 1 cells above and below y = 0.
float fGreeble(vec3 p, float n, float s) {
    float y = p.y;
    float cx = pMod(p.x, 1.0);
    float cz = pMod(p.z, 1.0);
    pModInterval(p.y, s, -n, floor(h1(0.11 * cx + 1.32 * cz) * (2.0 * n + 0.999)) - n);
    vec2 a = abs(p.xz) - 0.5;
    return 0.02 + clamp(clamp(clamp(p.y - s, a.x, -a.x), a.y, -a.y), y - s * (n + 1.0), y + s * (n + 1.0));
}

// What pModPolar(q, 6.0) leaves of q, without an angle: q turned back by the multiple of
// 60 degrees nearest its direction, that is onto the one of the six directions k 60
// degrees that is nearest (largest dot product).
vec2 InHexSector(vec2 q) {
    const float h = 0.8660254;
    // Dot products with the directions 0, 60 and 120 degrees; the other three are their
    // negatives.
    vec3 dots = vec3(q.x, 0.5 * q.x + h * q.y, -0.5 * q.x + h * q.y);
    vec3 size = abs(dots);
    vec2 u = size.x >= size.y && size.x >= size.z ? vec2(1.0, 0.0) : size.y >= size.z ? vec2(0.5, h) : vec2(-0.5, h);
    float along = size.x >= size.y && size.x >= size.z ? dots.x : size.y >= size.z ? dots.y : dots.z;
    u *= sign(along);
    return vec2(abs(along), u.x * q.y - u.y * q.x);
}

// Six greebled modules on a turning ring about the z axis, one station every 200 along
// z with its own size and speed; five light beams run round the ring inside the modules.
// The modules carry material 41 (the station's hull), the beams material 40.
// fStationRing is one station with its random value c, turned by the angle whose cosine
// and sine are turn, at p relative to its middle.
float fStationRing(vec3 p, float c, vec2 turn, out vec4 d) {
    p.yx = turn.x * p.yx + turn.y * vec2(p.x, -p.y);  // pR(p.yx, angle)
    p.yx = InHexSector(p.yx);
    p.y -= 14.0 + 10.0 * c;
    vec3 p2 = p;
    p.y = abs(p.y) + 0.2;
    float r = max(abs(p.z) - floor(15.0 * c) - 5.4, 2.0 * fGreeble(0.5 * p, 4.0, 0.2) + 0.1);
    d = vec4(p2, 41.0);
    p2.y += 1.0;
    float k = pModInterval(p2.z, 0.1 + 8.0 * c, -2.0, 2.0);
    MERGE(r, fBox2Cheap(p2.yz, vec2(1.0, 0.2)), d, vec4(p2.x, k, p2.z, 40.0));
    return r;
}

// The station of a cell along z: the cell, its random value c, and the cosine and sine
// of its ring's turn.
vec4 StationOfCell(float cell) {
    float c = h1(cell);
    float angle = 0.1 * (uSeconds + 10.2 * c);
    return vec4(cell, c, cos(angle), sin(angle));
}

float fSpaceStation(vec3 p, out vec4 d) {
    vec4 station = StationOfCell(pMod(p.z, 200.0));
    return fStationRing(p, station.y, station.zw, d);
}

// The stations a camera ray passes (at most three, see StationCells), found once per ray
// by MarchSpans, so that the march's steps take no hash, sine or cosine for them.
vec4 rayStation0 = vec4(1e9), rayStation1 = vec4(1e9), rayStation2 = vec4(1e9);

// fSpaceStation at points of the ray last given to MarchSpans.
float fSpaceStationOfRay(vec3 p, out vec4 d) {
    float cell = pMod(p.z, 200.0);
    vec4 station = cell == rayStation0.x ? rayStation0 : cell == rayStation1.x ? rayStation1 : rayStation2;
    return fStationRing(p, station.y, station.zw, d);
}

// The cells along z of the stations a ray passes within the far limit: the first, the
// step to the next (1 or -1) and the last; at most three, a station every 200.
vec3 StationCells(Ray r) {
    float first = floor((r.a.z - 50.0) / 200.0 + 0.5);
    float last = floor((r.a.z + r.b.z * (FAR + 5.0) - 50.0) / 200.0 + 0.5);
    return vec3(first, last >= first ? 1.0 : -1.0, last);
}

// A panel 16 x 4 whose faces bulge outward toward its ends, framed by a round rim.
// Face record: sign coordinates scaled to 0..1 over 15 x 4 x 2; rim record: |p|, id m + 1.
float fFlyingSign(vec3 p, float m, out vec4 q) {
    p = (p - uSignPosition) * uSignOrientation;
    q = vec4(p / vec3(15.0, 4.0, 2.0) + 0.5, m);
    p = abs(p);
    float face = p.z - 0.125 - 0.015 * p.x * p.x;
    float edge = vmax(p.xy - vec2(8.0, 2.0));
    float rim = length(vec2(face, edge)) - 0.1;
    float slab = max(edge, face);
    if (rim < slab) {
        q = vec4(p, m + 1.0);
        return rim;
    }
    return slab;
}

// The orbit, with the swarm's cars or (away from them, see MarchSpans) only the box
// around them, which is what fMultiCar returns there; without the cars it is the field
// along the ray given to MarchSpans.
float fOrbit(vec3 p, out vec4 m, bool withCars) {
    // The road and its cars exist only within 100 units of the camera.
    vec4 n;
    float road = fRoadShape(p, m);
    MERGE(road, withCars ? fMultiCar(p, n) : fCarsBox(p), m, n);
    float r = max(length(p - uV[3].xyz) - 100.0, road);
    // The bulging face is steeper than a true distance: half steps.
    MERGE(r, fFlyingSign(p, 7.0, n) / 2.0, m, n);
    MERGE(r, fScenesat(p, n), m, n);
    vec3 station = p - vec3(0.0, 0.0, 50.0);
    MERGE(r, withCars ? fSpaceStation(station, n) : fSpaceStationOfRay(station, n), m, n);
    return r;
}

float fField(vec3 p, out vec4 m) { return fOrbit(p, m, true); }

#define MARCH_SPANS
FIELD_AT_POINT(fFieldNear, fOrbit(p, m, false))

// Where fMultiCar does not return its box: within 3 across, 2 up and the rows' reach along
// the road from the swarm's centre, with a margin.
// It also finds the stations of the ray (fSpaceStationOfRay).
vec4 MarchSpans(Ray r) {
    vec3 cells = StationCells(r);
    rayStation0 = StationOfCell(cells.x);
    rayStation1 = StationOfCell(cells.x + cells.y);
    rayStation2 = StationOfCell(cells.x + 2.0 * cells.y);
    vec3 centre = vec3(0.0, 0.1, uCarTravel);
    vec2 cars = RayBoxSpan(r, centre, vec3(3.05, 2.05, 8.0 * uCarCells.y + 17.05));
    return vec4(-1e9, cars, 1e9);
}

// ---- Where along a ray the march can stop ---------------------------------------------
// Each part's surfaces, and every point where its value is below the largest hit
// tolerance (0.0005 per unit of ray distance, 0.2 at the far limit), lie in the volumes
// below. A camera ray that has left the last of them has missed: space beyond is empty.
// (Starting the march at the first would change where rays land on the greebles, whose
// values jump from block to block; the march up to the end is left as it is.)
#define MARCH_RAY_END

// Stations: in the sector frame the modules and beams lie within 2 of the ring radius
// 14 + 10c (within 2.2 where the value is below 0.2), and the sector frame's radial
// coordinate is at least |p.xy| cos 30 degrees; along z they reach the larger of the
// modules' and the beams' half length from the station's middle.
vec2 StationSpan(Ray r) {
    vec2 span = noSpan;
    vec3 cells = StationCells(r);
    for (int i = 0; i < 3; i++) {
        float cell = cells.x + cells.y * float(i);
        float c = h1(cell);
        vec2 ring = RayCylinderSpan(r, (14.0 + 10.0 * c + 2.2) / 0.8660254 + 0.01);
        float halfLength = max(floor(15.0 * c) + 5.4, 0.4 + 16.0 * c) + 0.21;
        vec2 slab = RayBoxSpan(r, vec3(0.0, 0.0, 50.0 + 200.0 * cell), vec3(1e6, 1e6, halfLength));
        vec2 both = vec2(max(ring.x, slab.x), min(ring.y, slab.y));
        if (abs(cell - cells.x) <= abs(cells.z - cells.x) && both.x <= both.y && both.y >= 0.0) span = JoinSpans(span, both);
    }
    return span;
}

// Road and swarm: the slab, the ribs and within one unit of the swarm's box, clipped to
// 100 around the camera.
vec2 RoadSpan(Ray r) { return RayBoxSpan(r, vec3(0.0, 0.1, uV[3].z), vec3(3.1, 2.1, 100.5)); }

// Sign (its value is halved): within (8.5, 2.5, 1.71) in its frame.
vec2 SignSpan(Ray r) {
    return RayBoxSpan(Ray((r.a - uSignPosition) * uSignOrientation, r.b * uSignOrientation), vec3(0.0), vec3(8.6, 2.6, 1.8));
}

// Satellite, in its frame: the body within 1.2 of the centre, the rods (within 0.24 of
// their axes, 4.7 along them) within 2.42 across and from 8.53 below to 0.75 above.
vec2 SatelliteSpan(Ray r) {
    return RayBoxSpan(Ray((r.a - uSceneSatPos) * uSceneSat, r.b * uSceneSat), vec3(0.0, -3.675, 0.0), vec3(2.5, 4.95, 2.5));
}

// The ray distance after which the ray cannot stop, negative when it meets no part.
float MarchRayEnd(Ray r) {
    return JoinSpans(JoinSpans(RoadSpan(r), SignSpan(r)), JoinSpans(SatelliteSpan(r), StationSpan(r))).y;
}
