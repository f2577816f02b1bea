// A planet of radius 30 beside the warped road with its cars.
uniform vec3 uVenusPosition;

float fField(vec3 p, out vec4 m) {
    // The planet comes first, so a tie keeps it.
    float d = length(p - uVenusPosition) - 30.0;
    m = vec4(p, 4.0);
    // The road only where it could be nearer than the planet: a loop that runs zero
    // times there, so blocks of pixels near the planet alone skip the road's cost.
    for (int i = 0; i < (fRoadWarpedBound(p) < d ? 1 : 0); i++) {
        vec4 n;
        MERGE(d, fRoadWarped(p, n), m, n);
    }
    return d;
}
