// Surface relief: terrain grain, grooves around the side wheels, notches in the free
// wheel's ring. Everything else is smooth.
float Bump(vec3 offset, Hit h) {
    int id = int(h.d.w);
    vec4 d = h.d;
    vec3 q = h.b + offset;
    if (id == 3) return texture(uImages[0], 0.1 * q.xz).y * mix(0.08, 0.1, d.y);
    if (id == 4 || id == 6 || id == 7) {
        float theta = atan(d.y + offset.y, d.z + offset.z);
        if (id == 4) {
            // Ten notches around the ring.
            float notches = smoothstep(0.0, 0.2, abs(sin(5.0 * theta + smoothstep(0.02, 0.04, abs(d.x)))));
            return notches + 0.01 * texture(uImages[0], vec2(0.05 * theta, 4.0 * d.x + offset.x)).y;
        }
        return 0.01 * sum(texture(uImages[0], vec2(0.005 * theta, 4.0 * d.x + offset.x)));
    }
    return 0.0;
}
