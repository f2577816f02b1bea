// Surface relief: terrain grain, grooves around the side wheels, notches in the free
// wheel's ring. Everything else is smooth.
// Both sides of a branch run on every pixel, so the kinds share one lookup of the tiling
// noise, its coordinate chosen by the id. Generated textures have no mipmaps: the level-0
// lookup is the filtered one.
float Bump(vec3 offset, Hit h) {
    int id = int(h.d.w);
    vec4 d = h.d;
    vec3 q = h.b + offset;
    float theta = atan(d.y + offset.y, d.z + offset.z);
    vec2 uv = id == 3 ? 0.1 * q.xz : vec2((id == 4 ? 0.05 : 0.005) * theta, 4.0 * d.x + offset.x);
    vec4 s = textureLod(uImages[0], uv, 0.0);
    if (id == 3) return s.y * mix(0.08, 0.1, d.y);
    if (id == 4) {
        // Ten notches around the ring.
        float notches = smoothstep(0.0, 0.2, abs(sin(5.0 * theta + smoothstep(0.02, 0.04, abs(d.x)))));
        return notches + 0.01 * s.y;
    }
    if (id == 6 || id == 7) return 0.01 * sum(s);
    return 0.0;
}
