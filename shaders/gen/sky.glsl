// Star field and nebula, sampled by the scenes by view direction.

// One set of star layers: jittered stars, one per cell, smaller and denser with each layer.
vec3 starLayers(vec2 uv, float size0, float size1, int layers, float cell0, float cellStep, bool crossShaped)
{
    vec3 sum = vec3(0.0);
    for (int i = 1; i <= layers; ++i) {
        vec2 j = uv + float(i) * 0.1157111315;
        vec2 k = vec2(cell0 - cellStep * float(i - 1)) / uResolution;
        vec2 id = pMod(j, k);
        vec4 l = h4(id);
        // The tiny floor only keeps a zero-sized star from dividing by zero.
        float z = max(l.x * mix(size0, size1, float(i - 1) / float(layers - 1)), 1e-7);
        vec2 q = j + (l.yz - 0.5) * k;
        float m;
        if (crossShaped)
            m = step(-0.1 * z, -min(abs(q.x), abs(q.y))) * (1.0 - smoothstep(0.0, 8.0 * z, length(q)));
        else
            m = 1.0 - smoothstep(0.0, z, length(q));
        sum += (pow(m, 8.0) + S(sqrt(m) * 300.0 - 299.0) * 64.0) * ColorFromKelvin(mix(10.0, 150.0, cub(l.w))) / sqrt(float(i));
    }
    return sum;
}

void main()
{
    vec2 uv = gl_FragCoord.xy / uResolution;
    vec3 stars = starLayers(uv, 0.003, 0.001, 3, 128.0, 12.0, false)
               + starLayers(uv, 0.004, 0.0005, 2, 1024.0, 32.0, true);

    float c = mix(perlin(uv, vec2(1.0), 13, 2.0, 0.6), perlin(2.0 * uv, vec2(1.0), 13, 2.0, 0.6), 0.5);
    c *= mix(1.0, snoise(128.0 * c), 0.05);
    float n = snoise(uv, vec2(5.0));
    vec3 nebula = pow(S(c), 6.0) * hsv2rgb(vec3(0.66 + 0.03 * n, 0.87, mix(0.8, 0.5, n)));

    oc = vec4(stars + nebula, 0.0);
}
