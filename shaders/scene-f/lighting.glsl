// Sunlight and a faint cold fill from the far side; no shadows.
vec3 Lighting(LightData d) {
    return DirectionalLight(d, normalize(uSunDir), vec3(1.3, 1.2, 0.95)) +
           DirectionalLight(d, -normalize(uSunDir - vec3(0.0, 1.0, 0.0)), vec3(0.09, 0.14, 0.23));
}
