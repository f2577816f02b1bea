// Facade texture: noise, a window mask of two small squares per cell (mirrored about the
// cell's horizontal middle) and a per-cell switch that is on for about three cells in four.
void main()
{
    vec2 uv = gl_FragCoord.xy / uResolution;
    float noise = perlin(uv, 8.0, 5, 2.0, 0.7);

    const vec2 cellSize = vec2(1.0, 2.0) / 16.0;
    vec2 cell = floor(uv / cellSize);
    float lit = step(0.25, h1(cell * 0.7531));

    vec2 q = (fract(uv / cellSize) - 0.5) * cellSize;
    q.y = abs(q.y) - 0.21 * cellSize.y;
    float window = max(abs(q.x), abs(q.y)) <= 0.18 * cellSize.y ? 1.0 : 0.0;

    oc = vec4(noise, window, lit, 0.0);
}
