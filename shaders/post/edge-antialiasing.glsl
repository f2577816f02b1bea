#version 420
// Edge antialiasing after FXAA 3.11 (quality variant): find the luma edge through the
// pixel, search along it for its ends, and re-sample the pixel shifted across the edge
// by how far it lies from the nearer end (or by the sub-pixel aliasing estimate).
uniform vec2 uResolution;
uniform sampler2D uImages[1];

layout(location = 0) out vec4 antialiased;

const float kEdgeThreshold = 0.166;
const float kEdgeThresholdMin = 0.0833;
const float kSubpixQuality = 0.75;

float lumaOf(vec4 c) { return dot(c.rgb, vec3(0.299, 0.587, 0.114)); }

// Luma of the input at a position given in pixels from the fragment's centre.
float lumaAt(vec2 pos) { return lumaOf(texture(uImages[0], pos / uResolution)); }

void main() {
    vec2 posM = gl_FragCoord.xy;  // positions are in pixels; sampling divides by the size
    vec4 rgbaM = texture(uImages[0], posM / uResolution);
    float lumaM = lumaOf(rgbaM);
    float lumaN = lumaAt(posM + vec2(0.0, 1.0));
    float lumaS = lumaAt(posM + vec2(0.0, -1.0));
    float lumaE = lumaAt(posM + vec2(1.0, 0.0));
    float lumaW = lumaAt(posM + vec2(-1.0, 0.0));

    float lumaMax = max(max(max(lumaN, lumaS), max(lumaE, lumaW)), lumaM);
    float lumaMin = min(min(min(lumaN, lumaS), min(lumaE, lumaW)), lumaM);
    float range = lumaMax - lumaMin;
    if (range < max(kEdgeThresholdMin, lumaMax * kEdgeThreshold)) {
        antialiased = rgbaM;
        return;
    }

    float lumaNW = lumaAt(posM + vec2(-1.0, 1.0));
    float lumaNE = lumaAt(posM + vec2(1.0, 1.0));
    float lumaSW = lumaAt(posM + vec2(-1.0, -1.0));
    float lumaSE = lumaAt(posM + vec2(1.0, -1.0));

    float edgeHorz = abs(-2.0 * lumaW + lumaNW + lumaSW) + 2.0 * abs(-2.0 * lumaM + lumaN + lumaS) +
                     abs(-2.0 * lumaE + lumaNE + lumaSE);
    float edgeVert = abs(-2.0 * lumaN + lumaNW + lumaNE) + 2.0 * abs(-2.0 * lumaM + lumaW + lumaE) +
                     abs(-2.0 * lumaS + lumaSW + lumaSE);
    bool horzSpan = edgeHorz >= edgeVert;

    // Sub-pixel aliasing: how far the centre stands out from its 3 x 3 neighbourhood.
    float average = ((lumaN + lumaS + lumaW + lumaE) * 2.0 + lumaNW + lumaNE + lumaSW + lumaSE) / 12.0;
    float subpixC = clamp(abs(average - lumaM) / range, 0.0, 1.0);
    float smoothC = (-2.0 * subpixC + 3.0) * subpixC * subpixC;
    float subpix = smoothC * smoothC * kSubpixQuality;

    // Across the edge: up/down for a horizontal edge, right/left for a vertical one.
    float lumaPos = horzSpan ? lumaN : lumaE;
    float lumaNeg = horzSpan ? lumaS : lumaW;
    bool towardPos = abs(lumaPos - lumaM) >= abs(lumaNeg - lumaM);
    float lumaSide = towardPos ? lumaPos : lumaNeg;
    float gradient = max(abs(lumaPos - lumaM), abs(lumaNeg - lumaM));
    vec2 across = (horzSpan ? vec2(0.0, 1.0) : vec2(1.0, 0.0)) * (towardPos ? 1.0 : -1.0);
    vec2 along = horzSpan ? vec2(1.0, 0.0) : vec2(0.0, 1.0);

    // Search from the half-pixel point between the centre and the chosen side.
    float lumaEdge = (lumaSide + lumaM) * 0.5;
    float gradientScaled = gradient * 0.25;
    vec2 posB = posM + across * 0.5;
    vec2 posN = posB - along;
    vec2 posP = posB + along;
    float lumaEndN = lumaAt(posN) - lumaEdge;
    float lumaEndP = lumaAt(posP) - lumaEdge;
    bool doneN = abs(lumaEndN) >= gradientScaled;
    bool doneP = abs(lumaEndP) >= gradientScaled;
    if (!doneN) posN -= along * 1.5;
    if (!doneP) posP += along * 1.5;

    const float kSearchSteps[3] = float[3](2.0, 4.0, 12.0);
    for (int k = 0; k < 3 && !(doneN && doneP); k++) {
        if (!doneN) lumaEndN = lumaAt(posN) - lumaEdge;
        if (!doneP) lumaEndP = lumaAt(posP) - lumaEdge;
        doneN = doneN || abs(lumaEndN) >= gradientScaled;
        doneP = doneP || abs(lumaEndP) >= gradientScaled;
        if (!doneN) posN -= along * kSearchSteps[k];
        if (!doneP) posP += along * kSearchSteps[k];
    }

    float dstN = dot(posM - posN, along);
    float dstP = dot(posP - posM, along);
    bool nearerN = dstN < dstP;
    float lumaEnd = nearerN ? lumaEndN : lumaEndP;
    bool lumaMLTZero = lumaM - lumaEdge < 0.0;
    bool goodSpan = (lumaEnd < 0.0) != lumaMLTZero;
    float edgeOffset = goodSpan ? 0.5 - min(dstN, dstP) / (dstN + dstP) : 0.0;

    vec2 posF = posM + across * max(edgeOffset, subpix);
    antialiased = texture(uImages[0], posF / uResolution);
}
