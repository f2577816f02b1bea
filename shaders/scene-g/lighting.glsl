// Moonlight with soft shadows, and the disco light over the dancing cars: it jumps between
// four spots on the beat, sways, and flashes toward magenta at the end of every second
// beat. The dancing bodies get a white fill light of their own.
vec3 Lighting(LightData d) {
    vec3 light = DirectionalLightShadow(d, vec3(0.2, 0.5, 0.5), vec3(0.15));
    // Each component 0 or 2, toggling every 2 beats, every beat and every half beat.
    vec3 s = 4.0 * fract(0.5 * floor(vec3(0.5 * uBeats, uBeats, 2.0 * uBeats)));
    float o = 0.25 * sin(0.25 * PI * uBeats);
    vec3 position = uDancingCarPosition + vec3(-0.5, 2.7, -1.0) + vec3(2.0 * s.x + o, 0.0, s.z + o);
    vec3 colour = (100.0 + smoothstep(0.8, 1.0, fract(0.5 * uBeats)) * vec3(1200.0, 0.0, 300.0)) *
                  vec3(fract(uBeats), s.z, s.y);
    light += PointLight(d, position, colour, 3.5);
    if (d.a.d.w == 30.0) light += PointLight(d, uDancingCarPosition + vec3(0.0, 2.0, 0.0), vec3(10.0), 1.0);
    return light;
}
