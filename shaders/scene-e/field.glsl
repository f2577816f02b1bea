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

float fFieldNear(vec3 p) {
#ifdef MARCH_HEATMAP
    heatFieldCalls++;
#endif
    vec4 m;
    vec3 halfSize;
    vec3 q = abs(p - CarCentresBox(halfSize)) - halfSize;
    return min(fRoadShape(p, m), length(max(q, 0.0)) - CarEntryReach());
}

vec4 MarchSpans(Ray r) {
    vec3 halfSize;
    vec3 centre = CarCentresBox(halfSize);
    vec2 cars = RayBoxSpan(r, centre, halfSize + CarEntryReach() + 0.1);
    // While cubes fly in, the cubes' field oversteps some of them from afar (see fBlox),
    // and which ones depends on every step: the whole field all along keeps them as they are.
    if (uBxFlyIn < 1.25) cars = vec2(-1e9, 1e9);
    return vec4(-1e9, cars, 1e9);
}
