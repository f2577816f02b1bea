// Tiling noise: four fractal noises, one per channel. x, y and w repeat seamlessly
// across the texture edges; z is an untiled fine grain in pixel units.
void main()
{
    vec2 uv = gl_FragCoord.xy / uResolution;
    // A noise warped by another noise; mirroring about the centre keeps it tiling.
    float warped = perlin(abs(uv - 0.5) + perlin(uv, 7.0, 16, 2.0, 0.5), 10.0, 16, 2.0, 0.4);
    float fine = perlin(uv, 32.0, 16, 2.0, 0.5);
    float grain = perlin(gl_FragCoord.xy * 0.125, 4, 2.0, 0.9);
    float cells = billows(uv, vec2(64.0), 3, 2.0, 0.9);
    oc = vec4(warped, fine, grain, cells);
}
