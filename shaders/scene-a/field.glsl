// A planet of radius 30 beside the warped road with its cars.
uniform vec3 uVenusPosition;

float fField(vec3 p, out vec4 m) {
    // The planet comes first, so a tie keeps it.
    float d = length(p - uVenusPosition) - 30.0;
    m = vec4(p, 4.0);
    vec4 n;
    MERGE(d, fRoadWarped(p, n), m, n);
    return d;
}
