// Ground detail: x is a ridged relief, y a fine noise, z a height with a step down at its
// low ground.

float groundBillows(vec2 v)
{
    return billows(0.05 * v, vec2(4.0), 2, 2.0, 0.5) + 0.1 * perlin(v, 4.0, 5, 2.0, 0.5);
}

void main()
{
    vec2 uv = gl_FragCoord.xy / uResolution;
    float relief = sqr(groundBillows(80.0 * uv.yx)) * 4.0 - quad(groundBillows(20.0 * uv + 3.0)) * 20.0;
    float fine = perlin(4.0 * uv, 16.0, 7, 2.0, 0.5);
    float height = 0.1 * perlin(abs(uv - 0.5) + perlin(uv, 7.0, 16, 2.0, 0.5), 10.0, 16, 2.0, 0.4) - 0.05;
    if (height < 0.005)
        height -= 0.05;
    oc = vec4(relief, fine, height, 0.0);
}
