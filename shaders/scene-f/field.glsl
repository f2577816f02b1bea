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

// Six greebled modules on a turning ring about the z axis, one station every 200 along
// z with its own size and speed; five light beams run round the ring inside the modules.
// The modules carry material 41 (the station's hull), the beams material 40.
float fSpaceStation(vec3 p, out vec4 d) {
    float c = h1(pMod(p.z, 200.0));
    pR(p.yx, 0.1 * (uSeconds + 10.2 * c));
    pModPolar(p.yx, 6.0);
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
// around them, which is what fMultiCar returns there.
float fOrbit(vec3 p, out vec4 m, bool withCars) {
    // The road and its cars exist only within 100 units of the camera.
    vec4 n;
    float road = fRoadShape(p, m);
    MERGE(road, withCars ? fMultiCar(p, n) : fCarsBox(p), m, n);
    float r = max(length(p - uV[3].xyz) - 100.0, road);
    // The bulging face is steeper than a true distance: half steps.
    MERGE(r, fFlyingSign(p, 7.0, n) / 2.0, m, n);
    MERGE(r, fScenesat(p, n), m, n);
    MERGE(r, fSpaceStation(p - vec3(0.0, 0.0, 50.0), n), m, n);
    return r;
}

float fField(vec3 p, out vec4 m) { return fOrbit(p, m, true); }

#define MARCH_SPANS
float fFieldNear(vec3 p) {
#ifdef MARCH_HEATMAP
    heatFieldCalls++;
#endif
    vec4 m;
    return fOrbit(p, m, false);
}

// Where fMultiCar does not return its box: within 3 across, 2 up and the rows' reach along
// the road from the swarm's centre, with a margin.
vec4 MarchSpans(Ray r) {
    vec3 centre = vec3(0.0, 0.1, uCarTravel);
    vec2 cars = RayBoxSpan(r, centre, vec3(3.05, 2.05, 8.0 * uCarCells.y + 17.05));
    return vec4(-1e9, cars, 1e9);
}
