// The road's lights: a warm key from above and a faint cold fill; no shadows, no ambient.
vec3 Lighting(LightData d) {
    return DirectionalLight(d, vec3(0.272, 0.766, 0.583), vec3(1.3, 1.1, 0.95)) +
           DirectionalLight(d, vec3(0.211, 0.866, -0.453), vec3(0.035, 0.14, 0.2));
}
