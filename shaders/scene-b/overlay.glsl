// Over the canyon: a translucent, noisy rainbow sleeve around the cannon's axis, and the
// credits as callouts standing in the scene (anchor dot, leader line, one line of text
// from layer 3 of the font atlas). Both hide behind nearer scene surfaces.
uniform vec3 uCannonRtate;
uniform float uRainbowOpacity;
uniform float uRainbowSlide;   // slides the bands along the axis and scrolls the noise
uniform vec3 uCredits;         // world position of the callout's anchor
uniform float uCreditsAngle;   // turn of the callout's plane about the vertical
uniform float uCreditsDistance;// offset of the text from the anchor along both plane axes
uniform float uCreditsState;   // atlas row shown; outside (0, 7] nothing is shown

// Distance along the ray to the plane through origin with the given normal.
float rp(Ray ray, vec3 origin, vec3 normal) { return dot(origin - ray.a, normal) / dot(ray.b, normal); }

// Distance from a to the segment from b to c.
float h(vec2 a, vec2 b, vec2 c) {
    vec2 ab = c - b;
    vec2 ap = a - b;
    return length(ap - ab * S(dot(ap, ab) / dot(ab, ab)));
}

void main() {
    vec4 source = texelFetch(uImages[0], ivec2(gl_FragCoord.xy), 0);
    Ray ray = ScreenRay();

    // March to a thin shell of radius 2 about the cannon's axis (in world units, at the
    // cannon's unlowered pivot), at most 20 units out.
    float t = 0.1;
    vec3 p = vec3(0.0);
    for (int i = 0; i < 40; i++) {
        p = ray.a + t * ray.b + vec3(2.0, -3.25, 4.0);
        pR(p.xz, uCannonRtate.y);
        pR(p.yz, uCannonRtate.x);
        p.z += 0.7;
        float s = abs(length(p.xz) - 2.0) - 0.01;
        if (s < 0.001) break;
        t += s;
        if (t > 20.0) break;
    }
    float alpha = 1.0 - S(t / 20.0);
    alpha *= S(0.5 * sin(0.25 * p.y - uRainbowSlide) + 0.5);
    vec3 q = p;
    pR(q.xz, 0.2 * p.y + uBeats);
    alpha = S(2.0 * alpha - smoothstep(0.4, 0.6, snoise(4.0 * q.xz + uRainbowSlide)));
    vec3 colour = hsv2rgb(atan(p.x, p.z) / PI + 0.1 * uBeats, 1.0, 1.0);
    oc = mix(source, vec4(colour, t), alpha * S(source.w - t) * uRainbowOpacity);

    // The callout's plane; the text reads correctly from the side its normal points to.
    t = rp(ray, uCredits, vec3(sin(uCreditsAngle), 0.0, cos(uCreditsAngle)));
    if (t > 0.0 && t < source.w && uCreditsState > 0.0 && uCreditsState <= 7.0) {
        vec3 c = ray.a + t * ray.b - uCredits;
        pR(c.xz, -uCreditsAngle);
        float D = uCreditsDistance;
        float coverage = smoothstep(0.06, 0.04, length(c.xy)) + smoothstep(0.02, 0.01, h(c.xy, vec2(0.1), vec2(D - 0.05)));
        // Text box: 10 units wide and 0.5 high, its lower-left corner at (D, D).
        c -= D;
        c.xy *= vec2(0.1, 0.25);
        c.y += 0.125 * uCreditsState;
        float row = 0.125 * uCreditsState;
        if (c.x > 0.0 && c.x < 1.0 && c.y > row && c.y < row + 0.125)
            coverage += smoothstep(0.8, 0.4, texture(uImages[2], c.xy, -10.0).w);
        // Not clamped: where dot, line and text overlap the mix runs past white.
        oc = mix(oc, vec4(1.0), coverage);
    }
}
