// A planet of radius 30 beside the warped road with its cars.
uniform vec3 uVenusPosition;

// The road is evaluated at every point: wrapping it in a loop of no trips behind a cheap
// bound cost more than it saved (a body that does not depend on the loop's counter is
// computed ahead of the loop all the same).
float fField(vec3 p, out vec4 m) {
    // The planet comes first, so a tie keeps it.
    float d = length(p - uVenusPosition) - 30.0;
    m = vec4(p, 4.0);
    vec4 n;
    MERGE(d, fRoadWarped(p, n), m, n);
    return d;
}
